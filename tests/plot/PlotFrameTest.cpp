// The plot frame and its drawing: the vertical range rules, the baseline, the pixel rule, the exact
// operations of a screen paint and a printed page, and the floating-point errors of the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CalcFixtures.h"
#include "RecordingSurface.h"
#include "calc/Calculate.h"
#include "plot/ParameterListing.h"
#include "plot/PlotFrame.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"

namespace velq {
namespace {

using Op = DrawOperation;

// A program state with the default plot settings and a spectrum given point by point.
class PlotFrameTest : public ::testing::Test {
protected:
    // Sets by hand what the frame, the drawing and the listing read, so that tests can supply a
    // spectrum through SetSpectrum without running Calculate. PI and GAMA are needed for the
    // derived values of the listing.
    void SetUp() override
    {
        PlotSettings& s = state->inputs.plotSettings;
        s.PENSIZE = 2;
        s.FONTTITLE = 14;
        s.FONTAXIS = 10;
        s.FONTSCALE = 6;
        s.XOFFSET = 5;
        s.YOFFSET = 5;
        state->inputs.parameters.FNORM = 1.0;
        state->calc.derived.PI = 3.14159;
        state->calc.derived.GAMA = 2.67519e8;
    }

    // Stands in for a finished sweep. The lists must have equal length and hold at least one
    // point, since the first frequency becomes SweepStart. Values from a longer, earlier spectrum
    // stay in the arrays beyond the new PointCount.
    void SetSpectrum(const std::vector<double>& frequencies, const std::vector<double>& intensities)
    {
        ASSERT_EQ(frequencies.size(), intensities.size());
        for (std::size_t j = 0; j < frequencies.size(); ++j) {
            state->calc.SpectrumFrequency[j] = frequencies[j];
            state->calc.SpectrumIntensity[j] = intensities[j];
        }
        // PointCount is the index of the last point, not the number of points: three points give
        // 2.
        state->calc.PointCount = static_cast<std::int32_t>(frequencies.size()) - 1;
        state->calc.derived.SweepStart = frequencies.front();
        state->calc.CalculationDone = true;
    }

    // Runs the real calculation on the default field texts with the given ones replaced, so the
    // tests that use it plot a genuine spectrum. An empty list gives the default one of 2001
    // points.
    void CalculateWith(std::initializer_list<std::pair<ParameterId, const char*>> fields)
    {
        FieldTexts texts = DefaultFieldTexts();
        for (const auto& [id, text] : fields)
            texts[id] = text;
        testing::RecordingMessages messages;
        ASSERT_EQ(Calculate(*state, texts, CheckBoxStates{}, messages, ""), SweepOutcome::Completed);
    }

