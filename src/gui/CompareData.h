#pragma once
// What the compare-and-fit window computes or reads besides widgets, kept free of Qt so that it can
// run on a worker thread and be checked on its own: the measured points in ascending frequency, the
// simulation drawn over them, and the texts the user types into the window or reads from it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fit/Fit.h"
#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

namespace velq {

struct MeasuredSpectrum;

// The measured points sorted by ascending frequency (points of equal frequency keep the file's
// order): the plot needs sorted keys, and a file whose axis runs from high to low is common.
struct SortedSpectrum {
    std::vector<double> frequency; // Hz
    std::vector<double> intensity;
};
SortedSpectrum SortByFrequency(const MeasuredSpectrum& spectrum);

// The simulation drawn over the measured points: the model at the measured frequencies, brought to
// the measured scale by the least-squares scale and baseline (the closed form a fit uses too), so
// that the two curves can be compared before any fit.
struct SimulatedCurve {
    std::vector<double> shown;    // scale * simulation + baseline at each measured frequency
    std::vector<double> residual; // measured - shown
    LinearPart linear;            // scale 1 and baseline 0 when the simulation is flat
    bool scaled = false;          // false: the simulation is flat, so no scale fits; drawn as computed
    std::string error;            // the model's error at these parameters; the curve is empty then
};
SimulatedCurve SimulateCurve(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                             const SortedSpectrum& measured);

// The parameters the next Calculate would use, read from the main window's field texts without
// storing them anywhere: what the window draws and where a fit starts. Throws ConversionError or
// FloatingPointError for a field that cannot be read, naming it.
SimulationParameters ParametersOfFields(const FieldTexts& texts, char decimalSeparator);

// The fit ranges as typed: "lo:hi" pairs in Hz separated by blanks, either end first, the locale's
// decimal separator; an empty text is no range (every point is fitted). Throws ConversionError.
std::vector<FrequencyRange> ParseFitRanges(std::string_view text, char decimalSeparator);

// A bound cell: empty (or blanks) is no bound, else a number. Throws ConversionError naming the
// parameter.
std::optional<double> ParseBound(std::string_view text, const char* parameter, char decimalSeparator);

// "5.0123 ± 0.0021": the value to the second significant digit of its standard error; "5.01234 (no
// error)" when the error is not a number.
std::string FormatValueWithError(double value, double error, char decimalSeparator);

// A number for a readout or a table: `digits` significant digits, exponent when needed.
std::string FormatSignificant(double value, int digits, char decimalSeparator);

} // namespace velq
