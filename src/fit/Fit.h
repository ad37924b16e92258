#pragma once
// The least-squares fit of the model to one measured spectrum: chosen parameters varied within
// optional bounds, the measured intensity taken as scale * simulation + baseline, over the whole
// spectrum or chosen frequency ranges.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fit/FitIntervals.h"
#include "fit/FitSolver.h"
#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

namespace velq {

struct MeasuredPoint {
    double frequency = 0; // Hz
    double intensity = 0;
    double sigma = 0; // the intensity's standard deviation where the file gives one, else 0
};

// A parameter the fit varies, by the name of its field ("DELTA"), with optional bounds.
struct VariedParameter {
    std::string name;
    std::optional<double> lower;
    std::optional<double> upper;
};

// A point is fitted when its frequency lies in any range (ends included, either order); no ranges
// fit every point.
struct FrequencyRange {
    double low = 0;
    double high = 0;
};

// How the uncertainty of the fitted values is told (FitIntervals.h): the covariance alone, the
// profile of the cost (the default for a few varied parameters, where it costs a few fits' time),
// or refits of resampled residuals.
enum class ErrorMethod { Automatic, Covariance, Profile, MonteCarlo };
// The local fits from distinct starts the search leads to, the typed start among them.
inline constexpr int kDefaultStarts = 5;
inline constexpr int kMostStarts = 100;
// With ErrorMethod::Automatic the profile is used up to this many varied parameters: it takes about
// a dozen short fits of the others for each, which stays within the time of a few whole fits.
inline constexpr std::size_t kMostProfiledParameters = 4;
inline constexpr std::size_t kMostMonteCarloReplicas = 100000;

// Called as a fit goes from stage to stage and now and then within one ("search", "start 2 of 5",
// "profile intervals", "Monte Carlo refits"); false cancels the fit.
using FitStageProgress = std::function<bool(const std::string& stage)>;

struct FitRequest {
    std::vector<MeasuredPoint> measured;
    SimulationParameters start; // as ReadParameterFields read the fields
    CheckBoxStates boxes;       // the observation: default mode or the density-matrix components
    std::vector<VariedParameter> varied;
    std::vector<FrequencyRange> ranges;
    FitControl control;
    char decimalSeparator = '.'; // for the numbers in error messages
    // 1: the local fit from the start values alone; more: the search first (FitSearch.h).
    int starts = kDefaultStarts;
    ErrorMethod errors = ErrorMethod::Automatic;
    std::size_t replicas = 0;          // of ErrorMethod::MonteCarlo
    std::optional<std::uint64_t> seed; // of the Monte Carlo draws; without one, a seed is drawn and reported
    // A range of the spectrum without signal: its scatter about a straight line is the noise the
    // errors and the chi-square assume; without it, the noise is estimated from the residuals.
    std::optional<FrequencyRange> noiseRange;
    FitStageProgress stage;
};

// The parameters a fit can vary, in field order: every one but FNORM (the fitted scale takes its
// place) and the sweep FMIN, FMAX, FINC (the measured frequencies take theirs).
//
// Each has a physical domain, the bounds a fit uses unless it is given its own: times, widths, fields
// and rates are not negative, a correlation and an asymmetry lie between -1 and 1. The others take any
// value: a centre frequency, the signed shift difference and coupling (a mirror image of the same
// spectrum, reported once), the dispersion percentage (with the fitted scale, any mix of absorption
// and dispersion is some percentage) and the ratio of the couplings to the quadrupolar nucleus (the two
// may have opposite signs).
struct FittableParameter {
    ParameterId id;
    // A size that matters for the parameter, in its unit: the differentiation step is 1e-6 of it
    // when the value is smaller (see kRelativeStep).
    double typicalScale;
    double domainLow = -std::numeric_limits<double>::infinity();
    double domainHigh = std::numeric_limits<double>::infinity();
};
inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();
inline constexpr std::array<FittableParameter, 13> kFittableParameters = {{
    {ParameterId::WO, 1, -kUnbounded, kUnbounded},    // Hz: lines move by the step
    {ParameterId::AJB, 1, -kUnbounded, kUnbounded},   // Hz
    {ParameterId::DELTA, 1, -kUnbounded, kUnbounded}, // Hz
    {ParameterId::RFF, 0.1, 0, kUnbounded},           // nT: the default field; an amplitude
    {ParameterId::PHASE, 1, -kUnbounded, kUnbounded}, // percent of dispersion
    {ParameterId::DV, 0.01, 0, kUnbounded},           // Hz: the default window; a width
    {ParameterId::FA, 0.1, 0, kUnbounded},            // the default random field
    {ParameterId::COREL, 0.1, -1, 1},                 // a correlation
    {ParameterId::ASYM, 0.1, -1, 1},                  // an asymmetry: beyond -1 or 1 a field is imaginary
    {ParameterId::RT, 1e-6, 0, kUnbounded},           // s: residence times reach down to microseconds
    {ParameterId::QA, 0.1, 0, kUnbounded},            // like FA
    {ParameterId::RJQ, 0.1, -kUnbounded, kUnbounded}, // a ratio of couplings
    {ParameterId::DIPOLE, 0.01, 0, kUnbounded}        // a weak dipolar field: a relaxation rate
}};

// "DV >= 0", "COREL from -1 to 1", "any value": a parameter's domain for the messages and the report.
std::string DomainText(const FittableParameter& fittable);

// The fittable parameter of that name, or null.
const FittableParameter* FindFittable(std::string_view name);
// "WO, AJB, DELTA, ...": the names of the fittable parameters, for the messages of every front end.
std::string FittableNames();

struct FittedValue {
    std::string name; // "DELTA", "scale", "baseline"
    double value = 0;
    double error = 0;  // standard error; not a number when the covariance could not be computed
    int boundSide = 0; // -1 ended on its lower bound, +1 on its upper
    std::string note;  // why the error does not hold, or empty
    // The 68.27 % and 95 % intervals of the error method (an end not there is open); without
    // intervals, both ends are missing and intervalsAvailable is false.
    ValueInterval interval68, interval95;
    bool intervalsAvailable = false;
    bool warned = false; // a warning of the fit is about this value: it is not to be taken as it stands
};

// The value of that name among values; throws std::out_of_range naming what was looked for.
const FittedValue& FindFittedValue(const std::vector<FittedValue>& values, std::string_view name);

struct FittedPoint {
    double frequency = 0;
    double measured = 0;
    double fitted = 0;   // scale * simulation + baseline
    double residual = 0; // measured - fitted
    bool used = false;   // inside the fit ranges
};

// What every fit reports besides its values, whether of one spectrum or of a series.
struct FitSummary {
    bool errorsAvailable = false;
    std::string errorsNote;      // why there are no errors, or empty
    double rmsResidual = 0;      // over the used points (of every spectrum)
    double reducedChiSquare = 0; // the noise variance the errors assume
    std::size_t usedPoints = 0;
    int iterations = 0;
    FitTermination termination = FitTermination::Failure;
    std::string solverMessage;
    bool converged = false;
    std::size_t rejectedSteps = 0; // trial points where the model could not be computed

