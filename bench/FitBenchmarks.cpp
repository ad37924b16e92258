// The fit on a 4000-point spectrum: an AB quartet (J 4 Hz, 10 Hz apart) in intermediate exchange
// (RT 0.1 s), 1 % noise, with RT, DELTA and AJB varied (p = 3).
//
//   Fit/Simulation             one simulation of the 4000 points on one thread, by the elimination
//   Fit/PoleSimulation         the same by the pole form: the reduction, the eigendecomposition and
//                              the sum of poles at each point
//   Fit/Jacobian               the residuals and the exact Jacobian of the three unknowns at a new
//                              point, on every core (VELQ_THREADS to choose)
//   Fit/JacobianCentral        the same by central differences of the elimination: 1 + 2p = 7
//                              simulations (where Ceres has just evaluated the residuals, 2p = 6)
//   Fit/RT,DELTA,AJB           the default fit from start values off the truth: the search of RT's
//                              decades and of DELTA and AJB about the start, the local fits from the
//                              best starts, the profile intervals of the three
//   Fit/RT,DELTA,AJB/Local     one local fit from the same start with covariance errors (--starts 1
//                              --errors covariance)
//   Fit/Coalescence2001        the fit of RT, DELTA and AJB to the default sweep (2001 points, -10 to
//   Fit/Coalescence2001Central 10 Hz) near coalescence (RT 0.06 s, DELTA 5 Hz, AJB 2 Hz, lines 0.5 Hz
//                              wide: DV 0.5) from RT 0.12, DELTA 4.6, AJB 2.3, with exact derivatives
//                              and with central differences, one local fit (--starts 1 --errors
//                              covariance). The peer does the same on the same spectrum: build/velq-batch RT=0.06
//                              DV=0.5 > c.csv, then
//                              ../shared/tools/peer-fit c.csv 0.12 4.6 2.3 0.5 21
//   Ratio/PoleSimulation:Simulation   the 4000 points by poles against the elimination, one thread
//   Ratio/FitJacobian13:Simulation    the residuals and the exact Jacobian of all thirteen fittable
//                              parameters at the 4000 points, on one thread, against one simulation
//                              of those points by the elimination
//   Ratio/DefaultFit:LocalFit  the default fit against the one local fit, elapsed, on every core:
//                              what the search and the intervals cost
//   Ratio/FitJacobian:4Simulations   elapsed time of the residuals and the exact Jacobian on every
//                              core against p + 1 = 4 simulations on one thread (the residuals and a
//                              forward-difference Jacobian)
//   Ratio/FitJacobian:7Simulations   the same against the 1 + 2p = 7 simulations that central
//                              differences consist of
//   Ratio/CoalescenceFit:PeerFit          Fit/Coalescence2001 on every core against the peer, SciPy's
//   Ratio/CoalescenceFit1Thread:PeerFit   Levenberg-Marquardt on the closed-form coupled-AB exchange
//                              lineshape (../shared/tools/peer-fit, VELQ_PEER_FIT to name another; it
//                              reports the median of 21 fits in its process), on the same file, which
//                              VELQ reads with its own reader, in the same run; on one thread: one core
//                              against one core. Skipped, with the reason, without the peer or SciPy
//                              (Debian's python3-scipy)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "FitFixtures.h"
#include "ProcessFixtures.h"
#include "SweepFixtures.h"
#include "files/MeasuredSpectrum.h"
#include "fit/Fit.h"
#include "fit/FitModel.h"
#include "fit/Simulation.h"
#include "text/FloatingPointChecks.h"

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
    explicit SimulationsTask(const SimulationParameters& parameters = Fixture().truth) : parameters_(parameters) {}
    void operator()()
    {
        for (int k = 0; k < count; ++k)
            velq::SimulateSpectrum(parameters_, boxes_, fixture_.grid, intensities_, *state_);
        benchmark::DoNotOptimize(intensities_.data());
    }

private:
    const FitSpectrumFixture& fixture_ = Fixture();
    SimulationParameters parameters_;
    velq::CheckBoxStates boxes_;
    std::vector<double> intensities_ = std::vector<double>(kPoints);
    std::unique_ptr<velq::SimulationState> state_ = std::make_unique<velq::SimulationState>();
};

