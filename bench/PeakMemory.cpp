// velq_peak_memory: runs a program and writes its peak resident memory in kilobytes to REPORT.
//
//     velq_peak_memory REPORT PROGRAM [ARGUMENT ...]
//
// A process started by the benchmark program itself would report the benchmark's own memory: the
// peak survives exec, and the child begins as a copy of its parent. Started from this small program,
// it begins small.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: velq_peak_memory REPORT PROGRAM [ARGUMENT ...]\n", stderr);
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0)
        return 1;
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr || std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(report) != 0)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
