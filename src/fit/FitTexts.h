#pragma once
// The texts a fit is asked for with, as the user types them into the windows or on velq-batch's
// command line: the start parameters from the main window's fields, the fit ranges, the bounds. One
// reading for every front end; the command line reads its numbers with '.' whatever the locale.
#include <optional>
#include <string_view>
#include <vector>

#include "fit/Fit.h"
#include "input/Parameters.h"

namespace velq {

// A number as a field reads it: ParseReal with the decimal separator, stored to double (no near-zero
// rule). Throws ConversionError, or FloatingPointError for a value beyond the double range.
double ReadNumberText(std::string_view text, char decimalSeparator);

// The parameters the next Calculate would use, read from the main window's field texts without
// storing them anywhere: what the window draws and where a fit starts. Throws ConversionError or
// FloatingPointError for a field that cannot be read, naming it.
SimulationParameters ParametersOfFields(const FieldTexts& texts, char decimalSeparator);

// The fit ranges as typed: "lo:hi" pairs in Hz separated by blanks, either end first; an empty text
// is no range (every point is fitted). Throws ConversionError("'<pair>' is not a frequency range
// low:high in Hz").
std::vector<FrequencyRange> ParseFitRanges(std::string_view text, char decimalSeparator);

// A bound: empty (or blanks) is no bound, else a number. Throws ConversionError("Bound of <parameter>:
// <why>").
std::optional<double> ParseBound(std::string_view text, const char* parameter, char decimalSeparator);

} // namespace velq
