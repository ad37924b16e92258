/*
 * Checks the parts of a fit request before the solver sees them, and turns the solver's outcome
 * into the values, points and summary that are reported. Varied parameters become unknowns with
 * bounds, and measured points inside the ranges become the spectrum to fit; what cannot be fitted
 * is thrown as a FitError. CheckedSpectrum also fills the per-point flags that FittedPointsOf
 * later takes. On the way back, SummaryOf comes first and RefuseNonFinite can then turn its
 * summary into a failure.
 */
#include "fit/FitAssembly.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/Simulation.h"
#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Stands for a number that could not be computed: a missing standard error, or the model at a
// point where it failed.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

bool InsideRanges(double frequency, const std::vector<FrequencyRange>& ranges)
{
    if (ranges.empty())
        return true;
    // A range given as 10 to 8 takes in 8, 9.5 and 10 just as 8 to 10 does.
    return std::any_of(ranges.begin(), ranges.end(), [&](const FrequencyRange& range) {
        return frequency >= std::min(range.low, range.high) && frequency <= std::max(range.low, range.high);
    });
}

std::string BoundNote(int side)
{
    if (side == 0)
        return "";
    return std::string("Ended on its ") + (side < 0 ? "lower" : "upper") +
           " bound: the standard error does not hold there";
}

} // namespace

// Callers pass text that starts in lower case, since it may follow the spectrum's label and a
// colon. Without a label the first letter is raised, so "the measured spectrum has no points"
// starts with "The".
FitError RequestPlace::Refusal(const std::string& what) const
{
    if (!spectrum.empty())
        return FitError(spectrum + ": " + what);
    std::string text = what;
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return FitError(text);
}

const FittableParameter& CheckedFittable(std::string_view name)
{
    if (const FittableParameter* fittable = FindFittable(name))
        return *fittable;
    throw FitError("'" + std::string(name) + "' cannot be fitted: the fitted parameters are " + FittableNames());
}

FitUnknown CheckedUnknown(const VariedParameter& varied, char decimalSeparator)
{
    // Only bounds the request gives are tested here; the infinite ends of an open domain come in
    // afterwards and are allowed.
    if ((varied.lower && !std::isfinite(*varied.lower)) || (varied.upper && !std::isfinite(*varied.upper)))
        throw FitError("The bounds of " + varied.name + " must be finite numbers");
    const FittableParameter& fittable = CheckedFittable(varied.name);
    // A side the user leaves open keeps the physical domain's bound.
    FitUnknown unknown{varied.name, fittable.typicalScale, varied.lower.value_or(fittable.domainLow),
                       varied.upper.value_or(fittable.domainHigh)};
    // Set only where a finite domain end filled an open side, so that messages mention the domain
    // only when it really supplied the bound.
    unknown.lowerFromDomain = !varied.lower && std::isfinite(fittable.domainLow);
    unknown.upperFromDomain = !varied.upper && std::isfinite(fittable.domainHigh);
    // Equal bounds are refused too, as they leave nothing to vary. DV with an upper bound of -1
    // and no lower one gets 0 from its domain; 0 < -1 fails, and the message adds the domain to
    // explain the 0.
    if (!(unknown.lower < unknown.upper))
        throw FitError("The lower bound " + FormatGeneral15(unknown.lower, decimalSeparator) + " of " + varied.name +
                       " must lie below its upper bound " + FormatGeneral15(unknown.upper, decimalSeparator) +
                       (unknown.lowerFromDomain || unknown.upperFromDomain
                            ? " (" + DomainText(fittable) + " unless bounds are given)"
                            : ""));
    return unknown;
}

void CheckStartValue(double start, const FitUnknown& unknown, const RequestPlace& place, char decimalSeparator)
{
    auto number = [&](double value) { return FormatGeneral15(value, decimalSeparator); };
    // Explains a bound the user never typed. COREL started at 1.5 without bounds exceeds the
    // domain's 1, so the refusal names the domain and says that bounds of one's own replace it.
    auto domain = [&](bool fromDomain) {
        const FittableParameter* fittable = FindFittable(unknown.name);
        return fromDomain && fittable != nullptr
                   ? " (its physical domain, " + DomainText(*fittable) + "; give bounds to fit outside it)"
                   : std::string();
    };
    // A start exactly on a bound is accepted, here and for the upper one.
    if (start < unknown.lower)
        throw place.Refusal("the start value " + number(start) + " of " + unknown.name +
                            " lies below its lower bound " + number(unknown.lower) + domain(unknown.lowerFromDomain));
    if (start > unknown.upper)
        throw place.Refusal("the start value " + number(start) + " of " + unknown.name +
                            " lies above its upper bound " + number(unknown.upper) + domain(unknown.upperFromDomain));
}

