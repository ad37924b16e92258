#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "CalcFixtures.h"
#include "calc/DiagnosticFiles.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace velq {
namespace {

using testing::CrLfLines;
using testing::Dumping;
using testing::FreshState;
using testing::OpenFileCount;
using testing::ReadWholeFile;
using testing::RecordingMessages;
using testing::ScratchFolder;
using testing::TextsWith;

TEST(DiagnosticFiles, DefaultRunLineByLine)
{
    ScratchFolder folder;
    auto state = FreshState();
    RecordingMessages messages;
    Calculate(*state, DefaultFieldTexts(), Dumping(), messages, folder.path());

    const auto log = CrLfLines(ReadWholeFile(folder / "NMR.LOG"));
    ASSERT_EQ(log.size(), 306u);
    const std::vector<std::string> parameters = {"FNORM = 1", "WO = 0",      "AJB = 2",   "DELTA = 5", "FMIN = -10",
                                                 "FMAX = 10", "FINC = 0.01", "RFF = 0.1", "PHASE = 0", "DV = 0.01",
                                                 "FA = 0.1",  "COREL = 1",   "ASYM = 0",  "RT = 1000", "QA = 0",
                                                 "RJQ = 1",   "DIPOLE = 0"};
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 17), parameters);
    // The matrix of point 0, row by row; negative zeros are written without their sign.
    EXPECT_EQ(log[17].substr(0, 9), "C[1,1] = ");
    EXPECT_EQ(log[17 + 16 * 17 + 0], "C[17,1] = -1");
    EXPECT_EQ(log[17 + 16 * 17 + 3], "C[17,4] = -1");
    for (int j = 5; j <= 8; ++j)
        EXPECT_EQ(log[17 + 16 * 17 + j - 1], "C[17," + std::to_string(j) + "] = 0");
    EXPECT_EQ(log.back(), "C[17,17] = 0");
    for (int i = 1, line = 17; i <= 17; ++i)
        for (int j = 1; j <= 17; ++j, ++line)
            EXPECT_EQ(log[line].rfind("C[" + std::to_string(i) + "," + std::to_string(j) + "] = ", 0), 0u) << line;

    const auto spectrum = CrLfLines(ReadWholeFile(folder / "NMR.CSV"));
    ASSERT_EQ(spectrum.size(), 2001u);
    EXPECT_EQ(spectrum[0].substr(0, 12), "-1.0000E+01,");
    for (int k = 0; k <= 2000; ++k)
        EXPECT_EQ(spectrum[k], FormatExponent5(state->calc.SpectrumFrequency[k], '.') + "," +
                                   FormatExponent5(state->calc.SpectrumIntensity[k], '.'));
}

TEST(DiagnosticFiles, MatrixDumpHoldsTheFirstPoint)
{
    ScratchFolder folder;
    auto state = FreshState();
    RecordingMessages messages;
    Calculate(*state, DefaultFieldTexts(), Dumping(), messages, folder.path());
    const auto log = CrLfLines(ReadWholeFile(folder / "NMR.LOG"));
    // [1][1] at -10 Hz, not the last point's value that stays in the matrix.
    EXPECT_EQ(log[17], "C[1,1] = -53.40703");
    EXPECT_EQ(log[17 + 12 * 17 + 12], "C[13,13] = -125.6636");
}

// Where the decimal separator is a comma, the window's default texts carry it ("1,0"), so the first
// Calculate works as it does elsewhere, and the spectrum file separates its two fields with a
// semicolon, so that each line still reads back as two numbers.
TEST(DiagnosticFiles, CommaLocaleWorksFromTheDefaultTextsAndWritesReadableLines)
{
    ScratchFolder folder;
    auto state = FreshState();
    state->separator = ',';
    RecordingMessages messages;
    EXPECT_EQ(Calculate(*state, TextsWith({{"FINC", "0,5"}}, ','), Dumping(), messages, folder.path()),
              SweepOutcome::Completed);
    const auto log = CrLfLines(ReadWholeFile(folder / "NMR.LOG"));
    EXPECT_EQ(log[0], "FNORM = 1");
    EXPECT_EQ(log[6], "FINC = 0,5");
    EXPECT_EQ(log[9], "DV = 0,01");
    const auto lines = CrLfLines(ReadWholeFile(folder / "NMR.CSV"));
    ASSERT_EQ(lines.size(), 42u); // -10 to 10 by 0.5: a quotient of exactly 40
    EXPECT_EQ(lines[0].substr(0, 12), "-1,0000E+01;");
    for (const std::string& line : lines)
        EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 1) << line;

    // With a full stop the file stays as it always was.
    auto pointState = FreshState();
    Calculate(*pointState, TextsWith({{"FINC", "0.5"}}), Dumping(), messages, folder.path());
    EXPECT_EQ(CrLfLines(ReadWholeFile(folder / "NMR.CSV"))[0].substr(0, 12), "-1.0000E+01,");
}