// The same points by the pole form, from the parameters: what a fit's residuals cost.
class PoleSimulationTask {
public:
    void operator()()
    {
        const velq::ModelFloatingPointScope modelEnvironment;
        evaluator_->Prepare(fixture_.truth, boxes_, 15);
        for (int i = 0; i < kPoints; ++i)
            intensities_[static_cast<std::size_t>(i)] =
                evaluator_->At(fixture_.grid[static_cast<std::size_t>(i)], nullptr);
        benchmark::DoNotOptimize(intensities_.data());
    }
    bool ByPoles() const { return evaluator_->ValuesByPoles(); }

private:
    const FitSpectrumFixture& fixture_ = Fixture();
    velq::CheckBoxStates boxes_;
    std::vector<double> intensities_ = std::vector<double>(kPoints);
    std::unique_ptr<velq::SpectrumEvaluator> evaluator_ = std::make_unique<velq::SpectrumEvaluator>();
};

// The residuals and the Jacobian at one of two points in turn: the model keeps everything of its last
// point, so the same point twice would compute nothing.
class JacobianTask {
public:
    JacobianTask(velq::Derivatives derivatives = velq::Derivatives::Exact)
        : model_(Fixture().Layout(), velq::FitThreadCount(0), derivatives)
    {
    }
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

// All thirteen fittable parameters varied, each of them moving the spectrum, on one thread.
struct ThirteenUnknowns {
    SimulationParameters truth = [] {
        SimulationParameters p = Fixture().truth;
        p.RFF = 1;
        p.PHASE = 5;
        p.COREL = 0.5;
        p.ASYM = 0.2;
        p.QA = 0.2;
        p.RJQ = 0.7;
        p.DIPOLE = 0.01;
        return p;
    }();

    velq::FitLayout Layout() const
    {
        velq::FitLayout layout = Fixture().Layout();
        layout.unknowns.clear();
        for (const velq::FittableParameter& fittable : velq::kFittableParameters)
            layout.unknowns.push_back(
                {velq::kParameterTable[static_cast<int>(fittable.id)].name, fittable.typicalScale});
        layout.parametersOf = [base = truth](std::span<const double> u, std::size_t, SimulationParameters& p) {
            p = base;
            for (std::size_t j = 0; j < velq::kFittableParameters.size(); ++j)
                p.*velq::kParameterTable[static_cast<int>(velq::kFittableParameters[j].id)].member = u[j];
        };
        return layout;
    }
    std::vector<double> Unknowns(double shift) const
    {
        std::vector<double> u;
        for (const velq::FittableParameter& fittable : velq::kFittableParameters)
            u.push_back(truth.*velq::kParameterTable[static_cast<int>(fittable.id)].member);
        u[2] += shift; // DELTA
        return u;
    }
};

class Jacobian13Task {
public:
    void operator()()
    {
        first_ = !first_;
        if (!model_.ProjectedResiduals(first_ ? here_ : there_, residuals_, jacobian_.data()))
            std::abort();
        benchmark::DoNotOptimize(jacobian_.data());
    }

private:
    ThirteenUnknowns unknowns_;
    velq::FitModel model_ = velq::FitModel(unknowns_.Layout(), 1);
    const std::vector<double> here_ = unknowns_.Unknowns(0), there_ = unknowns_.Unknowns(0.01);
    bool first_ = false;
    std::vector<double> residuals_ = std::vector<double>(kPoints);
    std::vector<double> jacobian_ = std::vector<double>(13 * kPoints);
};

// The default sweep near coalescence, as velq-batch RT=0.06 DV=0.5 computes it.
velq::FitRequest CoalescenceRequest(velq::Derivatives derivatives)
{
    const SimulationParameters truth = velq::testing::ParametersWith({{"RT", "0.06"}, {"DV", "0.5"}});
    std::vector<double> grid;
    velq::SweepWalk walk(velq::DerivedQuantities{.SweepStart = -10, .SweepEnd = 10, .SweepStep = 0.01});
    for (int k = 0; k <= 2000; ++k)
        grid.push_back(walk.Next());
    const std::vector<double> spectrum = velq::testing::Simulated(truth, velq::CheckBoxStates{}, grid);
    velq::FitRequest request;
    for (std::size_t i = 0; i < grid.size(); ++i)
        request.measured.push_back({grid[i], spectrum[i]});
    request.start = truth;
    request.start.RT = 0.12;
    request.start.DELTA = 4.6;
    request.start.AJB = 2.3;
    request.varied = {{"RT", {}, {}}, {"DELTA", {}, {}}, {"AJB", {}, {}}};
    request.control.derivatives = derivatives;
    // The peer runs one Levenberg-Marquardt from the start and reports covariance errors: the same
    // task, without the search of the starts and the profile intervals.
    request.starts = 1;
    request.errors = velq::ErrorMethod::Covariance;
    return request;
}

// The peer on the spectrum of CoalescenceRequest, written to a file as two columns of the shortest
// texts that read back to the same doubles; VELQ fits what its reader reads from that file.
class PeerFitComparison {
public:
    PeerFitComparison()
    {
        const char* named = std::getenv("VELQ_PEER_FIT");
        peer_ = named != nullptr ? named : VELQ_PEER_FIT;
        request_ = CoalescenceRequest(velq::Derivatives::Exact);
        std::string text;
        char buffer[32];
        for (const velq::MeasuredPoint& p : request_.measured) {
            text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, p.frequency).ptr);
            text += ',';
            text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, p.intensity).ptr);
            text += '\n';
        }
        std::ofstream(folder_ / "coalescence.csv", std::ios::binary) << text;
        const velq::MeasuredSpectrum spectrum = velq::ReadMeasuredSpectrum(folder_ / "coalescence.csv");
        request_.measured.clear();
        for (std::size_t i = 0; i < spectrum.frequency.size(); ++i)
            request_.measured.push_back({spectrum.frequency[i], spectrum.intensity[i]});
    }

    // The peer's median time of 21 fits in its process (seconds) and its RT, or the reason it could not
    // be run.
    bool RunPeer(double& seconds, double& rt, std::string& why) const
    {
        if (access(peer_.c_str(), X_OK) != 0) {
            why = "skipped: no peer at " + peer_;
            return false;
        }
        const ProcessRun run = RunProcess(
            Command{{peer_, folder_ / "coalescence.csv", "0.12", "4.6", "2.3", "0.5", "21"}, {}, folder_ / "peer.txt"});
        const std::string said = velq::testing::ReadWholeFile(folder_ / "peer.txt");
        const std::size_t time = said.find(" time ");
        const std::size_t at = said.find("RT ");
        if (run.status != 0 || time == std::string::npos || at == std::string::npos) {
            why = "skipped: " + peer_ + " did not run (it needs Debian's python3-numpy and python3-scipy)";
            return false;
        }
        seconds = 1e-3 * std::strtod(said.c_str() + time + 6, nullptr);
        rt = std::strtod(said.c_str() + at + 3, nullptr);
        return seconds > 0;
    }

    const velq::FitRequest& Request() const { return request_; }