SpectrumToFit CheckedSpectrum(const std::vector<MeasuredPoint>& measured, const std::vector<FrequencyRange>& ranges,
                              const CheckBoxStates& boxes, std::size_t ownValues, const std::string& ownValuesText,
                              const RequestPlace& place, std::vector<bool>& used)
{
    if (measured.empty())
        throw place.Refusal("the measured spectrum has no points");
    SpectrumToFit spectrum;
    spectrum.boxes = boxes;
    // One flag per measured point, in the measured order, whereas the spectrum's arrays hold the
    // used points alone.
    used.assign(measured.size(), false);
    for (std::size_t i = 0; i < measured.size(); ++i) {
        const MeasuredPoint& point = measured[i];
        // Points outside the ranges must be finite as well. The number in the message counts from
        // 1.
        if (!std::isfinite(point.frequency) || !std::isfinite(point.intensity))
            throw place.Refusal("measured point " + std::to_string(i + 1) + " is not a pair of finite numbers");
        used[i] = InsideRanges(point.frequency, ranges);
        if (used[i]) {
            spectrum.frequencies.push_back(point.frequency);
            spectrum.intensities.push_back(point.intensity);
        }
    }
    // Standard deviations of the points' own weight them, when every point has one.
    const bool weighted =
        std::any_of(measured.begin(), measured.end(), [](const MeasuredPoint& p) { return p.sigma != 0; });
    // One sigma other than zero switches weighting on, and then every measured point needs a
    // positive one, even outside the ranges: 0.1, 0, 0.2 is refused at point 2. With all at zero
    // the loop does not run and the weights stay empty.
    for (std::size_t i = 0; weighted && i < measured.size(); ++i) {
        const double sigma = measured[i].sigma;
        if (!(sigma > 0) || !std::isfinite(sigma))
            throw place.Refusal("the standard deviation of measured point " + std::to_string(i + 1) +
                                " is not a positive number: give one for every point, or none");
        // Added under the same condition as the frequencies, so the arrays stay in step. A sigma
        // of 0.5 gives a weight of 4.
        if (used[i])
            spectrum.weights.push_back(1 / (sigma * sigma));
    }
    if (spectrum.frequencies.empty())
        throw place.Refusal("no measured point lies inside the fit ranges");
    // Strictly more points than values are needed, so that at least one degree of freedom is left:
    // with 5 values, 5 points are refused and 6 pass.
    if (spectrum.frequencies.size() <= ownValues)
        throw place.Refusal(std::to_string(spectrum.frequencies.size()) + " measured points are fitted for " +
                            std::to_string(ownValues) + " " + ownValuesText);
    CheckMeasuredNotFlat(measured, ranges, place);
    return spectrum;
}

// A constant spectrum is matched exactly by a scale of zero and a suitable baseline, whatever the
// varied parameters are, so it cannot determine them. The comparison is exact: a single used point
// that differs from the first is enough to pass.
void CheckMeasuredNotFlat(const std::vector<MeasuredPoint>& measured, const std::vector<FrequencyRange>& ranges,
                          const RequestPlace& place)
{
    const MeasuredPoint* first = nullptr;
    for (const MeasuredPoint& point : measured) {
        // A point that is not finite ends the test without a refusal; CheckedSpectrum has its own
        // message for it.
        if (!std::isfinite(point.frequency) || !std::isfinite(point.intensity))
            return;
        if (!InsideRanges(point.frequency, ranges))
            continue;
        if (first == nullptr)
            first = &point;
        else if (point.intensity != first->intensity)
            return;
    }
    // No point in the ranges is not flatness, and CheckedSpectrum reports that case separately
    // too.
    if (first == nullptr)
        return;
    throw place.Refusal(std::string("the spectrum is flat: every measured point ") +
                        (ranges.empty() ? "" : "inside the fit ranges ") + "has the intensity " +
                        FormatShortest(first->intensity) + ", so there are no lines to fit");
}

// The index k runs over the unknowns first, then over a scale and baseline pair for each spectrum.
// With 3 unknowns and 2 spectra, k = 6 gives (6 - 3) / 2 = 1, the second spectrum, and an odd
// remainder, its baseline. The covariance uses the same numbering.
FittedValue FittedValueOf(const std::string& name, const FitOutcome& outcome, std::size_t k)
{
    FittedValue value;
    value.name = name;
    if (k < outcome.unknowns.size()) {
        value.value = outcome.unknowns[k];
        value.boundSide = outcome.boundSide[k];
        value.note = BoundNote(value.boundSide);
    } else {
        const LinearPart& part = outcome.linearParts[(k - outcome.unknowns.size()) / 2];
        value.value = (k - outcome.unknowns.size()) % 2 == 0 ? part.scale : part.baseline;
    }
    // The diagonal entry is the variance, so its root is the standard error.
    value.error = outcome.covarianceAvailable ? std::sqrt(outcome.Covariance(k, k)) : kNotANumber;
    return value;
}

