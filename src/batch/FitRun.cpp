/*
 * Carries a fit from the parsed command to the exit code. RunFitCommand builds the start set as
 * field texts, reads the spectrum, joins both with the command's choices in a FitRequest and hands
 * that to FitSpectrum. The report goes to standard output first and the requested files follow,
 * all made from the same FitResult. Fitted values go back into field texts for saving, so a saved
 * set can start the next fit. The helpers in the unnamed namespace lay out the report's columns
 * and choose how many digits a number shows.
 */
#include "batch/FitRun.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "batch/FileRoles.h"
#include "batch/FitTable.h"
#include "batch/PlotHandOver.h"
#include "batch/ReportJson.h"
#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"
#include "files/SafeFile.h"
#include "fit/FitAssembly.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

constexpr int kReportDigits = 6;      // significant digits of the report's numbers
constexpr int kMostReportDigits = 15; // a fitted value never needs more
constexpr std::size_t kNameColumn = 12;
constexpr std::size_t kNumberColumn = 16;
constexpr std::size_t kCorrelationColumn = 10;
constexpr std::size_t kStatisticColumn = 20;

// %.<digits>g, always with ".": the report is read by scripts as well as by people.
std::string Number(double value, int digits = kReportDigits)
{
    return FormatSignificant(value, digits, '.');
}

// Digits enough that the fitted value shows its standard error's first two digits: 1000.12345 with
// an error of 0.0002 needs more than six.
int UsefulDigits(double value, double error)
{
    // Zero, an infinity or a NaN has no usable logarithm, and an error of 0 says nothing about
    // digits, so these cases keep the usual six.
    if (!(std::isfinite(value) && value != 0 && std::isfinite(error) && error > 0))
        return kReportDigits;
    // The distance between the two decimal exponents, plus 2 for the error's two digits. For
    // 1000.12345 with an error of 0.0002 the exponents are 3 and -4, giving 3 + 4 + 2 = 9 digits.
    // For 5 with an error of 0.5 the sum is 0 + 1 + 2 = 3, which the clamp raises to 6.
    const int needed = static_cast<int>(std::floor(std::log10(std::fabs(value))) - std::floor(std::log10(error))) + 2;
    return std::clamp(needed, kReportDigits, kMostReportDigits);
}

