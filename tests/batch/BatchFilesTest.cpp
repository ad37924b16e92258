// velq-batch with files: parameter sets saved and loaded, the JCAMP-DX export, and measured spectra
// printed with --read, run as a user runs them from a shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "CalcFixtures.h"
#include "GermanLocale.h"
#include "RunBatch.h"
#include "files/MeasuredSpectrum.h"
#include "files/ParameterSet.h"

namespace velq {
namespace {

using testing::BatchRun;
using testing::ReadWholeFile;
using testing::RunBatch;
using testing::ScratchFolder;

// The public JCAMP-DX files kept with the files tests.
std::string SharedJcamp(const std::string& name)
{
    return std::string(VELQ_REFERENCE_DIR) + "/../files/jcamp/" + name;
}

// The temporary stream closes at the end of the statement, so the content is written out before
// the next RunBatch starts. Binary mode keeps each "\n" as given.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Counts line ends, so a last line without one is not counted: "a\nb" gives 1.
std::size_t LineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(BatchFiles, SavedSetLoadsToTheSameSpectrumBitForBit)
{
    ScratchFolder folder;
    // Both runs write files of the same names, so each gets a folder of its own and the
    // comparisons below have two copies to read.
    std::filesystem::create_directory(folder / "first");
    std::filesystem::create_directory(folder / "second");
    // The arguments pass through a shell, hence the quotes around the title with a blank. YLABEL=
    // gives an empty text on purpose: it has to survive the saving as empty and not come back as a
    // default label.
    const BatchRun saved = RunBatch("--save-params " + (folder / "set.velq") + " --out " + (folder / "first") +
                                    " --jcamp " + (folder / "first.jdx") +
                                    " AJB=3.5 DELTA=7.25 RFF=2 FINC=0.05 PHASE=20 --select P14Re,P23Im,P12Im"
                                    " 'TITLE=AB set' YLABEL=");
    ASSERT_EQ(saved.status, 0) << saved.err;
    // No parameter, selection or label is typed here, so whatever the second run shares with the
    // first can come only from the set.
    const BatchRun loaded = RunBatch("--params " + (folder / "set.velq") + " --out " + (folder / "second") +
                                     " --jcamp " + (folder / "second.jdx"));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.err, saved.err);
    EXPECT_EQ(ReadWholeFile(folder / "second/NMR.CSV"), ReadWholeFile(folder / "first/NMR.CSV"));
    EXPECT_EQ(ReadWholeFile(folder / "second/NMR.LOG"), ReadWholeFile(folder / "first/NMR.LOG"));
    // The export carries every parameter to the last bit and the plot title the set gave.
    const std::string jcamp = ReadWholeFile(folder / "second.jdx");
    EXPECT_EQ(jcamp, ReadWholeFile(folder / "first.jdx"));
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the title is the first line of the export.
    EXPECT_EQ(jcamp.rfind("##TITLE=AB set\n", 0), 0u);
    // Made for no measured spectrum, the export has no spectrometer scale to give.
    EXPECT_EQ(jcamp.find("##.OBSERVE FREQUENCY"), std::string::npos);
    EXPECT_EQ(jcamp.find("##.SHIFT REFERENCE"), std::string::npos);

