#pragma once
// A variable-temperature series: spectra of one compound at several temperatures fitted together in
// one least-squares problem, with chosen parameters shared by the whole series (typically AJB, DELTA,
// DV), others fitted per spectrum, and every spectrum with its own intensity scale and baseline.
//
// The exchange rate at each temperature, k = 1/RT, comes one of two ways:
// - RT fitted per spectrum: k and dk = dRT / RT^2 at each temperature, then the activation enthalpy
//   and entropy from the weighted straight line of ln(k h / (kB T)) against 1/T (Eyring.h);
// - the Eyring form inside the fit: RT = 1/k(T) with k(T) = (kB T / h) exp(dS/R) exp(-dH/(R T)), and
//   dH and dS fitted directly as shared unknowns, their covariance from the fit's.
// Either way the free energy of activation is reported at 298.15 K and at the coalescence
// temperature, given or estimated from the fitted rates.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/SeriesList.h"
#include "fit/Eyring.h"
#include "fit/Fit.h"

namespace velq {

// One spectrum of a series.
struct SeriesSpectrum {
    std::string name;       // the file as the list names it, for the table and the messages
    std::size_t line = 0;   // its line in the list; 0 when it does not come from one
    double temperature = 0; // K
    // Where the temperature comes from, for the report: kTemperatureOfTheList, the file's label
    // ("##TEMPERATURE", "##$TE", "acqus TE"), or what the window's table says ("typed").
    std::string temperatureSource;
    // The standard uncertainty of the temperature, K; none: the request's for every spectrum.
    std::optional<double> temperatureError;
    std::vector<MeasuredPoint> measured;
    // Values of this spectrum's own that differ from the series' start parameters, by field name
    // ("RT", 0.02): the start of a per-spectrum unknown, or a fixed parameter that differs.
    std::vector<std::pair<std::string, double>> own;
    std::vector<std::string> warnings; // what the reader mended in its file
};

inline constexpr const char* kTemperatureOfTheList = "list";

struct SeriesRequest {
    std::vector<SeriesSpectrum> spectra;
    std::string listName;                     // the list file the spectra come from: messages name its lines
    SimulationParameters start;               // every spectrum's parameters, as ReadParameterFields read the fields
    CheckBoxStates boxes;                     // the observation, the same for every spectrum
    std::vector<VariedParameter> shared;      // one value for the whole series
    std::vector<VariedParameter> perSpectrum; // one value per spectrum, each within the same bounds
    // RT from the Eyring form, dH and dS fitted (then RT must not be varied). Without both start
    // values, the series is first fitted with RT per spectrum, and the Eyring fit starts from that
    // fit's activation parameters and its other values (a given start value still counts); when that
    // fit fails or does not converge, from the straight line through the start rates 1/RT. The
    // progress callback of `control` then sees the two fits in turn, each from iteration 0 (a cancel
    // in the first ends the second at its start).
    bool eyring = false;
    std::optional<double> startEnthalpy; // J/mol
    std::optional<double> startEntropy;  // J/(mol K)
    std::vector<FrequencyRange> ranges;  // the same for every spectrum
    // Where dG is reported besides 298.15 K; without it, estimated where k = pi |DELTA| / sqrt 2.
    std::optional<double> coalescenceTemperature; // K
    // The standard uncertainty of the temperatures (K) where a spectrum gives none of its own: carried
    // into the errors of the activation parameters.
    double temperatureError = 0;
    FitControl control;
    char decimalSeparator = '.'; // for the numbers in error messages
};

// The names dH and dS go by among the shared values of an Eyring fit.
inline constexpr const char* kEnthalpyName = "dH"; // J/mol
inline constexpr const char* kEntropyName = "dS";  // J/(mol K)
// The typical sizes of the activation parameters: the differentiation steps are 1e-6 of them (0.05
// J/mol and 1e-5 J/(mol K) change RT by parts in 10^5 and 10^6).
inline constexpr double kTypicalEnthalpy = 50000; // J/mol
inline constexpr double kTypicalEntropy = 10;     // J/(mol K)
// Temperatures closer than this are one temperature: a list that gives one in degrees Celsius and
// another in kelvin meets rounding in the conversion.
inline constexpr double kSameTemperature = 1e-6; // K

// How the rate at each temperature is known.
enum class RateSource {
    Fixed,       // RT is not fitted: the rates are given, without errors
    Shared,      // RT is one shared unknown: one rate for every temperature
    PerSpectrum, // RT fitted per spectrum, dH and dS from the straight line
    Eyring,      // dH and dS fitted directly
};

struct SeriesSpectrumResult {
    std::string name;
    std::size_t line = 0;
    double temperature = 0;          // K
    std::string temperatureSource;   // as the request's spectrum gives it
    double temperatureError = 0;     // K, its standard uncertainty (the request's where it gives none)
    SimulationParameters parameters; // at the fitted values (RT from dH and dS in an Eyring fit)
    // The per-spectrum parameters in the request's order, then "scale" and "baseline".
    std::vector<FittedValue> values;
    // k = 1/RT (s^-1): dk = dRT / RT^2 with RT per spectrum, or from the covariance of dH and dS in an
    // Eyring fit; an error that is not a number when the rate has none.
    DerivedValue rate;
    double rmsResidual = 0; // over the used points
    std::size_t usedPoints = 0;
    std::vector<FittedPoint> points; // every measured point, in the file's order

