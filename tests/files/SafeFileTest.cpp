// Reading untrusted files and saving in one step: both ways of saving (an unnamed file where the file
// system has them, a named one elsewhere) keep the old file on a full disk and after a kill, replace
// a link instead of writing through it, and never copy a privileged mode.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "CalcFixtures.h"
#include "files/FileErrors.h"
#include "files/SafeFile.h"

namespace velq {
namespace {

using testing::OpenFileCount;
using testing::ReadWholeFile;
using testing::ScratchFolder;

// Fixture files are written with a plain stream, so the reading tests don't depend on the saving
// code they share a header with.
void WriteFile(const std::string& path, const std::string& content)
{
    // The unnamed stream is destroyed at the end of the statement, so the content is flushed and
    // closed before the caller reads it. Binary mode keeps CR and NUL bytes as given.
    std::ofstream(path, std::ios::binary) << content;
}

// Turns the outcome of a read into text, so a refusal can be checked with one comparison. An
// exception of another type passes through and fails the test.
std::string ReadError(const std::string& path, std::size_t maxBytes = 1000)
{
    try {
        ReadRegularFile(path, maxBytes);
    } catch (const FileAccessError& error) {
        return error.what();
    }
    // Differs from the messages the tests expect, so a read that wrongly succeeds shows up as a
    // mismatch.
    return "(read without error)";
}

// Everything in the folder: a failed save leaves no temporary file behind.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no defined order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SafeFile, ReadsARegularFileWhole)
{
    ScratchFolder folder;
    const std::string content("line 1\r\nline 2\0with a NUL\n", 26);
    WriteFile(folder / "a", content);
    // The limit equals the size, so this also shows that the limit itself is still allowed.
    EXPECT_EQ(ReadRegularFile(folder / "a", 26), content);
    WriteFile(folder / "empty", "");
    EXPECT_EQ(ReadRegularFile(folder / "empty", 10), "");
}

TEST(SafeFile, RefusesWhatIsNotARegularFileAtOnce)
{
    ScratchFolder folder;
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    // Counted before the three refusals and compared after them: a descriptor left open by a
    // refused read would raise the count.
    const int before = OpenFileCount();
    // A FIFO without a writer: a plain open would wait for ever.
    EXPECT_EQ(ReadError(folder / "fifo"), "'" + (folder / "fifo") + "' is not a regular file");
    EXPECT_EQ(ReadError(folder.path()), "'" + folder.path() + "' is not a regular file");
    EXPECT_EQ(ReadError("/dev/null"), "'/dev/null' is not a regular file");
    EXPECT_EQ(OpenFileCount(), before);
}

TEST(SafeFile, MissingFileNamesTheFileAndTheReason)
{
    ScratchFolder folder;
    EXPECT_EQ(ReadError(folder / "none"), "Cannot open '" + (folder / "none") + "': No such file or directory");
}

// Runs body in a child process and gives its exit status (-1 when a signal ended it, the signal in
// *signal). The child's own failures show on standard error.
int InChild(const std::function<int()>& body, int* signal = nullptr)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -2;
    if (signal != nullptr)
        *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The superuser reads any file: the test runs as an ordinary user (nobody) in a child process.
int AsOrdinaryUser(const std::function<int()>& body)
{
    return InChild([&] {
        if (geteuid() == 0 && !(setgid(65534) == 0 && setuid(65534) == 0))
            return 2;
        return body();
    });
}

int Report(const std::string& got, const std::string& expected)
{
    if (got == expected)
        return 0;
    std::fprintf(stderr, "got      '%s'\nexpected '%s'\n", got.c_str(), expected.c_str());
    return 1;
}

TEST(SafeFile, PermissionDeniedNamesTheFileAndTheReason)
{
    ScratchFolder folder;
    WriteFile(folder / "secret", "x");
    chmod((folder / "secret").c_str(), 0);
    chmod(folder.path().c_str(), 0755); // the ordinary user may look into the folder
    const std::string expected = "Cannot open '" + (folder / "secret") + "': Permission denied";
    EXPECT_EQ(AsOrdinaryUser([&] { return Report(ReadError(folder / "secret"), expected); }), 0);
}

TEST(SafeFile, RefusesAFileAboveTheLimit)
{
    ScratchFolder folder;
    // One byte above the limit of 100; the same file is then accepted with a limit of 101, which
    // pins both sides of the boundary.
    WriteFile(folder / "big", std::string(101, 'x'));
    EXPECT_EQ(ReadError(folder / "big", 100), "'" + (folder / "big") + "' is too large (more than 100 bytes)");
    EXPECT_EQ(ReadRegularFile(folder / "big", 101).size(), 101u);
}

// The two ways of saving: an unnamed file named just before the rename (where the file system has
// them, as here), and a named temporary file throughout.
struct SaveWay {
    const char* name;
    void (*save)(const std::string&, std::string_view);
};

void PrintTo(const SaveWay& way, std::ostream* os)
{
    *os << way.name;
}

class Save : public ::testing::TestWithParam<SaveWay> {
protected:
    void SaveAs(const std::string& path, std::string_view content) { GetParam().save(path, content); }

