#pragma once
// The reports of a fit and of a series as JSON for the programs that read them (notebooks, pipelines,
// archives): one object with the inputs (each file with its SHA-256, the parameter texts, the ranges
// and the choices of the fit), the fitted values with their errors and intervals, the correlations,
// the statistics and the warnings; a series adds the rates and the activation parameters. Numbers are
// written with "." and every digit a double needs (the shortest text that reads back to the same
// double); a value that is not a number, and an open end of an interval, are null.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fit/Fit.h"
#include "fit/Series.h"

namespace velq {

// The version of the report's layout: a reader checks it before it reads the rest.
inline constexpr int kReportVersion = 1;

// A file a result came from.
struct ReportFile {
    std::string role; // "measured", "parameters", "series list", "spectrum"
    std::string path;
    std::string sha256; // empty when it could not be read again
};

// What the command was asked.
struct ReportInputs {
    std::vector<ReportFile> files;
    std::vector<std::pair<std::string, std::string>> texts; // NAME, TEXT of the fields as used
    std::vector<VariedParameter> varied;                    // --vary (or the shared ones of a series)
    std::vector<VariedParameter> perSpectrum;               // a series' own
    std::vector<FrequencyRange> ranges;
    std::optional<FrequencyRange> noiseRange;
    int starts = 1;
    std::string errors; // "profile", "covariance", "montecarlo:200"
    std::optional<std::uint64_t> seed;
    int maxIterations = 0;
};

// The file with its digest, or without one (and no exception) where it cannot be read.
ReportFile DescribedFile(const std::string& role, const std::string& path);

std::string FitJsonText(const FitResult& result, const SimulationParameters& start, const ReportInputs& inputs);
std::string SeriesJsonText(const SeriesResult& result, const ReportInputs& inputs);

} // namespace velq
