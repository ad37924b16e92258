/*
 * Builds the path of a sibling program from the running executable's own location and execs it
 * with a freshly built argument vector.
 */
#include "batch/ProgramsBeside.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "batch/CommandLine.h"

namespace velq {

std::string ProgramBeside(const char* argv0, const char* name)
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so its returned length sets the string's end; a failure
    // gives -1 and falls back to argv0.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string own = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string(argv0);
    const std::size_t slash = own.rfind('/');
    // "/opt/bin/x" gives "/opt/bin"; a bare name gives ".".
    return (slash == std::string::npos ? std::string(".") : own.substr(0, slash)) + "/" + name;
}

int HandOver(const std::string& program, std::vector<std::string> arguments, const char* what)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    std::fprintf(stderr, "velq-batch: cannot run %s for %s: %s\n", program.c_str(), what, std::strerror(errno));
    return kCalculationError;
}

} // namespace velq