std::string LeftAligned(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

// A text that fills the column or overflows it still gets one space in front, so two neighbouring
// columns never run together; the rest of that row then shifts to the right.
std::string RightAligned(const std::string& text, std::size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + text : " " + text;
}

// Null for a fitted value that is not in the parameter table, as the scale and the baseline of the
// fit are not. Callers must test for it: the report then shows "-" as the start, and the saved set
// leaves the value out.
const ParameterInfo* ParameterNamed(std::string_view name)
{
    for (const ParameterInfo& info : kParameterTable)
        if (name == info.name)
            return &info;
    return nullptr;
}

void AppendStatistic(std::string& text, const char* name, const std::string& value)
{
    text += LeftAligned(name, kStatisticColumn) + value + "\n";
}

// An end of an interval with the digits that show its place within the interval's width.
std::string IntervalEnd(double end, double width)
{
    // Without a finite end other than 0 and a positive width there are no exponents to compare, so
    // four digits are shown.
    if (!(std::isfinite(end) && end != 0 && std::isfinite(width) && width > 0))
        return Number(end, 4);
    // An end of 0.06074 in an interval 0.0025 wide has the exponents -2 and -3, which gives -2 + 3
    // + 3 = 4 digits. The lower clamp matters when the width is far larger than the end, where the
    // sum can reach 0 or less.
    const int digits = static_cast<int>(std::floor(std::log10(std::fabs(end))) - std::floor(std::log10(width))) + 3;
    return Number(end, std::clamp(digits, 3, kMostReportDigits));
}

// "0.0607 to 0.0632", "above 200", "below 3.1", "open".
std::string IntervalText(const ValueInterval& interval, double value)
{
    // An interval open on one side has no width of its own, so the distance from the fitted value
    // to the known end stands in for it. A value of 250 with a low end of 200 gives 50, hence 2 -
    // 1 + 3 = 4 digits and "above 200".
    const double width = interval.low && interval.high ? *interval.high - *interval.low
                         : interval.low                ? std::fabs(value - *interval.low)
                         : interval.high               ? std::fabs(*interval.high - value)
                                                       : 0;
    if (interval.low && interval.high)
        return IntervalEnd(*interval.low, width) + " to " + IntervalEnd(*interval.high, width);
    if (interval.low)
        return "above " + IntervalEnd(*interval.low, width);
    if (interval.high)
        return "below " + IntervalEnd(*interval.high, width);
    return "open";
}

constexpr std::size_t kIntervalColumn = 28;

// The intervals of the error method, for the values that have them.
void AppendIntervals(std::string& text, const FitResult& result)
{
    // The rows are gathered before the heading is written, so that a result without any intervals
    // adds nothing to the report, not even an empty table.
    std::string rows;
    for (const FittedValue& value : result.values)
        if (value.intervalsAvailable)
            rows += LeftAligned(value.name, kNameColumn) +
                    RightAligned(IntervalText(value.interval68, value.value), kIntervalColumn) +
                    RightAligned(IntervalText(value.interval95, value.value), kIntervalColumn) + "\n";
    if (rows.empty())
        return;
    const std::string method = result.errorMethod == ErrorMethod::Profile      ? "profile of the cost"
                               : result.errorMethod == ErrorMethod::MonteCarlo ? "Monte Carlo refits"
                                                                               : "covariance";
    text += "\n" + LeftAligned("intervals", kNameColumn) + RightAligned("68 %", kIntervalColumn) +
            RightAligned("95 %", kIntervalColumn) + "   (" + method + ")\n" + rows;
}

// The distinct minima of the starts, when another fits about as well as the best.
void AppendMinima(std::string& text, const FitResult& result)
{
    // closeMinima decides only whether the section appears. Once it does, the loop lists every
    // entry of result.minima, including those that fit much worse.
    if (result.closeMinima == 0)
        return;
    text += "\nminima (" + std::to_string(result.minima.size()) +
            " distinct; the rise of the chi-square over the best, in units of the noise)\n";
    for (std::size_t m = 0; m < result.minima.size(); ++m) {
        const FitMinimum& minimum = result.minima[m];
        std::string values;
        // Entry j of a minimum belongs to entry j of result.values, which supplies the name, so
        // both lists must keep the same order.
        for (std::size_t j = 0; j < minimum.values.size(); ++j)
            values += (j == 0 ? "" : ", ") + result.values[j].name + " " + Number(minimum.values[j]);
        // The first entry is labelled "best" by its position alone, so result.minima has to arrive
        // with the best minimum in front.
        text += "  " + LeftAligned(values, 48) +
                (m == 0 ? std::string("best") : "+" + Number(minimum.deltaChiSquare, 3)) +
                (minimum.converged ? "" : " (did not converge)") + "\n";
    }
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The fit's overlay, drawn by the plot export.
int DrawOverlayWithExport(const FitCommandRequest& request, const FitResult& result, const std::string& program)
{
    // request.plot is dereferenced below without a test, so callers must have checked that --plot
    // was given. A fit that did not converge is still drawn, with its title saying so.
    const Figure figure{FigureKind::FitOverlay,
                        "Fit of " + BaseName(request.measuredFile) + (result.converged ? "" : " (did not converge)"),
                        "",
                        OverlayPointsOf(result),
                        {}};
    return DrawFiguresWithExport(program, *request.plot, {&figure, 1});
}

} // namespace

FitRequest FitRequestOf(const FitCommandRequest& request, const ParameterSet& startSet,
                        const MeasuredSpectrum& spectrum, char decimalSeparator)
{
    FitRequest fit;
    {
        // The start values as Calculate reads the fields, in the model's floating-point
        // environment (an overflowing text is the same error here as there).
        const ModelFloatingPointScope modelEnvironment;
        // Drops flags raised by earlier arithmetic, so that those seen while the fields are read
        // come from these texts. The enclosing block ends the model's environment again before the
        // points are copied.
        ClearFloatingPointFlags();
        // ReadParameterFields needs somewhere to put the plot settings too; the fit does not use
        // them and they end with this block.
        PlotSettings settings;
        ReadParameterFields(fit.start, settings, startSet.texts, decimalSeparator);
    }
    // A spectrum without sigmas gives every point a sigma of 0. Otherwise sigma is read by the
    // same index as frequency, as intensity is, so these lists must be equally long.
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i)
        fit.measured.push_back(
            {spectrum.frequency[i], spectrum.intensity[i], spectrum.sigma.empty() ? 0 : spectrum.sigma[i]});
    CheckMeasuredNotFlat(
        fit.measured, request.ranges,
        RequestPlace{request.measuredFile.empty() ? "The measured spectrum" : "'" + request.measuredFile + "'"});
    fit.boxes = startSet.boxes;
    // Cleared in the fit's copy only. The start set keeps its own tick, so a set saved with
    // --save-params still carries the specDump it was read with.
    fit.boxes.specDump = false;
    fit.varied = request.varied;
    fit.ranges = request.ranges;
    fit.control.maxIterations = request.maxIterations;
    fit.control.derivatives = request.derivatives;
    fit.starts = request.starts;
    fit.errors = request.errors;
    fit.replicas = request.replicas;
    fit.seed = request.seed;
    fit.noiseRange = request.noiseRange;
    fit.decimalSeparator = '.'; // the bounds were typed with "." on the command line
    return fit;
}

