#include "fit/Series.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"
#include "fit/FitAssembly.h"
#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

using Member = double SimulationParameters::*;

Member MemberOf(const FittableParameter& fittable)
{
    return kParameterTable[static_cast<int>(fittable.id)].member;
}

// Where a refusal of spectrum s applies: "'vt.txt' line 4" for a spectrum of a list, else "Spectrum 2".
RequestPlace PlaceOf(const SeriesRequest& request, std::size_t s)
{
    const SeriesSpectrum& spectrum = request.spectra[s];
    if (!request.listName.empty() && spectrum.line > 0)
        return {"'" + request.listName + "' line " + std::to_string(spectrum.line)};
    return {"Spectrum " + std::to_string(s + 1)};
}

// "'vt.txt' line 4: <what>" for a spectrum of a list, else "Spectrum 2: <what>".
FitError AtSpectrum(const SeriesRequest& request, std::size_t s, const std::string& what)
{
    return PlaceOf(request, s).Refusal(what);
}

// Where another spectrum stands, as a message refers back to it: "line 2", "spectrum 2".
std::string SpectrumReference(const SeriesRequest& request, std::size_t s)
{
    if (!request.listName.empty() && request.spectra[s].line > 0)
        return "line " + std::to_string(request.spectra[s].line);
    return "spectrum " + std::to_string(s + 1);
}

// "1 to 2000 K".
std::string TemperatureLimits(char separator)
{
    return FormatGeneral15(kLowestTemperature, separator) + " to " + FormatGeneral15(kHighestTemperature, separator) +
           " K";
}

// How the unknowns map onto each spectrum's parameters: the shared ones first, then dH and dS of an
// Eyring fit, then the per-spectrum ones spectrum after spectrum.
struct UnknownPlan {
    std::vector<Member> shared;
    bool eyring = false;
    std::size_t eyringIndex = 0; // dH; dS follows
    std::vector<Member> perSpectrum;
    std::size_t perSpectrumStart = 0;
    std::vector<double> temperatures;
    std::vector<SimulationParameters> bases; // the start parameters with each spectrum's own values

    std::size_t PerSpectrumIndex(std::size_t s, std::size_t j) const
    {
        return perSpectrumStart + s * perSpectrum.size() + j;
    }

    void ParametersOf(std::span<const double> unknowns, std::size_t s, SimulationParameters& parameters) const
    {
        parameters = bases[s];
        for (std::size_t j = 0; j < shared.size(); ++j)
            parameters.*shared[j] = unknowns[j];
        if (eyring)
            parameters.RT = EyringResidenceTime(unknowns[eyringIndex], unknowns[eyringIndex + 1], temperatures[s]);
        for (std::size_t j = 0; j < perSpectrum.size(); ++j)
            parameters.*perSpectrum[j] = unknowns[PerSpectrumIndex(s, j)];
    }
};

// The checked fittable parameter of each varied name, none twice in either list.
std::vector<const FittableParameter*> CheckedNames(const SeriesRequest& request)
{
    std::vector<const FittableParameter*> found;
    std::vector<std::string> seen;
    auto check = [&](const std::vector<VariedParameter>& list, bool shared) {
        for (const VariedParameter& varied : list) {
            const FittableParameter* fittable = &CheckedFittable(varied.name);
            const auto earlier = std::find(seen.begin(), seen.end(), varied.name);
            if (earlier != seen.end()) {
                const bool earlierShared = static_cast<std::size_t>(earlier - seen.begin()) < request.shared.size();
                throw FitError(earlierShared != shared ? varied.name + " is both shared and fitted per spectrum"
                                                       : varied.name + " is varied twice");
            }
            if (request.eyring && fittable->id == ParameterId::RT)
                throw FitError("RT cannot be varied in an Eyring fit: it follows from the activation enthalpy and "
                               "entropy at each temperature");
            seen.push_back(varied.name);
            found.push_back(fittable);
        }
    };
    check(request.shared, true);
    check(request.perSpectrum, false);
    if (found.empty() && !request.eyring)
        throw FitError("No parameter is varied: choose at least one to fit");
    return found;
}

