#include "plot/FitOverlay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "plot/Coordinates.h"
#include "text/Errors.h"

namespace velq {

namespace {

// The surface measures no text, so the layout estimates: a digit of the usual sans-serif faces is
// about 0.6 of the font's size wide, and a line of text about 1.3 of it high.
constexpr double kCharacterWidth = 0.62;
constexpr double kLineHeight = 1.3;
// Of the height between the legend and the frequency labels, the spectrum takes this part and the
// residual strip the rest.
constexpr double kSpectrumShare = 0.72;
constexpr double kSpectrumMargin = 0.05; // of the range, above and below the curves
constexpr double kResidualMargin = 0.1;
constexpr int kMostFrequencyTicks = 10;
constexpr int kMostSpectrumTicks = 8;
constexpr int kMostResidualTicks = 4;
constexpr const char* kFrequencyAxisTitle = "Frequency (Hz)";

struct Metrics {
    int em = 1;        // pixels of a label's font size
    int line = 1;      // pixels of a label's line
    int titleLine = 0; // pixels of the title's line, 0 without a title
    int pad = 1;       // space at the edges
    int tick = 1;      // tick length
    int gap = 1;       // between a tick and its label
    int pen = 1;       // line width
    double charWidth = 1;
};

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

int TextWidth(const std::string& text, const Metrics& m)
{
    return static_cast<int>(std::lround(static_cast<double>(text.size()) * m.charWidth));
}

// A pixel position from a fraction of a panel's extent, in long double so that no value of a double
// overflows on the way.
int PixelAt(int from, int to, long double fraction)
{
    if (std::isnan(fraction)) // a range that overflowed: the middle rather than nonsense
        fraction = 0.5L;
    return CoordinateFromReal(std::rint(from + fraction * (static_cast<long double>(to) - from)));
}

// Widens a range that has no extent: a flat spectrum, one frequency.
void OpenRange(double& low, double& high, double margin)
{
    if (!(high > low)) {
        const double half = low == 0 ? 1 : std::fabs(low) * 0.1;
        low -= half;
        high += half;
        return;
    }
    const double extra = (high - low) * margin;
    if (std::isfinite(extra)) {
        low -= extra;
        high += extra;
    }
}

std::vector<std::string> LabelsOf(const std::vector<double>& ticks, double step, char separator)
{
    std::vector<std::string> labels;
    for (double tick : ticks)
        labels.push_back(TickLabel(tick, step, separator));
    return labels;
}

std::size_t LongestLabel(const std::vector<std::string>& labels)
{
    std::size_t longest = 0;
    for (const std::string& label : labels)
        longest = std::max(longest, label.size());
    return longest;
}

// As many frequency ticks as leave room for their labels side by side.
std::vector<double> FrequencyTicks(double low, double high, int width, const Metrics& m, char separator, double& step)
{
    for (int most = kMostFrequencyTicks; most > 1; --most) {
        std::vector<double> ticks = RoundTicks(low, high, most, step);
        const std::size_t longest = LongestLabel(LabelsOf(ticks, step, separator));
        if (static_cast<double>(ticks.size()) * (static_cast<double>(longest) * m.charWidth + 2 * m.em) <= width)
            return ticks;
    }
    return RoundTicks(low, high, 1, step);
}

int MostTicksFor(int panelHeight, int most, const Metrics& m)
{
    return std::clamp(panelHeight / (2 * m.line), 1, most);
}

} // namespace

int OverlayPanel::Row(double value) const
{
    return PixelAt(bottom, top, (static_cast<long double>(value) - low) / (static_cast<long double>(high) - low));
}

int FitOverlayLayout::Column(double frequency) const
{
    return PixelAt(spectrum.left, spectrum.right,
                   (static_cast<long double>(frequency) - lowFrequency) /
                       (static_cast<long double>(highFrequency) - lowFrequency));
}

std::vector<double> RoundTicks(double low, double high, int most, double& step)
{
    std::vector<double> ticks;
    step = 0;
    if (!(std::isfinite(low) && std::isfinite(high) && high > low && std::isfinite(high - low)) || most < 1)
        return ticks;
    const double rough = (high - low) / most;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double ratio = rough / power;
    step = (ratio <= 1 ? 1 : ratio <= 2 ? 2 : ratio <= 5 ? 5 : 10) * power;
    // Whole multiples of the step, so that 0 is exactly 0 and no sum of steps drifts.
    const double first = std::ceil(low / step), last = std::floor(high / step);
    // Far from zero compared with the step (1e20 Hz in steps of 1 Hz), counting in whole steps no
    // longer moves on: no ticks rather than a loop without end.
    if (!(std::fabs(first) < 0x1p52 && std::fabs(last) < 0x1p52)) {
        step = 0;
        return ticks;
    }
    for (double k = first; k <= last; ++k)
        ticks.push_back(k * step);
    return ticks;
}

std::string TickLabel(double value, double step, char decimalSeparator)
{
    char buffer[64];
    char* end = buffer;
    if (value == 0) {
        *end++ = '0'; // never "-0" or "0.0e+00"
    } else if (!std::isfinite(value) || !std::isfinite(step)) {
        end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    } else {
        const int stepExponent = step > 0 ? static_cast<int>(std::floor(std::log10(step) + 1e-9)) : 0;
        const int valueExponent = static_cast<int>(std::floor(std::log10(std::fabs(value)) + 1e-9));
        if (stepExponent >= -4 && valueExponent < 6) {
            end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                std::max(0, -stepExponent))
                      .ptr;
        } else {
            end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                std::clamp(valueExponent - stepExponent, 0, 15))
                      .ptr;
        }
    }
    std::string label(buffer, end);
    std::replace(label.begin(), label.end(), '.', decimalSeparator);
    return label;
}

