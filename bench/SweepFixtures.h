#pragma once
// What the benchmarks share: the largest sweep the program accepts (FMIN 0, FMAX 2500, FINC 0.1:
// 25000 counted points, 25001 computed) on the default fields otherwise, and the paired runs that
// give the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CalcFixtures.h"
#include "calc/Calculate.h"
#include "input/Parameters.h"

namespace velq {
// The benchmarks run the model's stages on the whole state, as the tests do: velq::Calculate(state, ...)
// and the plot calls on a testing::ModelState resolve to the tests' wrappers.
using testing::Calculate;
using testing::ComputePlotFrame;
using testing::DrawSpectrumPlot;
} // namespace velq

namespace velq::bench {

class QuietMessages final : public Messages {
public:
    void ShowInformation(const std::string&) override {}
};

inline FieldTexts LargestSweepTexts()
{
    FieldTexts texts = DefaultFieldTexts();
    texts[ParameterId::FMIN] = "0";
    texts[ParameterId::FMAX] = "2500";
    texts[ParameterId::FINC] = "0.1";
    return texts;
}

// A state after one Calculate of the largest sweep: parameters, derived quantities, the static
// entries and the observation row in place, the spectrum computed.
inline std::unique_ptr<testing::ModelState> CalculatedLargestSweep()
{
    auto state = std::make_unique<testing::ModelState>();
    QuietMessages messages;
    Calculate(*state, LargestSweepTexts(), CheckBoxStates{}, messages, "");
    return state;
}

// Every task is an object set up once whose call does the measured work once.
template <typename Task> void RunTask(benchmark::State& run, Task& task)
{
    for (auto _ : run) {
        task();
        benchmark::ClobberMemory();
    }
}

inline double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Elapsed time, for tasks that run on several threads: the calling thread's CPU time would leave out
// the other threads' work, and the process's would add it up.
inline double WallSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The ratio of two tasks' times by `Seconds` (the calling thread's CPU time unless said otherwise),
// each iteration running both back to back (in alternating order), so that whatever else the machine
// does at the moment weighs on both alike. The counter "ratio" is the median over the iterations;
// "fastestRatio" is the fastest A over the fastest B, which on a machine busy in bursts comes closest
// to what the tasks take on an idle one (for tasks on several threads, the moments when every core
// was free).
template <double (*Seconds)() = ThreadSeconds, typename A, typename B> void RunPaired(benchmark::State& run, A& a, B& b)
{
    a();
    b();
    std::vector<double> ratios;
    double fastestA = 1e300, fastestB = 1e300;
    bool aFirst = true;
    for (auto _ : run) {
        double ta, tb;
        if (aFirst) {
            const double t0 = Seconds();
            a();
            const double t1 = Seconds();
            b();
            ta = t1 - t0;
            tb = Seconds() - t1;
        } else {
            const double t0 = Seconds();
            b();
            const double t1 = Seconds();
            a();
            tb = t1 - t0;
            ta = Seconds() - t1;
        }
        benchmark::ClobberMemory();
        ratios.push_back(ta / tb);
        fastestA = std::min(fastestA, ta);
        fastestB = std::min(fastestB, tb);
        aFirst = !aFirst;
    }
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    run.counters["ratio"] = ratios[ratios.size() / 2];
    run.counters["fastestRatio"] = fastestA / fastestB;
}

// The same on elapsed time, for a task on several threads.
template <typename A, typename B> void RunPairedWall(benchmark::State& run, A& a, B& b)
{
    RunPaired<WallSeconds>(run, a, b);
}

} // namespace velq::bench
