// Whole processes, started as a script starts them (posix_spawn and wait, no shell):
//
//   Process/Help              velq-batch --help: one iteration is the median of 101 starts, what a
//                             Calculate costs before it calculates
//   Process/HelpFitProgram    the same for velq-batch-fit --fit --help, the program that loads Ceres,
//                             its libraries and libzip, as velq-batch did for every command before
//   Process/True              /bin/true: the least a process costs on this machine
//   Ratio/ProcessBothFiles2Threads:EigenPeer   velq-batch's largest sweep writing NMR.CSV and NMR.LOG,
//                             its sweep on 2 threads (VELQ_THREADS=2), against velq_eigen_peer, the
//                             same systems solved with Eigen's LU on one core and the same NMR.CSV
//                             written (EigenPeer.cpp): whole process against whole process
//   Ratio/ProcessBothFiles1Thread:EigenPeer    the same with velq-batch on one thread: one core
//                             against one core
//   Ratio/ProcessBothFiles2Threads:1Thread     velq-batch with both files on 2 threads against 1,
//                             end to end
// cpuRatio is the ratio of the children's CPU times, every thread added up.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "ProcessFixtures.h"

namespace {

using namespace velq::bench;

// A folder of its own for the files of one command, removed at the end.
class OutputFolder {
public:
    OutputFolder() : folder_(std::make_unique<velq::testing::ScratchFolder>()) {}
    const std::string& path() const { return folder_->path(); }

private:
    std::unique_ptr<velq::testing::ScratchFolder> folder_;
};

constexpr int kStarts = 101;

void BM_Start(benchmark::State& run, const std::vector<std::string>& argv)
{
    const Command command{argv, {}, "/dev/null"};
    for (auto _ : run) {
        std::vector<double> walls;
        for (int k = 0; k < kStarts; ++k) {
            const ProcessRun started = RunProcess(command);
            if (started.status != 0) {
                run.SkipWithError((argv[0] + " did not complete").c_str());
                return;
            }
            walls.push_back(started.wall);
        }
        run.SetIterationTime(MedianOf(walls));
    }
}
BENCHMARK_CAPTURE(BM_Start, Help, std::vector<std::string>{VELQ_BATCH_PROGRAM, "--help"})
    ->Name("Process/Help")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Start, HelpFitProgram, std::vector<std::string>{VELQ_BATCH_FIT_PROGRAM, "--fit", "--help"})
    ->Name("Process/HelpFitProgram")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Start, True, std::vector<std::string>{"/bin/true"})
    ->Name("Process/True")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The largest sweep with both files, on `threads` threads, as a command.
Command LargestSweepWithFiles(const OutputFolder& folder, int threads)
{
    return {{VELQ_BATCH_PROGRAM, "FMIN=0", "FMAX=2500", "FINC=0.1", "--out", folder.path()},
            {"VELQ_THREADS=" + std::to_string(threads)}};
}

template <int threads> void BM_ProcessAgainstPeer(benchmark::State& run)
{
    const OutputFolder ours, peers;
    const Command peer{{VELQ_EIGEN_PEER_PROGRAM, peers.path()}, {}};
    RunPairedProcesses(run, LargestSweepWithFiles(ours, threads), peer);
    run.counters["A_peak_MB"] = PeakMegabytes(LargestSweepWithFiles(ours, threads), ours.path() + "/peak.txt");
    run.counters["B_peak_MB"] = PeakMegabytes(peer, peers.path() + "/peak.txt");
}
BENCHMARK(BM_ProcessAgainstPeer<2>)->Name("Ratio/ProcessBothFiles2Threads:EigenPeer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessAgainstPeer<1>)->Name("Ratio/ProcessBothFiles1Thread:EigenPeer")->Unit(benchmark::kMillisecond);

void BM_ProcessThreads(benchmark::State& run)
{
    const OutputFolder two, one;
    RunPairedProcesses(run, LargestSweepWithFiles(two, 2), LargestSweepWithFiles(one, 1));
}
BENCHMARK(BM_ProcessThreads)->Name("Ratio/ProcessBothFiles2Threads:1Thread")->Unit(benchmark::kMillisecond);

} // namespace
