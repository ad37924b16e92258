/*
 * Works out the geometry and tick values of a picture in device pixels, then draws its parts on a
 * DrawingSurface. MetricsOf comes first, because the layout and most drawing functions measure
 * with its PageMetrics. Value ranges are gathered by Extent, widened by OpenRange and cut into
 * ticks, whose longest label decides where the panels begin. Nothing is kept here between calls,
 * but the surface's pen and font carry over: the tick functions set neither, so they rely on what
 * DrawHeading left.
 */
#include "plot/PlotKit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "plot/Coordinates.h"

namespace velq {

namespace {

constexpr double kCharacterWidth = 0.62; // of the font's size
constexpr double kLineHeight = 1.3;

} // namespace

// The bottom edge is passed as the start, so low lands on the bottom row and larger values move up
// to smaller row numbers.
int OverlayPanel::Row(double value) const
{
    return PixelAt(bottom, top, (static_cast<long double>(value) - low) / (static_cast<long double>(high) - low));
}

int ColumnScale::Column(double value) const
{
    return PixelAt(left, right, (static_cast<long double>(value) - low) / (static_cast<long double>(high) - low));
}

int PageMetrics::TextWidth(std::string_view text) const
{
    return static_cast<int>(std::lround(static_cast<double>(text.size()) * charWidth));
}

PageMetrics MetricsOf(const OverlayPage& page)
{
    PageMetrics m;
    const double pixelsPerPoint = std::max(page.dotsPerInch, 1) / 72.0;
    m.em = std::max(1, static_cast<int>(std::lround(kOverlayLabelPoints * pixelsPerPoint)));
    m.line = std::max(1, static_cast<int>(std::lround(kLineHeight * m.em)));
    m.titleLine =
        page.title.empty() ? 0 : static_cast<int>(std::lround(kLineHeight * kOverlayTitlePoints * pixelsPerPoint));
    m.noteLine = page.note.empty() ? 0 : m.line;
    m.pad = std::max(2, m.em / 2);
    m.tick = std::max(2, static_cast<int>(std::lround(0.4 * m.em)));
    m.gap = std::max(1, m.em / 3);
    m.pen = std::max(1, static_cast<int>(std::lround(page.dotsPerInch / 96.0)));
    m.charWidth = kCharacterWidth * m.em;
    return m;
}

// from may be larger than to, as it is for rows: from 400 to 100 with fraction 0.25 gives 325.
// Fractions outside 0 to 1 are not clamped here.
int PixelAt(int from, int to, long double fraction)
{
    if (std::isnan(fraction))
        fraction = 0.5L;
    return CoordinateFromReal(std::rint(from + fraction * (static_cast<long double>(to) - from)));
}

void Extent::Include(double value)
{
    if (!std::isfinite(value))
        return;
    // The first finite value sets both ends, so the initial zeros never count as data.
    low = any ? std::min(low, value) : value;
    high = any ? std::max(high, value) : value;
    any = true;
}

void OpenRange(double& low, double& high, double margin)
{
    // Written as a negation so that a NaN end takes this branch too. A single value of 50 opens to
    // 45 and 55.
    if (!(high > low)) {
        const double half = low == 0 ? 1 : std::fabs(low) * 0.1;
        low -= half;
        high += half;
        return;
    }
    const double extra = (high - low) * margin;
    // When the extent overflows a double the range stays as it is, rather than getting infinite
    // ends.
    if (std::isfinite(extra)) {
        low -= extra;
        high += extra;
    }
}

std::vector<double> RoundTicks(double low, double high, int most, double& step)
{
    std::vector<double> ticks;
    step = 0;
    if (!(std::isfinite(low) && std::isfinite(high) && high > low && std::isfinite(high - low)) || most < 1)
        return ticks;
    // The step is the rough spacing rounded up to 1, 2, 5 or 10 times its power of ten; rounding
    // up is what limits the number of ticks. For 0 to 47 with most 10, rough is 4.7 and the step
    // 5, giving the ten ticks 0 to 45.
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
        // The small addition keeps a power of ten whose logarithm comes out just under a whole
        // number from falling into the decade below. A step of 0.5 has exponent -1 and so gets one
        // decimal.
        const int stepExponent = step > 0 ? static_cast<int>(std::floor(std::log10(step) + 1e-9)) : 0;
        const int valueExponent = static_cast<int>(std::floor(std::log10(std::fabs(value)) + 1e-9));
        if (stepExponent >= -4 && valueExponent < 6) {
            end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                std::max(0, -stepExponent))
                      .ptr;
        } else {
            // Enough digits to tell neighbouring ticks apart: 2.5e-07 in steps of 5e-08 has
            // exponents -7 and -8, so one decimal. The limit of 15 keeps the text well within the
            // buffer.
            end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                std::clamp(valueExponent - stepExponent, 0, 15))
                      .ptr;
        }
    }
    std::string label(buffer, end);
    std::replace(label.begin(), label.end(), '.', decimalSeparator);
    return label;
}

int MostValueTicks(int panelHeight, int most, const PageMetrics& m)
{
    // most must be at least 1, as clamp needs its bounds in order. A height of 200 with a line of
    // 16 gives 6.
    return std::clamp(panelHeight / (2 * m.line), 1, most);
}

std::size_t LongestTickLabel(std::span<const double> ticks, double step, char separator)
{
    std::size_t longest = 0;
    for (double tick : ticks)
        longest = std::max(longest, TickLabel(tick, step, separator).size());
    return longest;
}

