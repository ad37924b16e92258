#include "fit/FitIntervals.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "fit/FitError.h"

namespace velq {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The doublings of the first step before a profile gives up looking further and leaves its interval
// open (or reaches its bound).
constexpr int kMostExpansions = 16;
// The secant steps that place an end; it is placed to a thousandth of its distance from the best value.
constexpr int kMostRootSteps = 10;
constexpr double kRootTolerance = 1e-3;
// A profile cost this far below the fit's (in the same units as the levels) is a lower minimum, not
// the rounding of two fits to the same point.
constexpr double kLowerCostMargin = 0.05;

double HalfSumOfSquares(std::span<const double> residuals)
{
    long double sum = 0;
    for (double r : residuals)
        sum += static_cast<long double>(r) * r;
    return static_cast<double>(sum / 2);
}

// Runs task(i) for i below count on up to `threads` threads; the first exception stops the others
// and is thrown here.
template <typename Task> void RunTasks(std::size_t count, unsigned threads, const Task& task)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::exception_ptr fatal;
    auto work = [&] {
        for (std::size_t i; !stop && (i = next++) < count;) {
            try {
                task(i);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!fatal)
                    fatal = std::current_exception();
                stop = true;
            }
        }
    };
    const unsigned used = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, count)));
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < used; ++t)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    if (fatal)
        std::rethrow_exception(fatal);
}

// The layout with unknown j held at a value of the caller's: the others are the unknowns of the fit.
struct HeldLayout {
    FitLayout layout;
    std::shared_ptr<double> held = std::make_shared<double>(0);

    HeldLayout(const FitLayout& full, std::size_t j)
    {
        layout.spectra = full.spectra;
        for (std::size_t k = 0; k < full.unknowns.size(); ++k)
            if (k != j)
                layout.unknowns.push_back(full.unknowns[k]);
        for (const std::vector<std::size_t>& list : full.unknownsOfSpectrum) {
            std::vector<std::size_t> remapped;
            for (std::size_t k : list)
                if (k != j)
                    remapped.push_back(k < j ? k : k - 1);
            layout.unknownsOfSpectrum.push_back(remapped);
        }
        layout.parametersOf = [rule = full.parametersOf, held = held, j, p = full.unknowns.size()](
                                  std::span<const double> others, std::size_t s, SimulationParameters& parameters) {
            std::vector<double> all(p);
            for (std::size_t k = 0, o = 0; k < p; ++k)
                all[k] = k == j ? *held : others[o++];
            rule(all, s, parameters);
        };
    }
};

class SideProfile {
public:
    SideProfile(const FitLayout& full, std::span<const double> best, std::size_t j, const ProfileAxis& axis,
                const std::vector<bool>& loose, double bestCost, double noiseVariance, const FitControl& control)
        : full_(full), held_(full, j), best_(best.begin(), best.end()), j_(j), axis_(axis), loose_(loose),
          bestCost_(bestCost), noiseVariance_(noiseVariance), control_(control)
    {
        control_.threads = 1;
        control_.progress = nullptr;
        control_.reportedEnd = false;
        control_.covariance = false;
        for (std::size_t k = 0; k < best.size(); ++k)
            if (k != j)
                bestOthers_.push_back(best[k]);
    }

    // Walks from the best value to one side; the ends of both levels on that side, or nothing for
    // an open end.
    void Walk(int side, const IntervalProgress& progress, std::optional<double>& end68, std::optional<double>& end95)
    {
        const double u0 = ToAxis(best_[j_]);
        const double limit = ToAxis(side < 0 ? axis_.low : axis_.high);
        const bool limitIsBound = side < 0 ? axis_.lowIsBound : axis_.highIsBound;
        points_.clear();
        points_.push_back({u0, 0, bestOthers_});
        double step = axis_.step;
        for (int k = 0; k < kMostExpansions; ++k, step *= 2) {
            if (progress && !progress())
                throw Cancelled{};
            double u = u0 + side * step;
            const bool atLimit = side * (u - limit) >= 0;
            if (atLimit)
                u = limit;
            Evaluate(u);
            if (points_.back().delta >= kProfileLevel95 || atLimit)
                break;
        }
        end68 = EndAt(kProfileLevel68, limitIsBound, progress);
        end95 = EndAt(kProfileLevel95, limitIsBound, progress);
    }

    struct Cancelled {};
    std::size_t fits = 0;
    bool lowerCostFound = false;
    std::vector<double> lowerUnknowns;
    double lowerCost = kInfinity;

private:
    struct Point {
        double u, delta;
        std::vector<double> others;
    };

