// The labels of the vertical ticks read the intensity that the curve has at the tick's height: the
// row of each tick, taken back through the curve's own mapping from intensity to pixel row, gives
// the label's value within the label's rounding, and the peak of the curve stands between the two
// labels whose values bracket it.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "CalcFixtures.h"
#include "RecordingSurface.h"
#include "plot/PlotFrame.h"

namespace velq {
namespace {

using Op = DrawOperation;

struct LabelledTick {
    int row;
    std::string text;
};

// The vertical ticks run left from the axis (MoveTo on it, LineTo TickLength to the left); their
// labels stand kLabelGap = 10 pixels right of it at the tick's row.
std::vector<LabelledTick> LabelledTicksOf(const std::vector<Op>& ops, const PlotFrame& frame, int& tickCount)
{
    tickCount = 0;
    for (std::size_t k = 0; k + 1 < ops.size(); ++k)
        if (ops[k] == Op::Move(frame.OffsetX, ops[k].y) &&
            ops[k + 1] == Op::Line(frame.OffsetX - frame.TickLength, ops[k].y))
            ++tickCount;
    std::vector<LabelledTick> labels;
    for (const Op& op : ops)
        if (op.kind == Op::Kind::DrawText && op.x == frame.OffsetX + 10)
            labels.push_back({op.y, op.text});
    return labels;
}

double ReadLabel(const std::string& text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << "label '" << text << "'";
    return value;
}

// The curve draws intensity v at row H - Round((v - MinIntensity) * YScale + y0), or, with the axis
// at mid-height (baseline state 0), at H - Round(v * YScale + 5 (H div 10) + y0). The same without
// the rounding, solved for v: the intensity at a row.
double IntensityAtRow(const PlotFrame& frame, double row)
{
    const double lift = frame.H - row - frame.OffsetY;
    if (frame.BaselineState == kBaselineInRange)
        return (lift - 5 * (frame.H / 10)) / frame.YScale;
    return frame.MinIntensity + lift / frame.YScale;
}

// Half a unit of the label's last digit: the labels keep two significant digits and at most two
// decimals.
double LabelRounding(double value)
{
    const double magnitude = std::fabs(value);
    const double unit = magnitude < 0.1 ? 0.01 : std::pow(10.0, std::floor(std::log10(magnitude)) - 1);
    return unit / 2;
}

struct LabelCase {
    const char* what;
    testing::FieldOverrides fields;
    std::int32_t baselineState;
    std::size_t labels; // the bottom tick is unlabelled where the horizontal axis runs through it
};

void PrintTo(const LabelCase& c, std::ostream* os)
{
    *os << c.what;
}

class VerticalTickLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(VerticalTickLabels, ReadTheCurvesIntensityAtTheirRow)
{
    const LabelCase& c = GetParam();
    auto state = testing::FreshState();
    testing::RecordingMessages messages;
    ASSERT_EQ(Calculate(*state, testing::TextsWith(c.fields), CheckBoxStates{}, messages, ""), SweepOutcome::Completed);
    // The plot window's size.
    const PlotFrame frame = testing::ComputePlotFrame(*state, 688, 446, false);
    ASSERT_EQ(frame.BaselineState, c.baselineState);
    RecordingSurface surface;
    testing::DrawSpectrumPlot(surface, *state, frame, ScreenPlotDetails());
    const std::vector<Op>& ops = surface.Operations();

    // The inverse mapping is the curve's: each drawn point's row gives back its intensity within
    // the half pixel of the rounding.
    const Op* curve = nullptr;
    for (const Op& op : ops)
        if (op.kind == Op::Kind::PolylineTo)
            curve = &op;
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->points.size(), static_cast<std::size_t>(frame.LastIndex - 1));
    const double halfPixel = 0.5 / frame.YScale;
    std::size_t peak = 0;
    for (std::size_t n = 0; n < curve->points.size(); ++n) {
        const double intensity = state->arrays.PlotIntensity[n + 1]; // point 0 is the MoveTo
        ASSERT_NEAR(IntensityAtRow(frame, curve->points[n].y), intensity, halfPixel * (1 + 1e-9)) << "point " << n + 1;
        if (intensity > state->arrays.PlotIntensity[peak + 1])
            peak = n;
    }
    const double peakIntensity = state->arrays.PlotIntensity[peak + 1];
    const int peakRow = curve->points[peak].y;

    int ticks = 0;
    const std::vector<LabelledTick> labels = LabelledTicksOf(ops, frame, ticks);
    EXPECT_EQ(ticks, 10);
    ASSERT_EQ(labels.size(), c.labels);
    std::vector<double> values;
    for (const LabelledTick& label : labels) {
        const double expected = IntensityAtRow(frame, label.row);
        values.push_back(ReadLabel(label.text));
        EXPECT_NEAR(values.back(), expected, LabelRounding(expected))
            << "label '" << label.text << "' at row " << label.row;
    }

    // Upwards the labels grow, and the peak's row lies between the rows of the two labels around
    // its intensity.
    bool bracketed = false;
    for (std::size_t k = 1; k < labels.size(); ++k) {
        EXPECT_LT(labels[k].row, labels[k - 1].row);
        EXPECT_GT(values[k], values[k - 1]);
        if (values[k - 1] <= peakIntensity && peakIntensity < values[k]) {
            bracketed = true;
            EXPECT_LE(labels[k].row, peakRow) << "peak " << peakIntensity << " above label '" << labels[k].text << "'";
            EXPECT_GE(labels[k - 1].row, peakRow)
                << "peak " << peakIntensity << " below label '" << labels[k - 1].text << "'";
        }
    }
    EXPECT_TRUE(bracketed) << "no two labels bracket the peak " << peakIntensity;
}

// At namespace scope, so that the field lists live as long as the cases.
const LabelCase kLabelCases[] = {
    // Absorption: positive everywhere, its smallest intensity at the bottom.
    {"DefaultAbsorption", {}, kBaselineBelowRange, 9},
    // Dispersion runs through zero, which lies on the axis at mid-height.
    {"Dispersion", {{"PHASE", "100"}}, kBaselineInRange, 10},
};

INSTANTIATE_TEST_SUITE_P(Spectra, VerticalTickLabels, ::testing::ValuesIn(kLabelCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(TopTickLabel, OfTheDefaultSpectrumReadsAboutTwentyTwo)
{
    // Peak 18.45 at three quarters of the height: the top tick, nine tenths up, stands at 18.45 *
    // (9 * 44) / (0.75 * 446) = 21.8, drawn with two significant digits.
    auto state = testing::FreshState();
    testing::RecordingMessages messages;
    ASSERT_EQ(Calculate(*state, DefaultFieldTexts(), CheckBoxStates{}, messages, ""), SweepOutcome::Completed);
    const PlotFrame frame = testing::ComputePlotFrame(*state, 688, 446, false);
    EXPECT_NEAR(VerticalTickIntensity(frame, 10), 21.8, 0.05);
    RecordingSurface surface;
    testing::DrawSpectrumPlot(surface, *state, frame, ScreenPlotDetails());
    int ticks = 0;
    const std::vector<LabelledTick> labels = LabelledTicksOf(surface.Operations(), frame, ticks);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back().text, "22.00");
    EXPECT_EQ(labels.back().row, 446 - 22 - 9 * 44);
}

} // namespace
} // namespace velq
