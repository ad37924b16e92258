// The figures velq-batch hands to the plot export: the table reads back to the bit, with any title;
// a table that is not ours is refused naming its line; a series gives the Eyring plot through its
// rates and its line, or, without rates, its spectra with a note.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "batch/PlotHandOver.h"
#include "files/FileErrors.h"
#include "fit/Eyring.h"

namespace velq {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The same double to the bit, not a number included.
bool Same(double a, double b)
{
    // With == a NaN would differ even from itself and -0.0 would equal 0.0, so the bit patterns
    // are compared instead.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(PlotHandOver, TheTableReadsBackToTheBitWithAnyTitle)
{
    // The values are ones that a careless writer or reader loses. The titles hold the table's own
    // separators (backslash, tab, newline, carriage return) as well as quotes and UTF-8 bytes. 0.1
    // + 0.2 needs 17 significant digits to come back unchanged, 5e-324 is the smallest subnormal
    // double, and -0.0, the infinities and NaN need their own handling in text. The last figure
    // has no title, note or points, so an empty figure must survive too.
    const std::vector<Figure> figures = {
        {FigureKind::EyringPlot,
         "Eyring plot of runs\\a\tb.txt",
         "",
         {},
         {{1.0 / 270, -28.6702, 0.0123, -28.67}, {1.0 / 300, -26.5, kNaN, kNaN}}},
        {FigureKind::FitOverlay,
         "Fit of \"x\ny\r\".csv, 270 K \xce\x94",
         "No Eyring plot: RT is not fitted",
         {{-12, 0.1, 0.2, -0.1, true},
          {0.1 + 0.2, 5e-324, -0.0, std::numeric_limits<double>::max(), false},
          {1e300, -kInfinity, kNaN, kInfinity, true}},
         {}},
        {FigureKind::FitOverlay, "", "", {}, {}},
    };
    const std::vector<Figure> back = ParseFiguresTable(FiguresTableText(figures), "table");
    // The counts are asserted, here and for the points below, because the loops index both lists
    // with the same number; a shorter list read back would otherwise be read past its end.
    ASSERT_EQ(back.size(), figures.size());
    for (std::size_t f = 0; f < figures.size(); ++f) {
        EXPECT_EQ(back[f].kind, figures[f].kind) << f;
        EXPECT_EQ(back[f].title, figures[f].title) << f;
        EXPECT_EQ(back[f].note, figures[f].note) << f;
        ASSERT_EQ(back[f].overlay.size(), figures[f].overlay.size()) << f;
        for (std::size_t i = 0; i < figures[f].overlay.size(); ++i) {
            const OverlayPoint &a = figures[f].overlay[i], &b = back[f].overlay[i];
            EXPECT_TRUE(Same(a.frequency, b.frequency) && Same(a.measured, b.measured) && Same(a.fitted, b.fitted) &&
                        Same(a.residual, b.residual) && a.used == b.used)
                << f << " " << i;
        }
        ASSERT_EQ(back[f].eyring.size(), figures[f].eyring.size()) << f;
        for (std::size_t i = 0; i < figures[f].eyring.size(); ++i) {
            const EyringPlotPoint &a = figures[f].eyring[i], &b = back[f].eyring[i];
            EXPECT_TRUE(Same(a.inverseTemperature, b.inverseTemperature) && Same(a.y, b.y) && Same(a.error, b.error) &&
                        Same(a.line, b.line))
                << f << " " << i;
        }
    }
    // One record a line, whatever the titles hold.
    const std::string text = FiguresTableText(figures);
    // One header, three figure records, one note (the only one that is not empty), two rates and
    // three points make 10. The second title holds a raw newline, so an unescaped title would
    // raise the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 3 + 1 + 2 + 3);
}

struct RefusedCase {
    const char* text;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and shows the table text as the parameter;
// without it a failure would print the bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.text;
}

class RefusedTable : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTable, NamesTheLineAndTheFault)
{
    try {
        ParseFiguresTable(GetParam().text, "standard input");
        // Reached when the parser accepts the table. An exception of another type passes the catch
        // below and GoogleTest reports it as a failure.
        ADD_FAILURE() << "read";
    } catch (const FileFormatError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTable,
    ::testing::Values(RefusedCase{"", "'standard input': no figure"},
                      RefusedCase{"velq figures 1\n", "'standard input': no figure"},
                      RefusedCase{"frequency,measured\n",
                                  "'standard input' line 1: the first line must be 'velq figures 1'"},
                      RefusedCase{"velq figures 1\npoint\t1\t2\t3\t4\t1\n",
                                  "'standard input' line 2: 'point' before the first figure"},
                      RefusedCase{"velq figures 1\nfigure\tbar\tx\n",
                                  "'standard input' line 2: a figure is 'overlay' or 'eyring', not 'bar'"},
                      RefusedCase{"velq figures 1\nfigure\toverlay\n",
                                  "'standard input' line 2: 'figure' takes 2 tab-separated fields, not 1"},
                      RefusedCase{"velq figures 1\nfigure\toverlay\tx\npoint\t1\t2\t3\t4\n",
                                  "'standard input' line 3: 'point' takes 5 tab-separated fields, not 4"},
                      RefusedCase{"velq figures 1\nfigure\toverlay\tx\npoint\t1\t2,5\t3\t4\t1\n",
                                  "'standard input' line 3: '2,5' is not a number"},
                      RefusedCase{"velq figures 1\nfigure\toverlay\tx\npoint\t1\t2\t3\t4\tyes\n",
                                  "'standard input' line 3: the last field of a point is 1 (used) or 0"},
                      RefusedCase{"velq figures 1\nfigure\toverlay\tx\nrate\t1\t2\t3\t4\n",
                                  "'standard input' line 3: no 'rate' in this figure"},
                      RefusedCase{"velq figures 1\nfigure\teyring\ta\\qb\n",
                                  "'standard input' line 2: a backslash must be followed by \\, t, n or r"}));

// A series at three temperatures: RT fitted per spectrum, each rate on the Eyring line of dH and dS.
SeriesResult ThreeTemperatures(RateSource rates)
{
    const double dH = 50000, dS = -50;
    SeriesResult result;
    result.rateSource = rates;
    result.converged = true;
    // 285.5 is not whole on purpose: the name is cut to ab-285.txt, while the title made from the
    // temperature must still show the fraction and its decimal separator.
    for (double T : {270.0, 285.5, 300.0}) {
        SeriesSpectrumResult spectrum;
        spectrum.name = "ab-" + std::to_string(static_cast<int>(T)) + ".txt";
        spectrum.temperature = T;
        // The rate and its error, set at 2 % of the rate so that the error on a logarithmic scale
        // is the same at all three temperatures.
        spectrum.rate = {EyringRate(dH, dS, T), 0.02 * EyringRate(dH, dS, T)};
        spectrum.points = {{-1, 0.5, 0.4, 0.1, true}, {1, 0.6, 0.7, -0.1, false}};
        result.spectra.push_back(spectrum);
    }
    // Fixed rates leave the activation empty and give the reason in its place; that text reappears
    // after "No Eyring plot: " in the first figure's note.
    if (rates != RateSource::Fixed) {
        result.activation.emplace();
        result.activation->parameters.enthalpy = dH;
        result.activation->parameters.entropy = dS;
    } else {
        result.activationNote = "RT is not fitted";
    }
    return result;
}

TEST(PlotHandOver, ASeriesGivesTheEyringPlotThenEachSpectrum)
{
    const std::vector<Figure> figures = FiguresOfSeries(ThreeTemperatures(RateSource::PerSpectrum), "vt.txt", ',');
    ASSERT_EQ(figures.size(), 1 + 3u);
    EXPECT_EQ(figures[0].kind, FigureKind::EyringPlot);
    EXPECT_EQ(figures[0].title, "Eyring plot of vt.txt");
    EXPECT_EQ(figures[0].note, "");
    ASSERT_EQ(figures[0].eyring.size(), 3u);
    const double temperatures[] = {270, 285.5, 300};
    for (std::size_t i = 0; i < 3; ++i) {
        const EyringPlotPoint& p = figures[0].eyring[i];
        EXPECT_DOUBLE_EQ(p.inverseTemperature, 1 / temperatures[i]);
        // Each rate lies on the line of the activation parameters it was made with.
        EXPECT_NEAR(p.y, p.line, 1e-12) << i;
        // The error of a logarithm is the relative error: 0.02 k / k = 0.02, whatever the rate.
        EXPECT_DOUBLE_EQ(p.error, 0.02);
    }
    // From 270 to 300 the logarithm rises by dH/R (1/270 - 1/300), about 6014 x 0.00037 = 2.2,
    // well under 10. The rates themselves grow from about 3 to about 30, which would break the
    // bound.
    EXPECT_LT(figures[0].eyring[2].y, figures[0].eyring[0].y + 10) << "ln values, not rates";
    EXPECT_EQ(figures[1].title, "ab-270.txt, 270 K");
    EXPECT_EQ(figures[2].title, "ab-285.txt, 285,5 K") << "the temperature with the separator given";
    EXPECT_EQ(figures[1].kind, FigureKind::FitOverlay);
    ASSERT_EQ(figures[1].overlay.size(), 2u);
    EXPECT_FALSE(figures[1].overlay[1].used);

    // Without the activation parameters the rates still stand, without a line.
    SeriesResult shared = ThreeTemperatures(RateSource::PerSpectrum);
    // The two changes are checked separately below: the missing activation turns the line into
    // NaN, and the missing convergence adds its remark to the title.
    shared.activation.reset();
    shared.converged = false;
    const std::vector<Figure> withoutLine = FiguresOfSeries(shared, "vt.txt", '.');
    EXPECT_EQ(withoutLine[0].title, "Eyring plot of vt.txt (did not converge)");
    EXPECT_TRUE(std::isnan(withoutLine[0].eyring[0].line));
}

TEST(PlotHandOver, ASeriesWithoutRatesGivesItsSpectraWithANoteOnTheFirst)
{
    // Without an Eyring page the spectra start at index 0 instead of 1, so the note has to go on
    // the first spectrum, and the second must not repeat it.
    const std::vector<Figure> figures = FiguresOfSeries(ThreeTemperatures(RateSource::Fixed), "vt.txt", '.');
    ASSERT_EQ(figures.size(), 3u);
    EXPECT_EQ(figures[0].kind, FigureKind::FitOverlay);
    EXPECT_EQ(figures[0].title, "ab-270.txt, 270 K");
    EXPECT_EQ(figures[0].note, "No Eyring plot: RT is not fitted");
    EXPECT_EQ(figures[1].note, "");
}

} // namespace
} // namespace velq
