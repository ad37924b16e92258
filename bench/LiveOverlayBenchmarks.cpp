// The Compare window's live overlay: the simulation over a measured spectrum of 65536 points (-15 to
// 15 Hz, an AB quartet in intermediate exchange with 1 % noise) at the main window's parameters, as
// the window's worker computes it after each keystroke.
//
//   Overlay/Live65536                       one update on one thread: the pole form prepared once and
//                                           summed at every point, the stop flag looked at every 256
//                                           points, the scale and baseline fitted to the measured
//                                           points (the replot of the curve comes on top)
//   Ratio/LiveOverlay65536:Elimination      the same against the curve by the elimination at every
//                                           point (SimulateCurve), as the overlay was computed before
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "FitFixtures.h"
#include "SweepFixtures.h"
#include "fit/Comparison.h"
#include "gui/CompareWorkers.h"

namespace {

using namespace velq::bench;

constexpr int kMeasuredPoints = 65536;

struct OverlayFixture {
    velq::SimulationParameters typed =
        velq::testing::ParametersWith({{"AJB", "4"}, {"DELTA", "10"}, {"RT", "0.1"}, {"FA", "0.3"}, {"DV", "0.05"}});
    velq::SortedSpectrum measured = [this] {
        const std::vector<double> grid = velq::testing::EvenGrid(-15, 15, kMeasuredPoints);
        velq::SortedSpectrum sorted;
        for (const velq::MeasuredPoint& point : velq::testing::Measured(
                 grid, velq::testing::Simulated(typed, velq::CheckBoxStates{}, grid), 2, 0.1, 0.01, 3)) {
            sorted.frequency.push_back(point.frequency);
            sorted.intensity.push_back(point.intensity);
        }
        return sorted;
    }();
};

const OverlayFixture& Fixture()
{
    static const OverlayFixture fixture;
    return fixture;
}

class LiveUpdateTask {
public:
    void operator()()
    {
        std::optional<velq::SimulatedCurve> curve = velq::SimulateCurveUnlessStopped(
            fixture_.typed, velq::CheckBoxStates{}, fixture_.measured, [] { return false; });
        benchmark::DoNotOptimize(curve->shown.data());
    }

private:
    const OverlayFixture& fixture_ = Fixture();
};

class EliminationCurveTask {
public:
    void operator()()
    {
        velq::SimulatedCurve curve = velq::SimulateCurve(fixture_.typed, velq::CheckBoxStates{}, fixture_.measured);
        benchmark::DoNotOptimize(curve.shown.data());
    }

private:
    const OverlayFixture& fixture_ = Fixture();
};

void BM_LiveOverlay(benchmark::State& run)
{
    LiveUpdateTask task;
    RunTask(run, task);
}
BENCHMARK(BM_LiveOverlay)->Name("Overlay/Live65536")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveOverlayAgainstElimination(benchmark::State& run)
{
    LiveUpdateTask live;
    EliminationCurveTask elimination;
    RunPaired(run, live, elimination);
}
BENCHMARK(BM_LiveOverlayAgainstElimination)
    ->Name("Ratio/LiveOverlay65536:Elimination")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