// Each spectrum's parameters: the start parameters with its own values in place.
std::vector<SimulationParameters> SpectrumBases(const SeriesRequest& request)
{
    std::vector<SimulationParameters> bases;
    for (std::size_t s = 0; s < request.spectra.size(); ++s) {
        SimulationParameters parameters = request.start;
        std::vector<std::string> seen;
        for (const auto& own : request.spectra[s].own) {
            // Named copies, not structured bindings: a lambda below uses the name.
            const std::string& name = own.first;
            const double value = own.second;
            const FittableParameter* fittable = FindFittable(name);
            if (fittable == nullptr)
                throw AtSpectrum(request, s,
                                 "'" + name + "' cannot be set for one spectrum: its own values can be " +
                                     FittableNames());
            if (std::find(seen.begin(), seen.end(), name) != seen.end())
                throw AtSpectrum(request, s, name + " is given twice");
            if (std::any_of(request.shared.begin(), request.shared.end(),
                            [&](const VariedParameter& shared) { return shared.name == name; }))
                throw AtSpectrum(request, s, name + " is shared by the series, so it has one start value for all");
            if (!std::isfinite(value))
                throw AtSpectrum(request, s, "the value of " + name + " is not a finite number");
            seen.push_back(name);
            parameters.*MemberOf(*fittable) = value;
        }
        bases.push_back(parameters);
    }
    return bases;
}

// The start values of an Eyring fit, by the first way that works:
// - dH and dS as the request gives them (both);
// - the fit with RT per spectrum instead: its activation parameters, and its shared and per-spectrum
//   values for the unknowns of the same names. From one exchange time for every temperature the
//   Eyring fit itself often does not find its way, where a rate of each spectrum's own does;
// - the straight line through the start rates 1/RT of the spectra, each weighted alike.
// The shared and per-spectrum starts are replaced by the first fit's values when it is used.
struct EyringStartValues {
    double enthalpy = 0;
    double entropy = 0;
    std::string origin;
};

EyringStartValues EyringStart(const SeriesRequest& request, const std::vector<SimulationParameters>& bases,
                              std::vector<double>& sharedStarts, std::vector<double>& perSpectrumStarts)
{
    EyringStartValues start;
    if (request.startEnthalpy && request.startEntropy) {
        start = {*request.startEnthalpy, *request.startEntropy, "from the given start values"};
    } else {
        SeriesRequest first = request;
        first.eyring = false;
        first.coalescenceTemperature.reset();
        first.perSpectrum.insert(first.perSpectrum.begin(), VariedParameter{"RT", 0.0, {}});
        std::optional<SeriesResult> rates;
        try {
            rates = FitSeries(first);
        } catch (const VelqError&) {
            // The line through the start rates below, or its own error.
        }
        if (rates && rates->converged && rates->activation) {
            start = {rates->activation->parameters.enthalpy, rates->activation->parameters.entropy,
                     "from the fit with RT per spectrum"};
            for (std::size_t j = 0; j < sharedStarts.size(); ++j)
                sharedStarts[j] = rates->shared[j].value;
            const std::size_t m = request.perSpectrum.size();
            for (std::size_t s = 0; s < rates->spectra.size(); ++s)
                for (std::size_t j = 0; j < m; ++j)
                    perSpectrumStarts[s * m + j] = rates->spectra[s].values[1 + j].value;
        } else {
            std::vector<EyringPoint> points;
            for (std::size_t s = 0; s < bases.size(); ++s) {
                if (!(bases[s].RT > 0) || !std::isfinite(bases[s].RT))
                    throw AtSpectrum(request, s,
                                     "the Eyring fit starts from the rates 1/RT, and RT = " +
                                         FormatGeneral15(bases[s].RT, request.decimalSeparator) +
                                         " is not above 0: give RT or start values of dH and dS");
                points.push_back({request.spectra[s].temperature, 1 / bases[s].RT, 1 / bases[s].RT});
            }
            const EyringLine line = FitEyringLine(points);
            start = {line.activation.enthalpy, line.activation.entropy,
                     "from the straight line through the start rates 1/RT"};
        }
        start.enthalpy = request.startEnthalpy.value_or(start.enthalpy);
        start.entropy = request.startEntropy.value_or(start.entropy);
    }
    if (!std::isfinite(start.enthalpy) || !std::isfinite(start.entropy))
        throw FitError("The start values of dH and dS must be finite numbers");
    return start;
}

