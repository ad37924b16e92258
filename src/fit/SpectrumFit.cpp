// The fit of one spectrum as a chemist needs it: within the parameters' physical domains, from a
// search that does not depend on a good start, with mirror images told once, intervals that say what
// the spectrum determines, and warnings that name what it does not.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>

#include "fit/Fit.h"
#include "fit/FitAssembly.h"
#include "fit/FitDiagnostics.h"
#include "fit/FitSearch.h"
#include "text/NumberText.h"

namespace velq {

namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The normal quantile of 97.5 %: a covariance interval of 95 % is the value -+ this many errors.
constexpr double kNormal975 = 1.959963984540054;
// The exchange-time grid: points per decade.
constexpr double kPointsPerDecade = 4;
// Around the start of a shift difference or a coupling the grid takes these factors.
constexpr std::array<double, 5> kShiftFactors = {0.5, 0.7, 1, 1.4, 2};
// How far a profile looks in a positive quantity's logarithm (eight decades each way) and in a
// frequency (twice the measured span each way; beyond it a shift or a coupling changes nothing).
constexpr double kProfileDecades = 8;
constexpr double kProfileSpans = 2;
constexpr double kProfileLinearReach = 1000; // times the value's size, for the others
// Two minima are one when every value agrees within this part of its error (or, without errors,
// this part of its size).
constexpr double kSameMinimumErrors = 0.2;
constexpr double kSameMinimumRelative = 1e-4;
// Costs of mirror images agree to rounding.
constexpr double kMirrorCostTolerance = 1e-9;

// One spectrum's fit, as the layout of the solver takes it.
struct SingleFit {
    FitLayout layout;
    std::vector<double SimulationParameters::*> members; // of the varied parameters, in the request's order
    std::vector<ParameterId> ids;
    std::vector<double> start;
    std::vector<bool> used; // of each measured point
    double span = 0;        // of the fitted frequencies, Hz
    double spacing = 0;     // their median distance, Hz
};

SingleFit BuildSingleFit(const FitRequest& request)
{
    if (request.varied.empty())
        throw FitError("No parameter is varied: choose at least one to fit");
    const RequestPlace wholeFit;
    SingleFit fit;
    fit.layout.spectra.push_back(CheckedSpectrum(request.measured, request.ranges, request.boxes,
                                                 request.varied.size() + 2,
                                                 "fitted values (the varied parameters, the scale and the baseline): "
                                                 "the fit needs more points than values",
                                                 wholeFit, fit.used));
    for (const VariedParameter& varied : request.varied) {
        const FittableParameter& fittable = CheckedFittable(varied.name);
        double SimulationParameters::*member = kParameterTable[static_cast<int>(fittable.id)].member;
        if (std::find(fit.members.begin(), fit.members.end(), member) != fit.members.end())
            throw FitError(varied.name + " is varied twice");
        fit.members.push_back(member);
        fit.ids.push_back(fittable.id);
        fit.start.push_back(request.start.*member);
        fit.layout.unknowns.push_back(CheckedUnknown(varied, request.decimalSeparator));
        CheckStartValue(fit.start.back(), fit.layout.unknowns.back(), wholeFit, request.decimalSeparator);
    }
    fit.layout.parametersOf = [base = request.start, members = fit.members](
                                  std::span<const double> unknowns, std::size_t, SimulationParameters& parameters) {
        parameters = base;
        for (std::size_t j = 0; j < members.size(); ++j)
            parameters.*members[j] = unknowns[j];
    };
    std::vector<double> frequencies = fit.layout.spectra[0].frequencies;
    std::sort(frequencies.begin(), frequencies.end());
    fit.span = frequencies.back() - frequencies.front();
    std::vector<double> gaps;
    for (std::size_t i = 1; i < frequencies.size(); ++i)
        if (frequencies[i] > frequencies[i - 1])
            gaps.push_back(frequencies[i] - frequencies[i - 1]);
    if (!gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
        fit.spacing = gaps[gaps.size() / 2];
    }
    return fit;
}

int IndexOf(const SingleFit& fit, ParameterId id)
{
    const auto at = std::find(fit.ids.begin(), fit.ids.end(), id);
    return at == fit.ids.end() ? -1 : static_cast<int>(at - fit.ids.begin());
}

bool UserBounded(const FitRequest& request, int j)
{
    return j >= 0 &&
           (request.varied[static_cast<std::size_t>(j)].lower || request.varied[static_cast<std::size_t>(j)].upper);
}

bool IsFrequency(ParameterId id)
{
    return id == ParameterId::WO || id == ParameterId::AJB || id == ParameterId::DELTA;
}

// The grid of the search: the exchange time over the decades where exchange shapes a spectrum of this
// span and spacing (from a rate so slow that it broadens the lines by a tenth of a point, to one so
// fast that the narrowed line is within a point of its limit), widened to a decade around the start;
// the shift difference and the coupling around their starts.
std::vector<SearchAxis> SearchAxes(const SingleFit& fit)
{
    std::vector<SearchAxis> axes;
    if (!(fit.span > 0 && fit.spacing > 0))
        return axes;
    const double pi = std::numbers::pi;
    if (const int j = IndexOf(fit, ParameterId::RT); j >= 0) {
        const FitUnknown& unknown = fit.layout.unknowns[static_cast<std::size_t>(j)];
        const double start = fit.start[static_cast<std::size_t>(j)];
        double low = fit.spacing / (pi * fit.span * fit.span), high = 10 / (pi * fit.spacing);
        if (start > 0) {
            low = std::min(low, start / 10);
            high = std::max(high, start * 10);
        }
        low = std::max(low, unknown.lower > 0 ? unknown.lower : 0);
        high = std::min(high, unknown.upper);
        if (low > 0 && high > low) {
            const auto count = static_cast<std::size_t>(std::ceil(std::log10(high / low) * kPointsPerDecade)) + 1;
            axes.push_back({static_cast<std::size_t>(j), LogarithmicAxis(low, high, std::max<std::size_t>(count, 3))});
        }
    }
    for (ParameterId id : {ParameterId::DELTA, ParameterId::AJB}) {
        const int j = IndexOf(fit, id);
        if (j < 0)
            continue;
        const FitUnknown& unknown = fit.layout.unknowns[static_cast<std::size_t>(j)];
        const double start = fit.start[static_cast<std::size_t>(j)];
        SearchAxis axis{static_cast<std::size_t>(j), {}};
        // A start of next to nothing has no size to scale: fractions of the span instead.
        const double size = std::fabs(start) > fit.spacing ? std::fabs(start) : fit.span / 10;
        const double sign = start < 0 ? -1 : 1;
        for (double factor : kShiftFactors) {
            const double value = std::fabs(start) > fit.spacing ? sign * size * factor : sign * size * factor * factor;
            if (value >= unknown.lower && value <= unknown.upper)
                axis.values.push_back(value);
        }
        if (axis.values.size() > 1)
            axes.push_back(axis);
    }
    return axes;
}

double ReportedCost(FitModel& model, std::span<const double> unknowns)
{
    if (!model.EvaluateAsReported(unknowns, false))
        return kInfinity;
    long double sum = 0;
    for (double r : model.Residuals())
        sum += static_cast<long double>(r) * r;
    return static_cast<double>(sum / 2);
}

// The mirror images of one spectrum: the sign of the coupling, and the labels A and B (the shift
// difference reversed, the random fields, the scalar relaxation fields and their asymmetry and ratio
// exchanged). Where a minimum lies on the side the convention does not report (AJB < 0, DELTA < 0),
// the unknowns of its image, when every parameter the image changes is varied or unchanged by it and
// the image gives the same cost.
class MirrorImages {
public:
    MirrorImages(const SingleFit& fit, const FitRequest& request, unsigned threads)
        : fit_(fit), request_(request),
          model_(std::shared_ptr<const FitLayout>(&fit.layout, [](const FitLayout*) {}), threads)
    {
    }

