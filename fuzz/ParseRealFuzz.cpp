// ParseReal on any text, with both decimal separators: it accepts exactly the texts of the number
// grammar, gives the correctly rounded extended value of the digits, names the whole text when it
// rejects one, leaves the floating-point flags alone, and the stored double is that value rounded
// once (or the overflow error).
#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "text/Errors.h"
#include "text/NumberText.h"
#include "input/Parameters.h"

namespace {

using velq::fuzz::Printable;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The grammar read a second way: the accepted text rewritten as "-0<digits>.<digits>0e<exponent>"
// for the C library's strtold, which rounds correctly in the "C" locale the fuzzer runs in.
struct Reading {
    bool accepted = false;
    std::string canonical;
};

Reading ReadByTheRules(std::string_view text, char separator)
{
    Reading reading;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    std::string canonical;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            canonical += '-';
        ++i;
    }
    const std::size_t mantissaStart = i;
    canonical += '0';
    while (i < n && isDigit(text[i]))
        canonical += text[i++];
    canonical += '.';
    if (i < n && text[i] == separator) {
        ++i;
        while (i < n && isDigit(text[i]))
            canonical += text[i++];
    }
    canonical += '0';
    if (i == mantissaStart)
        return reading;
    long exponent = 0;
    bool negativeExponent = false;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        // Digits are read until the exponent has reached 500; any further digit is left unread.
        while (i < n && isDigit(text[i]) && exponent < 500)
            exponent = exponent * 10 + (text[i++] - '0');
    }
    while (i < n && text[i] == ' ')
        ++i;
    if (i != n)
        return reading;
    reading.accepted = true;
    reading.canonical = canonical + "e" + (negativeExponent ? "-" : "") + std::to_string(exponent);
    return reading;
}

std::string Show(long double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.21Lg", value);
    return buffer;
}

void CheckOneSeparator(std::string_view text, char separator)
{
    const Reading reading = ReadByTheRules(text, separator);
    const std::string context = "text '" + Printable(text) + "' separator '" + separator + "'";

    long double expected = 0;
    bool expectOverflow = false;
    bool belowExtendedRange = false;
    if (reading.accepted) {
        errno = 0;
        char* end = nullptr;
        expected = std::strtold(reading.canonical.c_str(), &end);
        VELQ_FUZZ_CHECK(end == reading.canonical.c_str() + reading.canonical.size(), context);
        expectOverflow = std::isinf(expected);
        belowExtendedRange = errno == ERANGE && !expectOverflow;
    }

    std::feclearexcept(FE_ALL_EXCEPT);
    bool accepted = true;
    long double value = 0;
    try {
        value = velq::ParseReal(text, separator);
    } catch (const velq::ConversionError& error) {
        accepted = false;
        VELQ_FUZZ_CHECK(error.what() ==
                            velq::fuzz::AsMessage("'" + std::string(text) + "' is not a valid floating point value"),
                        context);
    }
    VELQ_FUZZ_CHECK(std::fetestexcept(FE_ALL_EXCEPT) == 0, context + ": a parse raised floating-point flags");

    VELQ_FUZZ_CHECK(accepted == (reading.accepted && !expectOverflow),
                    context + (accepted ? ": accepted" : ": rejected") + ", canonical " + reading.canonical);
    if (!accepted)
        return;
    VELQ_FUZZ_CHECK(std::isfinite(value), context);
    // Below the smallest normal extended number the value may be flushed to zero (it is zero in
    // any double anyway); everywhere else it is the correctly rounded value, sign of zero included.
    const bool exact = value == expected && std::signbit(value) == std::signbit(expected);
    const bool flushed = belowExtendedRange && value == 0 && std::signbit(value) == std::signbit(expected);
    VELQ_FUZZ_CHECK(exact || flushed, context + ": " + Show(value) + " instead of " + Show(expected));

    // The store into a double: one rounding, an overflow exactly when that rounding gives infinity.
    const double rounded = static_cast<double>(value);
    std::feclearexcept(FE_ALL_EXCEPT);
    try {
        const double stored = velq::StoreRealInDouble(value);
        VELQ_FUZZ_CHECK(!std::isinf(rounded), context + ": no overflow for " + Show(value));
        VELQ_FUZZ_CHECK(stored == rounded && std::signbit(stored) == std::signbit(rounded), context);
    } catch (const velq::FloatingPointError& error) {
        VELQ_FUZZ_CHECK(std::isinf(rounded), context + ": " + error.what() + " for " + Show(value));
        VELQ_FUZZ_CHECK(std::string(error.what()) == "Floating point overflow", context);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = velq::fuzz::AsText(data, size);
    CheckOneSeparator(text, '.');
    CheckOneSeparator(text, ',');
    return 0;
}
