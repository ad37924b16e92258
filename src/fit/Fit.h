#pragma once
// The least-squares fit of the model to one measured spectrum: chosen parameters varied within
// optional bounds, the measured intensity taken as scale * simulation + baseline, over the whole
// spectrum or chosen frequency ranges.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fit/FitSolver.h"
#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

namespace velq {

struct MeasuredPoint {
    double frequency = 0; // Hz
    double intensity = 0;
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

struct FitRequest {
    std::vector<MeasuredPoint> measured;
    SimulationParameters start; // as ReadParameterFields read the fields
    CheckBoxStates boxes;       // the observation: default mode or the density-matrix components
    std::vector<VariedParameter> varied;
    std::vector<FrequencyRange> ranges;
    FitControl control;
    char decimalSeparator = '.'; // for the numbers in error messages
};

// The parameters a fit can vary, in field order: every one but FNORM (the fitted scale takes its
// place) and the sweep FMIN, FMAX, FINC (the measured frequencies take theirs).
struct FittableParameter {
    ParameterId id;
    // A size that matters for the parameter, in its unit: the differentiation step is 1e-6 of it
    // when the value is smaller (see kRelativeStep).
    double typicalScale;
};
inline constexpr std::array<FittableParameter, 13> kFittableParameters = {{
    {ParameterId::WO, 1},       // Hz: lines move by the step
    {ParameterId::AJB, 1},      // Hz
    {ParameterId::DELTA, 1},    // Hz
    {ParameterId::RFF, 0.1},    // nT: the default field
    {ParameterId::PHASE, 1},    // percent of dispersion
    {ParameterId::DV, 0.01},    // Hz: the default window
    {ParameterId::FA, 0.1},     // the default random field
    {ParameterId::COREL, 0.1},  // a correlation, -1 to 1
    {ParameterId::ASYM, 0.1},   // an asymmetry, -1 to 1
    {ParameterId::RT, 1e-6},    // s: residence times reach down to microseconds
    {ParameterId::QA, 0.1},     // like FA
    {ParameterId::RJQ, 0.1},    // a ratio
    {ParameterId::DIPOLE, 0.01} // a weak dipolar field
}};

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
};

struct FitResult : FitSummary {
    SimulationParameters parameters; // the start parameters with the fitted values in place
    std::vector<FittedValue> values; // the varied parameters in the request's order, then scale, baseline
    // Correlations of values, row-major, values.size() squared; not a number when errors are not.
    std::vector<double> correlation;
    std::vector<FittedPoint> points; // every measured point, in the request's order

    const FittedValue& Value(std::string_view name) const;
    double Correlation(std::size_t i, std::size_t j) const { return correlation[i * values.size() + j]; }
};

// Runs the fit. Throws FitError for a request that cannot be fitted (no points, none in the ranges,
// an unknown or repeated name, nothing varied, a start value outside its bounds, no more points than
// fitted values) and when the model cannot be computed at the start values.
FitResult FitSpectrum(const FitRequest& request);

// "Converged", "No convergence", "Failed", "Cancelled".
const char* TerminationText(FitTermination termination);

} // namespace velq
