/*
 * Does the number and text work for comparing a measured spectrum with the model. Field texts
 * become parameters, ranges and bounds; the spectrum is sorted by frequency, simulated on its own
 * grid and matched by a scale and a baseline; results are formatted with their errors. The
 * functions share no state. Text that cannot be read is reported by an exception, whereas a failed
 * simulation comes back as a message inside the curve.
 */
#include "gui/CompareData.h"
#include "text/Blanks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "files/MeasuredSpectrum.h"
#include "fit/Simulation.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace velq {

namespace {

std::string FormattedAs(double value, std::chars_format format, int precision)
{
    char text[kMaxNumberTextLength];
    const auto written = std::to_chars(text, text + sizeof text, value, format, precision);
    return std::string(text, written.ptr);
}

double ReadNumber(std::string_view text, char decimalSeparator)
{
    return StoreRealInDouble(ParseReal(text, decimalSeparator));
}

} // namespace

SortedSpectrum SortByFrequency(const MeasuredSpectrum& spectrum)
{
    const std::size_t n = spectrum.frequency.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices instead of values keeps each intensity with its frequency: frequencies 3, 1,
    // 2 give the order 1, 2, 0. Points at equal frequencies stay in their measured order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return spectrum.frequency[a] < spectrum.frequency[b]; });
    SortedSpectrum sorted;
    sorted.frequency.reserve(n);
    sorted.intensity.reserve(n);
    for (std::size_t k : order) {
        sorted.frequency.push_back(spectrum.frequency[k]);
        sorted.intensity.push_back(spectrum.intensity[k]);
    }
    return sorted;
}

SimulatedCurve SimulateCurve(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                             const SortedSpectrum& measured)
{
    SimulatedCurve curve;
    std::vector<double> simulated(measured.frequency.size());
    try {
        SimulationState state;
        SimulateSpectrum(parameters, boxes, measured.frequency, simulated, state);
    } catch (const VelqError& error) {
        // On this path shown and residual stay empty, so a caller has to look at error before
        // indexing them.
        curve.error = error.what();
        return curve;
    }
    curve.scaled = SolveLinearPart(simulated, measured.intensity, curve.linear);
    // Without a usable linear fit the curve falls back to the bare simulation, and the residuals
    // are taken against that.
    if (!curve.scaled)
        curve.linear = LinearPart{1, 0};
    curve.shown.resize(simulated.size());
    curve.residual.resize(simulated.size());
    for (std::size_t k = 0; k < simulated.size(); ++k) {
        curve.shown[k] = curve.linear.scale * simulated[k] + curve.linear.baseline;
        curve.residual[k] = measured.intensity[k] - curve.shown[k];
    }
    return curve;
}

SimulationParameters ParametersOfFields(const FieldTexts& texts, char decimalSeparator)
{
    // The same reading as Calculate's (ParseReal, stored to double, no near-zero rule), one field at
    // a time so that a failure can name its field.
    SimulationParameters parameters;
    for (const ParameterInfo& info : kParameterTable) {
        try {
            parameters.*info.member = ReadNumber(texts[info.id], decimalSeparator);
        } catch (const ConversionError& error) {
            // Rethrown as the type that was caught, so a caller can still tell unreadable text
            // from a floating-point failure.
            throw ConversionError(std::string(info.name) + ": " + error.what());
        } catch (const FloatingPointError& error) {
            throw FloatingPointError(std::string(info.name) + ": " + error.what());
        }
    }
    return parameters;
}

std::vector<FrequencyRange> ParseFitRanges(std::string_view text, char decimalSeparator)
{
    std::vector<FrequencyRange> ranges;
    std::size_t start = 0;
    while (start < text.size()) {
        if (IsBlank(text[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < text.size() && !IsBlank(text[end]))
            ++end;
        const std::string_view pair = text.substr(start, end - start);
        const std::size_t colon = pair.find(':');
        // Only builds the exception; the two places that throw it thus give the same message,
        // quoting the whole pair.
        const auto refused = [&] {
            return ConversionError("'" + std::string(pair) + "' is not a frequency range low:high in Hz");
        };
        // Exactly one colon is accepted, so "10" and "1:2:3" are refused. Blanks separate ranges,
        // so "10 : 20" fails as well, at its first piece "10".
        if (colon == std::string_view::npos || pair.find(':', colon + 1) != std::string_view::npos)
            throw refused();
        try {
            ranges.push_back(FrequencyRange{ReadNumber(pair.substr(0, colon), decimalSeparator),
                                            ReadNumber(pair.substr(colon + 1), decimalSeparator)});
        } catch (const VelqError&) {
            throw refused();
        }
        start = end;
    }
    return ranges;
}

std::optional<double> ParseBound(std::string_view text, const char* parameter, char decimalSeparator)
{
    text = Trimmed(text);
    // An empty field means no bound, which is different from a bound of 0.
    if (text.empty())
        return std::nullopt;
    try {
        return ReadNumber(text, decimalSeparator);
    } catch (const VelqError& error) {
        throw ConversionError(std::string("Bound of ") + parameter + ": " + error.what());
    }
}

std::string FormatSignificant(double value, int digits, char decimalSeparator)
{
    std::string result = FormattedAs(value, std::chars_format::general, digits);
    // std::to_chars writes '.' whatever the locale, so the wanted separator is put in afterwards.
    std::replace(result.begin(), result.end(), '.', decimalSeparator);
    return result;
}

std::string FormatValueWithError(double value, double error, char decimalSeparator)
{
    if (!std::isfinite(error))
        return FormatSignificant(value, 6, decimalSeparator) + " (no error)";
    // These cases must leave before the exponents are taken: log10 of zero or of an infinity is
    // not finite and cannot be converted to int.
    if (error == 0 || !std::isfinite(value))
        return FormatSignificant(value, 6, decimalSeparator) + " \u00b1 0";
    // The value to the place of the error's second significant digit, trailing zeros kept: they say
    // how well the value is known.
    const int errorExponent = static_cast<int>(std::floor(std::log10(error)));
    // Zero has no logarithm, so it borrows the error's exponent and the error alone decides the
    // layout.
    const int valueExponent = value == 0 ? errorExponent : static_cast<int>(std::floor(std::log10(std::fabs(value))));
    const int largest = std::max(valueExponent, errorExponent);
    std::string text;
    if (largest < 6 && errorExponent >= -7) {
        // For 12.3456 with error 0.0234 the error's exponent is -2, which gives 3 decimals and
        // "12.346 ± 0.023". An error of 10 or more gives 0 decimals, since the clamp stops the
        // count from going negative.
        const int decimals = std::clamp(1 - errorExponent, 0, 15);
        text = FormattedAs(value, std::chars_format::fixed, decimals) + " \u00b1 " +
               FormattedAs(error, std::chars_format::fixed, decimals);
    } else {
        // For 12345678 with error 2345 the exponents are 7 and 3, so the value gets 5 decimals:
        // "1.23457e+07 ± 2.3e+03". Both numbers then end at the hundreds.
        const int decimals = std::clamp(largest - errorExponent + 1, 1, 15);
        text = FormattedAs(value, std::chars_format::scientific, decimals) + " \u00b1 " +
               FormattedAs(error, std::chars_format::scientific, 1);
    }
    std::replace(text.begin(), text.end(), '.', decimalSeparator);
    return text;
}

} // namespace velq
