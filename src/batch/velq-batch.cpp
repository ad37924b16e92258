// velq-batch: one Calculate from the command line, for scripts and parameter studies.
//
// It starts without Qt and without the fit's libraries (ProgramsBeside.h). A run with --plot is
// handed, with the same arguments, to velq-plot-export beside this program, which does the same
// Calculate and then draws the plot with Qt. The commands on measured spectra, --read, --fit and
// --series, are handed to velq-batch-fit beside it.
#include <memory>
#include <string>
#include <vector>

#include "batch/BatchArguments.h"
#include "batch/BatchRun.h"
#include "batch/FileRoles.h"
#include "batch/FitArguments.h"
#include "batch/ProgramsBeside.h"
#include "batch/SeriesCommand.h"
#include "files/ParameterSet.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace {

// The export reads --params itself but takes "Normalise Intensity" and "Print Spectrum Parameters"
// from its own options only: a set that ticks them adds the option to the arguments handed over.
// Returns false (the error printed) when the set cannot be read.
bool AddBoxesOfSet(const velq::BatchRequest& request, char separator, std::vector<std::string>& arguments)
{
    if (!request.paramsFile)
        return true;
    velq::ParameterSet set;
    try {
        set = velq::ReadParameterSet(*request.paramsFile, separator);
    } catch (const velq::VelqError& error) {
        std::fprintf(stderr, "%s\n", velq::ErrorBoxText(error.what()).c_str());
        return false;
    }
    if (set.boxes.normalise && !request.boxes.normalise)
        arguments.emplace_back("--normalise");
    if (set.boxes.printParams && !request.boxes.printParams && request.plot->format == velq::PlotFormat::Pdf)
        arguments.emplace_back("--print-params");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == velq::kSeriesOption)
        return velq::HandOver(velq::ProgramBeside(argv[0], velq::kFitProgram), std::move(arguments),
                              velq::kSeriesOption);
    if (velq::IsFitCommand(arguments))
        return velq::HandOver(velq::ProgramBeside(argv[0], velq::kFitProgram), std::move(arguments),
                              std::string(velq::kFitOption).c_str());
    // Every number text uses the user's decimal separator, read once here.
    const char separator = velq::DecimalSeparatorOfLocale();
    const velq::BatchParseResult parsed = velq::ParseBatchArguments(arguments, separator);
    if (const auto status = velq::AnswerUsageOrHelp(parsed))
        return *status;
    const velq::BatchRequest& request = *parsed.request;
    try {
        velq::CheckFilesApart(velq::FilesOf(request));
    } catch (const velq::FileClashError& clash) {
        return velq::AnswerFileClash(clash);
    }
    if (request.readFile)
        return velq::HandOver(velq::ProgramBeside(argv[0], velq::kFitProgram), std::move(arguments), "--read");
    if (request.plot) {
        if (!AddBoxesOfSet(request, separator, arguments))
            return velq::kCalculationError;
        return velq::HandOver(velq::ProgramBeside(argv[0], velq::kPlotExportProgram), std::move(arguments), "--plot");
    }

    auto inputs = std::make_unique<velq::StoredInputs>();
    auto calc = std::make_unique<velq::CalculationState>();
    return velq::RunBatchCalculation(request, *inputs, *calc, separator);
}
