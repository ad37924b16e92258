/*
 * Runs the --series command from its arguments to its output files, in stages that each hand one
 * value to the next. ParseSeriesArguments turns the texts into a SeriesCommandRequest without
 * opening a file, SeriesRequestOf reads the list, start set and spectra into a SeriesRequest, and
 * FitSeries returns the SeriesResult that the report, the table, the JSON and the figures are
 * built from. Settings are layered in that order too: defaults first, then a study kept in the
 * list, then the command line. RunSeriesCommand drives the stages and turns their failures into
 * exit statuses.
 */
#include "batch/SeriesCommand.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string_view>

#include "batch/FileRoles.h"
#include "batch/FitArguments.h"
#include "batch/PlotHandOver.h"
#include "batch/ReportJson.h"
#include "files/FileErrors.h"
#include "files/ParameterSet.h"
#include "files/SafeFile.h"
#include "fit/FitError.h"
#include "fit/FitTexts.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be private to this source. The iteration default and the exit statuses quoted in
// it are plain text, while the values used come from FitControl and SeriesExitStatus, so a change
// there has to be repeated here.
const char* const kSeriesUsage =
    "usage: velq-batch --series LIST [--shared LIST] [--vary LIST] [--eyring] [--range LO:HI ...]\n"
    "                  [--params FILE] [NAME=TEXT ...] [--coalescence KELVIN] [--start-dH KJ_PER_MOL]\n"
    "                  [--start-dS J_PER_MOL_K] [--max-iterations N] [--temperature-error K]\n"
    "                  [--save-series OUT.tsv] [--json OUT.json] [--plot OUT.pdf] [--derivatives exact|central]\n"
    "  Fits the spectra of a variable-temperature series together and reports the exchange rate at each\n"
    "  temperature and the activation enthalpy, entropy and free energy.\n"
    "  LIST           one spectrum per line: file [temperature, K or with C for Celsius [+-K]] [NAME=NUMBER ...];\n"
    "                 the file any spectrum --read reads (a Bruker experiment folder too); without a\n"
    "                 temperature the file's own (##TEMPERATURE, ##$TE, acqus TE), the report says which;\n"
    "                 '#' comments, file names relative to LIST's folder, \"quotes\" around blanks;\n"
    "                 a list saved by the window keeps its study, which the options below replace\n"
    "  --shared LIST  parameters with one value for the series (comma-separated), e.g. AJB,DELTA,DV\n"
    "  --vary LIST    parameters fitted per spectrum, e.g. RT; in either list NAME or NAME:LO:HI with\n"
    "                 either bound left empty (RT:0:); without both: --shared AJB,DELTA --vary RT:0:\n"
    "  --eyring       fit dH and dS instead of RT: RT = 1/k(T) by the Eyring equation\n"
    "  --range LO:HI  fit the points from LO to HI Hz only (repeatable)\n"
    "  --params FILE  start from the parameter set in FILE; NAME=TEXT overrides it\n"
    "  --coalescence KELVIN  report dG at this temperature (else where k = pi DELTA / sqrt 2)\n"
    "  --start-dH, --start-dS  start values of the Eyring fit (kJ/mol, J/(mol K))\n"
    "  --max-iterations N  at most N iterations (default 50)\n"
    "  --temperature-error K  the standard uncertainty of the temperatures the list gives none for,\n"
    "                 carried into the errors of dH and dS\n"
    "  --derivatives exact|central  the Jacobian from the model's exact derivatives (default), or by\n"
    "                 central differences of the elimination, the check\n"
    "  --save-series OUT.tsv  the results as tab-separated text\n"
    "  --json OUT.json  the report as JSON (inputs with their SHA-256, values, errors, intervals, rates,\n"
    "                 activation parameters, statistics, warnings)\n"
    "  --plot OUT.pdf  the Eyring plot, then each spectrum's fit on a page of its own\n"
    "  --plot OUT.png  the Eyring plot alone, on a 1024x768 image\n"
    "  exit status: 0 converged, 1 an error, 2 bad usage, 4 the fit did not converge\n";

