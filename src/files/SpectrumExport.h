#pragma once
// "Export Spectrum...": the last computed spectrum written to a file a user names, in the format its
// name asks for.
#include <optional>
#include <string>
#include <string_view>

#include "calc/CalculationState.h"
#include "files/MeasuredSpectrum.h"
#include "input/Parameters.h"

namespace velq {

// Points 0 to PointCount as "frequency,intensity" lines (Hz, full double precision in the shortest
// text that reads back to the same double, "." whatever the locale, LF line ends): the format of
// velq-batch --read and of every spreadsheet.
std::string SpectrumCsvText(const CalculationState& calc);

// A name ending in .csv (any case) gets SpectrumCsvText, any other name JCAMP-DX with the parameters
// as comments, the plot's title and, for a spectrum made for a measured one, the measured spectrum's
// ppm scale (see JcampSpectrumText). Written atomically; throws FileAccessError naming the file.
void ExportSpectrum(const std::string& path, const CalculationState& calc, const SimulationParameters& parameters,
                    const std::string& title, const std::optional<PpmScale>& measuredScale = std::nullopt);

} // namespace velq
