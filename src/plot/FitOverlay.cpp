/*
 * Draws a measured spectrum with its fitted curve in an upper panel and the residuals in a strip
 * below, both over the same frequency axis. The layout step derives the ranges, the two panels and
 * the ticks from the points; the drawing step calls it first, so points that cannot be laid out
 * throw before the surface is touched. One curve routine then serves all three curves, walking the
 * points in order of frequency and breaking wherever a value is missing or the pen changes.
 */
#include "plot/FitOverlay.h"

#include <algorithm>
#include <cmath>

#include "text/Errors.h"

namespace velq {

namespace {

// Of the height between the legend and the frequency labels, the spectrum takes this part and the
// residual strip the rest.
constexpr double kSpectrumShare = 0.72;
// Both margins are fractions, so 0.05 adds a twentieth of the range.
constexpr double kSpectrumMargin = 0.05; // of the range, above and below the curves
constexpr double kResidualMargin = 0.1;
constexpr int kMostFrequencyTicks = 10;
constexpr int kMostSpectrumTicks = 8;
constexpr int kMostResidualTicks = 4;
constexpr const char* kFrequencyAxisTitle = "Frequency (Hz)";

} // namespace

FitOverlayLayout ComputeFitOverlayLayout(std::span<const OverlayPoint> points, const OverlayPage& page)
{
    const PageMetrics m = MetricsOf(page);
    FitOverlayLayout layout;
    layout.labelPixels = m.em;

    Extent frequencies, values;
    // Two maxima are kept because the points used in the fit set the strip's scale whenever one of
    // them has a finite residual; the others count only when none has.
    double largestUsed = 0, largestAll = 0;
    bool anyUsed = false;
    for (const OverlayPoint& p : points) {
        if (!std::isfinite(p.frequency) || !std::isfinite(p.measured))
            continue;
        frequencies.Include(p.frequency);
        values.Include(p.measured);
        values.Include(p.fitted);
        if (std::isfinite(p.residual)) {
            largestAll = std::max(largestAll, std::fabs(p.residual));
            if (p.used) {
                largestUsed = std::max(largestUsed, std::fabs(p.residual));
                anyUsed = true;
            }
        }
    }
    if (!frequencies.any)
        throw VelqError("The fit has no measured point to draw");
    double lowF = frequencies.low, highF = frequencies.high, lowV = values.low, highV = values.high;
    OpenRange(lowF, highF, 0);
    OpenRange(lowV, highV, kSpectrumMargin);
    double largest = anyUsed ? largestUsed : largestAll;
    // Reached when no residual is finite or when those that count are all zero. The strip then
    // runs from -1.1 to 1.1 instead of having no height in values.
    if (!(largest > 0))
        largest = 1;
    layout.lowFrequency = lowF;
    layout.highFrequency = highF;

    // From the top: the title, the note, the legend, the spectrum, a label's height of space, the
    // residual strip, the frequency ticks with their labels and the axis title.
    const int top = m.PanelTop();
    // At least 2 pixels, so that each panel can have one even on a page too short for its text.
    const int bothPanels = std::max(2, page.H - top - m.FooterHeight() - m.line);
    // The cast cuts off the fraction and the strip takes what is left, so no pixel is lost: 999
    // gives 719 and 280.
    const int spectrumHeight = std::max(1, static_cast<int>(bothPanels * kSpectrumShare));
    const int residualHeight = std::max(1, bothPanels - spectrumHeight);

    layout.spectrum.top = top;
    layout.spectrum.bottom = top + spectrumHeight;
    layout.spectrum.low = lowV;
    layout.spectrum.high = highV;
    layout.residual.top = layout.spectrum.bottom + m.line;
    layout.residual.bottom = layout.residual.top + residualHeight;
    // Symmetric about zero, which keeps the zero line in the middle: a largest residual of 2 gives
    // -2.2 to 2.2.
    layout.residual.low = -largest * (1 + kResidualMargin);
    layout.residual.high = largest * (1 + kResidualMargin);

    layout.spectrumTicks =
        RoundTicks(lowV, highV, MostValueTicks(spectrumHeight, kMostSpectrumTicks, m), layout.spectrumStep);
    layout.residualTicks = RoundTicks(layout.residual.low, layout.residual.high,
                                      MostValueTicks(residualHeight, kMostResidualTicks, m), layout.residualStep);
    // The wider label of the two panels decides the left edge. Both panels share it, so a
    // frequency falls on the same column in each.
    const int left =
        PanelLeft(std::max(LongestTickLabel(layout.spectrumTicks, layout.spectrumStep, page.decimalSeparator),
                           LongestTickLabel(layout.residualTicks, layout.residualStep, page.decimalSeparator)),
                  m);
    const int right = PanelRight(page.W, left, m);
    for (OverlayPanel* panel : {&layout.spectrum, &layout.residual}) {
        panel->left = left;
        panel->right = right;
    }
    layout.frequencyTicks =
        TicksAcross(lowF, highF, right - left, kMostFrequencyTicks, m, page.decimalSeparator, layout.frequencyStep);
    return layout;
}

namespace {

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
    // Draws the collected run in its own pen and empties it. Nothing joins one run to the next, so
    // a missing value or a change of pen leaves a gap.
    auto finish = [&]() {
        if (run.empty())
            return;
        surface.SetPenColour(runColour);
        surface.MoveTo(run[0].x, run[0].y);
        // One point has no segment, and a line to its own pixel would cover nothing because the
        // end pixel is left out; going one column further covers just that pixel.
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
        // The old run must be drawn before runColour is overwritten, since finish takes its pen
        // from there.
        if (!run.empty() && !(c == runColour))
            finish();
        runColour = c;
        int row = panel.Row(v);
        // Needed for residuals of unused points, which may lie far outside a scale set by the used
        // ones: with a strip of -2.2 to 2.2, a residual of 50 is drawn along the top edge instead
        // of across the spectrum.
        if (clampToPanel)
            row = std::clamp(row, panel.top, panel.bottom);
        run.push_back({layout.Column(points[i].frequency), row});
    }
    // The last run has no gap or pen change after it to trigger its drawing.
    finish();
}

} // namespace

