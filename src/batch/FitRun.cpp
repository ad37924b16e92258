#include "batch/FitRun.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "batch/FitTable.h"
#include "batch/PlotHandOver.h"
#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"
#include "files/SafeFile.h"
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
    if (!(std::isfinite(value) && value != 0 && std::isfinite(error) && error > 0))
        return kReportDigits;
    const int needed = static_cast<int>(std::floor(std::log10(std::fabs(value))) - std::floor(std::log10(error))) + 2;
    return std::clamp(needed, kReportDigits, kMostReportDigits);
}

std::string LeftAligned(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

std::string RightAligned(const std::string& text, std::size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + text : " " + text;
}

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

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The fit's overlay, drawn by the plot export.
int DrawOverlayWithExport(const FitCommandRequest& request, const FitResult& result, const std::string& program)
{
    const Figure figure{FigureKind::FitOverlay,
                        "Fit of " + BaseName(request.measuredFile) + (result.converged ? "" : " (did not converge)"),
                        "",
                        OverlayPointsOf(result),
                        {}};
    return DrawFiguresWithExport(program, *request.plot, {&figure, 1});
}

} // namespace

ParameterSet StartParameterSet(const FitCommandRequest& request, char decimalSeparator)
{
    ParameterSet set = request.paramsFile ? ReadParameterSet(*request.paramsFile, decimalSeparator)
                                          : DefaultParameterSet(decimalSeparator);
    for (const auto& [name, text] : request.fieldArguments)
        AssignFieldText(set.texts, name, text);
    if (request.boxes.densityMatrixSelect) {
        set.boxes.densityMatrixSelect = true;
        set.boxes.density = request.boxes.density;
    }
    return set;
}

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
        if (value.boundSide != 0) {
            text += " *";
            notes += "* " + value.name + ": " + value.note + "\n";
        }
        text += "\n";
    }
    text += notes;
    if (!result.errorsAvailable)
        text += result.errorsNote + "\n";

    text += "\n";
    std::size_t measuredPoints = result.points.size();
    AppendStatistic(text, "points used", std::to_string(result.usedPoints) + " of " + std::to_string(measuredPoints));
    AppendStatistic(text, "RMS residual", Number(result.rmsResidual));
    AppendStatistic(text, "reduced chi-square", Number(result.reducedChiSquare));
    AppendStatistic(text, "iterations", std::to_string(result.iterations));
    AppendStatistic(text, "rejected steps", std::to_string(result.rejectedSteps));
    AppendStatistic(text, "termination",
                    std::string(TerminationText(result.termination)) + (result.converged ? "" : ": did not converge"));
    AppendStatistic(text, "solver", result.solverMessage);

    text += "\n" + LeftAligned("correlation", kNameColumn);
    for (const FittedValue& value : result.values)
        text += RightAligned(value.name, kCorrelationColumn);
    text += "\n";
    for (std::size_t i = 0; i < result.values.size(); ++i) {
        text += LeftAligned(result.values[i].name, kNameColumn);
        for (std::size_t j = 0; j < result.values.size(); ++j) {
            char buffer[32];
            const double r = result.Correlation(i, j);
            char* end = std::to_chars(buffer, buffer + sizeof buffer, r, std::chars_format::fixed, 3).ptr;
            text += RightAligned(std::string(buffer, end), kCorrelationColumn);
        }
        text += "\n";
    }
    return text;
}

ParameterSet FittedParameterSet(ParameterSet start, const FitResult& result)
{
    for (const FittedValue& value : result.values)
        if (const ParameterInfo* parameter = ParameterNamed(value.name))
            start.texts[parameter->id] = FormatGeneral15(value.value, start.decimalSeparator);
    return start;
}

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
        startSet = StartParameterSet(request, decimalSeparator);
        {
            // The start values as Calculate reads the fields, in the model's floating-point
            // environment (an overflowing text is the same error here as there).
            const ModelFloatingPointScope modelEnvironment;
            ClearFloatingPointFlags();
            PlotSettings settings;
            ReadParameterFields(fit.start, settings, startSet.texts, decimalSeparator);
        }
        const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(request.measuredFile);
        for (const std::string& warning : spectrum.warnings)
            std::fprintf(stderr, "warning: %s\n", warning.c_str());
        for (std::size_t i = 0; i < spectrum.frequency.size(); ++i)
            fit.measured.push_back({spectrum.frequency[i], spectrum.intensity[i]});
        fit.boxes = startSet.boxes;
        fit.boxes.specDump = false;
        fit.varied = request.varied;
        fit.ranges = request.ranges;
        fit.control.maxIterations = request.maxIterations;
        fit.control.derivatives = request.derivatives;
        fit.decimalSeparator = '.'; // the bounds were typed with "." on the command line
        result = FitSpectrum(fit);
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    }

    const std::string report = FitReportText(result, fit.start, request.measuredFile);
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0) {
        std::fputs("velq-batch: could not write the fit's results to standard output\n", stderr);
        return kCalculationError;
    }
    try {
        if (request.saveParamsFile)
            WriteParameterSet(*request.saveParamsFile, FittedParameterSet(startSet, result));
        if (request.residualFile)
            WriteFileAtomically(*request.residualFile, FitTableText(OverlayPointsOf(result)));
        if (request.plot && DrawOverlayWithExport(request, result, plotExportProgram) != kCompleted)
            return kCalculationError;
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    }
    return result.converged ? kCompleted : kFitNotConverged;
}

} // namespace velq