namespace {

// Significant digits for numbers printed without an error to round them by.
constexpr int kReportDigits = 6;
// Upper limit on decimals in ValueAndError, so a tiny error such as 1e-40 cannot ask for dozens of
// them.
constexpr int kMostDecimals = 15;
// The column widths leave out the single blank that LeftAligned and RightAligned add after each
// cell: a cell of width 16 takes 17 characters.
constexpr std::size_t kFileColumn = 16;
constexpr std::size_t kNumberColumn = 13;
constexpr std::size_t kLabelColumn = 26;
// Energies are held in J/mol in the request and the result; this factor is applied only where a
// typed value comes in or a text goes out.
constexpr double kJoulesPerKilojoule = 1000;

// ---------------------------------------------------------------------------------------------------
// Arguments.

bool Named(const std::vector<VariedParameter>& list, const std::string& name)
{
    // The match is exact and case-sensitive, and bounds are ignored: RT:0: and RT count as the
    // same name.
    return std::any_of(list.begin(), list.end(), [&](const VariedParameter& v) { return v.name == name; });
}

// Checks of the names that need both lists.
bool CheckNames(const SeriesCommandRequest& request, std::string& error)
{
    // A parameter cannot have one value for the series and also one per spectrum, so the lists
    // must be disjoint. The first clash found is the one reported.
    for (const VariedParameter& varied : request.perSpectrum)
        if (Named(request.shared, varied.name)) {
            error = varied.name + " is in both --shared and --vary";
            return false;
        }
    // With --eyring the exchange time at each temperature is computed from dH and dS, so fitting
    // RT as well would give the same quantity two sources.
    if (request.eyring && (Named(request.shared, "RT") || Named(request.perSpectrum, "RT"))) {
        error = "RT cannot be in --shared or --vary with --eyring: it follows from dH and dS";
        return false;
    }
    if (request.shared.empty() && request.perSpectrum.empty() && !request.eyring) {
        error = "nothing to fit: name parameters in --shared or --vary, or use --eyring";
        return false;
    }
    return true;
}

// --shared AJB,DELTA --vary RT, or without RT in an Eyring fit.
void UseDefaultRoles(SeriesCommandRequest& request)
{
    // The empty braces leave both bounds open. The lower bound 0 of RT is added later, in
    // SeriesRequestOf, so that a default RT and one typed without a bound are treated alike.
    request.shared = {{"AJB", {}, {}}, {"DELTA", {}, {}}};
    request.perSpectrum.clear();
    if (!request.eyring)
        request.perSpectrum = {{"RT", {}, {}}};
}

} // namespace

