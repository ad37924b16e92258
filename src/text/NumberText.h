#pragma once
// Conversions between numbers and the texts of fields, files, listings and axis labels. Every one
// of them uses the decimal separator of the user's locale, read once at start (DecimalSeparatorOfLocale)
// and passed in, never the C library's current locale.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velq {

// The user's decimal separator: calls setlocale(LC_ALL, "") and reads localeconv() once. Only the
// program start calls it; tests pass '.' or ',' directly.
char DecimalSeparatorOfLocale();

// Text to number. The value is the correctly rounded extended-precision value of the digits;
// storing it into a double is the caller's step (StoreRealInDouble), where an overflow is reported.
// Throws ConversionError("'<text>' is not a valid floating point value").
long double ParseReal(std::string_view text, char decimalSeparator);

// Text to 32-bit integer, decimal or hexadecimal ("$", "x", "0x" prefixes).
// Throws ConversionError("'<text>' is not a valid integer value").
std::int32_t ParseInteger(std::string_view text);

// Longest text any formatter writes, with room to spare.
inline constexpr std::size_t kMaxNumberTextLength = 48;

// Number to text. The *To forms write into out (at least kMaxNumberTextLength chars) and return
// the length; they allocate nothing, for the per-point lines of the spectrum file.
std::size_t FormatGeneral15To(char* out, double value, char decimalSeparator);
std::size_t FormatExponent5To(char* out, double value, char decimalSeparator);
std::size_t FormatFixed2To(char* out, double value, char decimalSeparator);
// The longest text FormatExponent5To writes: a sign, five digits with the separator, "E", the
// exponent's sign and three digits ("-2.2251E-308").
inline constexpr std::size_t kLongestExponent5Text = 12;

std::string FormatGeneral15(double value, char decimalSeparator);
std::string FormatExponent5(double value, char decimalSeparator);
std::string FormatFixed2(double value, char decimalSeparator);

// The shortest text that reads back to the same double, "." whatever the locale ("nan", "inf" for
// the values that are not finite): the numbers of the files other programs read.
std::string FormatShortest(double value);

// `digits` significant digits, an exponent where the value needs one (as %g does): a readout or a
// number of a table.
std::string FormatSignificant(double value, int digits, char decimalSeparator);

// "5.0123 ± 0.0021": the value to the place of the second significant digit of its standard error,
// trailing zeros kept; "5.01234 (no error)" when the error is not a number.
std::string FormatValueWithError(double value, double error, char decimalSeparator);

} // namespace velq
