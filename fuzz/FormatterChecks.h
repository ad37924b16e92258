#pragma once
// The properties the three formatter targets share. The value comes from the fuzz input's first
// eight bytes as a bit pattern, so every double is reached: both zeros, subnormals, the largest
// values, infinities and not-a-number.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace velq::fuzz {

inline double DoubleFromInput(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t bytes[sizeof(double)] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline std::string Show(long double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.21Lg", value);
    return buffer;
}

// The decimal digits of |value| as the formatters must round them, taken from an independent
// source: the C library's 18 significant digits of the widened value (round half to even), then
// cut to the allowed count with round half up. The count may depend on the decade of the 18 digits
// (FormatFixed2 keeps at most two decimals), hence the function.
struct RoundedDigits {
    std::string digits; // no trailing zeros; empty for zero
    int exponent = 0;   // magnitude = 0.digits x 10^exponent
};

template <typename KeepFor> RoundedDigits CorrectlyRounded(double value, KeepFor keepFor)
{
    RoundedDigits r;
    if (value == 0)
        return r;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", static_cast<long double>(std::fabs(value)));
    std::string digits = std::string(1, buffer[0]) + std::string(buffer + 2, 17);
    int exponent = std::atoi(std::strchr(buffer, 'e') + 1) + 1;
    const int keep = keepFor(exponent);
    if (keep < 0)
        return r;
    if (keep < 18) {
        const bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++exponent;
            } else {
                ++digits[i];
            }
        }
    }
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty())
        return r;
    r.digits = digits;
    r.exponent = exponent;
    return r;
}

// The value 0.digits x 10^exponent with the sign, read by the C library.
inline long double ValueOf(const RoundedDigits& r, bool negative)
{
    if (r.digits.empty())
        return 0;
    const std::string text = (negative ? "-0." : "0.") + r.digits + "e" + std::to_string(r.exponent);
    return std::strtold(text.c_str(), nullptr);
}

// Reading a formatted text from left to right, for the shape checks of the three targets.
struct ShapeReader {
    std::string_view text;
    std::size_t at = 0;

    bool eat(char c)
    {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    std::string_view digits()
    {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return text.substr(start, at - start);
    }
    bool done() const { return at == text.size(); }
};

inline bool NoLeadingZero(std::string_view digits)
{
    return digits.size() == 1 || (!digits.empty() && digits[0] != '0');
}
inline bool NoTrailingZero(std::string_view digits)
{
    return !digits.empty() && digits.back() != '0';
}

using Formatter = std::string (*)(double, char);
using FormatterTo = std::size_t (*)(char*, double, char);

// The checks common to the three formats:
// - the buffer form and the string form write the same text, well within kMaxNumberTextLength;
// - the comma locale writes the same text with a comma in place of the full stop;
// - the text has the format's shape and never a minus before a zero;
// - read back by ParseReal it is the correctly rounded value of the widened double;
// - read back and written again it is the same text (for every double the text can name exactly
//   enough: zero and the normal range, where the format's digits survive the trip through a double).
template <typename KeepFor>
void CheckFormatter(double value, Formatter format, FormatterTo formatTo, bool (*shape)(std::string_view),
                    KeepFor keepFor)
{
    const std::string text = format(value, '.');
    const std::string context = "value " + Show(value) + " text '" + text + "'";

    // An exact-size heap buffer, so that AddressSanitizer sees a write one byte too far.
    char* buffer = new char[kMaxNumberTextLength];
    const std::size_t length = formatTo(buffer, value, '.');
    VELQ_FUZZ_CHECK(length < kMaxNumberTextLength && std::string(buffer, length) == text, context);
    delete[] buffer;

    std::string comma = text;
    for (char& c : comma)
        if (c == '.')
            c = ',';
    VELQ_FUZZ_CHECK(format(value, ',') == comma, context);

    if (std::isnan(value)) {
        VELQ_FUZZ_CHECK(text == "NAN", context);
        return;
    }
    if (std::isinf(value)) {
        VELQ_FUZZ_CHECK(text == (value < 0 ? "-INF" : "INF"), context);
        return;
    }
    VELQ_FUZZ_CHECK(shape(text), context + ": shape");
    const RoundedDigits expected = CorrectlyRounded(value, keepFor);
    VELQ_FUZZ_CHECK(text[0] != '-' || !expected.digits.empty(), context + ": a minus before zero");

    long double parsed = 0;
    try {
        parsed = ParseReal(text, '.');
    } catch (const VelqError& error) {
        Fail("ParseReal reads the text", context + ": " + error.what(), __FILE__, __LINE__);
    }
    const long double wanted = ValueOf(expected, std::signbit(value));
    VELQ_FUZZ_CHECK(parsed == wanted, context + ": reads back as " + Show(parsed) +
                                          ", the correctly rounded value is " + Show(wanted) + " (digits " +
                                          expected.digits + " exponent " + std::to_string(expected.exponent) + ")");

    const long double magnitude = std::fabs(parsed);
    if (magnitude == 0 || (magnitude >= DBL_MIN && magnitude <= DBL_MAX)) {
        const double again = static_cast<double>(parsed);
        VELQ_FUZZ_CHECK(format(again, '.') == text, context + ": written again as '" + format(again, '.') + "'");
    } else if (magnitude > DBL_MAX) {
        // Only the largest doubles round up beyond the double range.
        VELQ_FUZZ_CHECK(std::fabs(value) > 1e307, context);
    }
}

} // namespace velq::fuzz
