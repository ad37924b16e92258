/*
 * Turns a fit request into a solver problem and the solver's outcome into a report. FitSpectrum
 * rejects requests that cannot be fitted, then builds a FitLayout with one unknown per varied
 * parameter and a single spectrum holding the points inside the ranges. SolveFit works on that
 * layout, and its answer is copied into named values, correlations and statistics. Finally the
 * model is evaluated at every measured point, including those left out of the fit. One order runs
 * through all of it: the varied parameters as requested, then scale, then baseline, so an index
 * means the same in the unknowns, the covariance and the reported values.
 */
#include "fit/Fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fit/FitError.h"
#include "fit/Simulation.h"
#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// The match is exact, case included. The pointer refers to an entry of the constant table, so it
// stays valid; null means that the name is not fittable.
const FittableParameter* FindFittable(std::string_view name)
{
    for (const FittableParameter& fittable : kFittableParameters)
        if (name == kParameterTable[static_cast<int>(fittable.id)].name)
            return &fittable;
    return nullptr;
}

std::string FittableNames()
{
    std::string names;
    for (const FittableParameter& fittable : kFittableParameters)
        names += (names.empty() ? "" : ", ") + std::string(kParameterTable[static_cast<int>(fittable.id)].name);
    return names;
}

// The ends of a range may come in either order: 50 to -20 accepts the same frequencies as -20 to
// 50.
bool InsideRanges(double frequency, const std::vector<FrequencyRange>& ranges)
{
    if (ranges.empty())
        return true;
    return std::any_of(ranges.begin(), ranges.end(), [&](const FrequencyRange& range) {
        return frequency >= std::min(range.low, range.high) && frequency <= std::max(range.low, range.high);
    });
}

// The unknown for one varied parameter, its bounds checked against each other and the start value.
FitUnknown CheckedUnknown(const VariedParameter& varied, const FittableParameter& fittable, double start,
                          char separator)
{
    auto number = [&](double value) { return FormatGeneral15(value, separator); };
    // A missing bound becomes an infinity, so the comparisons with the start value below need no
    // separate case for it.
    FitUnknown unknown{varied.name, fittable.typicalScale, varied.lower.value_or(-kInfinity),
                       varied.upper.value_or(kInfinity)};
    // The optionals are tested rather than unknown.lower and unknown.upper, where an infinity
    // legitimately stands for no bound.
    if ((varied.lower && !std::isfinite(*varied.lower)) || (varied.upper && !std::isfinite(*varied.upper)))
        throw FitError("The bounds of " + varied.name + " must be finite numbers");
    // Equal bounds are refused too, since they leave the parameter no room to vary.
    if (varied.lower && varied.upper && !(*varied.lower < *varied.upper))
        throw FitError("The lower bound " + number(*varied.lower) + " of " + varied.name +
                       " must lie below its upper bound " + number(*varied.upper));
    // A start value exactly on a bound is accepted, here and at the upper end.
    if (start < unknown.lower)
        throw FitError("The start value " + number(start) + " of " + varied.name + " lies below its lower bound " +
                       number(unknown.lower));
    if (start > unknown.upper)
        throw FitError("The start value " + number(start) + " of " + varied.name + " lies above its upper bound " +
                       number(unknown.upper));
    return unknown;
}

std::string BoundNote(int side)
{
    if (side == 0)
        return "";
    return std::string("Ended on its ") + (side < 0 ? "lower" : "upper") +
           " bound: the standard error does not hold there";
}

} // namespace

const FittedValue& FindFittedValue(const std::vector<FittedValue>& values, std::string_view name)
{
    for (const FittedValue& value : values)
        if (value.name == name)
            return value;
    throw std::out_of_range("no fitted value " + std::string(name));
}

const FittedValue& FitResult::Value(std::string_view name) const
{
    return FindFittedValue(values, name);
}

const char* TerminationText(FitTermination termination)
{
    switch (termination) {
    case FitTermination::Converged:
        return "Converged";
    case FitTermination::NoConvergence:
        return "No convergence";
    case FitTermination::Cancelled:
        return "Cancelled";
    // Leaves the switch for the shared return, which also covers a value outside the enumerators.
    case FitTermination::Failure:
        break;
    }
    return "Failed";
}

