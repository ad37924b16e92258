// A temperature series: 8 spectra of 2000 points (260 K to 330 K, an AB pair exchanging with dH = 50
// kJ/mol and dS = -50 J/(mol K), k from 1.2 to 200 s^-1, 1 % noise), AJB, DELTA and DV shared and RT
// per spectrum: p = 3 + 8 = 11 unknowns on 16000 residuals.
//
//   Series/Simulation          the 8 spectra once, on one thread
//   Series/Jacobian            the residuals and the Jacobian of the 11 unknowns at a new point:
//                              1 + 2p = 23 simulations of all 8 spectra (184 spectra), spread over
//                              every core (VELQ_THREADS to choose)
//   Series/Fit                 the whole fit with RT per spectrum, from starts off the truth, the
//                              covariance and the weighted Eyring line included
//   Series/EyringFit           the whole fit with dH and dS in it, from given start values (without
//                              them the fit with RT per spectrum runs first: Series/Fit more)
//   Series/FitCentral          Series/Fit with central differences of the elimination
//   Series/Fit25x301 ...       series of 25, 50 and 100 spectra of 301 points (250 K to 330 K, the
//   Series/Fit100x301          same exchange and noise, AJB, DELTA and DV shared, RT per spectrum):
//                              the time should grow in proportion to the spectra; peak_MB is the
//                              process's peak resident memory afterwards (run one alone, with
//                              --benchmark_filter, for the series' own peak)
//   Ratio/SeriesFit:SeriesFitCentral     Series/Fit against Series/FitCentral, both on every core
//                              (elapsed time): the exact derivatives against the central differences
//                              of the elimination that were the fit's Jacobian before
//   Ratio/ProcessSeries100x301:25x301    velq-batch --series of 100 spectra of 301 points against 25,
//                              whole processes reading their files (every core, or VELQ_THREADS):
//                              proportional is 4; A_peak_MB and B_peak_MB are the processes' peak
//                              memory (velq_peak_memory)
//   Ratio/SeriesJacobian:72Simulations   elapsed time of the residuals and Jacobian on every core
//                              against the 72 spectrum simulations on one thread that they would
//                              need if each unknown's steps simulated only the spectra it changes
//                              (8 + 2 x (3 x 8 + 8)): above 1 / cores by what the per-spectrum
//                              unknowns cost in spectra they do not change (184 / 72 / cores)
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FitFixtures.h"
#include "ProcessFixtures.h"
#include "SweepFixtures.h"
#include "fit/Eyring.h"
#include "fit/FitModel.h"
#include "fit/Series.h"
#include "fit/Simulation.h"

namespace {

using namespace velq::bench;
using velq::SimulationParameters;

constexpr int kPoints = 2000;
constexpr int kSpectra = 8;
constexpr double kEnthalpy = 50000;
constexpr double kEntropy = -50;

struct SeriesFixture {
    SimulationParameters truth =
        velq::testing::ParametersWith({{"AJB", "0.5"}, {"DELTA", "8"}, {"FA", "0.3"}, {"DV", "0.05"}});
    std::vector<double> grid = velq::testing::EvenGrid(-15, 15, kPoints);
    std::vector<SimulationParameters> spectra; // the truth at each temperature
    velq::SeriesRequest request;

    SeriesFixture()
    {
        for (int s = 0; s < kSpectra; ++s) {
            const double T = 260 + 10 * s;
            SimulationParameters p = truth;
            p.RT = velq::EyringResidenceTime(kEnthalpy, kEntropy, T);
            spectra.push_back(p);
            velq::SeriesSpectrum spectrum;
            spectrum.name = "T" + std::to_string(static_cast<int>(T));
            spectrum.temperature = T;
            spectrum.measured = velq::testing::Measured(grid, velq::testing::Simulated(p, velq::CheckBoxStates{}, grid),
                                                        2, 0.1, 0.01, 100 + s);
            spectrum.own = {{"RT", p.RT * (s % 2 == 0 ? 1.3 : 0.75)}};
            request.spectra.push_back(spectrum);
        }
        request.start = truth;
        request.start.AJB = 0.6;
        request.start.DELTA = 7.6;
        request.start.DV = 0.06;
        request.shared = {{"AJB", {}, {}}, {"DELTA", {}, {}}, {"DV", {}, {}}};
        request.perSpectrum = {{"RT", 0.0, {}}};
    }

    velq::SeriesRequest EyringRequest() const
    {
        velq::SeriesRequest eyring = request;
        eyring.perSpectrum.clear();
        eyring.eyring = true;
        eyring.startEnthalpy = 46000;
        eyring.startEntropy = -60;
        return eyring;
    }

