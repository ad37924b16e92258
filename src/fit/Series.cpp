#include "fit/Series.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"
#include "files/SafeFile.h"
#include "fit/FitError.h"
#include "fit/Simulation.h"
#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

using Member = double SimulationParameters::*;

const FittableParameter* FindFittable(std::string_view name)
{
    for (const FittableParameter& fittable : kFittableParameters)
        if (name == kParameterTable[static_cast<int>(fittable.id)].name)
            return &fittable;
    return nullptr;
}

Member MemberOf(const FittableParameter& fittable)
{
    return kParameterTable[static_cast<int>(fittable.id)].member;
}

std::string FittableNames()
{
    std::string names;
    for (const FittableParameter& fittable : kFittableParameters)
        names += (names.empty() ? "" : ", ") + std::string(kParameterTable[static_cast<int>(fittable.id)].name);
    return names;
}

// "'vt.txt' line 4: <what>" for a spectrum of a list, else "Spectrum 2: <what>".
std::string AtSpectrum(const SeriesRequest& request, std::size_t s, const std::string& what)
{
    const SeriesSpectrum& spectrum = request.spectra[s];
    if (!request.listName.empty() && spectrum.line > 0)
        return FileFormatMessage(request.listName, spectrum.line, what);
    return "Spectrum " + std::to_string(s + 1) + ": " + what;
}

// Where another spectrum stands, as a message refers back to it: "line 2", "spectrum 2".
std::string SpectrumReference(const SeriesRequest& request, std::size_t s)
{
    if (!request.listName.empty() && request.spectra[s].line > 0)
        return "line " + std::to_string(request.spectra[s].line);
    return "spectrum " + std::to_string(s + 1);
}

bool InsideRanges(double frequency, const std::vector<FrequencyRange>& ranges)
{
    if (ranges.empty())
        return true;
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

// The bounds of a varied parameter checked against each other; the start values are checked per
// spectrum later.
FitUnknown UnknownOf(const VariedParameter& varied, const FittableParameter& fittable, const std::string& name,
                     char separator)
{
    if ((varied.lower && !std::isfinite(*varied.lower)) || (varied.upper && !std::isfinite(*varied.upper)))
        throw FitError("The bounds of " + varied.name + " must be finite numbers");
    if (varied.lower && varied.upper && !(*varied.lower < *varied.upper))
        throw FitError("The lower bound " + FormatGeneral15(*varied.lower, separator) + " of " + varied.name +
                       " must lie below its upper bound " + FormatGeneral15(*varied.upper, separator));
    return FitUnknown{name, fittable.typicalScale, varied.lower.value_or(-kInfinity), varied.upper.value_or(kInfinity)};
}

// "" when the start value lies within the unknown's bounds, else what is wrong.
std::string StartOutsideBounds(const std::string& name, double start, const FitUnknown& unknown, char separator)
{
    auto number = [&](double value) { return FormatGeneral15(value, separator); };
    if (start < unknown.lower)
        return "the start value " + number(start) + " of " + name + " lies below its lower bound " +
               number(unknown.lower);
    if (start > unknown.upper)
        return "the start value " + number(start) + " of " + name + " lies above its upper bound " +
               number(unknown.upper);
    return "";
}

std::string Capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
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
            const FittableParameter* fittable = FindFittable(varied.name);
            if (fittable == nullptr)
                throw FitError("'" + varied.name + "' cannot be fitted: the fitted parameters are " + FittableNames());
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
                throw FitError(AtSpectrum(request, s,
                                          "'" + name + "' cannot be set for one spectrum: its own values can be " +
                                              FittableNames()));
            if (std::find(seen.begin(), seen.end(), name) != seen.end())
                throw FitError(AtSpectrum(request, s, name + " is given twice"));
            if (std::any_of(request.shared.begin(), request.shared.end(),
                            [&](const VariedParameter& shared) { return shared.name == name; }))
                throw FitError(
                    AtSpectrum(request, s, name + " is shared by the series, so it has one start value for all"));
            if (!std::isfinite(value))
                throw FitError(AtSpectrum(request, s, "the value of " + name + " is not a finite number"));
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
                    throw FitError(AtSpectrum(request, s,
                                              "the Eyring fit starts from the rates 1/RT, and RT = " +
                                                  FormatGeneral15(bases[s].RT, request.decimalSeparator) +
                                                  " is not above 0: give RT or start values of dH and dS"));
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

// The spectrum's used points as the fit takes them, after checking that it has enough.
SpectrumToFit SpectrumOf(const SeriesRequest& request, std::size_t s, std::vector<bool>& used)
{
    const SeriesSpectrum& series = request.spectra[s];
    if (series.measured.empty())
        throw FitError(AtSpectrum(request, s, "the measured spectrum has no points"));
    SpectrumToFit spectrum;
    spectrum.boxes = request.boxes;
    used.assign(series.measured.size(), false);
    for (std::size_t i = 0; i < series.measured.size(); ++i) {
        const MeasuredPoint& point = series.measured[i];
        if (!std::isfinite(point.frequency) || !std::isfinite(point.intensity))
            throw FitError(
                AtSpectrum(request, s, "measured point " + std::to_string(i + 1) + " is not a pair of finite numbers"));
        used[i] = InsideRanges(point.frequency, request.ranges);
        if (used[i]) {
            spectrum.frequencies.push_back(point.frequency);
            spectrum.intensities.push_back(point.intensity);
        }
    }
    const std::size_t own = request.perSpectrum.size() + 2;
    if (spectrum.frequencies.empty())
        throw FitError(AtSpectrum(request, s, "no measured point lies inside the fit ranges"));
    if (spectrum.frequencies.size() <= own)
        throw FitError(AtSpectrum(request, s,
                                  std::to_string(spectrum.frequencies.size()) + " measured points are fitted for " +
                                      std::to_string(own) +
                                      " values of this spectrum's own (its per-spectrum parameters, scale and "
                                      "baseline): it needs more points than values"));
    return spectrum;
}

FittedValue ValueOf(const std::string& name, const FitOutcome& outcome, std::size_t k)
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
    value.error = outcome.covarianceAvailable ? std::sqrt(outcome.Covariance(k, k)) : kNotANumber;
    return value;
}

