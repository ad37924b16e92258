#include "batch/SeriesCommand.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "batch/FitArguments.h"
#include "files/FileErrors.h"
#include "files/ParameterSet.h"
#include "files/SafeFile.h"
#include "fit/FitError.h"
#include "fit/FitTexts.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {

const char* const kSeriesUsage =
    "usage: velq-batch --series LIST [--shared NAMES] [--vary NAMES] [--eyring] [--range LO:HI ...]\n"
    "                  [--params FILE] [NAME=TEXT ...] [--coalescence KELVIN] [--start-dH KJ_PER_MOL]\n"
    "                  [--start-dS J_PER_MOL_K] [--max-iterations N] [--save-series OUT.tsv] [--plot OUT.pdf]\n"
    "  Fits the spectra of a variable-temperature series together and reports the exchange rate at each\n"
    "  temperature and the activation enthalpy, entropy and free energy.\n"
    "  LIST           one spectrum per line: file [temperature, K or with C for Celsius] [NAME=NUMBER ...];\n"
    "                 '#' comments, file names relative to LIST's folder, \"quotes\" around blanks\n"
    "  --shared NAMES parameters with one value for the series (comma-separated), e.g. AJB,DELTA,DV\n"
    "  --vary NAMES   parameters fitted per spectrum, e.g. RT\n"
    "                 (without both: --shared AJB,DELTA --vary RT)\n"
    "  --eyring       fit dH and dS instead of RT: RT = 1/k(T) by the Eyring equation\n"
    "  --range LO:HI  fit the points from LO to HI Hz only (repeatable)\n"
    "  --params FILE  start from the parameter set in FILE; NAME=TEXT overrides it\n"
    "  --coalescence KELVIN  report dG at this temperature (else where k = pi DELTA / sqrt 2)\n"
    "  --start-dH, --start-dS  start values of the Eyring fit (kJ/mol, J/(mol K))\n"
    "  --max-iterations N  at most N iterations (default 50)\n"
    "  --save-series OUT.tsv  the results as tab-separated text\n"
    "  --plot OUT.pdf  the Eyring plot, then each spectrum's fit on a page of its own; the data beside it\n"
    "                  in OUT-eyring.tsv and OUT-spectra.tsv\n"
    "  exit status: 0 converged, 1 an error, 2 bad usage, 4 the fit did not converge\n";

namespace {

constexpr int kMostIterations = 100000;
constexpr int kReportDigits = 6;
constexpr int kMostDecimals = 15;
constexpr std::size_t kFileColumn = 16;
constexpr std::size_t kNumberColumn = 13;
constexpr std::size_t kLabelColumn = 26;
constexpr double kJoulesPerKilojoule = 1000;

// ---------------------------------------------------------------------------------------------------
// Arguments.

// A number of the command line, read as the window reads a field ("." decimals).
std::optional<double> CommandLineNumber(std::string_view text)
{
    try {
        return ReadNumberText(text, kCommandLineSeparator);
    } catch (const VelqError&) {
        return std::nullopt;
    }
}

bool IsFittable(std::string_view name)
{
    return std::any_of(kFittableParameters.begin(), kFittableParameters.end(), [&](const FittableParameter& f) {
        return name == kParameterTable[static_cast<int>(f.id)].name;
    });
}

std::string FittableNames()
{
    std::string names;
    for (const FittableParameter& fittable : kFittableParameters)
        names += (names.empty() ? "" : ",") + std::string(kParameterTable[static_cast<int>(fittable.id)].name);
    return names;
}

bool SplitNames(std::string_view option, std::string_view list, std::vector<std::string>& names, std::string& error)
{
    if (list.empty()) {
        error = std::string(option) + " needs a comma-separated list of parameter names";
        return false;
    }
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string name(list.substr(0, comma));
        if (!IsFittable(name)) {
            error = "'" + name + "' in " + std::string(option) + " cannot be fitted: the fitted parameters are " +
                    FittableNames();
            return false;
        }
        names.push_back(name);
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

// Checks of the names that need both lists.
bool CheckNames(SeriesCommandRequest& request, std::string& error)
{
    if (request.shared.empty() && request.perSpectrum.empty()) {
        request.shared = {"AJB", "DELTA"};
        if (!request.eyring)
            request.perSpectrum = {"RT"};
    }
    std::vector<std::string> seen;
    for (const std::vector<std::string>* list : {&request.shared, &request.perSpectrum})
        for (const std::string& name : *list) {
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
                const bool both =
                    std::find(request.shared.begin(), request.shared.end(), name) != request.shared.end() &&
                    list == &request.perSpectrum;
                error = both ? name + " is in both --shared and --vary" : name + " is named twice";
                return false;
            }
            if (request.eyring && name == "RT") {
                error = "RT cannot be in --shared or --vary with --eyring: it follows from dH and dS";
                return false;
            }
            seen.push_back(name);
        }
    if (seen.empty() && !request.eyring) {
        error = "nothing to fit: name parameters in --shared or --vary, or use --eyring";
        return false;
    }
    return true;
}

} // namespace

