#pragma once
// The Eyring plot of a temperature series: ln(k h / (kB T)) against 1/T, each temperature's rate as
// a point with its error bar (d ln k = dk / k), and the straight line of the fitted activation
// parameters, whose slope is -dH/R and whose intercept is dS/R. Drawn on a DrawingSurface with the
// plot kit (PlotKit.h) of the fit overlay, so that a PDF page and the tests see the same operations.
#include <span>
#include <vector>

#include "plot/DrawingSurface.h"
#include "plot/PlotKit.h"

namespace velq {

struct EyringPlotPoint {
    double inverseTemperature = 0; // 1/K
    double y = 0;                  // ln(k h / (kB T))
    double error = 0;              // d ln k; not a number or 0: no bar
    double line = 0;               // the fitted line at this 1/T; not a number without a line
};

inline constexpr RgbColour kEyringPoint = kBlack;
inline constexpr RgbColour kEyringLine = kBlue;

struct EyringPlotLayout {
    OverlayPanel panel; // low and high: the ln values at the bottom and top
    double lowX = 0;    // 1/T at the panel's left edge
    double highX = 0;   // at its right edge
    std::vector<double> xTicks, yTicks;
    double xStep = 0, yStep = 0;
    int marker = 1; // half the side of a point's square, and the width of an error bar's caps

    // 1/T from the panel's left edge to its right edge
    ColumnScale InverseTemperatures() const { return {panel.left, panel.right, lowX, highX}; }
    int Column(double inverseTemperature) const { return InverseTemperatures().Column(inverseTemperature); }
};

// A point with a finite 1/T and ln value, which the plot shows.
bool IsDrawable(const EyringPlotPoint& point);

// The panel, ranges and ticks: 1/T over the points with a margin of 5 percent either side, the ln
// values over the points with their bars and the line, with 8 percent above and below. Throws
// VelqError when no point has a finite 1/T and ln value.
EyringPlotLayout ComputeEyringPlotLayout(std::span<const EyringPlotPoint> points, const OverlayPage& page);

// Draws the frame with its ticks, labels, axis titles, the title and the legend, then the line in
// blue through the points in order of 1/T, then each point in black: its bar (with caps) first, then
// a square around it.
void DrawEyringPlot(DrawingSurface& surface, std::span<const EyringPlotPoint> points, const OverlayPage& page);

} // namespace velq
