#include "plot/PlotFrame.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "calc/FloatingPoint.h"
#include "shell/NumberText.h"

namespace velq {

namespace {

// Pixel arithmetic is done in 64 bits (a 32-bit product such as XOFFSET * W can overflow with absurd
// settings) and every result is brought into the coordinate range once, where it is handed over.
std::int32_t CoordinateFromInteger(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -kCoordinateLimit, kCoordinateLimit));
}

std::int32_t CoordinateFromReal(long double value)
{
    const long double limit = kCoordinateLimit;
    // Whole numbers within +-2^28 are exact in a double, and converting a double to an integer
    // needs no change of the x87 rounding mode.
    return static_cast<std::int32_t>(static_cast<double>(std::clamp(value, -limit, limit)));
}

// A spectrum that spreads no more than this from its smallest intensity to the top gets the top 2.0,
// so that a nearly flat line still has a range to be drawn in. The bound is the double 0.1, so a
// spread of exactly 0.1 (say from 0 to 0.1) counts as flat.
constexpr double kFlatSpectrumSpread = 0.1;

} // namespace

long double RoundHalfEven(long double value)
{
    // The program always runs in round-to-nearest, whose ties go to the even neighbour; rounding in
    // the current mode is one instruction, where floor() and the like switch the x87 control word.
    return std::rint(value);
}

PlotFrame ComputePlotFrame(VelqState& state, int W, int H, bool normalise)
{
    const PlotSettings& settings = state.plotSettings;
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

    // F3. The core keeps PointCount within 0 to 25000; the clamp only guarantees that nothing is read
    // outside the arrays if it ever did not (a negative count leaves the single point at index 0).
    const std::int32_t last = std::clamp<std::int32_t>(state.PointCount, 0, kMaxPointCount);
    frame.LastIndex = last;
    double max = state.SpectrumIntensity[0];
    double min = max;
    for (std::int32_t j = 0; j <= last; ++j) {
        const double intensity = state.SpectrumIntensity[j];
        state.PlotFrequency[j] = state.SpectrumFrequency[j];
        state.PlotIntensity[j] = intensity;
        if (intensity > max)
            max = intensity;
        if (intensity < min)
            min = intensity;
    }

    // F4. Normalised to the largest intensity, which then fills the whole height. min stays the
    // un-normalised smallest intensity.
    if (normalise) {
        for (std::int32_t j = 0; j <= last; ++j)
            state.PlotIntensity[j] = StoreChecked(static_cast<long double>(state.SpectrumIntensity[j]) / max);
        max = 1.0;
        frame.YMultiplier = 1.0;
    }
    // F5 to F7: each later rule that applies overrides the top set by an earlier one.
    if (state.parameters.FNORM > 1.0) {
        max = state.parameters.FNORM;
        frame.YMultiplier = 1.0;
    }
    if (state.AllPopulationsFlag) {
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
    frame.FirstFrequency = state.PlotFrequency[0];
    frame.LastFrequency = state.PlotFrequency[last];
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
        frame.LabelStartFrequency = state.derived.SweepStart;
    }
    return frame;
}

PlotDetails ScreenPlotDetails()
{
    return PlotDetails{14, 14, 6, 2, kRed};
}

PlotDetails PrinterPlotDetails(const PlotSettings& settings)
{
    return PlotDetails{settings.FONTAXIS, settings.FONTTITLE, settings.FONTSCALE, 3, kBlack};
}