SeriesParseResult ParseSeriesArguments(const std::vector<std::string>& arguments)
{
    SeriesParseResult result;
    SeriesCommandRequest request;
    if (arguments.empty() || arguments[0] != kSeriesOption) {
        result.error = "the arguments must start with --series";
        return result;
    }
    std::vector<std::string> given;
    auto once = [&](const std::string& option) {
        if (std::find(given.begin(), given.end(), option) != given.end()) {
            result.error = option + " is given twice";
            return false;
        }
        given.push_back(option);
        return true;
    };
    // "--series --help" asks for the usage, as "--help" does anywhere else on the line.
    if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end() ||
        std::find(arguments.begin(), arguments.end(), "-h") != arguments.end()) {
        request.help = true;
        result.request = std::move(request);
        return result;
    }
    FieldTexts names = DefaultFieldTexts();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            request.help = true;
            continue;
        }
        if (argument == "--eyring") {
            if (!once(argument))
                return result;
            request.eyring = true;
            continue;
        }
        if (argument.starts_with("--")) {
            static const char* const kWithValue[] = {"--series",      "--shared",         "--vary",     "--range",
                                                     "--params",      "--coalescence",    "--start-dH", "--start-dS",
                                                     "--save-series", "--max-iterations", "--plot"};
            if (std::find(std::begin(kWithValue), std::end(kWithValue), argument) == std::end(kWithValue)) {
                result.error = "unknown argument '" + argument + "'";
                return result;
            }
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                result.error = argument + " needs a value";
                return result;
            }
            if (argument != "--range" && !once(argument))
                return result;
            const std::string& value = arguments[++i];
            auto number = [&](std::optional<double>& target, const char* what) {
                target = CommandLineNumber(value);
                if (!target)
                    result.error = argument + " needs " + what + ", not '" + value + "'";
                return target.has_value();
            };
            bool fine = true;
            if (argument == "--series") {
                request.listFile = value;
            } else if (argument == "--shared" || argument == "--vary") {
                fine = SplitNames(argument, value, argument == "--shared" ? request.shared : request.perSpectrum,
                                  result.error);
            } else if (argument == "--range") {
                fine = ParseCommandLineRanges(value, request.ranges, result.error);
            } else if (argument == "--params") {
                request.paramsFile = value;
            } else if (argument == "--save-series") {
                request.saveSeriesFile = value;
            } else if (argument == "--plot") {
                request.plotFile = value;
            } else if (argument == "--coalescence") {
                fine = number(request.coalescenceTemperature, "a temperature in kelvin");
                if (fine && !(*request.coalescenceTemperature > 0)) {
                    result.error = "--coalescence needs a temperature above 0 K, not '" + value + "'";
                    fine = false;
                }
            } else if (argument == "--start-dH") {
                fine = number(request.startEnthalpy, "a number in kJ/mol");
            } else if (argument == "--start-dS") {
                fine = number(request.startEntropy, "a number in J/(mol K)");
            } else if (argument == "--max-iterations") {
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), request.maxIterations);
                fine = error == std::errc() && end == value.data() + value.size() && request.maxIterations >= 1 &&
                       request.maxIterations <= kMostIterations;
                if (!fine)
                    result.error = "--max-iterations needs a whole number from 1 to " +
                                   std::to_string(kMostIterations) + ", not '" + value + "'";
            }
            if (!fine)
                return result;
            continue;
        }
        const std::size_t equals = argument.find('=');
        if (argument.starts_with("-") || equals == std::string::npos || equals == 0) {
            result.error = "unknown argument '" + argument + "'";
            return result;
        }
        const std::string name = argument.substr(0, equals);
        if (!AssignFieldText(names, name, "")) {
            result.error = "unknown name '" + name + "'";
            return result;
        }
        request.fieldArguments.emplace_back(name, argument.substr(equals + 1));
    }
    if (request.help) {
        result.request = std::move(request);
        return result;
    }
    if (request.plotFile && !(request.plotFile->ends_with(".pdf") || request.plotFile->ends_with(".png"))) {
        result.error = "--plot needs a file name ending in .pdf or .png, not '" + *request.plotFile + "'";
        return result;
    }
    if ((request.startEnthalpy || request.startEntropy) && !request.eyring) {
        result.error = "--start-dH and --start-dS apply to --eyring";
        return result;
    }
    if (!CheckNames(request, result.error))
        return result;
    result.request = std::move(request);
    return result;
}

