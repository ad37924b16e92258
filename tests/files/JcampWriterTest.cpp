// The JCAMP-DX export of a computed spectrum: its labels, its lines, and that it reads back (with our
// reader) to the computed numbers within the resolution YFACTOR gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "CalcFixtures.h"
#include "GermanLocale.h"
#include "files/JcampReader.h"
#include "files/JcampWriter.h"
#include "files/MeasuredSpectrum.h"

namespace velq {
namespace {

using testing::ScratchFolder;
using Overrides = std::initializer_list<std::pair<const char*, const char*>>;

// Runs a real calculation with the given fields laid over the test defaults and hands back the
// whole state, inputs included. The check inside is an EXPECT because a fatal ASSERT can't be used
// in a function that returns a value; a sweep that doesn't complete is reported, and the state is
// still returned.
std::unique_ptr<testing::ModelState> Computed(Overrides fields)
{
    auto state = testing::FreshState();
    testing::RecordingMessages messages;
    EXPECT_EQ(testing::Calculate(*state, testing::TextsWith(fields), CheckBoxStates{}, messages, ""),
              SweepOutcome::Completed);
    return state;
}

// PointCount is the index of the last point, not the number of points, hence the + 1: the default
// sweep has its last point at index 2000 and so 2001 points. The span only views the state's data,
// so the state must outlive it.
std::span<const double> Frequencies(const testing::ModelState& state)
{
    return {state.calc.SpectrumFrequency.data(), static_cast<std::size_t>(state.calc.PointCount) + 1};
}
// Takes the same count as Frequencies, so index i in both spans is the same point.
std::span<const double> Intensities(const testing::ModelState& state)
{
    return {state.calc.SpectrumIntensity.data(), static_cast<std::size_t>(state.calc.PointCount) + 1};
}

// getline drops the line feed and yields no empty line after a final one, so the last element is
// the last written line and sizes are counted without the line end.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Reads the number after a label. The search includes the line feed before "##", so a label
// matches only at the start of a line, and the very first line can't be found this way. from_chars
// ignores the locale and stops at the first character that isn't part of the number.
double LabelValue(const std::string& text, const std::string& label)
{
    const std::size_t at = text.find("\n##" + label + "=");
    EXPECT_NE(at, std::string::npos) << label;
    // The 4 counts the line feed, the two "#" and the "=": for YFACTOR the number starts 7 + 4 =
    // 11 characters after the match.
    const std::size_t start = at + label.size() + 4;
    double value = 0;
    std::from_chars(text.data() + start, text.data() + text.find('\n', start), value);
    return value;
}

// Read back: as many points, the frequencies of the sweep (rebuilt from FIRSTX and LASTX, written
// within a millionth of the point spacing of the sweep's repeated additions), the intensities within
// half a YFACTOR.
void ExpectReadsBack(const testing::ModelState& state, const std::string& text)
{
    const MeasuredSpectrum spectrum = ParseJcampSpectrum(text, "export.jdx");
    const auto frequency = Frequencies(state);
    const auto intensity = Intensities(state);
    // Fatal, because the loop below indexes both spectra with one counter.
    ASSERT_EQ(spectrum.frequency.size(), frequency.size());
    EXPECT_TRUE(spectrum.warnings.empty());
    const double yFactor = LabelValue(text, "YFACTOR");
    // n points have n - 1 intervals: 20 Hz over 2001 points gives 0.01 Hz. The absolute value
    // keeps the tolerance positive for a decreasing sweep; at least two points are needed.
    const double spacing = std::abs(frequency.back() - frequency.front()) / static_cast<double>(frequency.size() - 1);
    for (std::size_t i = 0; i < frequency.size(); ++i) {
        ASSERT_NEAR(spectrum.frequency[i], frequency[i], 2 * kJcampAxisTolerance * spacing) << i;
        // Rounding an ordinate to a whole multiple of YFACTOR moves it by at most half of one. The
        // 1e-9 leaves room for floating-point rounding in the comparison itself. ASSERT ends at
        // the first bad point instead of reporting thousands.
        ASSERT_NEAR(spectrum.intensity[i], intensity[i], 0.5 * yFactor * (1 + 1e-9)) << i;
    }
}

TEST(JcampWriter, LabelsOfAJcampDx501Spectrum)
{
    const auto state = Computed({});
    const std::string text =
        JcampSpectrumText(Frequencies(*state), Intensities(*state), state->inputs.parameters, "AB quartet");
    const std::vector<std::string> lines = Lines(text);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 6);
    // Compared as one vector, so the order of these six labels is checked as well as their text.
    EXPECT_EQ(head, (std::vector<std::string>{"##TITLE=AB quartet", "##JCAMP-DX=5.01", "##DATA TYPE=NMR SPECTRUM",
                                              "##DATA CLASS=XYDATA", "##ORIGIN=VELQ", "##OWNER="}));
    // The line feeds on both sides make each a match of a whole line; without the closing one,
    // "FINC = 0.01" would also accept 0.012.
    for (const char* line : {"\n$$ FNORM = 1\n", "\n$$ AJB = 2\n", "\n$$ FINC = 0.01\n", "\n$$ RT = 1000\n",
                             "\n$$ DIPOLE = 0\n", "\n##XUNITS=HZ\n", "\n##YUNITS=ARBITRARY UNITS\n", "\n##XFACTOR=1\n",
                             "\n##FIRSTX=-10\n", "\n##NPOINTS=2001\n", "\n##XYDATA=(X++(Y..Y))\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(lines.back(), "##END=");
    // The sweep's last point by repeated addition is not exactly 10; the axis is written as typed.
    EXPECT_NE(state->calc.SpectrumFrequency[2000], 10);
    for (const char* line : {"\n##FIRSTX=-10\n", "\n##LASTX=10\n", "\n##DELTAX=0.01\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The largest ordinate is 2e9 in magnitude, so YFACTOR is the largest intensity over 2e9.
    double largest = 0;
    // Magnitudes are compared, so a negative peak can set the factor too.
    for (const double y : Intensities(*state))
        largest = std::max(largest, std::abs(y));
    // Exact equality: YFACTOR must be written with enough digits to read back as the same double.
    EXPECT_EQ(LabelValue(text, "YFACTOR"), largest / 2e9);
}

TEST(JcampWriter, LinesAreAtMost80Characters)
{
    // Fields with many digits, and a range that isn't a whole number of steps: 2469.06789 /
    // 0.987654321 is about 2499.93.
    const auto state = Computed({{"FMIN", "-1234.56789"}, {"FMAX", "1234.5"}, {"FINC", "0.987654321"}});
    const std::string text =
        JcampSpectrumText(Frequencies(*state), Intensities(*state), state->inputs.parameters, "long lines");
    for (const std::string& line : Lines(text))
        EXPECT_LE(line.size(), kJcampLineLength) << line;
    ExpectReadsBack(*state, text);
}

TEST(JcampWriter, ReadsBackWithinYFactor)
{
    // The tolerance comes from each text's own YFACTOR, so one check serves every case, whatever
    // the size of its intensities.
    for (const Overrides fields : {Overrides{}, Overrides{{"PHASE", "50"}, {"RFF", "3"}, {"FINC", "0.05"}},
                                   Overrides{{"FNORM", "1e-200"}, {"FINC", "0.1"}}}) {
        const auto state = Computed(fields);
        ExpectReadsBack(*state,
                        JcampSpectrumText(Frequencies(*state), Intensities(*state), state->inputs.parameters, "t"));
    }
}

TEST(JcampWriter, DecreasingSweepIsWrittenAsItIs)
{
    const auto state = Computed({{"FMIN", "10"}, {"FMAX", "-10"}, {"FINC", "-0.05"}});
    // At least two points are needed for FIRSTX and LASTX to differ and for the spacing in
    // ExpectReadsBack to be defined.
    ASSERT_GT(state->calc.PointCount, 0);
    const std::string text = JcampSpectrumText(Frequencies(*state), Intensities(*state), state->inputs.parameters, "t");
    EXPECT_EQ(LabelValue(text, "FIRSTX"), 10);
    EXPECT_GT(LabelValue(text, "FIRSTX"), LabelValue(text, "LASTX"));
    EXPECT_NE(text.find("\n$$ FINC = -0.05\n"), std::string::npos);
    ExpectReadsBack(*state, text);
}

TEST(JcampWriter, NumbersUseAPointWhateverTheLocale)
{
    const auto state = Computed({});
    const std::string inC = JcampSpectrumText(Frequencies(*state), Intensities(*state), state->inputs.parameters, "t");
    ASSERT_TRUE(testing::CompileGermanLocale());
    // Copied into a string, because a later setlocale call may overwrite the text its pointer
    // refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, testing::kGermanLocale), nullptr);
    const std::string inGerman =
        JcampSpectrumText(Frequencies(*state), Intensities(*state), state->inputs.parameters, "t");
    // Restored before the comparisons, so that the rest of the test program doesn't run in the
    // German locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(inGerman, inC);
    // Equality alone would also hold if both texts were wrong in the same way; this pins the
    // decimal point, where a comma would give "0,01".
    EXPECT_NE(inGerman.find("\n$$ FINC = 0.01\n"), std::string::npos);
}

TEST(JcampWriter, SpecialSpectraAndTitles)
{
    SimulationParameters parameters;
    const std::vector<double> x = {1, 2, 3};
    // With no nonzero intensity, largest / 2e9 would be 0, a factor that can't be divided by; 1 is
    // expected instead. An empty title gets the default one.
    const std::string zeros = JcampSpectrumText(x, std::vector<double>{0, 0, -0.0}, parameters, "");
    EXPECT_NE(zeros.find("\n##YFACTOR=1\n"), std::string::npos);
    EXPECT_EQ(zeros.substr(0, zeros.find('\n')), "##TITLE=VELQ spectrum");
    // -0.0 compares equal to 0, so the sign of the zero isn't checked.
    EXPECT_EQ(ParseJcampSpectrum(zeros, "z").intensity, (std::vector<double>{0, 0, 0}));

    // The carriage return and the line feed each become one space, which is why two stand between
    // a and b. A line break left in the title would start a new line of the file.
    const std::string twoLines = JcampSpectrumText(x, std::vector<double>{1, 2, 3}, parameters, "a\r\nb");
    EXPECT_EQ(twoLines.substr(0, twoLines.find('\n')), "##TITLE=a  b");

    // Intensities near the bottom of the double range keep a usable factor.
    const std::vector<double> tiny = {1e-310, -2e-310, 3e-310};
    // 3e-310 / 2e9 is about 1.5e-319, a subnormal with few significant digits. The tolerance below
    // is a whole YFACTOR, not the half used in ExpectReadsBack.
    const std::string small = JcampSpectrumText(x, tiny, parameters, "tiny");
    const MeasuredSpectrum read = ParseJcampSpectrum(small, "tiny");
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(read.intensity[i], tiny[i], LabelValue(small, "YFACTOR"));

    // Unequal lengths, no points and a value that isn't finite are each refused with
    // invalid_argument; another exception type would fail the test.
    EXPECT_THROW(JcampSpectrumText(x, std::vector<double>{1, 2}, parameters, "t"), std::invalid_argument);
    EXPECT_THROW(JcampSpectrumText({}, {}, parameters, "t"), std::invalid_argument);
    EXPECT_THROW(JcampSpectrumText(x, std::vector<double>{1, NAN, 2}, parameters, "t"), std::invalid_argument);
}

// The sweep of the issue's example: repeated additions from 1680.9 Hz reach 1829.9999999998638.
TEST(JcampWriter, TheAxisAsTheSweepWasTyped)
{
    // (1830 - 1680.9) / 0.1 is 1491 steps, so 1492 points.
    const auto state = Computed({{"FMIN", "1680.9"}, {"FMAX", "1830"}, {"FINC", "0.1"}});
    const std::string text = JcampSpectrumText(Frequencies(*state), Intensities(*state), state->inputs.parameters, "t");
    for (const char* line : {"\n##FIRSTX=1680.9\n", "\n##LASTX=1830\n", "\n##DELTAX=0.1\n", "\n##NPOINTS=1492\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Every line starts with a frequency of one decimal.
    const std::vector<std::string> lines = Lines(text);
    const auto data = std::find(lines.begin(), lines.end(), "##XYDATA=(X++(Y..Y))");
    // Must be fatal: the loop starts at data + 1, which is invalid if the search reached the end.
    ASSERT_NE(data, lines.end());
    // Stops before the last line, which is the ##END= label and not data.
    for (auto line = data + 1; line != lines.end() - 1; ++line) {
        const std::string x = line->substr(0, line->find(' '));
        // The difference counts the point and the decimals after it: "1680.9" has 6 characters
        // with the point at index 4, which gives 2.
        EXPECT_LE(x.size() - x.find('.'), 2u) << x;
    }
    ExpectReadsBack(*state, text);
}

TEST(JcampWriter, TheTitlesPlaceholderIsNoTitle)
{
    const std::vector<double> x = {1, 2, 3};
    const std::string text = JcampSpectrumText(x, x, SimulationParameters{}, "Title for Plot");
    EXPECT_EQ(text.substr(0, text.find('\n')), "##TITLE=VELQ spectrum");
}

TEST(JcampWriter, ASpectrumForAMeasuredOneCarriesItsScale)
{
    const std::vector<double> x = {1200, 1100, 1000};
    // Observe frequency in MHz, then a reference position in Hz and its shift in ppm: 1000 Hz lies
    // at 2.5 ppm.
    const PpmScale scale{400.13, 1000, 2.5, "source"};
    const std::string text = JcampSpectrumText(x, x, SimulationParameters{}, "t", scale);
    EXPECT_NE(text.find("\n##.OBSERVE FREQUENCY=400.13\n"), std::string::npos);
    // The reference is written for point 1, at 1200 Hz, rather than for the 1000 Hz of the scale:
    // 2.5 + 200 / 400.13 = 2.99983755... Reading back must still give the same shift at both
    // frequencies.
    EXPECT_NE(text.find("\n##.SHIFT REFERENCE=INTERNAL, , 1, 2.9998375527953414\n"), std::string::npos);
    const MeasuredSpectrum back = ParseJcampSpectrum(text, "back.jdx");
    ASSERT_TRUE(back.meta.ppmScale);
    EXPECT_NEAR(back.meta.ppmScale->PpmOf(1000), 2.5, 1e-12);
    EXPECT_NEAR(back.meta.ppmScale->PpmOf(1200), 2.5 + 200 / 400.13, 1e-12);
    // Without a measured spectrum, neither label.
    EXPECT_EQ(JcampSpectrumText(x, x, SimulationParameters{}, "t").find("##.OBSERVE"), std::string::npos);
}

TEST(JcampWriter, WritesTheFileInOneStep)
{
    const auto state = Computed({{"FINC", "0.1"}});
    ScratchFolder folder;
    WriteJcampSpectrum(folder / "spectrum.jdx", state->calc, state->inputs.parameters, "file");
    // The file must hold exactly the text that JcampSpectrumText returns for the same state, so
    // the tests of that text cover the file too.
    EXPECT_EQ(testing::ReadWholeFile(folder / "spectrum.jdx"),
              JcampSpectrumText(Frequencies(*state), Intensities(*state), state->inputs.parameters, "file"));
    const MeasuredSpectrum spectrum = ReadMeasuredSpectrum(folder / "spectrum.jdx");
    // 20 Hz in steps of 0.1 Hz is 200 steps, so 201 points.
    EXPECT_EQ(spectrum.frequency.size(), 201u);
    EXPECT_EQ(spectrum.meta.origin, "VELQ");
    EXPECT_EQ(spectrum.meta.title, "file");
}

} // namespace
} // namespace velq