// The spectrum's points at the fitted values and their RMS residual over the used ones.
void AddFittedPoints(const SeriesRequest& request, std::size_t s, const std::vector<bool>& used,
                     const LinearPart& linear, SeriesSpectrumResult& result)
{
    result.points = FittedPointsOf(request.spectra[s].measured, used, result.parameters, request.boxes, linear);
    double sum = 0;
    for (const FittedPoint& point : result.points)
        if (point.used) {
            sum += point.residual * point.residual;
            ++result.usedPoints;
        }
    result.rmsResidual = std::sqrt(sum / static_cast<double>(result.usedPoints));
}

// k = 1/RT with dk = dRT / RT^2.
DerivedValue RateOfResidenceTime(double RT, double error)
{
    return {1 / RT, error / (RT * RT)};
}

// The spectra's DELTA when it is one for the series, for the coalescence rate; empty with a note
// otherwise.
std::optional<double> SeriesShiftDifference(const SeriesRequest& request, const SeriesResult& result, std::string& note)
{
    for (const FittedValue& shared : result.shared)
        if (shared.name == "DELTA")
            return shared.value;
    if (std::any_of(request.perSpectrum.begin(), request.perSpectrum.end(),
                    [](const VariedParameter& varied) { return varied.name == "DELTA"; })) {
        note = "DELTA is fitted per spectrum: give the coalescence temperature";
        return std::nullopt;
    }
    for (const SeriesSpectrumResult& spectrum : result.spectra)
        if (spectrum.parameters.DELTA != result.spectra.front().parameters.DELTA) {
            note = "DELTA differs between the spectra: give the coalescence temperature";
            return std::nullopt;
        }
    return result.spectra.front().parameters.DELTA;
}

void AddFreeEnergies(const SeriesRequest& request, const SeriesResult& result, SeriesActivation& activation)
{
    const ActivationParameters& a = activation.parameters;
    activation.gibbsAtStandard = GibbsEnergyOfActivation(a, kStandardTemperature);
    if (request.coalescenceTemperature) {
        const double T = *request.coalescenceTemperature;
        const DerivedValue logRate = LogEyringRate(a, T);
        activation.coalescence =
            CoalescenceResult{false, std::exp(logRate.value), {T, 0}, GibbsEnergyOfActivation(a, T)};
        return;
    }
    const std::optional<double> delta = SeriesShiftDifference(request, result, activation.coalescenceNote);
    if (!delta)
        return;
    const double rate = CoalescenceRate(*delta);
    if (!(rate > 0)) {
        activation.coalescenceNote = "DELTA is 0: there are no two lines to coalesce";
        return;
    }
    const std::optional<CoalescenceEstimate> estimate = EstimateCoalescence(a, rate);
    if (!estimate) {
        activation.coalescenceNote = "No temperature has the coalescence rate " +
                                     FormatGeneral15(rate, request.decimalSeparator) +
                                     " s^-1 by the fitted activation parameters";
        return;
    }
    activation.coalescence = CoalescenceResult{true, rate, estimate->temperature, estimate->gibbsEnergy};
}