    // A set the window opens, with what was used.
    const ParameterSet set = ReadParameterSet(folder / "set.velq", '.');
    EXPECT_EQ(set.texts[ParameterId::AJB], "3.5");
    // FMIN was not typed: the set also holds the parameters left at their defaults, as texts
    // ("-10.0") and not as reformatted numbers.
    EXPECT_EQ(set.texts[ParameterId::FMIN], "-10.0");
    EXPECT_EQ(set.plotTexts[0], "AB set");
    // The label not typed keeps its default text, while the one typed as empty stays empty.
    EXPECT_EQ(set.plotTexts[1], "X axis label (Frequency)");
    EXPECT_EQ(set.plotTexts[2], "");
    EXPECT_TRUE(set.boxes.densityMatrixSelect);
    EXPECT_TRUE(set.boxes[DensityComponent::P23Im]);
    // P13Im was not in the --select list; this shows that the set keeps the selection itself and
    // does not simply tick every component.
    EXPECT_FALSE(set.boxes[DensityComponent::P13Im]);
    EXPECT_TRUE(set.boxes.specDump);
}

TEST(BatchFiles, ArgumentsAndSelectOverrideTheSet)
{
    ScratchFolder folder;
    const std::string set = folder / "set.velq";
    ASSERT_EQ(RunBatch("--save-params " + set + " AJB=3.5 FINC=0.05 --select P14Re").status, 0);
    // The expected output comes from a run without a set, in which AJB=4 is typed and the other
    // arguments are those the set was saved with.
    const BatchRun direct = RunBatch("AJB=4 FINC=0.05 --select P14Re");
    ASSERT_EQ(direct.status, 0);
    // NAME=TEXT overrides the set wherever it stands.
    EXPECT_EQ(RunBatch("--params " + set + " AJB=4").out, direct.out);
    EXPECT_EQ(RunBatch("AJB=4 --params " + set).out, direct.out);
    // Shows that AJB changes the output at all; without this the two comparisons above would also
    // pass if both values gave the same lines.
    EXPECT_NE(RunBatch("--params " + set).out, direct.out);
    // A typed --select replaces the set's selection and is not added to it: the expected run
    // selects P12Im alone, without the saved P14Re. AJB=3.5 still comes from the set.
    EXPECT_EQ(RunBatch("--params " + set + " --select P12Im").out, RunBatch("AJB=3.5 FINC=0.05 --select P12Im").out);
}

TEST(BatchFiles, SetSavedWithCommaDecimalsGivesTheSameSpectrumUnderTheCLocale)
{
    ScratchFolder folder;
    // The DECIMAL line decides how the numbers after it are read, so "1,5" is 1.5 whatever the
    // locale of the run. The cases include a number with no separator (5) and one with an exponent
    // (2,5E-1, which is 0.25). Parameters the file leaves out must come out as in a run that does
    // not name them.
    WriteFile(folder / "german.velq", "VELQ parameter set 1\nDECIMAL=,\nAJB=1,5\nDELTA=6,25\nFINC=0,05\nFMIN=-5,0\n"
                                      "FMAX=5\nRFF=2,5E-1\n");
    const BatchRun loaded = RunBatch("--params " + (folder / "german.velq"));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const BatchRun typed = RunBatch("AJB=1.5 DELTA=6.25 FINC=0.05 FMIN=-5.0 FMAX=5 RFF=2.5E-1");
    ASSERT_EQ(typed.status, 0);
    // From -5 to 5 in steps of 0.05 there are 200 steps, hence 201 points, and standard output
    // holds one line for each and nothing else.
    EXPECT_EQ(LineCount(loaded.out), 201u);
    EXPECT_EQ(loaded.out, typed.out);
}

// A set saved on a German desktop opens on an English one and gives the same spectrum: the JCAMP-DX
// export, written the same in every locale, shows it to the last bit of every parameter.
TEST(BatchFiles, SetSavedInACommaLocaleGivesTheSameSpectrumInTheCLocale)
{
    const std::optional<std::string> german = testing::GermanLocaleEnvironment();
    // Without the locale the test fails rather than being passed over, as the rest would then
    // compare nothing of interest.
    ASSERT_TRUE(german) << "no German locale, and none could be compiled";
    ScratchFolder folder;
    // The locale setting has to stand before the program in the shell command, so it holds for
    // this one run and the later RunBatch is not touched by it. "2>&1" follows the ">" so that
    // both streams end up in the file shown on failure.
    const std::string command = *german + " " + VELQ_BATCH_PROGRAM + " --save-params " + (folder / "de.velq") +
                                " --jcamp " + (folder / "de.jdx") + " AJB=1,5 DELTA=6,25 FINC=0,05 RFF=0,3 >" +
                                (folder / "out") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadWholeFile(folder / "out");
    const std::string set = ReadWholeFile(folder / "de.velq");
    // The leading "\n" ties each name to the start of a line, so a longer name that ends in the
    // same letters cannot match.
    EXPECT_NE(set.find("\nDECIMAL=,\n"), std::string::npos);
    EXPECT_NE(set.find("\nAJB=1,5\n"), std::string::npos);
    // FNORM was not typed, so its default text is written with the comma too; a "1.0" here would
    // contradict the DECIMAL line of the same file.
    EXPECT_NE(set.find("\nFNORM=1,0\n"), std::string::npos);

    // Only the set and the export file are named: the numbers with commas have to be understood
    // from the set's own DECIMAL line.
    const BatchRun loaded = RunBatch("--params " + (folder / "de.velq") + " --jcamp " + (folder / "c.jdx"));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(ReadWholeFile(folder / "c.jdx"), ReadWholeFile(folder / "de.jdx"));
    // Equal exports could still both hold a wrong value; this pins the typed 1,5 to 1.5.
    EXPECT_NE(ReadWholeFile(folder / "c.jdx").find("\n$$ AJB = 1.5\n"), std::string::npos);
}

// --read prints the points the reader gives, each number in its shortest exact text.
TEST(BatchFiles, ReadPrintsEveryPointOfASharedFile)
{
    for (const auto& [name, points] :
         {std::pair{"lancashire_o04.jdx", 8192u}, std::pair{"nmrdataset1_N-formylpiperidine_1h.dx", 32768u}}) {
        SCOPED_TRACE(name);
        const BatchRun run = RunBatch("--read " + SharedJcamp(name));
        ASSERT_EQ(run.status, 0) << run.err;
        // One line for each point also means that no heading goes to standard output; the summary
        // is looked for on standard error below.
        ASSERT_EQ(LineCount(run.out), points);
        const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(SharedJcamp(name));
        std::string expected;
        // The shortest text of a double has at most 24 characters ("-2.2250738585072014e-308"), so
        // 32 is enough and the error code of to_chars need not be looked at.
        char number[32];
        for (std::size_t i = 0; i < spectrum.frequency.size(); ++i) {
            // to_chars writes no terminating null; the text ends at the pointer it returns, so the
            // two pointers are appended as a range.
            expected.append(number, std::to_chars(number, number + sizeof number, spectrum.frequency[i]).ptr);
            expected += ',';
            expected.append(number, std::to_chars(number, number + sizeof number, spectrum.intensity[i]).ptr);
            expected += '\n';
        }
        EXPECT_EQ(run.out, expected);
        EXPECT_NE(run.err.find("title: " + spectrum.meta.title + "\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("points: " + std::to_string(points) + ", from "), std::string::npos) << run.err;
    }
    const BatchRun bruker = RunBatch("--read " + SharedJcamp("jcampconverter_chloroethanol_difdup.dx"));
    EXPECT_NE(bruker.err.find("\ntemperature: 296.7 K\n"), std::string::npos) << bruker.err;
    EXPECT_NE(bruker.err.find("\nobserve frequency: 400.1321303162 MHz\n"), std::string::npos) << bruker.err;
}

// What the file summary says besides the points: where the ppm axis comes from, and each warning of
// the reader, in the reader's own words.
TEST(BatchFiles, ReadSaysWhereThePpmScaleComesFromAndPrintsEveryWarning)
{
    for (const char* name : {"chemspectra_1H.edit.jdx", "nmrdataset1_N-formylpiperidine_1h.dx", "lancashire_o04.jdx"}) {
        SCOPED_TRACE(name);
        const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(SharedJcamp(name));
        // ppmScale is optional and is dereferenced below, so the test has to stop here when a file
        // gives none.
        ASSERT_TRUE(spectrum.meta.ppmScale);
        const BatchRun run = RunBatch("--read " + SharedJcamp(name));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("\nppm scale: " + spectrum.meta.ppmScale->source + "; from "), std::string::npos)
            << run.err;
        // The loop checks nothing for a file without warnings, which is why one known warning is
        // also spelled out after it.
        for (const std::string& warning : spectrum.warnings)
            EXPECT_NE(run.err.find("\nwarning: " + warning + "\n"), std::string::npos) << run.err;
    }
    // The point numbers chemspectra writes where X values belong, as the README promises.
    const BatchRun chemspectra = RunBatch("--read " + SharedJcamp("chemspectra_1H.edit.jdx"));
    EXPECT_NE(chemspectra.err.find("\nwarning: the X values at the line starts are point numbers (counting down "
                                   "from 65536), not X values"),
              std::string::npos)
        << chemspectra.err;
    // The piperidine's reference puts its first point at 9.007667 ppm.
    const BatchRun piperidine = RunBatch("--read " + SharedJcamp("nmrdataset1_N-formylpiperidine_1h.dx"));
    EXPECT_NE(piperidine.err.find("\nppm scale: ##.SHIFT REFERENCE: point 1 at 9.007667 ppm; from 9.007667 ppm to "),
              std::string::npos)
        << piperidine.err;
}

TEST(BatchFiles, ReadPrintsATwoColumnFileAndItsWarnings)
{
    ScratchFolder folder;
    // The semicolon separates the fields and the comma is the decimal separator, so "0,5;-3e-2" is
    // the point 0.5, -0.03. The heading line gives no point. The output uses "." and "," whatever
    // the input used.
    WriteFile(folder / "points.csv", "Hz;intensity\n1,5;2\n0,5;-3e-2\n2;1\n");
    const BatchRun run = RunBatch("--read " + (folder / "points.csv"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "1.5,2\n0.5,-0.03\n2,1\n");
    // 1.5, 0.5, 2 goes down and then up. That is a warning and no error: the status stays 0 and
    // the points keep the order of the file.
    EXPECT_NE(run.err.find("warning: the frequencies neither only increase nor only decrease\n"), std::string::npos)
        << run.err;
}

// One refused run. The texts are std::string and not literals because some are put together from
// the folder of the shared files.
struct RefusalCase {
    const char* name;
    std::string arguments;
    std::string error; // the whole of standard error
};

class BatchFileRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Standard error is compared whole, so an extra line fails as well, and standard output must stay
// empty so that a pipe never receives part of a result.
TEST_P(BatchFileRefusals, EndWithStatus1AndTheMessage)
{
    const BatchRun run = RunBatch(GetParam().arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, GetParam().error);
    EXPECT_EQ(run.out, "");
}

// Paths under /no stand for folders that do not exist. In JcampIntoMissingFolder the calculation
// itself succeeds, so its summary comes first (FINC=1 from -10 to 10 gives 21 points) and the
// failed save follows as the last line. /dev/null can be opened, yet is refused for not being a
// regular file.
const RefusalCase kRefusals[] = {
    {"Fid", "--read " + SharedJcamp("lancashire_ofid4.jdx"),
     "'" + SharedJcamp("lancashire_ofid4.jdx") +
         "': this is an NMR FID (a free induction decay, the signal in time), not a spectrum; open the spectrum "
         "transformed from it.\n"},
    {"MissingSpectrum", "--read /no/such.jdx", "Cannot open '/no/such.jdx': No such file or directory.\n"},
    {"MissingSet", "--params /no/such.velq", "Cannot open '/no/such.velq': No such file or directory.\n"},
    {"SetIntoMissingFolder", "--save-params /no/such/set.velq",
     "Cannot save '/no/such/set.velq': No such file or directory.\n"},
    {"JcampIntoMissingFolder", "FINC=1 --jcamp /no/such/spectrum.jdx",
     "Calculation Finished\nSolved 16 simultaneous equations at each of 21 points\nNow Plot or Print\n\n"
     "Original ZOLB ICL 1905E mainframe calculation time  10  seconds\n"
     "Cannot save '/no/such/spectrum.jdx': No such file or directory.\n"},
    {"DeviceAsSet", "--params /dev/null", "'/dev/null' is not a regular file.\n"},
};

// The name becomes part of the test's name, so it must be unique in the table and made of letters
// and digits only.
INSTANTIATE_TEST_SUITE_P(Table, BatchFileRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BatchFiles, MalformedSetEndsTheRunWithFileAndLine)
{
    ScratchFolder folder;
    WriteFile(folder / "bad.velq", "VELQ parameter set 1\nAJB 1\n");
    const BatchRun run = RunBatch("--params " + (folder / "bad.velq"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "'" + (folder / "bad.velq") + "' line 2: a line must be NAME=TEXT, not 'AJB 1'\n");
}

// A FIFO nobody writes to would block a plain open for ever; every file option refuses it at once.
TEST(BatchFiles, FifoFailsAtOnceNamingTheFile)
{
    ScratchFolder folder;
    const std::string fifo = folder / "fifo";
    // If the FIFO were not made, the runs would report a missing file instead, so the test stops
    // here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& arguments :
         {"--read " + fifo, "--params " + fifo, "--params " + fifo + " --plot " + (folder / "plot.png")}) {
        // A run that blocked on the FIFO would hold up the whole test program, hence a run with a
        // limit in place of RunBatch.
        const BatchRun run = testing::RunBatchWithin(20, arguments);
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_EQ(run.err, "'" + fifo + "' is not a regular file.\n") << arguments;
        EXPECT_EQ(run.out, "") << arguments;
    }
}

TEST(BatchFiles, JcampExportReadsBackAndReplacesStandardOutput)
{
    ScratchFolder folder;
    // The default range of -10 to 10 in steps of 0.1 gives the 201 points expected below.
    const BatchRun run = RunBatch("FINC=0.1 'TITLE=export test' --jcamp " + (folder / "spectrum.jdx"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(folder / "spectrum.jdx");
    EXPECT_EQ(spectrum.frequency.size(), 201u);
    // An exact comparison: the first frequency must come through the export and the reader without
    // any rounding error.
    EXPECT_EQ(spectrum.frequency.front(), -10);
    EXPECT_EQ(spectrum.meta.title, "export test");
}

// One wrong command line and the start of what standard error must say; the usage text after that
// start may change freely.
struct UsageCase {
    const char* arguments;
    const char* errorStart;
};

// A file option fails alike when nothing follows it and when the shell hands over an empty
// argument (''). --read is refused with other arguments on either side of it. The status is 2 and
// not 1, so a.jdx need not exist: the command line is turned down before the file matters.
const UsageCase kUsage[] = {
    {"--read", "velq-batch: --read needs a file\nusage: velq-batch"},
    {"--params ''", "velq-batch: --params needs a file\nusage:"},
    {"AJB=1 --save-params", "velq-batch: --save-params needs a file\nusage:"},
    {"--jcamp", "velq-batch: --jcamp needs a file\nusage:"},
    {"--read a.jdx AJB=1", "velq-batch: --read FILE takes no other arguments\nusage:"},
    {"--out /tmp --read a.jdx", "velq-batch: --read FILE takes no other arguments\nusage:"},
};

class BatchFileUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(BatchFileUsage, Status2AndTheUsage)
{
    const BatchRun run = RunBatch(GetParam().arguments);
    EXPECT_EQ(run.status, 2);
    // Cuts the output to the length of the expected start, so a failure shows just the two
    // beginnings; a shorter output is compared as it is.
    EXPECT_EQ(run.err.substr(0, std::string(GetParam().errorStart).size()), GetParam().errorStart);
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, BatchFileUsage, ::testing::ValuesIn(kUsage));

TEST(BatchFiles, UsageNamesTheFileOptions)
{
    // Help that was asked for goes to standard output, unlike the usage after a wrong command
    // line, which goes to standard error.
    const BatchRun run = RunBatch("--help");
    for (const char* option : {"--params FILE", "--save-params FILE", "--jcamp FILE", "velq-batch --read FILE"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// --read and --fit name every format the readers know, as the window's open dialog does.
TEST(BatchFiles, UsageNamesEveryFormatTheReadersKnow)
{
    std::string help = RunBatch("--help").out;
    // Both sides are put in lower case, so the help may write a format's name with other capitals
    // than the list does. The lambda takes unsigned char because tolower is undefined for negative
    // values.
    std::transform(help.begin(), help.end(), help.begin(), [](unsigned char c) { return std::tolower(c); });
    // Walks the readers' own list, so a format added there fails this test until the help names
    // it.
    for (const SpectrumFileFormat& format : SpectrumFileFormats()) {
        std::string name = format.name;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_NE(help.find(name), std::string::npos) << format.name;
    }
    // Checked by itself, since the loop looks only for the names in the list.
    EXPECT_NE(help.find("experiment folder"), std::string::npos);
}

#ifdef VELQ_PLOT_EXPORT
// The plot export reads the set too: its plot texts and its "Normalise Intensity" box draw the same
// picture as the options typed.
TEST(BatchFiles, PlotFromASetDrawsAsTheTypedOptions)
{
    ScratchFolder folder;
    const BatchRun saved = RunBatch("--save-params " + (folder / "set.velq") + " --plot " + (folder / "a.png") +
                                    " --size 320x240 --normalise 'TITLE=from a set' AJB=3 FINC=0.1");
    ASSERT_EQ(saved.status, 0) << saved.err;
    // The size is the same in both runs, as pictures of different sizes could not match; the
    // title, the box and the parameters come from the set.
    const BatchRun loaded =
        RunBatch("--params " + (folder / "set.velq") + " --plot " + (folder / "b.png") + " --size 320x240");
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const std::string picture = ReadWholeFile(folder / "a.png");
    // Two empty files would also compare equal, so the first picture must have content.
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(ReadWholeFile(folder / "b.png"), picture);
    // Without the set's boxes and texts the picture differs.
    ASSERT_EQ(RunBatch("--plot " + (folder / "c.png") + " --size 320x240 AJB=3 FINC=0.1").status, 0);
    // The same parameters without --normalise and the title must draw something else; otherwise
    // the match above would not show that the set's box and texts were used.
    EXPECT_NE(ReadWholeFile(folder / "c.png"), picture);
}
#endif

} // namespace
} // namespace velq
