#include "fit/FitModel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "fit/Simulation.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"
#include "text/ThreadCount.h"

namespace velq {

namespace {

using Extended = long double;

// Below this many points a thread costs more to start than it saves: for the elimination (about a
// microsecond a point) and for the sum of poles (a few tens of nanoseconds a point).
constexpr std::size_t kMinPointsPerThread = 64;
constexpr std::size_t kMinPolePointsPerThread = 4096;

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

// Runs share(t) for t = 0 to count - 1: share 0 on the calling thread, the others on threads of their
// own in the model's floating-point environment (the control words and flags belong to each thread,
// so the bits do not depend on who computes). A thread that cannot be had leaves its share to the
// calling thread. An exception of a share comes back on the calling thread once all have ended.
void RunShares(std::size_t count, const std::function<void(std::size_t)>& share)
{
    std::vector<std::exception_ptr> errors(count);
    auto guarded = [&](std::size_t t) {
        try {
            share(t);
        } catch (...) {
            errors[t] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(count);
    std::size_t started = 1;
    for (; started < count; ++started) {
        try {
            workers.emplace_back([&guarded, started] {
                UseModelFloatingPointEnvironment();
                guarded(started);
            });
        } catch (const std::system_error&) {
            break; // no more threads to be had: this one takes the shares left over
        }
    }
    guarded(0); // in the model's environment, which the callers set
    for (std::size_t t = started; t < count; ++t)
        guarded(t);
    for (std::thread& worker : workers)
        worker.join();
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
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

// The parameters' change per unit of an unknown, from the rule at the two points: the difference of
// every parameter over the difference of the unknown.
SimulationParameters ParameterChange(const SimulationParameters& low, const SimulationParameters& high, double width)
{
    SimulationParameters change;
    for (const ParameterInfo& info : kParameterTable)
        change.*info.member = (high.*info.member - low.*info.member) / width;
    return change;
}

// Runs one stage of spectrum s's computation: false, with the failure, where the model raises its
// error (any other error leaves the fit).
template <typename Stage> bool ModelStage(std::size_t s, FitFailure& failure, Stage&& stage)
{
    try {
        return stage();
    } catch (const VelqError& error) {
        failure = FitFailure{error.what(), -1, s};
        return false;
    }
}

// The weight of point i: its own, or 1 for points without. A weight of 1 changes no bit of a sum,
// so the unweighted fit is the same computation as before weights were known.
Extended WeightOf(std::span<const double> weights, std::size_t i)
{
    return weights.empty() ? Extended(1) : Extended(weights[i]);
}

// The weighted means and the centred sums of a simulation against the measured points, in extended
// precision.
struct CentredSums {
    Extended meanS = 0, meanY = 0, sss = 0, sumW = 0;
};
CentredSums Centre(const double* simulated, const std::vector<double>& measured, std::span<const double> weights)
{
    CentredSums c;
    const std::size_t n = measured.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Extended w = WeightOf(weights, i);
        c.meanS += w * simulated[i];
        c.meanY += w * measured[i];
        c.sumW += w;
    }
    c.meanS /= c.sumW;
    c.meanY /= c.sumW;
    for (std::size_t i = 0; i < n; ++i) {
        const Extended ds = simulated[i] - c.meanS;
        c.sss += WeightOf(weights, i) * ds * ds;
    }
    return c;
}

} // namespace

bool SolveLinearPart(std::span<const double> simulated, std::span<const double> measured, LinearPart& part,
                     std::span<const double> weights)
{
    const std::size_t n = simulated.size();
    if (n < 2 || measured.size() != n || (!weights.empty() && weights.size() != n))
        return false;
    // Centred sums, in extended precision: the baseline is often large against the spread of the
    // simulation, and the centring keeps its square out of the sums.
    Extended sumS = 0, sumY = 0, sumW = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Extended w = WeightOf(weights, i);
        sumS += w * simulated[i];
        sumY += w * measured[i];
        sumW += w;
    }
    const Extended meanS = sumS / sumW, meanY = sumY / sumW;
    Extended sss = 0, ssy = 0, largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Extended w = WeightOf(weights, i);
        const Extended ds = simulated[i] - meanS;
        sss += w * ds * ds;
        ssy += w * ds * (measured[i] - meanY);
        largest = std::max(largest, std::fabs(Extended(simulated[i])));
    }
    if (!std::isfinite(sss) || !std::isfinite(ssy) || !std::isfinite(meanY))
        return false;
    // Flat: root-mean-square spread at most kFlatSpread of the largest magnitude (or nothing at all).
    const Extended floor = kFlatSpread * largest;
    if (!(sss > floor * floor * sumW))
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

FitModel::FitModel(const FitLayout& layout, unsigned threads, Derivatives derivatives)
    : FitModel(std::make_shared<const FitLayout>(layout), threads, derivatives)
{
}

FitModel::FitModel(std::shared_ptr<const FitLayout> layout, unsigned threads, Derivatives derivatives)
    : layout_(std::move(layout)), threads_(std::max(threads, 1u)), derivativeMethod_(derivatives),
      linearParts_(layout_->spectra.size()), stepParts_(layout_->spectra.size())
{
    const std::size_t S = layout_->spectra.size(), p = layout_->unknowns.size();
    offsets_.push_back(0);
    for (const SpectrumToFit& spectrum : layout_->spectra) {
        offsets_.push_back(offsets_.back() + spectrum.frequencies.size());
        double largest = 0;
        for (double f : spectrum.frequencies)
            largest = std::max(largest, std::fabs(f));
        largestFrequency_.push_back(largest);
    }
    if (layout_->unknownsOfSpectrum.empty()) {
        std::vector<std::size_t> all(p);
        for (std::size_t j = 0; j < p; ++j)
            all[j] = j;
        unknownsOf_.assign(S, all);
    } else {
        if (layout_->unknownsOfSpectrum.size() != S)
            throw std::invalid_argument("a list of unknowns for each spectrum, or none");
        for (const std::vector<std::size_t>& list : layout_->unknownsOfSpectrum)
            if (!std::is_sorted(list.begin(), list.end()) ||
                std::adjacent_find(list.begin(), list.end()) != list.end() || (!list.empty() && list.back() >= p))
                throw std::invalid_argument("the unknowns of a spectrum in increasing order, each once");
        unknownsOf_ = layout_->unknownsOfSpectrum;
    }
    blockOffsets_.push_back(0);
    for (std::size_t s = 0; s < S; ++s)
        blockOffsets_.push_back(blockOffsets_.back() + (offsets_[s + 1] - offsets_[s]) * unknownsOf_[s].size());
    columnOffsets_.push_back(0);
    for (std::size_t s = 0; s < S; ++s)
        columnOffsets_.push_back(columnOffsets_.back() + unknownsOf_[s].size());
    meanSimulated_.resize(S);
    meanDerivative_.resize(columnOffsets_.back());
    scaleChange_.resize(columnOffsets_.back());
    evaluators_.resize(S);
    differencedColumns_.resize(S);
}

FitModel::~FitModel() = default;

void FitModel::Fail(const FitFailure& failure)
{
    failure_ = failure;
    ++failures_;
}

void FitModel::JacobianRows(std::size_t s, std::size_t begin, std::size_t end, std::span<const std::size_t> columns,
                            double* out) const
{
    const ModelFloatingPointScope modelEnvironment; // the caller's rounding must not reach the rows
    const std::size_t count = unknownsOf_[s].size();
    if (derivativeMethod_ == Derivatives::Central) {
        const double* block = centralJacobian_.data() + blockOffsets_[s];
        for (std::size_t i = begin; i < end; ++i)
            for (std::size_t k : columns)
                *out++ = block[i * count + k];
        return;
    }
    const double* simulated = points_.data() + offsets_[s];
    const double* derivatives = pointDerivatives_.data() + blockOffsets_[s];
    const std::size_t first = columnOffsets_[s];
    const Extended a = linearParts_[s].scale, mean = meanSimulated_[s];
    const std::vector<double>& weights = layout_->spectra[s].weights;
    for (std::size_t i = begin; i < end; ++i) {
        const Extended root = weights.empty() ? Extended(1) : std::sqrt(Extended(weights[i]));
        for (std::size_t k : columns)
            *out++ = static_cast<double>(-root * (scaleChange_[first + k] * (simulated[i] - mean) +
                                                  a * (derivatives[i * count + k] - meanDerivative_[first + k])));
    }
}

std::span<const double> FitModel::Simulated(std::size_t s) const
{
    return {points_.data() + offsets_[s], offsets_[s + 1] - offsets_[s]};
}

std::span<const double> FitModel::SimulatedDerivatives(std::size_t s) const
{
    return {pointDerivatives_.data() + blockOffsets_[s], blockOffsets_[s + 1] - blockOffsets_[s]};
}

bool FitModel::Evaluate(std::span<const double> unknowns, bool jacobian)
{
    return Run(unknowns, jacobian, false);
}

bool FitModel::EvaluateAsReported(std::span<const double> unknowns, bool jacobian)
{
    return Run(unknowns, jacobian, true);
}

bool FitModel::Run(std::span<const double> unknowns, bool jacobian, bool reported)
{
    const ModelFloatingPointScope modelEnvironment; // scale and baseline too, not only the simulations
    // Ceres asks for the Jacobian at a point whose residuals it has just evaluated, and within bounds
    // its projected line search asks for the Jacobian twice at the point it steps to.
    if (evaluated_ && evaluatedReported_ == reported && (evaluatedJacobian_ || !jacobian) &&
        SameBits(evaluatedUnknowns_, unknowns))
        return true;
    evaluated_ = false;
    residuals_.resize(ResidualCount());
    points_.resize(ResidualCount());
    if (jacobian) {
        pointDerivatives_.resize(blockOffsets_.back());
        if (derivativeMethod_ == Derivatives::Central)
            centralJacobian_.resize(blockOffsets_.back());
    }
    const bool computed = derivativeMethod_ == Derivatives::Central ? RunCentral(unknowns, jacobian)
                                                                    : RunExact(unknowns, jacobian, reported);
    if (!computed)
        return false;
    evaluated_ = true;
    evaluatedUnknowns_.assign(unknowns.begin(), unknowns.end());
    evaluatedReported_ = reported;
    evaluatedJacobian_ = jacobian;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------------
// The exact path: each spectrum prepared once (its parameters, its pole form or elimination, its
// directions), then its points, then its projection. Several spectra run on several threads, a spectrum
// at a time; a single spectrum shares its points among the threads when it has enough of them.

bool FitModel::RunExact(std::span<const double> unknowns, bool jacobian, bool reported)
{
    const std::size_t S = SpectrumCount();
    const bool samePoint = prepared_ && preparedReported_ == reported && SameBits(preparedUnknowns_, unknowns);
    const bool prepare = !samePoint;
    const bool directions = jacobian && !(samePoint && preparedDirections_);
    prepared_ = false;
    for (std::unique_ptr<SpectrumEvaluator>& evaluator : evaluators_)
        if (!evaluator)
            evaluator = std::make_unique<SpectrumEvaluator>();

    std::vector<FitFailure> failures(S);
    std::vector<char> failed(S, 0);
    std::atomic<bool> stop = false;
    // One spectrum from its parameters to its projection; the scratch evaluator serves the columns that
    // are differenced.
    auto wholeSpectrum = [&](std::size_t s, SpectrumEvaluator& scratch) {
        SpectrumEvaluator& evaluator = *evaluators_[s];
        const bool done = (!prepare && !directions) ||
                          PrepareSpectrum(unknowns, s, directions, reported, prepare, evaluator, failures[s]);
        if (!done || !ComputePoints(s, 0, offsets_[s + 1] - offsets_[s], jacobian, evaluator, failures[s]) ||
            !ProjectSpectrumBlock(unknowns, s, jacobian, reported, scratch, failures[s])) {
            failed[s] = 1;
            stop = true;
        }
    };

    if (S > 1 && threads_ > 1) {
        std::atomic<std::size_t> next = 0;
        RunShares(std::min<std::size_t>(threads_, S), [&](std::size_t) {
            SpectrumEvaluator scratch;
            for (std::size_t s = next++; s < S && !stop.load(std::memory_order_relaxed); s = next++)
                wholeSpectrum(s, scratch);
        });
    } else {
        SpectrumEvaluator scratch;
        for (std::size_t s = 0; s < S && !stop; ++s) {
            const std::size_t n = offsets_[s + 1] - offsets_[s];
            SpectrumEvaluator& evaluator = *evaluators_[s];
            if ((prepare || directions) &&
                !PrepareSpectrum(unknowns, s, directions, reported, prepare, evaluator, failures[s])) {
                failed[s] = 1;
                break;
            }
            // The points shared among the threads, each with its own copy of the prepared evaluator
            // (the elimination writes into its matrices). The copies are made before any thread
            // starts, since the first share works on the evaluator itself.
            const std::size_t perThread = evaluator.ValuesByPoles() ? kMinPolePointsPerThread : kMinPointsPerThread;
            const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(threads_, n / perThread));
            std::vector<FitFailure> shareFailures(threads);
            std::vector<char> shareFailed(threads, 0);
            std::vector<std::unique_ptr<SpectrumEvaluator>> copies(threads);
            for (std::size_t t = 1; t < threads; ++t)
                copies[t] = std::make_unique<SpectrumEvaluator>(evaluator);
            RunShares(threads, [&](std::size_t t) {
                if (!ComputePoints(s, n * t / threads, n * (t + 1) / threads, jacobian, t > 0 ? *copies[t] : evaluator,
                                   shareFailures[t]))
                    shareFailed[t] = 1;
            });
            const auto first = std::find(shareFailed.begin(), shareFailed.end(), 1);
            if (first != shareFailed.end()) {
                failures[s] = shareFailures[static_cast<std::size_t>(first - shareFailed.begin())];
                failed[s] = 1;
                break;
            }
            if (!ProjectSpectrumBlock(unknowns, s, jacobian, reported, scratch, failures[s])) {
                failed[s] = 1;
                break;
            }
        }
    }
    // The lowest spectrum that failed names the failure: the spectra are taken in order, so every one
    // below the first failure found was taken and finished, on any number of threads.
    const auto first = std::find(failed.begin(), failed.end(), 1);
    if (first != failed.end()) {
        Fail(failures[static_cast<std::size_t>(first - failed.begin())]);
        return false;
    }
    prepared_ = true;
    preparedUnknowns_.assign(unknowns.begin(), unknowns.end());
    preparedReported_ = reported;
    preparedDirections_ = jacobian || (samePoint && preparedDirections_);
    return true;
}

void FitModel::PrepareEvaluator(std::span<const double> unknowns, std::size_t s, bool reported,
                                SpectrumEvaluator& evaluator) const
{
    SimulationParameters parameters;
    layout_->parametersOf(unknowns, s, parameters);
    evaluator.Prepare(parameters, layout_->spectra[s].boxes, largestFrequency_[s],
                      reported ? SpectrumEvaluator::Path::Elimination : SpectrumEvaluator::Path::PolesWhereAccurate);
}

bool FitModel::PrepareSpectrum(std::span<const double> unknowns, std::size_t s, bool directions, bool reported,
                               bool prepare, SpectrumEvaluator& evaluator, FitFailure& failure)
{
    return ModelStage(s, failure, [&] {
        if (prepare)
            PrepareEvaluator(unknowns, s, reported, evaluator);
        if (!directions)
            return true;
        // Each unknown's change of the parameters, from the rule a step either side (one-sided from the
        // unknowns themselves where the rule cannot be computed on one side).
        std::vector<std::size_t>& differenced = differencedColumns_[s];
        differenced.clear();
        std::vector<double> stepped(unknowns.begin(), unknowns.end());
        const std::vector<std::size_t>& columns = unknownsOf_[s];
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::size_t j = columns[c];
            double values[2];
            StepPoints(j, unknowns[j], values[0], values[1]);
            SimulationParameters sides[2];
            FitFailure stepFailure[2];
            bool computed[2];
            for (int k = 0; k < 2; ++k) {
                stepped[j] = values[k];
                computed[k] = ModelStage(s, stepFailure[k], [&] {
                    layout_->parametersOf(stepped, s, sides[k]);
                    return true;
                });
            }
            stepped[j] = unknowns[j];
            if (!computed[0] && !computed[1]) {
                failure = stepFailure[0];
                failure.unknown = static_cast<int>(j);
                return false;
            }
            for (int k = 0; k < 2; ++k)
                if (!computed[k]) {
                    layout_->parametersOf(unknowns, s, sides[k]);
                    values[k] = unknowns[j];
                }
            // Where the model's derivative along it is not finite (ASYM at 1) the column is differenced
            // instead; the evaluator keeps a direction of no change in its place.
            if (!evaluator.AddDirection(ParameterChange(sides[0], sides[1], values[1] - values[0]))) {
                evaluator.AddDirection(SimulationParameters{});
                differenced.push_back(c);
            }
        }
        return true;
    });
}

bool FitModel::ComputePoints(std::size_t s, std::size_t begin, std::size_t end, bool jacobian,
                             SpectrumEvaluator& evaluator, FitFailure& failure)
{
    const std::vector<double>& frequencies = layout_->spectra[s].frequencies;
    double* values = points_.data() + offsets_[s];
    const std::size_t columns = unknownsOf_[s].size();
    double* derivatives = jacobian ? pointDerivatives_.data() + blockOffsets_[s] : nullptr;
    return ModelStage(s, failure, [&] {
        for (std::size_t i = begin; i < end; ++i)
            values[i] = evaluator.At(frequencies[i], derivatives != nullptr ? derivatives + i * columns : nullptr);
        return true;
    });
}

bool FitModel::SimulatedAt(std::span<const double> unknowns, std::size_t s, bool reported, SpectrumEvaluator& scratch,
                           std::vector<double>& values, FitFailure& failure)
{
    const std::vector<double>& frequencies = layout_->spectra[s].frequencies;
    values.resize(frequencies.size());
    return ModelStage(s, failure, [&] {
        PrepareEvaluator(unknowns, s, reported, scratch);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = scratch.At(frequencies[i], nullptr);
        return true;
    });
}

bool FitModel::ProjectSpectrumBlock(std::span<const double> unknowns, std::size_t s, bool jacobian, bool reported,
                                    SpectrumEvaluator& scratch, FitFailure& failure)
{
    LinearPart& part = linearParts_[s];
    if (const char* failed = ProjectSpectrum(points_.data(), s, part, residuals_.data())) {
        failure = FitFailure{failed, -1, s, failed == kFlatMessage};
        return false;
    }
    if (!jacobian)
        return true;

    // The columns without a finite exact derivative: the simulated points differenced, one-sided from
    // the unknowns themselves where one side cannot be computed; projected below like the others.
    const std::vector<double>& measured = layout_->spectra[s].intensities;
    const std::size_t n = measured.size(), columns = unknownsOf_[s].size();
    const double* simulated = points_.data() + offsets_[s];
    double* derivatives = pointDerivatives_.data() + blockOffsets_[s];
    std::vector<std::size_t>& differenced = differencedColumns_[s];
    for (std::size_t k = 0; k < columns; ++k)
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isfinite(derivatives[i * columns + k])) {
                if (std::find(differenced.begin(), differenced.end(), k) == differenced.end())
                    differenced.push_back(k);
                break;
            }
    std::vector<double> stepped(unknowns.begin(), unknowns.end()), values[2];
    for (const std::size_t k : differenced) {
        const std::size_t j = unknownsOf_[s][k];
        double at[2];
        StepPoints(j, unknowns[j], at[0], at[1]);
        bool computed[2];
        FitFailure stepFailure[2];
        for (int side = 0; side < 2; ++side) {
            stepped[j] = at[side];
            computed[side] = SimulatedAt(stepped, s, reported, scratch, values[side], stepFailure[side]);
        }
        stepped[j] = unknowns[j];
        if (!computed[0] && !computed[1]) {
            failure = stepFailure[0];
            failure.unknown = static_cast<int>(j);
            return false;
        }
        const double* low = computed[0] ? values[0].data() : simulated;
        const double* high = computed[1] ? values[1].data() : simulated;
        const double width = (computed[1] ? at[1] : unknowns[j]) - (computed[0] ? at[0] : unknowns[j]);
        for (std::size_t i = 0; i < n; ++i)
            derivatives[i * columns + k] = (high[i] - low[i]) / width;
    }