// What the series derives from the fit (rates, activation parameters, free energies) is held to the
// rule of every fit's own values: a number that is not finite is no result.
void RefuseNonFiniteResults(SeriesResult& result)
{
    for (const SeriesSpectrumResult& spectrum : result.spectra)
        RefuseNonFinite(result, "the rate of " + spectrum.name, spectrum.rate.value, spectrum.rate.error);
    if (!result.activation)
        return;
    const SeriesActivation& activation = *result.activation;
    const ActivationParameters& a = activation.parameters;
    RefuseNonFinite(result, "dH", a.enthalpy, a.EnthalpyError());
    RefuseNonFinite(result, "dS", a.entropy, a.EntropyError());
    if (result.errorsAvailable)
        RefuseNonFinite(result, "the correlation of dH and dS", a.covariance / (a.EnthalpyError() * a.EntropyError()),
                        0);
    RefuseNonFinite(result, "dG(298.15 K)", activation.gibbsAtStandard.value, activation.gibbsAtStandard.error);
    if (activation.coalescence) {
        RefuseNonFinite(result, "Tc", activation.coalescence->temperature.value,
                        activation.coalescence->temperature.error);
        RefuseNonFinite(result, "dG(Tc)", activation.coalescence->gibbsEnergy.value,
                        activation.coalescence->gibbsEnergy.error);
    }
}

} // namespace

const FittedValue& SeriesSpectrumResult::Value(std::string_view name) const
{
    return FindFittedValue(values, name);
}

const FittedValue& SeriesResult::Shared(std::string_view name) const
{
    return FindFittedValue(shared, name);
}

std::vector<std::string> SeriesResult::PerSpectrumNames() const
{
    std::vector<std::string> names;
    if (spectra.empty())
        return names;
    for (const FittedValue& value : spectra.front().values)
        if (value.name != "scale" && value.name != "baseline")
            names.push_back(value.name);
    return names;
}

const char* RateSourceText(RateSource source)
{
    switch (source) {
    case RateSource::Shared:
        return "Shared";
    case RateSource::PerSpectrum:
        return "Per spectrum";
    case RateSource::Eyring:
        return "Eyring";
    case RateSource::Fixed:
        break;
    }
    return "Fixed";
}

void CheckSeriesTemperatures(const SeriesRequest& request)
{
    const char separator = request.decimalSeparator;
    for (std::size_t s = 0; s < request.spectra.size(); ++s) {
        const double T = request.spectra[s].temperature;
        if (!(T >= kLowestTemperature && T <= kHighestTemperature))
            throw AtSpectrum(request, s,
                             "the temperature " + FormatGeneral15(T, separator) + " K lies outside " +
                                 TemperatureLimits(separator) + ", which a spectrometer reaches");
        for (std::size_t r = 0; r < s; ++r)
            if (std::fabs(request.spectra[r].temperature - T) <= kSameTemperature)
                throw AtSpectrum(request, s,
                                 "the temperature " + FormatGeneral15(T, separator) + " K is that of " +
                                     SpectrumReference(request, r) +
                                     " already: each spectrum of a series needs a temperature of its own");
    }
    if (const std::optional<double> Tc = request.coalescenceTemperature;
        Tc && !(*Tc >= kLowestTemperature && *Tc <= kHighestTemperature))
        throw FitError("The coalescence temperature must lie within " + TemperatureLimits(separator) + ", not " +
                       FormatGeneral15(*Tc, separator) + " K");
    if (request.eyring && request.spectra.size() == 1)
        throw AtSpectrum(request, 0,
                         "an Eyring fit needs spectra at two temperatures at least, and this is the only "
                         "spectrum");
}