    const FittedValue& Value(std::string_view name) const;
};

struct CoalescenceResult {
    bool estimated = false;   // where k = pi |DELTA| / sqrt 2 (true), or the request's temperature
    double rate = 0;          // s^-1: pi |DELTA| / sqrt 2, or k at the given temperature
    DerivedValue temperature; // K; no error when given
    DerivedValue gibbsEnergy; // J/mol
};

struct SeriesActivation {
    ActivationParameters parameters; // J/mol, J/(mol K), with the temperatures' uncertainty
    std::optional<EyringLine> line;  // with RT per spectrum: the weighted straight line
    DerivedValue gibbsAtStandard;    // dG at 298.15 K, J/mol
    // dG at the harmonic mean of the temperatures, 1 / mean(1/T): the centre of the measured 1/T,
    // where dH and dS are least correlated and dG is known best.
    double harmonicMeanTemperature = 0; // K
    DerivedValue gibbsAtHarmonicMean;   // J/mol
    // The part of the variances the temperatures' uncertainty adds (0 without one).
    double enthalpyVarianceOfTemperatures = 0, entropyVarianceOfTemperatures = 0;
    std::optional<CoalescenceResult> coalescence;
    std::string coalescenceNote; // why there is none, or empty
};

struct SeriesResult : FitSummary {
    // The shared parameters in the request's order, then dH (J/mol) and dS (J/(mol K)) in an Eyring fit.
    std::vector<FittedValue> shared;
    std::vector<SeriesSpectrumResult> spectra; // in the request's order
    RateSource rateSource = RateSource::Fixed;
    std::optional<SeriesActivation> activation;
    std::string activationNote; // why there are no activation parameters, or empty
    // Where an Eyring fit started: "from the given start values", "from the fit with RT per spectrum",
    // "from the straight line through the start rates 1/RT"; empty for the other fits.
    std::string eyringStart;
    // The covariance of the fitted values (the shared unknowns, the per-spectrum unknowns spectrum by
    // spectrum, then each spectrum's scale and baseline) with their names: among the shared ones and
    // each spectrum's own with them (ValueCovariance).
    std::vector<std::string> valueNames;
    ValueCovariance covariance;

    const FittedValue& Shared(std::string_view name) const;
    // The names of the per-spectrum parameters: each spectrum's values less scale and baseline.
    std::vector<std::string> PerSpectrumNames() const;
};

// The temperatures a spectrometer reaches, with room on either side: a spectrum said to be measured
// outside them has a typing error in its temperature (a missing decimal point, kelvin for Celsius),
// and the rates at it would give activation parameters of no meaning.
inline constexpr double kLowestTemperature = 1;     // K
inline constexpr double kHighestTemperature = 2000; // K

// Checks the temperatures of a series: each from kLowestTemperature to kHighestTemperature, no two
// the same (within kSameTemperature), two at least for an Eyring fit, and a coalescence temperature,
// when given, within the same limits. Throws FitError naming the list's line ("'vt.txt' line 4: ...")
// or, without a list, the spectrum ("Spectrum 2: ...").
void CheckSeriesTemperatures(const SeriesRequest& request);

// Runs the fit. Throws FitError for a request that cannot be fitted (no spectra, CheckSeriesTemperatures,
// a spectrum without points in the ranges or flat, an unknown or repeated name, a name both shared and
// per spectrum, RT varied in an Eyring fit, nothing to fit, a start value outside its bounds, no more
// points than fitted values), when the model cannot be computed at the start values, and when there is
// not enough memory; what concerns the whole series names the list ("'vt.txt': ..."). A result with a
// rate, activation parameter or free energy that is not finite is reported as failed (RefuseNonFinite).
SeriesResult FitSeries(const SeriesRequest& request);

// The rates with errors as the straight line takes them, one per spectrum (empty without rates).
std::vector<EyringPoint> EyringPointsOf(const SeriesResult& result);

// Every spectrum a series list names (files/SeriesList.h; a Bruker experiment folder too), each with
// its temperature (the list's, else its file's: ##TEMPERATURE, ##$TE, acqus TE) and where it came
// from, and its own values. listPath names the list in the messages. Throws
// FileFormatError naming the list's line for a spectrum that cannot be read (a missing file, a
// malformed one) or has no temperature.
std::vector<SeriesSpectrum> ReadSeriesSpectra(const SeriesList& list, const std::string& listPath);

// ReadSeriesList and ReadSeriesSpectra: throws FileAccessError for the list itself, FileFormatError
// for its lines and spectra.
std::vector<SeriesSpectrum> ReadSeries(const std::string& listPath);

// The request as a saved study (files/SeriesList.h) sets it: the shared and per-spectrum parameters
// with their bounds (RT left out in the Eyring form, where it follows from dH and dS), the Eyring
// choice, the fit ranges and the coalescence temperature. The start values, the observation and the
// spectra are the caller's.
void ApplySeriesStudy(const SeriesStudy& study, SeriesRequest& request);

// "Fixed", "Shared", "Per spectrum", "Eyring".
const char* RateSourceText(RateSource source);

} // namespace velq