private:
    velq::testing::ScratchFolder folder_;
    std::string peer_;
    velq::FitRequest request_;
};

// Each iteration runs the peer once and VELQ's fit five times: the ratio of VELQ's median to the
// peer's, and of VELQ's fastest to the peer's median.
template <unsigned threads> void BM_CoalescenceAgainstPeer(benchmark::State& run)
{
    const PeerFitComparison comparison;
    velq::FitRequest request = comparison.Request();
    request.control.threads = threads;
    std::vector<double> ratios, fastest;
    double peerRT = 0, rt = 0;
    for (auto _ : run) {
        double peerSeconds = 0;
        std::string why;
        if (!comparison.RunPeer(peerSeconds, peerRT, why)) {
            run.SkipWithError(why.c_str());
            return;
        }
        std::vector<double> times;
        for (int k = 0; k < 5; ++k) {
            const double start = WallSeconds();
            const velq::FitResult result = velq::FitSpectrum(request);
            times.push_back(WallSeconds() - start);
            if (!result.converged) {
                run.SkipWithError("the fit did not converge");
                return;
            }
            rt = result.parameters.RT;
        }
        std::sort(times.begin(), times.end());
        ratios.push_back(times[2] / peerSeconds);
        fastest.push_back(times[0] / peerSeconds);
    }
    std::sort(ratios.begin(), ratios.end());
    run.counters["ratio"] = ratios[ratios.size() / 2];
    run.counters["fastestRatio"] = *std::min_element(fastest.begin(), fastest.end());
    run.counters["RT"] = rt;
    run.counters["peer_RT"] = peerRT;
    run.counters["threads"] = threads == 0 ? velq::FitThreadCount(0) : threads;
}
BENCHMARK(BM_CoalescenceAgainstPeer<0>)
    ->Name("Ratio/CoalescenceFit:PeerFit")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_CoalescenceAgainstPeer<1>)
    ->Name("Ratio/CoalescenceFit1Thread:PeerFit")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_FitSimulation(benchmark::State& run)
{
    SimulationsTask<1> task;
    RunTask(run, task);
}
BENCHMARK(BM_FitSimulation)->Name("Fit/Simulation")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PoleSimulation(benchmark::State& run)
{
    PoleSimulationTask task;
    RunTask(run, task);
    run.counters["by_poles"] = task.ByPoles();
}
BENCHMARK(BM_PoleSimulation)->Name("Fit/PoleSimulation")->Unit(benchmark::kMicrosecond)->UseRealTime();