namespace {

// A refusal of the whole series: "'vt.txt': <what>" for the spectra of a list, else <what>.
FitError OfTheSeries(const SeriesRequest& request, const std::string& what)
{
    return FitError(request.listName.empty() ? what : "'" + request.listName + "': " + what);
}

SeriesResult SolveSeries(const SeriesRequest& request)
{
    if (request.spectra.empty())
        throw FitError("The series has no spectra");
    CheckSeriesTemperatures(request);
    const std::vector<const FittableParameter*> fittables = CheckedNames(request);
    const std::size_t S = request.spectra.size();
    const char separator = request.decimalSeparator;

    auto plan = std::make_shared<UnknownPlan>();
    plan->bases = SpectrumBases(request);
    for (const SeriesSpectrum& spectrum : request.spectra)
        plan->temperatures.push_back(spectrum.temperature);

    // The unknowns: the shared ones, dH and dS of an Eyring fit, then the per-spectrum ones spectrum by
    // spectrum. Every start is checked, and every spectrum, before an Eyring fit looks for its start.
    std::vector<FitUnknown> sharedUnknowns;
    std::vector<double> sharedStarts;
    for (std::size_t j = 0; j < request.shared.size(); ++j) {
        const FitUnknown unknown = CheckedUnknown(request.shared[j], separator);
        const Member member = MemberOf(*fittables[j]);
        CheckStartValue(request.start.*member, unknown, RequestPlace{}, separator);
        plan->shared.push_back(member);
        sharedUnknowns.push_back(unknown);
        sharedStarts.push_back(request.start.*member);
    }
    std::vector<FitUnknown> perSpectrum;
    for (std::size_t j = 0; j < request.perSpectrum.size(); ++j) {
        const VariedParameter& varied = request.perSpectrum[j];
        perSpectrum.push_back(CheckedUnknown(varied, separator));
        plan->perSpectrum.push_back(MemberOf(*fittables[request.shared.size() + j]));
    }
    std::vector<FitUnknown> perSpectrumUnknowns;
    std::vector<double> perSpectrumStarts;
    for (std::size_t s = 0; s < S; ++s)
        for (std::size_t j = 0; j < perSpectrum.size(); ++j) {
            const double value = plan->bases[s].*plan->perSpectrum[j];
            CheckStartValue(value, perSpectrum[j], PlaceOf(request, s), separator);
            FitUnknown unknown = perSpectrum[j];
            unknown.name += " of spectrum " + std::to_string(s + 1);
            perSpectrumUnknowns.push_back(unknown);
            perSpectrumStarts.push_back(value);
        }
    FitLayout layout;
    std::vector<std::vector<bool>> used(S);
    for (std::size_t s = 0; s < S; ++s)
        layout.spectra.push_back(CheckedSpectrum(request.spectra[s].measured, request.ranges, request.boxes,
                                                 request.perSpectrum.size() + 2,
                                                 "values of this spectrum's own (its per-spectrum parameters, scale "
                                                 "and baseline): it needs more points than values",
                                                 PlaceOf(request, s), used[s]));

    std::vector<double> start;
    std::vector<std::string> valueNames;
    auto addUnknowns = [&](const std::vector<FitUnknown>& unknowns, const std::vector<double>& values) {
        for (std::size_t k = 0; k < unknowns.size(); ++k) {
            layout.unknowns.push_back(unknowns[k]);
            start.push_back(values[k]);
            valueNames.push_back(unknowns[k].name);
        }
    };
    std::string eyringOrigin;
    if (request.eyring) {
        const EyringStartValues eyring = EyringStart(request, plan->bases, sharedStarts, perSpectrumStarts);
        addUnknowns(sharedUnknowns, sharedStarts);
        plan->eyring = true;
        plan->eyringIndex = layout.unknowns.size();
        addUnknowns({FitUnknown{kEnthalpyName, kTypicalEnthalpy}, FitUnknown{kEntropyName, kTypicalEntropy}},
                    {eyring.enthalpy, eyring.entropy});
        eyringOrigin = eyring.origin;
    } else {
        addUnknowns(sharedUnknowns, sharedStarts);
    }
    plan->perSpectrumStart = layout.unknowns.size();
    addUnknowns(perSpectrumUnknowns, perSpectrumStarts);
    layout.parametersOf = [plan](std::span<const double> unknowns, std::size_t s, SimulationParameters& parameters) {
        plan->ParametersOf(unknowns, s, parameters);
    };
    // A spectrum's residuals depend on the shared unknowns and its own, nothing else.
    for (std::size_t s = 0; s < S; ++s) {
        std::vector<std::size_t> unknownsOf(plan->perSpectrumStart);
        std::iota(unknownsOf.begin(), unknownsOf.end(), std::size_t{0});
        for (std::size_t j = 0; j < plan->perSpectrum.size(); ++j)
            unknownsOf.push_back(plan->PerSpectrumIndex(s, j));
        layout.unknownsOfSpectrum.push_back(std::move(unknownsOf));
    }

    FitOutcome outcome;
    try {
        outcome = SolveFit(layout, start, request.control);
    } catch (const FitError& error) {
        throw OfTheSeries(request, error.what());
    }

    SeriesResult result;
    static_cast<FitSummary&>(result) = SummaryOf(outcome);
    result.eyringStart = eyringOrigin;
    const std::size_t p = outcome.unknowns.size();
    for (std::size_t s = 0; s < S; ++s) {
        valueNames.push_back("scale of spectrum " + std::to_string(s + 1));
        valueNames.push_back("baseline of spectrum " + std::to_string(s + 1));
    }
    result.valueNames = valueNames;
    for (std::size_t k = 0; k < plan->perSpectrumStart; ++k)
        result.shared.push_back(FittedValueOf(layout.unknowns[k].name, outcome, k));

    const bool rtPerSpectrum = std::find(plan->perSpectrum.begin(), plan->perSpectrum.end(),
                                         &SimulationParameters::RT) != plan->perSpectrum.end();
    const bool rtShared =
        std::find(plan->shared.begin(), plan->shared.end(), &SimulationParameters::RT) != plan->shared.end();
    result.rateSource = request.eyring  ? RateSource::Eyring
                        : rtPerSpectrum ? RateSource::PerSpectrum
                        : rtShared      ? RateSource::Shared
                                        : RateSource::Fixed;

    if (request.eyring) {
        SeriesActivation activation;
        ActivationParameters& a = activation.parameters;
        const std::size_t e = plan->eyringIndex;
        a.enthalpy = outcome.unknowns[e];
        a.entropy = outcome.unknowns[e + 1];
        a.enthalpyVariance = outcome.Covariance(e, e);
        a.entropyVariance = outcome.Covariance(e + 1, e + 1);
        a.covariance = outcome.Covariance(e, e + 1);
        result.activation = activation;
    }

    const ModelFloatingPointScope modelEnvironment; // the Eyring form's RT reads the flags
    for (std::size_t s = 0; s < S; ++s) {
        SeriesSpectrumResult spectrum;
        spectrum.name = request.spectra[s].name;
        spectrum.line = request.spectra[s].line;
        spectrum.temperature = request.spectra[s].temperature;
        plan->ParametersOf(outcome.unknowns, s, spectrum.parameters);
        for (std::size_t j = 0; j < plan->perSpectrum.size(); ++j) {
            spectrum.values.push_back(
                FittedValueOf(request.perSpectrum[j].name, outcome, plan->PerSpectrumIndex(s, j)));
        }
        spectrum.values.push_back(FittedValueOf("scale", outcome, p + 2 * s));
        spectrum.values.push_back(FittedValueOf("baseline", outcome, p + 2 * s + 1));
        switch (result.rateSource) {
        case RateSource::Eyring: {
            const DerivedValue logRate = LogEyringRate(result.activation->parameters, spectrum.temperature);
            const double rate = std::exp(logRate.value);
            spectrum.rate = {rate, rate * logRate.error};
            break;
        }
        case RateSource::PerSpectrum:
            spectrum.rate = RateOfResidenceTime(spectrum.parameters.RT, spectrum.Value("RT").error);
            break;
        case RateSource::Shared:
            spectrum.rate = RateOfResidenceTime(spectrum.parameters.RT, result.Shared("RT").error);
            break;
        case RateSource::Fixed:
            spectrum.rate = {1 / spectrum.parameters.RT, kNotANumber};
            break;
        }
        AddFittedPoints(request, s, used[s], outcome.linearParts[s], spectrum);
        result.spectra.push_back(std::move(spectrum));
    }

    if (result.rateSource == RateSource::PerSpectrum) {
        if (S < 2) {
            result.activationNote = "One temperature: the activation parameters need rates at two at least";
        } else if (!result.errorsAvailable) {
            result.activationNote = "The rates have no standard errors, so the Eyring line cannot be weighted";
        } else {
            try {
                SeriesActivation activation;
                activation.line = FitEyringLine(EyringPointsOf(result));
                activation.parameters = activation.line->activation;
                result.activation = activation;
            } catch (const FitError& error) {
                result.activationNote = error.what();
            }
        }
    } else if (result.rateSource == RateSource::Shared) {
        result.activationNote = "RT is shared by the series: one rate for every temperature gives no activation "
                                "parameters";
    } else if (result.rateSource == RateSource::Fixed) {
        result.activationNote = "RT is not fitted: fit it per spectrum, or use the Eyring form, for the activation "
                                "parameters";
    }
    if (result.activation)
        AddFreeEnergies(request, result, *result.activation);
    RefuseNonFiniteResults(result);
    // The largest part of a long series' result (the square of its values): moved, not copied.
    result.covariance = std::move(outcome.covariance);
    return result;
}

} // namespace

