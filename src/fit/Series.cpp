/*
 * Fits one model to several spectra taken at different temperatures, with some unknowns common to
 * all and others repeated for each spectrum; the exchange time can instead follow from one pair dH
 * and dS. FitSeries wraps SolveSeries, which checks the request, lays out one vector of unknowns,
 * solves it, and turns the outcome into rates, activation parameters, free energies and warnings.
 * UnknownPlan holds the order of that vector, and the model callback, the covariance lookups and
 * the results all rely on it. An Eyring fit without both start values first runs FitSeries on a
 * variant with RT per spectrum. The readers at the end build the spectra from a list file, and
 * ApplySeriesStudy fills a request from stored choices.
 */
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
#include "fit/FitDiagnostics.h"
#include "text/FloatingPointChecks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// Stands as the error of a rate whose RT was not fitted: such a rate has no standard error, and a
// 0 would claim that it is exact.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

using Member = double SimulationParameters::*;

// The enumerator's value is the index into the table, so kParameterTable must stand in the order
// of ParameterId. An entry out of place would make the fit vary a different member than the one
// named.
Member MemberOf(const FittableParameter& fittable)
{
    return kParameterTable[static_cast<int>(fittable.id)].member;
}

// Where a refusal of spectrum s applies: "'vt.txt' line 4" for a spectrum of a list, else "Spectrum 2".
RequestPlace PlaceOf(const SeriesRequest& request, std::size_t s)
{
    // The line number counts only together with a list name; a line of 0 falls back to the
    // position in the request, counted from 1, so s = 1 reads "Spectrum 2".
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
    // For example, with two shared parameters, an Eyring form and one parameter per spectrum, the
    // vector is shared 0 and 1, dH 2, dS 3, and the per-spectrum values from perSpectrumStart = 4
    // on. SolveSeries sets the two indexes while it appends the unknowns, so they are valid only
    // after that.
    std::vector<Member> shared;
    bool eyring = false;
    std::size_t eyringIndex = 0; // dH; dS follows
    std::vector<Member> perSpectrum;
    std::size_t perSpectrumStart = 0;
    std::vector<double> temperatures;
    std::vector<SimulationParameters> bases; // the start parameters with each spectrum's own values

    std::size_t PerSpectrumIndex(std::size_t s, std::size_t j) const
    {
        // Spectra count from 0. With perSpectrumStart = 4 and two parameters per spectrum, the
        // second parameter (j = 1) of the third spectrum (s = 2) is unknown 4 + 2 * 2 + 1 = 9.
        return perSpectrumStart + s * perSpectrum.size() + j;
    }

    void ParametersOf(std::span<const double> unknowns, std::size_t s, SimulationParameters& parameters) const
    {
        // The whole set is copied first and the unknowns then written over it. What is not varied
        // thus keeps the spectrum's own or start value, and nothing of an earlier call survives in
        // the caller's object.
        parameters = bases[s];
        for (std::size_t j = 0; j < shared.size(); ++j)
            parameters.*shared[j] = unknowns[j];
        // This replaces the RT of the base, which in an Eyring fit serves only to find start
        // values. Neither list can overwrite it again, since CheckedNames refuses RT as a varied
        // parameter there.
        if (eyring)
            parameters.RT = EyringResidenceTime(unknowns[eyringIndex], unknowns[eyringIndex + 1], temperatures[s]);
        for (std::size_t j = 0; j < perSpectrum.size(); ++j)
            parameters.*perSpectrum[j] = unknowns[PerSpectrumIndex(s, j)];
    }
};

