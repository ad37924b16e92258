#include "fit/FitModel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "fit/Simulation.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"
#include "text/ThreadCount.h"

namespace velq {

namespace {

using Extended = long double;

// Below this many points a thread costs more to start than it saves.
constexpr std::size_t kMinPointsPerThread = 64;

// A simulation spread by less than this part of its largest magnitude is flat: its scale is then
// decided by the last bits of the model's arithmetic, not by the spectrum.
constexpr Extended kFlatSpread = 1e-10L;

constexpr const char* kFlatMessage = "The simulated spectrum is flat over the fitted points";
constexpr const char* kNotFiniteMessage = "The residuals are not finite numbers";

bool SameBits(std::span<const double> a, std::span<const double> b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
               return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
           });
}

// What the threads of one evaluation share besides what they read: which simulation sets failed
// (each failure written by the one thread that marked the set), and whether to stop altogether.
struct SharedProgress {
    explicit SharedProgress(std::size_t setCount)
        : setFailed(std::make_unique<std::atomic<bool>[]>(setCount)), failures(setCount)
    {
    }
    std::atomic<bool> stop = false;
    std::unique_ptr<std::atomic<bool>[]> setFailed;
    std::vector<FitFailure> failures;
};

// The simulation sets are laid end to end, ResidualCount() points each, and one thread computes the
// points begin to end of that row. Each run of points of one set and one spectrum is prepared once
// (derived quantities, static entries, observation row) in the thread's own state, so the threads
// share nothing but what they read, and every point is computed exactly as a sweep computes it.
// A set the model cannot compute is given up (the unknowns' own set stops every thread: without it
// nothing is left to do); an error that is not the model's stops every thread and is handed back.
void SimulateRange(const FitLayout& layout, const std::vector<std::size_t>& offsets,
                   std::span<const double> setUnknowns, std::span<double> simulated, std::size_t begin, std::size_t end,
                   SharedProgress& shared, std::exception_ptr& fatal)
{
    const std::size_t N = offsets.back();
    const std::size_t p = layout.unknowns.size();
    SimulationState state;
    SimulationParameters parameters;
    std::size_t g = begin;
    while (g < end && !shared.stop.load(std::memory_order_relaxed)) {
        const std::size_t set = g / N, first = set * N;
        const std::size_t setEnd = std::min(end, first + N);
        if (shared.setFailed[set].load(std::memory_order_relaxed)) {
            g = setEnd;
            continue;
        }
        const std::size_t s =
            static_cast<std::size_t>(std::upper_bound(offsets.begin(), offsets.end(), g - first) - offsets.begin()) - 1;
        const std::size_t runEnd = std::min(end, first + offsets[s + 1]);
        try {
            layout.parametersOf(setUnknowns.subspan(set * p, p), s, parameters);
            PrepareSimulation(parameters, layout.spectra[s].boxes, state);
            const std::vector<double>& frequencies = layout.spectra[s].frequencies;
            for (; g < runEnd; ++g) {
                if (shared.stop.load(std::memory_order_relaxed))
                    return;
                simulated[g] = SimulatePoint(frequencies[g - first - offsets[s]], parameters, state);
            }
        } catch (const VelqError& error) {
            if (!shared.setFailed[set].exchange(true))
                shared.failures[set] = FitFailure{error.what(), set == 0 ? -1 : static_cast<int>((set - 1) / 2), s};
            if (set == 0)
                shared.stop = true;
            g = setEnd;
        } catch (...) {
            fatal = std::current_exception();
            shared.stop = true;
            return;
        }
    }
}

} // namespace

bool SolveLinearPart(std::span<const double> simulated, std::span<const double> measured, LinearPart& part)
{
    const std::size_t n = simulated.size();
    if (n < 2 || measured.size() != n)
        return false;
    // Centred sums, in extended precision: the baseline is often large against the spread of the
    // simulation, and the centring keeps its square out of the sums.
    Extended sumS = 0, sumY = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sumS += simulated[i];
        sumY += measured[i];
    }
    const Extended meanS = sumS / n, meanY = sumY / n;
    Extended sss = 0, ssy = 0, largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Extended ds = simulated[i] - meanS;
        sss += ds * ds;
        ssy += ds * (measured[i] - meanY);
        largest = std::max(largest, std::fabs(Extended(simulated[i])));
    }
    if (!std::isfinite(sss) || !std::isfinite(ssy) || !std::isfinite(meanY))
        return false;
    // Flat: root-mean-square spread at most kFlatSpread of the largest magnitude (or nothing at all).
    const Extended floor = kFlatSpread * largest;
    if (!(sss > floor * floor * n))
        return false;
    const Extended scale = ssy / sss;
    part.scale = static_cast<double>(scale);
    part.baseline = static_cast<double>(meanY - scale * meanS);
    return std::isfinite(part.scale) && std::isfinite(part.baseline);
}