void DrawFitOverlay(DrawingSurface& surface, std::span<const OverlayPoint> points, const OverlayPage& page)
{
    const FitOverlayLayout layout = ComputeFitOverlayLayout(points, page);
    const PageMetrics m = MetricsOf(page);
    const char separator = page.decimalSeparator;

    DrawHeading(surface, page, layout.spectrum.left, m);
    const LegendEntry legend[] = {
        {kOverlayMeasured, "measured"}, {kOverlayFitted, "fitted"}, {kOverlayResidual, "residual"}};
    DrawLegend(surface, layout.spectrum.left, m.LegendRow(), legend, m);

    surface.SetPenColour(kOverlayFrameGrey);
    DrawFrame(surface, layout.spectrum);
    DrawFrame(surface, layout.residual);
    // The strip's range always spans zero, so this row lies within the panel.
    const int zero = layout.residual.Row(0);
    surface.MoveTo(layout.residual.left, zero);
    surface.LineTo(layout.residual.right, zero);
    DrawValueTicks(surface, layout.spectrum, layout.spectrumTicks, layout.spectrumStep, m, separator);
    DrawValueTicks(surface, layout.residual, layout.residualTicks, layout.residualStep, m, separator);
    DrawColumnTicks(surface, layout.Frequencies(), layout.residual.bottom, layout.frequencyTicks, layout.frequencyStep,
                    kFrequencyAxisTitle, m, separator, &layout.spectrum);

    // The points in order of frequency, those without a frequency or a measured value left out.
    std::vector<std::size_t> order;
    // Filtering before the sort also keeps not-a-number frequencies out of the comparison, which
    // would have no consistent order with them.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (std::isfinite(points[i].frequency) && std::isfinite(points[i].measured))
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return points[a].frequency < points[b].frequency; });

    // Measured and fitted values are not clamped: the spectrum's range was formed over these same
    // points.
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