// The sum mirrors the offsets in DrawValueTicks, so the longest label starts pad pixels from the
// page's edge. Change both together.
int PanelLeft(std::size_t longest, const PageMetrics& m)
{
    return m.pad + static_cast<int>(std::lround(static_cast<double>(longest) * m.charWidth)) + m.gap + m.tick;
}

int PanelRight(int W, int left, const PageMetrics& m)
{
    // Four characters are half of an eight-character label. A panel stays at least one pixel wide
    // even on a page too narrow for its labels.
    return std::max(left + 1, W - m.pad - static_cast<int>(std::lround(4 * m.charWidth)));
}

std::vector<double> TicksAcross(double low, double high, int width, int most, const PageMetrics& m, char separator,
                                double& step)
{
    // Label length depends on the step, so each count is tried with its real labels, allowing 2 em
    // of space per label. For 0 to 1000 across 400 pixels with em 12, most 10 gives 11 ticks
    // needing 591 pixels; most 9 gives steps of 200 and 6 ticks needing 323, which fit.
    for (; most > 1; --most) {
        std::vector<double> ticks = RoundTicks(low, high, most, step);
        const std::size_t longest = LongestTickLabel(ticks, step, separator);
        if (static_cast<double>(ticks.size()) * (static_cast<double>(longest) * m.charWidth + 2 * m.em) <= width)
            return ticks;
    }
    // The last resort is returned without checking that its labels fit.
    return RoundTicks(low, high, 1, step);
}

void DrawHeading(DrawingSurface& surface, const OverlayPage& page, int left, const PageMetrics& m)
{
    surface.SetPenWidth(m.pen);
    if (!page.title.empty()) {
        surface.SetFontSize(kOverlayTitlePoints);
        surface.DrawText(left, m.pad, page.title);
    }
    surface.SetFontSize(kOverlayLabelPoints);
    if (!page.note.empty())
        surface.DrawText(left, m.pad + m.titleLine, page.note);
}

void DrawFrame(DrawingSurface& surface, const OverlayPanel& panel)
{
    surface.MoveTo(panel.left, panel.top);
    surface.LineTo(panel.right, panel.top);
    surface.LineTo(panel.right, panel.bottom);
    surface.LineTo(panel.left, panel.bottom);
    surface.LineTo(panel.left, panel.top);
}

void DrawValueTicks(DrawingSurface& surface, const OverlayPanel& panel, std::span<const double> ticks, double step,
                    const PageMetrics& m, char separator)
{
    for (double value : ticks) {
        const int row = panel.Row(value);
        surface.MoveTo(panel.left - m.tick, row);
        surface.LineTo(panel.left, row);
        const std::string label = TickLabel(value, step, separator);
        // The label is right-aligned by its estimated width, ending a gap before the tick, and
        // raised by half a line to centre it on the row.
        surface.DrawText(panel.left - m.tick - m.gap - m.TextWidth(label), row - (m.line + 1) / 2, label);
    }
}

void DrawColumnTicks(DrawingSurface& surface, const ColumnScale& scale, int bottom, std::span<const double> ticks,
                     double step, std::string_view axisTitle, const PageMetrics& m, char separator,
                     const OverlayPanel* inside)
{
    for (double value : ticks) {
        const int column = scale.Column(value);
        if (inside != nullptr) {
            surface.MoveTo(column, inside->bottom);
            surface.LineTo(column, inside->bottom - m.tick);
        }
        surface.MoveTo(column, bottom);
        surface.LineTo(column, bottom + m.tick);
        const std::string label = TickLabel(value, step, separator);
        surface.DrawText(column - m.TextWidth(label) / 2, bottom + m.tick + m.gap, label);
    }
    // Below this row remain the line and the pad that end FooterHeight(); the offsets here must
    // stay in step with that sum.
    surface.DrawText((scale.left + scale.right - m.TextWidth(axisTitle)) / 2, bottom + m.tick + m.gap + m.line + m.gap,
                     axisTitle);
}

void DrawSquare(DrawingSurface& surface, int x, int y, int half)
{
    surface.MoveTo(x - half, y - half);
    surface.LineTo(x + half, y - half);
    surface.LineTo(x + half, y + half);
    surface.LineTo(x - half, y + half);
    surface.LineTo(x - half, y - half);
}

namespace {

// The mark, the gap and the text of an entry, without the space to the next one.
int EntryWidth(const LegendEntry& entry, const PageMetrics& m)
{
    return 2 * m.em + m.gap + m.TextWidth(entry.text);
}

} // namespace

// With em 12, entries of 8 and 6 characters take 88 and 73 pixels, and 24 between them makes 185.
int LegendWidth(std::span<const LegendEntry> entries, const PageMetrics& m)
{
    int width = 0;
    for (const LegendEntry& entry : entries)
        width += EntryWidth(entry, m) + 2 * m.em;
    return entries.empty() ? 0 : width - 2 * m.em; // no space after the last entry
}

// Advances by the same widths LegendWidth adds up, so a legend placed by that width ends where
// expected. The pen keeps the last entry's colour afterwards.
void DrawLegend(DrawingSurface& surface, int x, int y, std::span<const LegendEntry> entries, const PageMetrics& m)
{
    const int middle = y + m.line / 2;
    for (const LegendEntry& entry : entries) {
        surface.SetPenColour(entry.colour);
        if (entry.square > 0) {
            DrawSquare(surface, x + m.em, middle, entry.square);
        } else {
            surface.MoveTo(x, middle);
            surface.LineTo(x + 2 * m.em, middle);
        }
        surface.DrawText(x + 2 * m.em + m.gap, y, entry.text);
        x += EntryWidth(entry, m) + 2 * m.em;
    }
}

} // namespace velq
