#pragma once
// Whole processes timed as a user starts them: posix_spawn and wait, never a shell. Elapsed time and
// the child's CPU time (user and system, every thread of it) come from wait4, its peak memory from
// velq_peak_memory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "SweepFixtures.h"

extern char** environ;

namespace velq::bench {

struct ProcessRun {
    double wall = 0; // seconds
    double cpu = 0;  // seconds, summed over the child's threads
    int status = -1; // the exit status, -1 when it did not exit
};

// A program with its arguments, the variables to set over the environment ("VELQ_THREADS=2"), and
// where its standard output goes.
struct Command {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    std::string output = "/dev/null";
};

inline ProcessRun RunProcess(const Command& command)
{
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string variable = *v;
        const std::string name = variable.substr(0, variable.find('='));
        if (std::none_of(command.environment.begin(), command.environment.end(),
                         [&](const std::string& o) { return o.rfind(name + "=", 0) == 0; }))
            variables.push_back(variable);
    }
    variables.insert(variables.end(), command.environment.begin(), command.environment.end());
    std::vector<char*> envp, argv;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = command.argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, command.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const double start = WallSeconds();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        while (wait4(child, &status, 0, &usage) < 0) {
        }
        run.wall = WallSeconds() - start;
        run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The command's peak resident memory in MB, run once by velq_peak_memory; 0 when it fails.
inline double PeakMegabytes(Command command, const std::string& report)
{
    command.argv.insert(command.argv.begin(), {VELQ_PEAK_MEMORY_PROGRAM, report});
    if (RunProcess(command).status != 0)
        return 0;
    return std::strtod(testing::ReadWholeFile(report).c_str(), nullptr) / 1024;
}

inline double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Two commands run back to back in alternating order, as RunPaired runs two tasks: "ratio" is the
// median of the elapsed times' ratios, "fastestRatio" the fastest A over the fastest B, "cpuRatio"
// the median ratio of the children's CPU times (on a busy machine the steadier one, but it adds up
// the threads: it compares the work, not the wait). A run that does not end with status 0 is an
// error of the benchmark.
inline void RunPairedProcesses(benchmark::State& run, const Command& a, const Command& b)
{
    std::vector<double> ratios, cpuRatios;
    double fastestA = 1e300, fastestB = 1e300;
    bool aFirst = true;
    for (auto _ : run) {
        ProcessRun ra, rb;
        if (aFirst) {
            ra = RunProcess(a);
            rb = RunProcess(b);
        } else {
            rb = RunProcess(b);
            ra = RunProcess(a);
        }
        if (ra.status != 0 || rb.status != 0) {
            run.SkipWithError(((ra.status != 0 ? a.argv[0] : b.argv[0]) + " did not complete").c_str());
            return;
        }
        ratios.push_back(ra.wall / rb.wall);
        cpuRatios.push_back(ra.cpu / rb.cpu);
        fastestA = std::min(fastestA, ra.wall);
        fastestB = std::min(fastestB, rb.wall);
        aFirst = !aFirst;
    }
    run.counters["ratio"] = MedianOf(ratios);
    run.counters["fastestRatio"] = fastestA / fastestB;
    run.counters["cpuRatio"] = MedianOf(cpuRatios);
    run.counters["A_ms"] = 1000 * fastestA;
    run.counters["B_ms"] = 1000 * fastestB;
}

} // namespace velq::bench
