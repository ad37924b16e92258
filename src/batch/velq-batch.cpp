// velq-batch: one Calculate from the command line, for scripts and parameter studies.
//
// It starts without Qt. A run with --plot is handed, with the same arguments, to velq-plot-export
// beside this program, which does the same Calculate and then draws the plot with Qt.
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

int RunPlotExport(char** argv)
{
    const std::string program = OwnFolder(argv[0]) + "/" + kPlotExportProgram;
    argv[0] = const_cast<char*>(program.c_str());
    execv(program.c_str(), argv);
    std::fprintf(stderr, "velq-batch: cannot run %s for --plot: %s\n", program.c_str(), std::strerror(errno));
    return velq::kCalculationError;
}

} // namespace

int main(int argc, char** argv)
{
    // Every number text uses the user's decimal separator, read once here.
    const char separator = velq::DecimalSeparatorOfLocale();
    const velq::BatchParseResult parsed =
        velq::ParseBatchArguments(std::vector<std::string>(argv + 1, argv + argc), separator);
    if (const auto status = velq::AnswerUsageOrHelp(parsed))
        return *status;
    if (parsed.request->plot)
        return RunPlotExport(argv);

    auto inputs = std::make_unique<velq::StoredInputs>();
    auto calc = std::make_unique<velq::CalculationState>();
    return velq::RunBatchCalculation(*parsed.request, *inputs, *calc, separator);
}