    // r = y - (a s + b) with a = Sxy / Sxx, b = mean(y) - a mean(s) solved again as the unknowns move:
    // dr_i = -(da (s_i - mean s) + a (ds_i - mean ds)), da = (dSxy - 2 a dSxs) / Sxx, where dSxy and
    // dSxs are the centred sums of ds with y and with s. The rows are formed when they are asked for.
    const std::vector<double>& weights = layout_->spectra[s].weights;
    const CentredSums c = Centre(simulated, measured, weights);
    const Extended a = part.scale;
    meanSimulated_[s] = c.meanS;
    for (std::size_t k = 0; k < columns; ++k) {
        Extended mean = 0;
        for (std::size_t i = 0; i < n; ++i)
            mean += WeightOf(weights, i) * derivatives[i * columns + k];
        mean /= c.sumW;
        Extended withY = 0, withS = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Extended dd = WeightOf(weights, i) * (derivatives[i * columns + k] - mean);
            withY += dd * (measured[i] - c.meanY);
            withS += dd * (simulated[i] - c.meanS);
        }
        meanDerivative_[columnOffsets_[s] + k] = mean;
        scaleChange_[columnOffsets_[s] + k] = (withY - 2 * a * withS) / c.sss;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------------
// Central differences of the elimination

bool FitModel::RunCentral(std::span<const double> unknowns, bool jacobian)
{
    if (!SimulateSets(unknowns, jacobian))
        return false;
    const std::size_t N = ResidualCount();
    std::copy(simulated_.begin(), simulated_.begin() + static_cast<std::ptrdiff_t>(N), points_.begin());
    std::vector<LinearPart> parts(SpectrumCount());
    for (std::size_t s = 0; s < SpectrumCount(); ++s)
        if (const char* failed = ProjectSpectrum(simulated_.data(), s, parts[s], residuals_.data())) {
            Fail(FitFailure{failed, -1, s, failed == kFlatMessage});
            return false;
        }
    // Each unknown's column of the blocks that hold it.
    std::vector<std::size_t> column(SpectrumCount());
    for (std::size_t j = 0; jacobian && j < UnknownCount(); ++j) {
        std::size_t sets[2];
        double width;
        if (!DifferencePoints(j, sets[0], sets[1], width))
            return false;
        // The residuals at both points, each with its own scale and baseline.
        const double* sides[2];
        for (int k = 0; k < 2; ++k) {
            if (sets[k] == 0) {
                sides[k] = residuals_.data();
                continue;
            }
            double* projected = stepResiduals_.data() + k * N;
            for (std::size_t s = 0; s < SpectrumCount(); ++s)
                if (const char* failed =
                        ProjectSpectrum(simulated_.data() + sets[k] * N, s, stepParts_[s], projected)) {
                    Fail(FitFailure{failed, static_cast<int>(j), s, failed == kFlatMessage});
                    return false;
                }
            sides[k] = projected;
        }
        for (std::size_t s = 0; s < SpectrumCount(); ++s) {
            const std::vector<std::size_t>& columns = unknownsOf_[s];
            const auto at = std::lower_bound(columns.begin(), columns.end(), j);
            if (at == columns.end() || *at != j)
                continue;
            const std::size_t k = static_cast<std::size_t>(at - columns.begin()), count = columns.size();
            for (std::size_t i = offsets_[s]; i < offsets_[s + 1]; ++i) {
                const std::size_t row = blockOffsets_[s] + (i - offsets_[s]) * count + k;
                centralJacobian_[row] = (sides[1][i] - sides[0][i]) / width;
                pointDerivatives_[row] = (simulated_[sets[1] * N + i] - simulated_[sets[0] * N + i]) / width;
            }
        }
    }
    linearParts_ = parts;
    return true;
}

void FitModel::StepPoints(std::size_t j, double value, double& below, double& above) const
{
    const FitUnknown& unknown = layout_->unknowns[j];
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
    if (steps)
        stepResiduals_.resize(2 * N);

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
    RunShares(threads, [&](std::size_t t) {
        SimulateRange(*layout_, offsets_, setUnknowns_, simulated_, rangeStart(t), rangeStart(t + 1), shared, fatal[t]);
    });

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
        Fail(setFailures_[0]);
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
    const std::vector<double>& measured = layout_->spectra[s].intensities;
    const std::vector<double>& weights = layout_->spectra[s].weights;
    if (!SolveLinearPart({spectrum, n}, measured, part, weights))
        return kFlatMessage;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = measured[i] - (part.scale * spectrum[i] + part.baseline);
        residuals[offsets_[s] + i] = weights.empty() ? r : r * std::sqrt(weights[i]);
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
        Fail(setFailures_[lowSet]);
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

// ---------------------------------------------------------------------------------------------------------------------
// The whole Jacobian as one matrix

namespace {

// Scatters each spectrum's block of derivatives into the rows of a matrix of all unknowns.
void ScatterDerivatives(const FitModel& model, double* dense)
{
    const std::size_t p = model.UnknownCount();
    std::fill(dense, dense + model.ResidualCount() * p, 0.0);
    for (std::size_t s = 0; s < model.SpectrumCount(); ++s) {
        const std::vector<std::size_t>& columns = model.UnknownsOf(s);
        const std::span<const double> values = model.SimulatedDerivatives(s);
        for (std::size_t i = model.Offset(s); i < model.Offset(s + 1); ++i)
            for (std::size_t k = 0; k < columns.size(); ++k)
                dense[i * p + columns[k]] = values[(i - model.Offset(s)) * columns.size() + k];
    }
}

} // namespace

bool FitModel::ProjectedResiduals(std::span<const double> unknowns, std::span<double> residuals, double* jacobian)
{
    if (!Evaluate(unknowns, jacobian != nullptr))
        return false;
    std::copy(residuals_.begin(), residuals_.end(), residuals.begin());
    if (jacobian == nullptr)
        return true;
    const std::size_t p = UnknownCount();
    std::fill(jacobian, jacobian + ResidualCount() * p, 0.0);
    constexpr std::size_t kRows = 1024;
    std::vector<double> rows;
    for (std::size_t s = 0; s < SpectrumCount(); ++s) {
        const std::vector<std::size_t>& columns = unknownsOf_[s];
        std::vector<std::size_t> all(columns.size());
        for (std::size_t k = 0; k < all.size(); ++k)
            all[k] = k;
        rows.resize(kRows * columns.size());
        const std::size_t n = offsets_[s + 1] - offsets_[s];
        for (std::size_t begin = 0; begin < n; begin += kRows) {
            const std::size_t end = std::min(n, begin + kRows);
            JacobianRows(s, begin, end, all, rows.data());
            for (std::size_t i = begin; i < end; ++i)
                for (std::size_t k = 0; k < columns.size(); ++k)
                    jacobian[(offsets_[s] + i) * p + columns[k]] = rows[(i - begin) * columns.size() + k];
        }
    }
    return true;
}

bool FitModel::SimulatedSpectra(std::span<const double> unknowns, std::span<double> simulated, double* derivatives)
{
    if (!Evaluate(unknowns, derivatives != nullptr))
        return false;
    std::copy(points_.begin(), points_.end(), simulated.begin());
    if (derivatives != nullptr)
        ScatterDerivatives(*this, derivatives);
    return true;
}

bool FitModel::ReportedResiduals(std::span<const double> unknowns, std::span<double> residuals)
{
    if (!EvaluateAsReported(unknowns, false))
        return false;
    std::copy(residuals_.begin(), residuals_.end(), residuals.begin());
    return true;
}

} // namespace velq
