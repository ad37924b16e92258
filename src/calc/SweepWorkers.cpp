#include "calc/SweepWorkers.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "text/FloatingPointChecks.h"
#include "text/ThreadCount.h"

namespace velq {

namespace {

// Points per run: short enough that the threads finish close together and that the calling thread
// hands points on while the others still compute, long enough that taking a run costs nothing
// beside its solves (a run of 64 points is about 60 us of work).
constexpr std::int32_t kLongestRun = 64;
constexpr std::int32_t kRunsPerThread = 16;

class ParallelRun {
public:
    ParallelRun(SweepPoints& points, std::int32_t first, std::int32_t end, int threads)
        : points_(points), first_(first), end_(end), threads_(threads),
          runLength_(std::clamp<std::int32_t>((end - first) / (threads * kRunsPerThread), 1, kLongestRun)),
          runCount_((end - first + runLength_ - 1) / runLength_),
          finished_(std::make_unique<std::atomic<std::uint32_t>[]>(static_cast<std::size_t>(runCount_))),
          firstFailure_(end), delivered_(first)
    {
    }

    std::int32_t Run()
    {
        std::vector<std::thread> helpers;
        helpers.reserve(static_cast<std::size_t>(threads_));
        // However this thread leaves (a failed write ends the run), the helpers stop after their
        // current run and are joined before the points' storage goes away.
        struct Joiner {
            std::atomic<bool>& stopped;
            std::vector<std::thread>& helpers;
            ~Joiner()
            {
                stopped.store(true, std::memory_order_relaxed);
                for (std::thread& helper : helpers)
                    helper.join();
            }
        } joiner{stopped_, helpers};
        for (int worker = 1; worker < threads_; ++worker) {
            try {
                helpers.emplace_back([this, worker] {
                    UseModelFloatingPointEnvironment();
                    ComputeRuns(worker);
                });
            } catch (const std::system_error&) {
                break; // no more threads to be had: the ones running share the work
            }
        }

        const ModelFloatingPointScope modelEnvironment;
        std::int32_t run;
        while ((run = nextRun_.fetch_add(1, std::memory_order_relaxed)) < runCount_) {
            ComputeRun(0, run);
            DeliverFinishedRuns(false);
        }
        DeliverFinishedRuns(true);
        return delivered_;
    }

private:
    void ComputeRuns(int worker)
    {
        std::int32_t run;
        while (!stopped_.load(std::memory_order_relaxed) &&
               (run = nextRun_.fetch_add(1, std::memory_order_relaxed)) < runCount_)
            ComputeRun(worker, run);
    }

    // The points of one run, until a point fails or lies beyond one that failed.
    void ComputeRun(int worker, std::int32_t run)
    {
        const std::int32_t begin = first_ + run * runLength_;
        const std::int32_t stop = std::min(begin + runLength_, end_);
        for (std::int32_t k = begin; k < stop && k < firstFailure_.load(std::memory_order_relaxed); ++k) {
            try {
                points_.Compute(worker, k);
            } catch (...) {
                RecordFailure(k);
                ClearFloatingPointFlags();
                break;
            }
            // A point that completes leaves no trapped flag (every check that finds one throws and
            // clears them), so the next point starts as it would on one thread. Should one be left,
            // it must not be blamed on the next point.
            if (std::fetestexcept(kTrappedExceptions) != 0)
                ClearFloatingPointFlags();
        }
        finished_[run].store(1, std::memory_order_release);
        finished_[run].notify_one();
    }

    void RecordFailure(std::int32_t k)
    {
        std::int32_t known = firstFailure_.load(std::memory_order_relaxed);
        while (k < known && !firstFailure_.compare_exchange_weak(known, k, std::memory_order_relaxed)) {
        }
    }

    // Delivers, in order, the points of the runs finished so far (with `wait`, of every run), up to
    // the first failure. A failure is recorded before its run is marked finished, and the runs before
    // it are delivered first, so once a run is seen finished the failure it may hold is known.
    void DeliverFinishedRuns(bool wait)
    {
        while (deliveredRuns_ < runCount_) {
            const std::int32_t run = deliveredRuns_;
            const std::int32_t begin = first_ + run * runLength_;
            if (begin >= firstFailure_.load(std::memory_order_relaxed))
                return;
            if (finished_[run].load(std::memory_order_acquire) == 0) {
                if (!wait)
                    return;
                finished_[run].wait(0, std::memory_order_acquire);
            }
            const std::int32_t runEnd = std::min(begin + runLength_, end_);
            const std::int32_t stop = std::min(runEnd, firstFailure_.load(std::memory_order_relaxed));
            for (; delivered_ < stop; ++delivered_)
                points_.Deliver(delivered_);
            if (stop < runEnd)
                return;
            ++deliveredRuns_;
        }
    }

    SweepPoints& points_;
    const std::int32_t first_;
    const std::int32_t end_;
    const int threads_;
    const std::int32_t runLength_;
    const std::int32_t runCount_;
    const std::unique_ptr<std::atomic<std::uint32_t>[]> finished_; // per run: 1 once computed or abandoned
    std::atomic<std::int32_t> nextRun_{0};
    std::atomic<std::int32_t> firstFailure_; // end_ while no point has failed
    std::atomic<bool> stopped_{false};
    std::int32_t delivered_;         // the calling thread's: the next point to deliver
    std::int32_t deliveredRuns_ = 0; // ... and the next run
};

} // namespace

std::int32_t ComputeSweepPoints(SweepPoints& points, std::int32_t first, std::int32_t end, int threads)
{
    if (end <= first)
        return first;
    return ParallelRun(points, first, end, std::max(threads, 1)).Run();
}

int SweepThreadCount(std::int32_t pointCount, int requested, const char* environment, unsigned (*cores)())
{
    int threads = requested;
    if (threads <= 0)
        threads = ParseThreadCount(environment);
    if (threads <= 0)
        threads =
            pointCount < kSmallestParallelSweep ? 1 : static_cast<int>(std::min<unsigned>(cores(), kMostSweepThreads));
    return std::clamp(threads, 1, std::clamp(pointCount, 1, kMostSweepThreads));
}

} // namespace velq