// ---------------------------------------------------------------------------------------------------
// Texts.

namespace {

// %.<digits>g with ".".
std::string Number(double value, int digits = kReportDigits)
{
    return FormatSignificant(value, digits, '.');
}

// The value to the decimal of its error's second significant digit (the error to two digits), or
// six significant digits when there is no error.
void ValueAndError(double value, double error, std::string& valueText, std::string& errorText)
{
    if (!(std::isfinite(error) && error > 0 && std::isfinite(value))) {
        valueText = Number(value);
        errorText = std::isnan(error) ? "-" : Number(error);
        return;
    }
    const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(error))), 0, kMostDecimals);
    char buffer[400];
    valueText = std::string(
        buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr);
    errorText = std::string(
        buffer, std::to_chars(buffer, buffer + sizeof buffer, error, std::chars_format::fixed, decimals).ptr);
}

std::string LeftAligned(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text + " ";
}

std::string RightAligned(const std::string& text, std::size_t width)
{
    return (text.size() < width ? std::string(width - text.size(), ' ') + text : text) + " ";
}

// "  label          value +- error unit"
std::string ResultLine(const std::string& label, double value, double error, const std::string& unit)
{
    std::string valueText, errorText;
    ValueAndError(value, error, valueText, errorText);
    return "  " + LeftAligned(label, kLabelColumn) + valueText + " +- " + errorText + (unit.empty() ? "" : " " + unit) +
           "\n";
}

// The columns pad every cell; the lines end at their last character.
std::string WithoutTrailingBlanks(const std::string& text)
{
    std::string trimmed;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::size_t last = end;
        while (last > start && text[last - 1] == ' ')
            --last;
        trimmed.append(text, start, last - start);
        if (end < text.size())
            trimmed += '\n';
        start = end + 1;
    }
    return trimmed;
}

const char* RateSourceDescription(RateSource source)
{
    switch (source) {
    case RateSource::PerSpectrum:
        return "k = 1/RT with RT fitted per spectrum";
    case RateSource::Eyring:
        return "k(T) by the Eyring equation, dH and dS fitted";
    case RateSource::Shared:
        return "k = 1/RT with RT shared by the series";
    case RateSource::Fixed:
        break;
    }
    return "k = 1/RT with RT fixed";
}

std::string NameList(const std::vector<FittedValue>& values)
{
    std::string names;
    for (const FittedValue& value : values)
        names += (names.empty() ? "" : ", ") + value.name;
    return names.empty() ? "none" : names;
}

} // namespace

