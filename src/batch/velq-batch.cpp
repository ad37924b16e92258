// velq-batch: one Calculate from the command line, for scripts and parameter studies.
//
// It starts without Qt. A run with --plot is handed, with the same arguments, to velq-plot-export
// beside this program, which does the same Calculate and then draws the plot with Qt. --read only
// reads a measured spectrum and prints it. --fit fits the model to a measured spectrum here; with
// --plot the fit's figure is handed to velq-plot-export through a pipe (PlotHandOver.h), and it only
// draws.
// --series fits a variable-temperature series (SeriesCommand.h).
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch/BatchArguments.h"
#include "batch/BatchRun.h"
#include "batch/FileRoles.h"
#include "batch/FitArguments.h"
#include "batch/FitRun.h"
#include "batch/SeriesCommand.h"
#include "files/ParameterSet.h"
#include "fit/SolverLog.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace {

constexpr const char* kPlotExportProgram = "velq-plot-export";

// The folder this program was started from (the build folder, or bin/ after installing).
std::string OwnFolder(const char* argv0)
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string own = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string(argv0);
    const std::size_t slash = own.rfind('/');
    return slash == std::string::npos ? std::string(".") : own.substr(0, slash);
}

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

int RunPlotExport(const char* argv0, std::vector<std::string> arguments)
{
    const std::string program = OwnFolder(argv0) + "/" + kPlotExportProgram;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    std::fprintf(stderr, "velq-batch: cannot run %s for --plot: %s\n", program.c_str(), std::strerror(errno));
    return velq::kCalculationError;
}

} // namespace

int main(int argc, char** argv)
{
    // Every number text uses the user's decimal separator, read once here.
    const char separator = velq::DecimalSeparatorOfLocale();
    velq::QuietenSolverLog();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == velq::kSeriesOption)
        return velq::RunSeriesCommand(arguments, separator, OwnFolder(argv[0]) + "/" + kPlotExportProgram);
    if (velq::IsFitCommand(arguments)) {
        const velq::FitParseResult fit = velq::ParseFitArguments(arguments);
        if (const auto status = velq::AnswerUsageOrHelp(fit))
            return *status;
        return velq::RunFitCommand(*fit.request, separator, OwnFolder(argv[0]) + "/" + kPlotExportProgram);
    }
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
        return velq::RunReadSpectrum(*request.readFile);
    if (request.plot) {
        if (!AddBoxesOfSet(request, separator, arguments))
            return velq::kCalculationError;
        return RunPlotExport(argv[0], std::move(arguments));
    }

    auto inputs = std::make_unique<velq::StoredInputs>();
    auto calc = std::make_unique<velq::CalculationState>();
    return velq::RunBatchCalculation(request, *inputs, *calc, separator);
}
