#pragma once
// velq-batch is one command made of three programs in one folder (the build folder, or bin/ after
// installing). velq-batch itself reads the command line, runs the Calculate and writes its files: it
// loads neither Qt nor the fit's libraries, so a Calculate starts at once. It hands the commands on
// measured spectra (--read, --fit and --series, their --help among them) to velq-batch-fit, which
// loads Ceres and the readers' libraries, and a Calculate with --plot to velq-plot-export, which loads
// Qt. A hand-over replaces the process: the arguments are passed on as they came, not through a shell,
// and the other program's output and exit status are the command's.
#include <string>
#include <vector>

namespace velq {

inline constexpr const char* kFitProgram = "velq-batch-fit";
inline constexpr const char* kPlotExportProgram = "velq-plot-export";

// The path of the program `name` in the folder of the running program (argv0 only where the system
// does not say which file is running).
std::string ProgramBeside(const char* argv0, const char* name);

// Runs `program` in place of this process with `arguments` after its name. Returns only when it cannot
// be run: "velq-batch: cannot run PROGRAM for WHAT: why" on standard error, and kCalculationError.
int HandOver(const std::string& program, std::vector<std::string> arguments, const char* what);

} // namespace velq