std::string SeriesReportText(const SeriesResult& result, const std::string& listFile)
{
    std::string text = "series of " + listFile + ": " + std::to_string(result.spectra.size()) + " spectra, " +
                       (result.converged ? "converged" : "did not converge") + "\n";
    std::vector<FittedValue> shared;
    for (const FittedValue& value : result.shared)
        if (value.name != kEnthalpyName && value.name != kEntropyName)
            shared.push_back(value);
    const std::vector<std::string> perSpectrum = result.PerSpectrumNames();
    std::string perSpectrumList;
    for (const std::string& name : perSpectrum)
        perSpectrumList += (perSpectrumList.empty() ? "" : ", ") + name;
    text += "shared: " + NameList(shared) + "; per spectrum: " + (perSpectrumList.empty() ? "none" : perSpectrumList) +
            "; rates: " + RateSourceDescription(result.rateSource) + "\n\n";

    // The table: one line per spectrum.
    text += LeftAligned("file", kFileColumn) + RightAligned("T (K)", 8) + RightAligned("k (1/s)", kNumberColumn) +
            RightAligned("error", kNumberColumn);
    for (const std::string& name : perSpectrum)
        text += RightAligned(name, kNumberColumn) + RightAligned("error", kNumberColumn);
    text += RightAligned("scale", kNumberColumn) + RightAligned("baseline", kNumberColumn) +
            RightAligned("RMS residual", kNumberColumn) + "\n";
    std::string notes;
    for (const SeriesSpectrumResult& spectrum : result.spectra) {
        std::string value, error;
        text += LeftAligned(spectrum.name, kFileColumn) + RightAligned(Number(spectrum.temperature), 8);
        ValueAndError(spectrum.rate.value, spectrum.rate.error, value, error);
        text += RightAligned(value, kNumberColumn) + RightAligned(error, kNumberColumn);
        for (const std::string& name : perSpectrum) {
            const FittedValue& fitted = spectrum.Value(name);
            ValueAndError(fitted.value, fitted.error, value, error);
            text += RightAligned(value + (fitted.boundSide != 0 ? "*" : ""), kNumberColumn) +
                    RightAligned(error, kNumberColumn);
            if (fitted.boundSide != 0)
                notes += "* " + spectrum.name + ", " + name + ": " + fitted.note + "\n";
        }
        text += RightAligned(Number(spectrum.Value("scale").value), kNumberColumn) +
                RightAligned(Number(spectrum.Value("baseline").value), kNumberColumn) +
                RightAligned(Number(spectrum.rmsResidual), kNumberColumn) + "\n";
    }
    text += notes;

    if (!shared.empty()) {
        text += "\nshared\n";
        for (const FittedValue& value : shared) {
            text += ResultLine(value.name, value.value, value.error, "");
            if (value.boundSide != 0)
                text += "  (" + value.note + ")\n";
        }
    }

    text += "\nactivation parameters";
    if (!result.activation) {
        text += "\n  none: " + result.activationNote + "\n";
    } else {
        const SeriesActivation& activation = *result.activation;
        if (activation.line)
            text += " (weighted straight line of ln(k h/(kB T)) against 1/T, " + std::to_string(result.spectra.size()) +
                    " temperatures, reduced chi-square " + Number(activation.line->ReducedChiSquare(), 3) + ")";
        else
            text += " (fitted directly, starting " + result.eyringStart + ")";
        text += "\n";
        const ActivationParameters& a = activation.parameters;
        text += ResultLine("dH", a.enthalpy / kJoulesPerKilojoule, a.EnthalpyError() / kJoulesPerKilojoule, "kJ/mol");
        text += ResultLine("dS", a.entropy, a.EntropyError(), "J/(mol K)");
        text += ResultLine("dG(298.15 K)", activation.gibbsAtStandard.value / kJoulesPerKilojoule,
                           activation.gibbsAtStandard.error / kJoulesPerKilojoule, "kJ/mol");
        if (activation.coalescence) {
            const CoalescenceResult& c = *activation.coalescence;
            if (c.estimated) {
                text += ResultLine("Tc", c.temperature.value, c.temperature.error,
                                   "K (estimated: k = pi DELTA / sqrt 2 = " + Number(c.rate, 4) + " 1/s)");
                text += ResultLine("dG(Tc)", c.gibbsEnergy.value / kJoulesPerKilojoule,
                                   c.gibbsEnergy.error / kJoulesPerKilojoule, "kJ/mol");
            } else {
                text += ResultLine("dG(" + Number(c.temperature.value) + " K, given)",
                                   c.gibbsEnergy.value / kJoulesPerKilojoule, c.gibbsEnergy.error / kJoulesPerKilojoule,
                                   "kJ/mol");
            }
        } else {
            text += "  no coalescence temperature: " + activation.coalescenceNote + "\n";
        }
        text +=
            "  correlation of dH and dS: " + Number(a.covariance / (a.EnthalpyError() * a.EntropyError()), 4) + "\n";
    }
    if (!result.errorsAvailable)
        text += result.errorsNote + "\n";

    text += "\nfit\n";
    text += "  " + LeftAligned("points used", kLabelColumn) + std::to_string(result.usedPoints) + "\n";
    text += "  " + LeftAligned("RMS residual", kLabelColumn) + Number(result.rmsResidual) + "\n";
    text += "  " + LeftAligned("reduced chi-square", kLabelColumn) + Number(result.reducedChiSquare) + "\n";
    text += "  " + LeftAligned("iterations", kLabelColumn) + std::to_string(result.iterations) + "\n";
    text += "  " + LeftAligned("rejected steps", kLabelColumn) + std::to_string(result.rejectedSteps) + "\n";
    text += "  " + LeftAligned("termination", kLabelColumn) + TerminationText(result.termination) +
            (result.converged ? "" : ": did not converge") + "\n";
    text += "  " + LeftAligned("solver", kLabelColumn) + result.solverMessage + "\n";
    return WithoutTrailingBlanks(text);
}

