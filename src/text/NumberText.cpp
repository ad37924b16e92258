#include "text/NumberText.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <system_error>

#include "text/Errors.h"

namespace velq {

char DecimalSeparatorOfLocale()
{
    std::setlocale(LC_ALL, "");
    const char* point = std::localeconv()->decimal_point;
    // A separator of more than one byte (a multibyte character) cannot be typed as one char of a
    // field text; such a locale falls back to the full stop.
    const char separator = (point != nullptr && point[0] != '\0' && point[1] == '\0') ? point[0] : '.';
    // Everything else in the process keeps reading and writing numbers the C way.
    std::setlocale(LC_NUMERIC, "C");
    return separator;
}

// ---------------------------------------------------------------------------------------------------------------------
// Text to number

namespace {

bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Both parsers start alike: blanks (code 32 only), then one optional sign. Advances pos past them and
// returns whether the sign was a minus.
bool ReadBlanksAndSign(std::string_view text, std::size_t& pos)
{
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        return text[pos++] == '-';
    return false;
}

[[noreturn]] void rejectReal(std::string_view text)
{
    throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
}

[[noreturn]] void rejectInteger(std::string_view text)
{
    throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

// Reading an exponent stops once it has reached this size: far beyond the range of any double, so
// the value is already decided, and the count cannot overflow.
constexpr int kExponentReadLimit = 500;

// Beyond these decimal magnitudes (value about 10^magnitude) a value cannot be an extended number;
// checked before the conversion so that a text of thousands of digits is decided quickly.
constexpr long kExtendedOverflowMagnitude = 4934;
constexpr long kExtendedUnderflowMagnitude = -4952;

// The correctly rounded extended value of significand * 10^scale (significand: decimal digits with
// no leading zero, at least one). Overflow rejects the text; a value below the smallest extended
// number gives zero, which any double store makes of it anyway.
long double extendedFromDigits(std::string_view text, const std::string& significand, long scale, bool negative)
{
    const long magnitude = scale + static_cast<long>(significand.size());
    if (magnitude > kExtendedOverflowMagnitude)
        rejectReal(text);
    if (magnitude < kExtendedUnderflowMagnitude)
        return negative ? -0.0L : 0.0L;

    std::string normalised = significand;
    normalised += 'e';
    char exponentText[24];
    const auto written = std::to_chars(exponentText, exponentText + sizeof exponentText, scale);
    normalised.append(exponentText, written.ptr);

    // The conversion sets the overflow, underflow and inexact flags of its own; the caller's flags
    // are left as they were, so that a parse never looks like a failed computation.
    std::fexcept_t savedFlags;
    std::fegetexceptflag(&savedFlags, FE_ALL_EXCEPT);
    long double value = 0;
    const auto result = std::from_chars(normalised.data(), normalised.data() + normalised.size(), value);
    std::fesetexceptflag(&savedFlags, FE_ALL_EXCEPT);

    if (result.ec == std::errc::result_out_of_range) {
        if (magnitude > 0)
            rejectReal(text);
        return negative ? -0.0L : 0.0L;
    }
    if (result.ec != std::errc() || result.ptr != normalised.data() + normalised.size() || !std::isfinite(value))
        rejectReal(text);
    return negative ? -value : value;
}

} // namespace

long double ParseReal(std::string_view text, char decimalSeparator)
{
    const std::size_t end = text.size();
    std::size_t pos = 0;
    const bool negative = ReadBlanksAndSign(text, pos);

    // The mantissa's digits, integer and fraction part together, without leading zeros.
    std::string significand;
    long fractionDigits = 0;
    const std::size_t mantissaStart = pos;
    auto readDigits = [&](bool fraction) {
        while (pos < end && isDecimalDigit(text[pos])) {
            if (!significand.empty() || text[pos] != '0')
                significand += text[pos];
            if (fraction)
                ++fractionDigits;
            ++pos;
        }
    };
    readDigits(false);
    if (pos < end && text[pos] == decimalSeparator) {
        ++pos;
        readDigits(true);
    }
    if (pos == mantissaStart)
        rejectReal(text);

    long exponent = 0;
    if (pos < end && (text[pos] == 'E' || text[pos] == 'e')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
            negativeExponent = text[pos] == '-';
            ++pos;
        }
        while (pos < end && isDecimalDigit(text[pos]) && exponent < kExponentReadLimit) {
            exponent = exponent * 10 + (text[pos] - '0');
            ++pos;
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    while (pos < end && text[pos] == ' ')
        ++pos;
    if (pos != end)
        rejectReal(text);

    if (significand.empty())
        return negative ? -0.0L : 0.0L;
    // Trailing zeros only scale; dropping them keeps the text handed to the conversion short.
    long scale = exponent - fractionDigits;
    while (significand.back() == '0') {
        significand.pop_back();
        ++scale;
    }
    return extendedFromDigits(text, significand, scale, negative);
}

std::int32_t ParseInteger(std::string_view text)
{
    const std::size_t end = text.size();
    std::size_t pos = 0;
    const bool negative = ReadBlanksAndSign(text, pos);

    bool hexadecimal = false;
    if (pos < end && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
        hexadecimal = true;
        ++pos;
    } else if (pos + 1 < end && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        hexadecimal = true;
        pos += 2;
    }
    if (pos == end)
        rejectInteger(text);

    // The magnitude, in 64 bits so that one digit past the limit is still seen.
    std::uint64_t magnitude = 0;
    for (; pos < end; ++pos) {
        const char c = text[pos];
        int digit;
        if (isDecimalDigit(c))
            digit = c - '0';
        else if (hexadecimal && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hexadecimal && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            rejectInteger(text);
        magnitude = magnitude * (hexadecimal ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Hexadecimal digits are a 32-bit pattern: eight significant digits at most. Decimal values
        // must fit the signed range, whose negative end is one larger.
        const std::uint64_t limit = hexadecimal ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
        if (magnitude > limit)
            rejectInteger(text);
    }

    // Two's complement on the 32-bit pattern: $FFFFFFFF is -1, and -2147483648 is the most negative.
    std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
    if (negative)
        pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
}

// ---------------------------------------------------------------------------------------------------------------------
// Number to text

namespace {

// A magnitude as 0.d1 d2 ... dk times ten to the power exponent, with no trailing zero digit; zero
// (or a value rounded away) has no digits and exponent 0.
struct DecimalDigits {
    static constexpr int kFirstRoundingDigits = 18;
    char digits[kFirstRoundingDigits];
    int count = 0;
    int exponent = 0;
};

void dropTrailingZeros(DecimalDigits& d)
{
    while (d.count > 0 && d.digits[d.count - 1] == '0')
        --d.count;
    if (d.count == 0)
        d.exponent = 0;
}

// First rounding: 18 significant digits of the extended-precision magnitude, round half to even.
// Widening a double to extended precision is exact, so the shortest route to those digits is the
// double itself; to_chars with 17 digits after the first gives exactly that rounding.
DecimalDigits eighteenDigits(double magnitude)
{
    DecimalDigits d;
    if (magnitude == 0)
        return d;
    char buffer[40];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific,
                                       DecimalDigits::kFirstRoundingDigits - 1);
    // "d.ddddddddddddddddde+xx": one digit, the point, 17 digits, "e", sign, two or three digits.
    d.digits[0] = buffer[0];
    for (int i = 1; i < DecimalDigits::kFirstRoundingDigits; ++i)
        d.digits[i] = buffer[i + 1];
    const char* p = buffer + DecimalDigits::kFirstRoundingDigits + 2;
    const bool negativeExponent = *p == '-';
    int scientificExponent = 0;
    for (++p; p < written.ptr; ++p)
        scientificExponent = scientificExponent * 10 + (*p - '0');
    d.count = DecimalDigits::kFirstRoundingDigits;
    d.exponent = (negativeExponent ? -scientificExponent : scientificExponent) + 1;
    dropTrailingZeros(d);
    return d;
}

// Second rounding: keep `keep` digits, rounding up when the first dropped digit is 5 or more and
// truncating otherwise. A carry out of the first digit makes "1" one decade higher; keeping no digit
// leaves either one unit of the next decade up or zero.
void cutDigits(DecimalDigits& d, int keep)
{
    if (keep >= d.count)
        return;
    if (keep < 0) {
        d.count = 0;
        d.exponent = 0;
        return;
    }
    const bool roundUp = d.digits[keep] >= '5';
    d.count = keep;
    if (roundUp) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9')
            --i;
        if (i < 0) {
            d.digits[0] = '1';
            d.count = 1;
            ++d.exponent;
            return;
        }
        ++d.digits[i];
        d.count = i + 1;
    }
    dropTrailingZeros(d);
}

// Appending to a caller's buffer; the formatters never allocate.
struct TextWriter {
    char* out;
    std::size_t length = 0;

    void put(char c) { out[length++] = c; }
    void put(const char* text)
    {
        while (*text != '\0')
            put(*text++);
    }
    void repeat(char c, int times)
    {
        for (int i = 0; i < times; ++i)
            put(c);
    }
    void putDigits(const DecimalDigits& d, int from, int to)
    {
        for (int i = from; i < to; ++i)
            put(d.digits[i]);
    }
    // The exponent's magnitude with at least minimumDigits digits (0: no leading zeros at all).
    void putExponentValue(int value, int minimumDigits)
    {
        char reversed[12];
        int n = 0;
        do {
            reversed[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        repeat('0', minimumDigits - n);
        while (n > 0)
            put(reversed[--n]);
    }
};

// Infinities and not-a-number, which the calculation never hands over (its errors stop it first).
bool writeNonFinite(TextWriter& w, double value)
{
    if (std::isnan(value)) {
        w.put("NAN");
        return true;
    }
    if (std::isinf(value)) {
        w.put(value < 0 ? "-INF" : "INF");
        return true;
    }
    return false;
}

// Fixed or scientific, whichever reads better for the value and the precision: fixed while the
// rounded value lies between 10^-4 and 10^precision, scientific beyond, with the exponent written
// without "+" and with at least minimumExponentDigits digits.
void writeGeneral(TextWriter& w, const DecimalDigits& d, bool negative, int precision, int minimumExponentDigits,
                  char decimalSeparator)
{
    if (negative && d.count > 0)
        w.put('-');
    if (d.count == 0) {
        w.put('0');
    } else if (d.exponent >= -3 && d.exponent <= precision) {
        if (d.exponent <= 0) {
            w.put('0');
            w.put(decimalSeparator);
            w.repeat('0', -d.exponent);
            w.putDigits(d, 0, d.count);
        } else if (d.count <= d.exponent) {
            w.putDigits(d, 0, d.count);
            w.repeat('0', d.exponent - d.count);
        } else {
            w.putDigits(d, 0, d.exponent);
            w.put(decimalSeparator);
            w.putDigits(d, d.exponent, d.count);
        }
    } else {
        w.put(d.digits[0]);
        if (d.count > 1) {
            w.put(decimalSeparator);
            w.putDigits(d, 1, d.count);
        }
        w.put('E');
        const int scientificExponent = d.exponent - 1;
        if (scientificExponent < 0)
            w.put('-');
        w.putExponentValue(scientificExponent < 0 ? -scientificExponent : scientificExponent, minimumExponentDigits);
    }
}

constexpr int kGeneralPrecision = 15;
constexpr int kExponentPrecision = 5;
constexpr int kExponentFormatDigits = 2;
constexpr int kFixedPrecision = 2;
constexpr int kFixedDecimals = 2;

} // namespace

std::size_t FormatGeneral15To(char* out, double value, char decimalSeparator)
{
    TextWriter w{out};
    if (writeNonFinite(w, value))
        return w.length;
    DecimalDigits d = eighteenDigits(std::fabs(value));
    cutDigits(d, kGeneralPrecision);
    writeGeneral(w, d, std::signbit(value), kGeneralPrecision, 0, decimalSeparator);
    return w.length;
}

std::size_t FormatExponent5To(char* out, double value, char decimalSeparator)
{
    TextWriter w{out};
    if (writeNonFinite(w, value))
        return w.length;
    DecimalDigits d = eighteenDigits(std::fabs(value));
    cutDigits(d, kExponentPrecision);
    if (std::signbit(value) && d.count > 0)
        w.put('-');
    w.put(d.count > 0 ? d.digits[0] : '0');
    w.put(decimalSeparator);
    w.putDigits(d, 1, d.count);
    w.repeat('0', kExponentPrecision - (d.count > 1 ? d.count : 1));
    w.put('E');
    // Zero is written with exponent +00, not as 0.1 times 10^0.
    const int scientificExponent = d.count > 0 ? d.exponent - 1 : 0;
    w.put(scientificExponent < 0 ? '-' : '+');
    w.putExponentValue(scientificExponent < 0 ? -scientificExponent : scientificExponent, kExponentFormatDigits);
    return w.length;
}

std::size_t FormatFixed2To(char* out, double value, char decimalSeparator)
{
    TextWriter w{out};
    if (writeNonFinite(w, value))
        return w.length;
    DecimalDigits d = eighteenDigits(std::fabs(value));
    // At most two significant digits and at most two decimals: 0.d1..dk x 10^e has k - e decimals.
    const int keep = d.exponent + kFixedDecimals < kFixedPrecision ? d.exponent + kFixedDecimals : kFixedPrecision;
    cutDigits(d, keep);
    const bool negative = std::signbit(value) && d.count > 0;
    if (d.exponent > kFixedPrecision) {
        writeGeneral(w, d, negative, kFixedPrecision, 2, decimalSeparator);
        return w.length;
    }
    if (negative)
        w.put('-');
    if (d.exponent <= 0)
        w.put('0');
    for (int index = 0; index < d.exponent; ++index)
        w.put(index < d.count ? d.digits[index] : '0');
    w.put(decimalSeparator);
    // Decimal places 1 and 2 hold the digits at positions exponent and exponent+1 (from 0).
    for (int place = 0; place < kFixedDecimals; ++place) {
        const int index = d.exponent + place;
        w.put(index >= 0 && index < d.count ? d.digits[index] : '0');
    }
    return w.length;
}

std::string FormatGeneral15(double value, char decimalSeparator)
{
    char buffer[kMaxNumberTextLength];
    return std::string(buffer, FormatGeneral15To(buffer, value, decimalSeparator));
}

std::string FormatExponent5(double value, char decimalSeparator)
{
    char buffer[kMaxNumberTextLength];
    return std::string(buffer, FormatExponent5To(buffer, value, decimalSeparator));
}

std::string FormatFixed2(double value, char decimalSeparator)
{
    char buffer[kMaxNumberTextLength];
    return std::string(buffer, FormatFixed2To(buffer, value, decimalSeparator));
}

// ---------------------------------------------------------------------------------------------------------------------
// Results: shortest texts, significant digits, a value with its error

namespace {

std::string FormattedAs(double value, std::chars_format format, int precision)
{
    char text[kMaxNumberTextLength];
    return std::string(text, std::to_chars(text, text + sizeof text, value, format, precision).ptr);
}

std::string WithSeparator(std::string text, char decimalSeparator)
{
    std::replace(text.begin(), text.end(), '.', decimalSeparator);
    return text;
}

} // namespace

std::string FormatShortest(double value)
{
    char text[kMaxNumberTextLength];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string FormatSignificant(double value, int digits, char decimalSeparator)
{
    return WithSeparator(FormattedAs(value, std::chars_format::general, digits), decimalSeparator);
}

std::string FormatValueWithError(double value, double error, char decimalSeparator)
{
    if (!std::isfinite(error))
        return FormatSignificant(value, 6, decimalSeparator) + " (no error)";
    if (error == 0 || !std::isfinite(value))
        return FormatSignificant(value, 6, decimalSeparator) + " \u00b1 0";
    // The value to the place of the error's second significant digit, trailing zeros kept: they say
    // how well the value is known.
    const int errorExponent = static_cast<int>(std::floor(std::log10(error)));
    const int valueExponent = value == 0 ? errorExponent : static_cast<int>(std::floor(std::log10(std::fabs(value))));
    const int largest = std::max(valueExponent, errorExponent);
    if (largest < 6 && errorExponent >= -7) {
        const int decimals = std::clamp(1 - errorExponent, 0, 15);
        return WithSeparator(FormattedAs(value, std::chars_format::fixed, decimals) + " \u00b1 " +
                                 FormattedAs(error, std::chars_format::fixed, decimals),
                             decimalSeparator);
    }
    const int decimals = std::clamp(largest - errorExponent + 1, 1, 15);
    return WithSeparator(FormattedAs(value, std::chars_format::scientific, decimals) + " \u00b1 " +
                             FormattedAs(error, std::chars_format::scientific, 1),
                         decimalSeparator);
}

} // namespace velq