// Every measured point of spectrum s at its fitted parameters, the unused ones too; a point where the
// model cannot be computed gets no fitted value.
void FittedPoints(const SeriesRequest& request, std::size_t s, const std::vector<bool>& used, const LinearPart& linear,
                  SeriesSpectrumResult& result)
{
    SimulationState state;
    bool prepared = true;
    try {
        PrepareSimulation(result.parameters, request.boxes, state);
    } catch (const FloatingPointError&) {
        prepared = false;
    }
    double sum = 0;
    for (std::size_t i = 0; i < request.spectra[s].measured.size(); ++i) {
        const MeasuredPoint& measured = request.spectra[s].measured[i];
        FittedPoint point{measured.frequency, measured.intensity, kNotANumber, kNotANumber, used[i]};
        try {
            if (prepared)
                point.fitted =
                    linear.scale * SimulatePoint(point.frequency, result.parameters, state) + linear.baseline;
        } catch (const FloatingPointError&) {
        }
        point.residual = point.measured - point.fitted;
        if (used[i]) {
            sum += point.residual * point.residual;
            ++result.usedPoints;
        }
        result.points.push_back(point);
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

} // namespace

const FittedValue& SeriesSpectrumResult::Value(std::string_view name) const
{
    return FindFittedValue(values, name);
}

const FittedValue& SeriesResult::Shared(std::string_view name) const
{
    return FindFittedValue(shared, name);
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
        if (!(T > 0) || !std::isfinite(T))
            throw FitError(
                AtSpectrum(request, s, "the temperature " + FormatGeneral15(T, separator) + " K is not above 0 K"));
        for (std::size_t r = 0; r < s; ++r)
            if (std::fabs(request.spectra[r].temperature - T) <= kSameTemperature)
                throw FitError(AtSpectrum(request, s,
                                          "the temperature " + FormatGeneral15(T, separator) + " K is that of " +
                                              SpectrumReference(request, r) +
                                              " already: each spectrum of a series needs a temperature of its own"));
    }
    if (request.eyring && request.spectra.size() == 1)
        throw FitError(AtSpectrum(request, 0,
                                  "an Eyring fit needs spectra at two temperatures at least, and this is the only "
                                  "spectrum"));
}

