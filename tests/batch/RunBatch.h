#pragma once
// Runs velq-batch as a user does from a shell and keeps its exit status and both outputs.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "CalcFixtures.h"

namespace velq::testing {

struct BatchRun {
    int status;
    std::string out, err;
};

// The same with these variable assignments ("LC_ALL=C TMPDIR=/x") before the program.
inline BatchRun RunBatchIn(const std::string& assignments, const std::string& arguments)
{
    ScratchFolder capture;
    const std::string command =
        assignments + " " + VELQ_BATCH_PROGRAM + " " + arguments + " >" + (capture / "out") + " 2>" + (capture / "err");
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(capture / "out"), ReadWholeFile(capture / "err")};
}

inline BatchRun RunBatch(const std::string& arguments)
{
    return RunBatchIn("LC_ALL=C", arguments);
}

// The same for a run that must end at once: stopped after `seconds`, it ends with status 124.
inline BatchRun RunBatchWithin(int seconds, const std::string& arguments)
{
    ScratchFolder capture;
    const std::string command = "LC_ALL=C timeout " + std::to_string(seconds) + " " + VELQ_BATCH_PROGRAM + " " +
                                arguments + " >" + (capture / "out") + " 2>" + (capture / "err");
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(capture / "out"), ReadWholeFile(capture / "err")};
}

} // namespace velq::testing
