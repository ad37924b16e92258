#pragma once
// One point of a spectrum as the program writes it in NMR.CSV and on velq-batch's standard output:
// frequency and intensity, each in FormatExponent5, separated by a comma. Where the decimal
// separator is itself a comma, the fields are separated by a semicolon instead, as spreadsheet
// programs in those locales expect ("-1,0000E+01;8,5691E-05"); otherwise no program could tell the
// two numbers apart.
#include <cstddef>

#include "text/NumberText.h"

namespace velq {

inline constexpr std::size_t kSpectrumLineLength = 2 * kMaxNumberTextLength + 4;
// The longest line FormatSpectrumLineTo writes: what a sweep keeps of each point's line.
inline constexpr std::size_t kLongestSpectrumLine = 2 * kLongestExponent5Text + 1;

inline char SpectrumFieldSeparator(char decimalSeparator)
{
    return decimalSeparator == ',' ? ';' : ',';
}

// Writes the line without its line end into out (kSpectrumLineLength chars) and returns its length.
inline std::size_t FormatSpectrumLineTo(char* out, double frequency, double intensity, char decimalSeparator)
{
    std::size_t length = FormatExponent5To(out, frequency, decimalSeparator);
    out[length++] = SpectrumFieldSeparator(decimalSeparator);
    length += FormatExponent5To(out + length, intensity, decimalSeparator);
    return length;
}

} // namespace velq