template <velq::Derivatives derivatives> void BM_FitJacobian(benchmark::State& run)
{
    JacobianTask task(derivatives);
    RunTask(run, task);
    run.counters["threads"] = task.Threads();
}
BENCHMARK(BM_FitJacobian<velq::Derivatives::Exact>)->Name("Fit/Jacobian")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FitJacobian<velq::Derivatives::Central>)
    ->Name("Fit/JacobianCentral")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

velq::FitRequest LocalFitRequest()
{
    velq::FitRequest request = Fixture().Request();
    request.starts = 1;
    request.errors = velq::ErrorMethod::Covariance;
    return request;
}

// One fit of a request, again and again, for RunPaired.
class FitTask {
public:
    explicit FitTask(velq::FitRequest request) : request_(std::move(request)) {}
    void operator()()
    {
        result_ = velq::FitSpectrum(request_);
        ran_ = true;
        benchmark::ClobberMemory();
    }
    bool Ran() const { return ran_; }
    const velq::FitResult& Result() const { return result_; }

private:
    velq::FitRequest request_;
    velq::FitResult result_;
    bool ran_ = false;
};

void RunFit(benchmark::State& run, const velq::FitRequest& request)
{
    FitTask fit(request);
    for (auto _ : run) {
        fit();
        if (!fit.Result().converged)
            run.SkipWithError("the fit did not converge");
    }
    if (!fit.Ran())
        return;
    run.counters["fit_iterations"] = fit.Result().iterations;
    run.counters["RT"] = fit.Result().parameters.RT;
}

void BM_Fit(benchmark::State& run)
{
    RunFit(run, Fixture().Request());
}
BENCHMARK(BM_Fit)->Name("Fit/RT,DELTA,AJB")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LocalFit(benchmark::State& run)
{
    RunFit(run, LocalFitRequest());
}
BENCHMARK(BM_LocalFit)->Name("Fit/RT,DELTA,AJB/Local")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DefaultFitAgainstLocalFit(benchmark::State& run)
{
    FitTask whole(Fixture().Request());
    FitTask local(LocalFitRequest());
    RunPairedWall(run, whole, local);
    if (whole.Ran() && local.Ran() && (!whole.Result().converged || !local.Result().converged))
        run.SkipWithError("a fit did not converge");
}
BENCHMARK(BM_DefaultFitAgainstLocalFit)
    ->Name("Ratio/DefaultFit:LocalFit")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

template <velq::Derivatives derivatives> void BM_CoalescenceFit(benchmark::State& run)
{
    const velq::FitRequest request = CoalescenceRequest(derivatives);
    int iterations = 0;
    double rt = 0;
    for (auto _ : run) {
        const velq::FitResult result = velq::FitSpectrum(request);
        if (!result.converged)
            run.SkipWithError("the fit did not converge");
        iterations = result.iterations;
        rt = result.parameters.RT;
    }
    run.counters["fit_iterations"] = iterations;
    run.counters["RT"] = rt;
}
BENCHMARK(BM_CoalescenceFit<velq::Derivatives::Exact>)
    ->Name("Fit/Coalescence2001")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CoalescenceFit<velq::Derivatives::Central>)
    ->Name("Fit/Coalescence2001Central")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_PoleSimulationAgainstElimination(benchmark::State& run)
{
    PoleSimulationTask poles;
    SimulationsTask<1> elimination;
    RunPaired(run, poles, elimination);
}
BENCHMARK(BM_PoleSimulationAgainstElimination)->Name("Ratio/PoleSimulation:Simulation")->Unit(benchmark::kMillisecond);

void BM_Jacobian13AgainstSimulation(benchmark::State& run)
{
    Jacobian13Task jacobian;
    SimulationsTask<1> simulation(ThirteenUnknowns().truth);
    RunPaired(run, jacobian, simulation);
}
BENCHMARK(BM_Jacobian13AgainstSimulation)->Name("Ratio/FitJacobian13:Simulation")->Unit(benchmark::kMillisecond);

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
