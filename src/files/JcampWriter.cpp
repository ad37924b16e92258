#include "files/JcampWriter.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "files/SafeFile.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// An axis value as a person writes it: the fewest significant digits that stay within tolerance of
// the value. A sweep accumulates its frequency by repeated addition, so its last point of a sweep to
// 1830 Hz is 1829.9999999998638; written within a millionth of the point spacing it is 1830 again.
std::string AxisNumber(double value, double tolerance)
{
    for (int digits = 1; digits < 17; ++digits) {
        char buffer[64];
        const auto rounded = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
        double candidate = 0;
        std::from_chars(buffer, rounded.ptr, candidate);
        if (std::abs(candidate - value) <= tolerance)
            return FormatShortest(candidate);
    }
    return FormatShortest(value);
}

std::string OneLine(const std::string& title)
{
    // The title field's own placeholder is no title the user gave.
    if (title == kPlotTextTable[static_cast<int>(PlotTextId::Title)].defaultText)
        return "VELQ spectrum";
    std::string line = title;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return line.find_first_not_of(' ') == std::string::npos ? std::string("VELQ spectrum") : line;
}

} // namespace

std::string JcampSpectrumText(std::span<const double> frequency, std::span<const double> intensity,
                              const SimulationParameters& parameters, const std::string& title,
                              const std::optional<PpmScale>& measuredScale)
{
    const std::size_t n = frequency.size();
    if (n == 0 || intensity.size() != n)
        throw std::invalid_argument("a JCAMP-DX spectrum needs as many intensities as frequencies, at least one");
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(frequency[i]) || !std::isfinite(intensity[i]))
            throw std::invalid_argument("a JCAMP-DX spectrum holds finite numbers only");
        largest = std::max(largest, std::abs(intensity[i]));
    }
    // Below DBL_MIN the factor would lose its own digits; such intensities are noise-free zeros anyway.
    const double yFactor = largest == 0 ? 1.0 : std::max(largest / kJcampOrdinateRange, DBL_MIN);
    const auto ordinate = [&](std::size_t i) { return std::llround(intensity[i] / yFactor); };

    std::string text;
    text.reserve(n * 12 + 2048);
    const auto label = [&](const char* name, const std::string& value) {
        text += "##";
        text += name;
        text += '=';
        text += value;
        text += '\n';
    };
    label("TITLE", OneLine(title));
    label("JCAMP-DX", "5.01");
    label("DATA TYPE", "NMR SPECTRUM");
    label("DATA CLASS", "XYDATA");
    label("ORIGIN", "VELQ");
    label("OWNER", "");
    text += "$$ Slow-passage spectrum of an AB two-spin system, computed with the parameters:\n";
    for (const ParameterInfo& info : kParameterTable) {
        text += "$$ ";
        text += info.name;
        text += " = ";
        text += FormatShortest(parameters.*info.member);
        text += '\n';
    }
    if (measuredScale && measuredScale->observeFrequencyMHz > 0) {
        // The measured spectrum's scale, so that other programs place the two spectra alike.
        label(".OBSERVE FREQUENCY", FormatShortest(measuredScale->observeFrequencyMHz));
        const double shift = measuredScale->PpmOf(frequency[0]);
        if (std::isfinite(shift))
            label(".SHIFT REFERENCE", "INTERNAL, , 1, " + FormatShortest(shift));
    }
    label("XUNITS", "HZ");
    label("YUNITS", "ARBITRARY UNITS");
    label("XFACTOR", "1");
    label("YFACTOR", FormatShortest(yFactor));
    // The point spacing; 0 where the doubles cannot hold it, which leaves every number exact.
    const long double span = static_cast<long double>(frequency[n - 1]) - frequency[0];
    const double spacing = n > 1 ? std::abs(static_cast<double>(span / (n - 1))) : 0;
    const double tolerance = std::isfinite(spacing) ? spacing * kJcampAxisTolerance : 0;
    const std::string firstX = AxisNumber(frequency[0], tolerance);
    const std::string lastX = AxisNumber(frequency[n - 1], tolerance);
    label("FIRSTX", firstX);
    label("LASTX", lastX);
    // The step between the points of FIRSTX and LASTX as written, for readers that want it; left out
    // where it is beyond the doubles. Other programs multiply it by up to n, so it keeps more digits.
    double first = 0, last = 0;
    std::from_chars(firstX.data(), firstX.data() + firstX.size(), first);
    std::from_chars(lastX.data(), lastX.data() + lastX.size(), last);
    const double step = static_cast<double>((static_cast<long double>(last) - first) / (n - 1));
    if (n > 1 && std::isfinite(step))
        label("DELTAX", AxisNumber(step, std::abs(step) * 1e-12));
    label("NPOINTS", std::to_string(n));
    label("FIRSTY", FormatShortest(static_cast<double>(ordinate(0)) * yFactor));
    label("XYDATA", "(X++(Y..Y))");

    // Each line: the frequency of its first point, then as many ordinates as fit in the width.
    std::size_t i = 0;
    while (i < n) {
        std::string line = AxisNumber(frequency[i], tolerance);
        do {
            const std::string value = std::to_string(ordinate(i));
            if (line.size() + 1 + value.size() > kJcampLineLength && line.find(' ') != std::string::npos)
                break;
            line += ' ';
            line += value;
            ++i;
        } while (i < n);
        text += line;
        text += '\n';
    }
    label("END", "");
    return text;
}

void WriteJcampSpectrum(const std::string& path, const CalculationState& calc, const SimulationParameters& parameters,
                        const std::string& title, const std::optional<PpmScale>& measuredScale)
{
    const std::size_t n = static_cast<std::size_t>(calc.PointCount) + 1;
    WriteFileAtomically(path, JcampSpectrumText(std::span(calc.SpectrumFrequency.data(), n),
                                                std::span(calc.SpectrumIntensity.data(), n), parameters, title,
                                                measuredScale));
}

} // namespace velq
