// Benchmarks of the largest sweep (25001 points) and of its parts.
//
//   Calculate/NoFiles     the whole Calculate command, spectrum into the arrays only, its sweep on
//                         every core (or on VELQ_THREADS threads when that is set)
//   Calculate/BothFiles   the same with NMR.CSV and NMR.LOG written to a temporary folder
//   .../1Thread           the same with the sweep on the calling thread alone
//   Calculate/Default...  the default fields' sweep (2001 points): as the program chooses (it stays
//                         on one thread), on one, and on two threads
//   Solve/DefaultMatrix   one SolveBorderedMatrix on the default fields' matrix at their first point
//   Eigen/Fixed16         the peer: the same 25001 bordered systems, set up by the same
//   Eigen/Dynamic         SetFrequencyEntries and stored the same way, solved as a user would with
//                         Eigen's partial-pivoting LU (M x = b for the 16 by 16 block, then d - c.x),
//                         on a fixed-size or a dynamic matrix, on one core
//   Floor/Solver          the solver's copy and elimination over the same 25001 matrices, with no
//                         matrix set-up, no floating-point flags and no storing
//   Floor/Plain           the same with the full elimination loop, every update performed
//   Paint/...             (built with the Qt shell) see PaintBenchmarks.cpp
//   Process/..., Ratio/Process...   whole processes (velq-batch, its start, the Eigen peer as a
//                         program): ProcessBenchmarks.cpp and SeriesBenchmarks.cpp
//   Fit/..., Series/..., Overlay/...   FitBenchmarks.cpp, SeriesBenchmarks.cpp, LiveOverlayBenchmarks.cpp
//   Ratio/A:B             A and B run back to back, time of A over that of B: CPU time of the calling
//                         thread where both run on one thread, elapsed time where one runs on several
//
// Absolute times on a shared machine are noisy; the ratios, each measured pairwise within one
// benchmark, are what to compare. The program ends with a summary of both.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SweepFixtures.h"
#include "calc/BorderedSolver.h"
#include "calc/EquationMatrix.h"

