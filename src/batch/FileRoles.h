#pragma once
// The files a velq-batch command reads and the files it writes, and the rule that keeps them apart:
// an output is never the same file as an input or as another output. A residual file written over
// the measured spectrum, a results table over the series list, or a plot over the table written just
// before it would each lose a file without a word, so such a command line is refused as bad usage
// before anything is written. The one exception is a parameter set saved over the set it was read
// from: the set is read completely before it is saved, and updating it in place is the point.
//
// Every option that names a file of a command belongs in the command's FilesOf below.
#include <string>
#include <vector>

#include "batch/BatchArguments.h"
#include "batch/FitArguments.h"
#include "batch/SeriesCommand.h"
#include "files/SeriesList.h"
#include "text/Errors.h"

namespace velq {

// One file of a command: the option that names it, as the messages say it ("--residual", "the
// spectrum on line 3 of --series"), and its path as given.
struct FileRole {
    std::string option;
    std::string path;
    // For an output: the option of the one input it may replace ("--params" for --save-params).
    std::string mayReplace;
};

struct CommandFiles {
    std::vector<FileRole> inputs;
    std::vector<FileRole> outputs;
};

// Two outputs, or an output and an input, that are the same file; its text names both options and
// the path, the usage error velq-batch answers with.
class FileClashError : public VelqError {
public:
    using VelqError::VelqError;
};

// Whether the two paths name the same file: the same path once made absolute with "." and ".."
// resolved, the same file on the disk (device and inode, through links), or, for a file not there
// yet, the same name in the same folder.
bool SameFile(const std::string& a, const std::string& b);

// Throws FileClashError for the first output that is the same file as an input (other than the one
// it may replace) or as an output before it.
void CheckFilesApart(const CommandFiles& files);

// The answer to a clash: "velq-batch: <what>" on standard error; returns kUsageError.
int AnswerFileClash(const FileClashError& clash);

// The files of each command. The Calculate writes --out's NMR.CSV and NMR.LOG, --save-params,
// --jcamp and --plot and reads --params and --read; --fit reads --params and MEASURED and writes
// --save-params, --residual and --plot; --series reads --params, the list and, once the list is read
// (list not null), every spectrum it names, and writes --save-series and --plot.
CommandFiles FilesOf(const BatchRequest& request);
CommandFiles FilesOf(const FitCommandRequest& request);
CommandFiles FilesOf(const SeriesCommandRequest& request, const SeriesList* list);

} // namespace velq