    // The text of the FileAccessError the save throws, or a note that it did not.
    std::string SaveError(const std::string& path, std::string_view content)
    {
        try {
            SaveAs(path, content);
        } catch (const FileAccessError& error) {
            return error.what();
        }
        return "(saved without error)";
    }

    mode_t ModeOf(const std::string& path)
    {
        struct stat status;
        return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
    }

    ScratchFolder folder;
};

INSTANTIATE_TEST_SUITE_P(Ways, Save,
                         ::testing::Values(SaveWay{"Unnamed", WriteFileAtomically},
                                           SaveWay{"Named", WriteFileAtomicallyThroughNamedFile}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Save, CreatesAndReplaces)
{
    SaveAs(folder / "set", "first");
    EXPECT_EQ(ReadWholeFile(folder / "set"), "first");
    SaveAs(folder / "set", "second, longer than the first");
    EXPECT_EQ(ReadWholeFile(folder / "set"), "second, longer than the first");
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"set"});
    const std::string name(250, 'n'); // the temporary name is cut to stay within a name's 255 bytes
    SaveAs(folder / name, "long");
    EXPECT_EQ(ReadWholeFile(folder / name), "long");
}

// A replaced file's permission bits stay, but never its set-user-ID, set-group-ID or sticky bit: a
// saved text must not become a privileged program.
TEST_P(Save, KeepsThePermissionBitsOfTheFileItReplacesWithoutTheSpecialOnes)
{
    const struct {
        mode_t old, saved;
    } cases[] = {{0640, 0640}, {0604, 0604}, {04755, 0755}, {02775, 0775}, {01777, 0777}, {07700, 0700}};
    for (const auto& c : cases) {
        WriteFile(folder / "set", "old");
        ASSERT_EQ(chmod((folder / "set").c_str(), c.old), 0);
        SaveAs(folder / "set", "new");
        EXPECT_EQ(ModeOf(folder / "set") & 07777, c.saved) << std::oct << c.old;
    }

    // A new file gets what the umask leaves of 0666, as any saved file, not mkstemp's 0600.
    const mode_t mask = umask(022);
    SaveAs(folder / "new", "x");
    umask(mask);
    EXPECT_EQ(ModeOf(folder / "new") & 07777, 0644u);
}

// A link at the name is replaced by the saved file; the file it points to keeps its content and its
// mode, and the saved file takes the mode without the set-user-ID bit.
TEST_P(Save, ReplacesALinkInsteadOfWritingThroughIt)
{
    std::filesystem::create_directory(folder / "victims");
    WriteFile(folder / "victims/program", "#!/bin/sh\n");
    ASSERT_EQ(chmod((folder / "victims/program").c_str(), 04755), 0);
    std::filesystem::create_symlink("victims/program", folder / "set");
    SaveAs(folder / "set", "new");
    EXPECT_TRUE(S_ISREG(ModeOf(folder / "set")));
    EXPECT_EQ(ModeOf(folder / "set") & 07777, 0755u);
    EXPECT_EQ(ReadWholeFile(folder / "set"), "new");
    EXPECT_EQ(ReadWholeFile(folder / "victims/program"), "#!/bin/sh\n");
    EXPECT_EQ(ModeOf(folder / "victims/program") & 07777, 04755u);
}

TEST_P(Save, AFailedRenameLeavesTheOldFileAndNoTemporaryOne)
{
    // A folder (with something in it) where the file should go: the final rename fails.
    std::filesystem::create_directory(folder / "set");
    WriteFile(folder / "set/keep", "kept");
    const int before = OpenFileCount();
    const std::string error = SaveError(folder / "set", "new");
    EXPECT_EQ(error.rfind("Cannot save '" + (folder / "set") + "': ", 0), 0u) << error;
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"set"});
    EXPECT_EQ(ReadWholeFile(folder / "set/keep"), "kept");
    EXPECT_EQ(OpenFileCount(), before);
}