std::vector<FittedPoint> FittedPointsOf(const std::vector<MeasuredPoint>& measured, const std::vector<bool>& used,
                                        const SimulationParameters& parameters, const CheckBoxStates& boxes,
                                        const LinearPart& linear)
{
    // Lives until the function returns, so it spans the preparation and every simulated point.
    const ModelFloatingPointScope modelEnvironment;
    SimulationState state;
    bool prepared = true;
    try {
        PrepareSimulation(parameters, boxes, state);
    } catch (const FloatingPointError&) {
        // The points are still returned, with their measured values but no fitted ones, so the
        // result keeps one entry per measured point.
        prepared = false;
    }
    std::vector<FittedPoint> points;
    points.reserve(measured.size());
    for (std::size_t i = 0; i < measured.size(); ++i) {
        // The fitted value starts as not a number and stays so when SimulatePoint throws; one
        // failing point does not stop the others.
        FittedPoint point{measured[i].frequency, measured[i].intensity, kNotANumber, kNotANumber, used[i]};
        try {
            if (prepared)
                point.fitted = linear.scale * SimulatePoint(point.frequency, parameters, state) + linear.baseline;
        } catch (const FloatingPointError&) {
        }
        // Not a number carries over from the fitted value to the residual.
        point.residual = point.measured - point.fitted;
        points.push_back(point);
    }
    return points;
}

namespace {

// The first of the outcome's numbers that is not finite, by what it is; empty when all are.
std::string FirstNonFinite(const FitOutcome& outcome, double rmsResidual)
{
    // The order of the tests decides which cause is named: unknowns, then scales and baselines,
    // then the statistics, and the covariance last.
    for (std::size_t j = 0; j < outcome.unknowns.size(); ++j)
        if (!std::isfinite(outcome.unknowns[j]))
            return "fitted value " + std::to_string(j + 1) + " is " + FormatShortest(outcome.unknowns[j]);
    for (std::size_t s = 0; s < outcome.linearParts.size(); ++s) {
        const LinearPart& part = outcome.linearParts[s];
        if (!std::isfinite(part.scale) || !std::isfinite(part.baseline))
            return "the scale or baseline" +
                   (outcome.linearParts.size() > 1 ? " of spectrum " + std::to_string(s + 1) : "") +
                   " is not a finite number";
    }
    if (!std::isfinite(outcome.reducedChiSquare))
        return "the reduced chi-square is " + FormatShortest(outcome.reducedChiSquare);
    if (!std::isfinite(rmsResidual))
        return "the RMS residual is " + FormatShortest(rmsResidual);
    std::string covariance;
    // A missing covariance is no failure in itself, so it is not searched. ForEach goes on through
    // the entries, and the test for an empty text keeps the first finding.
    if (outcome.covarianceAvailable)
        outcome.covariance.ForEach([&](std::size_t, std::size_t, double entry) {
            if (covariance.empty() && !std::isfinite(entry))
                covariance = "the covariance holds " + FormatShortest(entry);
        });
    return covariance;
}

void MarkFailed(FitSummary& summary, const std::string& why)
{
    summary.converged = false;
    summary.termination = FitTermination::Failure;
    // The right side is built before the assignment, so the solver's own message survives in
    // brackets.
    summary.solverMessage = "The result is not finite: " + why +
                            (summary.solverMessage.empty() ? "" : " (the solver: " + summary.solverMessage + ")");
}

} // namespace

void RefuseNonFinite(FitSummary& summary, const std::string& what, double value, double error)
{
    // A cancelled fit says so already, and a failed one has its reason.
    if (summary.termination == FitTermination::Cancelled || summary.termination == FitTermination::Failure)
        return;
    // A value fails when it is infinite or not a number, but an error only when infinite: not a
    // number there is how FittedValueOf marks errors that are unavailable. MarkFailed sets
    // Failure, so later calls return early and the first reason stands.
    if (!std::isfinite(value))
        MarkFailed(summary, what + " is " + FormatShortest(value));
    else if (std::isinf(error))
        MarkFailed(summary, "the standard error of " + what + " is " + FormatShortest(error));
}

FitSummary SummaryOf(const FitOutcome& outcome)
{
    FitSummary summary;
    summary.errorsAvailable = outcome.covarianceAvailable;
    summary.errorsNote = outcome.covarianceNote;
    summary.usedPoints = outcome.residuals.size();
    // The cost is half the sum of squared residuals, hence the 2: a cost of 8 over 4 points gives
    // the root of 16 / 4, which is 2.
    summary.rmsResidual = std::sqrt(2 * outcome.cost / static_cast<double>(summary.usedPoints));
    summary.reducedChiSquare = outcome.reducedChiSquare;
    summary.iterations = outcome.iterations;
    summary.termination = outcome.termination;
    summary.solverMessage = outcome.solverMessage;
    // Must be set before the check below, which may withdraw it; MarkFailed also needs the
    // solver's message already in place.
    summary.converged = outcome.termination == FitTermination::Converged;
    summary.rejectedSteps = outcome.modelFailures;
    // A cancelled fit says so already; any other with a number that is not finite has found nothing.
    if (outcome.termination != FitTermination::Cancelled)
        if (const std::string why = FirstNonFinite(outcome, summary.rmsResidual); !why.empty())
            MarkFailed(summary, why);
    return summary;
}

} // namespace velq
