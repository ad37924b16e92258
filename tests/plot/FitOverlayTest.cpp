// The fit's picture on a recording surface: round ticks and their labels, the panels of the layout,
// the three curves through the points in order of frequency in their colours, gaps where a value is
// missing, residuals kept in their strip, and absurd values that still give coordinates a surface
// can take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "RecordingSurface.h"
#include "plot/Coordinates.h"
#include "plot/FitOverlay.h"
#include "text/Errors.h"

namespace velq {
namespace {

using Op = DrawOperation;

// Marks a missing value in the points below. It compares unequal even to itself, so no expectation
// can test for it with an equality.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row for RoundTicks: the range, the bound on its division, and the step and ticks expected
// back. A range with nothing to mark expects step 0 and an empty list.
struct TickCase {
    double low, high;
    // Bounds the intervals, not the ticks: 0 to 10 with 5 gives step 2, which is five intervals
    // and six ticks.
    int most;
    double step;
    std::vector<double> ticks;
};

class RoundTicksCases : public ::testing::TestWithParam<TickCase> {};

// The step is an output argument, so each row checks it beside the returned list. Ticks are
// compared with the range without tolerance, because a tick even slightly outside would be drawn
// beyond its panel.
TEST_P(RoundTicksCases, WholeMultiplesOfOneTwoOrFiveTimesAPowerOfTen)
{
    const TickCase& c = GetParam();
    double step = 0;
    const std::vector<double> ticks = RoundTicks(c.low, c.high, c.most, step);
    EXPECT_DOUBLE_EQ(step, c.step);
    // Must be an ASSERT: the loop indexes the expected list by the position in the returned one,
    // and a longer result would read past its end.
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        // The tolerance is a few units in the last place, which next to zero is practically
        // nothing. A tick at 0 therefore has to come out as zero, not as the remainder of repeated
        // additions.
        EXPECT_DOUBLE_EQ(ticks[k], c.ticks[k]) << k;
        EXPECT_GE(ticks[k], c.low);
        EXPECT_LE(ticks[k], c.high);
    }
    EXPECT_LE(static_cast<int>(ticks.size()), c.most + 1);
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTicksCases,
                         ::testing::Values(TickCase{0, 10, 5, 2, {0, 2, 4, 6, 8, 10}},
                                           TickCase{-12, 12, 10, 5, {-10, -5, 0, 5, 10}},
                                           TickCase{0.0013, 0.0071, 4, 0.002, {0.002, 0.004, 0.006}},
                                           TickCase{-2.2e-5, 2.2e-5, 4, 2e-5, {-2e-5, 0, 2e-5}},
                                           TickCase{995, 1005, 2, 5, {995, 1000, 1005}},
                                           // Nothing to mark: an empty range, one without extent, not numbers, or so
                                           // far from zero that whole steps no longer count.
                                           TickCase{3, 3, 5, 0, {}}, TickCase{5, 1, 5, 0, {}},
                                           TickCase{kNaN, 1, 5, 0, {}},
                                           TickCase{0, std::numeric_limits<double>::infinity(), 5, 0, {}},
                                           TickCase{1e20, 1e20 + 1e5, 5, 0, {}}));

// The step belongs to the input because it decides how many decimals a label needs; the value
// alone cannot tell.
struct LabelCase {
    double value, step;
    char separator;
    const char* label;
};

class TickLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(TickLabels, DecimalsOfTheStepOrAnExponent)
{
    const LabelCase& c = GetParam();
    EXPECT_EQ(TickLabel(c.value, c.step, c.separator), c.label) << c.value << " step " << c.step;
}

// The step 0.1 asks for one decimal, which turns 0.30000000000000004 into 0.3. Zero is a plain 0
// whatever the step, and a negative zero loses its sign. Very small and very large values take an
// exponent, with mantissa decimals that still resolve the step: 1.2e6 in steps of 2e5 needs one.
// The separator replaces the point, and an infinity gives text instead of failing.
INSTANTIATE_TEST_SUITE_P(Table, TickLabels,
                         ::testing::Values(LabelCase{0.5, 0.5, '.', "0.5"}, LabelCase{-10, 5, '.', "-10"},
                                           LabelCase{1500, 500, '.', "1500"}, LabelCase{0, 0.1, '.', "0"},
                                           LabelCase{-0.0, 0.1, '.', "0"},
                                           LabelCase{0.30000000000000004, 0.1, '.', "0.3"},
                                           LabelCase{0.002, 0.002, '.', "0.002"}, LabelCase{2e-5, 2e-5, '.', "2e-05"},
                                           LabelCase{-1.5e-7, 5e-8, '.', "-1.5e-07"},
                                           LabelCase{1.2e6, 2e5, '.', "1.2e+06"}, LabelCase{2.5, 0.5, ',', "2,5"},
                                           LabelCase{-std::numeric_limits<double>::infinity(), 1, '.', "-inf"}));

// A Lorentzian line measured at `count` points from -10 to 10 Hz, fitted a little too low, the
// outer quarter of the points outside the fit ranges.
std::vector<OverlayPoint> LinePoints(int count)
{
    std::vector<OverlayPoint> points;
    for (int i = 0; i < count; ++i) {
        // Needs a count of at least 2, since 1 would divide zero by zero. The first and last
        // points come out at exactly -10 and 10, which the layout test compares without tolerance.
        const double f = -10 + 20.0 * i / (count - 1);
        const double measured = 1 / (1 + f * f) + 0.01 * std::sin(7 * f);
        const double fitted = 0.95 / (1 + f * f);
        points.push_back({f, measured, fitted, measured - fitted, std::fabs(f) <= 7.5});
    }
    return points;
}

// The default size is the one whose 800 and 600 the layout test uses as literal bounds; change
// them together.
OverlayPage Page(int W = 800, int H = 600)
{
    OverlayPage page;
    page.W = W;
    page.H = H;
    page.title = "Fit of line.csv";
    return page;
}

// The runs a curve is drawn in: a pen colour, a MoveTo and a PolylineTo, as one list of points.
struct CurveRun {
    RgbColour colour;
    std::vector<Point> points;
};

// Remembers the last pen colour and pairs each PolylineTo with a MoveTo directly before it; a
// polyline without one is left out. Runs keep the order of drawing, which the tests rely on when
// they index them.
std::vector<CurveRun> RunsOf(const std::vector<Op>& ops)
{
    std::vector<CurveRun> runs;
    RgbColour colour{};
    for (std::size_t k = 0; k < ops.size(); ++k) {
        if (ops[k].kind == Op::Kind::SetPenColour)
            colour = ops[k].colour;
        if (ops[k].kind == Op::Kind::PolylineTo && k > 0 && ops[k - 1].kind == Op::Kind::MoveTo) {
            // The polyline holds only the points after the start, so the MoveTo position goes in
            // first. A run then has as many points as the values it was drawn from.
            CurveRun run{colour, {{ops[k - 1].x, ops[k - 1].y}}};
            run.points.insert(run.points.end(), ops[k].points.begin(), ops[k].points.end());
            runs.push_back(run);
        }
    }
    return runs;
}

std::vector<CurveRun> RunsIn(const std::vector<CurveRun>& runs, RgbColour colour)
{
    std::vector<CurveRun> selected;
    std::copy_if(runs.begin(), runs.end(), std::back_inserter(selected),
                 [&](const CurveRun& run) { return run.colour == colour; });
    return selected;
}

TEST(FitOverlayLayout, SpectrumAboveTheResidualStripInsideThePage)
{
    const std::vector<OverlayPoint> points = LinePoints(201);
    const FitOverlayLayout layout = ComputeFitOverlayLayout(points, Page());
    const OverlayPanel& s = layout.spectrum;
    const OverlayPanel& r = layout.residual;
    EXPECT_GT(s.left, 0);
    EXPECT_LT(s.right, 800);
    // Both panels share their left and right edges because one Column() serves both, which puts a
    // residual straight below its spectrum point.
    EXPECT_EQ(r.left, s.left);
    EXPECT_EQ(r.right, s.right);
    EXPECT_GT(s.top, 0);
    EXPECT_LT(s.bottom, r.top);
    EXPECT_LT(r.bottom, 600);
    EXPECT_GT(s.bottom - s.top, 2 * (r.bottom - r.top)) << "the spectrum takes most of the height";
    // The frequency axis has no margin, unlike the value axes: the outermost points lie exactly on
    // the panel's edges.
    EXPECT_EQ(layout.lowFrequency, -10);
    EXPECT_EQ(layout.highFrequency, 10);
    EXPECT_EQ(layout.Column(-10), s.left);
    EXPECT_EQ(layout.Column(10), s.right);
    // The measured and fitted values inside the spectrum panel with a margin; the residual strip
    // symmetric about zero and just wider than the largest residual of the fitted points.
    double lowest = points[0].measured, highest = points[0].measured;
    for (const OverlayPoint& p : points) {
        lowest = std::min({lowest, p.measured, p.fitted});
        highest = std::max({highest, p.measured, p.fitted});
    }
    EXPECT_LT(s.low, lowest);
    EXPECT_GT(s.low, lowest - 0.1 * (highest - lowest));
    EXPECT_GT(s.high, highest);
    EXPECT_LT(s.high, highest + 0.1 * (highest - lowest));
    EXPECT_EQ(r.low, -r.high);
    // Only points inside the fit ranges set the scale of the strip. For these points the largest
    // such residual is about 0.058, at 0.2 Hz, so the limit has to lie between that and about
    // 0.070.
    double largestUsed = 0;
    for (const OverlayPoint& p : points)
        if (p.used)
            largestUsed = std::max(largestUsed, std::fabs(p.residual));
    EXPECT_GT(r.high, largestUsed);
    EXPECT_LT(r.high, 1.2 * largestUsed);
    EXPECT_FALSE(layout.frequencyTicks.empty());
    EXPECT_FALSE(layout.spectrumTicks.empty());
    EXPECT_FALSE(layout.residualTicks.empty());
}

TEST(FitOverlayLayout, NoPointToDrawIsAnError)
{
    EXPECT_THROW(ComputeFitOverlayLayout({}, Page()), VelqError);
    // Each point lacks one of the two values it cannot be drawn without, the frequency in the
    // first and the measured value in the second. Valid fitted values do not make up for that.
    const std::vector<OverlayPoint> notNumbers = {{kNaN, 1, 1, 0, true}, {1, kNaN, 1, 0, true}};
    EXPECT_THROW(ComputeFitOverlayLayout(notNumbers, Page()), VelqError);
    RecordingSurface surface;
    EXPECT_THROW(DrawFitOverlay(surface, notNumbers, Page()), VelqError);
    EXPECT_TRUE(surface.Operations().empty()) << "nothing drawn before the error";
}

TEST(FitOverlay, CurvesRunThroughThePointsInOrderOfFrequencyInTheirColours)
{
    std::vector<OverlayPoint> points = LinePoints(101);
    std::reverse(points.begin(), points.end()); // a decreasing axis, as a JCAMP-DX file in ppm gives
    const OverlayPage page = Page();
    const FitOverlayLayout layout = ComputeFitOverlayLayout(points, page);
    RecordingSurface surface;
    DrawFitOverlay(surface, points, page);
    const std::vector<CurveRun> runs = RunsOf(surface.Operations());

    const std::vector<CurveRun> measured = RunsIn(runs, kOverlayMeasured);
    const std::vector<CurveRun> fitted = RunsIn(runs, kOverlayFitted);
    // The sizes are asserted before the runs are indexed; a curve broken in two would end the test
    // here.
    ASSERT_EQ(measured.size(), 1u);
    ASSERT_EQ(fitted.size(), 1u);
    ASSERT_EQ(measured[0].points.size(), points.size());
    ASSERT_EQ(fitted[0].points.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const OverlayPoint& p = points[points.size() - 1 - i]; // lowest frequency first
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
        // would split the macro's arguments at the comma inside Point{}.
        EXPECT_EQ(measured[0].points[i], (Point{layout.Column(p.frequency), layout.spectrum.Row(p.measured)})) << i;
        EXPECT_EQ(fitted[0].points[i], (Point{layout.Column(p.frequency), layout.spectrum.Row(p.fitted)})) << i;
        EXPECT_GE(measured[0].points[i].y, layout.spectrum.top);
        EXPECT_LE(measured[0].points[i].y, layout.spectrum.bottom);
    }

    // The residual: green where fitted, grey in the two outer parts, each part a run of its own.
    const std::vector<CurveRun> used = RunsIn(runs, kOverlayResidual);
    // With 101 points 0.2 Hz apart, the 75 from -7.4 to 7.4 Hz are used and 13 remain on each
    // side. The sums below show that no point belongs to two runs, so nothing joins the grey and
    // green parts.
    const std::vector<CurveRun> unused = RunsIn(runs, kOverlayUnusedResidual);
    ASSERT_EQ(used.size(), 1u);
    ASSERT_EQ(unused.size(), 2u);
    std::size_t usedCount = 0;
    for (const OverlayPoint& p : points)
        usedCount += p.used;
    EXPECT_EQ(used[0].points.size(), usedCount);
    EXPECT_EQ(unused[0].points.size() + unused[1].points.size(), points.size() - usedCount);
    for (const CurveRun& run : {used[0], unused[0], unused[1]})
        for (const Point& point : run.points) {
            EXPECT_GE(point.y, layout.residual.top);
            EXPECT_LE(point.y, layout.residual.bottom);
        }
    // The curves come after the frames, the fitted curve over the measured one.
    const auto& ops = surface.Operations();
    // Looks at everything from the first curve onwards: all text has to be drawn before it, so
    // that no label covers a curve.
    const auto firstPolyline =
        std::find_if(ops.begin(), ops.end(), [](const Op& op) { return op.kind == Op::Kind::PolylineTo; });
    EXPECT_TRUE(std::none_of(firstPolyline, ops.end(), [](const Op& op) { return op.kind == Op::Kind::DrawText; }));
}

TEST(FitOverlay, AMissingFittedValueBreaksTheFittedCurveOnly)
{
    std::vector<OverlayPoint> points = LinePoints(51);
    // Point 20 is at -2 Hz, inside the fit ranges. Points 0 to 19 form the first fitted run and 21
    // to 50 the second, hence 20 and 30 points, while the measured curve stays whole.
    points[20].fitted = kNaN;
    points[20].residual = kNaN;
    RecordingSurface surface;
    DrawFitOverlay(surface, points, Page());
    const std::vector<CurveRun> runs = RunsOf(surface.Operations());
    ASSERT_EQ(RunsIn(runs, kOverlayMeasured).size(), 1u);
    const std::vector<CurveRun> fitted = RunsIn(runs, kOverlayFitted);
    ASSERT_EQ(fitted.size(), 2u);
    EXPECT_EQ(fitted[0].points.size(), 20u);
    EXPECT_EQ(fitted[1].points.size(), 30u);
}

TEST(FitOverlay, ResidualsBeyondTheStripAreDrawnOnItsEdge)
{
    std::vector<OverlayPoint> points = LinePoints(41);
    // The two changed points are the ends of the axis, at -10 and 10 Hz. Being unused they do not
    // widen the strip, so they have to be clamped: the positive one to the top edge, the negative
    // one to the bottom.
    points[0].residual = 50; // outside the fit ranges, far larger than any fitted residual
    points[40].residual = -50;
    const OverlayPage page = Page();
    const FitOverlayLayout layout = ComputeFitOverlayLayout(points, page);
    RecordingSurface surface;
    DrawFitOverlay(surface, points, page);
    const std::vector<CurveRun> unused = RunsIn(RunsOf(surface.Operations()), kOverlayUnusedResidual);
    ASSERT_EQ(unused.size(), 2u);
    EXPECT_EQ(unused[0].points.front().y, layout.residual.top);
    EXPECT_EQ(unused[1].points.back().y, layout.residual.bottom);
}

TEST(FitOverlay, FrequencyLabelsStandUnderTheirTicks)
{
    const std::vector<OverlayPoint> points = LinePoints(101);
    OverlayPage page = Page(1000, 700);
    page.decimalSeparator = ',';
    const FitOverlayLayout layout = ComputeFitOverlayLayout(points, page);
    RecordingSurface surface;
    DrawFitOverlay(surface, points, page);
    // Frequency labels are recognised by position, as text below the residual strip, with the axis
    // title excluded by its wording. Other text placed there, or a reworded title, would upset the
    // count.
    std::vector<Op> labels;
    for (const Op& op : surface.Operations())
        if (op.kind == Op::Kind::DrawText && op.y > layout.residual.bottom && op.text != "Frequency (Hz)")
            labels.push_back(op);
    ASSERT_EQ(labels.size(), layout.frequencyTicks.size());
    for (std::size_t k = 0; k < labels.size(); ++k) {
        EXPECT_EQ(labels[k].text, TickLabel(layout.frequencyTicks[k], layout.frequencyStep, ','));
        const int column = layout.Column(layout.frequencyTicks[k]);
        // The tick's column has to fall within the label's width, taken generously as ten units
        // per character: for "-10" it may lie at most 29 to the right of the label's start.
        EXPECT_LE(labels[k].x, column);
        EXPECT_GT(labels[k].x + 10 * static_cast<int>(labels[k].text.size()), column) << labels[k].text;
    }
    // From the lowest frequency on the left to the highest on the right.
    EXPECT_EQ(labels.front().text, "-10");
    EXPECT_EQ(labels.back().text, "10");
    EXPECT_LT(labels.front().x, labels.back().x);
    // The value labels have the page's separator.
    const bool commaLabel = std::any_of(surface.Operations().begin(), surface.Operations().end(), [&](const Op& op) {
        return op.kind == Op::Kind::DrawText && op.x < layout.spectrum.left && op.text.find(',') != std::string::npos;
    });
    EXPECT_TRUE(commaLabel);
}

// Values no spectrum has still give coordinates within the limit every surface relies on.
TEST(FitOverlay, AbsurdValuesStayWithinTheCoordinateLimit)
{
    // The distance from -huge to huge overflows to infinity, so a scale computed from a plain
    // difference would not be finite.
    const double huge = std::numeric_limits<double>::max();
    const std::vector<std::vector<OverlayPoint>> cases = {
        {{0, -huge, huge, -huge, true}, {1, huge, -huge, huge, true}, {2, 0, 0, 0, false}},
        {{-huge, 1, 2, -1, true}, {huge, 2, 1, 1, true}},
        {{5, 1, 1, 0, true}}, // one point: no extent in either direction
        {{1, 1e-300, 2e-300, -1e-300, true}, {1 + 1e-12, 3e-300, 1e-300, 2e-300, true}},
    };
    for (const std::vector<OverlayPoint>& points : cases) {
        // A page of 1 by 1 leaves no room for margins or panels, yet the coordinates have to stay
        // within the limit there too.
        for (const OverlayPage& page : {Page(), Page(1, 1)}) {
            RecordingSurface surface;
            DrawFitOverlay(surface, points, page);
            // A PolylineTo keeps its coordinates in a list, not in x and y, so the polylines are
            // taken as single lines to bring each curve point under the check.
            for (const Op& op : surface.WithPolylinesAsLines()) {
                if (op.kind == Op::Kind::MoveTo || op.kind == Op::Kind::LineTo || op.kind == Op::Kind::DrawText) {
                    EXPECT_TRUE(std::abs(op.x) <= kCoordinateLimit && std::abs(op.y) <= kCoordinateLimit)
                        << ToString(op);
                }
            }
        }
    }
}

} // namespace
} // namespace velq