SeriesResult FitSeries(const SeriesRequest& request)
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
        const FitUnknown unknown = UnknownOf(request.shared[j], *fittables[j], request.shared[j].name, separator);
        const Member member = MemberOf(*fittables[j]);
        const std::string outside = StartOutsideBounds(unknown.name, request.start.*member, unknown, separator);
        if (!outside.empty())
            throw FitError(Capitalised(outside));
        plan->shared.push_back(member);
        sharedUnknowns.push_back(unknown);
        sharedStarts.push_back(request.start.*member);
    }
    std::vector<FitUnknown> perSpectrum;
    for (std::size_t j = 0; j < request.perSpectrum.size(); ++j) {
        const VariedParameter& varied = request.perSpectrum[j];
        perSpectrum.push_back(UnknownOf(varied, *fittables[request.shared.size() + j], varied.name, separator));
        plan->perSpectrum.push_back(MemberOf(*fittables[request.shared.size() + j]));
    }
    std::vector<FitUnknown> perSpectrumUnknowns;
    std::vector<double> perSpectrumStarts;
    for (std::size_t s = 0; s < S; ++s)
        for (std::size_t j = 0; j < perSpectrum.size(); ++j) {
            const double value = plan->bases[s].*plan->perSpectrum[j];
            const std::string outside = StartOutsideBounds(perSpectrum[j].name, value, perSpectrum[j], separator);
            if (!outside.empty())
                throw FitError(AtSpectrum(request, s, outside));
            FitUnknown unknown = perSpectrum[j];
            unknown.name += " of spectrum " + std::to_string(s + 1);
            perSpectrumUnknowns.push_back(unknown);
            perSpectrumStarts.push_back(value);
        }
    FitLayout layout;
    std::vector<std::vector<bool>> used(S);
    for (std::size_t s = 0; s < S; ++s)
        layout.spectra.push_back(SpectrumOf(request, s, used[s]));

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

    const FitOutcome outcome = SolveFit(layout, start, request.control);

    SeriesResult result;
    result.eyringStart = eyringOrigin;
    const std::size_t p = outcome.unknowns.size();
    for (std::size_t s = 0; s < S; ++s) {
        valueNames.push_back("scale of spectrum " + std::to_string(s + 1));
        valueNames.push_back("baseline of spectrum " + std::to_string(s + 1));
    }
    result.valueNames = valueNames;
    result.covariance = outcome.covariance;
    result.errorsAvailable = outcome.covarianceAvailable;
    result.errorsNote = outcome.covarianceNote;
    for (std::size_t k = 0; k < plan->perSpectrumStart; ++k)
        result.shared.push_back(ValueOf(layout.unknowns[k].name, outcome, k));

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
            spectrum.values.push_back(ValueOf(request.perSpectrum[j].name, outcome, plan->PerSpectrumIndex(s, j)));
        }
        spectrum.values.push_back(ValueOf("scale", outcome, p + 2 * s));
        spectrum.values.push_back(ValueOf("baseline", outcome, p + 2 * s + 1));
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
        FittedPoints(request, s, used[s], outcome.linearParts[s], spectrum);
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

    result.usedPoints = outcome.residuals.size();
    result.rmsResidual = std::sqrt(2 * outcome.cost / static_cast<double>(result.usedPoints));
    result.reducedChiSquare = outcome.reducedChiSquare;
    result.iterations = outcome.iterations;
    result.termination = outcome.termination;
    result.solverMessage = outcome.solverMessage;
    result.converged = outcome.termination == FitTermination::Converged;
    result.rejectedSteps = outcome.modelFailures;
    return result;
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

// ---------------------------------------------------------------------------------------------------
// The list file.

