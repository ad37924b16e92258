#pragma once
// The pieces the pictures of a fit and of a series are built from (FitOverlay.h, EyringPlot.h), and
// whatever picture comes next: the page with its title and note, the size of text and spacing on it,
// panels with their frames and value ticks, round tick values and their labels, ticks along the
// bottom that leave room for their labels, and the legend. The design's spectrum plot (PlotFrame.h)
// keeps its own fixed layout.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plot/DrawingSurface.h"

namespace velq {

inline constexpr RgbColour kOverlayFrameGrey{96, 96, 96}; // panel frames, ticks, zero line

// What a picture is drawn on: W by H device pixels at dotsPerInch (font sizes are points, so the
// layout needs the pixels a point covers), the decimal separator of the tick labels, a title line and
// a note line under it (none when empty).
struct OverlayPage {
    int W = 0;
    int H = 0;
    int dotsPerInch = 96;
    char decimalSeparator = '.';
    std::string title;
    std::string note;
};

inline constexpr int kOverlayTitlePoints = 11;
inline constexpr int kOverlayLabelPoints = 9; // tick labels, axis titles, the legend and the note

// A panel: its rectangle in device pixels (rows grow downward) and the values at its bottom and top
// edges.
struct OverlayPanel {
    int left = 0, top = 0, right = 0, bottom = 0;
    double low = 0, high = 0;

    // The pixel row of a value; values outside the range land outside the panel.
    int Row(double value) const;
};

// A horizontal scale: the values at the left and right edges of the panels it runs under.
struct ColumnScale {
    int left = 0, right = 0;
    double low = 0, high = 0;

    int Column(double value) const;
};

// The pixels of text and spacing on a page. The surface measures no text, so the layout estimates:
// a digit of the usual sans-serif faces is about 0.62 of the font's size wide, and a line of text
// about 1.3 of it high.
struct PageMetrics {
    int em = 1;        // pixels of a label's font size
    int line = 1;      // pixels of a label's line
    int titleLine = 0; // pixels of the title's line, 0 without a title
    int noteLine = 0;  // pixels of the note's line, 0 without a note
    int pad = 1;       // space at the edges
    int tick = 1;      // tick length
    int gap = 1;       // between a tick and its label
    int pen = 1;       // line width
    double charWidth = 1;

    int TextWidth(std::string_view text) const;
    // The row of the legend, under the title and the note.
    int LegendRow() const { return pad + titleLine + noteLine; }
    // The top of the panels, under the legend's line.
    int PanelTop() const { return LegendRow() + line + pad; }
    // From the bottom of the lowest panel: the ticks, their labels, the axis title and the edge.
    int FooterHeight() const { return tick + gap + line + gap + line + pad; }
};

PageMetrics MetricsOf(const OverlayPage& page);

// A pixel position from a fraction of a panel's extent, in long double so that no value of a double
// overflows on the way; not a number (a range that overflowed) gives the middle.
int PixelAt(int from, int to, long double fraction);

// The smallest range that holds the finite values it was given; empty until it has one.
struct Extent {
    bool any = false;
    double low = 0, high = 0;

    void Include(double value);
};

// Widens a range by margin of its extent on either side; one without extent (a flat spectrum, one
// frequency) by a tenth of its value, or by 1 at zero.
void OpenRange(double& low, double& high, double margin);

// Round tick values (1, 2 or 5 times a power of ten apart) within [low, high], at most `most` + 1 of
// them; the spacing goes to step.
std::vector<double> RoundTicks(double low, double high, int most, double& step);

// A tick's label: fixed decimals enough for the step ("0.5", "-12", "1500"), or an exponent form
// ("2.5e-07") for very small or very large values; the decimal separator as given.
std::string TickLabel(double value, double step, char decimalSeparator);

// The most value ticks a panel of that height takes: a label's line and as much space between them,
// at least one and at most `most`.
int MostValueTicks(int panelHeight, int most, const PageMetrics& m);

// The number of characters of the longest label of the ticks.
std::size_t LongestTickLabel(std::span<const double> ticks, double step, char separator);

// The left edge of panels whose value labels are `longest` characters long, and their right edge,
// which leaves room for half of the last bottom label beyond it.
int PanelLeft(std::size_t longest, const PageMetrics& m);
int PanelRight(int W, int left, const PageMetrics& m);

// As many round ticks, `most` at the most, as leave room for their labels side by side across width.
std::vector<double> TicksAcross(double low, double high, int width, int most, const PageMetrics& m, char separator,
                                double& step);

// The page's title at (left, pad) in its font, the note under it in the label font; then the pen
// width of the page and the label font are set for what follows.
void DrawHeading(DrawingSurface& surface, const OverlayPage& page, int left, const PageMetrics& m);

// The four sides of a panel, in the current pen.
void DrawFrame(DrawingSurface& surface, const OverlayPanel& panel);

// Ticks to the left of the panel with their labels beside them, centred on the tick's row.
void DrawValueTicks(DrawingSurface& surface, const OverlayPanel& panel, std::span<const double> ticks, double step,
                    const PageMetrics& m, char separator);

// Ticks down from the row `bottom` with their labels centred under them, then the axis title centred
// under the labels. Where `inside` is given, each tick is marked on its bottom edge, upward, as well.
void DrawColumnTicks(DrawingSurface& surface, const ColumnScale& scale, int bottom, std::span<const double> ticks,
                     double step, std::string_view axisTitle, const PageMetrics& m, char separator,
                     const OverlayPanel* inside = nullptr);

// A square of side 2 half + 1 pixels around (x, y), in the current pen.
void DrawSquare(DrawingSurface& surface, int x, int y, int half);

// One entry of a legend: a stretch of line, or a square of that half side when square is above 0, in
// the entry's colour, and the text beside it.
struct LegendEntry {
    RgbColour colour;
    std::string_view text;
    int square = 0;
};

int LegendWidth(std::span<const LegendEntry> entries, const PageMetrics& m);
// The entries side by side from x on the legend's row y.
void DrawLegend(DrawingSurface& surface, int x, int y, std::span<const LegendEntry> entries, const PageMetrics& m);

} // namespace velq
