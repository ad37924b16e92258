// velq-batch as a user runs it from a shell: exit status, standard output and standard error.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "CalcFixtures.h"
#include "GermanLocale.h"
#include "RunBatch.h"
#include "text/NumberText.h"

namespace velq {
namespace {

using testing::BatchRun;
using testing::ReadWholeFile;
using testing::RunBatch;
using testing::ScratchFolder;

TEST(BatchProgram, DefaultRunPrintsTheSpectrumFileLines)
{
    const BatchRun run = RunBatch("");
    EXPECT_EQ(run.status, 0);
    const auto lines = testing::CrLfLines(run.out);
    ASSERT_EQ(lines.size(), 2001u);
    EXPECT_EQ(lines[0].substr(0, 12), "-1.0000E+01,");
    EXPECT_EQ(run.err, "Calculation Finished\nSolved 16 simultaneous equations at each of 2000 points\nNow Plot or "
                       "Print\n\nOriginal ZOLB ICL 1905E mainframe calculation time  1000  seconds\n");
}

TEST(BatchProgram, OutWritesBothFilesAsTheWindowDoes)
{
    ScratchFolder folder;
    const BatchRun run = RunBatch("--out " + folder.path() + " --select P14Re,P23Im FINC=0.5 RFF=3");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    // Same as a Calculate in the model with the same texts and boxes.
    auto state = testing::FreshState();
    testing::RecordingMessages messages;
    CheckBoxStates boxes;
    boxes.densityMatrixSelect = true;
    boxes.density.fill(false);
    boxes[DensityComponent::P14Re] = boxes[DensityComponent::P23Im] = true;
    boxes.specDump = true;
    ScratchFolder expected;
    Calculate(*state, testing::TextsWith({{"FINC", "0.5"}, {"RFF", "3"}}), boxes, messages, expected.path());
    EXPECT_EQ(ReadWholeFile(folder / "NMR.CSV"), ReadWholeFile(expected / "NMR.CSV"));
    EXPECT_EQ(ReadWholeFile(folder / "NMR.LOG"), ReadWholeFile(expected / "NMR.LOG"));
}

// The lines on standard output are those of NMR.CSV, to the byte, on any number of threads, for
// the largest sweep and for one that fails part way (which prints nothing).
TEST(BatchProgram, PrintsTheLinesOfTheSpectrumFileOnAnyNumberOfThreads)
{
    struct Sweep {
        const char* fields;
        int status;
    };
    const Sweep sweeps[] = {{"FMIN=0 FMAX=2500 FINC=0.1", 0},
                            {"FMIN=-100 FMAX=100 FINC=0.5 RFF=0 DV=0 FA=0.5 COREL=-2", 1}};
    for (const Sweep& sweep : sweeps) {
        ScratchFolder folder;
        const BatchRun files =
            testing::RunBatchIn("LC_ALL=C VELQ_THREADS=1", "--out " + folder.path() + " " + sweep.fields);
        ASSERT_EQ(files.status, sweep.status) << files.err;
        const std::string csv = ReadWholeFile(folder / "NMR.CSV");
        ASSERT_NE(csv, "");
        for (const char* threads : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string(sweep.fields) + " on " + threads + " threads");
            const BatchRun printed = testing::RunBatchIn(std::string("LC_ALL=C VELQ_THREADS=") + threads, sweep.fields);
            EXPECT_EQ(printed.status, sweep.status);
            EXPECT_EQ(printed.err, files.err);
            EXPECT_TRUE(printed.out == (sweep.status == 0 ? csv : "")) << printed.out.size() << " bytes";
        }
    }
}

struct StatusCase {
    const char* arguments;
    int status;
    const char* errorStart; // standard error begins with this
};

const StatusCase kStatuses[] = {
    {"FMAX=30000 FINC=1", 3, "Too many data points 30011 \nMax 25001"},
    {"FMAX=-20 FINC=1", 3, "Too few data points -9 \n"},
    {"FINC=0", 1, "Floating point division by zero.\n"},
    {"AJB=abc", 1, "'abc' is not a valid floating point value.\n"},
    {"FNORM=", 1, "'' is not a valid floating point value.\n"},
    // The design's message, with the file it was about.
    {"--out /no/such/folder", 1, "'/no/such/folder/NMR.CSV': Invalid filename.\n"},
    {"NOPE=1", 2, "velq-batch: unknown name 'NOPE'\nusage: velq-batch"},
    {"--select P99", 2, "velq-batch: unknown density-matrix component 'P99'\nusage:"},
    {"--plot spectrum.gif", 2, "velq-batch: --plot needs a file name ending in .png or .pdf, not 'spectrum.gif'\n"},
    {"--plot a.png --size 640x0", 2, "velq-batch: --size needs WIDTHxHEIGHT in pixels, 1 to 10000 each, not '640x0'"},
    {"--normalise", 2, "velq-batch: --normalise needs --plot\nusage:"},
};

class BatchStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(BatchStatus, ExitStatusAndMessage)
{
    const StatusCase& c = GetParam();
    const BatchRun run = RunBatch(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.err.substr(0, std::string(c.errorStart).size()), c.errorStart) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
}

INSTANTIATE_TEST_SUITE_P(Table, BatchStatus, ::testing::ValuesIn(kStatuses));

// velq-batch as RunBatch runs it, but with these variable assignments in place of LC_ALL=C.
BatchRun RunBatchWith(const std::string& assignments, const std::string& arguments)
{
    ScratchFolder capture;
    const std::string command =
        assignments + " " + VELQ_BATCH_PROGRAM + " " + arguments + " >" + (capture / "out") + " 2>" + (capture / "err");
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(capture / "out"), ReadWholeFile(capture / "err")};
}