FitOverlayLayout ComputeFitOverlayLayout(std::span<const OverlayPoint> points, const OverlayPage& page)
{
    const Metrics m = MetricsOf(page);
    FitOverlayLayout layout;
    layout.labelPixels = m.em;

    bool any = false;
    double lowF = 0, highF = 0, lowV = 0, highV = 0, largestUsed = 0, largestAll = 0;
    bool anyUsed = false;
    for (const OverlayPoint& p : points) {
        if (!std::isfinite(p.frequency) || !std::isfinite(p.measured))
            continue;
        if (!any) {
            lowF = highF = p.frequency;
            lowV = highV = p.measured;
            any = true;
        }
        lowF = std::min(lowF, p.frequency);
        highF = std::max(highF, p.frequency);
        lowV = std::min(lowV, p.measured);
        highV = std::max(highV, p.measured);
        if (std::isfinite(p.fitted)) {
            lowV = std::min(lowV, p.fitted);
            highV = std::max(highV, p.fitted);
        }
        if (std::isfinite(p.residual)) {
            largestAll = std::max(largestAll, std::fabs(p.residual));
            if (p.used) {
                largestUsed = std::max(largestUsed, std::fabs(p.residual));
                anyUsed = true;
            }
        }
    }
    if (!any)
        throw VelqError("The fit has no measured point to draw");
    OpenRange(lowF, highF, 0);
    OpenRange(lowV, highV, kSpectrumMargin);
    double largest = anyUsed ? largestUsed : largestAll;
    if (!(largest > 0))
        largest = 1;
    layout.lowFrequency = lowF;
    layout.highFrequency = highF;

    // From the top: the title, the legend, the spectrum, a label's height of space, the residual
    // strip, the frequency ticks with their labels and the axis title.
    const int top = m.pad + m.titleLine + m.line + m.pad;
    const int bottomMargin = m.tick + m.gap + m.line + m.gap + m.line + m.pad;
    const int bothPanels = std::max(2, page.H - top - bottomMargin - m.line);
    const int spectrumHeight = std::max(1, static_cast<int>(bothPanels * kSpectrumShare));
    const int residualHeight = std::max(1, bothPanels - spectrumHeight);

    layout.spectrum.top = top;
    layout.spectrum.bottom = top + spectrumHeight;
    layout.spectrum.low = lowV;
    layout.spectrum.high = highV;
    layout.residual.top = layout.spectrum.bottom + m.line;
    layout.residual.bottom = layout.residual.top + residualHeight;
    layout.residual.low = -largest * (1 + kResidualMargin);
    layout.residual.high = largest * (1 + kResidualMargin);

    layout.spectrumTicks =
        RoundTicks(lowV, highV, MostTicksFor(spectrumHeight, kMostSpectrumTicks, m), layout.spectrumStep);
    layout.residualTicks = RoundTicks(layout.residual.low, layout.residual.high,
                                      MostTicksFor(residualHeight, kMostResidualTicks, m), layout.residualStep);
    const std::size_t longest =
        std::max(LongestLabel(LabelsOf(layout.spectrumTicks, layout.spectrumStep, page.decimalSeparator)),
                 LongestLabel(LabelsOf(layout.residualTicks, layout.residualStep, page.decimalSeparator)));
    const int left = m.pad + static_cast<int>(std::lround(static_cast<double>(longest) * m.charWidth)) + m.gap + m.tick;
    // Room for half of the last frequency label beyond the right edge.
    const int right = std::max(left + 1, page.W - m.pad - static_cast<int>(std::lround(4 * m.charWidth)));
    for (OverlayPanel* panel : {&layout.spectrum, &layout.residual}) {
        panel->left = left;
        panel->right = right;
    }
    layout.frequencyTicks = FrequencyTicks(lowF, highF, right - left, m, page.decimalSeparator, layout.frequencyStep);
    return layout;
}