    // The statistics a model comparison needs, over the used points.
    std::size_t fittedValues = 0; // the varied parameters and each spectrum's scale and baseline
    double noise = 0;             // the standard deviation of the noise the errors assume
    std::string noiseSource;      // "the residuals", "the signal-free range 8 to 10 Hz"
    bool noiseGiven = false;      // from a signal-free range, not the residuals
    double chiSquare = 0;         // the sum of the squared residuals over the noise variance
    double aic = 0, bic = 0;      // Akaike's and the Bayesian information criterion
    // The residuals in frequency order: their correlation with the next one, and their runs of one
    // sign against those expected of noise (Wald and Wolfowitz): far fewer runs mean a misfit.
    double residualAutocorrelation = 0;
    std::size_t runs = 0;
    double expectedRuns = 0;
    double runsDeviation = 0;                          // (runs - expected) / its standard deviation
    ErrorMethod errorMethod = ErrorMethod::Covariance; // the one the intervals come from
    std::size_t monteCarloReplicas = 0, monteCarloFailed = 0;
    std::uint64_t seed = 0;            // of the Monte Carlo draws
    std::vector<std::string> warnings; // what the spectrum does not determine, or where the fit is doubtful
};

// A minimum of the cost a local fit ended in, from one of the starts.
struct FitMinimum {
    std::vector<double> values; // the varied parameters
    double cost = 0;            // half the sum of the squared residuals
    double deltaChiSquare = 0;  // twice its rise over the best in units of the noise variance
    bool converged = false;
    std::size_t starts = 0; // how many starts ended here
};

struct FitResult : FitSummary {
    SimulationParameters parameters; // the start parameters with the fitted values in place
    std::vector<FittedValue> values; // the varied parameters in the request's order, then scale, baseline
    // Correlations of values, row-major, values.size() squared; not a number when errors are not.
    std::vector<double> correlation;
    std::vector<FittedPoint> points; // every measured point, in the request's order
    // The distinct minima the local fits ended in, the best (the result) first; mirror images of the
    // same spectrum (the sign of AJB, the labels A and B) count once, in the convention AJB >= 0,
    // DELTA >= 0 unless bounds fix a sign.
    std::vector<FitMinimum> minima;
    std::size_t closeMinima = 0;  // minima besides the best that the spectrum does not tell from it
    std::size_t searchPoints = 0; // of the grid
    int localFits = 0;
    int totalIterations = 0; // of every local fit

    const FittedValue& Value(std::string_view name) const;
    double Correlation(std::size_t i, std::size_t j) const { return correlation[i * values.size() + j]; }
};

// Runs the fit. Throws FitError for a request that cannot be fitted (no points, none in the ranges,
// an unknown or repeated name, nothing varied, a start value outside its bounds, no more points than
// fitted values) and when the model cannot be computed at the start values.
FitResult FitSpectrum(const FitRequest& request);

// "covariance", "profile", "Monte Carlo".
const char* ErrorMethodText(ErrorMethod method);

// "Converged", "No convergence", "Failed", "Cancelled".
const char* TerminationText(FitTermination termination);

} // namespace velq