ReportInputs FitReportInputs(const FitCommandRequest& request, const ParameterSet& startSet)
{
    ReportInputs inputs;
    if (!request.measuredFile.empty())
        inputs.files.push_back(DescribedFile("measured", request.measuredFile));
    if (request.paramsFile)
        inputs.files.push_back(DescribedFile("parameters", *request.paramsFile));
    // Lists the whole parameter table and not just the varied names, so the report records the
    // fixed values too. The texts are the start set's own, in its decimal separator.
    for (const ParameterInfo& info : kParameterTable)
        inputs.texts.emplace_back(info.name, startSet.texts[info.id]);
    inputs.varied = request.varied;
    inputs.ranges = request.ranges;
    inputs.noiseRange = request.noiseRange;
    inputs.starts = request.starts;
    // Monte Carlo is written the way the option is typed, so 200 replicas give "montecarlo:200".
    inputs.errors = request.errors == ErrorMethod::MonteCarlo   ? "montecarlo:" + std::to_string(request.replicas)
                    : request.errors == ErrorMethod::Profile    ? "profile"
                    : request.errors == ErrorMethod::Covariance ? "covariance"
                                                                : "automatic";
    inputs.seed = request.seed;
    inputs.maxIterations = request.maxIterations;
    return inputs;
}

ParameterSet StartParameterSet(const FitCommandRequest& request, char decimalSeparator)
{
    ParameterSet set = request.paramsFile ? ReadParameterSet(*request.paramsFile, decimalSeparator)
                                          : DefaultParameterSet(decimalSeparator);
    // Keeps the set as it was read. The loop below overwrites texts in place, and
    // CheckParameterSetValues needs the state before and after the NAME=TEXT arguments.
    const ParameterSet read = set;
    for (const auto& [name, text] : request.fieldArguments)
        AssignFieldText(set.texts, name, text);
    // Only a set from a file is checked here, since the check takes the file's name; the defaults
    // have none.
    if (request.paramsFile)
        CheckParameterSetValues(read, set.texts, *request.paramsFile);
    // Without --select the observation of the set stays as it is. With it the components are
    // replaced as a whole, not merged with those of the set.
    if (request.boxes.densityMatrixSelect) {
        set.boxes.densityMatrixSelect = true;
        set.boxes.density = request.boxes.density;
    }
    return set;
}