// The checked fittable parameter of each varied name, none twice in either list.
std::vector<const FittableParameter*> CheckedNames(const SeriesRequest& request)
{
    // The order of the result matters: the shared parameters first, then the per-spectrum ones,
    // each in the order of the request. SolveSeries picks them by position, the per-spectrum ones
    // from index request.shared.size() on.
    std::vector<const FittableParameter*> found;
    std::vector<std::string> seen;
    auto check = [&](const std::vector<VariedParameter>& list, bool shared) {
        for (const VariedParameter& varied : list) {
            const FittableParameter* fittable = &CheckedFittable(varied.name);
            const auto earlier = std::find(seen.begin(), seen.end(), varied.name);
            if (earlier != seen.end()) {
                // The position in seen tells which list the first mention came from, because the
                // shared list is checked first. With shared A, B and per-spectrum B, the earlier B
                // is at 1, below the shared count of 2, while the current list is the other one:
                // "both shared and fitted per spectrum".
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
    // An Eyring fit may leave both lists empty, as dH and dS are still unknowns.
    if (found.empty() && !request.eyring)
        throw FitError("No parameter is varied: choose at least one to fit");
    return found;
}

// Each spectrum's parameters: the start parameters with its own values in place.
std::vector<SimulationParameters> SpectrumBases(const SeriesRequest& request)
{
    std::vector<SimulationParameters> bases;
    for (std::size_t s = 0; s < request.spectra.size(); ++s) {
        // Each spectrum starts from a fresh copy of the common start, so the own values of one
        // spectrum do not carry over to the next. The list of seen names begins anew for the same
        // reason: two spectra may each set the same parameter.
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
            // ParametersOf writes the shared unknown over the base of every spectrum, so an own
            // value of a shared parameter would have no effect on the fit. It is refused instead
            // of being dropped without a word.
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

// Called after the request's names, starts and spectra have been checked. The two vectors come in
// with the request's start values and are overwritten only when the first fit succeeds; in the
// other two cases they stay as they are.
EyringStartValues EyringStart(const SeriesRequest& request, const std::vector<SimulationParameters>& bases,
                              std::vector<double>& sharedStarts, std::vector<double>& perSpectrumStarts)
{
    EyringStartValues start;
    if (request.startEnthalpy && request.startEntropy) {
        start = {*request.startEnthalpy, *request.startEntropy, "from the given start values"};
    } else {
        // A changed copy of the request goes through FitSeries again. With eyring off, that inner
        // call does not come back here, so the recursion is one level deep. The coalescence
        // temperature is dropped because only the fitted values are wanted.
        SeriesRequest first = request;
        first.eyring = false;
        first.coalescenceTemperature.reset();
        // RT goes to the front, so in the inner result values[0] is RT and the request's own
        // per-spectrum parameters follow from values[1]. It cannot appear twice, since
        // CheckedNames has already refused RT in an Eyring request. Its lower bound is 0 and it
        // has no upper one.
        first.perSpectrum.insert(first.perSpectrum.begin(), VariedParameter{"RT", 0.0, {}});
        std::optional<SeriesResult> rates;
        try {
            rates = FitSeries(first);
        } catch (const VelqError&) {
            // The line through the start rates below, or its own error.
        }
        // All three are needed. A fit can end without converging, and a converged one can lack
        // activation parameters, for instance when its rates have no standard errors or the line
        // through them fails.
        if (rates && rates->converged && rates->activation) {
            start = {rates->activation->parameters.enthalpy, rates->activation->parameters.entropy,
                     "from the fit with RT per spectrum"};
            // The inner request has the same shared list, so position j means the same parameter
            // in both.
            for (std::size_t j = 0; j < sharedStarts.size(); ++j)
                sharedStarts[j] = rates->shared[j].value;
            const std::size_t m = request.perSpectrum.size();
            // The target is flat, m values per spectrum. With m = 2, the first parameter of the
            // second spectrum goes to 1 * 2 + 0 = 2 and comes from values[1] of that spectrum,
            // just behind its RT.
            for (std::size_t s = 0; s < rates->spectra.size(); ++s)
                for (std::size_t j = 0; j < m; ++j)
                    perSpectrumStarts[s * m + j] = rates->spectra[s].values[1 + j].value;
        } else {
            std::vector<EyringPoint> points;
            for (std::size_t s = 0; s < bases.size(); ++s) {
                // Written as a negation so that an RT that is not a number is refused too; the
                // rate 1/RT would otherwise be infinite, negative or undefined, and have no
                // logarithm.
                if (!(bases[s].RT > 0) || !std::isfinite(bases[s].RT))
                    throw AtSpectrum(request, s,
                                     "the Eyring fit starts from the rates 1/RT, and RT = " +
                                         FormatGeneral15(bases[s].RT, request.decimalSeparator) +
                                         " is not above 0: give RT or start values of dH and dS");
                // The error is set equal to the rate, a relative error of 1 at each temperature:
                // RT = 0.01 s gives 100 with error 100. On the logarithmic scale of the Eyring
                // line this weights the points alike; the resulting errors mean nothing, and only
                // the two values are used.
                points.push_back({request.spectra[s].temperature, 1 / bases[s].RT, 1 / bases[s].RT});
            }
            const EyringLine line = FitEyringLine(points);
            start = {line.activation.enthalpy, line.activation.entropy,
                     "from the straight line through the start rates 1/RT"};
        }
        // Reached with at most one of the two given. That one takes the place of the value found
        // above, while the other stays as found.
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
    // Points outside the fit are kept in the result as well, with their used flag off, and do not
    // enter the sum. The RMS divides by the number of used points, not by degrees of freedom:
    // residuals of 3 and 4 give sqrt(25 / 2) = 3.54. At least one point must be used, or the
    // division is 0 by 0.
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
    // The relative error carries over unchanged: RT = 0.01 with error 0.001 gives k = 100 with
    // error 0.001 / 0.0001 = 10. RT must not be 0.
    return {1 / RT, error / (RT * RT)};
}

// The spectra's DELTA when it is one for the series, for the coalescence rate; empty with a note
// otherwise.
std::optional<double> SeriesShiftDifference(const SeriesRequest& request, const SeriesResult& result, std::string& note)
{
    // A shared DELTA is looked for first, since its fitted value holds for the whole series. Next
    // a DELTA varied per spectrum is ruled out, and only then are the remaining, unvaried values
    // compared.
    for (const FittedValue& shared : result.shared)
        if (shared.name == "DELTA")
            return shared.value;
    if (std::any_of(request.perSpectrum.begin(), request.perSpectrum.end(),
                    [](const VariedParameter& varied) { return varied.name == "DELTA"; })) {
        note = "DELTA is fitted per spectrum: give the coalescence temperature";
        return std::nullopt;
    }
    // An exact comparison is right here: an unvaried DELTA is a copy of the common start or a
    // value that a spectrum sets for itself, with no arithmetic in between. The result must hold
    // at least one spectrum, as front() is read.
    for (const SeriesSpectrumResult& spectrum : result.spectra)
        if (spectrum.parameters.DELTA != result.spectra.front().parameters.DELTA) {
            note = "DELTA differs between the spectra: give the coalescence temperature";
            return std::nullopt;
        }
    return result.spectra.front().parameters.DELTA;
}

// Needs result.spectra with their temperatures and parameters, and the final variances in
// activation.parameters, because the errors of the free energies come from them. When no
// coalescence can be given, coalescenceNote says why and the optional stays empty.
void AddFreeEnergies(const SeriesRequest& request, const SeriesResult& result, SeriesActivation& activation)
{
    const ActivationParameters& a = activation.parameters;
    activation.gibbsAtStandard = GibbsEnergyOfActivation(a, kStandardTemperature);
    // The harmonic mean is the temperature at the mean of 1/T, the axis on which an Eyring line is
    // straight. For 250 K and 300 K it is 2 / (0.004 + 0.003333) = 272.7 K, a little below the
    // ordinary mean of 275 K.
    double inverseSum = 0;
    for (const SeriesSpectrumResult& spectrum : result.spectra)
        inverseSum += 1 / spectrum.temperature;
    activation.harmonicMeanTemperature = static_cast<double>(result.spectra.size()) / inverseSum;
    activation.gibbsAtHarmonicMean = GibbsEnergyOfActivation(a, activation.harmonicMeanTemperature);
    // A given temperature settles the matter before DELTA is looked at, so a DELTA that differs
    // between spectra does no harm here. The flag false marks Tc as given rather than estimated,
    // its error is 0, and the rate is what the fitted parameters yield at that temperature.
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
    // The other direction: DELTA fixes the rate at which the two lines merge, and the temperature
    // is the one at which the fitted parameters give that rate. There may be none, which is a note
    // and not an error.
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

// The temperatures' uncertainty in an Eyring fit, carried into dH and dS to first order. A spectrum's
// residuals depend on its temperature only through its exchange time RT(dH, dS, T), so their
// derivative by T is that by dH times (dRT/dT) / (dRT/ddH) = -(R + dH/T). The fitted values then move
// by -(J^T J)^-1 J^T dr/dT per kelvin, and J^T dr/dT is spectrum i's column of J_i^T J_i for dH (its
// Gram matrix over its own values) times that factor. Each temperature's share adds to the covariance.
void AddTemperatureUncertainty(const SeriesRequest& request, const FitLayout& layout, const FitOutcome& outcome,
                               std::size_t e, SeriesActivation& activation)
{
    // Here e is the index of dH in the unknowns, with dS at e + 1. The caller must have a
    // covariance available. The function only adds to the variances in activation, and leaves
    // without a change when no temperature has an uncertainty or the model cannot be evaluated.
    const std::size_t S = request.spectra.size();
    std::vector<double> errors(S);
    bool any = false;
    for (std::size_t s = 0; s < S; ++s) {
        errors[s] = request.spectra[s].temperatureError.value_or(request.temperatureError);
        any = any || errors[s] > 0;
    }
    // The reduced chi-square is a divisor further down, so a perfect fit with a value of 0 has to
    // leave here; the negation also catches a value that is not a number.
    if (!any || !(outcome.reducedChiSquare > 0))
        return;
    // The deleter does nothing because the caller owns the layout. The model only borrows it and
    // must not outlive this call.
    FitModel model(std::shared_ptr<const FitLayout>(&layout, [](const FitLayout*) {}),
                   FitThreadCount(request.control.threads), request.control.derivatives);
    // One evaluation at the fitted values supplies the simulated spectra, their derivatives and
    // the linear parts read in the loop.
    if (!model.Evaluate(outcome.unknowns, true))
        return;
    const std::size_t p = outcome.unknowns.size();
    const double H = outcome.unknowns[e];
    double addHH = 0, addHS = 0, addSS = 0;
    for (std::size_t s = 0; s < S; ++s) {
        if (!(errors[s] > 0))
            continue;
        const std::vector<std::size_t>& columns = model.UnknownsOf(s);
        // The search finds its entry, since SolveSeries lists every unknown before
        // perSpectrumStart, dH among them, for each spectrum.
        const std::size_t dH = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), e) - columns.begin());
        const std::span<const double> simulated = model.Simulated(s), derivatives = model.SimulatedDerivatives(s);
        const double a = model.LinearParts()[s].scale;
        // The Gram column of dH over spectrum s's values: its unknowns, its scale, its baseline.
        std::vector<long double> gram(columns.size() + 2, 0);
        const std::size_t m = columns.size();
        for (std::size_t i = 0; i < simulated.size(); ++i) {
            // A residual is measured minus (scale * simulated + baseline), hence the signs: its
            // derivative is -scale times the simulated derivative for an unknown, -simulated for
            // the scale and -1 for the baseline. Row i of the derivatives holds m numbers, one for
            // each unknown of this spectrum.
            const long double jH = -a * derivatives[i * m + dH];
            for (std::size_t k = 0; k < m; ++k)
                gram[k] += -a * derivatives[i * m + k] * jH;
            gram[m] += -simulated[i] * jH;
            gram[m + 1] += -jH;
        }
        // Translates a position in the Gram column into a row of the full covariance, where the p
        // unknowns come first and then scale and baseline for each spectrum. With p = 7 and s = 2,
        // k = m gives the scale at 7 + 4 = 11 and k = m + 1 the baseline at 12.
        auto valueOf = [&](std::size_t k) { return k < m ? columns[k] : p + 2 * s + (k - m); };
        // One kelvin more in this spectrum's temperature acts on its residuals as a dH lower by R
        // + dH/T would, which is why the column of dH is enough and no derivative by T is
        // computed.
        const double factor = -(kGasConstant + H / request.spectra[s].temperature);
        long double shiftH = 0, shiftS = 0; // (J^T J)^-1 J^T dr/dT for dH and dS
        for (std::size_t k = 0; k < gram.size(); ++k) {
            shiftH += outcome.covariance(e, valueOf(k)) * gram[k];
            shiftS += outcome.covariance(e + 1, valueOf(k)) * gram[k];
        }
        // The covariance is the reduced chi-square times (J^T J)^-1, so the division recovers the
        // plain inverse. The minus sign of the shift is left out, because the shifts enter only as
        // squares and as a product of the two.
        shiftH *= factor / outcome.reducedChiSquare;
        shiftS *= factor / outcome.reducedChiSquare;
        // The shifts are per kelvin, so the squared uncertainty turns them into variances. Adding
        // spectrum by spectrum treats the temperature errors as independent of each other. A
        // common offset of all the temperatures would need the shifts summed before squaring.
        const double variance = errors[s] * errors[s];
        addHH += static_cast<double>(shiftH * shiftH) * variance;
        addHS += static_cast<double>(shiftH * shiftS) * variance;
        addSS += static_cast<double>(shiftS * shiftS) * variance;
    }
    ActivationParameters& parameters = activation.parameters;
    parameters.enthalpyVariance += addHH;
    parameters.covariance += addHS;
    parameters.entropyVariance += addSS;
    activation.enthalpyVarianceOfTemperatures = addHH;
    activation.entropyVarianceOfTemperatures = addSS;
}

// Covariance intervals of every fitted value of a series.
void AddCovarianceIntervals(FittedValue& value)
{
    // The 97.5 % point of the standard normal distribution, leaving 2.5 % on each side. A value of
    // 10 with error 1 gets 9 to 11 at 68 % and 8.04 to 11.96 at 95 %.
    constexpr double kNormal975 = 1.959963984540054;
    // Without a finite error the intervals stay marked as unavailable.
    if (!std::isfinite(value.error))
        return;
    value.interval68 = {value.value - value.error, value.value + value.error};
    value.interval95 = {value.value - kNormal975 * value.error, value.value + kNormal975 * value.error};
    value.intervalsAvailable = true;
}

// The statistics of the whole series (each spectrum's residuals in frequency order, one after
// another), the intervals of the covariance, and the warnings of what looks doubtful.
void AddSeriesStatistics(const SeriesRequest& request, const FitLayout& layout, const FitOutcome& outcome,
                         SeriesResult& result)
{
    std::vector<double> ordered;
    // The outcome holds the residuals of all spectra in one run, in layout order. The offset is
    // where the current spectrum begins, and must grow by its full number of frequencies.
    std::size_t offset = 0;
    std::vector<std::string> warnings;
    for (std::size_t s = 0; s < layout.spectra.size(); ++s) {
        const std::vector<double>& frequencies = layout.spectra[s].frequencies;
        // Sorts positions instead of the data, so that the residuals can follow the frequencies.
        // Neighbours in the list are then neighbours in the spectrum whichever way its points were
        // stored, and points of equal frequency keep their stored order.
        std::vector<std::size_t> order(frequencies.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return frequencies[a] < frequencies[b]; });
        std::vector<double> own;
        for (std::size_t i : order)
            own.push_back(outcome.residuals[offset + i]);
        offset += frequencies.size();
        FitSummary spectrum;
        long double squares = 0;
        for (double r : own)
            squares += static_cast<long double>(r) * r;
        // Only this spectrum's own values are counted: its per-spectrum parameters, scale and
        // baseline. The shared unknowns belong to the series and are counted in the total below.
        // This summary serves the residual warning alone and is then discarded.
        FillStatistics(spectrum, static_cast<double>(squares), own, request.perSpectrum.size() + 2, std::nullopt, "");
        if (const std::string warning = ResidualWarning(spectrum); !warning.empty())
            warnings.push_back(PlaceOf(request, s).spectrum + ": " + warning);
        ordered.insert(ordered.end(), own.begin(), own.end());
    }
    // The cost is half the sum of squares, hence the factor 2.
    FillStatistics(result, 2 * outcome.cost, ordered, outcome.ValueCount(), std::nullopt, "");
    result.errorMethod = ErrorMethod::Covariance;

    // Put in front of the warnings gathered so far, as it casts doubt on everything that follows.
    if (result.termination == FitTermination::NoConvergence)
        warnings.insert(warnings.begin(), "The fit did not converge within " +
                                              std::to_string(request.control.maxIterations) +
                                              " iterations: allow more iterations or start nearer");
    for (FittedValue& value : result.shared)
        AddCovarianceIntervals(value);
    for (SeriesSpectrumResult& spectrum : result.spectra)
        for (FittedValue& value : spectrum.values)
            AddCovarianceIntervals(value);
    auto bound = [&](const FittedValue& value, const std::string& where) {
        if (value.boundSide != 0)
            warnings.push_back(where + value.name + " ended on its " + (value.boundSide < 0 ? "lower" : "upper") +
                               " bound: the spectra pull it beyond, and its error does not hold there");
    };
    for (const FittedValue& value : result.shared)
        bound(value, "");
    for (std::size_t s = 0; s < result.spectra.size(); ++s)
        for (const FittedValue& value : result.spectra[s].values)
            bound(value, PlaceOf(request, s).spectrum + ": ");
    // Rates that scatter about the Eyring line far more than their errors allow: the errors are too
    // small, or the activation parameters change over the range.
    constexpr double kLineScatterLimit = 4;
    // A limit of 4 in reduced chi-square is a scatter of twice the errors; the message gives the
    // square root, so 9 reads as 3 times. Two rates leave no degrees of freedom, as the line meets
    // both, and are not judged. A direct Eyring fit has no such line, so the check passes it by.
    if (result.activation && result.activation->line && result.activation->line->degreesOfFreedom > 0 &&
        result.activation->line->ReducedChiSquare() > kLineScatterLimit)
        warnings.push_back("The rates scatter about the Eyring line " +
                           FormatSignificant(std::sqrt(result.activation->line->ReducedChiSquare()), 2, '.') +
                           " times more than their errors allow (reduced chi-square " +
                           FormatSignificant(result.activation->line->ReducedChiSquare(), 3, '.') +
                           "): the errors of dH and dS assume they do not");
    result.warnings = std::move(warnings);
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
    // The covariance is tested through the correlation, which also fails when an error is 0, since
    // 0 / 0 is not a number. It makes sense only when the errors exist.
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
    // Reading the first spectrum is enough: SolveSeries gives each one the same names in the same
    // order and adds scale and baseline at the end.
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
    // Fixed leaves the switch and shares the final return, which also gives the function a result
    // for a value outside the enumeration.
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
        // The comparison is negated so that a temperature that is not a number fails as well. Both
        // limits themselves are allowed.
        if (!(T >= kLowestTemperature && T <= kHighestTemperature))
            throw AtSpectrum(request, s,
                             "the temperature " + FormatGeneral15(T, separator) + " K lies outside " +
                                 TemperatureLimits(separator) + ", which a spectrometer reaches");
        // Compares only with the spectra before it, so each pair is seen once and the message
        // names the later spectrum and points back to the earlier. Temperatures that differ by
        // exactly kSameTemperature count as equal.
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

// The steps depend on their order: all checks first, then the layout of unknowns, the solution,
// the results per spectrum, the activation parameters, and last the statistics and the test for
// finite numbers. It throws when the request cannot be fitted; missing activation parameters are
// only noted in the result.
SeriesResult SolveSeries(const SeriesRequest& request)
{
    if (request.spectra.empty())
        throw FitError("The series has no spectra");
    CheckSeriesTemperatures(request);
    if (!(request.temperatureError >= 0) || !std::isfinite(request.temperatureError))
        throw FitError("The temperatures' uncertainty must be a number of kelvin, 0 or more");
    for (std::size_t s = 0; s < request.spectra.size(); ++s)
        if (const std::optional<double> error = request.spectra[s].temperatureError;
            error && (!(*error >= 0) || !std::isfinite(*error)))
            throw AtSpectrum(request, s, "the temperature's uncertainty must be a number of kelvin, 0 or more");
    const std::vector<const FittableParameter*> fittables = CheckedNames(request);
    const std::size_t S = request.spectra.size();
    const char separator = request.decimalSeparator;

    // Held by a shared pointer because the model callback keeps it as well. The callback therefore
    // sees the indexes that are filled in further down, and the plan lives as long as any copy of
    // the layout.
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
        // The checked parameters form one list with the shared ones in front, so the per-spectrum
        // ones begin behind them.
        plan->perSpectrum.push_back(MemberOf(*fittables[request.shared.size() + j]));
    }
    std::vector<FitUnknown> perSpectrumUnknowns;
    std::vector<double> perSpectrumStarts;
    for (std::size_t s = 0; s < S; ++s)
        for (std::size_t j = 0; j < perSpectrum.size(); ++j) {
            // The start comes from the spectrum's base, so a value given for this spectrum alone
            // is used where there is one. It is checked against the bounds for each spectrum, and
            // a refusal names the spectrum.
            const double value = plan->bases[s].*plan->perSpectrum[j];
            CheckStartValue(value, perSpectrum[j], PlaceOf(request, s), separator);
            FitUnknown unknown = perSpectrum[j];
            unknown.name += " of spectrum " + std::to_string(s + 1);
            perSpectrumUnknowns.push_back(unknown);
            perSpectrumStarts.push_back(value);
        }
    FitLayout layout;
    std::vector<std::vector<bool>> used(S);
    // Also fills used[s], the marks of the points that take part, which AddFittedPoints needs
    // later. The minimum counts this spectrum's own values only; the shared unknowns draw on all
    // spectra together.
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
        // Must run before any unknown is appended, because it may replace the shared and
        // per-spectrum starts with those of the first fit.
        const EyringStartValues eyring = EyringStart(request, plan->bases, sharedStarts, perSpectrumStarts);
        addUnknowns(sharedUnknowns, sharedStarts);
        plan->eyring = true;
        // The length at this moment is the number of shared unknowns, so it is the place dH takes
        // in the next call, with dS right behind it.
        plan->eyringIndex = layout.unknowns.size();
        addUnknowns({FitUnknown{kEnthalpyName, kTypicalEnthalpy}, FitUnknown{kEntropyName, kTypicalEntropy}},
                    {eyring.enthalpy, eyring.entropy});
        eyringOrigin = eyring.origin;
    } else {
        addUnknowns(sharedUnknowns, sharedStarts);
    }
    // Everything before this index belongs to all spectra, dH and dS included. It has to be read
    // before the per-spectrum unknowns are appended.
    plan->perSpectrumStart = layout.unknowns.size();
    addUnknowns(perSpectrumUnknowns, perSpectrumStarts);
    layout.parametersOf = [plan](std::span<const double> unknowns, std::size_t s, SimulationParameters& parameters) {
        plan->ParametersOf(unknowns, s, parameters);
    };
    // A spectrum's residuals depend on the shared unknowns and its own, nothing else.
    for (std::size_t s = 0; s < S; ++s) {
        // With perSpectrumStart = 4 and one parameter per spectrum, the third spectrum (s = 2)
        // gets 0, 1, 2, 3 and 6. A missing index would leave that unknown's effect on the spectrum
        // out of the fit.
        std::vector<std::size_t> unknownsOf(plan->perSpectrumStart);
        std::iota(unknownsOf.begin(), unknownsOf.end(), std::size_t{0});
        for (std::size_t j = 0; j < plan->perSpectrum.size(); ++j)
            unknownsOf.push_back(plan->PerSpectrumIndex(s, j));
        layout.unknownsOfSpectrum.push_back(std::move(unknownsOf));
    }

    FitOutcome outcome;
    try {
        // Caught only to put the list's name in front of the message; the text itself is kept.
        outcome = SolveFit(layout, start, request.control);
    } catch (const FitError& error) {
        throw OfTheSeries(request, error.what());
    }

    SeriesResult result;
    static_cast<FitSummary&>(result) = SummaryOf(outcome);
    result.eyringStart = eyringOrigin;
    const std::size_t p = outcome.unknowns.size();
    // The names must follow the order of the covariance: the unknowns, then scale and baseline for
    // each spectrum in turn.
    for (std::size_t s = 0; s < S; ++s) {
        valueNames.push_back("scale of spectrum " + std::to_string(s + 1));
        valueNames.push_back("baseline of spectrum " + std::to_string(s + 1));
    }
    result.valueNames = valueNames;
    // In an Eyring fit this includes dH and dS, as they stand before perSpectrumStart. Their
    // errors here come from the outcome alone; the shares of the temperatures are added only to
    // the activation parameters below.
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
        // Done before the loop over the spectra, so that the rates computed there take their
        // errors from the enlarged variances.
        if (outcome.covarianceAvailable)
            AddTemperatureUncertainty(request, layout, outcome, e, activation);
        result.activation = activation;
    }

    const ModelFloatingPointScope modelEnvironment; // the Eyring form's RT reads the flags
    for (std::size_t s = 0; s < S; ++s) {
        SeriesSpectrumResult spectrum;
        spectrum.name = request.spectra[s].name;
        spectrum.line = request.spectra[s].line;
        spectrum.temperature = request.spectra[s].temperature;
        spectrum.temperatureSource = request.spectra[s].temperatureSource;
        spectrum.temperatureError = request.spectra[s].temperatureError.value_or(request.temperatureError);
        plan->ParametersOf(outcome.unknowns, s, spectrum.parameters);
        for (std::size_t j = 0; j < plan->perSpectrum.size(); ++j) {
            // The plain name is used, not "RT of spectrum 3" as in valueNames, so that Value("RT")
            // finds it for any spectrum. The values must be in place before the switch below looks
            // one up.
            spectrum.values.push_back(
                FittedValueOf(request.perSpectrum[j].name, outcome, plan->PerSpectrumIndex(s, j)));
        }
        spectrum.values.push_back(FittedValueOf("scale", outcome, p + 2 * s));
        spectrum.values.push_back(FittedValueOf("baseline", outcome, p + 2 * s + 1));
        switch (result.rateSource) {
        case RateSource::Eyring: {
            // The rate is derived as its logarithm, whose error is the relative error of the rate:
            // 0.05 on a rate of 100 gives 5.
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
                const std::vector<EyringPoint> points = EyringPointsOf(result);
                activation.line = FitEyringLine(points);
                activation.parameters = activation.line->activation;
                // The line is fitted a second time with exact temperatures, and the difference of
                // the variances is reported as the share of the temperatures. Without any
                // temperature uncertainty the refit is skipped and the shares keep their defaults.
                if (std::any_of(points.begin(), points.end(),
                                [](const EyringPoint& q) { return q.temperatureError > 0; })) {
                    std::vector<EyringPoint> exact = points;
                    for (EyringPoint& q : exact)
                        q.temperatureError = 0;
                    const ActivationParameters without = FitEyringLine(exact).activation;
                    activation.enthalpyVarianceOfTemperatures =
                        activation.parameters.enthalpyVariance - without.enthalpyVariance;
                    activation.entropyVarianceOfTemperatures =
                        activation.parameters.entropyVariance - without.entropyVariance;
                }
                result.activation = activation;
            } catch (const FitError& error) {
                // A line that cannot be fitted does not spoil the fit of the spectra: the reason
                // becomes a note. As the result is assigned only at the end of the try block, no
                // half-filled activation remains.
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
    // Serves both ways to activation parameters, the Eyring form and the line through the rates.
    // It has to come before the last test for finite numbers, which covers these energies too.
    if (result.activation)
        AddFreeEnergies(request, result, *result.activation);
    AddSeriesStatistics(request, layout, outcome, result);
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
        // Counts all measured points, including those outside the fitted ranges, to show how large
        // the series is. Other exceptions pass through unchanged.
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
    // Fixed rates were not determined by the spectra and have no error to weight them, so there is
    // nothing to draw or fit. For a shared RT the points all carry the same rate, and for an
    // Eyring fit they lie on the fitted curve itself.
    if (result.rateSource == RateSource::Fixed)
        return points;
    for (const SeriesSpectrumResult& spectrum : result.spectra)
        points.push_back({spectrum.temperature, spectrum.rate.value, spectrum.rate.error, spectrum.temperatureError});
    return points;
}

std::vector<SeriesSpectrum> ReadSeriesSpectra(const SeriesList& list, const std::string& listPath)
{
    std::vector<SeriesSpectrum> series;
    for (const SeriesListEntry& entry : list.entries) {
        MeasuredSpectrum measured;
        try {
            // An unreadable spectrum is reported at its line in the list, which is where the user
            // can correct the entry. One bad entry ends the reading, so the result is complete or
            // there is none.
            measured = ReadMeasuredSpectrum(entry.path);
        } catch (const VelqError& error) {
            ThrowFileFormatError(listPath, entry.line, error.what());
        }
        SeriesSpectrum spectrum;
        spectrum.name = entry.file;
        spectrum.line = entry.line;
        // A temperature in the list goes before the one recorded in the spectrum's file, and the
        // source is stored with it so that the result can say where it came from. With neither,
        // the entry is refused rather than given a default.
        if (entry.temperature) {
            spectrum.temperature = *entry.temperature;
            spectrum.temperatureSource = kTemperatureOfTheList;
        } else if (measured.meta.temperature) {
            spectrum.temperature = measured.meta.temperature->InKelvin();
            spectrum.temperatureSource = measured.meta.temperature->source;
        } else
            ThrowFileFormatError(listPath, entry.line,
                                 "no temperature: the line gives none, and " + QuotedExcerpt(entry.file) +
                                     " does not say at which it was measured");
        // A file without a column of uncertainties leaves sigma empty, and each point then gets 0.
        for (std::size_t i = 0; i < measured.frequency.size(); ++i)
            spectrum.measured.push_back(
                {measured.frequency[i], measured.intensity[i], measured.sigma.empty() ? 0 : measured.sigma[i]});
        spectrum.own = entry.own;
        spectrum.temperatureError = entry.temperatureError;
        spectrum.warnings = measured.warnings;
        series.push_back(std::move(spectrum));
    }
    return series;
}

void ApplySeriesStudy(const SeriesStudy& study, SeriesRequest& request)
{
    // Replaces the varied parameters, the Eyring choice, the ranges and the coalescence
    // temperature. The spectra, the start values and the solver's control in the request stay as
    // they are.
    request.shared.clear();
    request.perSpectrum.clear();
    for (const SeriesParameterChoice& choice : study.parameters) {
        // A study may keep a role for RT while its Eyring form is on. RT is skipped then, because
        // CheckedNames would refuse the request.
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
