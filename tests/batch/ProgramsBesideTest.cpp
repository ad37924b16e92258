// velq-batch is three programs in one folder: velq-batch runs the Calculate and hands the commands on
// measured spectra to velq-batch-fit and the plots to velq-plot-export. A Calculate loads neither the
// fit's libraries nor Qt nor the zip reader; a command handed over answers exactly as the program it
// is handed to; and velq-batch alone in a folder still calculates, saying which program the other
// commands need.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "CalcFixtures.h"
#include "RunBatch.h"

namespace velq {
namespace {

using testing::BatchRun;
using testing::ReadWholeFile;
using testing::ScratchFolder;

BatchRun RunProgram(const std::string& assignments, const std::string& program, const std::string& arguments)
{
    ScratchFolder capture;
    const std::string command =
        assignments + " " + program + " " + arguments + " >" + (capture / "out") + " 2>" + (capture / "err");
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(capture / "out"), ReadWholeFile(capture / "err")};
}

// The shared libraries the dynamic loader maps for the program, as ldd lists them.
std::string LoadedLibraries(const std::string& program)
{
    return RunProgram("LD_TRACE_LOADED_OBJECTS=1", program, "").out;
}

struct LibraryCase {
    const char* library; // a part of the file name
    bool byCalculate;    // velq-batch loads it
    bool byFit;          // velq-batch-fit loads it
};

// Ceres itself is linked in; these are what it and the readers bring along.
const LibraryCase kLibraries[] = {
    {"libc.so", true, true},     {"libstdc++", true, true},  {"libglog", false, true},     {"libgflags", false, true},
    {"libcholmod", false, true}, {"liblapack", false, true}, {"libgfortran", false, true}, {"libzip", false, true},
    {"libcrypto", false, true},  {"libQt6", false, false},
};

TEST(ProgramsBeside, ACalculateLoadsNeitherTheFitsLibrariesNorQtNorTheZipReader)
{
    const std::string calculate = LoadedLibraries(VELQ_BATCH_PROGRAM);
    const std::string fit = LoadedLibraries(VELQ_BATCH_FIT_PROGRAM);
    for (const LibraryCase& c : kLibraries) {
        EXPECT_EQ(calculate.find(c.library) != std::string::npos, c.byCalculate) << c.library << " in\n" << calculate;
        EXPECT_EQ(fit.find(c.library) != std::string::npos, c.byFit) << c.library << " in\n" << fit;
    }
}

// A measured spectrum (the default Calculate's lines) and a series list naming a missing file.
class HandedOverCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        const BatchRun spectrum = testing::RunBatch("RT=0.06 DV=0.5");
        ASSERT_EQ(spectrum.status, 0);
        std::FILE* out = std::fopen((folder_ / "m.csv").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(spectrum.out.data(), 1, spectrum.out.size(), out);
        std::fclose(out);
    }
    std::string Expanded(std::string arguments) const
    {
        for (std::size_t at; (at = arguments.find("{}")) != std::string::npos;)
            arguments.replace(at, 2, folder_.path());
        return arguments;
    }
    ScratchFolder folder_;
};

struct HandOverCase {
    const char* arguments; // {} is the folder of the measured spectrum m.csv
    int status;
};

const HandOverCase kHandOvers[] = {
    {"--fit --help", 0},
    {"--series --help", 0},
    {"--read {}/m.csv", 0},
    {"--read {}/none.csv", 1},
    {"--fit {}/m.csv --vary RT,DELTA RT=0.1 --residual {}/r.csv", 0},
    {"--fit {}/m.csv --vary RT RT=0.1 --max-iterations 1", 4},
    {"--fit {}/m.csv", 2},
    {"--series {}/none.txt", 1},
    {"--series {}/none.txt --vary NOPE", 2},
};

TEST_F(HandedOverCommand, AnswersWithTheOutputAndStatusOfTheProgramItIsHandedTo)
{
    for (const HandOverCase& c : kHandOvers) {
        const std::string arguments = Expanded(c.arguments);
        SCOPED_TRACE(arguments);
        const BatchRun direct = RunProgram("LC_ALL=C", VELQ_BATCH_FIT_PROGRAM, arguments);
        const std::string residuals = ReadWholeFile(folder_ / "r.csv");
        std::filesystem::remove(folder_ / "r.csv");
        const BatchRun handed = RunProgram("LC_ALL=C", VELQ_BATCH_PROGRAM, arguments);
        EXPECT_EQ(direct.status, c.status) << direct.err;
        EXPECT_EQ(handed.status, direct.status);
        EXPECT_EQ(handed.out, direct.out);
        EXPECT_EQ(handed.err, direct.err);
        EXPECT_EQ(ReadWholeFile(folder_ / "r.csv"), residuals);
        std::filesystem::remove(folder_ / "r.csv");
        if (c.status == 0) {
            EXPECT_NE(direct.out, "");
        }
    }
}

struct AloneCase {
    const char* arguments;
    int status;
    const char* error; // what standard error begins with; {} is the folder
};

const AloneCase kAlone[] = {
    {"FINC=0.5", 0, "Calculation Finished"},
    {"--help", 0, ""},
    {"--fit m.csv --vary RT", 1, "velq-batch: cannot run {}/velq-batch-fit for --fit: No such file or directory\n"},
    {"--series list.txt", 1, "velq-batch: cannot run {}/velq-batch-fit for --series: No such file or directory\n"},
    {"--read m.csv", 1, "velq-batch: cannot run {}/velq-batch-fit for --read: No such file or directory\n"},
    {"--plot p.png", 1, "velq-batch: cannot run {}/velq-plot-export for --plot: No such file or directory\n"},
};

TEST(ProgramsBeside, AloneInAFolderVelqBatchCalculatesAndNamesTheProgramsTheOtherCommandsNeed)
{
    ScratchFolder folder;
    const std::string alone = folder / "velq-batch";
    std::filesystem::copy_file(VELQ_BATCH_PROGRAM, alone);
    for (const AloneCase& c : kAlone) {
        SCOPED_TRACE(c.arguments);
        const BatchRun run = RunProgram("LC_ALL=C", alone, c.arguments);
        std::string error = c.error;
        if (const std::size_t at = error.find("{}"); at != std::string::npos)
            error.replace(at, 2, folder.path());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.substr(0, error.size()), error);
        EXPECT_EQ(run.out.empty(), c.status != 0);
    }
}

} // namespace
} // namespace velq
