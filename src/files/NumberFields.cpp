#include "files/NumberFields.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velq {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether a number from_chars found out of range lies above the double range, rather than below it:
// the decimal exponent of its first significant digit decides.
bool AboveRange(std::string_view digits)
{
    long long exponent = -1;
    bool significant = false;
    std::size_t i = 0;
    for (; i < digits.size() && IsDigit(digits[i]); ++i) {
        significant = significant || digits[i] != '0';
        if (significant)
            ++exponent;
    }
    if (i < digits.size() && digits[i] == '.')
        for (++i; i < digits.size() && IsDigit(digits[i]) && !significant; ++i) {
            significant = digits[i] != '0';
            if (!significant)
                --exponent;
        }
    while (i < digits.size() && IsDigit(digits[i]))
        ++i;
    if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
        ++i;
        const bool negative = i < digits.size() && digits[i] == '-';
        if (i < digits.size() && (digits[i] == '-' || digits[i] == '+'))
            ++i;
        long long written = 0;
        for (; i < digits.size() && IsDigit(digits[i]); ++i)
            written = std::min(written * 10 + (digits[i] - '0'), 100'000'000LL);
        exponent += negative ? -written : written;
    }
    return exponent >= 0;
}

} // namespace

NumberReading ReadFileNumber(std::string_view text, double& value)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf", "nan" and a second sign; a data file's number starts with a
    // digit or the decimal mark.
    if (text.empty() || !(IsDigit(text.front()) || (text.front() == '.' && text.size() > 1 && IsDigit(text[1]))))
        return NumberReading::NotNumber;
    double magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (end != text.data() + text.size())
        return NumberReading::NotNumber;
    if (error == std::errc::result_out_of_range) {
        if (AboveRange(text))
            return NumberReading::TooLarge;
        magnitude = 0;
    } else if (error != std::errc()) {
        return NumberReading::NotNumber;
    }
    value = negative ? -magnitude : magnitude;
    return NumberReading::Number;
}

} // namespace velq