// Builds the whole report as one string, so that the caller can write it in one go and test one
// result. Nothing is computed here beyond digits and layout; all figures come from the result, and
// the start column from the parameters the fit began with.
std::string FitReportText(const FitResult& result, const SimulationParameters& start, const std::string& measuredFile)
{
    std::string text = "fit of " + measuredFile + ": " + (result.converged ? "converged" : "did not converge") + "\n\n";
    text += LeftAligned("value", kNameColumn) + RightAligned("start", kNumberColumn) +
            RightAligned("fitted", kNumberColumn) + RightAligned("standard error", kNumberColumn) + "\n";
    std::string notes;
    for (const FittedValue& value : result.values) {
        const ParameterInfo* parameter = ParameterNamed(value.name);
        text += LeftAligned(value.name, kNameColumn) +
                RightAligned(parameter != nullptr ? Number(start.*parameter->member) : "-", kNumberColumn) +
                RightAligned(Number(value.value, UsefulDigits(value.value, value.error)), kNumberColumn) +
                RightAligned(Number(value.error), kNumberColumn);
        // A nonzero boundSide marks a value that ended on a bound. Its note waits in notes until
        // the table is finished, because text added here would break the columns of the rows that
        // follow.
        if (value.boundSide != 0) {
            text += " *";
            notes += "* " + value.name + ": " + value.note + "\n";
        }
        text += "\n";
    }
    text += notes;
    if (!result.errorsAvailable)
        text += result.errorsNote + "\n";
    AppendIntervals(text, result);
    AppendMinima(text, result);

    text += "\n";
    std::size_t measuredPoints = result.points.size();
    AppendStatistic(text, "points used", std::to_string(result.usedPoints) + " of " + std::to_string(measuredPoints));
    AppendStatistic(text, "fitted values", std::to_string(result.fittedValues));
    AppendStatistic(text, "noise", Number(result.noise) + " (from " + result.noiseSource + ")");
    AppendStatistic(text, "RMS residual", Number(result.rmsResidual));
    AppendStatistic(text, "reduced chi-square", Number(result.reducedChiSquare));
    AppendStatistic(text, "AIC", Number(result.aic));
    AppendStatistic(text, "BIC", Number(result.bic));
    AppendStatistic(text, "residual runs",
                    std::to_string(result.runs) + " (noise about " + Number(result.expectedRuns, 4) + ", " +
                        Number(result.runsDeviation, 3) + " standard deviations)");
    // With a single local fit this line would only repeat the iterations shown further down, so it
    // appears from two fits on.
    if (result.localFits > 1)
        AppendStatistic(text, "search",
                        std::to_string(result.searchPoints) + " grid points, " + std::to_string(result.localFits) +
                            " local fits (" + std::to_string(result.totalIterations) + " iterations in all)");
    // Counts only the refits that succeeded: 200 replicas of which 3 failed are reported as 197.
    // The seed is printed so that the run can be repeated with --seed.
    if (result.errorMethod == ErrorMethod::MonteCarlo)
        AppendStatistic(text, "Monte Carlo",
                        std::to_string(result.monteCarloReplicas - result.monteCarloFailed) + " refits, seed " +
                            std::to_string(result.seed));
    AppendStatistic(text, "iterations", std::to_string(result.iterations));
    AppendStatistic(text, "rejected steps", std::to_string(result.rejectedSteps));
    AppendStatistic(text, "termination",
                    std::string(TerminationText(result.termination)) + (result.converged ? "" : ": did not converge"));
    AppendStatistic(text, "solver", result.solverMessage);
    if (!result.warnings.empty()) {
        text += "\nwarnings\n";
        for (const std::string& warning : result.warnings)
            text += "  " + warning + "\n";
    }

    text += "\n" + LeftAligned("correlation", kNameColumn);
    for (const FittedValue& value : result.values)
        text += RightAligned(value.name, kCorrelationColumn);
    text += "\n";
    for (std::size_t i = 0; i < result.values.size(); ++i) {
        text += LeftAligned(result.values[i].name, kNameColumn);
        for (std::size_t j = 0; j < result.values.size(); ++j) {
            // A correlation lies between -1 and 1, so a text such as "-0.873" is far shorter than
            // the buffer. std::to_chars ignores the locale and keeps the "." as the decimal point.
            char buffer[32];
            const double r = result.Correlation(i, j);
            char* end = std::to_chars(buffer, buffer + sizeof buffer, r, std::chars_format::fixed, 3).ptr;
            text += RightAligned(std::string(buffer, end), kCorrelationColumn);
        }
        text += "\n";
    }
    return text;
}