std::string SeriesEyringPlotText(const SeriesResult& result)
{
    // x = 1/T, y = ln(k h / (kB T)) with its error d ln k = dk / k, and the fitted line's y there.
    std::string text = "temperature_K\tinverse_temperature_per_K\tln_k_h_over_kB_T\tln_error\tline\n";
    for (const EyringPoint& point : EyringPointsOf(result)) {
        const double y = std::log(point.rate * kPlanck / (kBoltzmann * point.temperature));
        double line = std::numeric_limits<double>::quiet_NaN();
        if (result.activation) {
            const ActivationParameters& a = result.activation->parameters;
            line = (a.entropy - a.enthalpy / point.temperature) / kGasConstant;
        }
        text += FormatShortest(point.temperature) + "\t" + FormatShortest(1 / point.temperature) + "\t" +
                FormatShortest(y) + "\t" + FormatShortest(point.rateError / point.rate) + "\t" + FormatShortest(line) +
                "\n";
    }
    return text;
}

std::string SeriesSpectraPlotText(const SeriesResult& result)
{
    std::string text = "file\ttemperature_K\tfrequency\tmeasured\tfitted\tresidual\tused\n";
    for (const SeriesSpectrumResult& spectrum : result.spectra)
        for (const FittedPoint& point : spectrum.points)
            text += spectrum.name + "\t" + FormatShortest(spectrum.temperature) + "\t" +
                    FormatShortest(point.frequency) + "\t" + FormatShortest(point.measured) + "\t" +
                    FormatShortest(point.fitted) + "\t" + FormatShortest(point.residual) + "\t" +
                    (point.used ? "1" : "0") + "\n";
    return text;
}

// ---------------------------------------------------------------------------------------------------
// The run.

