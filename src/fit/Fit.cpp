#include "fit/Fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fit/FitAssembly.h"

namespace velq {

namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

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
    case FitTermination::Failure:
        break;
    }
    return "Failed";
}

FitResult FitSpectrum(const FitRequest& request)
{
    if (request.varied.empty())
        throw FitError("No parameter is varied: choose at least one to fit");
    const RequestPlace wholeFit;
    FitLayout layout;
    std::vector<bool> used;
    layout.spectra.push_back(CheckedSpectrum(request.measured, request.ranges, request.boxes, request.varied.size() + 2,
                                             "fitted values (the varied parameters, the scale and the baseline): "
                                             "the fit needs more points than values",
                                             wholeFit, used));
    std::vector<double SimulationParameters::*> members;
    std::vector<double> start;
    for (const VariedParameter& varied : request.varied) {
        const FittableParameter& fittable = CheckedFittable(varied.name);
        double SimulationParameters::*member = kParameterTable[static_cast<int>(fittable.id)].member;
        if (std::find(members.begin(), members.end(), member) != members.end())
            throw FitError(varied.name + " is varied twice");
        members.push_back(member);
        start.push_back(request.start.*member);
        layout.unknowns.push_back(CheckedUnknown(varied, request.decimalSeparator));
        CheckStartValue(start.back(), layout.unknowns.back(), wholeFit, request.decimalSeparator);
    }
    layout.parametersOf = [base = request.start, members](std::span<const double> unknowns, std::size_t,
                                                          SimulationParameters& parameters) {
        parameters = base;
        for (std::size_t j = 0; j < members.size(); ++j)
            parameters.*members[j] = unknowns[j];
    };

    const FitOutcome outcome = SolveFit(layout, start, request.control);

    FitResult result;
    static_cast<FitSummary&>(result) = SummaryOf(outcome);
    result.parameters = request.start;
    for (std::size_t j = 0; j < members.size(); ++j)
        result.parameters.*members[j] = outcome.unknowns[j];
    const std::size_t n = outcome.ValueCount();
    for (std::size_t k = 0; k < n; ++k)
        result.values.push_back(FittedValueOf(k < members.size()    ? request.varied[k].name
                                              : k == members.size() ? "scale"
                                                                    : "baseline",
                                              outcome, k));
    result.correlation.assign(n * n, kNotANumber);
    for (std::size_t i = 0; outcome.covarianceAvailable && i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            result.correlation[i * n + j] =
                outcome.Covariance(i, j) / std::sqrt(outcome.Covariance(i, i) * outcome.Covariance(j, j));
    result.points = FittedPointsOf(request.measured, used, result.parameters, request.boxes, outcome.linearParts[0]);
    return result;
}

} // namespace velq
