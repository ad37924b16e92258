#pragma once
// Two-column text spectra: what spreadsheets, instrument software and VELQ's own NMR.CSV write.
//
// Each data line holds the frequency in Hz and the intensity, separated by a comma, a semicolon, a
// tab or blanks; a third number, the intensity's standard deviation, may follow on every line (a fit
// then weights each point by it). The decimal mark is '.'; where the columns are not separated by commas, ',' is read
// as a decimal mark too, as spreadsheets in comma locales write ("-1,0000E+01;8,5691E-05").
// Numbers may have an exponent ("1.5e-3") and a sign. The layout (separator) is taken from the first
// data line and must hold for every later one.
//
// Lines starting with '#' and blank lines are skipped anywhere; before the first data line, lines
// that are not two numbers (column headers, instrument notes) are skipped too. After it, a line that
// is not two numbers is an error naming the line. CR LF, LF and CR line ends are all read, and a
// UTF-8 byte-order mark in front of the text is skipped.
#include <string>
#include <string_view>

#include "files/MeasuredSpectrum.h"

namespace velq {

// Throws FileFormatError: a malformed data line, fewer than 2 points, more than kMaxSpectrumPoints,
// a number beyond the double range, every point at one frequency (naming the first data line).
MeasuredSpectrum ParseTwoColumnSpectrum(std::string_view content, const std::string& fileName);

} // namespace velq
