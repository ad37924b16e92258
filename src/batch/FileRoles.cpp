/*
 * Lists the files a command reads and writes, and refuses a run in which an output would land on
 * an input or on another output. A FilesOf overload turns a request into CommandFiles,
 * CheckFilesApart compares the entries pairwise through SameFile and throws FileClashError, and
 * AnswerFileClash turns that into a message and an exit status. SameFile looks at the disk as it
 * is at the call, so the check has to come before the first output is written.
 */
#include "batch/FileRoles.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "batch/CommandLine.h"

namespace velq {

namespace {

namespace fs = std::filesystem;

// The path made absolute, "." and ".." resolved by the text alone (no link followed).
fs::path NormalPath(const std::string& path)
{
    // With an error_code the call does not throw; on failure the path is used as it was given.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        absolute = path;
    return absolute.lexically_normal();
}

bool SameInode(const struct stat& a, const struct stat& b)
{
    // An inode number is unique only within its device, so both must agree.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder a path's last name lies in, and that name.
std::pair<fs::path, fs::path> FolderAndName(const std::string& path)
{
    const fs::path normal = NormalPath(path);
    return {normal.parent_path(), normal.filename()};
}

// mayReplace names the one input option whose file this output may overwrite; the default ""
// matches none.
void AddOutput(CommandFiles& files, const char* option, const std::optional<std::string>& path,
               const char* mayReplace = "")
{
    if (path)
        files.outputs.push_back({option, *path, mayReplace});
}

void AddInput(CommandFiles& files, const char* option, const std::optional<std::string>& path)
{
    if (path)
        files.inputs.push_back({option, *path, ""});
}

} // namespace

bool SameFile(const std::string& a, const std::string& b)
{
    // Comparing the texts first also settles paths that do not exist yet, such as "a.csv" and
    // "./a.csv".
    if (NormalPath(a) == NormalPath(b))
        return true;
    struct stat first, second;
    // stat follows links, so a symbolic or hard link counts as the file it leads to. When both
    // exist, this answer is final.
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
        return SameInode(first, second);
    // A file that is not there yet is the other one when it would be made under the same name in the
    // same folder, reached by another way (a link to the folder, a second name of it).
    const auto [folderA, nameA] = FolderAndName(a);
    const auto [folderB, nameB] = FolderAndName(b);
    return nameA == nameB && ::stat(folderA.c_str(), &first) == 0 && ::stat(folderB.c_str(), &second) == 0 &&
           SameInode(first, second);
}

void CheckFilesApart(const CommandFiles& files)
{
    for (std::size_t k = 0; k < files.outputs.size(); ++k) {
        const FileRole& output = files.outputs[k];
        for (const FileRole& input : files.inputs)
            if (input.option != output.mayReplace && SameFile(output.path, input.path))
                throw FileClashError(output.option + " would replace the file of " + input.option + ", '" +
                                     output.path + "': an output never replaces an input");
        // Comparing with earlier outputs only takes each pair once and never an output with
        // itself. There is no exemption here.
        for (std::size_t j = 0; j < k; ++j)
            if (SameFile(output.path, files.outputs[j].path))
                throw FileClashError(files.outputs[j].option + " and " + output.option + " name the same file, '" +
                                     output.path + "': each output needs a file of its own");
    }
}

int AnswerFileClash(const FileClashError& clash)
{
    std::fprintf(stderr, "velq-batch: %s\n", clash.what());
    return kUsageError;
}

CommandFiles FilesOf(const BatchRequest& request)
{
    CommandFiles files;
    AddInput(files, "--params", request.paramsFile);
    AddInput(files, "--read", request.readFile);
    // Both names are claimed, so "--out d --jcamp d/NMR.CSV" is a clash.
    if (request.outDir) {
        // The diagnostic files keep their fixed names in the folder.
        files.outputs.push_back({"--out", *request.outDir + "/NMR.CSV", ""});
        files.outputs.push_back({"--out", *request.outDir + "/NMR.LOG", ""});
    }
    // Updating a set in place is allowed because the set is read before it is saved.
    AddOutput(files, "--save-params", request.saveParamsFile, "--params");
    AddOutput(files, "--jcamp", request.jcampFile);
    if (request.plot)
        AddOutput(files, "--plot", request.plot->file);
    return files;
}

CommandFiles FilesOf(const FitCommandRequest& request)
{
    CommandFiles files;
    AddInput(files, "--params", request.paramsFile);
    AddInput(files, "--fit", request.measuredFile);
    AddOutput(files, "--save-params", request.saveParamsFile, "--params");
    AddOutput(files, "--residual", request.residualFile);
    if (request.plot)
        AddOutput(files, "--plot", request.plot->file);
    return files;
}

// A null list leaves the spectra out, so the files named on the command line can be checked
// without it.
CommandFiles FilesOf(const SeriesCommandRequest& request, const SeriesList* list)
{
    CommandFiles files;
    AddInput(files, "--params", request.paramsFile);
    AddInput(files, "--series", request.listFile);
    if (list != nullptr)
        for (const SeriesListEntry& entry : list->entries)
            files.inputs.push_back(
                {"the spectrum on line " + std::to_string(entry.line) + " of --series", entry.path, ""});
    AddOutput(files, "--save-series", request.saveSeriesFile);
    AddOutput(files, "--plot", request.plotFile);
    return files;
}

} // namespace velq