namespace {

// The start parameters and the observation: the set of --params (or the window's defaults) with the
// NAME=TEXT texts over it, read as Calculate reads the fields.
void ReadStart(const SeriesCommandRequest& command, char separator, SeriesRequest& request)
{
    ParameterSet set =
        command.paramsFile ? ReadParameterSet(*command.paramsFile, separator) : DefaultParameterSet(separator);
    for (const auto& [name, text] : command.fieldArguments)
        AssignFieldText(set.texts, name, text);
    request.boxes = set.boxes;
    // In the model's floating-point environment: an overflowing text is the same error as in Calculate.
    const ModelFloatingPointScope modelEnvironment;
    ClearFloatingPointFlags();
    PlotSettings settings;
    ReadParameterFields(request.start, settings, set.texts, separator);
}

SeriesRequest RequestOf(const SeriesCommandRequest& command, char separator)
{
    SeriesRequest request;
    ReadStart(command, separator, request);
    request.spectra = ReadSeries(command.listFile);
    request.listName = command.listFile;
    for (const std::string& name : command.shared)
        request.shared.push_back({name, {}, {}});
    // An exchange time below zero has no meaning; at zero the model cannot be computed.
    for (const std::string& name : command.perSpectrum)
        request.perSpectrum.push_back({name, name == "RT" ? std::optional<double>(0.0) : std::nullopt, {}});
    request.eyring = command.eyring;
    if (command.startEnthalpy)
        request.startEnthalpy = *command.startEnthalpy * kJoulesPerKilojoule;
    request.startEntropy = command.startEntropy;
    request.ranges = command.ranges;
    request.coalescenceTemperature = command.coalescenceTemperature;
    request.control.maxIterations = command.maxIterations;
    request.decimalSeparator = separator;
    return request;
}

// OUT.pdf -> OUT-<ending>.
std::string BesidePlot(const std::string& plotFile, const std::string& ending)
{
    const std::size_t dot = plotFile.rfind('.');
    return plotFile.substr(0, dot) + "-" + ending;
}

bool WriteToStandardOutput(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

} // namespace

// Runs the plot export on the two data files and waits for it; its own messages reach standard error.
int DrawSeriesWithExport(const std::string& program, const std::string& eyring, const std::string& spectra,
                         const std::string& plotFile, const std::string& title)
{
    std::vector<std::string> arguments = {program,  "--series-overlay", eyring,    spectra,
                                          "--plot", plotFile,           "--title", title};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        std::fprintf(stderr, "velq-batch: cannot run %s for --plot: %s\n", program.c_str(), std::strerror(spawned));
        return kSeriesError;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            std::fprintf(stderr, "velq-batch: lost %s: %s\n", program.c_str(), std::strerror(errno));
            return kSeriesError;
        }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return kSeriesConverged;
    if (!WIFEXITED(status))
        std::fprintf(stderr, "velq-batch: %s ended without drawing the plot\n", program.c_str());
    return kSeriesError;
}

int RunSeriesCommand(const std::vector<std::string>& arguments, char decimalSeparator,
                     const std::string& plotExportProgram)
{
    const SeriesParseResult parsed = ParseSeriesArguments(arguments);
    if (!parsed.request) {
        std::fprintf(stderr, "velq-batch: %s\n%s", parsed.error.c_str(), kSeriesUsage);
        return kSeriesUsageError;
    }
    const SeriesCommandRequest& command = *parsed.request;
    if (command.help)
        return WriteToStandardOutput(kSeriesUsage) ? kSeriesConverged : kSeriesError;

    SeriesResult result;
    try {
        const SeriesRequest request = RequestOf(command, decimalSeparator);
        for (const SeriesSpectrum& spectrum : request.spectra)
            for (const std::string& warning : spectrum.warnings)
                std::fprintf(stderr, "%s\n", FileFormatMessage(command.listFile, spectrum.line, warning).c_str());
        result = FitSeries(request);
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kSeriesError;
    }
    if (!WriteToStandardOutput(SeriesReportText(result, command.listFile))) {
        std::fputs("velq-batch: could not write the series' results to standard output\n", stderr);
        return kSeriesError;
    }
    try {
        if (command.saveSeriesFile)
            WriteFileAtomically(*command.saveSeriesFile, SeriesTableText(result));
        if (command.plotFile) {
            const std::string eyring = BesidePlot(*command.plotFile, "eyring.tsv");
            const std::string spectra = BesidePlot(*command.plotFile, "spectra.tsv");
            WriteFileAtomically(eyring, SeriesEyringPlotText(result));
            WriteFileAtomically(spectra, SeriesSpectraPlotText(result));
            if (plotExportProgram.empty()) {
                std::fprintf(
                    stderr,
                    "velq-batch: the series plot is not drawn yet; its data are in '%s' and '%s', not in '%s'\n",
                    eyring.c_str(), spectra.c_str(), command.plotFile->c_str());
            } else if (DrawSeriesWithExport(plotExportProgram, eyring, spectra, *command.plotFile,
                                            "Eyring plot of " + command.listFile +
                                                (result.converged ? "" : " (did not converge)")) != kSeriesConverged) {
                return kSeriesError;
            }
        }
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kSeriesError;
    }
    return result.converged ? kSeriesConverged : kSeriesNotConverged;
}

} // namespace velq
