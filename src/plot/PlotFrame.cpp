#include "plot/PlotFrame.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// A spectrum that spreads no more than this from its smallest intensity to the top gets the top 2.0,
// so that a nearly flat line still has a range to be drawn in. The bound is the double 0.1, so a
// spread of exactly 0.1 (say from 0 to 0.1) counts as flat.
constexpr double kFlatSpectrumSpread = 0.1;

constexpr int kTickCount = 10;
constexpr int kAxisPenWidth = 2;
constexpr int kLabelGap = 10; // pixels between a tick and its label

struct Extremes {
    double min = 0;
    double max = 0;
};

// F3, F4: the spectrum's points 0 to last into the plot arrays, with the smallest and largest
// intensity; normalised to the largest, which then stands for 1.0. The smallest stays un-normalised.
Extremes CopySpectrum(const CalculationState& calc, std::int32_t last, bool normalise, PlotArrays& arrays)
{
    Extremes e{calc.SpectrumIntensity[0], calc.SpectrumIntensity[0]};
    for (std::int32_t j = 0; j <= last; ++j) {
        const double intensity = calc.SpectrumIntensity[j];
        arrays.PlotFrequency[j] = calc.SpectrumFrequency[j];
        arrays.PlotIntensity[j] = intensity;
        if (intensity > e.max)
            e.max = intensity;
        if (intensity < e.min)
            e.min = intensity;
    }
    if (normalise) {
        for (std::int32_t j = 0; j <= last; ++j)
            arrays.PlotIntensity[j] = StoreChecked(static_cast<long double>(calc.SpectrumIntensity[j]) / e.max);
        e.max = 1.0;
    }
    return e;
}

} // namespace

long double RoundHalfEven(long double value)
{
    // The program always runs in round-to-nearest, whose ties go to the even neighbour; rounding in
    // the current mode is one instruction, where floor() and the like switch the x87 control word.
    return std::rint(value);
}

PlotFrame ComputePlotFrame(const PlotSource& source, int W, int H, bool normalise, PlotArrays& arrays)
{
    const PlotSettings& settings = source.settings;
    const CalculationState& calc = source.calc;
    // Only the events of this frame count; whatever an earlier command left in the flags does not.
    ClearFloatingPointFlags();

    PlotFrame frame;
    // F1. The products are formed first, then divided with truncation toward zero.
    frame.W = W;
    frame.H = H;
    frame.OffsetX = CoordinateFromInteger(std::int64_t{settings.XOFFSET} * W / 100);
    frame.OffsetY = CoordinateFromInteger(std::int64_t{settings.YOFFSET} * H / 100);
    frame.LineStep = CoordinateFromInteger(std::int64_t{3} * H / 100);
    frame.TickLength = W / 200;

    // F2. Three quarters of the height for the range from the smallest to the largest intensity.
    frame.YMultiplier = 0.75;

    // F3, F4. The calculation keeps PointCount within 0 to 25000; the clamp only guarantees that
    // nothing is read outside the arrays if it ever did not.
    const std::int32_t last = std::clamp<std::int32_t>(calc.PointCount, 0, kMaxPointCount);
    frame.LastIndex = last;
    const Extremes extremes = CopySpectrum(calc, last, normalise, arrays);
    const double min = extremes.min;
    double max = extremes.max;
    if (normalise)
        frame.YMultiplier = 1.0;
    // F5 to F7: each later rule that applies overrides the top set by an earlier one.
    if (source.parameters.FNORM > 1.0) {
        max = source.parameters.FNORM;
        frame.YMultiplier = 1.0;
    }
    if (calc.AllPopulationsFlag) {
        // Populations deviate from the equilibrium values; 2.0 keeps them on a common absolute scale.
        max = 2.0;
        frame.YMultiplier = 1.0;
    }
    if (std::fabs(static_cast<long double>(max) - min) <= kFlatSpectrumSpread)
        max = 2.0;

    // F8.
    if (min >= 0)
        frame.BaselineState = kBaselineBelowRange;
    else if (max > 0)
        frame.BaselineState = kBaselineInRange;
    else if (max < 0)
        frame.BaselineState = kBaselineAllNegative;
    else
        frame.BaselineState = kBaselineInRange; // min < 0 and max exactly 0

    // F9 to F11, each rounded once to the double that is kept.
    frame.FirstFrequency = arrays.PlotFrequency[0];
    frame.LastFrequency = arrays.PlotFrequency[last];
    frame.MinIntensity = min;
    frame.MaxIntensity = max;
    frame.FrequencySpan = StoreChecked(std::fabs(static_cast<long double>(frame.LastFrequency) - frame.FirstFrequency));
    frame.IntensitySpan = StoreChecked(std::fabs(static_cast<long double>(frame.MaxIntensity) - frame.MinIntensity));
    frame.XScale = StoreChecked(static_cast<long double>(W) / frame.FrequencySpan);
    frame.YScale = StoreChecked(static_cast<long double>(H) / frame.IntensitySpan * frame.YMultiplier);

    // The row of the horizontal axis. In state 0 the axis carries intensity 0 and stands
    // 5 * (H div 10) + y0 above the bottom edge (not H div 2: for H = 446 that term is 220, not 223).
    const std::int64_t h = H;
    frame.BaselineRow = frame.BaselineState == kBaselineInRange
                            ? CoordinateFromInteger(h - 5 * (h / 10) - frame.OffsetY)
                            : CoordinateFromInteger(h - frame.OffsetY);

    if (frame.LastFrequency < frame.FirstFrequency) {
        frame.LeftFrequency = frame.LastFrequency;
        frame.LabelStartFrequency = frame.LastFrequency;
    } else {
        frame.LeftFrequency = frame.FirstFrequency;
        frame.LabelStartFrequency = calc.derived.SweepStart;
    }
    return frame;
}