// The folder is shared: a FIFO or a device planted at a fixed name is refused at once, as a link is,
// instead of blocking the command for ever or writing into the device.
TEST(DiagnosticFiles, AnythingButARegularFileIsRefusedWithoutWaiting)
{
    ScratchFolder folder;
    ASSERT_EQ(mkfifo((folder / "NMR.CSV").c_str(), 0600), 0);
    auto state = FreshState();
    RecordingMessages messages;
    const int openBefore = OpenFileCount();
    try {
        Calculate(*state, DefaultFieldTexts(), Dumping(), messages, folder.path());
        FAIL() << "a FIFO was accepted";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "File access denied");
    }
    EXPECT_EQ(OpenFileCount(), openBefore);

    DiagnosticFile device;
    try {
        device.Create("/dev/null");
        FAIL() << "a device was accepted";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), 5);
    }
    EXPECT_FALSE(device.IsOpen());
}

TEST(DiagnosticFiles, RefusedSweepLeavesTheParameterLinesAndAnEmptySpectrum)
{
    ScratchFolder folder;
    auto state = FreshState();
    RecordingMessages messages;
    const int openBefore = OpenFileCount();
    for (const char* fmax : {"30000", "-20"}) {
        EXPECT_NE(Calculate(*state, TextsWith({{"FMAX", fmax}, {"FINC", "1"}}), Dumping(), messages, folder.path()),
                  SweepOutcome::Completed);
        EXPECT_EQ(CrLfLines(ReadWholeFile(folder / "NMR.LOG")).size(), 17u) << fmax;
        EXPECT_EQ(ReadWholeFile(folder / "NMR.CSV"), "") << fmax;
        EXPECT_EQ(OpenFileCount(), openBefore) << "both files closed";
    }
}

TEST(DiagnosticFiles, ErrorsCloseBothFilesWithWhatWasWritten)
{
    ScratchFolder folder;
    auto state = FreshState();
    RecordingMessages messages;
    const int openBefore = OpenFileCount();

    // A bad field: the files were created before the fields are read, and stay empty.
    EXPECT_THROW(Calculate(*state, TextsWith({{"FNORM", "x"}}), Dumping(), messages, folder.path()), ConversionError);
    EXPECT_EQ(ReadWholeFile(folder / "NMR.LOG"), "");
    EXPECT_EQ(ReadWholeFile(folder / "NMR.CSV"), "");
    EXPECT_EQ(OpenFileCount(), openBefore);

    // A zero pivot at the third point: the log has its parameters and the matrix, the spectrum two lines.
    // Anticorrelated fields cancel the double-quantum decay: singular at 0 Hz.
    const auto singular = TextsWith(
        {{"FMIN", "-2"}, {"FMAX", "2"}, {"FINC", "1"}, {"RFF", "0"}, {"DV", "0"}, {"FA", "0.5"}, {"COREL", "-2"}});
    EXPECT_THROW(Calculate(*state, singular, Dumping(), messages, folder.path()), FloatingPointError);
    EXPECT_EQ(CrLfLines(ReadWholeFile(folder / "NMR.LOG")).size(), 306u);
    EXPECT_EQ(CrLfLines(ReadWholeFile(folder / "NMR.CSV")).size(), 2u);
    EXPECT_EQ(OpenFileCount(), openBefore);

    // And the next command can create them again.
    EXPECT_EQ(Calculate(*state, DefaultFieldTexts(), Dumping(), messages, folder.path()), SweepOutcome::Completed);
    EXPECT_EQ(CrLfLines(ReadWholeFile(folder / "NMR.CSV")).size(), 2001u);
}

struct FileFailure {
    const char* what;
    void (*prepare)(const ScratchFolder&);
    std::string folderSuffix;
    const char* message;
    bool spectrumCreated; // the log is never created when the spectrum file fails
};

const FileFailure kFileFailures[] = {
    {"missing folder", [](const ScratchFolder&) {}, "/no-such-folder", "Invalid filename", false},
    {"a folder in place of the spectrum file",
     [](const ScratchFolder& f) { std::filesystem::create_directory(f / "NMR.CSV"); }, "", "File access denied", false},
    {"a symbolic link in place of the spectrum file",
     [](const ScratchFolder& f) { std::filesystem::create_symlink(f / "victim", f / "NMR.CSV"); }, "",
     "File access denied", false},
    {"a folder in place of the log", [](const ScratchFolder& f) { std::filesystem::create_directory(f / "NMR.LOG"); },
     "", "File access denied", true},
    {"a dangling link in place of the log",
     [](const ScratchFolder& f) { std::filesystem::create_symlink(f / "elsewhere", f / "NMR.LOG"); }, "",
     "File access denied", true},
};

class FileFailureCase : public ::testing::TestWithParam<FileFailure> {};

