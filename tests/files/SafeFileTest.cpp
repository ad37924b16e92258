// Reading untrusted files and saving in one step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(SafeFile, PermissionDeniedNamesTheFileAndTheReason)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    ScratchFolder folder;
    WriteFile(folder / "secret", "x");
    // The mode is cleared after writing, since creating the content needs write permission.
    chmod((folder / "secret").c_str(), 0);
    EXPECT_EQ(ReadError(folder / "secret"), "Cannot open '" + (folder / "secret") + "': Permission denied");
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

TEST(SafeFile, SaveCreatesAndReplaces)
{
    ScratchFolder folder;
    WriteFileAtomically(folder / "set", "first");
    EXPECT_EQ(ReadWholeFile(folder / "set"), "first");
    WriteFileAtomically(folder / "set", "second, longer than the first");
    EXPECT_EQ(ReadWholeFile(folder / "set"), "second, longer than the first");
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"set"});
}

TEST(SafeFile, SaveKeepsThePermissionsOfTheFileItReplaces)
{
    ScratchFolder folder;
    WriteFile(folder / "set", "old");
    // 0640 is neither mkstemp's 0600 nor the 0644 that a umask of 022 gives, so finding it
    // afterwards means it came from the old file.
    chmod((folder / "set").c_str(), 0640);
    WriteFileAtomically(folder / "set", "new");
    struct stat status;
    ASSERT_EQ(stat((folder / "set").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    // A new file gets what the umask leaves of 0666, as any saved file, not mkstemp's 0600.
    const mode_t mask = umask(022);
    WriteFileAtomically(folder / "new", "x");
    // The umask belongs to the whole process, and a failing ASSERT leaves the test at once, so it
    // is restored before the next check.
    umask(mask);
    ASSERT_EQ(stat((folder / "new").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST(SafeFile, AFailedSaveLeavesTheOldFileAndNoTemporaryOne)
{
    ScratchFolder folder;
    // A folder (with something in it) where the file should go: the final rename fails.
    std::filesystem::create_directory(folder / "set");
    WriteFile(folder / "set/keep", "kept");
    const int before = OpenFileCount();
    try {
        WriteFileAtomically(folder / "set", "new");
        ADD_FAILURE() << "saved over a folder";
    } catch (const FileAccessError& error) {
        // rfind with position 0 tests for a prefix; the system's reason after the colon is left
        // open.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot save '" + (folder / "set") + "': ", 0), 0u) << error.what();
    }
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"set"});
    EXPECT_EQ(ReadWholeFile(folder / "set/keep"), "kept");
    EXPECT_EQ(OpenFileCount(), before);
}

TEST(SafeFile, SaveIntoAMissingFolderNamesTheFile)
{
    ScratchFolder folder;
    try {
        WriteFileAtomically(folder / "no/set", "x");
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const FileAccessError& error) {
        // The message must carry the path the caller asked for, not the name of a temporary file.
        EXPECT_EQ(std::string(error.what()), "Cannot save '" + (folder / "no/set") + "': No such file or directory");
    }
}

TEST(SafeFile, SaveWithAVeryLongName)
{
    ScratchFolder folder;
    // 250 characters fit the usual limit of 255 bytes for a file name, but a temporary name made
    // by adding more than five to it would not.
    const std::string name(250, 'n');
    WriteFileAtomically(folder / name, "long");
    EXPECT_EQ(ReadWholeFile(folder / name), "long");
}

} // namespace
} // namespace velq
