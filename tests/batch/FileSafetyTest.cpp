// velq-batch never loses a file and never takes absurd input for a result, run as a user runs it
// from a shell: an output that is the same file as an input or as another output is refused before
// anything is written; the values of a --params set are checked, naming the file and the line; a
// flat spectrum, an impossible temperature and a hard link planted at NMR.CSV are refused; a series
// too large for the memory ends with a message naming its list.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "CalcFixtures.h"
#include "RunBatch.h"

namespace velq {
namespace {

using testing::BatchRun;
using testing::ReadWholeFile;
using testing::RunBatch;
using testing::ScratchFolder;

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Two lines 2 Hz apart on a small baseline, "frequency,intensity".
std::string TwoLines()
{
    std::string text;
    char buffer[64];
    for (int i = 0; i <= 60; ++i) {
        const double x = -6 + 0.2 * i;
        const double y = 0.05 + 1 / (1 + (x - 1) * (x - 1)) + 1 / (1 + (x + 1) * (x + 1));
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, x).ptr);
        text += ',';
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, y).ptr);
        text += '\n';
    }
    return text;
}

// Every file under the folder with its content.
std::map<std::string, std::string> Contents(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[entry.path().string()] = ReadWholeFile(entry.path().string());
    return files;
}

std::string WithFolder(std::string text, const std::string& folder)
{
    for (std::size_t at; (at = text.find("{d}")) != std::string::npos;)
        text.replace(at, 3, folder);
    return text;
}

// The measured spectrum m.csv (with a second name, m-again.csv), a set, a series list of two spectra,
// a folder sub/ holding n.csv with a second way to it, alias -> sub, and an empty folder out/.
class FileSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(folder / "m.csv", TwoLines());
        std::filesystem::create_hard_link(folder / "m.csv", folder / "m-again.csv");
        WriteFile(folder / "set.velq", "VELQ parameter set 1\nAJB=2\nDELTA=5\n");
        WriteFile(folder / "a.csv", TwoLines());
        WriteFile(folder / "b.csv", TwoLines());
        WriteFile(folder / "vt.txt", "a.csv 300\nb.csv 310\n");
        std::filesystem::create_directory(folder / "sub");
        WriteFile(folder / "sub/n.csv", TwoLines());
        std::filesystem::create_directory_symlink(folder / "sub", folder / "alias");
        std::filesystem::create_directory(folder / "out");
    }

    std::string Folder() const { return folder.path(); }

    ScratchFolder folder;
};

struct ClashCase {
    const char* name;
    const char* arguments; // {d} is the folder
    const char* message;   // after "velq-batch: "
};

const ClashCase kClashes[] = {
    {"ResidualOverTheMeasuredSpectrum", "--fit {d}/m.csv --vary DELTA --residual {d}/m.csv",
     "--residual would replace the file of --fit, '{d}/m.csv': an output never replaces an input"},
    {"ThePathWithDotDot", "--fit {d}/m.csv --vary DELTA --residual {d}/sub/../m.csv",
     "--residual would replace the file of --fit, '{d}/sub/../m.csv': an output never replaces an input"},
    {"ASecondNameOfTheSpectrum", "--fit {d}/m.csv --vary DELTA --residual {d}/m-again.csv",
     "--residual would replace the file of --fit, '{d}/m-again.csv': an output never replaces an input"},
    {"ThroughALinkToItsFolder", "--fit {d}/sub/n.csv --vary DELTA --residual {d}/alias/n.csv",
     "--residual would replace the file of --fit, '{d}/alias/n.csv': an output never replaces an input"},
    {"FittedSetOverTheSpectrum", "--fit {d}/m.csv --vary DELTA --save-params {d}/m.csv",
     "--save-params would replace the file of --fit, '{d}/m.csv': an output never replaces an input"},
    {"ResidualOverTheStartSet", "--fit {d}/m.csv --vary DELTA --params {d}/set.velq --residual {d}/./set.velq",
     "--residual would replace the file of --params, '{d}/./set.velq': an output never replaces an input"},
    {"FitOutputsTogether", "--fit {d}/m.csv --vary DELTA --residual {d}/fit.png --plot {d}/out/../fit.png",
     "--residual and --plot name the same file, '{d}/out/../fit.png': each output needs a file of its own"},
    {"ExportOverTheSet", "--params {d}/set.velq --jcamp {d}/set.velq",
     "--jcamp would replace the file of --params, '{d}/set.velq': an output never replaces an input"},
    {"SetAndExportTogether", "--save-params {d}/out.jdx --jcamp {d}/out.jdx",
     "--save-params and --jcamp name the same file, '{d}/out.jdx': each output needs a file of its own"},
    {"DiagnosticFileOverTheSet", "--out {d} --params {d}/NMR.CSV",
     "--out would replace the file of --params, '{d}/NMR.CSV': an output never replaces an input"},
    {"ExportOverTheLog", "--out {d}/alias --jcamp {d}/sub/NMR.LOG",
     "--out and --jcamp name the same file, '{d}/sub/NMR.LOG': each output needs a file of its own"},
    {"PlotOverTheSet", "--params {d}/set.velq --plot {d}/set.velq.png --save-params {d}/set.velq.png",
     "--save-params and --plot name the same file, '{d}/set.velq.png': each output needs a file of its own"},
    {"TableOverTheList", "--series {d}/vt.txt --save-series {d}/vt.txt",
     "--save-series would replace the file of --series, '{d}/vt.txt': an output never replaces an input"},
    {"TableOverASpectrum", "--series {d}/vt.txt --save-series {d}/b.csv",
     "--save-series would replace the file of the spectrum on line 2 of --series, '{d}/b.csv': an output never "
     "replaces an input"},
    {"TableAndPlotTogether", "--series {d}/vt.txt --save-series {d}/out/c.pdf --plot {d}/out/c.pdf",
     "--save-series and --plot name the same file, '{d}/out/c.pdf': each output needs a file of its own"},
    {"TableOverTheStartSet", "--series {d}/vt.txt --params {d}/set.velq --save-series {d}/set.velq",
     "--save-series would replace the file of --params, '{d}/set.velq': an output never replaces an input"},
};