    // Folds the unknowns into the convention; true when they changed.
    bool Fold(std::vector<double>& unknowns)
    {
        bool changed = false;
        for (ParameterId id : {ParameterId::AJB, ParameterId::DELTA}) {
            const int j = IndexOf(fit_, id);
            if (j >= 0 && !UserBounded(request_, j) && unknowns[static_cast<std::size_t>(j)] < 0) {
                std::vector<double> image = unknowns;
                if (ImageOf(id, image)) {
                    unknowns = image;
                    changed = true;
                }
            }
        }
        return changed;
    }

    // Whether the unknowns' mirror image in the sign of this parameter gives the same spectrum: the
    // other side of 0 then holds nothing new, and a profile stops at 0.
    // Each answer costs two solves of every point, so the last one for each parameter is kept: the
    // profile's axes and the warnings ask about the same values.
    bool Mirrored(ParameterId id, std::span<const double> unknowns)
    {
        Answer& last = id == ParameterId::AJB ? lastAJB_ : lastDELTA_;
        if (last.known && std::ranges::equal(last.unknowns, unknowns))
            return last.mirrored;
        const int j = IndexOf(fit_, id);
        std::vector<double> image(unknowns.begin(), unknowns.end());
        last.mirrored = j >= 0 && !UserBounded(request_, j) && ImageOf(id, image);
        last.unknowns.assign(unknowns.begin(), unknowns.end());
        last.known = true;
        return last.mirrored;
    }

private:
    SimulationParameters ParametersOf(std::span<const double> unknowns) const
    {
        SimulationParameters parameters;
        fit_.layout.parametersOf(unknowns, 0, parameters);
        return parameters;
    }

