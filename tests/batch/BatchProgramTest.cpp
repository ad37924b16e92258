// velq-batch as a user runs it from a shell: exit status, standard output and standard error.
#include <gtest/gtest.h>

#include "CalcFixtures.h"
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
    {"--out /no/such/folder", 1, "Invalid filename.\n"},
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

TEST(BatchProgram, HelpPrintsTheUsage)
{
    const BatchRun run = RunBatch("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: velq-batch [--out DIR] [--select LIST] [--plot FILE [--size WxH]", 0), 0u);
}

} // namespace
} // namespace velq
