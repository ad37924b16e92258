// The JCAMP-DX reader on small files written by hand, one per rule: each compression form with its
// values worked out from the rules, the Y check, the table forms, compound files, units, and every
// kind of fault with the line it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/FileErrors.h"
#include "files/JcampReader.h"
#include "files/MeasuredSpectrum.h"

namespace velq {
namespace {

// A spectrum block with the usual labels in front of the data lines given.
std::string XyDataFile(const std::string& data, const std::string& extra = "", const std::string& firstX = "10",
                       const std::string& lastX = "16", const std::string& units = "HZ")
{
    return "##TITLE=hand made\n"
           "##JCAMP-DX=4.24\n"
           "##DATA TYPE=NMR SPECTRUM\n"
           "##XUNITS=" +
           units +
           "\n"
           "##YUNITS=ARBITRARY UNITS\n"
           "##XFACTOR=1\n"
           "##YFACTOR=1\n"
           "##FIRSTX=" +
           firstX +
           "\n"
           "##LASTX=" +
           lastX + "\n" + extra + "##XYDATA=(X++(Y..Y))\n" + data + "##END=\n";
}

std::string WithYFactor(std::string text, const std::string& factor)
{
    // The 12 characters replaced are the whole line with its line break, so the line numbers stay
    // as XyDataFile sets them. In a text without exactly this line find gives npos, and replace
    // throws.
    return text.replace(text.find("##YFACTOR=1\n"), 12, "##YFACTOR=" + factor + "\n");
}

MeasuredSpectrum Read(const std::string& text)
{
    // The name reaches the messages and the sourceFile of the metadata; no file of that name is
    // needed.
    return ParseJcampSpectrum(text, "hand.jdx");
}

std::string ErrorOf(const std::string& text)
{
    // FileFormatError alone is caught: another exception fails the test instead of passing for a
    // refusal. The text returned on success matches no message in the tables, so input accepted by
    // mistake shows as a difference.
    try {
        Read(text);
    } catch (const FileFormatError& error) {
        return error.what();
    }
    return "(read without error)";
}

struct FormCase {
    const char* name;
    const char* data; // the lines after ##XYDATA=
    std::vector<double> values;
};

// Each value below is worked out by hand from the rules: SQZ @=0 A..I=1..9 a..i=-1..-9 start a value;
// DIF %=0 J..R=1..9 j..r=-1..-9 add to the one before; DUP S..Z=1..8 s=9 give how often the value
// (or the difference) before occurs in all; a line ending in DIF repeats its last value first on the
// next line.
const FormCase kForms[] = {
    {"AffnWithBlanks", "10 1 2\n14 3 4\n", {1, 2, 3, 4}},
    {"AffnCommas", "10,1,2\n14,3,4\n", {1, 2, 3, 4}},
    {"AffnDecimalsAndExponents", "10 1.5 -2.5e1\n14 3E+00 .5\n", {1.5, -25, 3, 0.5}},
    {"PacSignsSeparate", "10+1+2-3\n14-4\n", {1, 2, -3, -4}},
    {"Sqz", "10A1B2c3@\n", {11, 22, -33, 0}},
    {"SqzWithE", "10E1A\n12e\n", {51, 1, -5}},
    {"DifWithYCheck", "10A0J1J1\n13C2J1\n", {10, 21, 32, 43}},
    {"DifDup", "10@JU\n13C%\n", {0, 1, 2, 3, 3}},
    {"DupOfAbsolute", "10A0V\n", {10, 10, 10, 10}},
    {"DifDownwards", "10A00j1k\n13H7%\n", {100, 89, 87, 87}},
    {"CheckOnlyLastLine", "10A0J0\n12B0\n", {10, 20}},
    {"CommentsAndBlankLines", "10 1 2 $$ first two\n\n$$ a note\n14 3 4\n", {1, 2, 3, 4}},
};

class JcampForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(JcampForms, DecodeToTheHandWorkedValues)
{
    const FormCase& c = GetParam();
    // The count is taken from the expected values, so a decoder that yields too many or too few
    // also trips the reader's count check.
    const std::string extra = "##NPOINTS=" + std::to_string(c.values.size()) + "\n";
    const MeasuredSpectrum spectrum = Read(XyDataFile(c.data, extra));
    EXPECT_EQ(spectrum.intensity, c.values);
    // The streamed text is evaluated when the check has failed, which means that front() has an
    // element to return.
    EXPECT_TRUE(spectrum.warnings.empty()) << spectrum.warnings.front();
}

INSTANTIATE_TEST_SUITE_P(Table, JcampForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JcampReader, AxisFromFirstAndLastXNotFromTheLineStarts)
{
    // The line starts count points, as some writers do; the axis comes from FIRSTX, LASTX and n.
    const MeasuredSpectrum spectrum = Read(XyDataFile("4 1 2\n2 3 4\n", "##NPOINTS=4\n", "100", "70"));
    // Four points from 100 to 70 make a step of (70 - 100) / 3 = -10. The line starts 4 and 2 take
    // no part in it; the warnings that such point numbers raise are checked in kHabits.
    EXPECT_EQ(spectrum.frequency, (std::vector<double>{100, 90, 80, 70}));
    EXPECT_EQ(spectrum.meta.xUnits, "HZ");
}

TEST(JcampReader, FactorsScaleTheValues)
{
    const std::string text = WithYFactor(XyDataFile("10 4 -8\n", "##NPOINTS=2\n"), "0.25");
    EXPECT_EQ(Read(text).intensity, (std::vector<double>{1, -2}));
}

TEST(JcampReader, PpmBecomesHertzWithTheObserveFrequency)
{
    const MeasuredSpectrum spectrum =
        Read(XyDataFile("1 1 2 3\n", "##.OBSERVE FREQUENCY=400\n##NPOINTS=3\n", "2", "1", "PPM"));
    // The three points are 2, 1.5 and 1 ppm, and ppm times the observe frequency in MHz is Hz: 1.5
    // * 400 = 600. xUnits still says PPM, since it records what the file used and not the unit of
    // frequency.
    EXPECT_EQ(spectrum.frequency, (std::vector<double>{800, 600, 400}));
    EXPECT_EQ(spectrum.meta.xUnits, "PPM");
    EXPECT_EQ(spectrum.meta.observeFrequencyMHz, 400.0);
}

TEST(JcampReader, LabelsComparedTheJcampWay)
{
    // Letter case, blanks, '-', '/' and '_' in a label do not count, so First-X is FIRSTX and xy
    // data is XYDATA. The unit hz is in lower case as well. There is no ##XFACTOR here, and the
    // points still land on 0 and 1.
    const std::string text = "##title= odd labels\n##JCAMPDX= 5.0\n##Data_Type= NMR Spectrum\n"
                             "##x units= hz\n##First-X= 0\n##LAST/X= 1\n##N POINTS= 2\n##Y_FACTOR= 2\n"
                             "##.Observe Nucleus= ^13C\n##xy data= (X++(Y..Y))\n0 1 2\n##end=\n";
    const MeasuredSpectrum spectrum = Read(text);
    EXPECT_EQ(spectrum.intensity, (std::vector<double>{2, 4}));
    EXPECT_EQ(spectrum.frequency, (std::vector<double>{0, 1}));
    EXPECT_EQ(spectrum.meta.title, "odd labels");
    EXPECT_EQ(spectrum.meta.nucleus, "^13C");
}

TEST(JcampReader, CrLfAndLoneCrLineEnds)
{
    // DIF lines with a Y check are used because their decoding depends on where one line ends and
    // the next begins.
    std::string text = XyDataFile("10A0J1J1\n13C2J1\n", "##NPOINTS=4\n");
    std::string crlf, cr;
    for (const char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // This copy has no line feed at all, so a reader that splits at line feeds alone would see
        // a single line.
        cr += c == '\n' ? '\r' : c;
    }
    EXPECT_EQ(Read(crlf).intensity, (std::vector<double>{10, 21, 32, 43}));
    EXPECT_EQ(Read(cr).intensity, (std::vector<double>{10, 21, 32, 43}));
}

TEST(JcampReader, MetadataAndTemperatureUnits)
{
    const std::string celsius = XyDataFile("10 1 2\n", "##NPOINTS=2\n##TEMPERATURE=25\n##ORIGIN=lab\n##OWNER=me\n");
    const MeasuredSpectrum a = Read(celsius);
    ASSERT_TRUE(a.meta.temperature);
    EXPECT_EQ(a.meta.temperature->value, 25);
    EXPECT_EQ(a.meta.temperature->unit, Temperature::Unit::Celsius);
    // 25 + 273.15 may round, so the comparison allows a few units in the last place.
    EXPECT_DOUBLE_EQ(a.meta.temperature->InKelvin(), 298.15);
    EXPECT_EQ(a.meta.origin, "lab");
    EXPECT_EQ(a.meta.owner, "me");
    EXPECT_EQ(a.meta.dataType, "NMR SPECTRUM");
    EXPECT_EQ(a.meta.sourceFile, "hand.jdx");

    // The TE label is read as kelvin, while ##TEMPERATURE above was read as degrees Celsius.
    const MeasuredSpectrum b = Read(XyDataFile("10 1 2\n", "##NPOINTS=2\n##$TE= 296.7\n"));
    ASSERT_TRUE(b.meta.temperature);
    EXPECT_EQ(b.meta.temperature->unit, Temperature::Unit::Kelvin);
    EXPECT_EQ(b.meta.temperature->InKelvin(), 296.7);
}

TEST(JcampReader, XyPointsPairsWithFactors)
{
    // The pairs are separated by a semicolon or a line break, with or without a blank after the
    // comma. No ##FIRSTX or ##LASTX is needed, because every point brings its own X.
    const std::string text = "##TITLE=pairs\n##JCAMP-DX=5.01\n##DATA TYPE=NMR SPECTRUM\n##XUNITS=HZ\n"
                             "##XFACTOR=2\n##YFACTOR=0.5\n##NPOINTS=3\n##XYPOINTS=(XY..XY)\n"
                             "1.5, 10; 2.5, 20\n3.5,30\n##END=\n";
    const MeasuredSpectrum spectrum = Read(text);
    EXPECT_EQ(spectrum.frequency, (std::vector<double>{3, 5, 7}));
    EXPECT_EQ(spectrum.intensity, (std::vector<double>{5, 10, 15}));
}

// Two pages, real and imaginary, each column with its own factor; the real one is read wherever it is.
std::string NtuplesFile(bool imaginaryFirst)
{
    const std::string real = "##PAGE=N=1\n##DATA TABLE=(X++(R..R)), XYDATA\n100 1 2 3\n";
    const std::string imaginary = "##PAGE=N=2\n##DATA TABLE=(X++(I..I)), XYDATA $$ imaginary\n100 7 8 9\n";
    return "##TITLE=tuples\n##JCAMP-DX=5.01\n##DATA TYPE=NMR SPECTRUM\n##DATA CLASS=NTUPLES\n"
           "##NTUPLES=NMR SPECTRUM\n"
           "##VAR_NAME=FREQUENCY, SPECTRUM/REAL, SPECTRUM/IMAG, PAGE NUMBER\n"
           "##SYMBOL=X, R, I, N\n"
           "##VAR_TYPE=INDEPENDENT, DEPENDENT, DEPENDENT, PAGE\n"
           "##VAR_FORM=AFFN, AFFN, AFFN, AFFN\n"
           "##VAR_DIM=3, 3, 3, 2\n"
           "##UNITS=HZ, ARBITRARY UNITS, ARBITRARY UNITS,\n"
           "##FIRST=100, 1, 7, 1\n##LAST=80, 3, 9, 2\n"
           "##FACTOR=1, 10, 100, 1\n" +
           (imaginaryFirst ? imaginary + real : real + imaginary) + "##END NTUPLES=NMR SPECTRUM\n##END=\n";
}

TEST(JcampReader, NtuplesTakesTheRealPageWithItsFactor)
{
    for (const bool imaginaryFirst : {false, true}) {
        const MeasuredSpectrum spectrum = Read(NtuplesFile(imaginaryFirst));
        // The values are 1, 2, 3 times 10. The imaginary page holds 7, 8, 9, and its factor would
        // make 100, 200, 300 of the real one.
        EXPECT_EQ(spectrum.intensity, (std::vector<double>{10, 20, 30})) << imaginaryFirst;
        EXPECT_EQ(spectrum.frequency, (std::vector<double>{100, 90, 80})) << imaginaryFirst;
    }
}

TEST(JcampReader, NtuplesPageOfPairs)
{
    const std::string text = "##TITLE=pairs\n##NTUPLES=NMR SPECTRUM\n##VAR_NAME=FREQUENCY, SPECTRUM/REAL\n"
                             "##SYMBOL=X, R\n##UNITS=PPM, ARBITRARY UNITS\n##FACTOR=0.5, 2\n##VAR_DIM=2, 2\n"
                             "##.OBSERVE FREQUENCY=100\n##PAGE=N=1\n##DATA TABLE=(XR..XR), PEAKS\n4, 1; 2, 3\n"
                             "##END NTUPLES=NMR SPECTRUM\n##END=\n";
    const MeasuredSpectrum spectrum = Read(text);
    // The X value 4 times the column's factor 0.5 is 2 ppm, and 2 ppm at 100 MHz are 200 Hz.
    EXPECT_EQ(spectrum.frequency, (std::vector<double>{200, 100}));
    EXPECT_EQ(spectrum.intensity, (std::vector<double>{2, 6}));
    EXPECT_EQ(spectrum.meta.xUnits, "PPM");
}

TEST(JcampReader, CompoundFileReadsItsSpectrumBlockAndSkipsPeakTables)
{
    const std::string peaks = "##TITLE=peaks\n##JCAMP-DX=5.01\n##DATA TYPE=NMRPEAKTABLE\n##DATA CLASS=PEAKTABLE\n"
                              "##XUNITS=HZ\n##NPOINTS=2\n##PEAKTABLE=(XY..XY)\n1, 5\n2, 6\n##END=\n";
    // A peak table stands on each side of the spectrum, so the block has to be chosen by its
    // content and not by its place.
    const std::string text = "##TITLE=compound\n##JCAMP-DX=5.01\n##DATA TYPE=LINK\n##BLOCKS=3\n" + peaks +
                             XyDataFile("10 1 2 3 4\n", "##NPOINTS=4\n##.OBSERVE FREQUENCY=400\n") + peaks + "##END=\n";
    const MeasuredSpectrum spectrum = Read(text);
    EXPECT_EQ(spectrum.intensity, (std::vector<double>{1, 2, 3, 4}));
    // This is the title of the block that was read, not that of the outer block, 'compound'.
    EXPECT_EQ(spectrum.meta.title, "hand made");
    EXPECT_TRUE(spectrum.warnings.empty());
}

TEST(JcampReader, PeakTableAloneIsRefused)
{
    const std::string text = "##TITLE=peaks\n##JCAMP-DX=5.01\n##DATA TYPE=NMR PEAK TABLE\n##XUNITS=HZ\n"
                             "##NPOINTS=2\n##PEAK TABLE=(XY..XY)\n1, 5\n2, 6\n##END=\n";
    EXPECT_EQ(ErrorOf(text), "'hand.jdx': this file holds only a peak table, a list of lines, not a spectrum's "
                             "line shape");
}

TEST(JcampReader, FidIsRefused)
{
    std::string text = XyDataFile("0 1 2\n", "##NPOINTS=2\n", "0", "1", "SECONDS");
    // The first match is in ##DATA TYPE, and the reader must go by it. SECONDS is not an accepted
    // X unit either, so the message about the FID has to come before one about the units, such as
    // OtherUnits in kFaults expects.
    text.replace(text.find("NMR SPECTRUM"), 12, "NMR FID");
    EXPECT_EQ(ErrorOf(text), "'hand.jdx': this is an NMR FID (a free induction decay, the signal in time), not a "
                             "spectrum; open the spectrum transformed from it");
}

TEST(JcampReader, PointCountOneOffIsMendedWithAWarning)
{
    // Four values against a declared 3 or 5 are mended, while NpointsFarOff in kFaults, 2 values
    // against a declared 10, is refused.
    for (const char* declared : {"3", "5"}) {
        const MeasuredSpectrum spectrum =
            Read(XyDataFile("10 1 2\n14 3 4\n", "##NPOINTS=" + std::string(declared) + "\n"));
        EXPECT_EQ(spectrum.intensity.size(), 4u);
        // ##LASTX stays the place of the last point, whatever count was declared.
        EXPECT_EQ(spectrum.frequency.back(), 16);
        ASSERT_EQ(spectrum.warnings.size(), 1u);
        EXPECT_EQ(spectrum.warnings[0], "##NPOINTS=" + std::string(declared) +
                                            " but the data hold 4 values; the 4 values are read, spread from the "
                                            "first X to the last");
    }
}

TEST(JcampReader, AnEndTooManyAfterTheLastBlockIsIgnored)
{
    const MeasuredSpectrum spectrum = Read(XyDataFile("10 1 2\n", "##NPOINTS=2\n") + "##END=\n");
    EXPECT_EQ(spectrum.intensity, (std::vector<double>{1, 2}));
    EXPECT_TRUE(spectrum.warnings.empty());
}

TEST(JcampReader, MissingEndAndNpointsAreWarnings)
{
    std::string text = XyDataFile("10 1 2\n");
    // erase without a length cuts everything from ##END= on.
    text.erase(text.find("##END="));
    const MeasuredSpectrum spectrum = Read(text);
    // The vectors are compared in order: the missing end first, then the missing count.
    EXPECT_EQ(spectrum.warnings, (std::vector<std::string>{"the file ends without ##END= (it may have been cut short)",
                                                           "no ##NPOINTS; the 2 values in the data are read"}));
}

struct FaultCase {
    const char* name;
    // The whole file, so that the line in the message can be counted from its text.
    std::string text;
    const char* message;
};

const FaultCase kFaults[] = {
    {"YCheckMismatch", XyDataFile("10A0J1J1\n13C3J1\n", "##NPOINTS=4\n"),
     "'hand.jdx' line 13: the Y check fails: the line starts with 33, but the line before (12) ended with 32"},
    {"UnexpectedCharacter", XyDataFile("10 1 2\n14 3 #\n", "##NPOINTS=4\n"),
     "'hand.jdx' line 13: unexpected character '#' in the data (expected a number or a compressed ASDF digit)"},
    {"MissingValue", XyDataFile("10 1 ?\n", "##NPOINTS=2\n"),
     "'hand.jdx' line 12: '?' marks a value that is missing; a spectrum needs every value"},
    {"DifFirst", XyDataFile("10J1\n", "##NPOINTS=1\n"),
     "'hand.jdx' line 12: a difference (DIF) with no value before it"},
    {"DupFirst", XyDataFile("10 T\n"), "'hand.jdx' line 11: a repeat count (DUP) with no value before it on the line"},
    {"LineStartsWithDif", XyDataFile("J1 2\n"), "'hand.jdx' line 11: a data line must start with its X value"},
    {"OnlyX", XyDataFile("10\n"), "'hand.jdx' line 11: no Y values after the X value"},
    {"MalformedNumber", XyDataFile("10 1.2.3 4\n"), "'hand.jdx' line 11: malformed number '1.2.3'"},
    {"NpointsFarOff", XyDataFile("10 1 2\n", "##NPOINTS=10\n"),
     "'hand.jdx' line 11: ##NPOINTS=10 but the data hold 2 values"},
    {"OnePoint", XyDataFile("10 1\n", "##NPOINTS=1\n"),
     "'hand.jdx' line 11: only one value; a spectrum needs at least two"},
    {"NoFirstX", "##TITLE=t\n##XUNITS=HZ\n##LASTX=1\n##XYDATA=(X++(Y..Y))\n0 1 2\n##END=\n",
     "'hand.jdx' line 4: no ##FIRSTX before the data: the points cannot be placed on a frequency axis"},
    {"OtherUnits", XyDataFile("10 1 2\n", "##NPOINTS=2\n", "10", "16", "1/CM"),
     "'hand.jdx' line 4: the X units are '1/CM'; an NMR spectrum in HZ or PPM is expected"},
    {"PpmWithoutObserveFrequency", XyDataFile("10 1 2\n", "##NPOINTS=2\n", "10", "16", "PPM"),
     "'hand.jdx' line 4: the X units are PPM, but there is no ##.OBSERVE FREQUENCY to turn them into Hz"},
    {"SameFirstAndLastX", XyDataFile("10 1 2\n", "##NPOINTS=2\n", "10", "10"),
     "'hand.jdx' line 11: the first and the last X are the same, so the points have no axis"},
    {"FactorNotANumber", XyDataFile("10 1 2\n", "##NPOINTS=2\n", "ten"),
     "'hand.jdx' line 8: ##FIRSTX must be a number, not 'ten'"},
    {"NpointsNotACount", XyDataFile("10 1 2\n", "##NPOINTS=2.5\n"),
     "'hand.jdx' line 10: ##NPOINTS must be a count, not '2.5'"},
    // The count as the file writes it, not as far as the reader counts.
    {"NpointsFarBeyondTheLimit", XyDataFile("10 1 2\n", "##NPOINTS=1000000000000\n"),
     "'hand.jdx' line 11: ##NPOINTS=1000000000000 but the data hold 2 values"},
    {"NpointsWithExponent", XyDataFile("10 1 2\n", "##NPOINTS=1e12\n"),
     "'hand.jdx' line 11: ##NPOINTS=1e12 but the data hold 2 values"},
    {"XFactorZero", "##TITLE=t\n##XUNITS=HZ\n##XFACTOR=0\n##YFACTOR=1\n##XYPOINTS=(XY..XY)\n1, 2; 3, 4\n##END=\n",
     "'hand.jdx' line 3: ##XFACTOR=0 would make every value 0; a factor is not 0"},
    {"YFactorZero", WithYFactor(XyDataFile("10 1 2\n", "##NPOINTS=2\n"), "0"),
     "'hand.jdx' line 7: ##YFACTOR=0 would make every value 0; a factor is not 0"},
    {"XFactorBeyondRange", "##TITLE=t\n##XUNITS=HZ\n##XFACTOR=1e999\n##XYPOINTS=(XY..XY)\n1, 2; 3, 4\n##END=\n",
     "'hand.jdx' line 3: ##XFACTOR is beyond the range of the program's numbers"},
    {"PairsOnOneX", "##TITLE=t\n##XUNITS=HZ\n##XYPOINTS=(XY..XY)\n5, 2; 5, 4\n5, 6\n##END=\n",
     "'hand.jdx' line 3: every point has the same X (5), so the points have no axis"},
    {"NtuplesFactorZero",
     "##TITLE=t\n##NTUPLES=NMR SPECTRUM\n##VAR_NAME=FREQUENCY, SPECTRUM/REAL\n##SYMBOL=X, R\n"
     "##UNITS=HZ, ARBITRARY UNITS\n##FACTOR=0, 1\n##PAGE=N=1\n##DATA TABLE=(XR..XR), PEAKS\n4, 1; 2, 3\n"
     "##END NTUPLES=NMR SPECTRUM\n##END=\n",
     "'hand.jdx' line 6: the ##FACTOR of the column X is 0, which would make every value 0; a factor is not 0"},
    {"TwoDimensional",
     "##TITLE=cosy\n##JCAMP-DX=6.0\n##DATA TYPE=nD NMR SPECTRUM\n##DATA CLASS=NTUPLES\n##NUMDIM=2\n"
     "##NTUPLES=nD NMR SPECTRUM\n##VAR_NAME=FREQUENCY1, FREQUENCY2, SPECTRUM\n##SYMBOL=F1, F2, Y\n"
     "##VAR_DIM=2, 3, 6\n##PAGE=F1=10\n##DATA TABLE=(F2++(Y..Y)), PROFILE\n1 1 2 3\n##END NTUPLES=\n##END=\n",
     "'hand.jdx' line 5: this is a 2D NMR spectrum (##NUMDIM=2), and VELQ reads 1D spectra; export a 1D spectrum "
     "(a row, a column or a projection) from the spectrometer's program"},
    {"MultidimensionalWithoutNumdim",
     "##TITLE=t\n##DATA TYPE=nD NMR FID\n##NTUPLES=nD NMR FID\n##SYMBOL=T1, T2, Y\n##END NTUPLES=\n##END=\n",
     "'hand.jdx' line 2: this is a multidimensional NMR spectrum (##DATA TYPE=nD NMR FID), and VELQ reads 1D "
     "spectra; export a 1D spectrum (a row, a column or a projection) from the spectrometer's program"},
    {"CompoundBlocksTooDeep",
     "##TITLE=1\n##BLOCKS=1\n##TITLE=2\n##BLOCKS=1\n##TITLE=3\n##BLOCKS=1\n##TITLE=4\n##BLOCKS=1\n##TITLE=5\n"
     "##BLOCKS=1\n##TITLE=6\n",
     "'hand.jdx' line 11: blocks nested more than 4 deep; a compound file holds spectrum blocks in one "
     "##DATA TYPE=LINK block"},
    {"OtherXyDataForm", "##TITLE=t\n##XUNITS=HZ\n##FIRSTX=0\n##LASTX=1\n##XYDATA=(XY..XY)\n0 1 2\n##END=\n",
     "'hand.jdx' line 5: ##XYDATA=(XY..XY) is not the form (X++(Y..Y))"},
    {"MismatchedColumns", "##TITLE=t\n##XUNITS=HZ\n##FIRSTX=0\n##LASTX=1\n##XYDATA=(X++(Y..Z))\n0 1 2\n##END=\n",
     "'hand.jdx' line 5: ##XYDATA=(X++(Y..Z)) is not the form (X++(Y..Y))"},
    {"LabelWithoutEquals", "##TITLE=t\n##XUNITS HZ\n",
     "'hand.jdx' line 2: a label line must be ##LABEL=value, not '##XUNITS HZ'"},
    {"LabelBeforeTitle", "##XUNITS=HZ\n##TITLE=t\n",
     "'hand.jdx' line 1: expected ##TITLE= to begin a block, not ##XUNITS"},
    {"NoSpectrum", "##TITLE=t\n##JCAMP-DX=5.01\n##END=\n",
     "'hand.jdx': no spectrum data (##XYDATA, ##XYPOINTS or ##NTUPLES) in the file"},
    {"OddPairs", "##TITLE=t\n##XUNITS=HZ\n##XYPOINTS=(XY..XY)\n1, 2; 3\n##END=\n",
     "'hand.jdx' line 3: the last X value has no Y value"},
    {"BeyondRange", XyDataFile("10 1e999 2\n", "##NPOINTS=2\n"),
     "'hand.jdx' line 12: a value beyond the range of the program's numbers"},
    {"YFactorOverflow", WithYFactor(XyDataFile("10 1e300 2\n", "##NPOINTS=2\n"), "1e300"),
     "'hand.jdx' line 11: a value times the Y factor is beyond the range of the program's numbers"},
    {"DupBeyondTheLimit", XyDataFile("10A1s999999999\n"),
     "'hand.jdx' line 11: more than 10000000 points, the most a spectrum may have"},
    {"NtuplesWithoutRealPage",
     "##TITLE=t\n##NTUPLES=NMR SPECTRUM\n##VAR_NAME=FREQUENCY, SPECTRUM/IMAG\n##SYMBOL=X, I\n##UNITS=HZ,\n"
     "##FIRST=0, 0\n##LAST=1, 0\n##PAGE=N=1\n##DATA TABLE=(X++(I..I)), XYDATA\n0 1 2\n##END NTUPLES=\n##END=\n",
     "'hand.jdx' line 2: no page of the ##NTUPLES table holds the real part of a spectrum"},
};

class JcampFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(JcampFaults, RefusedWithFileLineAndWhatWasExpected)
{
    // The full text is compared, file name and line number included, so a reworded message needs
    // its entry in kFaults changed.
    EXPECT_EQ(ErrorOf(GetParam().text), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, JcampFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// What real writers do that breaks the standard but loses nothing: each read, with a warning that
// says what the file got wrong.
struct HabitCase {
    const char* name;
    std::string text;
    std::vector<double> intensity;
    // In Hz, built from ##FIRSTX, ##LASTX and the count, whatever the line starts say.
    std::vector<double> frequency;
    // The complete list in order; empty where the habit is accepted in silence, as the byte order
    // mark is.
    std::vector<std::string> warnings;
};

// The point numbers follow from the values on a line: in PointNumbersCountingDown the first line
// starts at 6 and holds three values, so the next starts at 6 - 3 = 3. In PointNumbersWithYCheck
// the first line holds points 1 to 3, and the second starts at 3 again. The labels without '='
// that are skipped here are private ones, beginning with $; LabelWithoutEquals in kFaults has
// ##XUNITS refused for the same slip. The points of a shift reference count from 1, so 0 names
// none.
const HabitCase kHabits[] = {
    {"CountWrittenAsReal",
     XyDataFile("10 1 2 3 4\n", "##NPOINTS=4.000000000\n"),
     {1, 2, 3, 4},
     {10, 12, 14, 16},
     {"line 10: ##NPOINTS=4.000000000 is a count written as a real number; read as 4"}},
    {"PrivateLabelWithoutEquals",
     XyDataFile("10 1 2\n", "##NPOINTS=2\n##$CONTENT\n##$NOTE $$ nothing\n"),
     {1, 2},
     {10, 16},
     {"line 11: the label line '##$CONTENT' has no '=' and is skipped (and 1 more such lines)"}},
    {"PointNumbersCountingDown",
     XyDataFile("6 1 2 3\n3 4 5 6\n", "##NPOINTS=6\n", "5", "0"),
     {1, 2, 3, 4, 5, 6},
     {5, 4, 3, 2, 1, 0},
     {"the X values at the line starts are point numbers (counting down from 6), not X values; the axis is "
      "built from ##FIRSTX, ##LASTX and the number of values"}},
    {"PointNumbersCountingUpFromZero",
     XyDataFile("0 1 2 3\n3 4 5 6\n", "##NPOINTS=6\n", "100", "200"),
     {1, 2, 3, 4, 5, 6},
     {100, 120, 140, 160, 180, 200},
     {"the X values at the line starts are point numbers (counting up from 0), not X values; the axis is built "
      "from ##FIRSTX, ##LASTX and the number of values"}},
    // A DIF line's Y check repeats its last point: the next line's X belongs to that point.
    {"PointNumbersWithYCheck",
     XyDataFile("1A0J1J1\n3C2J1\n", "##NPOINTS=4\n", "40", "10"),
     {10, 21, 32, 43},
     {40, 30, 20, 10},
     {"the X values at the line starts are point numbers (counting up from 1), not X values; the axis is built "
      "from ##FIRSTX, ##LASTX and the number of values"}},
    {"BlockWithoutEnd",
     "##TITLE=notes\n##JCAMP-DX=5.01\n" + XyDataFile("10 1 2\n", "##NPOINTS=2\n"),
     {1, 2},
     {10, 16},
     {"line 3: a ##TITLE= before the ##END= of the block before it; that block is read as ended there"}},
    {"ByteOrderMark", "\xEF\xBB\xBF" + XyDataFile("10 1 2\n", "##NPOINTS=2\n"), {1, 2}, {10, 16}, {}},
    {"ShiftReferenceOfPointZero",
     XyDataFile("10 1 2\n", "##NPOINTS=2\n##.OBSERVE FREQUENCY=100\n##.SHIFT REFERENCE=INTERNAL, TMS, 0, 0\n"),
     {1, 2},
     {10, 16},
     {"line 12: ##.SHIFT REFERENCE=INTERNAL, TMS, 0, 0 names a point the spectrum does not have (its points "
      "are 1 to 2); it is not used"}},
};

class JcampHabits : public ::testing::TestWithParam<HabitCase> {};

TEST_P(JcampHabits, ReadWithAWarning)
{
    const HabitCase& c = GetParam();
    const MeasuredSpectrum spectrum = Read(c.text);
    EXPECT_EQ(spectrum.intensity, c.intensity);
    EXPECT_EQ(spectrum.frequency, c.frequency);
    EXPECT_EQ(spectrum.warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Table, JcampHabits, ::testing::ValuesIn(kHabits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JcampReader, XValuesThatAreTheAxisAreNoPointNumbers)
{
    // X = point number times XFACTOR is the axis itself, as Bruker's exports write it.
    std::string text = XyDataFile("3 1 2\n1 3 4\n", "##NPOINTS=4\n", "1.5", "0");
    // The line starts 3 and 1 times 0.5 are 1.5 and 0.5, the first and third points of the axis
    // 1.5, 1, 0.5, 0. They count down like the point numbers in kHabits, but the factor turns them
    // into true X values, so no warning is due.
    text.replace(text.find("##XFACTOR=1\n"), 12, "##XFACTOR=0.5\n");
    const MeasuredSpectrum spectrum = Read(text);
    EXPECT_EQ(spectrum.frequency, (std::vector<double>{1.5, 1, 0.5, 0}));
    EXPECT_TRUE(spectrum.warnings.empty()) << spectrum.warnings.front();
}

TEST(JcampReader, BlocksWithoutEndAreSiblingsNotChildren)
{
    // The second block does not inherit the first one's data type: it is a spectrum, not an FID.
    const std::string fid = "##TITLE=fid\n##DATA TYPE=NMR FID\n##XUNITS=SECONDS\n";
    // The first block is an FID with no data and no ##END=. It must neither get the file refused
    // as an FID nor pass its SECONDS on to the spectrum.
    const MeasuredSpectrum spectrum = Read(fid + XyDataFile("10 1 2\n", "##NPOINTS=2\n"));
    EXPECT_EQ(spectrum.intensity, (std::vector<double>{1, 2}));
    EXPECT_EQ(spectrum.meta.xUnits, "HZ");
}

// The chemical-shift scale: from the shift reference, else Bruker's OFFSET, else the file's ppm or
// the observe frequency alone; every spectrum keeps its axis in Hz as the file gives it.
struct ScaleCase {
    const char* name;
    std::string extra;
    // HZ or PPM; it also picks the X range written into the file.
    std::string units;
    double ppmOfFirstPoint; // the first point is at 300 Hz, the last at 100 Hz (3 and 1 ppm in PPM)
    double ppmOfLastPoint;
    const char* source;
};

// At 100 MHz the points at 300, 200 and 100 Hz are 1 ppm apart, and the reference counts points
// from 1. ShiftReferenceOfALaterPoint sets point 3 at 0.25 ppm, so point 1 is at 0.25 + 2 = 2.25.
// ShiftReferenceBetweenPoints sets 1.5 at 4 ppm: point 1 lies half a step higher, at 4.5, and
// point 3 one and a half steps lower, at 2.5. ShiftReferenceBeforeBrukerOffset gives both labels,
// and the 20 of ##$OFFSET must lose to 9.5.
const ScaleCase kScales[] = {
    {"ShiftReferenceOfTheFirstPoint", "##.SHIFT REFERENCE=INTERNAL, CDCl3, 1, 9.5\n", "HZ", 9.5, 7.5,
     "##.SHIFT REFERENCE: point 1 at 9.5 ppm"},
    {"ShiftReferenceOfALaterPoint", "##.SHIFT REFERENCE=EXTERNAL, TMS, 3, 0.25\n", "HZ", 2.25, 0.25,
     "##.SHIFT REFERENCE: point 3 at 0.25 ppm"},
    {"ShiftReferenceBetweenPoints", "##.SHIFT REFERENCE=INTERNAL, TMS, 1.5, 4\n", "HZ", 4.5, 2.5,
     "##.SHIFT REFERENCE: point 1.5 at 4 ppm"},
    {"ShiftReferenceBeforeBrukerOffset", "##$OFFSET=20\n##.SHIFT REFERENCE=INTERNAL, X, 1, 9.5\n", "HZ", 9.5, 7.5,
     "##.SHIFT REFERENCE: point 1 at 9.5 ppm"},
    {"BrukerOffset", "##$OFFSET= 12.25\n", "HZ", 12.25, 10.25, "Bruker's ##$OFFSET: the first point at 12.25 ppm"},
    {"ObserveFrequencyAlone", "", "HZ", 3, 1,
     "Hz / ##.OBSERVE FREQUENCY (the file gives no reference: 0 Hz is taken as 0 ppm)"},
    {"PpmUnits", "", "PPM", 3, 1, "the file's X values in ppm"},
};

class JcampShiftScales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(JcampShiftScales, PlaceThePointsOnTheSpectrometersScale)
{
    const ScaleCase& c = GetParam();
    // 3 to 1 ppm at 100 MHz are the same 300 to 100 Hz, so the cases share one expected axis.
    const bool ppm = c.units == "PPM";
    const MeasuredSpectrum spectrum = Read(XyDataFile("1 1 2 3\n", "##NPOINTS=3\n##.OBSERVE FREQUENCY=100\n" + c.extra,
                                                      ppm ? "3" : "300", ppm ? "1" : "100", c.units));
    EXPECT_EQ(spectrum.frequency, (std::vector<double>{300, 200, 100}));
    ASSERT_TRUE(spectrum.meta.ppmScale);
    const PpmScale& scale = *spectrum.meta.ppmScale;
    EXPECT_DOUBLE_EQ(scale.PpmOf(spectrum.frequency.front()), c.ppmOfFirstPoint);
    EXPECT_DOUBLE_EQ(scale.PpmOf(spectrum.frequency.back()), c.ppmOfLastPoint);
    // The way back: HzOf must undo PpmOf.
    EXPECT_DOUBLE_EQ(scale.HzOf(c.ppmOfLastPoint), 100);
    EXPECT_EQ(scale.source, c.source);
}

INSTANTIATE_TEST_SUITE_P(Table, JcampShiftScales, ::testing::ValuesIn(kScales),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JcampReader, NoShiftScaleWithoutTheObserveFrequency)
{
    // ##$OFFSET alone does not help, because turning Hz into ppm needs the observe frequency. The
    // spectrum is still read, without a scale.
    const MeasuredSpectrum spectrum = Read(XyDataFile("10 1 2\n", "##NPOINTS=2\n##$OFFSET=3\n"));
    EXPECT_FALSE(spectrum.meta.ppmScale);
    EXPECT_EQ(spectrum.meta.format, "JCAMP-DX");
}

TEST(JcampReader, AShiftReferenceNotOfItsFormIsAWarning)
{
    const MeasuredSpectrum spectrum =
        Read(XyDataFile("10 1 2\n", "##NPOINTS=2\n##.OBSERVE FREQUENCY=10\n##.SHIFT REFERENCE=TMS\n"));
    EXPECT_EQ(spectrum.warnings, (std::vector<std::string>{"line 12: ##.SHIFT REFERENCE=TMS is not (kind, compound, "
                                                           "point number, shift); it is not used"}));
    ASSERT_TRUE(spectrum.meta.ppmScale);
    // With the reference set aside, the observe frequency alone gives the scale, 0 Hz at 0 ppm: 16
    // Hz / 10 MHz = 1.6 ppm.
    EXPECT_DOUBLE_EQ(spectrum.meta.ppmScale->PpmOf(16), 1.6);
}

TEST(JcampReader, ContentDecidesTheFormatNotTheName)
{
    // Blank lines, $$ comments and leading blanks may come before the first label.
    EXPECT_TRUE(LooksLikeJcamp("\n$$ a note\n##TITLE=x\n"));
    EXPECT_TRUE(LooksLikeJcamp("  ##TITLE= x"));
    EXPECT_FALSE(LooksLikeJcamp("1,2\n3,4\n"));
    // Two hash signs are not enough: without the '=' of a label, such a heading does not make a
    // two-column file JCAMP-DX.
    EXPECT_FALSE(LooksLikeJcamp("## a heading without an equals sign\n1 2\n3 4\n"));
    // A .csv file with JCAMP-DX content is read as JCAMP-DX, a .jdx with two columns as two columns.
    EXPECT_EQ(ParseMeasuredSpectrum(XyDataFile("10 1 2\n", "##NPOINTS=2\n"), "a.csv").meta.title, "hand made");
    EXPECT_EQ(ParseMeasuredSpectrum("1 2\n3 4\n", "a.jdx").intensity, (std::vector<double>{2, 4}));
}

} // namespace
} // namespace velq
