// Every way a Calculate can end early, with the diagnostic files on: the error and its message,
// both files closed with what was written before the error, the state exactly as far as the
// command got (values stored before the failure are new, later ones keep their old values,
// PointCount never outside 0 to 25000), and the next Calculate and the plot frame still working.
// The cases that need a process-wide limit or another user run in a child process, as death tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "CalcFixtures.h"
#include "RecordingSurface.h"
#include "plot/PlotFrame.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {
namespace {

using testing::CrLfLines;
using testing::Dumping;
using testing::OpenFileCount;
using testing::ReadWholeFile;
using testing::RecordingMessages;
using testing::ScratchFolder;
using testing::TextsWith;

// Lines that end in CR LF; a line cut short by a failed write does not count.
int CompleteLines(const std::string& path)
{
    int count = 0;
    for (const std::string& line : CrLfLines(ReadWholeFile(path)))
        if (line.find("<no CR LF>") == std::string::npos)
            ++count;
    return count;
}

// Marker values: whatever the failing command did not reach keeps them.
constexpr double kOldValue = -99;
constexpr std::int32_t kOldSetting = -99;
constexpr double kOldPoint = 777;
constexpr double kOldEntry = 555;
constexpr std::int32_t kOldPointCount = 1234;

std::unique_ptr<testing::ModelState> StateOfAnEarlierCommand()
{
    auto state = testing::FreshState();
    for (const ParameterInfo& info : kParameterTable)
        state->inputs.parameters.*info.member = kOldValue;
    for (const SettingInfo& info : kSettingTable)
        state->inputs.plotSettings.*info.member = kOldSetting;
    for (auto& row : state->calc.EquationMatrix)
        row.fill(kOldEntry);
    state->calc.SpectrumFrequency.fill(kOldPoint);
    state->calc.SpectrumIntensity.fill(kOldPoint);
    state->calc.PointCount = kOldPointCount;
    state->calc.AllPopulationsFlag = true;
    return state;
}

// How many leading spectrum entries the command stored; the rest must still hold the marker.
int StoredPoints(const testing::ModelState& state)
{
    int stored = 0;
    while (stored < kSpectrumCapacity && state.calc.SpectrumFrequency[stored] != kOldPoint)
        ++stored;
    for (int k = stored; k < kSpectrumCapacity; ++k)
        if (state.calc.SpectrumFrequency[k] != kOldPoint || state.calc.SpectrumIntensity[k] != kOldPoint)
            return -1; // a gap: something was written beyond the failing point
    return stored;
}

struct FailureCase {
    const char* what;
    testing::FieldOverrides fields;
    const char* message;
    int fieldsRead;          // of the 23 fields in reading order (17 parameters, 6 settings)
    int logLines;            // 0 before the parameter lines, 17 after them, 306 with the matrix dump
    bool matrixRebuilt;      // the command got as far as clearing and assembling the matrix
    std::int32_t pointCount; // kOldPointCount when the command failed before counting
    int storedPoints;        // spectrum entries 0 .. storedPoints-1 are new, and so many CSV lines
};

const FailureCase kFailures[] = {
    // Conversion errors while the fields are read: the fields before the failing one are stored.
    {"no number in the first field",
     {{"FNORM", "x"}},
     "'x' is not a valid floating point value",
     0,
     0,
     false,
     kOldPointCount,
     0},
    {"an empty last parameter",
     {{"DIPOLE", ""}},
     "'' is not a valid floating point value",
     16,
     0,
     false,
     kOldPointCount,
     0},
    {"a real number in the last setting",
     {{"YOFFSET", "5.5"}},
     "'5.5' is not a valid integer value",
     22,
     0,
     false,
     kOldPointCount,
     0},
    {"a field beyond the double range", {{"WO", "1e400"}}, kOverflowMessage, 1, 0, false, kOldPointCount, 0},
    // Floating-point errors of the derived quantities: before the parameter lines are logged.
    {"ASYM above 1", {{"ASYM", "3"}}, kInvalidOperationMessage, 23, 0, false, kOldPointCount, 0},
    {"ASYM exactly -1", {{"ASYM", "-1"}}, kDivisionByZeroMessage, 23, 0, false, kOldPointCount, 0},
    {"ASYM -1 with FA 0", {{"ASYM", "-1"}, {"FA", "0"}}, kInvalidOperationMessage, 23, 0, false, kOldPointCount, 0},
    {"RT zero", {{"RT", "0"}}, kDivisionByZeroMessage, 23, 0, false, kOldPointCount, 0},
    {"FA squared beyond the range", {{"FA", "1e200"}}, kOverflowMessage, 23, 0, false, kOldPointCount, 0},
    {"QA times RJQ beyond the range",
     {{"QA", "1e100"}, {"RJQ", "1e300"}},
     kOverflowMessage,
     23,
     0,
     false,
     kOldPointCount,
     0},
    // The matrix, and the count of points.
    {"a matrix entry beyond the range", {{"FA", "1e154"}}, kOverflowMessage, 23, 17, true, kOldPointCount, 0},
    {"FINC zero", {{"FINC", "0"}}, kDivisionByZeroMessage, 23, 17, true, kOldPointCount, 0},
    {"FINC zero over a zero range",
     {{"FINC", "0"}, {"FMAX", "-10"}},
     kInvalidOperationMessage,
     23,
     17,
     true,
     kOldPointCount,
     0},
    {"a count beyond 64 bits",
     {{"FMIN", "0"}, {"FMAX", "1e300"}, {"FINC", "1e-300"}},
     kInvalidOperationMessage,
     23,
     17,
     true,
     kOldPointCount,
     0},
    // In the sweep: the new count is in force, the points before the failing one are stored.
    {"the first frequency beyond the range",
     {{"FMIN", "1e308"}, {"FMAX", "1e308"}},
     kOverflowMessage,
     23,
     17,
     true,
     1,
     0},
    {"a zero pivot at the third point", testing::kUndampedDoubleQuantum, kDivisionByZeroMessage, 23, 306, true, 5, 2},
};

class CalculateFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CalculateFailure, ClosesBothFilesAndKeepsTheStateReached)
{
    const FailureCase& c = GetParam();
    ScratchFolder folder;
    auto state = StateOfAnEarlierCommand();
    RecordingMessages messages;
    const FieldTexts texts = TextsWith(c.fields);
    const int openBefore = OpenFileCount();