    // B's random field squared is A's times (1 - ASYM) / (1 + ASYM), B's scalar field A's times RJQ:
    // with the labels exchanged, the asymmetry changes sign, A's field becomes B's, and the ratio inverts.
    static bool SwapLabels(SimulationParameters& p)
    {
        if (!(std::fabs(p.ASYM) < 1) || (p.QA != 0 && p.RJQ == 0))
            return false;
        p.DELTA = -p.DELTA;
        p.FA = p.FA * std::sqrt((1 - p.ASYM) / (1 + p.ASYM));
        p.ASYM = -p.ASYM;
        if (p.QA != 0) {
            p.QA = p.QA * p.RJQ;
            p.RJQ = 1 / p.RJQ;
        }
        return true;
    }

    // The unknowns of the image in the sign of AJB or in the labels A and B, when it exists and gives
    // the same cost; false leaves the unknowns as they were.
    bool ImageOf(ParameterId id, std::vector<double>& unknowns)
    {
        SimulationParameters image = ParametersOf(unknowns);
        if (id == ParameterId::AJB)
            image.AJB = -image.AJB;
        else if (!SwapLabels(image))
            return false;
        return TryImage(unknowns, image);
    }

    bool TryImage(std::vector<double>& unknowns, const SimulationParameters& image)
    {
        const SimulationParameters now = ParametersOf(unknowns);
        std::vector<double> mirrored = unknowns;
        for (std::size_t k = 0; k < kParameterCount; ++k) {
            double SimulationParameters::*member = kParameterTable[k].member;
            if (image.*member == now.*member)
                continue;
            const auto at = std::find(fit_.members.begin(), fit_.members.end(), member);
            if (at == fit_.members.end())
                return false; // a fixed parameter would have to change
            const std::size_t j = static_cast<std::size_t>(at - fit_.members.begin());
            const FitUnknown& unknown = fit_.layout.unknowns[j];
            if (!(image.*member >= unknown.lower && image.*member <= unknown.upper))
                return false;
            mirrored[j] = image.*member;
        }
        const double before = CostAt(unknowns), after = ReportedCost(model_, mirrored);
        if (!(std::fabs(after - before) <= kMirrorCostTolerance * std::max(before, after)))
            return false;
        unknowns = mirrored;
        return true;
    }

    // The reported cost at the values asked about, which both parameters' images are compared with.
    double CostAt(std::span<const double> unknowns)
    {
        if (!std::ranges::equal(costUnknowns_, unknowns)) {
            cost_ = ReportedCost(model_, unknowns);
            costUnknowns_.assign(unknowns.begin(), unknowns.end());
        }
        return cost_;
    }

    struct Answer {
        bool known = false, mirrored = false;
        std::vector<double> unknowns;
    };