    // A refit from the nearer point can creep: where one of the other unknowns is hardly determined
    // (the coupling in fast exchange, where only DELTA^2 RT shows; the exchange time in slow
    // exchange) or sits where its first derivative vanishes (the spectrum is even in the coupling
    // and, with the labels A and B, in the shift difference), the solver's steps go along it, and
    // the rest stay where they were however much better they would fit elsewhere. So where a refit
    // rose above the lower level, the others are fitted once more with such an unknown held, then
    // all of them from there, and the lowest cost is kept. Where the refit ran out of iterations or
    // rose far faster than the covariance predicts, each of them is held in turn (a real profile
    // can rise faster than that prediction too; then the retry only confirms it).
    void RetryHolding(double u, const std::vector<double>& start, FitOutcome& outcome)
    {
        if (start.size() < 2)
            return;
        const double delta = 2 * (outcome.cost - bestCost_) / noiseVariance_;
        const double predicted = axis_.error > 0 ? std::pow((u - points_.front().u) / axis_.error, 2) : kInfinity;
        const bool suspect = outcome.termination != FitTermination::Converged || !std::isfinite(predicted) ||
                             delta > kStuckFactor * predicted + kProfileLevel68;
        for (std::size_t k = 0; k < start.size(); ++k) {
            if (!suspect && !loose_[k < j_ ? k : k + 1])
                continue;
            try {
                HeldLayout inner(held_.layout, k);
                *inner.held = start[k];
                std::vector<double> others = start;
                others.erase(others.begin() + static_cast<std::ptrdiff_t>(k));
                const FitOutcome held = SolveFit(inner.layout, others, control_);
                ++fits;
                std::vector<double> all = held.unknowns;
                all.insert(all.begin() + static_cast<std::ptrdiff_t>(k), start[k]);
                if (held.cost < outcome.cost) {
                    outcome.cost = held.cost;
                    outcome.unknowns = all;
                }
                FitOutcome freed = SolveFit(held_.layout, all, control_);
                ++fits;
                if (freed.cost < outcome.cost)
                    outcome = std::move(freed);
            } catch (const FitError&) {
                // No fit from there: the others stand.
            }
            if (2 * (outcome.cost - bestCost_) / noiseVariance_ < kProfileLevel68)
                return;
        }
    }
    static constexpr double kStuckFactor = 4;

    double ToAxis(double value) const { return axis_.logarithmic ? std::log(value) : value; }
    double FromAxis(double u) const { return axis_.logarithmic ? std::exp(u) : u; }

    // The profile's point at u, fitted from the nearest point already known, kept in walking order.
    const Point& Evaluate(double u)
    {
        const Point* nearest = &points_.front();
        for (const Point& point : points_)
            if (std::fabs(point.u - u) < std::fabs(nearest->u - u))
                nearest = &point;
        Point point{u, kInfinity, nearest->others};
        const double value = FromAxis(u);
        try {
            double cost = kInfinity;
            if (point.others.empty()) {
                // One unknown: nothing to fit again, the cost is the model's at the value.
                if (!model_)
                    model_ = std::make_unique<FitModel>(
                        std::shared_ptr<const FitLayout>(&full_, [](const FitLayout*) {}), 1, control_.derivatives);
                std::vector<double> at{value};
                if (model_->Evaluate(at, false))
                    cost = HalfSumOfSquares(model_->Residuals());
            } else {
                *held_.held = value;
                FitOutcome outcome = SolveFit(held_.layout, point.others, control_);
                ++fits;
                if (2 * (outcome.cost - bestCost_) / noiseVariance_ >= kProfileLevel68)
                    RetryHolding(u, point.others, outcome);
                cost = outcome.cost;
                point.others = outcome.unknowns;
            }
            point.delta = 2 * (cost - bestCost_) / noiseVariance_;
            if (point.delta < -kLowerCostMargin && cost < lowerCost) {
                lowerCostFound = true;
                lowerCost = cost;
                lowerUnknowns.clear();
                for (std::size_t k = 0, o = 0; k < best_.size(); ++k)
                    lowerUnknowns.push_back(k == j_ ? value : point.others[o++]);
            }
        } catch (const FitError&) {
            // The model cannot be computed there, or no fit starts there: outside any interval.
        }
        // Kept in order of distance from the best value, which is the walking order.
        const auto at = std::find_if(points_.begin(), points_.end(), [&](const Point& p) {
            return std::fabs(p.u - points_.front().u) > std::fabs(u - points_.front().u);
        });
        return *points_.insert(at, std::move(point));
    }

