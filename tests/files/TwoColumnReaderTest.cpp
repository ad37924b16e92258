// Two-column spectra as spreadsheets, instruments and VELQ's own NMR.CSV write them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CalcFixtures.h"
#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"
#include "files/TwoColumnReader.h"
#include "text/SpectrumLine.h"

namespace velq {
namespace {

// Runs ParseTwoColumnSpectrum on texts held in memory, with one table of layouts that must read to
// given points and another of faulty texts that must be refused with a given message. Each table
// feeds a parameterized suite, which makes one test per row and names it after the row. Separate
// tests cover the third column, an unordered axis, lines made by FormatSpectrumLineTo, and a file
// on disk read through ReadMeasuredSpectrum. Numbers are compared exactly, not within a tolerance.
struct LayoutCase {
    const char* name;
    const char* text;
    std::vector<double> frequency, intensity;
};

// The meaning of a comma depends on what else separates the columns: "1,2" is the point 1, 2, but
// in "1,5 10" or "1,5;2" the comma is the decimal mark and the frequency is 1.5. Names must be
// unique and hold only letters, digits or underscores, since GoogleTest builds test names from
// them.
const LayoutCase kLayouts[] = {
    {"Comma", "1.5,10\n2.5,-20\n", {1.5, 2.5}, {10, -20}},
    {"CommaWithBlanks", "1.5, 10\n2.5 ,  -20\n", {1.5, 2.5}, {10, -20}},
    {"Semicolon", "1.5;10\n2.5;-20\n", {1.5, 2.5}, {10, -20}},
    {"SemicolonCommaDecimal", "-1,0000E+01;8,5691E-05\n1,5;2\n", {-10, 1.5}, {8.5691e-05, 2}},
    {"Tab", "1.5\t10\n2.5\t-20\n", {1.5, 2.5}, {10, -20}},
    {"TabCommaDecimal", "1,5\t10\n2,5\t-2,5e1\n", {1.5, 2.5}, {10, -25}},
    {"Blanks", "  1.5   10  \n2.5 -20\n", {1.5, 2.5}, {10, -20}},
    {"BlanksCommaDecimal", "1,5 10\n2,5 -20\n", {1.5, 2.5}, {10, -20}},
    {"SignsAndExponents", "+1e2,-.5\n1.E-1,+2E+3\n", {100, 0.1}, {-0.5, 2000}},
    {"HeaderAndComments", "Frequency (Hz),Intensity\n# measured 2024\n\n1,2\n# a note\n3,4\n", {1, 3}, {2, 4}},
    {"InstrumentNotesBeforeData", "Sample: AB\nOperator: me\nHz;Int\n1;2\n3;4\n", {1, 3}, {2, 4}},
    {"CrLf", "1,2\r\n3,4\r\n", {1, 3}, {2, 4}},
    // A Windows editor's byte-order mark is not a header: the first point stays.
    {"ByteOrderMark",
     "\xEF\xBB\xBF"
     "1,2\n2,3\n3,4\n",
     {1, 2, 3},
     {2, 3, 4}},
    {"LoneCr", "1,2\r3,4\r", {1, 3}, {2, 4}},
    {"NoLineEndAtTheEnd", "1,2\n3,4", {1, 3}, {2, 4}},
    {"TrailingSeparators", "1;2;\n3;4;;\n", {1, 3}, {2, 4}},
    {"QuotedFields", "\"1.5\",\"2\"\n\"3\",\"4\"\n", {1.5, 3}, {2, 4}},
    {"DecreasingAxisKept", "30 1\n20 2\n10 3\n", {30, 20, 10}, {1, 2, 3}},
    {"TinyBecomesZero", "1 1e-400\n2 -1e-400\n", {1, 2}, {0, -0.0}},
};

class TwoColumnLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TwoColumnLayouts, ReadThePointsInFileOrder)
{
    const LayoutCase& c = GetParam();
    const MeasuredSpectrum spectrum = ParseTwoColumnSpectrum(c.text, "points.csv");
    // Vector equality checks length and order too, so a dropped first point or a sorted axis fails
    // here. It takes -0.0 and 0.0 as equal, so the sign of an underflowed -1e-400 is not checked.
    EXPECT_EQ(spectrum.frequency, c.frequency);
    EXPECT_EQ(spectrum.intensity, c.intensity);
    // Skipped headers, comments and trailing separators raise no warning, nor does an axis that
    // only decreases.
    EXPECT_TRUE(spectrum.warnings.empty());
    // Hz is the unit even where no header names one, as in "1.5,10".
    EXPECT_EQ(spectrum.meta.xUnits, "HZ");
    EXPECT_EQ(spectrum.meta.sourceFile, "points.csv");
}

INSTANTIATE_TEST_SUITE_P(Table, TwoColumnLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    const char* text;
    const char* message;
};

const FaultCase kFaults[] = {
    {"MalformedAfterData", "1,2\n3,4\n5,x\n",
     "'points.csv' line 3: expected two numbers (frequency in Hz and intensity) separated by a comma, not '5,x'"},
    {"OtherSeparatorAfterData", "1;2\n3,4\n",
     "'points.csv' line 2: expected two numbers (frequency in Hz and intensity) separated by a semicolon, not '3,4'"},
    {"ThreeColumnsAfterTwo", "1 2\n3 4 5\n",
     "'points.csv' line 2: expected two numbers (frequency in Hz and intensity), as the first data line has, not "
     "'3 4 5'"},
    {"TwoColumnsAfterThree", "1 2 0.1\n3 4\n",
     "'points.csv' line 2: expected three numbers (frequency in Hz, intensity and its standard deviation), as the "
     "first data line has, not '3 4'"},
    {"FourColumns", "1 2\n3 4 5 6\n",
     "'points.csv' line 2: expected two numbers (frequency in Hz and intensity) separated by blanks or tabs, not "
     "'3 4 5 6'"},
    {"StandardDeviationZero", "1,2,0.1\n3,4,0\n",
     "'points.csv' line 2: the standard deviation of the intensity (the third number) must be above 0, not 0"},
    {"StandardDeviationNegative", "1;2;-0,5\n",
     "'points.csv' line 1: the standard deviation of the intensity (the third number) must be above 0, not -0.5"},
    {"FooterAfterData", "1 2\n3 4\nend of data\n",
     "'points.csv' line 3: expected two numbers (frequency in Hz and intensity) separated by blanks or tabs, not "
     "'end of data'"},
    {"InfinityIsNotANumber", "1 2\ninf 4\n",
     "'points.csv' line 2: expected two numbers (frequency in Hz and intensity) separated by blanks or tabs, not "
     "'inf 4'"},
    {"BeyondRange", "1 2\n3 1e400\n", "'points.csv' line 2: a number beyond the range of the program's numbers"},
    {"NoData", "Frequency,Intensity\n# nothing\n",
     "'points.csv': no line with two numbers (frequency in Hz and intensity)"},
    {"Empty", "", "'points.csv': no line with two numbers (frequency in Hz and intensity)"},
    {"OnePoint", "1,2\n", "'points.csv': only one point; a spectrum needs at least two"},
    // The first data line is named: where the column that should be the frequency starts.
    {"EveryPointAtOneFrequency", "Hz,intensity\n5,1\n5,2\n5,3\n",
     "'points.csv' line 2: every point at one frequency (5 Hz), so the points have no frequency axis"},
    {"TwoPointsAtOneFrequency", "# two\n-0,5;1\n-0,5;2\n",
     "'points.csv' line 2: every point at one frequency (-0.5 Hz), so the points have no frequency axis"},
};

class TwoColumnFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(TwoColumnFaults, RefusedWithFileLineAndWhatWasExpected)
{
    try {
        ParseTwoColumnSpectrum(GetParam().text, "points.csv");
        // Without this failure, a faulty text that reads without error would pass the test
        // unnoticed.
        ADD_FAILURE() << "read without error";
    } catch (const FileFormatError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TwoColumnFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A third number on every line is the intensity's standard deviation, in any of the layouts.
TEST(TwoColumnReader, AThirdColumnIsEachIntensitysStandardDeviation)
{
    // The last text has blanks on one line and tabs on the next: both count as the same separator,
    // so the change is no fault.
    for (const char* text : {"# f, y, sigma\n1,2,0.5\n3,4,0.25\n", "1;2;0,5\n3;4;0,25\n", "1 2 0.5\n3\t4\t0.25\n"}) {
        SCOPED_TRACE(text);
        const MeasuredSpectrum spectrum = ParseTwoColumnSpectrum(text, "points.csv");
        EXPECT_EQ(spectrum.frequency, (std::vector<double>{1, 3}));
        EXPECT_EQ(spectrum.intensity, (std::vector<double>{2, 4}));
        EXPECT_EQ(spectrum.sigma, (std::vector<double>{0.5, 0.25}));
    }
    // With two columns sigma stays empty and is not filled with a default, so its size tells
    // whether deviations were given.
    EXPECT_TRUE(ParseTwoColumnSpectrum("1 2\n3 4\n", "points.csv").sigma.empty());
}

TEST(TwoColumnReader, UnorderedFrequenciesAreReadWithAWarning)
{
    // The axis rises from 1 to 3 and falls back to 2. The points keep their file order, and the
    // caller learns of it only from the warning.
    const MeasuredSpectrum spectrum = ParseTwoColumnSpectrum("1 1\n3 2\n2 3\n", "points.txt");
    EXPECT_EQ(spectrum.frequency, (std::vector<double>{1, 3, 2}));
    EXPECT_EQ(spectrum.warnings, (std::vector<std::string>{"the frequencies neither only increase nor only decrease"}));
}

// The spectrum lines velq-batch and NMR.CSV write, in both decimal conventions, read back to the
// numbers their five-digit texts stand for.
TEST(TwoColumnReader, ReadsTheProgramsOwnSpectrumLines)
{
    // This is the decimal mark handed to the formatter, not the column separator.
    for (const char separator : {'.', ','}) {
        std::string text;
        // Each value has at most five significant digits, so formatting loses nothing and the
        // exact comparison below can hold.
        const double points[][2] = {{-10, 8.5691e-05}, {-9.99, -1.25e-3}, {0, 12.5}};
        for (const auto& point : points) {
            char line[kSpectrumLineLength];
            // The formatter's return value serves as the length to append, so the buffer need not
            // end in a null.
            text.append(line, FormatSpectrumLineTo(line, point[0], point[1], separator));
            text += "\r\n";
        }
        const MeasuredSpectrum spectrum = ParseTwoColumnSpectrum(text, "NMR.CSV");
        EXPECT_EQ(spectrum.frequency, (std::vector<double>{-10, -9.99, 0})) << separator;
        EXPECT_EQ(spectrum.intensity, (std::vector<double>{8.5691e-05, -1.25e-3, 12.5})) << separator;
    }
}

TEST(TwoColumnReader, ReadMeasuredSpectrumReadsAFile)
{
    testing::ScratchFolder folder;
    {
        std::ofstream out(folder / "points.txt", std::ios::binary);
        out << "# Hz intensity\n100 1\n200 2\n";
    }
    const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(folder / "points.txt");
    EXPECT_EQ(spectrum.frequency, (std::vector<double>{100, 200}));
    // The source is the whole path as passed in, not the bare file name.
    EXPECT_EQ(spectrum.meta.sourceFile, folder / "points.txt");
}

} // namespace
} // namespace velq