// A number of a spectrum line: digits with exactly this decimal separator and no other, read
// without the C library's locale. Nothing when the text is not such a number.
std::optional<double> ReadWithSeparator(std::string text, char separator)
{
    const char other = separator == ',' ? '.' : ',';
    if (std::count(text.begin(), text.end(), separator) != 1 || text.find(other) != std::string::npos)
        return std::nullopt;
    std::replace(text.begin(), text.end(), separator, '.');
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The lines "frequency<field separator>intensity" read as pairs of numbers; stops at the first line
// that is not one.
std::vector<std::pair<double, double>> ReadSpectrumLines(const std::string& out, char fieldSeparator,
                                                         char decimalSeparator)
{
    std::vector<std::pair<double, double>> points;
    for (const std::string& line : testing::CrLfLines(out)) {
        const std::size_t split = line.find(fieldSeparator);
        if (split == std::string::npos || line.find(fieldSeparator, split + 1) != std::string::npos) {
            ADD_FAILURE() << "line " << points.size() << ": '" << line << "'";
            break;
        }
        const auto frequency = ReadWithSeparator(line.substr(0, split), decimalSeparator);
        const auto intensity = ReadWithSeparator(line.substr(split + 1), decimalSeparator);
        if (!frequency || !intensity) {
            ADD_FAILURE() << "line " << points.size() << ": '" << line << "'";
            break;
        }
        points.emplace_back(*frequency, *intensity);
    }
    return points;
}

// In a German desktop the default texts are "1,0", "0,01" and so on, the numbers are written with
// decimal commas, and the two numbers of a line are separated by a semicolon: the same spectrum as
// in the C locale.
TEST(BatchProgram, InAGermanLocaleTheDefaultsCompleteWithCommaNumbersAndSemicolons)
{
    const std::optional<std::string> german = testing::GermanLocaleEnvironment();
    if (!german)
        GTEST_SKIP() << "no German locale is installed and localedef cannot compile one";
    const BatchRun run = RunBatchWith(*german, "");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto points = ReadSpectrumLines(run.out, ';', ',');
    ASSERT_EQ(points.size(), 2001u);
    EXPECT_EQ(points.front().first, -10.0);

    const BatchRun plain = RunBatch("");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto plainPoints = ReadSpectrumLines(plain.out, ',', '.');
    EXPECT_EQ(points, plainPoints);
}

TEST(BatchProgram, HelpPrintsTheUsage)
{
    const BatchRun run = RunBatch("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: velq-batch [--out DIR] [--select LIST] [--plot FILE [--size WxH]", 0), 0u);
}

} // namespace
} // namespace velq
