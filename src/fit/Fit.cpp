/*
 * Puts a fit's parameter domains, endings and error methods into words for messages and reports,
 * and finds fitted values by name, FitResult::Value handing its own list to the free lookup.
 */
#include "fit/Fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fit/FitAssembly.h"
#include "text/NumberText.h"

namespace velq {

std::string DomainText(const FittableParameter& fittable)
{
    // The id doubles as the index into kParameterTable, so the table's order must follow
    // ParameterId.
    const std::string name(kParameterTable[static_cast<int>(fittable.id)].name);
    const bool low = std::isfinite(fittable.domainLow), high = std::isfinite(fittable.domainHigh);
    if (low && high)
        return name + " from " + FormatShortest(fittable.domainLow) + " to " + FormatShortest(fittable.domainHigh);
    if (low)
        return name + " >= " + FormatShortest(fittable.domainLow);
    if (high)
        return name + " <= " + FormatShortest(fittable.domainHigh);
    return name + " any value";
}

const FittedValue& FindFittedValue(const std::vector<FittedValue>& values, std::string_view name)
{
    // The first match wins, and the reference points into the caller's vector, so it holds only
    // while that vector is unchanged.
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
    // Failure and a value outside the enumeration share the text after the switch.
    case FitTermination::Failure:
        break;
    }
    return "Failed";
}

const char* ErrorMethodText(ErrorMethod method)
{
    switch (method) {
    case ErrorMethod::Profile:
        return "profile";
    case ErrorMethod::MonteCarlo:
        return "Monte Carlo";
    // Automatic has no text of its own and reads as covariance.
    case ErrorMethod::Automatic:
    case ErrorMethod::Covariance:
        break;
    }
    return "covariance";
}

} // namespace velq