SeriesParseResult ParseSeriesArguments(const std::vector<std::string>& arguments)
{
    // On failure the result goes back with its error text set and no request; on success the
    // request is moved in as the last step. No caller therefore sees a request that failed a
    // check.
    SeriesParseResult result;
    if (arguments.empty() || arguments[0] != kSeriesOption) {
        result.error = "the arguments must start with --series";
        return result;
    }
    std::optional<CommandOptions> options = ReadCommandLine(BatchCommand::Series, arguments, result.error);
    if (!options)
        return result;
    SeriesCommandRequest request;
    // Help is answered before the other options are looked at, because a request for help may come
    // without a list file and the dereference of listFile below would then be invalid.
    request.help = options->help;
    if (request.help) {
        result.request = std::move(request);
        return result;
    }
    request.listFile = *options->listFile; // the first argument is --series, which needs its value
    request.shared = std::move(options->shared);
    request.perSpectrum = std::move(options->varied);
    // Has to be taken before UseDefaultRoles fills the lists. Afterwards defaults and typed names
    // look the same, and SeriesRequestOf needs the difference to decide whether a study keeps its
    // own roles.
    request.rolesGiven = !request.shared.empty() || !request.perSpectrum.empty();
    request.eyring = options->eyring;
    request.ranges = std::move(options->ranges);
    request.paramsFile = options->paramsFile;
    request.fieldArguments = std::move(options->assignments);
    request.coalescenceTemperature = options->coalescenceTemperature;
    // Kept in kJ/mol as typed; SeriesRequestOf converts it to J/mol. The entropy on the next line
    // is already in J/(mol K) and is never scaled.
    request.startEnthalpy = options->startEnthalpy;
    request.startEntropy = options->startEntropy;
    // value_or falls back on the request's own initial value, which comes from FitControl, so the
    // command line and the fit share one default.
    request.maxIterations = options->maxIterations.value_or(request.maxIterations);
    request.derivatives = options->derivatives.value_or(request.derivatives);
    request.saveSeriesFile = options->saveSeriesFile;
    request.plotFile = options->plotFile;
    request.jsonFile = options->jsonFile;
    request.temperatureError = options->temperatureError;
    // Parsed here only to reject a bad plot name before a long fit begins. The parsed plot is
    // dropped, and RunSeriesCommand parses the same name again when it draws.
    PlotRequest plot;
    if (request.plotFile && !ParsePlotRequest(*request.plotFile, std::nullopt, plot, result.error))
        return result;
    if ((request.startEnthalpy || request.startEntropy) && !request.eyring) {
        result.error = "--start-dH and --start-dS apply to --eyring";
        return result;
    }
    // Runs before CheckNames, so the default names pass the same checks as typed ones; for
    // --eyring the defaults leave RT out, which that check requires.
    if (!request.rolesGiven)
        UseDefaultRoles(request);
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
    // Without a finite positive error there is no digit to round to, and log10 below would not
    // give a usable exponent. A NaN error, meaning not known, prints as "-", while an error of
    // exactly 0 prints as a number.
    if (!(std::isfinite(error) && error > 0 && std::isfinite(value))) {
        valueText = Number(value);
        errorText = std::isnan(error) ? "-" : Number(error);
        return;
    }
    // floor(log10(error)) is the decimal exponent of the error's first digit, and one more decimal
    // reaches the second. For 12.3456 with error 0.0234 the exponent is -2, which gives 3
    // decimals: "12.346" and "0.023". For an error of 254.4 the sum is 1 - 2 = -1, raised to 0, so
    // it prints as "254", with all its whole digits.
    const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(error))), 0, kMostDecimals);
    // Large enough for the longest fixed text of a double: a sign, 309 digits, the point and 15
    // decimals make 326 characters. That is why the error code of to_chars is not looked at.
    // to_chars also writes "." in every locale.
    char buffer[400];
    valueText = std::string(
        buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr);
    errorText = std::string(
        buffer, std::to_chars(buffer, buffer + sizeof buffer, error, std::chars_format::fixed, decimals).ptr);
}

// The blank is added after the padding, so a text wider than its column pushes the rest of the
// line to the right but never runs into the next cell. Nothing is cut off.
std::string LeftAligned(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text + " ";
}

// Pads in front, for numbers, with the same separating blank behind as LeftAligned, so both kinds
// of cell can be mixed in a row.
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
        // find gives npos on a last line without a newline; min turns that into the end of the
        // text, and no newline is then added. "ab  \ncd " becomes "ab\ncd".
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::size_t last = end;
        // The bound at start keeps the scan inside its own line: a line of blanks alone becomes an
        // empty line and does not eat into the one before.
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
    // Fixed leaves the switch for the return below it, so the function ends in a return for every
    // value.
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