    try {
        Calculate(*state, texts, Dumping(), messages, folder.path());
        FAIL() << "no error";
    } catch (const VelqError& error) {
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_EQ(dynamic_cast<const FileError*>(&error), nullptr);
    }
    EXPECT_TRUE(messages.shown.empty()) << "no completion message";
    EXPECT_EQ(OpenFileCount(), openBefore) << "both files closed";
    EXPECT_EQ(CompleteLines(folder / "NMR.LOG"), c.logLines);
    EXPECT_EQ(CompleteLines(folder / "NMR.CSV"), c.storedPoints);

    EXPECT_TRUE(state->calc.CalculationDone);
    EXPECT_FALSE(state->calc.AllPopulationsFlag) << "cleared before anything can fail";
    for (int i = 0; i < kParameterCount; ++i) {
        const ParameterInfo& info = kParameterTable[i];
        if (i < c.fieldsRead)
            EXPECT_EQ(state->inputs.parameters.*info.member, StoreRealInDouble(ParseReal(texts[info.id], '.')))
                << info.name;
        else
            EXPECT_EQ(state->inputs.parameters.*info.member, kOldValue) << info.name;
    }
    for (int i = 0; i < kSettingCount; ++i) {
        const SettingInfo& info = kSettingTable[i];
        if (kParameterCount + i < c.fieldsRead)
            EXPECT_EQ(state->inputs.plotSettings.*info.member, ParseInteger(texts[info.id])) << info.name;
        else
            EXPECT_EQ(state->inputs.plotSettings.*info.member, kOldSetting) << info.name;
    }
    EXPECT_EQ(state->calc.EquationMatrix[1][1] != kOldEntry, c.matrixRebuilt);
    EXPECT_EQ(state->calc.PointCount, c.pointCount);
    EXPECT_GE(state->calc.PointCount, 0);
    EXPECT_LE(state->calc.PointCount, kMaxPointCount);
    EXPECT_EQ(StoredPoints(*state), c.storedPoints);
    EXPECT_EQ(std::fetestexcept(kTrappedExceptions), 0) << "no flag is left for the next command";

    // Plot or Print now draw what is stored, or stop with a floating-point error; never more.
    try {
        const PlotFrame frame = ComputePlotFrame(*state, 640, 480, false);
        EXPECT_EQ(frame.LastIndex, state->calc.PointCount);
        RecordingSurface surface;
        DrawSpectrumPlot(surface, *state, frame, ScreenPlotDetails());
    } catch (const FloatingPointError&) {
    }