// Takes the start set by value and changes that copy, so the boxes, the separator and the texts of
// parameters that were not varied carry over. The texts hold up to 15 significant digits, often
// more than the report shows, so a later run should start from the saved set and not from numbers
// copied out of the report.
ParameterSet FittedParameterSet(ParameterSet start, const FitResult& result)
{
    for (const FittedValue& value : result.values)
        if (const ParameterInfo* parameter = ParameterNamed(value.name))
            start.texts[parameter->id] = FormatGeneral15(value.value, start.decimalSeparator);
    return start;
}

// Both the --residual table and the --plot picture take their points from here, so they show the
// same data, including the points outside the fit ranges, which are marked as not used.
std::vector<OverlayPoint> OverlayPointsOf(const FitResult& result)
{
    std::vector<OverlayPoint> points;
    points.reserve(result.points.size());
    for (const FittedPoint& p : result.points)
        points.push_back({p.frequency, p.measured, p.fitted, p.residual, p.used});
    return points;
}

int RunFitCommand(const FitCommandRequest& request, char decimalSeparator, const std::string& plotExportProgram)
{
    ParameterSet startSet;
    FitRequest fit;
    FitResult result;
    try {
        // Has to come before anything is read or written: once an output has replaced an input,
        // the refusal would be too late.
        CheckFilesApart(FilesOf(request));
        startSet = StartParameterSet(request, decimalSeparator);
        const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(request.measuredFile);
        // Warnings go to standard error, so that standard output holds the report and nothing else
        // for scripts.
        for (const std::string& warning : spectrum.warnings)
            std::fprintf(stderr, "warning: %s\n", warning.c_str());
        fit = FitRequestOf(request, startSet, spectrum, decimalSeparator);
        result = FitSpectrum(fit);
    } catch (const FileClashError& clash) {
        // FileClashError derives from VelqError, so its handler must stand ahead of the general
        // one. In the other order a clash would be answered as a calculation error and not as bad
        // usage.
        return AnswerFileClash(clash);
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "'%s': there is not enough memory to read and fit it.\n", request.measuredFile.c_str());
        return kCalculationError;
    }

    const std::string report = FitReportText(result, fit.start, request.measuredFile);
    // Output is buffered, so a full disk or a closed pipe may show only at the flush; both results
    // are tested. Printing ahead of the files below means that the report is out even if one of
    // them cannot be written.
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0) {
        std::fputs("velq-batch: could not write the fit's results to standard output\n", stderr);
        return kCalculationError;
    }
    // The files are made one after another and the first failure ends the command. Those already
    // written stay, so a failed --json can leave a new parameter set and residual table behind.
    try {
        if (request.saveParamsFile)
            WriteParameterSet(*request.saveParamsFile, FittedParameterSet(startSet, result));
        if (request.residualFile)
            WriteFileAtomically(*request.residualFile, FitTableText(OverlayPointsOf(result)));
        if (request.jsonFile)
            WriteFileAtomically(*request.jsonFile, FitJsonText(result, fit.start, FitReportInputs(request, startSet)));
        if (request.plot && DrawOverlayWithExport(request, result, plotExportProgram) != kCompleted)
            return kCalculationError;
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    }
    return result.converged ? kCompleted : kFitNotConverged;
}

} // namespace velq
