/*
 * Writes the computed spectrum to the path a user gives. The name's ending alone picks the format:
 * comma-separated text built here, or JCAMP-DX handed to its own writer.
 */
#include "files/SpectrumExport.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "files/JcampWriter.h"
#include "files/SafeFile.h"

namespace velq {

namespace {

// The size test comes first, so stepping back four characters never passes the start of a short
// name.
bool EndsWithCsv(std::string_view path)
{
    constexpr std::string_view kCsv = ".csv";
    return path.size() >= kCsv.size() &&
           std::equal(kCsv.begin(), kCsv.end(), path.end() - static_cast<std::ptrdiff_t>(kCsv.size()),
                      [](char wanted, char c) { return std::tolower(static_cast<unsigned char>(c)) == wanted; });
}

} // namespace

std::string SpectrumCsvText(const CalculationState& calc)
{
    std::string text;
    // The shortest text of a double takes at most 24 characters, so to_chars cannot run out of
    // room.
    char number[32];
    // The bound is inclusive: a PointCount of 2 gives three lines.
    for (std::int32_t k = 0; k <= calc.PointCount; ++k) {
        text.append(number, std::to_chars(number, number + sizeof number, calc.SpectrumFrequency[k]).ptr);
        text += ',';
        text.append(number, std::to_chars(number, number + sizeof number, calc.SpectrumIntensity[k]).ptr);
        text += '\n';
    }
    return text;
}

void ExportSpectrum(const std::string& path, const CalculationState& calc, const SimulationParameters& parameters,
                    const std::string& title, const std::optional<PpmScale>& measuredScale)
{
    if (EndsWithCsv(path))
        WriteFileAtomically(path, SpectrumCsvText(calc));
    else
        WriteJcampSpectrum(path, calc, parameters, title, measuredScale);
}

} // namespace velq