    std::unique_ptr<testing::ModelState> state = std::make_unique<testing::ModelState>();
};

// The texts drawn at one row, in drawing order.
std::vector<std::string> TextsAtRow(const std::vector<Op>& ops, int y)
{
    std::vector<std::string> texts;
    for (const Op& op : ops)
        if (op.kind == Op::Kind::DrawText && op.y == y)
            texts.push_back(op.text);
    return texts;
}

// Returns a reference into ops, which must therefore outlive the result. The first polyline is
// taken as the curve, because the axes and ticks are drawn with single moves and lines.
const Op& TheCurve(const std::vector<Op>& ops)
{
    // Static, so that the reference returned after a failed search still points to a living
    // object.
    static const Op none;
    for (const Op& op : ops)
        if (op.kind == Op::Kind::PolylineTo)
            return op;
    ADD_FAILURE() << "no PolylineTo";
    return none;
}

TEST_F(PlotFrameTest, DefaultSpectrumOnTheDesignedWindow)
{
    CalculateWith({});
    // The offsets are percentages of the surface, cut to whole pixels: 5 % of 688 is 34.4, giving
    // 34, and 5 % of 446 is 22.3, giving 22.
    const PlotFrame frame = ComputePlotFrame(*state, 688, 446, false);
    EXPECT_EQ(frame.OffsetX, 34);
    EXPECT_EQ(frame.OffsetY, 22);
    EXPECT_EQ(frame.LineStep, 13);
    EXPECT_EQ(frame.TickLength, 3);
    EXPECT_EQ(frame.BaselineState, kBaselineBelowRange); // an absorption spectrum is positive
    EXPECT_EQ(frame.BaselineRow, 446 - 22);
    EXPECT_EQ(frame.YMultiplier, 0.75);
    EXPECT_EQ(frame.FirstFrequency, -10.0);
    // A step of 0.01 has no exact binary form, so the upper end is compared with a tolerance while
    // the start is exact.
    EXPECT_NEAR(frame.LastFrequency, 10.0, 1e-12);
    EXPECT_EQ(state->arrays.PlotFrequency[2000], state->calc.SpectrumFrequency[2000]);
    EXPECT_EQ(state->arrays.PlotIntensity[1234], state->calc.SpectrumIntensity[1234]);

    RecordingSurface surface;
    DrawSpectrumPlot(surface, *state, frame, ScreenPlotDetails());
    const std::vector<Op>& ops = surface.Operations();
    // Labels 10 pixels below the axis at ticks 2 to 10, counting from SweepStart = -10.
    EXPECT_EQ(TextsAtRow(ops, 424 + 10),
              (std::vector<std::string>{"-8.00", "-6.00", "-4.00", "-2.00", "0.00", "2.00", "4.00", "6.00", "8.00"}));
    for (const Op& op : ops) {
        if (op.kind == Op::Kind::DrawText && op.y == 434) {
            EXPECT_NE(op.x, 34) << "the first tick has no label";
        }
    }
    // Ticks stand 688 div 10 = 68 pixels apart, and tick i stands at x0 + (i - 1) * 68. The second
    // and the tenth pin both the spacing and the pairing of label and position.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::Text(34 + 68, 434, "-8.00")), 1);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::Text(34 + 9 * 68, 434, "8.00")), 1);

    // 2001 points: the first on the axis, 1999 joined, the last one left out.
    // The far wing at -10 Hz is the smallest intensity, so the curve starts where the axes meet.
    const std::vector<Op> start(ops.end() - 7, ops.end() - 1);
    EXPECT_EQ(start, (std::vector<Op>{Op::PenColour(kRed), Op::PenWidth(2), Op::Move(34, 424), Op::Line(34, 424),
                                      Op::PenColour(kBlue), Op::PenWidth(2)}));
    const Op& curve = TheCurve(ops);
    // Indices 0 to 2000 exist; 0 is the move and 2000 is left out, which leaves 1 to 1999 for the
    // polyline.
    ASSERT_EQ(curve.points.size(), 1999u);
    // The peak lies three quarters of the height above the bottom: H - Round(0.75 * 446 + 22) = 90.
    int top = 446;
    for (const Point& p : curve.points)
        top = std::min(top, p.y);
    // 0.75 * 446 + 22 = 356.5 is a tie and goes to the even 356, hence row 90 and not 89.
    EXPECT_EQ(top, 90);
    // Point 1999 at about 9.99 Hz: Round(9.99 * 34.4) = 344 to the right of Round(-10 * 34.4) = -344.
    EXPECT_EQ(curve.points.back().x, 34 + 344 + 344);
}

TEST_F(PlotFrameTest, DispersionSpectrumHasItsAxisAtMidHeight)
{
    // PHASE 100 observes pure dispersion, which runs through zero.
    CalculateWith({{ParameterId::PHASE, "100"}});
    // With y0 = 22 the axis lies at row 204, with y0 = 0 at row 226, so the offset lifts the axis
    // by its full amount.
    for (const auto& [yoffset, row] : {std::pair{5, 446 - 220 - 22}, std::pair{0, 446 - 220}}) {
        state->inputs.plotSettings.YOFFSET = yoffset;
        const PlotFrame frame = ComputePlotFrame(*state, 688, 446, false);
        ASSERT_EQ(frame.BaselineState, kBaselineInRange);
        // 5 * (446 div 10) = 220, not 446 div 2.
        EXPECT_EQ(frame.BaselineRow, row) << "YOFFSET " << yoffset;

        RecordingSurface surface;
        DrawSpectrumPlot(surface, *state, frame, ScreenPlotDetails());
        const std::vector<Op>& ops = surface.Operations();
        // Nine operations come first: two font sizes, three texts, the pen colour and width, and
        // the move and line of the vertical axis.
        EXPECT_EQ(ops[9], Op::Move(frame.OffsetX, row)) << "the horizontal axis";
        // All ten vertical ticks are labelled; the first at the bottom end of the axis.
        int labels = 0;
        for (const Op& op : ops)
            if (op.kind == Op::Kind::DrawText && op.x == frame.OffsetX + 10)
                ++labels;
        EXPECT_EQ(labels, 10);
        // The horizontal axis is at mid-height here, so the bottom tick alone starts at this
        // point. With the axis at the bottom, the same move would occur for the axis too.
        EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::Move(frame.OffsetX, 446 - frame.OffsetY)), 1);
    }
}