    const SingleFit& fit_;
    const FitRequest& request_;
    FitModel model_;
    Answer lastAJB_, lastDELTA_;
    std::vector<double> costUnknowns_;
    double cost_ = kInfinity;
};

bool SameMinimum(const std::vector<double>& a, const std::vector<double>& b, const FitOutcome& best,
                 const std::vector<FitUnknown>& unknowns)
{
    for (std::size_t j = 0; j < a.size(); ++j) {
        const double size = std::max({std::fabs(a[j]), std::fabs(b[j]), unknowns[j].typicalScale});
        double tolerance = kSameMinimumRelative * size;
        if (best.covarianceAvailable && std::isfinite(best.Covariance(j, j)))
            tolerance = std::max(tolerance, kSameMinimumErrors * std::sqrt(best.Covariance(j, j)));
        if (!(std::fabs(a[j] - b[j]) <= tolerance))
            return false;
    }
    return true;
}

// The exchange time below which exchange narrows the lines of a spectrum of this span and spacing
// to within a point of their limit: a time the profile of RT reaches whatever value the fit ended
// at, since above it (slow exchange) the cost may stay flat however far the value goes.
double FastestExchangeTime(const SingleFit& fit)
{
    return fit.span > 0 && fit.spacing > 0 ? fit.spacing / (std::numbers::pi * fit.span * fit.span) : 0;
}

ProfileAxis ProfileAxisOf(const FitUnknown& unknown, ParameterId id, double value, double error, double span,
                          double reachDownTo = 0)
{
    ProfileAxis axis;
    const bool errorKnown = std::isfinite(error) && error > 0;
    axis.logarithmic = unknown.lower >= 0 && value > unknown.lower && value > 0;
    if (axis.logarithmic) {
        const double reach = std::pow(10.0, kProfileDecades);
        axis.low = reachDownTo > 0 ? std::min(value / reach, reachDownTo) : value / reach;
        axis.high = value * reach;
        if (unknown.lower > 0 && unknown.lower >= axis.low) {
            axis.low = unknown.lower;
            axis.lowIsBound = true;
        }
        if (unknown.upper <= axis.high) {
            axis.high = unknown.upper;
            axis.highIsBound = true;
        }
        axis.step = errorKnown ? std::clamp(error / value, 0.01, 1.0) : 0.25;
        axis.error = errorKnown ? error / value : 0;
        return axis;
    }
    const double size = std::max(std::fabs(value), unknown.typicalScale);
    const double reach = IsFrequency(id) && span > 0 ? kProfileSpans * span : kProfileLinearReach * size;
    axis.low = value - reach;
    axis.high = value + reach;
    if (std::isfinite(unknown.lower) && unknown.lower >= axis.low) {
        axis.low = unknown.lower;
        axis.lowIsBound = true;
    }
    if (std::isfinite(unknown.upper) && unknown.upper <= axis.high) {
        axis.high = unknown.upper;
        axis.highIsBound = true;
    }
    axis.step = errorKnown ? std::min(error, reach / 4) : 0.05 * size;
    axis.error = errorKnown ? error : 0;
    return axis;
}

std::string Number(double value)
{
    return FormatSignificant(value, 4, '.');
}

// "above 200 s", "below 3.1", "from 0.8 to 1": an interval as words, for the warnings.
std::string IntervalWords(const ValueInterval& interval)
{
    if (interval.low && interval.high)
        return "from " + Number(*interval.low) + " to " + Number(*interval.high);
    if (interval.low)
        return "above " + Number(*interval.low);
    if (interval.high)
        return "below " + Number(*interval.high);
    return "anywhere";
}

} // namespace