    // The next command creates both files again and completes.
    messages.shown.clear();
    EXPECT_EQ(Calculate(*state, TextsWith({{"FINC", "0.5"}}), Dumping(), messages, folder.path()),
              SweepOutcome::Completed);
    EXPECT_EQ(state->calc.PointCount, 41) << "an exact quotient of 40 counts 41";
    EXPECT_EQ(CompleteLines(folder / "NMR.CSV"), 42);
    EXPECT_EQ(CompleteLines(folder / "NMR.LOG"), 306);
    EXPECT_EQ(OpenFileCount(), openBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, CalculateFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// --- File errors that need a limit of the process or another user: death tests -----------------
//
// Each case runs in a child process that GoogleTest forks for it, which may change its limits or its
// user freely. The child writes what it found to standard error as name=value lines and exits; the
// parent reads them back and checks them. The child works in the parent's scratch folder, which only
// the "fast" style of death test shares with it (the other style starts the test anew in the child).

// What a child process found, as name=value lines.
using Report = std::map<std::string, std::string>;

// The exit status is 1 when the child could not set up its case (a "child" entry says why).
[[noreturn]] void ExitWithReport(const Report& report)
{
    std::string text;
    for (const auto& [name, value] : report)
        text += name + "=" + value + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    _exit(report.count("child") == 0 ? 0 : 1);
}

// A death test only matches the child's standard error; this matcher keeps it for the checks that
// follow, which read it with the usual expectations and their messages.
class KeptIn final : public ::testing::MatcherInterface<const std::string&> {
public:
    explicit KeptIn(std::string& kept) : kept_(kept) {}
    bool MatchAndExplain(const std::string& text, ::testing::MatchResultListener*) const override
    {
        kept_ = text;
        return true;
    }
    void DescribeTo(std::ostream* os) const override { *os << "a report of name=value lines"; }

private:
    std::string& kept_;
};

Report ParseReport(const std::string& text)
{
    Report report;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            report[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return report;
}

class FileFailureDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }

    // Runs body in a child process and returns its report; empty, with the death test failed, when
    // the child could not set up its case, threw, crashed or ended otherwise.
    static Report InChildProcess(const std::function<Report()>& body)
    {
        std::string text;
        EXPECT_EXIT(ExitWithReport(body()), ::testing::ExitedWithCode(0), ::testing::MakeMatcher(new KeptIn(text)));
        Report report = ParseReport(text);
        if (report.count("child") != 0)
            report.clear();
        return report;
    }
};

// One Calculate with the files on, from the marker state; the error, the open files and the state.
Report CalculateAndReport(const FieldTexts& texts, const std::string& folder)
{
    auto state = StateOfAnEarlierCommand();
    RecordingMessages messages;
    Report report;
    const int openBefore = OpenFileCount();
    try {
        Calculate(*state, texts, Dumping(), messages, folder);
        report["error"] = "none";
    } catch (const VelqError& error) {
        report["error"] = error.what();
    }
    report["filesLeftOpen"] = std::to_string(OpenFileCount() - openBefore);
    report["messages"] = std::to_string(messages.shown.size());
    report["pointCount"] = std::to_string(state->calc.PointCount);
    report["storedPoints"] = std::to_string(StoredPoints(*state));
    return report;
}

// The points a completed sweep of these texts counts.
std::int32_t CountOf(const FieldTexts& texts)
{
    auto state = testing::FreshState();
    RecordingMessages messages;
    Calculate(*state, texts, CheckBoxStates{}, messages, "");
    return state->calc.PointCount;
}

// A file size limit makes the writes fail as a full disk does. 4001 points make about 96 KB of
// spectrum lines, so the 64 KB buffer is written out during the sweep and fails there; the default
// sweep's 2001 lines (46 KB) stay in the buffer until the spectrum file is closed.
struct SizeLimitCase {
    const char* what;
    const char* FINC;
    bool failsInTheSweep;
};

TEST_F(FileFailureDeathTest, DiskFullInTheSweepAndAtTheCloseKeepsWhatWasWrittenAndClosesBoth)
{
    constexpr rlim_t kLimit = 10000;
    for (const SizeLimitCase& c : {SizeLimitCase{"in the sweep", "0.005", true},
                                   SizeLimitCase{"when the spectrum file is closed", "0.01", false}}) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const FieldTexts texts = TextsWith({{"FINC", c.FINC}});
        const Report report = InChildProcess([&] {
            std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = kLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
            return CalculateAndReport(texts, folder.path());
        });
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report.at("error"), "Disk full");
        EXPECT_EQ(report.at("filesLeftOpen"), "0");
        EXPECT_EQ(report.at("messages"), "0");
        const std::int32_t count = CountOf(texts);
        EXPECT_EQ(report.at("pointCount"), std::to_string(count)) << "the new count is in force";
        const int stored = std::stoi(report.at("storedPoints"));
        if (c.failsInTheSweep) {
            EXPECT_GT(stored, 0);
            EXPECT_LT(stored, count + 1) << "the sweep ended at the failing write";
        } else {
            EXPECT_EQ(stored, count + 1) << "every point was stored before the close";
        }
        EXPECT_LE(std::filesystem::file_size(folder / "NMR.CSV"), kLimit);
        EXPECT_LE(CompleteLines(folder / "NMR.CSV"), stored) << "no line for a point that was not stored";
        EXPECT_EQ(CompleteLines(folder / "NMR.LOG"), 306) << "the log keeps its lines";
    }
}

