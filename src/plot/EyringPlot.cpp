/*
 * Turns a set of points with 1/T, ln value, error and line value into pen and text calls on a
 * DrawingSurface. A first pass over the points finds the ranges and, with the pixel sizes derived
 * from the page, fixes the panel, the ticks and the marker size. The drawing then forms that
 * layout itself and maps each value through Column and the panel's Row, so ticks, line and points
 * share one scale. A set without a drawable point throws during the layout, before the surface
 * receives a call. No state is kept between calls.
 */
#include "plot/EyringPlot.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "plot/Coordinates.h"
#include "text/Errors.h"

namespace velq {

namespace {

// As for the fit overlay: the surface measures no text, so a character is taken as 0.62 of the
// font's size wide and a line as 1.3 of it high.
constexpr double kCharacterWidth = 0.62;
constexpr double kLineHeight = 1.3;
// Both margins are fractions of the data range, added at each end by OpenRange.
constexpr double kXMargin = 0.05;
constexpr double kYMargin = 0.08;
constexpr int kMostXTicks = 8;
constexpr int kMostYTicks = 8;
constexpr const char* kXAxisTitle = "1/T (1/K)";
constexpr const char* kYAxisTitle = "ln(k h / (kB T))";

// Pixel sizes that the layout and the drawing each derive from the same page, so that the margins
// reserved by one fit what the other draws.
struct Metrics {
    int em = 1, line = 1, titleLine = 0, pad = 1, tick = 1, gap = 1, pen = 1;
    double charWidth = 1;
};

// Scales point sizes by dots per inch over 72. The lower bounds keep each length but titleLine at
// 1 or 2 pixels or more, even for a resolution of zero or less. The pen is one pixel per 96 dpi:
// 1200 dpi gives 12.5, which lround takes to 13.
Metrics MetricsOf(const OverlayPage& page)
{
    Metrics m;
    const double pixelsPerPoint = std::max(page.dotsPerInch, 1) / 72.0;
    m.em = std::max(1, static_cast<int>(std::lround(kOverlayLabelPoints * pixelsPerPoint)));
    m.line = std::max(1, static_cast<int>(std::lround(kLineHeight * m.em)));
    m.titleLine =
        page.title.empty() ? 0 : static_cast<int>(std::lround(kLineHeight * kOverlayTitlePoints * pixelsPerPoint));
    m.pad = std::max(2, m.em / 2);
    m.tick = std::max(2, static_cast<int>(std::lround(0.4 * m.em)));
    m.gap = std::max(1, m.em / 3);
    m.pen = std::max(1, static_cast<int>(std::lround(page.dotsPerInch / 96.0)));
    m.charWidth = kCharacterWidth * m.em;
    return m;
}

// Counts bytes, not characters, which is enough for the ASCII labels and titles measured here.
int TextWidth(const std::string& text, const Metrics& m)
{
    return static_cast<int>(std::lround(static_cast<double>(text.size()) * m.charWidth));
}

// Fraction 0 gives from and 1 gives to, and from may be the larger: Row passes the bottom first
// because rows grow downward. Fractions outside 0 to 1 land beyond the panel, held to the
// coordinate limit.
int PixelAt(int from, int to, long double fraction)
{
    if (std::isnan(fraction))
        fraction = 0.5L;
    return CoordinateFromReal(std::rint(from + fraction * (static_cast<long double>(to) - from)));
}

void OpenRange(double& low, double& high, double margin)
{
    if (!(high > low)) {
        const double half = low == 0 ? 1 : std::fabs(low) * 0.1;
        low -= half;
        high += half;
        return;
    }
    const double extra = (high - low) * margin;
    // A range too wide for a double keeps its ends, as an infinite margin would make them
    // infinite.
    if (std::isfinite(extra)) {
        low -= extra;
        high += extra;
    }
}

// The layout and the drawing both use this test, so each marker drawn has its centre inside the
// computed ranges.
bool Drawable(const EyringPlotPoint& p)
{
    return std::isfinite(p.inverseTemperature) && std::isfinite(p.y);
}

bool HasBar(const EyringPlotPoint& p)
{
    return std::isfinite(p.error) && p.error > 0;
}

} // namespace

int EyringPlotLayout::Column(double inverseTemperature) const
{
    return PixelAt(panel.left, panel.right,
                   (static_cast<long double>(inverseTemperature) - lowX) / (static_cast<long double>(highX) - lowX));
}

EyringPlotLayout ComputeEyringPlotLayout(std::span<const EyringPlotPoint> points, const OverlayPage& page)
{
    const Metrics m = MetricsOf(page);
    EyringPlotLayout layout;
    bool any = false;
    double lowX = 0, highX = 0, lowY = 0, highY = 0;
    // Skips missing line values and bar ends that overflow, either of which would spoil the range.
    const auto include = [&](double value) {
        if (std::isfinite(value)) {
            lowY = std::min(lowY, value);
            highY = std::max(highY, value);
        }
    };
    for (const EyringPlotPoint& p : points) {
        if (!Drawable(p))
            continue;
        // The range starts from the first drawable point rather than from 0, which would otherwise
        // be forced into both axes and squeeze the data.
        if (!any) {
            lowX = highX = p.inverseTemperature;
            lowY = highY = p.y;
            any = true;
        }
        lowX = std::min(lowX, p.inverseTemperature);
        highX = std::max(highX, p.inverseTemperature);
        include(p.y);
        if (HasBar(p)) {
            include(p.y - p.error);
            include(p.y + p.error);
        }
        include(p.line);
    }
    if (!any)
        throw VelqError("The series has no rate to draw");
    OpenRange(lowX, highX, kXMargin);
    OpenRange(lowY, highY, kYMargin);
    layout.lowX = lowX;
    layout.highX = highX;
    layout.marker = std::max(2, m.em / 3);

    // From the top: the title, the legend with the y axis title, the panel, the 1/T ticks with their
    // labels and the axis title.
    const int top = m.pad + m.titleLine + m.line + m.pad;
    const int bottomMargin = m.tick + m.gap + m.line + m.gap + m.line + m.pad;
    // A page too low for its margins still gets a panel two pixels high, which then runs past the
    // page's edge.
    const int height = std::max(2, page.H - top - bottomMargin);
    layout.panel.top = top;
    layout.panel.bottom = top + height;
    layout.panel.low = lowY;
    layout.panel.high = highY;
    // Allows two label lines per step: 100 pixels with lines of 10 gives 5. The bound is on steps,
    // not ticks, so 0 to 8 in 8 steps has nine ticks.
    layout.yTicks = RoundTicks(lowY, highY, std::clamp(height / (2 * m.line), 1, kMostYTicks), layout.yStep);
    std::size_t longest = 0;
    for (double tick : layout.yTicks)
        longest = std::max(longest, TickLabel(tick, layout.yStep, page.decimalSeparator).size());
    // The left edge depends on the longest y label, so the y ticks have to be formed first; they
    // need just the height.
    const int left = m.pad + static_cast<int>(std::lround(static_cast<double>(longest) * m.charWidth)) + m.gap + m.tick;
    const int right = std::max(left + 1, page.W - m.pad - static_cast<int>(std::lround(4 * m.charWidth)));
    layout.panel.left = left;
    layout.panel.right = right;
    // As many 1/T ticks as leave room for their labels side by side.
    for (int most = kMostXTicks; most >= 1; --most) {
        // Ticks and xStep are replaced together, as the labels take their decimals from the step.
        // Each label claims its width plus 2 em: with em 10, six characters need 57.2 pixels, so
        // eight ticks need about 458. If nothing fits, the last try with one step stands.
        layout.xTicks = RoundTicks(lowX, highX, most, layout.xStep);
        std::size_t widest = 0;
        for (double tick : layout.xTicks)
            widest = std::max(widest, TickLabel(tick, layout.xStep, page.decimalSeparator).size());
        if (static_cast<double>(layout.xTicks.size()) * (static_cast<double>(widest) * m.charWidth + 2 * m.em) <=
            right - left)
            break;
    }
    return layout;
}

void DrawEyringPlot(DrawingSurface& surface, std::span<const EyringPlotPoint> points, const OverlayPage& page)
{
    const EyringPlotLayout layout = ComputeEyringPlotLayout(points, page);
    const Metrics m = MetricsOf(page);
    const OverlayPanel& panel = layout.panel;
    const char separator = page.decimalSeparator;

    surface.SetPenWidth(m.pen);
    surface.SetPenColour(kBlack);
    if (!page.title.empty()) {
        surface.SetFontSize(kOverlayTitlePoints);
        surface.DrawText(panel.left, m.pad, page.title);
    }
    surface.SetFontSize(kOverlayLabelPoints);
    const int legendRow = m.pad + m.titleLine;
    surface.DrawText(panel.left, legendRow, kYAxisTitle);

    surface.SetPenColour(kOverlayFrameGrey);
    // LineTo leaves out its end pixel, but each side starts on the corner where the previous one
    // stopped, so the closed path has no gaps.
    surface.MoveTo(panel.left, panel.top);
    surface.LineTo(panel.right, panel.top);
    surface.LineTo(panel.right, panel.bottom);
    surface.LineTo(panel.left, panel.bottom);
    surface.LineTo(panel.left, panel.top);
    for (double value : layout.yTicks) {
        const int row = panel.Row(value);
        surface.MoveTo(panel.left - m.tick, row);
        surface.LineTo(panel.left, row);
        const std::string label = TickLabel(value, layout.yStep, separator);
        // DrawText takes the top-left corner, so the label is moved left by its estimated width to
        // end a gap before the tick, and up by half a line to centre it.
        surface.DrawText(panel.left - m.tick - m.gap - TextWidth(label, m), row - (m.line + 1) / 2, label);
    }
    for (double x : layout.xTicks) {
        const int column = layout.Column(x);
        surface.MoveTo(column, panel.bottom);
        surface.LineTo(column, panel.bottom + m.tick);
        const std::string label = TickLabel(x, layout.xStep, separator);
        surface.DrawText(column - TextWidth(label, m) / 2, panel.bottom + m.tick + m.gap, label);
    }
    surface.DrawText((panel.left + panel.right - TextWidth(kXAxisTitle, m)) / 2,
                     panel.bottom + m.tick + m.gap + m.line + m.gap, kXAxisTitle);

    // The legend at the right of the line above the panel.
    const std::string pointsText = "rates", lineText = "Eyring line";
    // The legend's full width, taken off the right edge: two samples of 2 em, a gap after each,
    // both texts and 2 em between the entries. It has to match the advance of x below.
    int x = panel.right - (4 * m.em + 2 * m.gap + TextWidth(pointsText, m) + TextWidth(lineText, m) + 2 * m.em);
    const int middle = legendRow + m.line / 2;
    surface.SetPenColour(kEyringPoint);
    surface.MoveTo(x + m.em - layout.marker, middle - layout.marker);
    surface.LineTo(x + m.em + layout.marker, middle - layout.marker);
    surface.LineTo(x + m.em + layout.marker, middle + layout.marker);
    surface.LineTo(x + m.em - layout.marker, middle + layout.marker);
    surface.LineTo(x + m.em - layout.marker, middle - layout.marker);
    surface.DrawText(x + 2 * m.em + m.gap, legendRow, pointsText);
    x += 2 * m.em + m.gap + TextWidth(pointsText, m) + 2 * m.em;
    surface.SetPenColour(kEyringLine);
    surface.MoveTo(x, middle);
    surface.LineTo(x + 2 * m.em, middle);
    surface.DrawText(x + 2 * m.em + m.gap, legendRow, lineText);

    // The points in order of 1/T, for the line.
    std::vector<std::size_t> order(points.size());
    // Indices are sorted because the caller's points are read-only; the stable sort keeps points
    // of equal 1/T in their given order.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return points[a].inverseTemperature < points[b].inverseTemperature;
    });
    std::vector<Point> run;
    for (std::size_t i : order) {
        const EyringPlotPoint& p = points[i];
        // The ln value is not asked for, so a temperature without a rate still carries the line. A
        // point without a line value is passed over and its neighbours are joined directly.
        if (std::isfinite(p.inverseTemperature) && std::isfinite(p.line))
            run.push_back({layout.Column(p.inverseTemperature), panel.Row(p.line)});
    }
    if (run.size() >= 2) {
        surface.SetPenColour(kEyringLine);
        // PolylineTo continues from the current position, so the first point goes to MoveTo and
        // the rest follow.
        surface.MoveTo(run.front().x, run.front().y);
        surface.PolylineTo(run.data() + 1, run.size() - 1);
    }

    surface.SetPenColour(kEyringPoint);
    const int s = layout.marker;
    for (const EyringPlotPoint& p : points) {
        if (!Drawable(p))
            continue;
        const int column = layout.Column(p.inverseTemperature);
        const int row = panel.Row(p.y);
        if (HasBar(p)) {
            // The bar runs upward from the lower value. Its missing end pixel at the top is
            // covered by the cap drawn there.
            const int low = panel.Row(p.y - p.error), high = panel.Row(p.y + p.error);
            surface.MoveTo(column, low);
            surface.LineTo(column, high);
            for (int end : {low, high}) {
                surface.MoveTo(column - s, end);
                // The extra 1 makes up for the end pixel LineTo omits: with s = 2 the cap covers
                // column - 2 to column + 2, as wide as the square.
                surface.LineTo(column + s + 1, end);
            }
        }
        surface.MoveTo(column - s, row - s);
        surface.LineTo(column + s, row - s);
        surface.LineTo(column + s, row + s);
        surface.LineTo(column - s, row + s);
        surface.LineTo(column - s, row - s);
    }
}

} // namespace velq