    // The series' unknowns as FitSeries lays them out (AJB, DELTA, DV, then RT of each spectrum), for
    // the model on its own.
    velq::FitLayout Layout() const
    {
        velq::FitLayout layout;
        for (const velq::SeriesSpectrum& series : request.spectra) {
            velq::SpectrumToFit spectrum;
            for (const velq::MeasuredPoint& point : series.measured) {
                spectrum.frequencies.push_back(point.frequency);
                spectrum.intensities.push_back(point.intensity);
            }
            layout.spectra.push_back(spectrum);
        }
        layout.unknowns = {{"AJB", 1}, {"DELTA", 1}, {"DV", 0.01}};
        for (int s = 0; s < kSpectra; ++s)
            layout.unknowns.push_back({"RT", 1e-6, 0});
        layout.parametersOf = [base = truth](std::span<const double> u, std::size_t s, SimulationParameters& p) {
            p = base;
            p.AJB = u[0];
            p.DELTA = u[1];
            p.DV = u[2];
            p.RT = u[3 + s];
        };
        return layout;
    }

    std::vector<double> Unknowns() const
    {
        std::vector<double> unknowns = {0.52, 7.9, 0.055};
        for (const SimulationParameters& p : spectra)
            unknowns.push_back(1.1 * p.RT);
        return unknowns;
    }
};

const SeriesFixture& Fixture()
{
    static const SeriesFixture fixture;
    return fixture;
}

// `count` simulations of one 2000-point spectrum each (the spectra in turn), on the calling thread.
template <int count> class SpectrumSimulations {
public:
    void operator()()
    {
        for (int k = 0; k < count; ++k)
            velq::SimulateSpectrum(fixture_.spectra[k % kSpectra], boxes_, fixture_.grid, intensities_, *state_);
        benchmark::DoNotOptimize(intensities_.data());
    }

private:
    const SeriesFixture& fixture_ = Fixture();
    velq::CheckBoxStates boxes_;
    std::vector<double> intensities_ = std::vector<double>(kPoints);
    std::unique_ptr<velq::SimulationState> state_ = std::make_unique<velq::SimulationState>();
};

// The residuals and the Jacobian at one of two points in turn: the model keeps every simulation of
// its last point, so the same point twice would simulate nothing.
class SeriesJacobianTask {
public:
    SeriesJacobianTask() : model_(Fixture().Layout(), velq::FitThreadCount(0)) { otherUnknowns_[0] += 0.01; }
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
    const std::vector<double> unknowns_ = Fixture().Unknowns();
    std::vector<double> otherUnknowns_ = Fixture().Unknowns();
    bool first_ = false;
    std::vector<double> residuals_ = std::vector<double>(kSpectra * kPoints);
    std::vector<double> jacobian_ = std::vector<double>((3 + kSpectra) * kSpectra * kPoints);
};

void BM_SeriesSimulation(benchmark::State& run)
{
    SpectrumSimulations<kSpectra> task;
    RunTask(run, task);
}
BENCHMARK(BM_SeriesSimulation)->Name("Series/Simulation")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeriesJacobian(benchmark::State& run)
{
    SeriesJacobianTask task;
    RunTask(run, task);
    run.counters["threads"] = task.Threads();
}
BENCHMARK(BM_SeriesJacobian)->Name("Series/Jacobian")->Unit(benchmark::kMillisecond)->UseRealTime();

template <bool eyring, velq::Derivatives derivatives = velq::Derivatives::Exact>
void BM_SeriesFit(benchmark::State& run)
{
    velq::SeriesRequest request = eyring ? Fixture().EyringRequest() : Fixture().request;
    request.control.derivatives = derivatives;
    int iterations = 0;
    double enthalpy = 0;
    for (auto _ : run) {
        const velq::SeriesResult result = velq::FitSeries(request);
        if (!result.converged || !result.activation)
            run.SkipWithError("the series fit did not converge");
        iterations = result.iterations;
        enthalpy = result.activation ? result.activation->parameters.enthalpy : 0;
    }
    run.counters["fit_iterations"] = iterations;
    run.counters["dH_kJ_per_mol"] = enthalpy / 1000;
}
BENCHMARK(BM_SeriesFit<false>)->Name("Series/Fit")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SeriesFit<true>)->Name("Series/EyringFit")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SeriesFit<false, velq::Derivatives::Central>)
    ->Name("Series/FitCentral")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// A long series of short spectra: `count` temperatures from 250 K to 330 K, 301 points each.
