#pragma once
// The options of velq-batch's three commands, the Calculate (no command option), --fit and --series,
// in one table (its name, the commands that take it, whether it takes a value, how the value is
// stored) walked by one loop. Each command's parser (BatchArguments.h, FitArguments.h,
// SeriesCommand.h) makes its request from what the loop stored and checks what joins the options.
// Nothing here exits, prints or reads a file, so the command line can be tested and fuzzed alone.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fit/Fit.h"
#include "input/CheckBoxStates.h"

namespace velq {

enum class BatchCommand { Calculate, Fit, Series };

// Everything an option of any command stores.
struct CommandOptions {
    bool help = false;
    std::optional<std::string> measuredFile;   // --fit
    std::optional<std::string> listFile;       // --series
    std::optional<std::string> outDir;         // --out
    CheckBoxStates boxes;                      // --select, --normalise, --print-params
    std::optional<std::string> plotFile;       // --plot
    std::optional<std::string> size;           // --size
    std::optional<std::string> paramsFile;     // --params
    std::optional<std::string> saveParamsFile; // --save-params
    std::optional<std::string> jcampFile;      // --jcamp
    std::optional<std::string> readFile;       // --read
    std::optional<std::string> residualFile;   // --residual
    std::optional<std::string> saveSeriesFile; // --save-series
    std::vector<VariedParameter> varied;       // --vary, in the order given
    std::vector<VariedParameter> shared;       // --shared
    std::vector<FrequencyRange> ranges;        // --range, Hz
    bool eyring = false;                       // --eyring
    std::optional<double> coalescenceTemperature;
    std::optional<double> startEnthalpy; // kJ/mol as typed
    std::optional<double> startEntropy;  // J/(mol K)
    std::optional<int> maxIterations;
    std::optional<int> starts;                // --starts
    std::optional<ErrorMethod> errors;        // --errors
    std::size_t replicas = 0;                 // --errors montecarlo:N
    std::optional<std::uint64_t> seed;        // --seed
    std::optional<FrequencyRange> noiseRange; // --noise-range, Hz
    std::optional<std::string> jsonFile;      // --json
    std::optional<double> temperatureError;   // --temperature-error, K
    std::optional<Derivatives> derivatives;   // --derivatives
    // NAME=TEXT of the fields (and, for the Calculate, the plot texts) in the order given.
    std::vector<std::pair<std::string, std::string>> assignments;
};

// Reads the arguments (the command option among them) for the command: options of other commands,
// unknown arguments and names, a value missing or not of its form are usage errors, the first one
// found is returned. An option given twice adds its values where it collects them (--vary, --shared,
// --range); otherwise --fit and --series refuse it and the Calculate keeps the last one. With --fit or
// --series, --help anywhere asks for the usage and nothing else is read.
std::optional<CommandOptions> ReadCommandLine(BatchCommand command, const std::vector<std::string>& arguments,
                                              std::string& error);

// The numbers of the command line have "." as the decimal point whatever the locale, and are read as
// the window reads its fields (ParseReal): one rule for every front end.
inline constexpr char kCommandLineSeparator = '.';

// What a parse of a command line gives.
template <class Request> struct ParseResult {
    std::optional<Request> request; // empty on a usage error
    std::string error;              // what was wrong, for the usage message
};

// The exit statuses of velq-batch and of the plot export it hands --plot runs to.
enum BatchExitStatus {
    kCompleted = 0,
    kCalculationError = 1,
    kUsageError = 2,
    kSweepRefused = 3,
    kFitNotConverged = 4 // --fit: the results are those of the last iteration
};

// The usage of the Calculate and of --fit (that of --series is kSeriesUsage).
extern const char* const kBatchUsage;

// The answer to a usage error (the error and the usage on standard error, kUsageError) or to --help
// (the usage on standard output, kCompleted); nothing when there is a request to carry out.
template <class Request>
std::optional<int> AnswerUsageOrHelp(const ParseResult<Request>& parsed, const char* usage = kBatchUsage)
{
    if (!parsed.request) {
        std::fprintf(stderr, "velq-batch: %s\n%s", parsed.error.c_str(), usage);
        return kUsageError;
    }
    if (parsed.request->help) {
        const bool written = std::fputs(usage, stdout) >= 0 && std::fflush(stdout) == 0;
        return written ? kCompleted : kCalculationError;
    }
    return std::nullopt;
}

} // namespace velq
