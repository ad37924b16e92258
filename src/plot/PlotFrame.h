#pragma once
// The plot shared by the screen and the printed page: the copy of the spectrum into the plot arrays,
// the vertical range (normalisation and fixed tops), the baseline, the scale factors (ComputePlotFrame),
// and the texts, axes, ticks, labels and curve drawn from them (DrawSpectrumPlot).
#include <cstdint>

#include "calc/CalculationState.h"
#include "input/Parameters.h"
#include "plot/Coordinates.h"
#include "plot/DrawingSurface.h"

namespace velq {

// What a plot reads: the last computed spectrum (with the SweepStart and AllPopulationsFlag of its
// Calculate), the parameters as they are held now (FNORM sets the top of the range, the printed
// listing shows them all), the plot settings and the decimal separator of the labels.
struct PlotSource {
    const CalculationState& calc;
    const SimulationParameters& parameters;
    const PlotSettings& settings;
    char decimalSeparator = '.';
};

// The copy of the spectrum that a plot draws: normalised when asked, overwritten by every plot.
struct PlotArrays {
    SpectrumArray PlotFrequency{};
    SpectrumArray PlotIntensity{};
};

// Where the horizontal axis runs: 1 when every intensity is >= 0 (axis at the bottom, y0 above the
// edge), 0 when the range straddles zero (axis near mid-height, intensity 0 on it), -1 when the top
// of the range is negative (axis at the bottom again).
enum BaselineStates : std::int32_t { kBaselineBelowRange = 1, kBaselineInRange = 0, kBaselineAllNegative = -1 };

struct PlotFrame {
    std::int32_t W = 0;          // surface width, device pixels
    std::int32_t H = 0;          // surface height
    std::int32_t OffsetX = 0;    // x0: (XOFFSET * W) div 100, left edge to the vertical axis
    std::int32_t OffsetY = 0;    // y0: (YOFFSET * H) div 100, top and bottom margins of the vertical axis
    std::int32_t LineStep = 0;   // (3 * H) div 100, line spacing of the printed parameter listing
    std::int32_t TickLength = 0; // W div 200, for the ticks of both axes
    double YMultiplier = 0.75;   // 0.75, or 1.0 when the top is fixed (normalised, FNORM, all populations)
    double FirstFrequency = 0;   // PlotFrequency at index 0
    double LastFrequency = 0;    // PlotFrequency at the last computed point
    double MinIntensity = 0;     // smallest computed intensity; never normalised
    double MaxIntensity = 0;     // top of the vertical range
    double FrequencySpan = 0;    // abs(LastFrequency - FirstFrequency)
    double IntensitySpan = 0;    // abs(MaxIntensity - MinIntensity)
    double XScale = 0;           // pixels per hertz: W / FrequencySpan
    double YScale = 0;           // pixels per unit of intensity: (H / IntensitySpan) * YMultiplier
    std::int32_t BaselineState = kBaselineBelowRange;

    // Derived once here so that drawing needs no second look at the arrays or the settings.
    std::int32_t BaselineRow = 0; // Yb, the row of the horizontal axis
    std::int32_t LastIndex = 0;   // index of the last computed point: PointCount, kept within the arrays
    // The frequency drawn on the vertical axis and the one the tick labels count up from. For a sweep
    // that runs upwards these are FirstFrequency and SweepStart. A downward sweep (negative increment)
    // is drawn from its lowest frequency, the last point, so that it lies inside the axes as well.
    double LeftFrequency = 0;
    double LabelStartFrequency = 0;
};

// Fills the plot arrays from the spectrum (indexes 0 to PointCount) and builds the frame for a
// surface of W by H pixels. A division by zero, invalid operation or overflow (normalising by a
// maximum of 0, a single point, a flat range) throws FloatingPointError with its message, before
// the caller draws anything.
PlotFrame ComputePlotFrame(const PlotSource& source, int W, int H, bool normalise, PlotArrays& arrays);

// What differs between the two places the plot is drawn.
struct PlotDetails {
    int AxisLabelFontSize = 14;
    int TitleFontSize = 14;
    int ScaleFontSize = 6;             // tick labels
    int LabelLift = 2;                 // the horizontal-axis label stands LabelLift * y0 above the bottom edge
    RgbColour CurveStartColour = kRed; // the pen of the curve's first point (width 2)
};

// The plot window: fixed fonts 14, 14 and 6, label lift 2, the red axis pen left in place.
PlotDetails ScreenPlotDetails();
// The printed page: the font sizes of the plot settings, label lift 3, a black pen.
PlotDetails PrinterPlotDetails(const PlotSettings& settings);

// Draws the texts, the axes with their ticks and labels, and the curve, in that order. Reads the plot
// arrays that ComputePlotFrame filled, the plot settings (texts, PENSIZE) and the decimal separator.
void DrawSpectrumPlot(DrawingSurface& surface, const PlotSource& source, const PlotArrays& arrays,
                      const PlotFrame& frame, const PlotDetails& details);

// The intensity at the height of vertical tick i (1 at the bottom end of the axis, 10 at the top):
// the value the curve would have there, so the labels agree with the curve and with NMR.CSV.
double VerticalTickIntensity(const PlotFrame& frame, int i);

// Rounding to the nearest integer, halves to the even neighbour (in the round-to-nearest mode the
// program always runs in).
long double RoundHalfEven(long double value);

} // namespace velq