namespace {

void DrawFrame(DrawingSurface& surface, const OverlayPanel& panel)
{
    surface.MoveTo(panel.left, panel.top);
    surface.LineTo(panel.right, panel.top);
    surface.LineTo(panel.right, panel.bottom);
    surface.LineTo(panel.left, panel.bottom);
    surface.LineTo(panel.left, panel.top);
}

// Ticks to the left of the panel with their labels beside them, centred on the tick's row.
void DrawValueTicks(DrawingSurface& surface, const OverlayPanel& panel, const std::vector<double>& ticks, double step,
                    const Metrics& m, char separator)
{
    for (double value : ticks) {
        const int row = panel.Row(value);
        surface.MoveTo(panel.left - m.tick, row);
        surface.LineTo(panel.left, row);
        const std::string label = TickLabel(value, step, separator);
        surface.DrawText(panel.left - m.tick - m.gap - TextWidth(label, m), row - (m.line + 1) / 2, label);
    }
}

void DrawFrequencyTicks(DrawingSurface& surface, const FitOverlayLayout& layout, const Metrics& m, char separator)
{
    for (double frequency : layout.frequencyTicks) {
        const int column = layout.Column(frequency);
        surface.MoveTo(column, layout.spectrum.bottom);
        surface.LineTo(column, layout.spectrum.bottom - m.tick);
        surface.MoveTo(column, layout.residual.bottom);
        surface.LineTo(column, layout.residual.bottom + m.tick);
        const std::string label = TickLabel(frequency, layout.frequencyStep, separator);
        surface.DrawText(column - TextWidth(label, m) / 2, layout.residual.bottom + m.tick + m.gap, label);
    }
    const std::string title = kFrequencyAxisTitle;
    surface.DrawText((layout.spectrum.left + layout.spectrum.right - TextWidth(title, m)) / 2,
                     layout.residual.bottom + m.tick + m.gap + m.line + m.gap, title);
}

void DrawLegend(DrawingSurface& surface, int x, int y, const Metrics& m)
{
    const struct {
        RgbColour colour;
        const char* text;
    } entries[] = {{kOverlayMeasured, "measured"}, {kOverlayFitted, "fitted"}, {kOverlayResidual, "residual"}};
    const int middle = y + m.line / 2;
    for (const auto& entry : entries) {
        surface.SetPenColour(entry.colour);
        surface.MoveTo(x, middle);
        surface.LineTo(x + 2 * m.em, middle);
        const std::string text = entry.text;
        surface.DrawText(x + 2 * m.em + m.gap, y, text);
        x += 2 * m.em + m.gap + TextWidth(text, m) + 2 * m.em;
    }
}

// The curve through the points in the given order: value(i) is the point's value, or not a number
// where there is none, which breaks the curve; colour(i) is the point's pen, and a change of pen
// starts a new run too. Rows are kept within [lowest, highest] row.
template <typename Value, typename Colour>
void DrawCurve(DrawingSurface& surface, const FitOverlayLayout& layout, const OverlayPanel& panel,
               const std::vector<std::size_t>& order, std::span<const OverlayPoint> points, Value value, Colour colour,
               bool clampToPanel)
{
    std::vector<Point> run;
    RgbColour runColour{};
    auto finish = [&]() {
        if (run.empty())
            return;
        surface.SetPenColour(runColour);
        surface.MoveTo(run[0].x, run[0].y);
        if (run.size() == 1)
            surface.LineTo(run[0].x + 1, run[0].y); // a lone point still shows
        else
            surface.PolylineTo(run.data() + 1, run.size() - 1);
        run.clear();
    };
    for (std::size_t i : order) {
        const double v = value(points[i]);
        if (!std::isfinite(v)) {
            finish();
            continue;
        }
        const RgbColour c = colour(points[i]);
        if (!run.empty() && !(c == runColour))
            finish();
        runColour = c;
        int row = panel.Row(v);
        if (clampToPanel)
            row = std::clamp(row, panel.top, panel.bottom);
        run.push_back({layout.Column(points[i].frequency), row});
    }
    finish();
}

} // namespace

