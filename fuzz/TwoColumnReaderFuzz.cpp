// The two-column reader on any text: it returns 2 to kMaxSpectrumPoints finite points or refuses
// with a FileFormatError naming the file. The points it returns, written as "x,y" lines in the
// shortest text of each double, read back to the same doubles, signs of zeros included. A text that
// does not look like JCAMP-DX is read the same way by ParseMeasuredSpectrum.
#include <charconv>
#include <cmath>
#include <string>

#include "FuzzCheck.h"
#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"
#include "files/TwoColumnReader.h"

namespace {

using velq::fuzz::Printable;

constexpr const char* kName = "fuzz.csv";

bool SameDouble(double a, double b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

std::string Lines(const velq::MeasuredSpectrum& spectrum)
{
    std::string text;
    char number[32];
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i) {
        text.append(number, std::to_chars(number, number + sizeof number, spectrum.frequency[i]).ptr);
        text += ',';
        text.append(number, std::to_chars(number, number + sizeof number, spectrum.intensity[i]).ptr);
        text += '\n';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = velq::fuzz::AsText(data, size);
    const std::string context = "text '" + Printable(text.substr(0, 200)) + "'";
    velq::MeasuredSpectrum spectrum;
    try {
        spectrum = velq::ParseTwoColumnSpectrum(text, kName);
    } catch (const velq::FileFormatError& error) {
        const std::string message = error.what();
        VELQ_FUZZ_CHECK(message.rfind(std::string("'") + kName + "'", 0) == 0, context + ": " + message);
        return 0;
    }
    VELQ_FUZZ_CHECK(spectrum.frequency.size() == spectrum.intensity.size(), context);
    VELQ_FUZZ_CHECK(spectrum.frequency.size() >= 2 && spectrum.frequency.size() <= velq::kMaxSpectrumPoints, context);
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i)
        VELQ_FUZZ_CHECK(std::isfinite(spectrum.frequency[i]) && std::isfinite(spectrum.intensity[i]), context);

    const velq::MeasuredSpectrum back = velq::ParseTwoColumnSpectrum(Lines(spectrum), kName);
    VELQ_FUZZ_CHECK(back.frequency.size() == spectrum.frequency.size(), context);
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i)
        VELQ_FUZZ_CHECK(SameDouble(back.frequency[i], spectrum.frequency[i]) &&
                            SameDouble(back.intensity[i], spectrum.intensity[i]),
                        context + ": point " + std::to_string(i));

    if (!velq::LooksLikeJcamp(text)) {
        const velq::MeasuredSpectrum sniffed = velq::ParseMeasuredSpectrum(text, kName);
        VELQ_FUZZ_CHECK(sniffed.frequency == spectrum.frequency && sniffed.intensity == spectrum.intensity, context);
    }
    return 0;
}
