#pragma once
// Numbers in the data files a user opens, read the same on every desktop: '.' as the decimal mark
// (a reader that also accepts ',' puts '.' in its place first), never the C library's locale.
#include <string_view>

namespace velq {

enum class NumberReading {
    Number,    // value holds it
    NotNumber, // not of the form [+-]digits[.digits][(e|E)[+-]digits] (digits on at least one side)
    TooLarge   // beyond the double range
};

// Reads the whole text as one number. A value too small for a double becomes a zero of its sign,
// as any measured intensity that small is zero.
NumberReading ReadFileNumber(std::string_view text, double& value);

} // namespace velq