FitResult FitSpectrum(const FitRequest& request)
{
    SingleFit fit = BuildSingleFit(request);
    const std::size_t p = fit.members.size();
    if (request.starts < 1 || request.starts > kMostStarts)
        throw FitError("The number of starts must be a whole number from 1 to " + std::to_string(kMostStarts));
    const unsigned threads = FitThreadCount(request.control.threads);
    bool cancelled = false;
    auto stage = [&](const std::string& text) {
        if (!cancelled && request.stage && !request.stage(text))
            cancelled = true;
        return !cancelled;
    };
    std::optional<double> givenNoise;
    std::string noiseSource;
    // Points with standard deviations of their own are weighted by them: the residuals are then in
    // units of their noise, whose variance is 1.
    const std::vector<double>& weights = fit.layout.spectra[0].weights;
    const bool weighted = !weights.empty();
    if (weighted && request.noiseRange)
        throw FitError("The noise is given twice: by the standard deviations of the points and by a noise range; "
                       "leave out one of them");
    if (weighted) {
        givenNoise = 1;
        noiseSource = "the standard deviations of the points";
    } else if (request.noiseRange) {
        givenNoise = NoiseOfRange(request.measured, *request.noiseRange, request.decimalSeparator);
        noiseSource = "the signal-free range " +
                      FormatGeneral15(std::min(request.noiseRange->low, request.noiseRange->high), '.') + " to " +
                      FormatGeneral15(std::max(request.noiseRange->low, request.noiseRange->high), '.') + " Hz";
        if (!(*givenNoise > 0))
            throw FitError("The noise range holds no noise: its points lie on a straight line");
    }

    // The search: the grid, then the local fit from the typed start and from the grid's best distinct
    // points. The local fits end with the model of their steps; only the best is finished properly.
    std::vector<std::vector<double>> starts{fit.start};
    std::size_t searchPoints = 0;
    if (request.starts > 1) {
        const std::vector<SearchAxis> axes = SearchAxes(fit);
        if (!axes.empty() && stage("search")) {
            const std::vector<SearchPoint> grid =
                EvaluateSearchGrid(fit.layout, fit.start, axes, threads, [&] { return stage("search"); });
            searchPoints = grid.size();
            for (std::vector<double>& s : PromisingStarts(grid, axes, static_cast<std::size_t>(request.starts)))
                if (starts.size() < static_cast<std::size_t>(request.starts) && s != fit.start)
                    starts.push_back(std::move(s));
        }
    }
    // One start is the local fit as it always was, finished in one solve. Several: each ends with the
    // model of its steps, and only the best is finished, at the values it reached.
    const bool single = starts.size() == 1;
    FitControl local = request.control;
    if (!single) {
        local.reportedEnd = false;
        local.covariance = false;
    }
    struct Local {
        FitOutcome outcome;
        std::vector<double> unknowns; // folded into the convention
        bool folded = false;
    };
    std::vector<Local> locals;
    int totalIterations = 0;
    std::size_t rejectedSteps = 0;
    MirrorImages mirrors(fit, request, threads);
    for (std::size_t s = 0; s < starts.size() && !cancelled; ++s) {
        if (!single && !stage("start " + std::to_string(s + 1) + " of " + std::to_string(starts.size())))
            break;
        FitOutcome outcome;
        try {
            outcome = SolveFit(fit.layout, starts[s], local);
        } catch (const FitError&) {
            // A start of the grid where the model fails a step away: the others remain. The typed
            // start's failure is the fit's.
            if (s == 0)
                throw;
            continue;
        }
        totalIterations += outcome.iterations;
        rejectedSteps += outcome.modelFailures;
        if (outcome.termination == FitTermination::Cancelled)
            cancelled = true;
        std::vector<double> unknowns = outcome.unknowns;
        const bool folded = !cancelled && mirrors.Fold(unknowns);
        locals.push_back({std::move(outcome), std::move(unknowns), folded});
    }
    if (locals.empty())
        throw FitError("No local fit could be started");

    // The best minimum; a cancelled fit ends where it was.
    std::size_t bestIndex = 0;
    for (std::size_t i = 1; i < locals.size(); ++i)
        if (locals[i].outcome.cost < locals[bestIndex].outcome.cost)
            bestIndex = i;
    if (cancelled)
        bestIndex = locals.size() - 1;
    const Local& best = locals[bestIndex];
    FitOutcome outcome = best.outcome;
    if (!single || best.folded) {
        // The residuals, scale, baseline and covariance at the values it reached, by the elimination:
        // what Calculate gives there. The solve takes no step; the account of the fit is the local one.
        FitControl finish = request.control;
        finish.maxIterations = 0;
        finish.progress = nullptr;
        outcome = SolveFit(fit.layout, best.unknowns, finish);
        outcome.termination = cancelled ? FitTermination::Cancelled : best.outcome.termination;
        outcome.iterations = best.outcome.iterations;
        outcome.solverMessage = best.outcome.solverMessage;
        outcome.modelFailures = best.outcome.modelFailures;
    }

    // With a noise of its own, the covariance is that noise's, not the residuals'.
    const std::size_t n = outcome.ValueCount();
    const double residualVariance = outcome.reducedChiSquare;
    const double noiseVariance = givenNoise ? *givenNoise * *givenNoise : residualVariance;
    if (givenNoise && outcome.covarianceAvailable && residualVariance > 0)
        outcome.covariance.Scale(noiseVariance / residualVariance);

    FitResult result;
    auto assemble = [&](const FitOutcome& o) {
        static_cast<FitSummary&>(result) = SummaryOf(o);
        result.parameters = request.start;
        for (std::size_t j = 0; j < p; ++j)
            result.parameters.*fit.members[j] = o.unknowns[j];
        result.values.clear();
        for (std::size_t k = 0; k < n; ++k)
            result.values.push_back(FittedValueOf(k < p    ? request.varied[k].name
                                                  : k == p ? "scale"
                                                           : "baseline",
                                                  o, k));
        result.correlation.assign(n * n, kNotANumber);
        for (std::size_t i = 0; o.covarianceAvailable && i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                result.correlation[i * n + j] = o.Covariance(i, j) / std::sqrt(o.Covariance(i, i) * o.Covariance(j, j));
    };
    assemble(outcome);
    result.localFits = static_cast<int>(locals.size());
    result.searchPoints = searchPoints;

    // The distinct minima, the best first.
    const double bestCost = locals[bestIndex].outcome.cost;
    std::vector<std::size_t> order(locals.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return locals[a].outcome.cost < locals[b].outcome.cost; });
    std::swap(*std::find(order.begin(), order.end(), bestIndex), order.front());
    for (std::size_t i : order) {
        const Local& l = locals[i];
        const bool converged = l.outcome.termination == FitTermination::Converged;
        auto same = std::find_if(result.minima.begin(), result.minima.end(), [&](const FitMinimum& m) {
            return SameMinimum(m.values, l.unknowns, outcome, fit.layout.unknowns);
        });
        if (same != result.minima.end()) {
            ++same->starts;
            continue;
        }
        const double delta = noiseVariance > 0 ? 2 * (l.outcome.cost - bestCost) / noiseVariance : kInfinity;
        result.minima.push_back({l.unknowns, l.outcome.cost, i == bestIndex ? 0 : delta, converged, 1});
    }
    result.minima.front().values = outcome.unknowns;
    result.minima.front().converged = result.converged;
    const double closeLevel = ChiSquare95(p);
    for (std::size_t m = 1; m < result.minima.size(); ++m)
        if (result.minima[m].converged && result.minima[m].deltaChiSquare < closeLevel)
            ++result.closeMinima;

    // The intervals.
    ErrorMethod method = request.errors;
    if (method == ErrorMethod::Automatic)
        method = p <= kMostProfiledParameters ? ErrorMethod::Profile : ErrorMethod::Covariance;
    if (method == ErrorMethod::MonteCarlo && (request.replicas < 2 || request.replicas > kMostMonteCarloReplicas))
        throw FitError("Monte Carlo errors need from 2 to " + std::to_string(kMostMonteCarloReplicas) + " refits");
    std::vector<std::string> warnings;
    auto covarianceIntervals = [&](std::size_t k) {
        FittedValue& v = result.values[k];
        if (!std::isfinite(v.error))
            return;
        v.interval68 = {v.value - v.error, v.value + v.error};
        v.interval95 = {v.value - kNormal975 * v.error, v.value + kNormal975 * v.error};
        v.intervalsAvailable = true;
    };
    result.errorMethod = method;
    if (!cancelled && result.termination != FitTermination::Failure) {
        for (std::size_t k = 0; k < n; ++k)
            covarianceIntervals(k);
        if (method == ErrorMethod::Profile && stage("profile intervals")) {
            std::vector<ProfileAxis> axes;
            auto axesAt = [&](const FitOutcome& o) {
                axes.clear();
                for (std::size_t j = 0; j < p; ++j)
                    axes.push_back(ProfileAxisOf(fit.layout.unknowns[j], fit.ids[j], o.unknowns[j],
                                                 o.covarianceAvailable ? std::sqrt(o.Covariance(j, j)) : kNotANumber,
                                                 fit.span,
                                                 fit.ids[j] == ParameterId::RT ? FastestExchangeTime(fit) / 10 : 0));
                // Where the sign of a shift difference or a coupling is a mirror image, its profile
                // keeps to the side the convention reports.
                for (ParameterId id : {ParameterId::DELTA, ParameterId::AJB})
                    if (const int j = IndexOf(fit, id);
                        j >= 0 && o.unknowns[static_cast<std::size_t>(j)] >= 0 && mirrors.Mirrored(id, o.unknowns)) {
                        ProfileAxis& axis = axes[static_cast<std::size_t>(j)];
                        axis.low = std::max(axis.low, 0.0);
                        axis.lowIsBound = axis.low == 0 || axis.lowIsBound;
                    }
            };
            axesAt(outcome);
            ProfileResult profile = ProfileIntervals(fit.layout, outcome.unknowns, noiseVariance, axes, request.control,
                                                     [&] { return stage("profile intervals"); });
            if (profile.lowerCostFound && !cancelled) {
                // The profile found lower ground than the local fit: the fit goes on from there, once.
                warnings.push_back("A profile found a lower cost than the local fit had reached: the fit was "
                                   "continued from there");
                FitOutcome better = SolveFit(fit.layout, profile.lowerUnknowns, request.control);
                totalIterations += better.iterations;
                if (better.cost < outcome.cost) {
                    outcome = better;
                    if (givenNoise && outcome.covarianceAvailable && outcome.reducedChiSquare > 0)
                        outcome.covariance.Scale(noiseVariance / outcome.reducedChiSquare);
                    assemble(outcome);
                    result.minima.front().values = outcome.unknowns;
                    result.minima.front().cost = outcome.cost;
                    for (std::size_t k = 0; k < n; ++k)
                        covarianceIntervals(k);
                    axesAt(outcome);
                    profile = ProfileIntervals(fit.layout, outcome.unknowns,
                                               givenNoise ? noiseVariance : outcome.reducedChiSquare, axes,
                                               request.control, [&] { return stage("profile intervals"); });
                }
            }
            if (!cancelled && profile.interval68.size() == p)
                for (std::size_t j = 0; j < p; ++j) {
                    result.values[j].interval68 = profile.interval68[j];
                    result.values[j].interval95 = profile.interval95[j];
                    result.values[j].intervalsAvailable = true;
                }
        }
        if (method == ErrorMethod::MonteCarlo && stage("Monte Carlo refits")) {
            std::uint64_t seed = request.seed ? *request.seed : std::random_device{}();
            if (!request.seed)
                seed = (seed << 32) ^ std::random_device{}();
            // The residuals drawn again in units of each point's noise, where the points have their own.
            std::vector<double> fitted, sigmas;
            const std::vector<double>& measured = fit.layout.spectra[0].intensities;
            for (std::size_t i = 0; i < measured.size(); ++i) {
                const double sigma = weighted ? 1 / std::sqrt(weights[i]) : 1;
                fitted.push_back(measured[i] - sigma * outcome.residuals[i]);
                sigmas.push_back(sigma);
            }
            const MonteCarloResult mc =
                MonteCarloRefits(fit.layout, outcome.unknowns, fitted, outcome.residuals, sigmas, request.replicas,
                                 seed, request.control, [&] { return stage("Monte Carlo refits"); });
            result.seed = seed;
            result.monteCarloReplicas = mc.replicas;
            result.monteCarloFailed = mc.failed;
            if (!cancelled && mc.values.size() >= 2) {
                for (std::size_t k = 0; k < n; ++k) {
                    std::vector<double> column;
                    for (const std::vector<double>& v : mc.values)
                        column.push_back(v[k]);
                    const SampleSpread spread = SpreadOf(column);
                    result.values[k].error = spread.deviation;
                    result.values[k].interval68 = spread.interval68;
                    result.values[k].interval95 = spread.interval95;
                    result.values[k].intervalsAvailable = true;
                }
                if (mc.failed > 0)
                    warnings.push_back(std::to_string(mc.failed) + " of " + std::to_string(mc.replicas) +
                                       " Monte Carlo refits did not converge and are left out");
            } else if (!cancelled) {
                warnings.push_back("Too few Monte Carlo refits converged for intervals: the covariance's are shown");
            }
        }
    }
    if (cancelled) {
        result.termination = FitTermination::Cancelled;
        result.converged = false;
    }
    result.totalIterations = totalIterations;
    result.rejectedSteps = rejectedSteps;
    result.points =
        FittedPointsOf(request.measured, fit.used, result.parameters, request.boxes, outcome.linearParts[0]);

    // The statistics of the residuals in frequency order.
    std::vector<std::size_t> byFrequency(outcome.residuals.size());
    std::iota(byFrequency.begin(), byFrequency.end(), std::size_t{0});
    const std::vector<double>& frequencies = fit.layout.spectra[0].frequencies;
    std::stable_sort(byFrequency.begin(), byFrequency.end(),
                     [&](std::size_t a, std::size_t b) { return frequencies[a] < frequencies[b]; });
    std::vector<double> ordered;
    for (std::size_t i : byFrequency)
        ordered.push_back(outcome.residuals[i]);
    FillStatistics(result, 2 * outcome.cost, ordered, n, givenNoise, noiseSource);
    if (weighted) {
        // Shown in the intensity's own units: the residuals' root mean square and the points' noise.
        long double residuals = 0, variances = 0;
        for (const FittedPoint& point : result.points)
            if (point.used)
                residuals += static_cast<long double>(point.residual) * point.residual;
        for (double w : weights)
            variances += 1 / static_cast<long double>(w);
        result.rmsResidual = static_cast<double>(std::sqrt(residuals / static_cast<long double>(weights.size())));
        result.noise = static_cast<double>(std::sqrt(variances / static_cast<long double>(weights.size())));
    }
    result.errorMethod = method;

    // The warnings, most telling first.
    if (result.termination == FitTermination::NoConvergence)
        warnings.insert(warnings.begin(), "The fit did not converge within " +
                                              std::to_string(request.control.maxIterations) +
                                              " iterations: allow more iterations or start nearer");
    for (std::size_t j = 0; j < p; ++j) {
        const FittedValue& v = result.values[j];
        const FitUnknown& unknown = fit.layout.unknowns[j];
        if (v.boundSide != 0) {
            result.values[j].warned = true;
            const bool domain = v.boundSide < 0 ? unknown.lowerFromDomain : unknown.upperFromDomain;
            const double bound = v.boundSide < 0 ? unknown.lower : unknown.upper;
            warnings.push_back(
                v.name + " ended on its " + (v.boundSide < 0 ? "lower" : "upper") + " bound " + Number(bound) +
                (domain ? " (the edge of its physical domain, " + DomainText(*FindFittable(v.name)) + ")" : "") +
                ": the spectrum pulls it beyond, and its error does not hold there");
        }
    }
    // Whether the sign of parameter j is a mirror image, asked only where the answer moves an end:
    // each answer takes two solves of every point.
    auto mirrored = [&](std::size_t j, double low) {
        const ParameterId id = fit.ids[j];
        return (id == ParameterId::DELTA || id == ParameterId::AJB) && low <= 0 && low > fit.layout.unknowns[j].lower &&
               result.termination != FitTermination::Failure && mirrors.Mirrored(id, outcome.unknowns);
    };
    std::vector<WarnedValue> warned;
    for (std::size_t k = 0; k < n; ++k) {
        const bool multiplicative = k >= p ? k == p
                                           : (fit.layout.unknowns[k].lower >= 0 || fit.ids[k] == ParameterId::DELTA ||
                                              fit.ids[k] == ParameterId::AJB);
        warned.push_back(
            {result.values[k].name, result.values[k].value, result.values[k].error, multiplicative, k < p});
    }
    for (std::string& w : CorrelationWarnings(warned, result.correlation))
        warnings.push_back(std::move(w));
    // Each varied value a correlation warning names.
    for (std::size_t i = 0; i < p && result.correlation.size() == n * n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            if (i != j && std::fabs(result.correlation[i * n + j]) > 0.99)
                result.values[i].warned = true;
    for (std::size_t j = 0; j < p; ++j) {
        FittedValue& v = result.values[j];
        if (!v.intervalsAvailable)
            continue;
        const std::size_t before = warnings.size();
        const bool lowOpen = !v.interval95.low, highOpen = !v.interval95.high;
        // An end on a bound (or on 0 where the sign is a mirror image) is no limit the spectrum sets.
        const double lower = fit.layout.unknowns[j].lower;
        const bool lowFree =
            lowOpen || *v.interval95.low <= lower || (*v.interval95.low <= 0 && mirrored(j, *v.interval95.low));
        const bool highFree = highOpen || *v.interval95.high >= fit.layout.unknowns[j].upper;
        if (method == ErrorMethod::Profile && lowFree && highFree)
            warnings.push_back(v.name + " is not determined by this spectrum: any value " +
                               IntervalWords(v.interval95) + " fits within 95 %; fix it or give it bounds");
        else if (method == ErrorMethod::Profile && (lowOpen || highOpen))
            warnings.push_back("The spectrum sets only " + std::string(lowOpen ? "an upper" : "a lower") +
                               " limit on " + v.name + ": " + IntervalWords(v.interval95) + " (95 %)");
        else if (method == ErrorMethod::Covariance && v.interval95.low && v.interval95.high &&
                 (*v.interval95.low < fit.layout.unknowns[j].lower ||
                  *v.interval95.high > fit.layout.unknowns[j].upper))
            warnings.push_back("The covariance interval of " + v.name + " (" +
                               FormatValueWithError(v.value, v.error, '.') +
                               ") reaches outside its bounds: the profile intervals (errors by profile) say what the "
                               "spectrum determines");
        if (method != ErrorMethod::Profile && std::isfinite(v.error) && v.value != 0 && v.error > std::fabs(v.value))
            warnings.push_back(v.name + " is not determined by this spectrum: its error " + Number(v.error) +
                               " exceeds its value " + Number(v.value));
        v.warned = v.warned || warnings.size() > before;
    }
    if (result.closeMinima > 0)
        warnings.push_back(std::to_string(result.closeMinima + 1) +
                           " distinct minima fit the spectrum about as well (chi-square within " + Number(closeLevel) +
                           " of the best): the spectrum alone does not decide between them");
    if (const std::string residual = ResidualWarning(result); !residual.empty())
        warnings.push_back(residual);
    result.warnings = std::move(warnings);
    return result;
}

} // namespace velq