void DrawFitOverlay(DrawingSurface& surface, std::span<const OverlayPoint> points, const OverlayPage& page)
{
    const FitOverlayLayout layout = ComputeFitOverlayLayout(points, page);
    const Metrics m = MetricsOf(page);
    const char separator = page.decimalSeparator;

    if (!page.title.empty()) {
        surface.SetFontSize(kOverlayTitlePoints);
        surface.DrawText(layout.spectrum.left, m.pad, page.title);
    }
    surface.SetFontSize(kOverlayLabelPoints);
    surface.SetPenWidth(m.pen);
    DrawLegend(surface, layout.spectrum.left, m.pad + m.titleLine, m);

    surface.SetPenColour(kOverlayFrameGrey);
    DrawFrame(surface, layout.spectrum);
    DrawFrame(surface, layout.residual);
    const int zero = layout.residual.Row(0);
    surface.MoveTo(layout.residual.left, zero);
    surface.LineTo(layout.residual.right, zero);
    DrawValueTicks(surface, layout.spectrum, layout.spectrumTicks, layout.spectrumStep, m, separator);
    DrawValueTicks(surface, layout.residual, layout.residualTicks, layout.residualStep, m, separator);
    DrawFrequencyTicks(surface, layout, m, separator);

    // The points in order of frequency, those without a frequency or a measured value left out.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (std::isfinite(points[i].frequency) && std::isfinite(points[i].measured))
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return points[a].frequency < points[b].frequency; });

    DrawCurve(
        surface, layout, layout.spectrum, order, points, [](const OverlayPoint& p) { return p.measured; },
        [](const OverlayPoint&) { return kOverlayMeasured; }, false);
    DrawCurve(
        surface, layout, layout.spectrum, order, points, [](const OverlayPoint& p) { return p.fitted; },
        [](const OverlayPoint&) { return kOverlayFitted; }, false);
    DrawCurve(
        surface, layout, layout.residual, order, points, [](const OverlayPoint& p) { return p.residual; },
        [](const OverlayPoint& p) { return p.used ? kOverlayResidual : kOverlayUnusedResidual; }, true);
}

} // namespace velq
