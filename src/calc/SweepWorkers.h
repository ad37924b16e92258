#pragma once
// The points of a sweep computed on several threads. Once its frequency is known, every point's
// system is independent of the others, so the threads take runs of consecutive points as they come
// free; the calling thread takes its share too and, between its runs, hands the finished points on
// in sweep order. Storing and writing therefore happen exactly as in a sweep on one thread, and a
// point that fails stops the hand-over there, whatever the other threads have computed beyond it.
#include <cstdint>

#include "text/ThreadCount.h"

namespace velq {

// What the threads do with the points of one sweep.
class SweepPoints {
public:
    virtual ~SweepPoints() = default;
    // Computes point k and keeps its result for Deliver, or throws the point's error. `worker`
    // numbers the thread (0 is the calling thread); each number is used by one thread only, so it can
    // select working storage of that thread's own. Runs in the model's floating-point environment with
    // no trapped flag raised at the start.
    virtual void Compute(int worker, std::int32_t k) = 0;
    // Hands point k on: called on the calling thread for every computed point in sweep order, never
    // for the point that failed nor for any after it. An exception thrown here ends the run (the
    // other threads stop and are joined) and leaves ComputeSweepPoints.
    virtual void Deliver(std::int32_t k) = 0;
};

// Computes points first to end - 1 on `threads` threads, the calling thread among them, delivering
// each in order as soon as it and all before it are ready. Returns the first point not delivered:
// `end`, or the first point in sweep order whose Compute threw. That error is not kept: the caller
// computes the point again on its own thread, where it raises the same error in the same state.
// With fewer threads available than asked (a refused thread), the ones there do all the work.
std::int32_t ComputeSweepPoints(SweepPoints& points, std::int32_t first, std::int32_t end, int threads);

// The sweeps below this many points (about 5 ms of work on one core) stay on one thread unless a
// thread count is asked for. The default sweep of 2001 points is among them: it keeps the speed of
// one core, where on a busy machine a thread that starts late, or is set aside in the middle of its
// run, could make it slower.
inline constexpr std::int32_t kSmallestParallelSweep = 5000;

// How many threads a sweep of `pointCount` points uses: `requested` when positive; otherwise the
// the count in `environment` (the text of VELQ_THREADS, or null; ParseThreadCount) when it gives one;
// otherwise one for a small sweep, or the machine's count as `cores` gives it (0 when unknown; it is
// asked only then, since asking reads a file of the system). Never more than the points nor than
// kMostSweepThreads, never less than one.
inline constexpr int kMostSweepThreads = kMostThreads;
int SweepThreadCount(std::int32_t pointCount, int requested, const char* environment, unsigned (*cores)());

} // namespace velq