TEST_P(Save, IntoAMissingFolderNamesTheFile)
{
    EXPECT_EQ(SaveError(folder / "no/set", "x"),
              "Cannot save '" + (folder / "no/set") + "': No such file or directory");
}

// A full disk, as a file-size limit gives it: the write fails, the old file stays whole, nothing else
// is left in the folder, and the message says why.
TEST_P(Save, AFullDiskLeavesTheOldFileAndSaysSo)
{
    WriteFile(folder / "set", "old content");
    const std::string expected = "Cannot save '" + (folder / "set") + "': File too large";
    const int status = InChild([&] {
        signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead of ending the process
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        return Report(SaveError(folder / "set", std::string(100000, 'x')), expected);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadWholeFile(folder / "set"), "old content");
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"set"});
}

TEST_P(Save, ASaveWithoutWritePermissionChangesNothing)
{
    WriteFile(folder / "set", "old");
    chmod(folder.path().c_str(), 0555);
    const std::string expected = "Cannot save '" + (folder / "set") + "': Permission denied";
    EXPECT_EQ(AsOrdinaryUser([&] { return Report(SaveError(folder / "set", "new"), expected); }), 0);
    chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(ReadWholeFile(folder / "set"), "old");
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"set"});
}

// A process killed in the middle of a save (here by the signal of its file-size limit) leaves the old
// file. An unnamed file vanishes with the process; a named one is removed by the next save to that
// name.
TEST_P(Save, AKillInTheMiddleLeavesTheOldFileAndNoTemporaryAfterTheNextSave)
{
    WriteFile(folder / "set", "old content");
    int signal = 0;
    InChild(
        [&] {
            const rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            SaveAs(folder / "set", std::string(100000, 'x'));
            return 0;
        },
        &signal);
    ASSERT_EQ(signal, SIGXFSZ);
    EXPECT_EQ(ReadWholeFile(folder / "set"), "old content");
    const std::vector<std::string> left = FolderEntries(folder.path());
    if (std::string(GetParam().name) == "Unnamed")
        EXPECT_EQ(left, std::vector<std::string>{"set"});
    else
        EXPECT_EQ(left.size(), 2u) << "the named temporary file of the killed process";
    SaveAs(folder / "set", "new");
    EXPECT_EQ(ReadWholeFile(folder / "set"), "new");
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"set"});
}

// Only our own temporary files of the same name whose process has gone are removed: not those of a
// process still saving, not another name's, not a file that merely looks alike.
TEST(SafeFile, ASaveRemovesOnlyStaleTemporariesOfItsOwnName)
{
    ScratchFolder folder;
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), alive = std::to_string(getppid());
    const std::vector<std::string> kept = {".set." + alive + ".abcdefgh.tmp",  // a save still running
                                           ".other." + dead + ".abcdefgh.tmp", // another name's
                                           ".set." + dead + ".abcdefg.tmp",    // not our pattern: 7 letters
                                           ".set." + dead + "x.abcdefgh.tmp",  // not a process number
                                           ".set.tmp",
                                           "set." + dead + ".abcdefgh.tmp"};
    for (const std::string& name : kept)
        WriteFile(folder / name, "x");
    WriteFile(folder / (".set." + dead + ".abcdefgh.tmp"), "stale");
    WriteFile(folder / (".set." + dead + ".ZZZZ0000.tmp"), "stale");
    WriteFileAtomically(folder / "set", "new");
    std::vector<std::string> expected = kept;
    expected.push_back("set");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(folder.path()), expected);
}

} // namespace
} // namespace velq