namespace {

using L = long double;
using velq::BorderedMatrix;
using namespace velq::bench;

// A folder of its own under the system's temporary folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velq-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Walks the sweep's frequencies as Calculate does (accumulated step by step, rounded to double) and
// sets the frequency entries of each point; visit(k, OMEGA) sees the finished matrix.
template <typename Visit> void ForEachSweepMatrix(velq::testing::ModelState& state, Visit visit)
{
    const velq::DerivedQuantities& d = state.calc.derived;
    double frequency = static_cast<double>(L(d.SweepStart) - d.SweepStep);
    for (std::int32_t k = 0; k <= state.calc.PointCount; ++k) {
        frequency = static_cast<double>(L(frequency) + d.SweepStep);
        const double OMEGA =
            velq::SetFrequencyEntries(frequency, state.inputs.parameters, d, state.calc.EquationMatrix);
        visit(k, OMEGA);
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// The program's own work

// Calculate on `threads` threads (0: as the program chooses).
class CalculateTask {
public:
    explicit CalculateTask(bool bothFiles, int threads = 0, const velq::FieldTexts& texts = LargestSweepTexts())
        : state_(std::make_unique<velq::testing::ModelState>()), texts_(texts), threads_(threads)
    {
        boxes_.specDump = bothFiles;
        if (bothFiles)
            folder_ = std::make_unique<ScratchFolder>();
    }
    void operator()()
    {
        velq::Calculate(state_->inputs, state_->calc, texts_, boxes_,
                        velq::CalculateContext{messages_, folder_ ? folder_->path() : "", '.', threads_});
        benchmark::DoNotOptimize(state_->calc.SpectrumIntensity.data());
    }

private:
    std::unique_ptr<velq::testing::ModelState> state_;
    velq::FieldTexts texts_;
    int threads_;
    velq::CheckBoxStates boxes_;
    QuietMessages messages_;
    std::unique_ptr<ScratchFolder> folder_;
};

// ---------------------------------------------------------------------------------------------------------------------
// The peer: Eigen's partial-pivoting LU on the same systems, with the same set-up and storing

template <typename Matrix, typename Vector> class EigenTask {
public:
    EigenTask() : state_(CalculatedLargestSweep()), stored_(std::make_unique<velq::SpectrumArray[]>(2))
    {
        if constexpr (Matrix::RowsAtCompileTime == Eigen::Dynamic) {
            M_.resize(16, 16);
            b_.resize(16);
            c_.resize(16);
        }
    }
    void operator()()
    {
        const BorderedMatrix& A = state_->calc.EquationMatrix;
        const L twoPi = 2 * L(state_->calc.derived.PI);
        ForEachSweepMatrix(*state_, [&](std::int32_t k, double OMEGA) {
            for (int i = 1; i <= 16; ++i) {
                for (int j = 1; j <= 16; ++j)
                    M_(i - 1, j - 1) = A[i][j];
                b_(i - 1) = A[i][17];
                c_(i - 1) = A[17][i];
            }
            const Eigen::PartialPivLU<Matrix> lu(M_);
            const Vector x = lu.solve(b_);
            stored_[0][k] = static_cast<double>(L(OMEGA) / twoPi);
            stored_[1][k] = A[17][17] - c_.dot(x);
        });
        benchmark::DoNotOptimize(stored_[1].data());
    }
    // A different elimination in double precision: close to the program's signal, not equal.
    double LargestRelativeDifference() const
    {
        double largest = 0, difference = 0;
        for (std::int32_t k = 0; k <= state_->calc.PointCount; ++k) {
            largest = std::max(largest, std::fabs(state_->calc.SpectrumIntensity[k]));
            difference = std::max(difference, std::fabs(state_->calc.SpectrumIntensity[k] - stored_[1][k]));
        }
        return difference / largest;
    }

private:
    std::unique_ptr<velq::testing::ModelState> state_;
    std::unique_ptr<velq::SpectrumArray[]> stored_; // frequency and intensity
    Matrix M_;
    Vector b_, c_;
};
using EigenFixed = EigenTask<Eigen::Matrix<double, 16, 16>, Eigen::Matrix<double, 16, 1>>;
using EigenDynamic = EigenTask<Eigen::MatrixXd, Eigen::VectorXd>;

// ---------------------------------------------------------------------------------------------------------------------
// The floors: the elimination alone over the same matrices

// The 25001 matrices of the largest sweep, kept as what they share and what varies: as 25001 full
// matrices (65 MB) they would be streamed from memory, which the sweep itself never does.
struct SweepMatrices {
    BorderedMatrix shared{};                  // the matrix of the first point
    std::vector<std::pair<int, int>> varying; // the entries that differ at some point (the frequency entries)
    std::vector<double> values;               // their values, point after point
};

const SweepMatrices& LargestSweepMatrices()
{
    static const SweepMatrices matrices = [] {
        auto state = CalculatedLargestSweep();
        std::vector<BorderedMatrix> all;
        ForEachSweepMatrix(*state, [&](std::int32_t, double) { all.push_back(state->calc.EquationMatrix); });
        SweepMatrices m;
        m.shared = all.front();
        for (int i = 1; i <= velq::kOrder; ++i)
            for (int j = 1; j <= velq::kOrder; ++j)
                if (std::any_of(all.begin(), all.end(),
                                [&](const BorderedMatrix& a) { return a[i][j] != m.shared[i][j]; }))
                    m.varying.emplace_back(i, j);
        for (const BorderedMatrix& a : all)
            for (auto [i, j] : m.varying)
                m.values.push_back(a[i][j]);
        return m;
    }();
    return matrices;
}

// Each matrix of the sweep, rebuilt by writing its varying entries, is eliminated; nothing else runs.
template <double (*Eliminate)(const BorderedMatrix&, BorderedMatrix&)> class FloorTask {
public:
    void operator()()
    {
        BorderedMatrix& a = *matrix_;
        for (std::size_t at = 0; at < matrices_.values.size(); at += perPoint_) {
            for (std::size_t v = 0; v < perPoint_; ++v)
                a[matrices_.varying[v].first][matrices_.varying[v].second] = matrices_.values[at + v];
            benchmark::DoNotOptimize(Eliminate(a, *work_));
        }
    }
    std::size_t VaryingEntries() const { return perPoint_; }

private:
    const SweepMatrices& matrices_ = LargestSweepMatrices();
    const std::size_t perPoint_ = matrices_.varying.size();
    std::unique_ptr<BorderedMatrix> matrix_ = std::make_unique<BorderedMatrix>(matrices_.shared);
    std::unique_ptr<BorderedMatrix> work_ = std::make_unique<BorderedMatrix>();
};
using FloorSolver = FloorTask<velq::detail::EliminateWithoutFlags>;
using FloorPlain = FloorTask<velq::detail::EliminateEveryEntryWithoutFlags>;

// ---------------------------------------------------------------------------------------------------------------------
// Absolute times

template <bool bothFiles, int threads> void BM_Calculate(benchmark::State& run)
{
    CalculateTask task(bothFiles, threads);
    RunTask(run, task);
}
BENCHMARK(BM_Calculate<false, 0>)->Name("Calculate/NoFiles")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Calculate<true, 0>)->Name("Calculate/BothFiles")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Calculate<false, 1>)->Name("Calculate/NoFiles1Thread")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Calculate<true, 1>)->Name("Calculate/BothFiles1Thread")->Unit(benchmark::kMillisecond)->UseRealTime();

