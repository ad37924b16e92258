/*
 * Turns the rates of a temperature series into a plot of ln(k h / (kB T)) against 1/T. The layout
 * step works out ranges, panel and ticks from the points and the page without touching a surface;
 * the drawing step runs it first and then maps values through its panel and column scale. Both
 * steps use the same tests for a drawable point and for a bar, so what is shown as a point has
 * also widened the ranges. Later strokes cover earlier ones: frame, fitted line, then bars and
 * squares.
 */
#include "plot/EyringPlot.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "text/Errors.h"

namespace velq {

namespace {

constexpr double kXMargin = 0.05;
constexpr double kYMargin = 0.08;
constexpr int kMostXTicks = 8;
constexpr int kMostYTicks = 8;
constexpr const char* kXAxisTitle = "1/T (1/K)";
constexpr const char* kYAxisTitle = "ln(k h / (kB T))";

bool HasBar(const EyringPlotPoint& p)
{
    // An infinite error would pass the second test alone and stretch the ln range without limit.
    // Zero, negative and not-a-number errors give no bar.
    return std::isfinite(p.error) && p.error > 0;
}

} // namespace

bool IsDrawable(const EyringPlotPoint& point)
{
    return std::isfinite(point.inverseTemperature) && std::isfinite(point.y);
}

EyringPlotLayout ComputeEyringPlotLayout(std::span<const EyringPlotPoint> points, const OverlayPage& page)
{
    const PageMetrics m = MetricsOf(page);
    EyringPlotLayout layout;
    Extent x, y;
    for (const EyringPlotPoint& p : points) {
        // A point skipped here widens neither range, not even by its line value.
        if (!IsDrawable(p))
            continue;
        x.Include(p.inverseTemperature);
        y.Include(p.y);
        if (HasBar(p)) {
            y.Include(p.y - p.error);
            y.Include(p.y + p.error);
        }
        y.Include(p.line);
    }
    if (!x.any)
        throw VelqError("The series has no rate to draw");
    double lowX = x.low, highX = x.high, lowY = y.low, highY = y.high;
    OpenRange(lowX, highX, kXMargin);
    OpenRange(lowY, highY, kYMargin);
    layout.lowX = lowX;
    layout.highX = highX;
    // Integer division: an em of 12 pixels gives 4, while an em of 5 would give 1 and is raised to
    // 2.
    layout.marker = std::max(2, m.em / 3);

    // From the top: the title, the note, the legend with the y axis title, the panel, the 1/T ticks
    // with their labels and the axis title.
    const int top = m.PanelTop();
    // On a page too short for its heading and footer the height is still 2, so the panel's bottom
    // stays below its top.
    const int height = std::max(2, page.H - top - m.FooterHeight());
    layout.panel.top = top;
    layout.panel.bottom = top + height;
    layout.panel.low = lowY;
    layout.panel.high = highY;
    // The order matters from here: the height gives the ln ticks, their longest label gives the
    // left edge, and only the two edges together give the width that the 1/T ticks must fit.
    layout.yTicks = RoundTicks(lowY, highY, MostValueTicks(height, kMostYTicks, m), layout.yStep);
    layout.panel.left = PanelLeft(LongestTickLabel(layout.yTicks, layout.yStep, page.decimalSeparator), m);
    layout.panel.right = PanelRight(page.W, layout.panel.left, m);
    layout.xTicks = TicksAcross(lowX, highX, layout.panel.right - layout.panel.left, kMostXTicks, m,
                                page.decimalSeparator, layout.xStep);
    return layout;
}

void DrawEyringPlot(DrawingSurface& surface, std::span<const EyringPlotPoint> points, const OverlayPage& page)
{
    // Formed before the first call on the surface, so a series without a drawable rate throws with
    // nothing drawn.
    const EyringPlotLayout layout = ComputeEyringPlotLayout(points, page);
    const PageMetrics m = MetricsOf(page);
    const OverlayPanel& panel = layout.panel;
    const char separator = page.decimalSeparator;

    DrawHeading(surface, page, panel.left, m);
    surface.DrawText(panel.left, m.LegendRow(), kYAxisTitle);

    surface.SetPenColour(kOverlayFrameGrey);
    DrawFrame(surface, panel);
    DrawValueTicks(surface, panel, layout.yTicks, layout.yStep, m, separator);
    DrawColumnTicks(surface, layout.InverseTemperatures(), panel.bottom, layout.xTicks, layout.xStep, kXAxisTitle, m,
                    separator);

    // The legend at the right of the line above the panel.
    const LegendEntry legend[] = {{kEyringPoint, "rates", layout.marker}, {kEyringLine, "Eyring line"}};
    DrawLegend(surface, panel.right - LegendWidth(legend, m), m.LegendRow(), legend, m);

    // The points in order of 1/T, for the line.
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return points[a].inverseTemperature < points[b].inverseTemperature;
    });
    std::vector<Point> run;
    for (std::size_t i : order) {
        const EyringPlotPoint& p = points[i];
        // The ln value is not tested, so a temperature without a rate still adds its point to the
        // line.
        if (std::isfinite(p.inverseTemperature) && std::isfinite(p.line))
            run.push_back({layout.Column(p.inverseTemperature), panel.Row(p.line)});
    }
    if (run.size() >= 2) {
        surface.SetPenColour(kEyringLine);
        surface.MoveTo(run.front().x, run.front().y);
        surface.PolylineTo(run.data() + 1, run.size() - 1);
    }

    surface.SetPenColour(kEyringPoint);
    const int s = layout.marker;
    for (const EyringPlotPoint& p : points) {
        if (!IsDrawable(p))
            continue;
        const int column = layout.Column(p.inverseTemperature);
        if (HasBar(p)) {
            // The bar's line leaves out its end pixel at the high row; the cap drawn there fills
            // it.
            const int low = panel.Row(p.y - p.error), high = panel.Row(p.y + p.error);
            surface.MoveTo(column, low);
            surface.LineTo(column, high);
            for (int end : {low, high}) {
                surface.MoveTo(column - s, end);
                // The extra 1 makes up for the end pixel that LineTo leaves out: with s = 4 at
                // column 100 the cap covers 96 to 104, centred on the bar.
                surface.LineTo(column + s + 1, end);
            }
        }
        DrawSquare(surface, column, panel.Row(p.y), s);
    }
}

} // namespace velq