TEST_F(PlotFrameTest, IntensityZeroLiesOnTheMidHeightAxis)
{
    // The zero is at index 1 because point 0 is drawn by a move, which makes index 1 the first
    // point of the polyline.
    SetSpectrum({0, 1, 2, 3}, {-1.0, 0.0, 3.0, 0.5});
    const PlotFrame frame = ComputePlotFrame(*state, 300, 201, false);
    ASSERT_EQ(frame.BaselineState, kBaselineInRange);
    RecordingSurface surface;
    DrawSpectrumPlot(surface, *state, frame, ScreenPlotDetails());
    // Both sides come to 201 - 5 * (201 div 10) - 10 = 91: an intensity of 0 adds nothing to the
    // lift of the mid-height axis.
    EXPECT_EQ(TheCurve(surface.Operations()).points.front().y, frame.BaselineRow);
}

// One row of the range table: the first five fields after the name are not all results;
// intensities, normalise, FNORM and allPopulations are inputs, while max, multiplier, min and
// baseline are the expected frame values.
struct RangeCase {
    const char* name;
    std::vector<double> intensities;
    bool normalise;
    double FNORM;
    bool allPopulations;
    double max;
    double multiplier;
    double min;
    std::int32_t baseline;
};

// A fixed top from all populations (2) beats FNORM above 1, which beats normalising (1), which
// beats the largest intensity. The last of these leaves a quarter of the height free by the
// multiplier 0.75; the others use 1. Afterwards a spread of at most 0.1 sets the top to 2 but
// keeps the multiplier already chosen.
TEST_F(PlotFrameTest, VerticalRangeRulesApplyInOrder)
{
    // The baseline state is 1 when the smallest intensity is zero or more, -1 when the top is
    // negative, and 0 otherwise. In the normalised row the minimum stays 0.5, the value before the
    // division, although 0.5 / 2 = 0.25 is what the plot copy holds.
    const RangeCase cases[] = {
        {"largest intensity, FNORM 0 as at start", {0.5, 2.0, 1.0}, false, 0.0, false, 2.0, 0.75, 0.5, 1},
        {"normalised", {0.5, 2.0, 1.0}, true, 1.0, false, 1.0, 1.0, 0.5, 1},
        {"FNORM 1 is no absolute scale", {0.5, 2.0, 1.0}, false, 1.0, false, 2.0, 0.75, 0.5, 1},
        {"FNORM above 1", {0.5, 2.0, 1.0}, false, 1.5, false, 1.5, 1.0, 0.5, 1},
        {"FNORM overrides normalise", {0.5, 2.0, 1.0}, true, 3.0, false, 3.0, 1.0, 0.5, 1},
        {"all populations override both", {0.5, 2.0, 1.0}, true, 3.0, true, 2.0, 1.0, 0.5, 1},
        {"flat spectrum gets top 2", {1.0, 1.05, 1.02}, false, 1.0, false, 2.0, 0.75, 1.0, 1},
        {"flat after normalising", {0.95, 1.0, 0.97}, true, 1.0, false, 2.0, 1.0, 0.95, 1},
        {"spread just above the bound", {1.0, 1.1001}, false, 1.0, false, 1.1001, 0.75, 1.0, 1},
        {"spread of exactly 0.1 gets top 2", {0.0, 0.1}, false, 1.0, false, 2.0, 0.75, 0.0, 1},
        {"zero counts as not negative", {0.0, 1.0}, false, 1.0, false, 1.0, 0.75, 0.0, 1},
        {"straddling zero", {-1.0, 2.0}, false, 1.0, false, 2.0, 0.75, -1.0, 0},
        {"top exactly zero", {-1.0, 0.0}, false, 1.0, false, 0.0, 0.75, -1.0, 0},
        {"all negative", {-3.0, -1.0}, false, 1.0, false, -1.0, 0.75, -3.0, -1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> frequencies;
        // Distinct frequencies keep the horizontal span above zero, so no case fails on the
        // division for the horizontal scale.
        for (std::size_t j = 0; j < c.intensities.size(); ++j)
            frequencies.push_back(static_cast<double>(j));
        SetSpectrum(frequencies, c.intensities);
        // The state is shared by the cases, so FNORM and the flag are set in each round; a value
        // left from the row before would select another rule.
        state->inputs.parameters.FNORM = c.FNORM;
        state->calc.AllPopulationsFlag = c.allPopulations;
        const PlotFrame frame = ComputePlotFrame(*state, 400, 300, c.normalise);
        EXPECT_EQ(frame.MaxIntensity, c.max);
        EXPECT_EQ(frame.YMultiplier, c.multiplier);
        EXPECT_EQ(frame.MinIntensity, c.min);
        EXPECT_EQ(frame.BaselineState, c.baseline);
        EXPECT_EQ(frame.IntensitySpan, std::fabs(c.max - c.min));
        // The quotient is formed in long double and rounded to double once, which makes an exact
        // comparison possible. First row: 300 / 1.5 * 0.75 = 150.
        EXPECT_EQ(frame.YScale, static_cast<double>(300.0L / frame.IntensitySpan * c.multiplier));
    }
}

TEST_F(PlotFrameTest, NormalisingDividesThePlotCopyOnly)
{
    SetSpectrum({0, 1, 2}, {0.5, 2.0, -1.0});
    // The returned frame is not needed; the call matters for the plot arrays it fills in the
    // state. The largest intensity is 2, so the copy becomes 0.25, 1 and -0.5.
    ComputePlotFrame(*state, 100, 100, true);
    EXPECT_EQ(state->arrays.PlotIntensity[0], 0.25);
    EXPECT_EQ(state->arrays.PlotIntensity[1], 1.0);
    EXPECT_EQ(state->arrays.PlotIntensity[2], -0.5);
    EXPECT_EQ(state->calc.SpectrumIntensity[1], 2.0);

    ComputePlotFrame(*state, 100, 100, false);
    EXPECT_EQ(state->arrays.PlotIntensity[1], 2.0) << "the next call copies afresh";
}

// A small spectrum whose every pixel is worked out by hand: W 200, H 100, x0 20, y0 9, XScale 50,
// YScale (100 / 4) * 0.75 = 18.75, baseline state 1, Yb 91.
class HandWorkedPlotTest : public PlotFrameTest {
protected:
    void SetUp() override
    {
        // The base settings come first, because the values below replace some of them. PI and GAMA
        // from the base are still needed when the listing is printed.
        PlotFrameTest::SetUp();
        PlotSettings& s = state->inputs.plotSettings;
        s.XOFFSET = 10;
        s.YOFFSET = 9;
        s.PENSIZE = 3;
        s.FONTTITLE = 16;
        s.FONTAXIS = 11;
        s.FONTSCALE = 7;
        s.TitleText = "T";
        s.XLabelText = "Hz";
        s.YLabelText = "I";
        // The values are picked so that two coordinates fall exactly on a half pixel, and the last
        // point differs from its neighbours so that drawing it would show.
        SetSpectrum({0.0, 0.25, 2.0, 3.0, 4.0}, {0.0, 1.0, 4.0, 2.0, 0.5});
    }

    // The plot as the formulas give it; only the caller's details vary.
    static std::vector<Op> Expected(int axisFont, int titleFont, int scaleFont, int labelRow, RgbColour startPen)
    {
        // The order is part of the expectation: texts, then axes, then ticks with their labels,
        // then the curve. The axes are red with width 2 on screen and paper alike.
        std::vector<Op> ops = {
            Op::FontSize(axisFont),  Op::Text(40, 10, "I"), Op::Text(150, labelRow, "Hz"),
            Op::FontSize(titleFont), Op::Text(66, 10, "T"), Op::PenColour(kRed),
            Op::PenWidth(2),         Op::Move(20, 9),       Op::Line(20, 91),
            Op::Move(20, 91),        Op::Line(200, 91),     Op::FontSize(scaleFont),
        };
        // A tick step of 200 div 10 = 20 pixels at 50 pixels per unit is 0.4, so tick i reads (i -
        // 1) * 0.4.
        const char* frequencyLabels[] = {"0.40", "0.80", "1.20", "1.60", "2.00", "2.40", "2.80", "3.20", "3.60"};
        for (int i = 1; i <= 10; ++i) {
            const int x = 20 + (i - 1) * 20;
            ops.push_back(Op::Move(x, 91));
            ops.push_back(Op::Line(x, 92));
            // The first tick lies on the vertical axis and gets no label, which is why the label
            // index runs two behind i.
            if (i >= 2)
                ops.push_back(Op::Text(x, 101, frequencyLabels[i - 2]));
        }
        // The intensity at the tick's height: 0 + (i - 1) * 10 / 18.75, so the peak of 4 at row 16 lies
        // halfway between the labels 3.70 (row 21) and 4.30 (row 11).
        const char* intensityLabels[] = {"0.53", "1.10", "1.60", "2.10", "2.70", "3.20", "3.70", "4.30", "4.80"};
        for (int i = 1; i <= 10; ++i) {
            // Rows go down as intensity goes up, so each tick is 100 div 10 = 10 pixels above the
            // one before, starting from the axis at 91.
            const int y = 91 - (i - 1) * 10;
            ops.push_back(Op::Move(20, y));
            ops.push_back(Op::Line(19, y));
            if (i >= 2)
                ops.push_back(Op::Text(30, y, intensityLabels[i - 2]));
        }
        // x: Round(0.25 * 50 = 12.5) = 12 and y: Round(2 * 18.75 + 9 = 46.5) = 46 round halves to even.
        const std::vector<Op> curve = {
            Op::PenColour(startPen),
            Op::PenWidth(2),
            Op::Move(20, 91),
            Op::Line(20, 91),
            Op::PenColour(kBlue),
            Op::PenWidth(3),
            Op::Polyline({{32, 72}, {120, 16}, {170, 54}}),
        };
        // The middle points follow from x0 + f * 50 and 100 - Round(v * 18.75 + 9): the peak at
        // 2.0 with intensity 4 gives x = 120 and y = 100 - 84 = 16. The last point, at 4.0, is
        // missing on purpose.
        ops.insert(ops.end(), curve.begin(), curve.end());
        return ops;
    }
};

TEST_F(HandWorkedPlotTest, ScreenPaint)
{
    const PlotFrame frame = ComputePlotFrame(*state, 200, 100, false);
    EXPECT_EQ(frame.XScale, 50.0);
    EXPECT_EQ(frame.YScale, 18.75);
    RecordingSurface surface;
    DrawSpectrumPlot(surface, *state, frame, ScreenPlotDetails());
    // The screen uses its own fonts 14, 14 and 6 rather than the 11, 16 and 7 of the settings,
    // while the pen size 3 for the curve is taken from the settings.
    EXPECT_EQ(surface.Operations(), Expected(14, 14, 6, 100 - 2 * 9, kRed));
}

TEST_F(HandWorkedPlotTest, PrintedPageWithAndWithoutTheListing)
{
    const PlotFrame frame = ComputePlotFrame(*state, 200, 100, false);
    // On paper the fonts come from the settings, the axis text is one offset higher than on screen
    // (73 instead of 82), and the first point is black.
    std::vector<Op> plot = Expected(11, 16, 7, 100 - 3 * 9, kBlack);
    // The scale font is selected again after the curve, even when no listing follows.
    plot.push_back(Op::FontSize(7));

    RecordingSurface plain;
    DrawPrintedPage(plain, *state, frame, false);
    EXPECT_EQ(plain.Operations(), plot);

    RecordingSurface listed;
    DrawPrintedPage(listed, *state, frame, true);
    const ParameterListing listing = ParameterListingLines(*state);
    // The listing starts at row 5, a twentieth of the height, and not at y0 = 9; its line step is
    // 3. The line with k = 18 therefore stands at 5 + 54 = 59.
    for (const ListingLine& line : listing)
        plot.push_back(Op::Text(20 + 20, 5 + line.k * 3, line.text));
    EXPECT_EQ(listed.Operations(), plot);
}

TEST_F(HandWorkedPlotTest, TwoPointsDrawOnlyTheFirstPointAndNoPenSwitch)
{
    // With the first point drawn on its own and the last one left out, nothing remains for a
    // polyline, so the blue pen is not selected.
    SetSpectrum({0.0, 4.0}, {0.0, 4.0});
    const PlotFrame frame = ComputePlotFrame(*state, 200, 100, false);
    RecordingSurface surface;
    DrawSpectrumPlot(surface, *state, frame, ScreenPlotDetails());
    const std::vector<Op>& ops = surface.Operations();
    const std::vector<Op> tail(ops.end() - 4, ops.end());
    EXPECT_EQ(tail, (std::vector<Op>{Op::PenColour(kRed), Op::PenWidth(2), Op::Move(20, 91), Op::Line(20, 91)}));
}

// A surface that keeps the default PolylineTo: it must see the same segments one LineTo at a time.
class PerSegmentSurface : public RecordingSurface {
public:
    // Calls the base version by name to bypass the recording override. Its LineTo calls still
    // reach the recorder, so they appear as separate operations.
    void PolylineTo(const Point* points, std::size_t count) override { DrawingSurface::PolylineTo(points, count); }
};

TEST_F(HandWorkedPlotTest, DefaultPolylineIsOneLineToPerPoint)
{
    const PlotFrame frame = ComputePlotFrame(*state, 200, 100, false);
    RecordingSurface bulk;
    PerSegmentSurface perSegment;
    DrawSpectrumPlot(bulk, *state, frame, ScreenPlotDetails());
    DrawSpectrumPlot(perSegment, *state, frame, ScreenPlotDetails());
    const std::vector<Op>& ops = perSegment.Operations();
    EXPECT_EQ(std::vector<Op>(ops.end() - 3, ops.end()),
              (std::vector<Op>{Op::Line(32, 72), Op::Line(120, 16), Op::Line(170, 54)}));
    // Expanding the bulk recording makes the two comparable and shows that the surfaces differ in
    // nothing but the polyline.
    EXPECT_EQ(ops, bulk.WithPolylinesAsLines());
}

TEST_F(HandWorkedPlotTest, DownwardSweepIsDrawnFromItsLowestFrequency)
{
    // The hand-worked spectrum in reverse order, so the scales and pixel positions stay the same
    // and just the drawing order changes.
    SetSpectrum({4.0, 3.0, 2.0, 0.25, 0.0}, {0.5, 2.0, 4.0, 1.0, 0.0});
    state->calc.derived.SweepStart = 4.0;
    const PlotFrame frame = ComputePlotFrame(*state, 200, 100, false);
    EXPECT_EQ(frame.FirstFrequency, 4.0);
    EXPECT_EQ(frame.LastFrequency, 0.0);
    RecordingSurface surface;
    DrawSpectrumPlot(surface, *state, frame, ScreenPlotDetails());
    const std::vector<Op>& ops = surface.Operations();
    // The labels count up from the lowest frequency, 0, although SweepStart is 4.
    EXPECT_EQ(TextsAtRow(ops, 101),
              (std::vector<std::string>{"0.40", "0.80", "1.20", "1.60", "2.00", "2.40", "2.80", "3.20", "3.60"}));
    // The same points as the upward sweep, in the other order, the first at the right-hand end.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::Move(220, 100 - 18)), 1); // Round(0.5 * 18.75 + 9) = 18
    EXPECT_EQ(TheCurve(ops).points, (std::vector<Point>{{170, 54}, {120, 16}, {32, 72}}));
}

TEST_F(PlotFrameTest, AbsurdOffsetsAndFarPointsStayInTheCoordinateRange)
{
    state->inputs.plotSettings.XOFFSET = std::numeric_limits<std::int32_t>::max();
    state->inputs.plotSettings.YOFFSET = std::numeric_limits<std::int32_t>::min();
    // The peak of 1e300 is meant to land far outside the pixel range; the top fixed by FNORM keeps
    // the scale at 7000 / 2 = 3500 instead of shrinking it to fit the peak.
    SetSpectrum({0, 1, 2, 3}, {0.0, 1.0, 1e300, 0.5});
    state->inputs.parameters.FNORM = 2.0; // a fixed top far below the peak
    const PlotFrame frame = ComputePlotFrame(*state, 5000, 7000, false);
    EXPECT_EQ(frame.OffsetX, kCoordinateLimit);
    EXPECT_EQ(frame.OffsetY, -kCoordinateLimit);

    state->inputs.plotSettings.XOFFSET = 5;
    state->inputs.plotSettings.YOFFSET = 5;
    const PlotFrame sane = ComputePlotFrame(*state, 5000, 7000, false);
    // Both frames were formed from the same spectrum, so they can share the plot arrays in the
    // state; the first tests clamped offsets, the second a clamped point.
    for (const PlotFrame* f : {&frame, &sane}) {
        RecordingSurface surface;
        DrawSpectrumPlot(surface, *state, *f, ScreenPlotDetails());
        for (const Op& op : surface.WithPolylinesAsLines()) {
            if (op.kind == Op::Kind::MoveTo || op.kind == Op::Kind::LineTo || op.kind == Op::Kind::DrawText) {
                EXPECT_LE(std::abs(op.x), kCoordinateLimit) << ToString(op);
                EXPECT_LE(std::abs(op.y), kCoordinateLimit) << ToString(op);
            }
        }
    }
    RecordingSurface surface;
    DrawSpectrumPlot(surface, *state, sane, ScreenPlotDetails());
    const std::vector<Point>& curve = TheCurve(surface.Operations()).points;
    ASSERT_EQ(curve.size(), 2u);
    // Index 2 of the spectrum: Round(2 * 5000 / 3) = 3333 to the right of x0 = 250. Upwards is
    // negative, hence the lower limit.
    EXPECT_EQ(curve[1], (Point{250 + 3333, -kCoordinateLimit})) << "the peak far above the top edge";
}

struct FrameErrorCase {
    const char* name;
    std::vector<double> frequencies;
    std::vector<double> intensities;
    bool normalise;
    int W;
    const char* message;
};

// Each case lets one division or subtraction fail: 0 / 0 is invalid, -1 / 0 and 300 / 0 divide by
// zero, -1 / 1e-310 and 1e308 + 1e308 overflow. Three intensities of 2 count as flat, so the top
// becomes 2 as well and the vertical span is 0.
TEST_F(PlotFrameTest, FloatingPointErrorsOfTheFrame)
{
    const FrameErrorCase cases[] = {
        {"normalising an all-zero spectrum", {0, 1, 2}, {0, 0, 0}, true, 300, kInvalidOperationMessage},
        {"normalising by a maximum of 0", {0, 1, 2}, {-1, 0, -2}, true, 300, kDivisionByZeroMessage},
        {"normalising by a tiny maximum", {0, 1}, {-1, 1e-310}, true, 300, kOverflowMessage},
        {"a single point", {5}, {1}, false, 300, kDivisionByZeroMessage},
        {"a single point on a surface of width 0", {5}, {1}, false, 0, kInvalidOperationMessage},
        {"every intensity at the top", {0, 1, 2}, {2, 2, 2}, false, 300, kDivisionByZeroMessage},
        {"a span beyond the double range", {-1e308, 1e308}, {0, 1}, false, 300, kOverflowMessage},
    };
    for (const FrameErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetSpectrum(c.frequencies, c.intensities);
        try {
            ComputePlotFrame(*state, c.W, 300, c.normalise);
            ADD_FAILURE() << "no error";
        } catch (const FloatingPointError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The exception flags are sticky, so one left behind by a throw could be blamed on a later
        // calculation.
        EXPECT_EQ(std::fetestexcept(kTrappedExceptions), 0) << "the flags are left clear";
    }
}

TEST_F(PlotFrameTest, CountOutsideTheArraysIsNeverRead)
{
    SetSpectrum({5, 6}, {1, 2});
    // A negative count is taken as 0, leaving a single point and a horizontal span of 0, while a
    // count above the limit is cut to kMaxPointCount.
    state->calc.PointCount = -99;
    EXPECT_THROW(ComputePlotFrame(*state, 300, 300, false), FloatingPointError) << "a lone point has no span";
    state->calc.PointCount = kMaxPointCount + 7;
    EXPECT_EQ(ComputePlotFrame(*state, 300, 300, false).LastIndex, kMaxPointCount);
}

TEST_F(PlotFrameTest, EarlierFloatingPointEventsDoNotFailTheFrame)
{
    SetSpectrum({0, 1}, {0, 1});
    // Raising the flags by hand imitates events in earlier code. The frame has to clear them
    // before it starts, or its own check would report them.
    std::feraiseexcept(FE_DIVBYZERO | FE_INVALID);
    EXPECT_NO_THROW(ComputePlotFrame(*state, 300, 300, false));
}

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour)
{
    // The halves at 2^62 need a long double with a 64-bit mantissa to be held exactly; 2^62 + 1.5
    // lies between + 1 and + 2 and goes to the even + 2. 1e30 exceeds a 64-bit integer, and -0.5
    // may give -0.0, which compares equal to 0.
    const std::pair<long double, long double> cases[] = {
        {0.5L, 0.0L},
        {1.5L, 2.0L},
        {2.5L, 2.0L},
        {-0.5L, 0.0L},
        {-1.5L, -2.0L},
        {-2.5L, -2.0L},
        {2.49L, 2.0L},
        {2.51L, 3.0L},
        {-2.51L, -3.0L},
        {7.0L, 7.0L},
        {1e30L, 1e30L},
        {0x1p62L + 0.5L, 0x1p62L},
        {0x1p62L + 1.5L, 0x1p62L + 2.0L},
    };
    // The program never leaves round-to-nearest, whose ties go to the even neighbour.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    for (const auto& [value, rounded] : cases)
        EXPECT_EQ(RoundHalfEven(value), rounded) << static_cast<double>(value);
}

} // namespace
} // namespace velq
