// The Eyring plot of a temperature series: every rate where its 1/T and ln value put it with its
// bar, the fitted line through 1/T, and the ranges that hold them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "RecordingSurface.h"
#include "plot/EyringPlot.h"
#include "text/Errors.h"

namespace velq {
namespace {

using Op = DrawOperation;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ln(k h / (kB T)) = dS/R - (dH/R)(1/T) for dH = 50 kJ/mol, dS = -50 J/(mol K); the measured points
// scatter about the line, the warmest without an error.
std::vector<EyringPlotPoint> SeriesPoints()
{
    const double R = 8.314462618;
    std::vector<EyringPlotPoint> points;
    const double temperatures[] = {300, 270, 290, 280}; // not in order: the line is drawn in order of 1/T
    const double scatter[] = {0.05, -0.08, 0.02, 0.1};
    const double errors[] = {kNaN, 0.1, 0.05, 0.08};
    for (int i = 0; i < 4; ++i) {
        const double x = 1 / temperatures[i];
        const double line = -50 / R - 50000 / R * x;
        points.push_back({x, line + scatter[i], errors[i], line});
    }
    return points;
}

OverlayPage Page()
{
    OverlayPage page;
    page.W = 800;
    page.H = 600;
    page.title = "Eyring plot";
    return page;
}

bool Contains(const std::vector<Op>& operations, const std::vector<Op>& run)
{
    return std::search(operations.begin(), operations.end(), run.begin(), run.end()) != operations.end();
}

TEST(EyringPlot, TheRangesHoldEveryPointItsBarAndTheLine)
{
    const std::vector<EyringPlotPoint> points = SeriesPoints();
    const EyringPlotLayout layout = ComputeEyringPlotLayout(points, Page());
    for (const EyringPlotPoint& p : points) {
        EXPECT_GT(p.inverseTemperature, layout.lowX);
        EXPECT_LT(p.inverseTemperature, layout.highX);
        for (double y :
             {p.y, p.line, std::isnan(p.error) ? p.y : p.y - p.error, std::isnan(p.error) ? p.y : p.y + p.error}) {
            EXPECT_GT(y, layout.panel.low);
            EXPECT_LT(y, layout.panel.high);
        }
        const int column = layout.Column(p.inverseTemperature);
        EXPECT_GT(column, layout.panel.left);
        EXPECT_LT(column, layout.panel.right);
    }
    // Higher ln values higher on the page, larger 1/T further right.
    EXPECT_LT(layout.panel.Row(layout.panel.high), layout.panel.Row(layout.panel.low));
    EXPECT_LT(layout.Column(1.0 / 300), layout.Column(1.0 / 270));
    EXPECT_FALSE(layout.xTicks.empty());
    EXPECT_FALSE(layout.yTicks.empty());
}

TEST(EyringPlot, EachPointHasItsSquareAndBarAndTheLineRunsThroughOneOverT)
{
    const std::vector<EyringPlotPoint> points = SeriesPoints();
    const EyringPlotLayout layout = ComputeEyringPlotLayout(points, Page());
    RecordingSurface surface;
    DrawEyringPlot(surface, points, Page());
    const std::vector<Op>& ops = surface.Operations();
    const int s = layout.marker;

    int bars = 0;
    for (const EyringPlotPoint& p : points) {
        const int column = layout.Column(p.inverseTemperature);
        const int row = layout.panel.Row(p.y);
        EXPECT_TRUE(
            Contains(ops, {Op::Move(column - s, row - s), Op::Line(column + s, row - s), Op::Line(column + s, row + s),
                           Op::Line(column - s, row + s), Op::Line(column - s, row - s)}))
            << "the square at 1/T = " << p.inverseTemperature;
        const int low = layout.panel.Row(p.y - p.error), high = layout.panel.Row(p.y + p.error);
        const bool bar = !std::isnan(p.error) && Contains(ops, {Op::Move(column, low), Op::Line(column, high)});
        EXPECT_EQ(bar, !std::isnan(p.error)) << "the bar at 1/T = " << p.inverseTemperature;
        bars += bar;
    }
    EXPECT_EQ(bars, 3);

    // The line in blue, from the warmest point (smallest 1/T) to the coldest, through the line values.
    std::vector<EyringPlotPoint> sorted = points;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.inverseTemperature < b.inverseTemperature; });
    std::vector<Point> rest;
    for (std::size_t i = 1; i < sorted.size(); ++i)
        rest.push_back({layout.Column(sorted[i].inverseTemperature), layout.panel.Row(sorted[i].line)});
    EXPECT_TRUE(Contains(ops, {Op::PenColour(kEyringLine),
                               Op::Move(layout.Column(sorted[0].inverseTemperature), layout.panel.Row(sorted[0].line)),
                               Op::Polyline(rest)}));
}

TEST(EyringPlot, WithoutALineOnlyThePointsAreDrawn)
{
    std::vector<EyringPlotPoint> points = SeriesPoints();
    for (EyringPlotPoint& p : points)
        p.line = kNaN;
    RecordingSurface surface;
    DrawEyringPlot(surface, points, Page());
    for (const Op& op : surface.Operations())
        EXPECT_NE(op.kind, Op::Kind::PolylineTo);
}

TEST(EyringPlot, NoRateToDrawIsAnError)
{
    const std::vector<EyringPlotPoint> none = {{kNaN, 1, 0.1, 1}, {1.0 / 300, kNaN, 0.1, 1}};
    RecordingSurface surface;
    EXPECT_THROW(DrawEyringPlot(surface, none, Page()), VelqError);
    EXPECT_TRUE(surface.Operations().empty());
}

} // namespace
} // namespace velq
