// The JCAMP-DX reader on any text: it returns a spectrum of 2 to kMaxSpectrumPoints finite points,
// or refuses with a FileFormatError naming the file; nothing else escapes, nothing reads out of
// bounds. A spectrum it returns, exported by the JCAMP-DX writer, reads back to the same number of
// points at the same ends (within the writer's axis tolerance), each intensity within its YFACTOR.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "FuzzCheck.h"
#include "files/FileErrors.h"
#include "files/JcampReader.h"
#include "files/JcampWriter.h"
#include "files/MeasuredSpectrum.h"

namespace {

using velq::fuzz::Printable;

constexpr const char* kName = "fuzz.jdx";
// Round trips of larger spectra repeat what small ones show and would slow the fuzzer down.
constexpr std::size_t kLargestRoundTrip = 100000;

void CheckSpectrum(const velq::MeasuredSpectrum& spectrum, const std::string& context)
{
    VELQ_FUZZ_CHECK(spectrum.frequency.size() == spectrum.intensity.size(), context);
    VELQ_FUZZ_CHECK(spectrum.frequency.size() >= 2 && spectrum.frequency.size() <= velq::kMaxSpectrumPoints, context);
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i)
        VELQ_FUZZ_CHECK(std::isfinite(spectrum.frequency[i]) && std::isfinite(spectrum.intensity[i]),
                        context + ": point " + std::to_string(i));
    VELQ_FUZZ_CHECK(spectrum.meta.sourceFile == kName, context);
}

void CheckRoundTrip(const velq::MeasuredSpectrum& spectrum, const std::string& context)
{
    const auto& x = spectrum.frequency;
    const auto& y = spectrum.intensity;
    const auto magnitude = [](double a, double b) { return std::abs(a) < std::abs(b); };
    const double largestX = std::abs(*std::max_element(x.begin(), x.end(), magnitude));
    const double largestY = std::abs(*std::max_element(y.begin(), y.end(), magnitude));
    // The writer's axis runs from the first point to the last: both must differ, and the numbers stay
    // well inside the doubles so that the factor times the largest ordinate cannot overflow.
    if (x.size() > kLargestRoundTrip || x.front() == x.back() || largestX > 1e300 || largestY > 1e300)
        return;
    const std::string text = velq::JcampSpectrumText(x, y, velq::SimulationParameters{}, "round trip");
    velq::MeasuredSpectrum back;
    try {
        back = velq::ParseJcampSpectrum(text, kName);
    } catch (const velq::FileFormatError& error) {
        velq::fuzz::Fail("the export reads back", context + ": " + error.what(), __FILE__, __LINE__);
    }
    VELQ_FUZZ_CHECK(back.intensity.size() == y.size(), context);
    // The axis is written within a millionth of the point spacing (as a sweep was typed).
    const double spacing = std::abs((x.back() - x.front()) / static_cast<double>(x.size() - 1));
    const double tolerance = velq::kJcampAxisTolerance * spacing * (1 + 1e-9);
    VELQ_FUZZ_CHECK(std::abs(back.frequency.front() - x.front()) <= tolerance &&
                        std::abs(back.frequency.back() - x.back()) <= tolerance,
                    context);
    const double yFactor = largestY == 0 ? 1.0 : std::max(largestY / 2e9, DBL_MIN);
    for (std::size_t i = 0; i < y.size(); ++i)
        VELQ_FUZZ_CHECK(std::abs(back.intensity[i] - y[i]) <= yFactor, context + ": intensity " + std::to_string(i) +
                                                                           " " + std::to_string(back.intensity[i]) +
                                                                           " instead of " + std::to_string(y[i]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = velq::fuzz::AsText(data, size);
    const std::string context = "text '" + Printable(text.substr(0, 200)) + "'";
    velq::MeasuredSpectrum spectrum;
    try {
        spectrum = velq::ParseJcampSpectrum(text, kName);
    } catch (const velq::FileFormatError& error) {
        const std::string message = error.what();
        VELQ_FUZZ_CHECK(message.rfind(std::string("'") + kName + "'", 0) == 0, context + ": " + message);
        return 0;
    }
    CheckSpectrum(spectrum, context);
    CheckRoundTrip(spectrum, context);
    return 0;
}
