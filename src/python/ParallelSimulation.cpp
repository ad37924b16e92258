/*
 * Computes the signal at a list of frequencies. The state that does not depend on frequency is
 * prepared once; the points are then computed in a plain loop or by sweep workers holding copies
 * of that state. Either way the values land directly in the caller's output span, and a point
 * where the workers stop is repeated on the calling thread.
 */
#include "python/ParallelSimulation.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "calc/SweepWorkers.h"
#include "fit/Simulation.h"

namespace velq::python {

namespace {

// The sweep's threads count points in 32-bit integers; a longer list goes in parts of this size.
constexpr std::size_t kLongestPart = std::size_t{1} << 30;

// Holds the parameters by reference and both arrays as spans, so all three must outlive the sweep.
class PointsOnThreads final : public SweepPoints {
public:
    PointsOnThreads(const SimulationParameters& parameters, const SimulationState& prepared, int threads,
                    std::span<const double> frequencies, std::span<double> intensities)
        : parameters_(parameters), states_(static_cast<std::size_t>(threads), prepared), frequencies_(frequencies),
          intensities_(intensities)
    {
    }

    // The worker number picks the state and k picks the element, so different points never write
    // to the same place.
    void Compute(int worker, std::int32_t k) override
    {
        intensities_[static_cast<std::size_t>(k)] = SimulatePoint(
            frequencies_[static_cast<std::size_t>(k)], parameters_, states_[static_cast<std::size_t>(worker)]);
    }
    // Each point goes straight to its place in the result.
    void Deliver(std::int32_t) override {}

private:
    const SimulationParameters& parameters_;
    std::vector<SimulationState> states_;
    std::span<const double> frequencies_;
    std::span<double> intensities_;
};

// hardware_concurrency may return 0 where the number of cores is unknown.
unsigned Cores()
{
    return std::thread::hardware_concurrency();
}

} // namespace

// The output must be at least as long as the frequencies, because both are cut with the same
// offset and size.
void SimulateOnThreads(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                       std::span<const double> frequencies, std::span<double> intensities)
{
    SimulationState prepared;
    PrepareSimulation(parameters, boxes, prepared);
    // A list of 2^30 + 5 points runs as one part of 2^30 and one of 5; an empty list skips the
    // loop.
    for (std::size_t offset = 0; offset < frequencies.size(); offset += kLongestPart) {
        const std::size_t size = std::min(kLongestPart, frequencies.size() - offset);
        const std::span<const double> f = frequencies.subspan(offset, size);
        const std::span<double> signal = intensities.subspan(offset, size);
        const auto count = static_cast<std::int32_t>(size);
        const int threads = SweepThreadCount(count, 0, std::getenv("VELQ_THREADS"), Cores);
        if (threads <= 1) {
            for (std::size_t k = 0; k < size; ++k)
                signal[k] = SimulatePoint(f[k], parameters, prepared);
            continue;
        }
        PointsOnThreads points(parameters, prepared, threads, f, signal);
        std::int32_t next = 0;
        // A result below count is the index of the point where the workers stopped.
        while ((next = ComputeSweepPoints(points, next, count, threads)) < count) {
            // The point that failed, once more on this thread, where it raises its error.
            const auto k = static_cast<std::size_t>(next);
            signal[k] = SimulatePoint(f[k], parameters, prepared);
            // If the repeated point succeeds after all, its value stands and the sweep resumes
            // behind it.
            ++next;
        }
    }
}

} // namespace velq::python
