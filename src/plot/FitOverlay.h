#pragma once
// The picture of a fit: the measured spectrum in black with the fitted curve in blue over it, and the
// residual (measured - fitted) in a strip below on a scale of its own, both over one frequency axis
// in Hz that runs from the lowest frequency on the left. Drawn on a DrawingSurface like the plot, so
// the PNG, the PDF and the tests see the same operations.
#include <span>
#include <string>
#include <vector>

#include "plot/DrawingSurface.h"
#include "plot/PlotKit.h"

namespace velq {

// One measured point with the fit's curve there.
struct OverlayPoint {
    double frequency = 0; // Hz
    double measured = 0;
    double fitted = 0;   // not a number where the model could not be computed
    double residual = 0; // measured - fitted
    bool used = false;   // inside the fit ranges
};

inline constexpr RgbColour kOverlayMeasured = kBlack;             // the measured spectrum
inline constexpr RgbColour kOverlayFitted = kBlue;                // the fitted curve
inline constexpr RgbColour kOverlayResidual{0, 128, 0};           // the residual of the fitted points
inline constexpr RgbColour kOverlayUnusedResidual{170, 170, 170}; // outside the fit ranges

struct FitOverlayLayout {
    int labelPixels = 0;      // the height of a tick label
    double lowFrequency = 0;  // at the panels' left edge
    double highFrequency = 0; // at their right edge
    OverlayPanel spectrum;    // measured and fitted
    OverlayPanel residual;    // the strip below, symmetric about zero
    std::vector<double> frequencyTicks, spectrumTicks, residualTicks;
    double frequencyStep = 0, spectrumStep = 0, residualStep = 0; // the ticks' spacing

    // Frequencies from the panels' left edge to their right edge
    ColumnScale Frequencies() const { return {spectrum.left, spectrum.right, lowFrequency, highFrequency}; }
    int Column(double frequency) const { return Frequencies().Column(frequency); }
};

// The panels, the ranges and the ticks for the points on the page. The spectrum range spans the
// measured and the fitted values with a margin of 5 percent; the residual strip spans plus and minus
// the largest residual of the fitted points (of all points when none is fitted). Throws VelqError
// when there is no point with a finite frequency and measured value.
FitOverlayLayout ComputeFitOverlayLayout(std::span<const OverlayPoint> points, const OverlayPage& page);

// Draws the frames with their ticks and labels, the title and the legend, then the measured curve,
// the fitted curve and the residual, each through the points in order of frequency; a point without
// a value breaks its curve, and residuals beyond the strip are drawn on its edge. A note of the
// page stands under its title.
void DrawFitOverlay(DrawingSurface& surface, std::span<const OverlayPoint> points, const OverlayPage& page);

} // namespace velq