TEST_P(FileFailureCase, EndsTheCommandBeforeAnyFieldIsRead)
{
    const FileFailure& c = GetParam();
    ScratchFolder folder;
    c.prepare(folder);
    auto state = FreshState();
    RecordingMessages messages;
    const int openBefore = OpenFileCount();
    try {
        Calculate(*state, TextsWith({{"WO", "3"}}), Dumping(), messages, folder.path() + c.folderSuffix);
        FAIL() << c.what << ": no error";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), c.message) << c.what;
        // The message stays the design's; the error knows which file it was about.
        EXPECT_EQ(error.path(), folder.path() + c.folderSuffix + (c.spectrumCreated ? "/NMR.LOG" : "/NMR.CSV"))
            << c.what;
    }
    EXPECT_EQ(state->inputs.parameters.WO, 0.0) << "no field was read";
    EXPECT_TRUE(state->calc.CalculationDone);
    EXPECT_EQ(OpenFileCount(), openBefore) << c.what;
    EXPECT_EQ(std::filesystem::is_regular_file(folder / "NMR.CSV"), c.spectrumCreated) << c.what;
    EXPECT_FALSE(std::filesystem::exists(folder / "victim")) << "a link is never followed";
}

INSTANTIATE_TEST_SUITE_P(Table, FileFailureCase, ::testing::ValuesIn(kFileFailures));

// A hard link planted at a fixed name is a second name of someone else's file: refused as a
// symbolic link is, before anything is emptied or written, and the file it names keeps its content.
TEST(DiagnosticFiles, AHardLinkAtEitherNameIsRefusedAndItsFileKept)
{
    for (const char* name : {"NMR.CSV", "NMR.LOG"}) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        std::filesystem::create_directory(folder / "other");
        const std::string victim = folder / "other/results.csv";
        std::ofstream(victim) << "a colleague's results\n";
        std::filesystem::create_hard_link(victim, folder / name);
        auto state = FreshState();
        RecordingMessages messages;
        const int openBefore = OpenFileCount();
        try {
            Calculate(*state, DefaultFieldTexts(), Dumping(), messages, folder.path());
            ADD_FAILURE() << "a hard link was written through";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), 5);
            EXPECT_STREQ(error.what(), "File access denied");
            EXPECT_EQ(error.path(), folder / name);
        }
        EXPECT_EQ(ReadWholeFile(victim), "a colleague's results\n");
        EXPECT_EQ(OpenFileCount(), openBefore);
    }

    // A file of one name, as an earlier Calculate left it, is replaced as always.
    ScratchFolder folder;
    std::ofstream(folder / "NMR.CSV") << "old";
    auto state = FreshState();
    RecordingMessages messages;
    ASSERT_EQ(Calculate(*state, DefaultFieldTexts(), Dumping(), messages, folder.path()), SweepOutcome::Completed);
    EXPECT_EQ(CrLfLines(ReadWholeFile(folder / "NMR.CSV")).size(), 2001u);
}

// The message a Calculate with the dump on ends with, or "" when it completes.
std::string DumpError(const std::string& folder)
{
    auto state = FreshState();
    RecordingMessages messages;
    try {
        Calculate(*state, DefaultFieldTexts(), Dumping(), messages, folder);
    } catch (const FileError& error) {
        return error.what();
    }
    return "";
}

TEST(DiagnosticFiles, ReadOnlyFileIsAccessDenied)
{
    ScratchFolder folder;
    std::ofstream(folder / "NMR.CSV") << "old";
    std::filesystem::permissions(folder / "NMR.CSV", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
    if (geteuid() != 0) {
        EXPECT_EQ(DumpError(folder.path()), "File access denied");
    } else {
        // The superuser may write a read-only file: try it as an ordinary user, in a child process.
        std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
            _exit(dropped && DumpError(folder.path()) == "File access denied" ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(ReadWholeFile(folder / "NMR.CSV"), "old");
}

TEST(DiagnosticFiles, ErrorMessagesByCode)
{
    EXPECT_EQ(FileErrorMessage(2), "File not found");
    EXPECT_EQ(FileErrorMessage(3), "Invalid filename");
    EXPECT_EQ(FileErrorMessage(4), "Too many open files");
    EXPECT_EQ(FileErrorMessage(5), "File access denied");
    EXPECT_EQ(FileErrorMessage(100), "Read beyond end of file");
    EXPECT_EQ(FileErrorMessage(101), "Disk full");
    EXPECT_EQ(FileErrorMessage(106), "Invalid numeric input");
    EXPECT_EQ(FileErrorMessage(42), "I/O error 42");
}

// A file that may grow no further (here by the process's file size limit, the way a full disk or
// quota stops it) reports "Disk full" when the buffered lines reach it at the close.
TEST(DiagnosticFilesDeathTest, FullDiskIsReported)
{
    testing::ScratchFolder folder;
    const std::string path = folder / "NMR.CSV";
    const auto writeBeyondTheLimit = [&] {
        std::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead of ending the process
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        DiagnosticFile file;
        file.Create(path);
        for (int i = 0; i < 1000; ++i) // stays in the buffer until the close
            file.WriteLine("0123456789", 10);
        try {
            file.Close();
        } catch (const FileError& error) {
            std::fputs(error.what(), stderr);
            std::exit(file.IsOpen() ? 2 : 0);
        }
        std::exit(1);
    };
    EXPECT_EXIT(writeBeyondTheLimit(), ::testing::ExitedWithCode(0), "^Disk full$");
}

} // namespace
} // namespace velq
