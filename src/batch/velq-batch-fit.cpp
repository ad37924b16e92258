// velq-batch-fit: the commands of velq-batch on measured spectra, which velq-batch hands over with
// their arguments as they came (ProgramsBeside.h): --read prints a measured spectrum, --fit fits the
// model to one (with --plot the fit's figure is handed to velq-plot-export through a pipe,
// PlotHandOver.h, and it only draws), --series fits a variable-temperature series (SeriesCommand.h).
// These need Ceres and the readers' libraries, which a Calculate does without.
#include <cstdio>
#include <string>
#include <vector>

#include "batch/BatchArguments.h"
#include "batch/FitArguments.h"
#include "batch/FitRun.h"
#include "batch/ProgramsBeside.h"
#include "batch/ReadCommand.h"
#include "batch/SeriesCommand.h"
#include "fit/SolverLog.h"
#include "text/NumberText.h"

int main(int argc, char** argv)
{
    // Every number text uses the user's decimal separator, read once here.
    const char separator = velq::DecimalSeparatorOfLocale();
    velq::QuietenSolverLog();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string plotExport = velq::ProgramBeside(argv[0], velq::kPlotExportProgram);
    if (!arguments.empty() && arguments.front() == velq::kSeriesOption)
        return velq::RunSeriesCommand(arguments, separator, plotExport);
    if (velq::IsFitCommand(arguments)) {
        const velq::FitParseResult fit = velq::ParseFitArguments(arguments);
        if (const auto status = velq::AnswerUsageOrHelp(fit))
            return *status;
        return velq::RunFitCommand(*fit.request, separator, plotExport);
    }
    const velq::BatchParseResult parsed = velq::ParseBatchArguments(arguments, separator);
    if (const auto status = velq::AnswerUsageOrHelp(parsed))
        return *status;
    if (parsed.request->readFile)
        return velq::RunReadSpectrum(*parsed.request->readFile);
    std::fputs("velq-batch-fit: runs velq-batch's --read, --fit and --series; run velq-batch itself for the rest\n",
               stderr);
    return velq::kUsageError;
}
