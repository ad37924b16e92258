// The fit on a 4000-point spectrum: an AB quartet (J 4 Hz, 10 Hz apart) in intermediate exchange
// (RT 0.1 s), 1 % noise, with RT, DELTA and AJB varied (p = 3).
//
//   Fit/Simulation             one simulation of the 4000 points on one thread
//   Fit/Jacobian               the residuals and the Jacobian of the three unknowns at a new point:
//                              1 + 2p = 7 simulations (central differences), spread over every core
//                              (VELQ_THREADS to choose); where Ceres has just evaluated the
//                              residuals, the Jacobian takes the 2p = 6 of them only
//   Fit/RT,DELTA,AJB           a whole fit from start values off the truth, covariance included
//   Ratio/FitJacobian:4Simulations   elapsed time of the residuals and Jacobian on every core
//                              against p + 1 = 4 simulations on one thread (the residuals and a
//                              forward-difference Jacobian)
//   Ratio/FitJacobian:7Simulations   the same against the 1 + 2p = 7 simulations it consists of: what
//                              the threads gain, 1 / cores at best
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "FitFixtures.h"
#include "SweepFixtures.h"
#include "fit/Fit.h"
#include "fit/FitModel.h"
#include "fit/Simulation.h"

namespace {

using namespace velq::bench;
using velq::SimulationParameters;

constexpr int kPoints = 4000;

struct FitSpectrumFixture {
    SimulationParameters truth =
        velq::testing::ParametersWith({{"AJB", "4"}, {"DELTA", "10"}, {"RT", "0.1"}, {"FA", "0.3"}, {"DV", "0.05"}});
    std::vector<double> grid = velq::testing::EvenGrid(-15, 15, kPoints);
    std::vector<velq::MeasuredPoint> measured =
        velq::testing::Measured(grid, velq::testing::Simulated(truth, velq::CheckBoxStates{}, grid), 2, 0.1, 0.01, 1);

    velq::FitRequest Request() const
    {
        velq::FitRequest request;
        request.measured = measured;
        request.start = truth;
        request.start.RT = 0.13;
        request.start.DELTA = 9.5;
        request.start.AJB = 3.7;
        request.varied = {{"RT", {}, {}}, {"DELTA", {}, {}}, {"AJB", {}, {}}};
        return request;
    }

    // The three unknowns as the fit lays them out, for the model on its own.
    velq::FitLayout Layout() const
    {
        velq::FitLayout layout;
        velq::SpectrumToFit spectrum;
        for (const velq::MeasuredPoint& point : measured) {
            spectrum.frequencies.push_back(point.frequency);
            spectrum.intensities.push_back(point.intensity);
        }
        layout.spectra.push_back(spectrum);
        layout.unknowns = {{"RT", 1e-6}, {"DELTA", 1}, {"AJB", 1}};
        layout.parametersOf = [base = truth](std::span<const double> u, std::size_t, SimulationParameters& p) {
            p = base;
            p.RT = u[0];
            p.DELTA = u[1];
            p.AJB = u[2];
        };
        return layout;
    }
};

const FitSpectrumFixture& Fixture()
{
    static const FitSpectrumFixture fixture;
    return fixture;
}

// `count` simulations of the 4000 points, one after the other on the calling thread.
template <int count> class SimulationsTask {
public:
    void operator()()
    {
        for (int k = 0; k < count; ++k)
            velq::SimulateSpectrum(fixture_.truth, boxes_, fixture_.grid, intensities_, *state_);
        benchmark::DoNotOptimize(intensities_.data());
    }

private:
    const FitSpectrumFixture& fixture_ = Fixture();
    velq::CheckBoxStates boxes_;
    std::vector<double> intensities_ = std::vector<double>(kPoints);
    std::unique_ptr<velq::SimulationState> state_ = std::make_unique<velq::SimulationState>();
};

// The residuals and the Jacobian at one of two points in turn: the model keeps every simulation of
// its last point, so the same point twice would simulate nothing.
class JacobianTask {
public:
    JacobianTask() : model_(Fixture().Layout(), velq::FitThreadCount(0)) {}
    void operator()()
    {
        first_ = !first_;
        if (!model_.ProjectedResiduals(first_ ? unknowns_ : otherUnknowns_, residuals_, jacobian_.data()))
            std::abort();
        benchmark::DoNotOptimize(jacobian_.data());
    }
    unsigned Threads() const { return velq::FitThreadCount(0); }

private:
    velq::FitModel model_;
    const std::vector<double> unknowns_ = {0.11, 9.8, 3.9};
    const std::vector<double> otherUnknowns_ = {0.11, 9.8, 3.91};
    bool first_ = false;
    std::vector<double> residuals_ = std::vector<double>(kPoints);
    std::vector<double> jacobian_ = std::vector<double>(3 * kPoints);
};

void BM_FitSimulation(benchmark::State& run)
{
    SimulationsTask<1> task;
    RunTask(run, task);
}
BENCHMARK(BM_FitSimulation)->Name("Fit/Simulation")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FitJacobian(benchmark::State& run)
{
    JacobianTask task;
    RunTask(run, task);
    run.counters["threads"] = task.Threads();
}
BENCHMARK(BM_FitJacobian)->Name("Fit/Jacobian")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fit(benchmark::State& run)
{
    const velq::FitRequest request = Fixture().Request();
    int iterations = 0;
    for (auto _ : run) {
        const velq::FitResult result = velq::FitSpectrum(request);
        if (!result.converged)
            run.SkipWithError("the fit did not converge");
        iterations = result.iterations;
    }
    run.counters["fit_iterations"] = iterations;
}
BENCHMARK(BM_Fit)->Name("Fit/RT,DELTA,AJB")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

template <int count> void BM_JacobianAgainstSimulations(benchmark::State& run)
{
    JacobianTask jacobian;
    SimulationsTask<count> simulations;
    RunPairedWall(run, jacobian, simulations);
    run.counters["threads"] = jacobian.Threads();
}
BENCHMARK(BM_JacobianAgainstSimulations<4>)->Name("Ratio/FitJacobian:4Simulations")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JacobianAgainstSimulations<7>)->Name("Ratio/FitJacobian:7Simulations")->Unit(benchmark::kMillisecond);

} // namespace