class FileClash : public FileSafety, public ::testing::WithParamInterface<ClashCase> {};

TEST_P(FileClash, IsBadUsageAndWritesNothing)
{
    const std::map<std::string, std::string> before = Contents(Folder());
    const BatchRun run = RunBatch(WithFolder(GetParam().arguments, Folder()));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "velq-batch: " + WithFolder(GetParam().message, Folder()) + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Contents(Folder()), before) << "no file changed, none made";
}

INSTANTIATE_TEST_SUITE_P(Table, FileClash, ::testing::ValuesIn(kClashes),
                         [](const auto& info) { return std::string(info.param.name); });

// The set is read completely before it is saved: updating it in place is allowed.
TEST_F(FileSafety, ASetMayBeSavedOverItself)
{
    const BatchRun run =
        RunBatch("--params " + (folder / "set.velq") + " --save-params " + (folder / "set.velq") + " AJB=4 FINC=1");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string set = ReadWholeFile(folder / "set.velq");
    EXPECT_NE(set.find("\nAJB=4\n"), std::string::npos) << set;
    EXPECT_NE(set.find("\nDELTA=5\n"), std::string::npos) << set;
}

// A value of the set that Calculate would refuse is named with the file, the line and what the file
// holds there, by every command, before anything runs; a value given again on the command line is
// not the file's.
struct SetValueCase {
    const char* name;
    std::string line; // the set's second line
    const char* message;
};

const SetValueCase kSetValues[] = {
    {"Overflow", "AJB=1e400", "'{d}/bad.velq' line 2: AJB: '1e400': Floating point overflow.\n"},
    {"NotANumber", "AJB=2,5x", "'{d}/bad.velq' line 2: AJB: '2,5x' is not a valid floating point value.\n"},
    {"NulInTheText", std::string("AJB=1") + '\0' + "x",
     "'{d}/bad.velq' line 2: AJB: '1?x' is not a valid floating "
     "point value.\n"},
};

const char* const kCommandsWithASet[] = {
    "--params {d}/bad.velq",
    "--fit {d}/m.csv --vary DELTA --params {d}/bad.velq",
    "--series {d}/vt.txt --params {d}/bad.velq",
#ifdef VELQ_PLOT_EXPORT
    "--params {d}/bad.velq --plot {d}/p.png",
#endif
};

class SetValue : public FileSafety, public ::testing::WithParamInterface<SetValueCase> {};

TEST_P(SetValue, IsNamedWithFileLineAndTextByEveryCommand)
{
    WriteFile(folder / "bad.velq", "VELQ parameter set 1\n" + GetParam().line + "\n");
    for (const char* command : kCommandsWithASet) {
        const BatchRun run = RunBatch(WithFolder(command, Folder()));
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.err, WithFolder(GetParam().message, Folder())) << command;
        EXPECT_EQ(run.out, "") << command;
    }
    const BatchRun given = RunBatch("--params " + (folder / "bad.velq") + " AJB=2 FINC=1");
    EXPECT_EQ(given.status, 0) << given.err;
}