void DrawSpectrumPlot(DrawingSurface& surface, const VelqState& state, const PlotFrame& frame,
                      const PlotDetails& details)
{
    const PlotSettings& settings = state.plotSettings;
    const char separator = state.decimalSeparator;
    const std::int64_t W = frame.W;
    const std::int64_t H = frame.H;
    const std::int32_t x0 = frame.OffsetX;
    const std::int32_t y0 = frame.OffsetY;
    const std::int32_t Yb = frame.BaselineRow;
    constexpr int kTickCount = 10;
    constexpr int kAxisPenWidth = 2;
    constexpr int kLabelGap = 10; // pixels between a tick and its label

    // D1. Texts.
    surface.SetFontSize(details.AxisLabelFontSize);
    surface.DrawText(CoordinateFromInteger(2 * std::int64_t{x0}), CoordinateFromInteger(H / 10), settings.YLabelText);
    surface.DrawText(CoordinateFromInteger(W - W / 4), CoordinateFromInteger(H - std::int64_t{details.LabelLift} * y0),
                     settings.XLabelText);
    surface.SetFontSize(details.TitleFontSize);
    surface.DrawText(CoordinateFromInteger(W / 3), 10, settings.TitleText);

    // D2 to D4. Axes.
    surface.SetPenColour(kRed);
    surface.SetPenWidth(kAxisPenWidth);
    surface.MoveTo(x0, y0);
    surface.LineTo(x0, CoordinateFromInteger(H - y0));
    surface.MoveTo(x0, Yb);
    surface.LineTo(CoordinateFromInteger(W), Yb);

    // D5. Horizontal ticks downward, labelled from the second on with the frequency they stand for.
    surface.SetFontSize(details.ScaleFontSize);
    const double xs = static_cast<double>(static_cast<long double>(frame.FrequencySpan) / kTickCount);
    for (int i = 1; i <= kTickCount; ++i) {
        const std::int32_t Xi = CoordinateFromInteger(x0 + std::int64_t{i - 1} * (W / kTickCount));
        surface.MoveTo(Xi, Yb);
        surface.LineTo(Xi, CoordinateFromInteger(std::int64_t{Yb} + frame.TickLength));
        if (i >= 2) {
            const long double label = frame.LabelStartFrequency + (static_cast<long double>(i) * xs - xs);
            surface.DrawText(Xi, CoordinateFromInteger(std::int64_t{Yb} + kLabelGap),
                             FormatFixed2(static_cast<double>(label), separator));
        }
    }

    // D6. Vertical ticks to the left, counted from the bottom end of the axis in every baseline state;
    // the labels stand right of the axis. The bottom one is left out when the axis is there.
    const double ys = static_cast<double>(static_cast<long double>(frame.IntensitySpan) / kTickCount);
    for (int i = 1; i <= kTickCount; ++i) {
        const std::int32_t Yi = CoordinateFromInteger(H - y0 - std::int64_t{i - 1} * (H / kTickCount));
        surface.MoveTo(x0, Yi);
        surface.LineTo(CoordinateFromInteger(std::int64_t{x0} - frame.TickLength), Yi);
        if (i == 1 && frame.BaselineState == kBaselineBelowRange)
            continue;
        const long double label = (frame.MinIntensity + (static_cast<long double>(i) * ys - ys)) *
                                  static_cast<long double>(frame.YMultiplier);
        surface.DrawText(CoordinateFromInteger(std::int64_t{x0} + kLabelGap), Yi,
                         FormatFixed2(static_cast<double>(label), separator));
    }

    // D7. Curve. Each pixel position is rounded once from its extended-precision value. The first
    // point is placed on the vertical axis whatever the sign of its frequency; the last computed
    // point is part of the spans but is not joined.
    surface.SetPenColour(details.CurveStartColour);
    surface.SetPenWidth(kAxisPenWidth);
    const long double leftPixel = RoundHalfEven(static_cast<long double>(frame.LeftFrequency) * frame.XScale);
    const long double bottom = static_cast<long double>(H);
    const long double midRow = static_cast<long double>(5 * (H / 10) + y0);
    const auto curvePoint = [&](std::int32_t j) {
        const long double f = state.PlotFrequency[j];
        const long double v = state.PlotIntensity[j];
        const long double x = RoundHalfEven(f * frame.XScale) - leftPixel + x0;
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
    surface.SetPenWidth(settings.PENSIZE);
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(lastJoined));
    for (std::int32_t j = 1; j <= lastJoined; ++j)
        points.push_back(curvePoint(j));
    surface.PolylineTo(points.data(), points.size());
}

} // namespace velq