double VerticalTickIntensity(const PlotFrame& frame, int i)
{
    // Tick i stands (i - 1) * (H div 10) pixels above the bottom end of the axis. The curve puts
    // MinIntensity there in baseline states 1 and -1, and intensity 0 five tick spacings higher in
    // state 0; YScale pixels make one unit of intensity.
    const std::int64_t spacing = frame.H / kTickCount;
    const bool zeroOnAxis = frame.BaselineState == kBaselineInRange;
    const long double pixels = static_cast<long double>((i - 1 - (zeroOnAxis ? 5 : 0)) * spacing);
    const long double base = zeroOnAxis ? 0.0L : static_cast<long double>(frame.MinIntensity);
    if (pixels == 0 || frame.YScale == 0)
        return static_cast<double>(base);
    return static_cast<double>(base + pixels / frame.YScale);
}

PlotDetails ScreenPlotDetails()
{
    return PlotDetails{14, 14, 6, 2, kRed};
}

PlotDetails PrinterPlotDetails(const PlotSettings& settings)
{
    return PlotDetails{settings.FONTAXIS, settings.FONTTITLE, settings.FONTSCALE, 3, kBlack};
}

namespace {

// D1. The axis labels and the title; an empty text draws nothing visible.
void DrawTexts(DrawingSurface& surface, const PlotSettings& settings, const PlotFrame& frame,
               const PlotDetails& details)
{
    const std::int64_t W = frame.W, H = frame.H, x0 = frame.OffsetX, y0 = frame.OffsetY;
    surface.SetFontSize(details.AxisLabelFontSize);
    surface.DrawText(CoordinateFromInteger(2 * x0), CoordinateFromInteger(H / 10), settings.YLabelText);
    surface.DrawText(CoordinateFromInteger(W - W / 4), CoordinateFromInteger(H - details.LabelLift * y0),
                     settings.XLabelText);
    surface.SetFontSize(details.TitleFontSize);
    surface.DrawText(CoordinateFromInteger(W / 3), 10, settings.TitleText);
}

// D2 to D4. The vertical axis between the margins, the horizontal one from the vertical axis to the
// right edge.
void DrawAxes(DrawingSurface& surface, const PlotFrame& frame)
{
    surface.SetPenColour(kRed);
    surface.SetPenWidth(kAxisPenWidth);
    surface.MoveTo(frame.OffsetX, frame.OffsetY);
    surface.LineTo(frame.OffsetX, CoordinateFromInteger(std::int64_t{frame.H} - frame.OffsetY));
    surface.MoveTo(frame.OffsetX, frame.BaselineRow);
    surface.LineTo(CoordinateFromInteger(frame.W), frame.BaselineRow);
}

// D5. Horizontal ticks downward, labelled from the second on with the frequency they stand for.
void DrawHorizontalTicks(DrawingSurface& surface, const PlotFrame& frame, char separator)
{
    const std::int32_t Yb = frame.BaselineRow;
    const double xs = static_cast<double>(static_cast<long double>(frame.FrequencySpan) / kTickCount);
    for (int i = 1; i <= kTickCount; ++i) {
        const std::int32_t Xi = CoordinateFromInteger(frame.OffsetX + std::int64_t{i - 1} * (frame.W / kTickCount));
        surface.MoveTo(Xi, Yb);
        surface.LineTo(Xi, CoordinateFromInteger(std::int64_t{Yb} + frame.TickLength));
        if (i >= 2) {
            const long double label = frame.LabelStartFrequency + (static_cast<long double>(i) * xs - xs);
            surface.DrawText(Xi, CoordinateFromInteger(std::int64_t{Yb} + kLabelGap),
                             FormatFixed2(static_cast<double>(label), separator));
        }
    }
}

// D6. Vertical ticks to the left, counted from the bottom end of the axis in every baseline state;
// each is labelled, right of the axis, with the intensity at its height. The bottom one is left
// out when the horizontal axis is there.
void DrawVerticalTicks(DrawingSurface& surface, const PlotFrame& frame, char separator)
{
    const std::int32_t x0 = frame.OffsetX;
    for (int i = 1; i <= kTickCount; ++i) {
        const std::int32_t Yi =
            CoordinateFromInteger(std::int64_t{frame.H} - frame.OffsetY - std::int64_t{i - 1} * (frame.H / kTickCount));
        surface.MoveTo(x0, Yi);
        surface.LineTo(CoordinateFromInteger(std::int64_t{x0} - frame.TickLength), Yi);
        if (i == 1 && frame.BaselineState == kBaselineBelowRange)
            continue;
        surface.DrawText(CoordinateFromInteger(std::int64_t{x0} + kLabelGap), Yi,
                         FormatFixed2(VerticalTickIntensity(frame, i), separator));
    }
}

// D7. The curve. Each pixel position is rounded once from its extended-precision value. The first
// point is placed on the vertical axis whatever the sign of its frequency; the last computed point
// is part of the spans but is not joined.
void DrawCurve(DrawingSurface& surface, const PlotArrays& arrays, const PlotFrame& frame, int penSize,
               RgbColour startColour)
{
    surface.SetPenColour(startColour);
    surface.SetPenWidth(kAxisPenWidth);
    const long double leftPixel = RoundHalfEven(static_cast<long double>(frame.LeftFrequency) * frame.XScale);
    const long double bottom = static_cast<long double>(frame.H);
    const long double y0 = frame.OffsetY;
    const long double midRow = static_cast<long double>(5 * (frame.H / 10) + frame.OffsetY);
    const auto curvePoint = [&](std::int32_t j) {
        const long double f = arrays.PlotFrequency[j];
        const long double v = arrays.PlotIntensity[j];
        const long double x = RoundHalfEven(f * frame.XScale) - leftPixel + frame.OffsetX;
        const long double y = frame.BaselineState == kBaselineInRange
                                  ? bottom - RoundHalfEven(v * frame.YScale + midRow)
                                  : bottom - RoundHalfEven((v - frame.MinIntensity) * frame.YScale + y0);
        return Point{CoordinateFromReal(x), CoordinateFromReal(y)};
    };
    const std::int32_t lastJoined = frame.LastIndex - 1;
    if (lastJoined < 0)
        return;
    const Point start = curvePoint(0);
    surface.MoveTo(start.x, start.y);
    surface.LineTo(start.x, start.y);
    if (lastJoined < 1)
        return;
    surface.SetPenColour(kBlue);
    surface.SetPenWidth(penSize);
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(lastJoined));
    for (std::int32_t j = 1; j <= lastJoined; ++j)
        points.push_back(curvePoint(j));
    surface.PolylineTo(points.data(), points.size());
}

} // namespace

void DrawSpectrumPlot(DrawingSurface& surface, const PlotSource& source, const PlotArrays& arrays,
                      const PlotFrame& frame, const PlotDetails& details)
{
    DrawTexts(surface, source.settings, frame, details);
    DrawAxes(surface, frame);
    surface.SetFontSize(details.ScaleFontSize);
    DrawHorizontalTicks(surface, frame, source.decimalSeparator);
    DrawVerticalTicks(surface, frame, source.decimalSeparator);
    DrawCurve(surface, arrays, frame, source.settings.PENSIZE, details.CurveStartColour);
}

} // namespace velq