// Gives "none" for an empty list, so the heading of the report never ends in a bare "shared:".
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
    // In an Eyring fit dH and dS are among the shared values. They are taken out here because the
    // section on activation parameters prints them with units, and they would otherwise appear
    // twice.
    std::vector<FittedValue> shared;
    for (const FittedValue& value : result.shared)
        if (value.name != kEnthalpyName && value.name != kEntropyName)
            shared.push_back(value);
    // The same list of names builds the heading and then each row, which keeps the columns in
    // step. A column added to one has to be added to the other at the same place.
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
    // Last, where each temperature comes from: the list, or the file's own label.
    text += RightAligned("scale", kNumberColumn) + RightAligned("baseline", kNumberColumn) +
            RightAligned("RMS residual", kNumberColumn) + "  T from\n";
    // Notes on values held at a bound are gathered while the rows are written and appended after
    // the last one, so they do not break up the table.
    std::string notes;
    for (const SeriesSpectrumResult& spectrum : result.spectra) {
        std::string value, error;
        text += LeftAligned(spectrum.name, kFileColumn) + RightAligned(Number(spectrum.temperature), 8);
        ValueAndError(spectrum.rate.value, spectrum.rate.error, value, error);
        text += RightAligned(value, kNumberColumn) + RightAligned(error, kNumberColumn);
        for (const std::string& name : perSpectrum) {
            const FittedValue& fitted = spectrum.Value(name);
            ValueAndError(fitted.value, fitted.error, value, error);
            // The star goes into the text before alignment, so it counts towards the column width
            // and the columns stay aligned. It refers to the note gathered just below.
            text += RightAligned(value + (fitted.boundSide != 0 ? "*" : ""), kNumberColumn) +
                    RightAligned(error, kNumberColumn);
            if (fitted.boundSide != 0)
                notes += "* " + spectrum.name + ", " + name + ": " + fitted.note + "\n";
        }
        text += RightAligned(Number(spectrum.Value("scale").value), kNumberColumn) +
                RightAligned(Number(spectrum.Value("baseline").value), kNumberColumn) +
                RightAligned(Number(spectrum.rmsResidual), kNumberColumn) + "  " + spectrum.temperatureSource + "\n";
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
    // Without activation parameters only the reason is printed; everything in the other branch
    // reads result.activation and must stay inside it.
    if (!result.activation) {
        text += "\n  none: " + result.activationNote + "\n";
    } else {
        const SeriesActivation& activation = *result.activation;
        // A line is present when dH and dS came from a regression through the rates, and its
        // chi-square then tells how straight the points lie. Without one they were parameters of
        // the fit itself, and where they started is reported instead.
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
        text += ResultLine("dG(" + Number(activation.harmonicMeanTemperature) + " K)",
                           activation.gibbsAtHarmonicMean.value / kJoulesPerKilojoule,
                           activation.gibbsAtHarmonicMean.error / kJoulesPerKilojoule,
                           "kJ/mol (at the harmonic mean of the temperatures, where dH and dS are least correlated)");
        if (activation.coalescence) {
            const CoalescenceResult& c = *activation.coalescence;
            // An estimated coalescence temperature is a result with its own error, so it gets a
            // line before dG. A given one is an input and appears only in the label of dG.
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
        // The covariance divided by both standard errors, all in joules, so the units cancel. With
        // errors of 1000 J/mol and 4 J/(mol K), a covariance of 3960 gives 0.99.
        text +=
            "  correlation of dH and dS: " + Number(a.covariance / (a.EnthalpyError() * a.EntropyError()), 4) + "\n";
        // The stored numbers are variances, so the root is taken before the change to kJ: 250000
        // (J/mol)^2 gives 500 J/mol, printed as 0.5 kJ/mol. The part is already contained in the
        // errors above and must not be added to them again.
        if (activation.enthalpyVarianceOfTemperatures > 0)
            text += "  the temperatures' uncertainty is in these errors: alone it gives dH +- " +
                    Number(std::sqrt(activation.enthalpyVarianceOfTemperatures) / kJoulesPerKilojoule, 2) +
                    " kJ/mol and dS +- " + Number(std::sqrt(activation.entropyVarianceOfTemperatures), 2) +
                    " J/(mol K)\n";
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
    if (!result.warnings.empty()) {
        text += "\nwarnings\n";
        for (const std::string& warning : result.warnings)
            text += "  " + warning + "\n";
    }
    // Trimming the finished text once lets the code above pad the last cell of a line like any
    // other.
    return WithoutTrailingBlanks(text);
}

// ---------------------------------------------------------------------------------------------------
// The run.

namespace {

// The start parameters and the observation: the set of --params (or the window's defaults) with the
// NAME=TEXT texts over it, read as Calculate reads the fields.
void ReadStart(const SeriesCommandRequest& command, const std::optional<SeriesStudy>& study, char separator,
               SeriesRequest& request)
{
    // One start set is chosen whole, not merged: the file of --params, else the set in the study,
    // else the defaults. The test of study before study->start is needed because a plain list has
    // no study.
    ParameterSet set = command.paramsFile      ? ReadParameterSet(*command.paramsFile, separator)
                       : study && study->start ? *study->start
                                               : DefaultParameterSet(separator);
    // A copy from before the NAME=TEXT texts are laid over the set, so that
    // CheckParameterSetValues gets both the file's own texts and those really used. Texts are
    // assigned in the order given.
    const ParameterSet read = set;
    for (const auto& [name, text] : command.fieldArguments)
        AssignFieldText(set.texts, name, text);
    if (command.paramsFile)
        CheckParameterSetValues(read, set.texts, *command.paramsFile);
    request.boxes = set.boxes;
    // In the model's floating-point environment: an overflowing text is the same error as in Calculate.
    const ModelFloatingPointScope modelEnvironment;
    // Flags raised by earlier arithmetic stay set until cleared and could be taken for an overflow
    // in the fields read next. The scope object above must live until that reading is done.
    ClearFloatingPointFlags();
    // ReadParameterFields fills the plot settings along with the parameters; a series has no use
    // for them, so they are dropped.
    PlotSettings settings;
    ReadParameterFields(request.start, settings, set.texts, separator);
}

} // namespace

SeriesRequest SeriesRequestOf(const SeriesCommandRequest& command, char separator)
{
    // The list comes first because it supplies the spectrum names for the clash check, the study,
    // and later the spectra themselves.
    const SeriesList list = ReadSeriesList(command.listFile, separator);
    CheckFilesApart(FilesOf(command, &list)); // before any spectrum is read, and any output written
    SeriesRequest request;
    // Applied to the fresh request before any option, so that each assignment below replaces what
    // the study set. Moved further down, it would undo the command line.
    if (list.study)
        ApplySeriesStudy(*list.study, request);
    ReadStart(command, list.study, separator, request);
    request.spectra = ReadSeriesSpectra(list, command.listFile);
    request.listName = command.listFile;
    // Shared names, per-spectrum names and the Eyring choice are replaced together, because a mix
    // of both sources could put RT in a list of an Eyring fit. With a study and only --range
    // given, the study's roles stay; with --eyring alone, the default shared AJB and DELTA take
    // their place.
    if (command.rolesGiven || command.eyring || !list.study) {
        request.shared = command.shared;
        request.perSpectrum = command.perSpectrum;
        request.eyring = command.eyring;
        // An exchange time below zero has no meaning; at zero the model cannot be computed.
        for (VariedParameter& varied : request.perSpectrum)
            if (varied.name == "RT" && !varied.lower)
                varied.lower = 0.0;
    }
    // From kJ/mol to J/mol: --start-dH 50 becomes 50000.
    if (command.startEnthalpy)
        request.startEnthalpy = *command.startEnthalpy * kJoulesPerKilojoule;
    request.startEntropy = command.startEntropy;
    // An empty list means no --range was typed, so ranges from a study are left alone. Typed
    // ranges replace the study's as a whole and are not added to them.
    if (!command.ranges.empty())
        request.ranges = command.ranges;
    if (command.coalescenceTemperature)
        request.coalescenceTemperature = command.coalescenceTemperature;
    request.control.maxIterations = command.maxIterations;
    // Zero stands for no extra uncertainty when the option is absent.
    request.temperatureError = command.temperatureError.value_or(0);
    request.control.derivatives = command.derivatives;
    request.decimalSeparator = separator;
    return request;
}

ReportInputs SeriesReportInputs(const SeriesCommandRequest& command, const SeriesResult& result)
{
    ReportInputs inputs;
    inputs.files.push_back(DescribedFile("series list", command.listFile));
    if (command.paramsFile)
        inputs.files.push_back(DescribedFile("parameters", *command.paramsFile));
    // Names in the list are relative to the list's folder, not to the current one, so the folder
    // is needed to open the spectra again for their digests.
    const std::string folder = std::filesystem::path(command.listFile).parent_path().string();
    for (const SeriesSpectrumResult& spectrum : result.spectra) {
        const std::filesystem::path name(spectrum.name);
        // With the list data/list.txt, the spectrum a.dx is described as data/a.dx, while an
        // absolute name is kept. A list in the current folder has an empty parent path, and its
        // names are used unchanged. A spectrum that can no longer be read still gets an entry,
        // since DescribedFile does not throw for it.
        inputs.files.push_back(DescribedFile("spectrum", folder.empty() || name.is_absolute()
                                                             ? spectrum.name
                                                             : (std::filesystem::path(folder) / name).string()));
    }
    for (const auto& [name, text] : command.fieldArguments)
        inputs.texts.emplace_back(name, text);
    inputs.varied = command.shared;
    inputs.perSpectrum = command.perSpectrum;
    inputs.ranges = command.ranges;
    // A fixed text, as this command has no option for another kind of error; the number of starts
    // and the seed likewise keep the initial values of ReportInputs.
    inputs.errors = "covariance";
    inputs.maxIterations = command.maxIterations;
    return inputs;
}

namespace {

// Output is buffered, so a full disk or a closed pipe may show only at the flush; checking fwrite
// alone could report success for text that was never written.
bool WriteToStandardOutput(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

} // namespace

int RunSeriesCommand(const std::vector<std::string>& arguments, char decimalSeparator,
                     const std::string& plotExportProgram)
{
    const SeriesParseResult parsed = ParseSeriesArguments(arguments);
    // A status here means the command is already finished, with help or a usage message printed.
    // Past this point parsed.request holds a value and can be dereferenced.
    if (const auto status = AnswerUsageOrHelp(parsed, kSeriesUsage))
        return *status;
    const SeriesCommandRequest& command = *parsed.request;

    // Declared outside the try block because the report, the files and the exit status need it
    // after the fit.
    SeriesResult result;
    try {
        const SeriesRequest request = SeriesRequestOf(command, decimalSeparator);
        // Printed before the fit starts, so the warnings about the spectra are seen even if the
        // fit then throws. Each names the list file and the line of its spectrum.
        for (const SeriesSpectrum& spectrum : request.spectra)
            for (const std::string& warning : spectrum.warnings)
                std::fprintf(stderr, "%s\n", FileFormatMessage(command.listFile, spectrum.line, warning).c_str());
        result = FitSeries(request);
    } catch (const FileClashError& clash) {
        return AnswerFileClash(clash);
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kSeriesError;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "'%s': there is not enough memory to read and fit the series.\n",
                     command.listFile.c_str());
        return kSeriesError;
    }
    // The report goes out before any file is written, so the results of a long fit are on the
    // screen even if a later write fails.
    if (!WriteToStandardOutput(SeriesReportText(result, command.listFile))) {
        std::fputs("velq-batch: could not write the series' results to standard output\n", stderr);
        return kSeriesError;
    }
    // The files are written one after another and the first failure ends the command with
    // kSeriesError. Files completed before it stay in place.
    try {
        if (command.saveSeriesFile)
            WriteFileAtomically(*command.saveSeriesFile, SeriesTableText(result));
        if (command.jsonFile)
            WriteFileAtomically(*command.jsonFile, SeriesJsonText(result, SeriesReportInputs(command, result)));
        if (command.plotFile) {
            PlotRequest plot;
            std::string unused; // the name's ending was checked with the arguments
            ParsePlotRequest(*command.plotFile, std::nullopt, plot, unused);
            if (DrawFiguresWithExport(plotExportProgram, plot,
                                      FiguresOfSeries(result, command.listFile, decimalSeparator)) != kCompleted)
                return kSeriesError;
        }
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kSeriesError;
    }
    // Reached only when everything asked for was written. A fit that did not converge goes through
    // the same output steps and differs only in this status, so a script must test for it.
    return result.converged ? kSeriesConverged : kSeriesNotConverged;
}

} // namespace velq