    // Where the profile first rises to `level` on this side: between the last point below it and the
    // first at or above it, by the secant of the square root of the rise, which is close to linear
    // in the distance from the best value. Nothing when it never rises so far, unless the walk ended
    // on a bound, which then ends the interval.
    std::optional<double> EndAt(double level, bool limitIsBound, const IntervalProgress& progress)
    {
        std::size_t above = 0;
        while (above < points_.size() && !(points_[above].delta >= level))
            ++above;
        if (above == points_.size())
            return limitIsBound ? std::optional<double>(FromAxis(points_.back().u)) : std::nullopt;
        double ua = points_[above - 1].u, ub = points_[above].u;
        const double target = std::sqrt(level);
        auto g = [&](double delta) {
            return std::isfinite(delta) ? std::sqrt(std::max(delta, 0.0)) - target : kInfinity;
        };
        double ga = g(points_[above - 1].delta), gb = g(points_[above].delta);
        int retained = 0; // Illinois: halve the weight of an end that stays
        for (int k = 0; k < kMostRootSteps; ++k) {
            const double distance = std::fabs(0.5 * (ua + ub) - points_.front().u);
            if (std::fabs(ub - ua) <= kRootTolerance * distance)
                break;
            if (progress && !progress())
                throw Cancelled{};
            double u = std::isfinite(gb) ? ub - gb * (ub - ua) / (gb - ga) : 0.5 * (ua + ub);
            if (!(std::fabs(u - ua) > 0.01 * std::fabs(ub - ua) && std::fabs(u - ub) > 0.01 * std::fabs(ub - ua)))
                u = 0.5 * (ua + ub);
            const double gu = g(Evaluate(u).delta);
            if (gu < 0) {
                ua = u;
                ga = gu;
                if (retained++ > 0)
                    gb /= 2;
            } else {
                ub = u;
                gb = gu;
                retained = 0;
            }
        }
        return FromAxis(std::isfinite(gb) && gb != ga ? ub - gb * (ub - ua) / (gb - ga) : 0.5 * (ua + ub));
    }

    const FitLayout& full_;
    HeldLayout held_;
    std::vector<double> best_, bestOthers_;
    std::size_t j_;
    ProfileAxis axis_;
    std::vector<bool> loose_; // per unknown of the fit: hardly determined, so a refit may creep along it
    double bestCost_, noiseVariance_;
    FitControl control_;
    std::vector<Point> points_;
    std::unique_ptr<FitModel> model_;
};

// A 64-bit generator seeded for replica r, independent of the order the replicas run in.
std::uint64_t SplitMix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A uniform index below n from the engine, without the modulo's bias, the same with every library.
std::size_t UniformIndex(std::mt19937_64& engine, std::size_t n)
{
    const std::uint64_t limit =
        std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
    std::uint64_t x;
    do
        x = engine();
    while (x >= limit);
    return static_cast<std::size_t>(x % n);
}

double Quantile(const std::vector<double>& sorted, double q)
{
    const double at = q * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(at));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

} // namespace

ProfileResult ProfileIntervals(const FitLayout& layout, std::span<const double> best, double noiseVariance,
                               const std::vector<ProfileAxis>& axes, const FitControl& control,
                               const IntervalProgress& progress)
{
    const std::size_t p = best.size();
    ProfileResult result;
    result.interval68.resize(p);
    result.interval95.resize(p);
    if (!(noiseVariance > 0) || !std::isfinite(noiseVariance))
        return result;
    // The cost at the best values by the same model as the profiles' fits, so that their rise is
    // measured from the same floor.
    FitModel model(std::shared_ptr<const FitLayout>(&layout, [](const FitLayout*) {}), FitThreadCount(control.threads),
                   control.derivatives);
    if (!model.Evaluate(best, false))
        return result;
    const double bestCost = HalfSumOfSquares(model.Residuals());
    // An unknown is hardly determined where its standard error exceeds its size (or is not known).
    std::vector<bool> loose(p);
    for (std::size_t k = 0; k < p; ++k) {
        const ProfileAxis& axis = axes[k];
        const double size = axis.logarithmic ? 1 : std::max(std::fabs(best[k]), layout.unknowns[k].typicalScale);
        loose[k] = !(axis.error > 0) || axis.error > size;
    }

    struct SideResult {
        std::optional<double> end68, end95;
        std::size_t fits = 0;
        bool lower = false;
        std::vector<double> lowerUnknowns;
        double lowerCost = kInfinity;
    };
    std::vector<SideResult> sides(2 * p);
    std::atomic<bool> cancelled{false};
    std::mutex progressMutex;
    const IntervalProgress guarded = [&] {
        if (cancelled)
            return false;
        if (!progress)
            return true;
        const std::lock_guard lock(progressMutex);
        if (!progress())
            cancelled = true;
        return !cancelled;
    };
    RunTasks(2 * p, FitThreadCount(control.threads), [&](std::size_t task) {
        const std::size_t j = task / 2;
        const int side = task % 2 == 0 ? -1 : +1;
        SideProfile profile(layout, best, j, axes[j], loose, bestCost, noiseVariance, control);
        SideResult& out = sides[task];
        try {
            profile.Walk(side, guarded, out.end68, out.end95);
        } catch (const SideProfile::Cancelled&) {
            cancelled = true;
        }
        out.fits = profile.fits;
        out.lower = profile.lowerCostFound;
        out.lowerUnknowns = profile.lowerUnknowns;
        out.lowerCost = profile.lowerCost;
    });
    if (cancelled)
        return ProfileResult{};
    for (std::size_t j = 0; j < p; ++j) {
        result.interval68[j] = {sides[2 * j].end68, sides[2 * j + 1].end68};
        result.interval95[j] = {sides[2 * j].end95, sides[2 * j + 1].end95};
    }
    result.lowerCost = kInfinity;
    for (const SideResult& side : sides) {
        result.fits += side.fits;
        if (side.lower && side.lowerCost < result.lowerCost) {
            result.lowerCostFound = true;
            result.lowerCost = side.lowerCost;
            result.lowerUnknowns = side.lowerUnknowns;
        }
    }
    return result;
}