INSTANTIATE_TEST_SUITE_P(Table, SetValue, ::testing::ValuesIn(kSetValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Input that would give a result of no meaning, refused before the fit with the file (and line).
struct AbsurdCase {
    const char* name;
    const char* file;
    const char* content;
    const char* arguments;
    const char* message;
};

const AbsurdCase kAbsurd[] = {
    {"AllZeroSpectrum", "flat.csv", "-2,0\n-1,0\n0,0\n1,0\n2,0\n3,0\n", "--fit {d}/flat.csv --vary DELTA",
     "'{d}/flat.csv': the spectrum is flat: every measured point has the intensity 0, so there are no lines to "
     "fit.\n"},
    {"ConstantInsideTheRange", "flat.csv", "-2,7\n-1,7\n0,7\n1,7\n2,3\n3,1\n",
     "--fit {d}/flat.csv --vary DELTA --range -2:1",
     "'{d}/flat.csv': the spectrum is flat: every measured point inside the fit ranges has the intensity 7, so "
     "there are no lines to fit.\n"},
    {"FlatSpectrumOfASeries", "zero.csv", "-2,0\n-1,0\n0,0\n1,0\n2,0\n3,0\n", "--series {d}/flat.txt",
     "'{d}/flat.txt' line 2: the spectrum is flat: every measured point has the intensity 0, so there are no "
     "lines to fit.\n"},
    {"TemperatureOfNoSpectrometer", "hot.txt", "a.csv 300\nb.csv 1e308\n", "--series {d}/hot.txt",
     "'{d}/hot.txt' line 2: the temperature 1E308 K lies outside 1 to 2000 K, which a spectrometer reaches.\n"},
    {"TemperatureNearZero", "cold.txt", "a.csv 1e-308\nb.csv 300\n", "--series {d}/cold.txt",
     "'{d}/cold.txt' line 1: the temperature 1E-308 K lies outside 1 to 2000 K, which a spectrometer reaches.\n"},
};

class AbsurdInput : public FileSafety, public ::testing::WithParamInterface<AbsurdCase> {};

TEST_P(AbsurdInput, IsAnErrorNamingTheFile)
{
    WriteFile(folder / GetParam().file, GetParam().content);
    WriteFile(folder / "flat.txt", "a.csv 300\nzero.csv 310\n");
    const BatchRun run = RunBatch(WithFolder(GetParam().arguments, Folder()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, WithFolder(GetParam().message, Folder()));
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, AbsurdInput, ::testing::ValuesIn(kAbsurd),
                         [](const auto& info) { return std::string(info.param.name); });

// --out DIR: a hard link planted at NMR.CSV or NMR.LOG is refused like a symbolic link, and the file
// it names keeps its content; velq-batch says which of the two files it was.
TEST_F(FileSafety, AHardLinkAtADiagnosticFileIsRefusedNamingIt)
{
    for (const char* name : {"NMR.CSV", "NMR.LOG"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(folder / "out/NMR.CSV");
        std::filesystem::remove(folder / "out/NMR.LOG");
        std::filesystem::create_hard_link(folder / "m.csv", folder / ("out/" + std::string(name)));
        const BatchRun run = RunBatch("--out " + (folder / "out") + " FINC=1");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "'" + (folder / "out") + "/" + name + "': File access denied.\n");
        EXPECT_EQ(ReadWholeFile(folder / "m.csv"), TwoLines());
    }
}

// The sanitizers reserve far more address space than the limit below allows.
#if !defined(__SANITIZE_ADDRESS__)

// 2000 spectra of 6 points: the covariance of their 6002 values alone takes 288 MB, in a run limited
// to 150 MB. The run ends with one line naming the list and status 1, nothing of the solver's own.
TEST_F(FileSafety, ASeriesTooLargeForTheMemoryEndsWithAMessageNamingTheList)
{
    std::string list;
    for (int s = 0; s < 10000; ++s) {
        const std::string name = "p" + std::to_string(s) + ".txt";
        std::string points;
        for (int i = 0; i < 6; ++i)
            points += std::to_string(i - 3) + " " + std::to_string(((s * 7 + i * 13) % 17) / 17.0) + "\n";
        WriteFile(folder / name, points);
        list += name + " " + std::to_string(250 + 0.1 * s) + "\n";
    }
    WriteFile(folder / "long.txt", list);
    const BatchRun run =
        testing::RunBatchIn("ulimit -v 150000; LC_ALL=C", "--series " + (folder / "long.txt") + " --max-iterations 2");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "'" + (folder / "long.txt") +
                           "': There is not enough memory for a fit of 60000 points and 30002 fitted values.\n");
    EXPECT_EQ(run.out, "");
}

#endif

} // namespace
} // namespace velq