velq::SeriesRequest ManySpectra(int count)
{
    const SeriesFixture& fixture = Fixture();
    const std::vector<double> grid = velq::testing::EvenGrid(-15, 15, 301);
    velq::SeriesRequest request = fixture.request;
    request.spectra.clear();
    for (int s = 0; s < count; ++s) {
        const double T = 250 + 80.0 * s / (count - 1);
        SimulationParameters p = fixture.truth;
        p.RT = velq::EyringResidenceTime(kEnthalpy, kEntropy, T);
        velq::SeriesSpectrum spectrum;
        spectrum.name = "T" + std::to_string(s);
        spectrum.temperature = T;
        spectrum.measured = velq::testing::Measured(grid, velq::testing::Simulated(p, velq::CheckBoxStates{}, grid), 2,
                                                    0.1, 0.01, 1000 + s);
        spectrum.own = {{"RT", p.RT * (s % 2 == 0 ? 1.3 : 0.75)}};
        request.spectra.push_back(spectrum);
    }
    return request;
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024; // kilobytes on Linux
}

template <int count> void BM_SeriesMany(benchmark::State& run)
{
    const velq::SeriesRequest request = ManySpectra(count);
    int iterations = 0;
    for (auto _ : run) {
        const velq::SeriesResult result = velq::FitSeries(request);
        if (!result.converged)
            run.SkipWithError("the series fit did not converge");
        iterations = result.iterations;
    }
    run.counters["fit_iterations"] = iterations;
    run.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_SeriesMany<25>)->Name("Series/Fit25x301")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SeriesMany<50>)->Name("Series/Fit50x301")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SeriesMany<100>)->Name("Series/Fit100x301")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A whole series fit, as a task for the paired runs.
class SeriesFitTask {
public:
    explicit SeriesFitTask(velq::Derivatives derivatives) : request_(Fixture().request)
    {
        request_.control.derivatives = derivatives;
    }
    void operator()()
    {
        const velq::SeriesResult result = velq::FitSeries(request_);
        if (!result.converged)
            std::abort();
        benchmark::DoNotOptimize(result.iterations);
    }

private:
    velq::SeriesRequest request_;
};

void BM_SeriesFitAgainstCentral(benchmark::State& run)
{
    SeriesFitTask exact(velq::Derivatives::Exact), central(velq::Derivatives::Central);
    RunPairedWall(run, exact, central);
}
BENCHMARK(BM_SeriesFitAgainstCentral)
    ->Name("Ratio/SeriesFit:SeriesFitCentral")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The series of ManySpectra(count) as files: two columns per spectrum and a list with each
// temperature and start RT, fitted by velq-batch with AJB, DELTA and DV shared and RT per spectrum.
class SeriesFiles {
public:
    explicit SeriesFiles(int count)
    {
        const velq::SeriesRequest request = ManySpectra(count);
        std::string list;
        char buffer[32];
        const auto number = [&](double value) {
            return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
        };
        for (const velq::SeriesSpectrum& spectrum : request.spectra) {
            std::string text;
            for (const velq::MeasuredPoint& p : spectrum.measured)
                text += number(p.frequency) + "," + number(p.intensity) + "\n";
            std::ofstream(folder_ / (spectrum.name + ".csv"), std::ios::binary) << text;
            list += spectrum.name + ".csv " + number(spectrum.temperature) +
                    " RT=" + number(spectrum.own.at(0).second) + "\n";
        }
        std::ofstream(folder_ / "list.txt", std::ios::binary) << list;
    }
    Command Fit() const
    {
        return {{VELQ_BATCH_PROGRAM, "--series", folder_ / "list.txt", "--shared", "AJB,DELTA,DV", "--vary",
                 "RT:0:", "AJB=0.6", "DELTA=7.6", "DV=0.06", "FA=0.3"},
                {}};
    }

    const velq::testing::ScratchFolder& Folder() const { return folder_; }

private:
    velq::testing::ScratchFolder folder_;
};

void BM_ProcessSeries(benchmark::State& run)
{
    const SeriesFiles many(100), fewer(25);
    RunPairedProcesses(run, many.Fit(), fewer.Fit());
    run.counters["A_peak_MB"] = PeakMegabytes(many.Fit(), many.Folder() / "peak.txt");
    run.counters["B_peak_MB"] = PeakMegabytes(fewer.Fit(), fewer.Folder() / "peak.txt");
}
BENCHMARK(BM_ProcessSeries)->Name("Ratio/ProcessSeries100x301:25x301")->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SeriesJacobianAgainstSimulations(benchmark::State& run)
{
    SeriesJacobianTask jacobian;
    SpectrumSimulations<kSpectra + 2 * (3 * kSpectra + kSpectra)> simulations;
    RunPairedWall(run, jacobian, simulations);
    run.counters["threads"] = jacobian.Threads();
}
BENCHMARK(BM_SeriesJacobianAgainstSimulations)
    ->Name("Ratio/SeriesJacobian:72Simulations")
    ->Unit(benchmark::kMillisecond);

} // namespace