TEST_F(FileFailureDeathTest, TooManyOpenFilesClosesTheSpectrumFileCreatedFirst)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer runtime needs descriptors of its own for its checks (UBSan tests a vtable's
    // memory through a pipe), so with none left it reports the error object as invalid.
    GTEST_SKIP() << "no free descriptor is left for the sanitizer runtime";
#endif
    ScratchFolder folder;
    const Report report = InChildProcess([&] {
        // Occupy every descriptor up to the highest one in use, then allow exactly one more: the
        // spectrum file gets it and the log finds none.
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        int fd;
        while ((fd = open("/dev/null", O_RDONLY)) <= highest)
            if (fd < 0)
                return Report{{"child", "cannot fill the descriptors"}};
        close(fd);
        const int freeSlot = fd;
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        const rlimit saved = limit;
        limit.rlim_cur = static_cast<rlim_t>(freeSlot + 1);
        setrlimit(RLIMIT_NOFILE, &limit);

        auto state = StateOfAnEarlierCommand();
        RecordingMessages messages;
        Report r;
        try {
            Calculate(*state, DefaultFieldTexts(), Dumping(), messages, folder.path());
            r["error"] = "none";
        } catch (const VelqError& error) {
            r["error"] = error.what();
        }
        r["freeSlotClosed"] = fcntl(freeSlot, F_GETFD) == -1 ? "yes" : "no";
        setrlimit(RLIMIT_NOFILE, &saved);
        r["parametersRead"] = state->inputs.parameters.WO == kOldValue ? "no" : "yes";
        return r;
    });
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.at("error"), "Too many open files");
    EXPECT_EQ(report.at("freeSlotClosed"), "yes") << "the spectrum file was closed again";
    EXPECT_EQ(report.at("parametersRead"), "no") << "the command ended before reading a field";
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "NMR.CSV"));
    EXPECT_EQ(ReadWholeFile(folder / "NMR.CSV"), "");
    EXPECT_FALSE(std::filesystem::exists(folder / "NMR.LOG"));
}

// A read-only spectrum file or log: "File access denied", both files closed, the read-only file
// unchanged. The superuser may write read-only files, so then the child runs as nobody.
TEST_F(FileFailureDeathTest, ReadOnlyFilesAreAccessDeniedWithBothFilesClosed)
{
    for (const char* name : {"NMR.CSV", "NMR.LOG"}) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
        std::ofstream(folder / name) << "old";
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
        const Report report = InChildProcess([&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return Report{{"child", "cannot become an ordinary user"}};
            return CalculateAndReport(DefaultFieldTexts(), folder.path());
        });
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report.at("error"), "File access denied");
        EXPECT_EQ(report.at("filesLeftOpen"), "0");
        EXPECT_EQ(report.at("pointCount"), std::to_string(kOldPointCount));
        EXPECT_EQ(report.at("storedPoints"), "0");
        EXPECT_EQ(ReadWholeFile(folder / name), "old");
        if (std::string(name) == "NMR.LOG") {
            EXPECT_EQ(ReadWholeFile(folder / "NMR.CSV"), "") << "created first, closed empty";
        }
    }
}

} // namespace
} // namespace velq
