/*
 * Turns the result of a fit or of a series, together with the inputs it was run with, into an
 * indented JSON report. Both report functions start from the same Header, which embeds the inputs,
 * then add their own sections and share the helpers for values, statistics and correlations. The
 * JSON type keeps keys in insertion order, so the order of the assignments is the order in the
 * text. Computed numbers mostly pass through NumberOrNull, so a value that could not be determined
 * appears as null and its key stays in place.
 */
#include "batch/ReportJson.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "files/FileDigest.h"
#include "text/Errors.h"

namespace velq {

namespace {

using Json = nlohmann::ordered_json;

// A number, or null where it is not one (JSON has no NaN or infinity).
Json NumberOrNull(double value)
{
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Null as a whole when no intervals were computed; otherwise a pair in which a missing side is
// null, so a low of 1.5 without a high gives [1.5, null].
Json IntervalJson(const ValueInterval& interval, bool available)
{
    if (!available)
        return nullptr;
    return Json::array({interval.low ? NumberOrNull(*interval.low) : Json(nullptr),
                        interval.high ? NumberOrNull(*interval.high) : Json(nullptr)});
}

// The start key is left out when there is no start value, as for every value of a series, whereas
// at_bound is written each time: the sign of boundSide picks "lower" or "upper", and zero gives
// null.
Json ValueJson(const FittedValue& value, std::optional<double> start)
{
    Json object;
    object["name"] = value.name;
    if (start)
        object["start"] = NumberOrNull(*start);
    object["value"] = NumberOrNull(value.value);
    object["error"] = NumberOrNull(value.error);
    object["interval68"] = IntervalJson(value.interval68, value.intervalsAvailable);
    object["interval95"] = IntervalJson(value.interval95, value.intervalsAvailable);
    object["at_bound"] = value.boundSide < 0 ? Json("lower") : value.boundSide > 0 ? Json("upper") : Json(nullptr);
    return object;
}

// A derived value carries only a standard error, so its intervals are symmetric around it, unlike
// those of a fitted value, which come ready-made with separate sides. A value of 10 with error 2
// gives [8, 12] and about [6.08, 13.92]. Without a finite error both intervals are null.
Json DerivedJson(const DerivedValue& value, const char* unit)
{
    Json object;
    object["value"] = NumberOrNull(value.value);
    object["error"] = NumberOrNull(value.error);
    const bool errors = std::isfinite(value.error);
    object["interval68"] =
        errors ? Json::array({NumberOrNull(value.value - value.error), NumberOrNull(value.value + value.error)})
               : Json(nullptr);
    // The 97.5 % quantile of the standard normal distribution: 2.5 % left out in each tail makes a
    // 95 % interval.
    constexpr double kNormal975 = 1.959963984540054;
    object["interval95"] = errors ? Json::array({NumberOrNull(value.value - kNormal975 * value.error),
                                                 NumberOrNull(value.value + kNormal975 * value.error)})
                                  : Json(nullptr);
    object["unit"] = unit;
    return object;
}

// Used for both the varied and the per-spectrum lists; a side without a limit is written as null,
// and an empty list as [].
Json VariedJson(const std::vector<VariedParameter>& list)
{
    Json array = Json::array();
    for (const VariedParameter& v : list)
        array.push_back({{"name", v.name},
                         {"lower", v.lower ? NumberOrNull(*v.lower) : Json(nullptr)},
                         {"upper", v.upper ? NumberOrNull(*v.upper) : Json(nullptr)}});
    return array;
}

Json InputsJson(const ReportInputs& inputs)
{
    Json object;
    Json files = Json::array();
    // DescribedFile leaves the digest empty when the file could not be hashed, and that becomes
    // null here.
    for (const ReportFile& file : inputs.files)
        files.push_back({{"role", file.role},
                         {"path", file.path},
                         {"sha256", file.sha256.empty() ? Json(nullptr) : Json(file.sha256)}});
    object["files"] = files;
    // Created explicitly as an object so that no texts at all gives {}; a default Json would be
    // written as null.
    Json texts = Json::object();
    for (const auto& [name, text] : inputs.texts)
        texts[name] = text;
    object["parameter_texts"] = texts;
    object["varied"] = VariedJson(inputs.varied);
    // This key exists only when there are per-spectrum parameters, so a reader of the report must
    // allow for its absence.
    if (!inputs.perSpectrum.empty())
        object["per_spectrum"] = VariedJson(inputs.perSpectrum);
    Json ranges = Json::array();
    for (const FrequencyRange& range : inputs.ranges)
        ranges.push_back(Json::array({range.low, range.high}));
    object["ranges"] = ranges;
    object["noise_range"] =
        inputs.noiseRange ? Json::array({inputs.noiseRange->low, inputs.noiseRange->high}) : Json(nullptr);
    object["starts"] = inputs.starts;
    object["errors"] = inputs.errors;
    object["seed"] = inputs.seed ? Json(*inputs.seed) : Json(nullptr);
    object["max_iterations"] = inputs.maxIterations;
    return object;
}

// Takes the summary that the fit and the series results have in common, so both reports carry
// these keys; FitJsonText then appends its own counters to the returned object.
Json StatisticsJson(const FitSummary& summary)
{
    Json object;
    object["points"] = summary.usedPoints;
    object["fitted_values"] = summary.fittedValues;
    object["noise"] = NumberOrNull(summary.noise);
    object["noise_source"] = summary.noiseSource;
    object["chi_square"] = NumberOrNull(summary.chiSquare);
    object["reduced_chi_square"] = NumberOrNull(summary.reducedChiSquare);
    object["aic"] = NumberOrNull(summary.aic);
    object["bic"] = NumberOrNull(summary.bic);
    object["rms_residual"] = NumberOrNull(summary.rmsResidual);
    object["residual_autocorrelation"] = NumberOrNull(summary.residualAutocorrelation);
    object["residual_runs"] = summary.runs;
    object["expected_runs"] = NumberOrNull(summary.expectedRuns);
    object["runs_deviation"] = NumberOrNull(summary.runsDeviation);
    object["rejected_steps"] = summary.rejectedSteps;
    return object;
}

// The correlation is a flat row-major list: with three names, row 1 and column 2 is element 1 * 3
// + 2 = 5. If its size is not the square of the number of names, the matrix keeps its shape but
// every entry is null, and nothing is read beyond the list.
Json CorrelationJson(const std::vector<std::string>& names, const std::vector<double>& correlation)
{
    Json matrix = Json::array();
    const std::size_t n = names.size();
    for (std::size_t i = 0; i < n; ++i) {
        Json row = Json::array();
        for (std::size_t j = 0; j < n; ++j)
            row.push_back(correlation.size() == n * n ? NumberOrNull(correlation[i * n + j]) : Json(nullptr));
        matrix.push_back(row);
    }
    // nlohmann reads a braced list as an object when each element is a pair starting with a
    // string, which is the case here.
    return {{"names", names}, {"matrix", matrix}};
}

// The keys that open both reports. The seed under inputs is the one given and may be null, while
// the one under monte_carlo comes from the result and appears only for that error method.
Json Header(const char* command, const FitSummary& summary, const ReportInputs& inputs)
{
    Json object;
    object["version"] = kReportVersion;
    object["program"] = std::string("VELQ ") + VELQ_VERSION;
    object["command"] = command;
    object["inputs"] = InputsJson(inputs);
    object["converged"] = summary.converged;
    object["termination"] = TerminationText(summary.termination);
    object["error_method"] = ErrorMethodText(summary.errorMethod);
    if (summary.errorMethod == ErrorMethod::MonteCarlo) {
        object["monte_carlo"] = {
            {"seed", summary.seed}, {"replicas", summary.monteCarloReplicas}, {"failed", summary.monteCarloFailed}};
    }
    return object;
}

} // namespace

// A file that fails to hash with a VelqError is still listed, with an empty digest, so the report
// itself does not fail over it.
ReportFile DescribedFile(const std::string& role, const std::string& path)
{
    ReportFile file{role, path, ""};
    try {
        file.sha256 = Sha256OfPath(path);
    } catch (const VelqError&) {
    }
    return file;
}

// The order of result.values ties this report together: the names collected from it label the rows
// of the correlation and, by index, the values of each minimum, so all three must stay in the same
// order.
std::string FitJsonText(const FitResult& result, const SimulationParameters& start, const ReportInputs& inputs)
{
    Json report = Header("fit", result, inputs);
    Json parameters = Json::array();
    std::vector<std::string> names;
    for (const FittedValue& value : result.values) {
        std::optional<double> startValue;
        // The start value is found by name and read through the table's member pointer; a value
        // whose name is not in the table gets no start key.
        for (const ParameterInfo& info : kParameterTable)
            if (value.name == info.name)
                startValue = start.*info.member;
        parameters.push_back(ValueJson(value, startValue));
        names.push_back(value.name);
    }
    report["parameters"] = parameters;
    report["correlation"] = CorrelationJson(names, result.correlation);
    Json statistics = StatisticsJson(result);
    statistics["iterations"] = result.totalIterations;
    statistics["local_fits"] = result.localFits;
    statistics["search_points"] = result.searchPoints;
    report["statistics"] = statistics;
    Json minima = Json::array();
    for (const FitMinimum& minimum : result.minima) {
        Json values = Json::object();
        // Stops at the shorter of the two lists, so a minimum with fewer values than the result
        // lists only those it has.
        for (std::size_t j = 0; j < minimum.values.size() && j < result.values.size(); ++j)
            values[result.values[j].name] = NumberOrNull(minimum.values[j]);
        minima.push_back({{"values", values},
                          {"cost", NumberOrNull(minimum.cost)},
                          {"delta_chi_square", NumberOrNull(minimum.deltaChiSquare)},
                          {"converged", minimum.converged},
                          {"starts", minimum.starts}});
    }
    report["minima"] = minima;
    report["warnings"] = result.warnings;
    return report.dump(2) + "\n";
}

// Shared values come first, then each spectrum with its own values and rate, then the activation
// parameters. The activation key is always present: either an object or null, with activation_note
// giving the reason beside it.
std::string SeriesJsonText(const SeriesResult& result, const ReportInputs& inputs)
{
    Json report = Header("series", result, inputs);
    Json shared = Json::array();
    for (const FittedValue& value : result.shared)
        shared.push_back(ValueJson(value, std::nullopt));
    report["shared"] = shared;
    report["rate_source"] = RateSourceText(result.rateSource);
    Json spectra = Json::array();
    for (const SeriesSpectrumResult& spectrum : result.spectra) {
        Json values = Json::array();
        for (const FittedValue& value : spectrum.values)
            values.push_back(ValueJson(value, std::nullopt));
        spectra.push_back({{"file", spectrum.name},
                           {"line", spectrum.line},
                           {"temperature_K", NumberOrNull(spectrum.temperature)},
                           {"temperature_error_K", NumberOrNull(spectrum.temperatureError)},
                           {"temperature_source", spectrum.temperatureSource},
                           {"rate", DerivedJson(spectrum.rate, "1/s")},
                           {"parameters", values},
                           {"rms_residual", NumberOrNull(spectrum.rmsResidual)},
                           {"points", spectrum.usedPoints}});
    }
    report["spectra"] = spectra;
    if (result.activation) {
        const SeriesActivation& a = *result.activation;
        Json activation;
        activation["dH"] = DerivedJson({a.parameters.enthalpy, a.parameters.EnthalpyError()}, "J/mol");
        activation["dS"] = DerivedJson({a.parameters.entropy, a.parameters.EntropyError()}, "J/(mol K)");
        // Correlation is the covariance divided by both errors: a covariance of 9000 with errors
        // 2000 and 5 gives 0.9. If an error is zero the quotient is not finite and is written as
        // null.
        const double denominator = a.parameters.EnthalpyError() * a.parameters.EntropyError();
        activation["correlation_dH_dS"] = NumberOrNull(a.parameters.covariance / denominator);
        Json dG = DerivedJson(a.gibbsAtStandard, "J/mol");
        // The temperature is added to the finished object and so follows its unit. The 298 in the
        // key below is fixed text and does not follow the constant.
        dG["temperature_K"] = kStandardTemperature;
        activation["dG298"] = dG;
        Json centre = DerivedJson(a.gibbsAtHarmonicMean, "J/mol");
        centre["temperature_K"] = NumberOrNull(a.harmonicMeanTemperature);
        activation["dG_harmonic_mean"] = centre;
        activation["temperature_variance_dH"] = NumberOrNull(a.enthalpyVarianceOfTemperatures);
        activation["temperature_variance_dS"] = NumberOrNull(a.entropyVarianceOfTemperatures);
        // Either the coalescence values or the note explaining their absence is written, not both.
        if (a.coalescence) {
            activation["coalescence_temperature"] = DerivedJson(a.coalescence->temperature, "K");
            // Indexing the key again reaches the object stored on the line before, so that
            // assignment has to come first.
            activation["coalescence_temperature"]["estimated"] = a.coalescence->estimated;
            activation["coalescence_rate"] = NumberOrNull(a.coalescence->rate);
            activation["dG_coalescence"] = DerivedJson(a.coalescence->gibbsEnergy, "J/mol");
        } else {
            activation["coalescence_note"] = a.coalescenceNote;
        }
        // Without a fitted line the key is left out entirely, not set to null.
        if (a.line) {
            activation["line"] = {{"slope_K", NumberOrNull(a.line->slope)},
                                  {"intercept", NumberOrNull(a.line->intercept)},
                                  {"chi_square", NumberOrNull(a.line->chiSquare)},
                                  {"degrees_of_freedom", a.line->degreesOfFreedom}};
        }
        report["activation"] = activation;
    } else {
        report["activation"] = nullptr;
        report["activation_note"] = result.activationNote;
    }
    // The correlations of the shared values (dH and dS of an Eyring fit among them); those of each
    // spectrum's own values with the rest are in the covariance of the fit, not repeated here.
    const std::size_t all = result.valueNames.size(), g = std::min(result.shared.size(), all);
    std::vector<std::string> sharedNames(result.valueNames.begin(),
                                         result.valueNames.begin() + static_cast<std::ptrdiff_t>(g));
    // Filled with NaN so that a covariance of another size, for instance an empty one, leaves a
    // matrix of nulls in the report.
    std::vector<double> correlation(g * g, std::nan(""));
    // Each covariance is divided by the root of the two variances: 3 with variances 4 and 9 gives
    // 3 / 6 = 0.5. A zero variance gives no finite number and ends up as null.
    if (result.covariance.Size() == all)
        for (std::size_t i = 0; i < g; ++i)
            for (std::size_t j = 0; j < g; ++j)
                correlation[i * g + j] =
                    result.covariance(i, j) / std::sqrt(result.covariance(i, i) * result.covariance(j, j));
    report["correlation"] = CorrelationJson(sharedNames, correlation);
    report["statistics"] = StatisticsJson(result);
    report["warnings"] = result.warnings;
    return report.dump(2) + "\n";
}

} // namespace velq