unsigned ResolveThreadCount(unsigned requested, const char* environmentValue, unsigned hardware)
{
    constexpr unsigned kMost = kMostThreads;
    if (requested != 0)
        return std::min(requested, kMost);
    if (const int fromEnvironment = ParseThreadCount(environmentValue); fromEnvironment > 0)
        return static_cast<unsigned>(fromEnvironment);
    return std::clamp(hardware, 1u, kMost);
}

unsigned FitThreadCount(unsigned requested)
{
    return ResolveThreadCount(requested, std::getenv(kThreadCountVariable), std::thread::hardware_concurrency());
}

FitModel::FitModel(const FitLayout& layout, unsigned threads)
    : layout_(layout), threads_(std::max(threads, 1u)), linearParts_(layout.spectra.size()),
      stepParts_(layout.spectra.size())
{
    offsets_.push_back(0);
    for (const SpectrumToFit& spectrum : layout_.spectra)
        offsets_.push_back(offsets_.back() + spectrum.frequencies.size());
    stepResiduals_.resize(2 * ResidualCount());
}

void FitModel::StepPoints(std::size_t j, double value, double& below, double& above) const
{
    const FitUnknown& unknown = layout_.unknowns[j];
    const double step = kRelativeStep * std::max(std::fabs(value), unknown.typicalScale);
    below = value - step;
    above = value + step;
    // At a bound the pair moves inside, keeping its width: the derivative then belongs to a point a
    // step away, which changes it by a part in a million, where the model outside its bounds might
    // not be computable at all.
    if (below < unknown.lower) {
        below = unknown.lower;
        above = std::min(unknown.upper, unknown.lower + 2 * step);
    } else if (above > unknown.upper) {
        above = unknown.upper;
        below = std::max(unknown.lower, unknown.upper - 2 * step);
    }
}

bool FitModel::SimulateSets(std::span<const double> unknowns, bool steps)
{
    const std::size_t p = UnknownCount(), N = ResidualCount();
    // Within bounds, Ceres' projected line search asks for the Jacobian at the point it then steps
    // to, which asks for it again: every set of the last call is still here, bit for bit.
    if (cacheValid_ && (cachedSteps_ || !steps) && SameBits(cachedUnknowns_, unknowns))
        return true;
    const std::size_t setCount = steps ? 1 + 2 * p : 1;
    setUnknowns_.resize(setCount * p);
    for (std::size_t set = 0; set < setCount; ++set)
        std::copy(unknowns.begin(), unknowns.end(), setUnknowns_.begin() + static_cast<std::ptrdiff_t>(set * p));
    for (std::size_t j = 0; steps && j < p; ++j)
        StepPoints(j, unknowns[j], setUnknowns_[(1 + 2 * j) * p + j], setUnknowns_[(2 + 2 * j) * p + j]);
    simulated_.resize(setCount * N);

    // Ceres asks for the Jacobian at a point whose residuals it has just evaluated: those
    // simulations are still here.
    const bool reuse = cacheValid_ && SameBits(cachedUnknowns_, unknowns);
    cacheValid_ = reuse;
    const std::size_t begin = reuse ? N : 0, total = setCount * N;
    const std::size_t work = total - begin;
    const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(threads_, work / kMinPointsPerThread));

    SharedProgress shared(setCount);
    std::vector<std::exception_ptr> fatal(threads);
    auto rangeStart = [&](std::size_t t) { return begin + work * t / threads; };
    auto simulateShare = [&](std::size_t t) {
        SimulateRange(layout_, offsets_, setUnknowns_, simulated_, rangeStart(t), rangeStart(t + 1), shared, fatal[t]);
    };
    // The control words and flags belong to each thread: every thread computes in the model's
    // floating-point environment, whatever the caller's, so the bits do not depend on who computes.
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    std::size_t started = 1;
    for (; started < threads; ++started) {
        try {
            workers.emplace_back([&simulateShare, started] {
                UseModelFloatingPointEnvironment();
                simulateShare(started);
            });
        } catch (const std::system_error&) {
            break; // no more threads to be had: this one takes the shares left over
        }
    }
    simulateShare(0); // in the model's environment, which the callers below set
    for (std::size_t t = started; t < threads; ++t)
        simulateShare(t);
    for (std::thread& worker : workers)
        worker.join();

    for (const std::exception_ptr& error : fatal)
        if (error) {
            cacheValid_ = false;
            std::rethrow_exception(error);
        }
    setFailed_.assign(setCount, false);
    for (std::size_t set = 0; set < setCount; ++set)
        setFailed_[set] = shared.setFailed[set].load();
    setFailures_ = std::move(shared.failures);
    if (setFailed_[0]) {
        failure_ = setFailures_[0];
        ++failures_;
        return false;
    }
    cachedUnknowns_.assign(unknowns.begin(), unknowns.end());
    cacheValid_ = true;
    cachedSteps_ = steps;
    return true;
}