template <int threads> void BM_CalculateDefault(benchmark::State& run)
{
    CalculateTask task(false, threads, velq::DefaultFieldTexts());
    RunTask(run, task);
}
BENCHMARK(BM_CalculateDefault<0>)->Name("Calculate/DefaultSweep")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CalculateDefault<1>)->Name("Calculate/DefaultSweep1Thread")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CalculateDefault<2>)->Name("Calculate/DefaultSweep2Threads")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SolveDefaultMatrix(benchmark::State& run)
{
    auto state = std::make_unique<velq::testing::ModelState>();
    QuietMessages messages;
    velq::Calculate(*state, velq::DefaultFieldTexts(), velq::CheckBoxStates{}, messages, "");
    velq::SetFrequencyEntries(state->calc.SpectrumFrequency[0], state->inputs.parameters, state->calc.derived,
                              state->calc.EquationMatrix);
    for (auto _ : run) {
        benchmark::DoNotOptimize(state->calc.EquationMatrix);
        double signal = velq::SolveBorderedMatrix(state->calc.EquationMatrix, state->calc.WorkMatrix);
        benchmark::DoNotOptimize(signal);
    }
}
BENCHMARK(BM_SolveDefaultMatrix)->Name("Solve/DefaultMatrix")->Unit(benchmark::kNanosecond);

void BM_EigenFixed(benchmark::State& run)
{
    EigenFixed task;
    RunTask(run, task);
    run.counters["rel_diff"] = task.LargestRelativeDifference();
}
BENCHMARK(BM_EigenFixed)->Name("Eigen/Fixed16")->Unit(benchmark::kMillisecond);

void BM_EigenDynamic(benchmark::State& run)
{
    EigenDynamic task;
    RunTask(run, task);
    run.counters["rel_diff"] = task.LargestRelativeDifference();
}
BENCHMARK(BM_EigenDynamic)->Name("Eigen/Dynamic")->Unit(benchmark::kMillisecond);

void BM_FloorSolver(benchmark::State& run)
{
    FloorSolver task;
    RunTask(run, task);
    run.counters["varying"] = static_cast<double>(task.VaryingEntries());
}
BENCHMARK(BM_FloorSolver)->Name("Floor/Solver")->Unit(benchmark::kMillisecond);

void BM_FloorPlain(benchmark::State& run)
{
    FloorPlain task;
    RunTask(run, task);
}
BENCHMARK(BM_FloorPlain)->Name("Floor/Plain")->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------------------------------
// Ratios, pairwise

template <typename A, typename B, auto MakeA, auto MakeB> void BM_Ratio(benchmark::State& run)
{
    A a = MakeA();
    B b = MakeB();
    RunPaired(run, a, b);
}
template <typename A, typename B, auto MakeA, auto MakeB> void BM_RatioWall(benchmark::State& run)
{
    A a = MakeA();
    B b = MakeB();
    RunPairedWall(run, a, b);
}
template <bool bothFiles, int threads> CalculateTask Largest()
{
    return CalculateTask(bothFiles, threads);
}
template <int threads> CalculateTask Default()
{
    return CalculateTask(false, threads, velq::DefaultFieldTexts());
}
template <typename T> T Make()
{
    return T();
}

