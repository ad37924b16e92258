#pragma once
// The command line of velq-batch --fit: the measured spectrum, the varied parameters with their
// bounds, the fit ranges, where the start values come from and where the results go; read by the
// options' table of CommandLine.h, which the Calculate and --series read theirs by too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/BatchArguments.h"
#include "fit/Fit.h"
#include "input/CheckBoxStates.h"

namespace velq {

inline constexpr std::string_view kFitOption = "--fit";
inline constexpr int kMostFitIterations = 100000; // --max-iterations

struct FitCommandRequest {
    bool help = false;
    std::string measuredFile;            // --fit MEASURED
    std::vector<VariedParameter> varied; // --vary, in the order given
    std::vector<FrequencyRange> ranges;  // --range, Hz
    // NAME=TEXT of the 23 fields in the order given, laid over the default texts or the set of
    // --params; read with the locale's decimal separator, as Calculate reads a field.
    std::vector<std::pair<std::string, std::string>> fieldArguments;
    // --select: densityMatrixSelect with the chosen components; otherwise unticked, and the set's
    // (or the default) observation holds.
    CheckBoxStates boxes;
    std::optional<std::string> paramsFile;     // --params: the start set
    std::optional<std::string> saveParamsFile; // --save-params: the start set with the fitted values
    std::optional<std::string> residualFile;   // --residual: the CSV of every point
    std::optional<PlotRequest> plot;           // --plot, --size: the overlay picture
    int maxIterations = FitControl{}.maxIterations;
    int starts = kDefaultStarts;                        // --starts
    ErrorMethod errors = ErrorMethod::Automatic;        // --errors
    std::size_t replicas = 0;                           // --errors montecarlo:N
    std::optional<std::uint64_t> seed;                  // --seed
    std::optional<FrequencyRange> noiseRange;           // --noise-range
    std::optional<std::string> jsonFile;                // --json: the report as JSON
    Derivatives derivatives = FitControl{}.derivatives; // --derivatives
};

using FitParseResult = ParseResult<FitCommandRequest>;

// Whether the arguments ask for a fit: one of them is --fit.
bool IsFitCommand(const std::vector<std::string>& arguments);

// Everything that the command line alone shows to be wrong is a usage error here (ReadCommandLine):
// an unknown or repeated option or name, a name in --vary that cannot be fitted or is varied twice,
// a bound or a range that is not a number ("." as the decimal point), a lower bound not below its
// upper one, a missing --vary. What needs the files or the field values (a start value outside its
// bounds, a range without points) is the fit's error, found by the run.
FitParseResult ParseFitArguments(const std::vector<std::string>& arguments);

} // namespace velq