FitResult FitSpectrum(const FitRequest& request)
{
    if (request.measured.empty())
        throw FitError("The measured spectrum has no points");
    // Points outside the fit ranges are checked as well, because they too appear in the result.
    // The message counts from 1.
    for (std::size_t i = 0; i < request.measured.size(); ++i)
        if (!std::isfinite(request.measured[i].frequency) || !std::isfinite(request.measured[i].intensity))
            throw FitError("Measured point " + std::to_string(i + 1) + " is not a pair of finite numbers");
    if (request.varied.empty())
        throw FitError("No parameter is varied: choose at least one to fit");

    FitLayout layout;
    // Pointers to members let the layout and the result write the j-th unknown into its parameter
    // field without a switch on names.
    std::vector<double SimulationParameters::*> members;
    std::vector<double> start;
    for (const VariedParameter& varied : request.varied) {
        const FittableParameter* fittable = FindFittable(varied.name);
        if (fittable == nullptr)
            throw FitError("'" + varied.name + "' cannot be fitted: the fitted parameters are " + FittableNames());
        double SimulationParameters::*member = kParameterTable[static_cast<int>(fittable->id)].member;
        // Repeats are found by the field they write to, since two unknowns for one field would
        // overwrite each other.
        if (std::find(members.begin(), members.end(), member) != members.end())
            throw FitError(varied.name + " is varied twice");
        members.push_back(member);
        start.push_back(request.start.*member);
        layout.unknowns.push_back(CheckedUnknown(varied, *fittable, start.back(), request.decimalSeparator));
    }

    SpectrumToFit spectrum;
    spectrum.boxes = request.boxes;
    std::vector<bool> used(request.measured.size());
    for (std::size_t i = 0; i < request.measured.size(); ++i) {
        // Remembered by the index of the measured point, as the filtered spectrum no longer tells
        // which points it came from.
        used[i] = InsideRanges(request.measured[i].frequency, request.ranges);
        if (used[i]) {
            spectrum.frequencies.push_back(request.measured[i].frequency);
            spectrum.intensities.push_back(request.measured[i].intensity);
        }
    }
    if (spectrum.frequencies.empty())
        throw FitError("No measured point lies inside the fit ranges");
    // Scale and baseline count as fitted values: three varied parameters make five, so at least
    // six points are needed.
    const std::size_t valueCount = members.size() + 2;
    if (spectrum.frequencies.size() <= valueCount)
        throw FitError(std::to_string(spectrum.frequencies.size()) + " measured points are fitted for " +
                       std::to_string(valueCount) +
                       " fitted values (the varied parameters, the scale and the baseline): the fit needs more "
                       "points than values");
    layout.spectra.push_back(std::move(spectrum));
    // The start parameters and member list are captured by copy. Each call resets all parameters
    // before writing the unknowns, so nothing remains from an earlier use of the same object. The
    // spectrum index is ignored because the layout has only one spectrum.
    layout.parametersOf = [base = request.start, members](std::span<const double> unknowns, std::size_t,
                                                          SimulationParameters& parameters) {
        parameters = base;
        for (std::size_t j = 0; j < members.size(); ++j)
            parameters.*members[j] = unknowns[j];
    };

    const FitOutcome outcome = SolveFit(layout, start, request.control);

    FitResult result;
    result.parameters = request.start;
    for (std::size_t j = 0; j < members.size(); ++j)
        result.parameters.*members[j] = outcome.unknowns[j];
    const LinearPart linear = outcome.linearParts[0];
    const std::size_t n = outcome.ValueCount();
    result.errorsAvailable = outcome.covarianceAvailable;
    result.errorsNote = outcome.covarianceNote;
    for (std::size_t k = 0; k < n; ++k) {
        FittedValue value;
        if (k < members.size()) {
            value.name = request.varied[k].name;
            value.value = outcome.unknowns[k];
            value.boundSide = outcome.boundSide[k];
            value.note = BoundNote(value.boundSide);
        } else {
            value.name = k == members.size() ? "scale" : "baseline";
            value.value = k == members.size() ? linear.scale : linear.baseline;
        }
        // The standard error is the square root of the value's own variance, the diagonal element
        // of the covariance.
        value.error = outcome.covarianceAvailable ? std::sqrt(outcome.Covariance(k, k)) : kNotANumber;
        result.values.push_back(value);
    }
    // Filled with not-a-number first, which is what remains when the loop is skipped for want of a
    // covariance. Otherwise a covariance of 3 between variances 4 and 9 gives 3 / sqrt(36) = 0.5.
    result.correlation.assign(n * n, kNotANumber);
    for (std::size_t i = 0; outcome.covarianceAvailable && i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            result.correlation[i * n + j] =
                outcome.Covariance(i, j) / std::sqrt(outcome.Covariance(i, i) * outcome.Covariance(j, j));

    result.usedPoints = outcome.residuals.size();
    // The cost is half the sum of squared residuals, hence the factor 2: a cost of 8 over 4 points
    // gives sqrt(16 / 4) = 2.
    result.rmsResidual = std::sqrt(2 * outcome.cost / static_cast<double>(result.usedPoints));
    result.reducedChiSquare = outcome.reducedChiSquare;
    result.iterations = outcome.iterations;
    result.termination = outcome.termination;
    result.solverMessage = outcome.solverMessage;
    result.converged = outcome.termination == FitTermination::Converged;
    result.rejectedSteps = outcome.modelFailures;

    // Every measured point at the fitted values, the unused ones too; a point where the model cannot
    // be computed (the fitted points never are such) gets no fitted value.
    const ModelFloatingPointScope modelEnvironment;
    SimulationState state;
    bool prepared = true;
    try {
        PrepareSimulation(result.parameters, request.boxes, state);
    } catch (const FloatingPointError&) {
        // Without a prepared state no point can be simulated, so all keep not-a-number as fitted
        // value while the rest of the result is still returned.
        prepared = false;
    }
    for (std::size_t i = 0; i < request.measured.size(); ++i) {
        FittedPoint point{request.measured[i].frequency, request.measured[i].intensity, kNotANumber, kNotANumber,
                          used[i]};
        // Caught point by point, so one frequency that cannot be computed does not cost the others
        // their fitted values.
        try {
            if (prepared)
                point.fitted =
                    linear.scale * SimulatePoint(point.frequency, result.parameters, state) + linear.baseline;
        } catch (const FloatingPointError&) {
        }
        // A missing fitted value makes the residual not-a-number as well.
        point.residual = point.measured - point.fitted;
        result.points.push_back(point);
    }
    return result;
}

} // namespace velq