// The sweep on every core (VELQ_THREADS to choose) against the peer on one, and on two threads against
// one (elapsed time). The default sweep stays on one thread unless asked: on two it is timed against
// one.
BENCHMARK(BM_RatioWall<CalculateTask, EigenFixed, Largest<false, 0>, Make<EigenFixed>>)
    ->Name("Ratio/Calculate:EigenFixed16")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioWall<CalculateTask, EigenFixed, Largest<true, 0>, Make<EigenFixed>>)
    ->Name("Ratio/CalculateBothFiles:EigenFixed16")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioWall<CalculateTask, CalculateTask, Largest<false, 2>, Largest<false, 1>>)
    ->Name("Ratio/Calculate2Threads:1Thread")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioWall<CalculateTask, CalculateTask, Default<2>, Default<1>>)
    ->Name("Ratio/DefaultSweep2Threads:1Thread")
    ->Unit(benchmark::kMillisecond);

// The sweep on one thread against the peer and the floors (CPU time).
BENCHMARK(BM_Ratio<CalculateTask, EigenFixed, Largest<false, 1>, Make<EigenFixed>>)
    ->Name("Ratio/Calculate1Thread:EigenFixed16")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio<CalculateTask, EigenDynamic, Largest<false, 1>, Make<EigenDynamic>>)
    ->Name("Ratio/Calculate1Thread:EigenDynamic")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio<CalculateTask, FloorSolver, Largest<false, 1>, Make<FloorSolver>>)
    ->Name("Ratio/Calculate1Thread:FloorSolver")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio<CalculateTask, FloorPlain, Largest<false, 1>, Make<FloorPlain>>)
    ->Name("Ratio/Calculate1Thread:FloorPlain")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio<CalculateTask, CalculateTask, Largest<true, 1>, Largest<false, 1>>)
    ->Name("Ratio/BothFiles:NoFiles1Thread")
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------------------------------
// The summary

// What the ratios are held to.
// What the times and ratios are held to.
const std::map<std::string, const char*> kTargets = {
    {"Process/Help", "<= 4 ms"},
    {"Overlay/Live65536", "no visible lag: well inside a 60 Hz frame, 16 ms"},
    {"Ratio/Calculate:EigenFixed16", "<= 0.6"},
    {"Ratio/CalculateBothFiles:EigenFixed16", "<= 0.7"},
    {"Ratio/Calculate2Threads:1Thread", "<= 0.55"},
    {"Ratio/Calculate1Thread:FloorSolver", "<= 1.2"},
    {"Ratio/BothFiles:NoFiles1Thread", "<= 2"},
    {"Ratio/ProcessBothFiles2Threads:EigenPeer", "<= 0.5"},
    {"Ratio/ProcessBothFiles2Threads:1Thread", "<= 0.65"},
    {"Ratio/PaintPlot:Polyline", "<= 2"},
    {"Ratio/FitJacobian:4Simulations", "<= 1.2 / cores"},
    {"Ratio/NestedBlocks:PlainXyData", "<= 4 (per byte)"},
    {"Ratio/NtuplesPages:PlainXyData", "<= 4 (per byte)"},
    {"Ratio/PoleSimulation:Simulation", "<= 0.05"},
    {"Ratio/FitJacobian13:Simulation", "<= 1"},
    {"Ratio/CoalescenceFit:PeerFit", "<= 3"},
    {"Ratio/SeriesFit:SeriesFitCentral", "<= 0.1"},
    {"Ratio/ProcessSeries100x301:25x301", "about 4 (proportional), peak < 200 MB"},
};

class SummaryReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override
    {
        std::printf("%d CPUs at %.0f MHz; repetitions interleaved at random, please wait...\n",
                    context.cpu_info.num_cpus, context.cpu_info.cycles_per_second / 1e6);
        std::fflush(stdout);
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred) {
                skipped_[r.run_name.function_name] = r.error_message;
                continue;
            }
            if (r.run_type != Run::RT_Iteration)
                continue;
            Entry& entry = entries_[r.run_name.function_name];
            entry.times.push_back(r.GetAdjustedCPUTime() * Seconds(r.time_unit));
            entry.wallTimes.push_back(r.GetAdjustedRealTime() * Seconds(r.time_unit));
            entry.unit = r.time_unit;
            for (const auto& [name, counter] : r.counters)
                entry.counters[name].push_back(counter.value);
        }
    }

    void Finalize() override
    {
        std::printf("\nTime per iteration                 elapsed, fastest     median   CPU of the calling thread\n");
        for (auto& [name, entry] : entries_) {
            if (name.rfind("Ratio/", 0) == 0)
                continue;
            const double unit = Seconds(entry.unit);
            const char* unitName = UnitName(entry.unit);
            std::printf("  %-30s %9.3f %s %9.3f %s", name.c_str(), Lowest(entry.wallTimes) / unit, unitName,
                        Median(entry.wallTimes) / unit, unitName);
            // A process's start is timed by hand: the calling thread's CPU time says nothing of it.
            if (name.rfind("Process/", 0) == 0)
                std::printf("   %9s   ", "-");
            else
                std::printf(" %9.3f %s", Median(entry.times) / unit, unitName);
            if (auto target = kTargets.find(name); target != kTargets.end())
                std::printf("   target %s", target->second);
            std::printf("\n");
        }
        std::printf("\nCounters (median over the repetitions)\n");
        for (auto& [name, entry] : entries_) {
            std::string line;
            for (auto& [counter, values] : entry.counters)
                if (counter != "ratio" && counter != "fastestRatio" && counter != "cpuRatio")
                    line += "  " + counter + " " + std::to_string(Median(values));
            if (!line.empty())
                std::printf("  %-30s%s\n", name.c_str(), line.c_str());
        }
        std::printf("\nRatios of times, A and B run back to back: the median of the repetitions' medians (their lowest "
                    "and highest), and the fastest A over the fastest B; elapsed time where A or B runs on several "
                    "threads or is a process, else CPU time of the calling thread; for processes also the ratio of "
                    "their CPU times, every thread added up\n");
        std::printf("  %-40s %6s   %-14s   %7s   %9s\n", "A:B", "median", "", "fastest", "CPU time");
        for (auto& [name, entry] : entries_) {
            auto ratio = entry.counters.find("ratio");
            if (ratio == entry.counters.end())
                continue;
            const auto fastest = entry.counters.find("fastestRatio");
            const auto cpu = entry.counters.find("cpuRatio");
            std::printf("  %-40s %6.2f   (%.2f to %.2f)   %7.2f", name.substr(6).c_str(), Median(ratio->second),
                        Lowest(ratio->second), Highest(ratio->second),
                        fastest == entry.counters.end() ? 0.0 : Lowest(fastest->second));
            if (cpu != entry.counters.end())
                std::printf("   %9.2f", Median(cpu->second));
            else
                std::printf("   %9s", "");
            auto target = kTargets.find(name);
            if (target != kTargets.end())
                std::printf("   target %s", target->second);
            std::printf("\n");
        }
        for (const auto& [name, why] : skipped_)
            std::printf("  %-40s %s\n", name.substr(name.rfind("Ratio/", 0) == 0 ? 6 : 0).c_str(), why.c_str());
    }

private:
    struct Entry {
        std::vector<double> times;     // CPU time of the calling thread
        std::vector<double> wallTimes; // elapsed
        std::map<std::string, std::vector<double>> counters;
        benchmark::TimeUnit unit = benchmark::kNanosecond;
    };

    static double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    static double Lowest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
    static double Highest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }
    static double Seconds(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e-9;
        case benchmark::kMicrosecond:
            return 1e-6;
        case benchmark::kMillisecond:
            return 1e-3;
        default:
            return 1;
        }
    }
    static const char* UnitName(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond:
            return "ns";
        case benchmark::kMicrosecond:
            return "us";
        case benchmark::kMillisecond:
            return "ms";
        default:
            return "s ";
        }
    }

    std::map<std::string, Entry> entries_;
    std::map<std::string, std::string> skipped_; // why a benchmark did not run
};

} // namespace

int main(int argc, char** argv)
{
    // Defaults for a shared, noisy machine: repetitions interleaved at random, so that a busy spell
    // does not fall on one benchmark only. Flags on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.3";
    args.insert(args.begin() + 1, {repetitions, interleaving, minTime});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