const char* FitModel::ProjectSpectrum(const double* simulated, std::size_t s, LinearPart& part, double* residuals) const
{
    const std::size_t n = offsets_[s + 1] - offsets_[s];
    const double* spectrum = simulated + offsets_[s];
    const std::vector<double>& measured = layout_.spectra[s].intensities;
    if (!SolveLinearPart({spectrum, n}, measured, part))
        return kFlatMessage;
    for (std::size_t i = 0; i < n; ++i) {
        residuals[offsets_[s] + i] = measured[i] - (part.scale * spectrum[i] + part.baseline);
        if (!std::isfinite(residuals[offsets_[s] + i]))
            return kNotFiniteMessage;
    }
    return nullptr;
}

bool FitModel::DifferencePoints(std::size_t j, std::size_t& lowSet, std::size_t& highSet, double& width)
{
    lowSet = 1 + 2 * j;
    highSet = 2 + 2 * j;
    if (setFailed_[lowSet] && setFailed_[highSet]) {
        failure_ = setFailures_[lowSet];
        ++failures_;
        return false;
    }
    // Next to the edge of the model's domain (an asymmetry just below 1) one side may not be
    // computable: the difference then takes the unknowns' own point instead, one-sided.
    if (setFailed_[lowSet])
        lowSet = 0;
    else if (setFailed_[highSet])
        highSet = 0;
    const std::size_t p = UnknownCount();
    width = setUnknowns_[highSet * p + j] - setUnknowns_[lowSet * p + j];
    return true;
}

bool FitModel::ProjectedResiduals(std::span<const double> unknowns, std::span<double> residuals, double* jacobian)
{
    const ModelFloatingPointScope modelEnvironment; // scale and baseline too, not only the simulations
    if (!SimulateSets(unknowns, jacobian != nullptr))
        return false;
    const std::size_t p = UnknownCount(), N = ResidualCount();
    auto fail = [&](const char* message, int unknown, std::size_t s) {
        failure_ = FitFailure{message, unknown, s, message == kFlatMessage};
        ++failures_;
        return false;
    };
    std::vector<LinearPart> parts(SpectrumCount());
    for (std::size_t s = 0; s < SpectrumCount(); ++s)
        if (const char* failed = ProjectSpectrum(simulated_.data(), s, parts[s], residuals.data()))
            return fail(failed, -1, s);
    for (std::size_t j = 0; jacobian != nullptr && j < p; ++j) {
        std::size_t sets[2];
        double width;
        if (!DifferencePoints(j, sets[0], sets[1], width))
            return false;
        // The residuals at both points, each with its own scale and baseline.
        const double* sides[2];
        for (int k = 0; k < 2; ++k) {
            if (sets[k] == 0) {
                sides[k] = residuals.data();
                continue;
            }
            double* projected = stepResiduals_.data() + k * N;
            for (std::size_t s = 0; s < SpectrumCount(); ++s)
                if (const char* failed = ProjectSpectrum(simulated_.data() + sets[k] * N, s, stepParts_[s], projected))
                    return fail(failed, static_cast<int>(j), s);
            sides[k] = projected;
        }
        for (std::size_t i = 0; i < N; ++i)
            jacobian[i * p + j] = (sides[1][i] - sides[0][i]) / width;
    }
    linearParts_ = parts;
    return true;
}

bool FitModel::SimulatedSpectra(std::span<const double> unknowns, std::span<double> simulated, double* derivatives)
{
    const ModelFloatingPointScope modelEnvironment;
    if (!SimulateSets(unknowns, derivatives != nullptr))
        return false;
    const std::size_t p = UnknownCount(), N = ResidualCount();
    std::copy(simulated_.begin(), simulated_.begin() + static_cast<std::ptrdiff_t>(N), simulated.begin());
    for (std::size_t j = 0; derivatives != nullptr && j < p; ++j) {
        std::size_t low, high;
        double width;
        if (!DifferencePoints(j, low, high, width))
            return false;
        for (std::size_t i = 0; i < N; ++i)
            derivatives[i * p + j] = (simulated_[high * N + i] - simulated_[low * N + i]) / width;
    }
    return true;
}

} // namespace velq