SeriesResult FitSeries(const SeriesRequest& request)
{
    // An allocation that fails anywhere (the spectra's points, the layout, the result's covariance)
    // ends the fit with a message, not with the program.
    try {
        return SolveSeries(request);
    } catch (const std::bad_alloc&) {
        std::size_t points = 0;
        for (const SeriesSpectrum& spectrum : request.spectra)
            points += spectrum.measured.size();
        throw OfTheSeries(request, "there is not enough memory for a series of " +
                                       std::to_string(request.spectra.size()) + " spectra and " +
                                       std::to_string(points) + " points");
    }
}

std::vector<EyringPoint> EyringPointsOf(const SeriesResult& result)
{
    std::vector<EyringPoint> points;
    if (result.rateSource == RateSource::Fixed)
        return points;
    for (const SeriesSpectrumResult& spectrum : result.spectra)
        points.push_back({spectrum.temperature, spectrum.rate.value, spectrum.rate.error});
    return points;
}

std::vector<SeriesSpectrum> ReadSeriesSpectra(const SeriesList& list, const std::string& listPath)
{
    std::vector<SeriesSpectrum> series;
    for (const SeriesListEntry& entry : list.entries) {
        MeasuredSpectrum measured;
        try {
            measured = ReadMeasuredSpectrum(entry.path);
        } catch (const VelqError& error) {
            ThrowFileFormatError(listPath, entry.line, error.what());
        }
        SeriesSpectrum spectrum;
        spectrum.name = entry.file;
        spectrum.line = entry.line;
        if (entry.temperature)
            spectrum.temperature = *entry.temperature;
        else if (measured.meta.temperature)
            spectrum.temperature = measured.meta.temperature->InKelvin();
        else
            ThrowFileFormatError(listPath, entry.line,
                                 "no temperature: the line gives none, and " + QuotedExcerpt(entry.file) +
                                     " does not say at which it was measured");
        for (std::size_t i = 0; i < measured.frequency.size(); ++i)
            spectrum.measured.push_back({measured.frequency[i], measured.intensity[i]});
        spectrum.own = entry.own;
        spectrum.warnings = measured.warnings;
        series.push_back(std::move(spectrum));
    }
    return series;
}

void ApplySeriesStudy(const SeriesStudy& study, SeriesRequest& request)
{
    request.shared.clear();
    request.perSpectrum.clear();
    for (const SeriesParameterChoice& choice : study.parameters) {
        if (choice.role == SeriesRole::Fixed || (study.eyring && choice.name == "RT"))
            continue;
        (choice.role == SeriesRole::Shared ? request.shared : request.perSpectrum)
            .push_back({choice.name, choice.lower, choice.upper});
    }
    request.eyring = study.eyring;
    request.ranges.clear();
    for (const auto& [low, high] : study.ranges)
        request.ranges.push_back({low, high});
    request.coalescenceTemperature = study.coalescenceTemperature;
}

std::vector<SeriesSpectrum> ReadSeries(const std::string& listPath)
{
    // The list's numbers read alike everywhere; the separator only converts the texts of its set.
    return ReadSeriesSpectra(ReadSeriesList(listPath, '.'), listPath);
}

} // namespace velq
