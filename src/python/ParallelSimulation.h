#pragma once
// The model at a list of frequencies with the points shared among threads, as the Calculate sweep
// shares its own.
#include <span>

#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

namespace velq::python {

// The signal at every frequency, bit for bit SimulateSpectrum's: once the frequency-independent
// part is built, every point's system is independent of the others, so each thread works on its own
// copy of it. The threads are as many as VELQ_THREADS says, else every core for a list of
// kSmallestParallelSweep points or more, else one. Runs in the caller's floating-point environment,
// which must be the model's. The first point in the list's order that fails raises its error, as on
// one thread.
void SimulateOnThreads(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                       std::span<const double> frequencies, std::span<double> intensities);

} // namespace velq::python