namespace {

// The fields of one line: a quoted file name may hold blanks; '#' where a field starts ends the line.
std::vector<std::string> LineFields(std::string_view line, const std::string& listName, std::size_t number)
{
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size() || line[i] == '#')
            return fields;
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos)
                ThrowFileFormatError(listName, number, "the quoted file name has no closing quote");
            fields.emplace_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
            if (i < line.size() && line[i] != ' ' && line[i] != '\t')
                ThrowFileFormatError(listName, number, "a blank must follow the closing quote");
            continue;
        }
        const std::size_t end = line.find_first_of(" \t", i);
        fields.emplace_back(line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        i = end == std::string_view::npos ? line.size() : end;
    }
}

// A number with '.' or ',' as its decimal mark, finite; false for anything else.
bool ParseListNumber(std::string_view text, double& value)
{
    std::string digits(text);
    std::replace(digits.begin(), digits.end(), ',', '.');
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '-' || *first == '.'))
        return false;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    return error == std::errc() && end == last && std::isfinite(value);
}

bool IsUnit(std::string_view text, char unit)
{
    return text.size() == 1 && (text[0] == unit || text[0] == unit - 'A' + 'a');
}

// A temperature field (and the unit field after it, when there is one) in kelvin.
double TemperatureOf(const std::vector<std::string>& fields, std::size_t& k, const std::string& listName,
                     std::size_t number)
{
    std::string_view text = fields[k];
    bool celsius = false;
    if (!text.empty() && (IsUnit(text.substr(text.size() - 1), 'C') || IsUnit(text.substr(text.size() - 1), 'K'))) {
        celsius = IsUnit(text.substr(text.size() - 1), 'C');
        text.remove_suffix(1);
    } else if (k + 1 < fields.size() && (IsUnit(fields[k + 1], 'C') || IsUnit(fields[k + 1], 'K'))) {
        celsius = IsUnit(fields[k + 1], 'C');
        ++k;
    }
    double value = 0;
    if (!ParseListNumber(text, value))
        ThrowFileFormatError(listName, number,
                             QuotedExcerpt(fields[k]) +
                                 " is not a temperature (a number in kelvin, or in degrees Celsius with C after it)");
    ++k;
    return celsius ? Temperature{value, Temperature::Unit::Celsius}.InKelvin() : value;
}

std::string FolderOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

} // namespace

std::vector<SeriesListEntry> ParseSeriesList(std::string_view content, const std::string& listName,
                                             const std::string& folder)
{
    std::vector<SeriesListEntry> entries;
    std::size_t number = 0;
    while (!content.empty()) {
        ++number;
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::vector<std::string> fields = LineFields(line, listName, number);
        if (fields.empty())
            continue;
        SeriesListEntry entry;
        entry.line = number;
        entry.file = fields[0];
        if (entry.file.empty())
            ThrowFileFormatError(listName, number, "the file name is empty");
        entry.path = folder.empty() || std::filesystem::path(entry.file).is_absolute()
                         ? entry.file
                         : (std::filesystem::path(folder) / entry.file).string();
        std::size_t k = 1;
        if (k < fields.size() && fields[k].find('=') == std::string::npos)
            entry.temperature = TemperatureOf(fields, k, listName, number);
        for (; k < fields.size(); ++k) {
            const std::size_t equals = fields[k].find('=');
            double value = 0;
            if (equals == std::string::npos || equals == 0 ||
                !ParseListNumber(std::string_view(fields[k]).substr(equals + 1), value))
                ThrowFileFormatError(listName, number,
                                     QuotedExcerpt(fields[k]) + " is not a value of the spectrum's own (NAME=NUMBER)");
            entry.own.emplace_back(fields[k].substr(0, equals), value);
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty())
        ThrowFileFormatError(listName, 0, "the list names no spectrum");
    return entries;
}

std::vector<SeriesSpectrum> ReadSeries(const std::string& listPath)
{
    const std::vector<SeriesListEntry> entries =
        ParseSeriesList(ReadRegularFile(listPath, kMaxSeriesListBytes), listPath, FolderOf(listPath));
    std::vector<SeriesSpectrum> series;
    for (const SeriesListEntry& entry : entries) {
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

} // namespace velq