MonteCarloResult MonteCarloRefits(const FitLayout& layout, std::span<const double> best, std::span<const double> fitted,
                                  std::span<const double> residuals, std::span<const double> scales,
                                  std::size_t replicas, std::uint64_t seed, const FitControl& control,
                                  const IntervalProgress& progress)
{
    MonteCarloResult result;
    result.seed = seed;
    result.replicas = replicas;
    std::vector<std::vector<double>> values(replicas);
    // One byte each: the threads write their replicas' entries at once, which a vector<bool>'s
    // shared words would lose.
    std::vector<char> kept(replicas, 0);
    std::atomic<bool> cancelled{false};
    std::mutex progressMutex;
    FitControl refit = control;
    refit.threads = 1;
    refit.progress = nullptr;
    refit.reportedEnd = false;
    refit.covariance = false;
    RunTasks(replicas, FitThreadCount(control.threads), [&](std::size_t r) {
        if (cancelled)
            return;
        if (progress) {
            const std::lock_guard lock(progressMutex);
            if (!progress())
                cancelled = true;
        }
        std::mt19937_64 engine(SplitMix(seed + r));
        FitLayout replica = layout;
        std::size_t offset = 0;
        for (SpectrumToFit& spectrum : replica.spectra) {
            // Each spectrum's own residuals: their sizes may differ from spectrum to spectrum.
            const std::size_t n = spectrum.intensities.size();
            for (std::size_t i = 0; i < n; ++i)
                spectrum.intensities[i] =
                    fitted[offset + i] + scales[offset + i] * residuals[offset + UniformIndex(engine, n)];
            offset += n;
        }
        try {
            const FitOutcome outcome = SolveFit(replica, best, refit);
            if (outcome.termination != FitTermination::Converged)
                return;
            std::vector<double> v = outcome.unknowns;
            for (const LinearPart& part : outcome.linearParts) {
                v.push_back(part.scale);
                v.push_back(part.baseline);
            }
            values[r] = std::move(v);
            kept[r] = 1;
        } catch (const FitError&) {
        }
    });
    if (cancelled)
        return MonteCarloResult{seed, replicas, replicas, {}};
    for (std::size_t r = 0; r < replicas; ++r) {
        if (kept[r])
            result.values.push_back(std::move(values[r]));
        else
            ++result.failed;
    }
    return result;
}

SampleSpread SpreadOf(std::vector<double> values)
{
    SampleSpread spread;
    const std::size_t n = values.size();
    if (n < 2) {
        spread.deviation = std::numeric_limits<double>::quiet_NaN();
        return spread;
    }
    long double sum = 0;
    for (double v : values)
        sum += v;
    const long double mean = sum / n;
    long double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    spread.deviation = static_cast<double>(std::sqrt(squares / (n - 1)));
    std::sort(values.begin(), values.end());
    spread.interval68 = {Quantile(values, 0.158655), Quantile(values, 0.841345)};
    spread.interval95 = {Quantile(values, 0.025), Quantile(values, 0.975)};
    return spread;
}

} // namespace velq
