#pragma once
// The compare-and-fit window's live simulation: the measured grid simulated at the main window's
// parameters on the window's worker (gui/Worker.h), so that typing and the plot never stall. The job
// works on copies of what it reads (the model has no global state, so it needs only a simulation
// state of its own) and stops within a stretch of points when a newer request or the window's end
// asks it to.
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

#include "fit/Comparison.h"
#include "fit/Fit.h"
#include "gui/Worker.h"

namespace velq {

// One live recompute: a request number and what the simulation reads.
struct SimulationRequest {
    quint64 generation = 0;
    SimulationParameters parameters;
    CheckBoxStates boxes;
    std::shared_ptr<const SortedSpectrum> measured;
};

struct SimulationReply {
    quint64 generation = 0;
    std::shared_ptr<const SortedSpectrum> measured; // the grid the curve belongs to
    SimulatedCurve curve;
};

// Points simulated between two looks at the stop flag: a few hundred microseconds of work where the
// pole form is refused and each point is an elimination, a few microseconds by poles.
inline constexpr std::size_t kPointsBetweenStopChecks = 256;

// The curve of the measured grid at these parameters by the pole form, as a fit's residuals have it
// (SpectrumEvaluator: within about 1e-10 of the elimination, and the elimination itself where its
// guards refuse the sum of poles), brought to the measured scale as SimulateCurve does. The model is
// prepared once and then run a stretch of kPointsBetweenStopChecks points at a time, with a look at
// stopRequested before the preparation and before each stretch: nothing once it answers true. Throws
// the model's errors, which the job makes the curve's error as SimulateCurve does. (What the window
// reports after a fit comes from the fit's result, which the elimination computes.)
std::optional<SimulatedCurve> SimulateCurveUnlessStopped(const SimulationParameters& parameters,
                                                         const CheckBoxStates& boxes, const SortedSpectrum& measured,
                                                         const std::function<bool()>& stopRequested);

// The job for the worker: a SimulationReply (as std::shared_ptr<const SimulationReply>), nothing
// when it was stopped. Every exception, of whatever type, ends as the curve's error, so a reply
// comes for every request that is not stopped.
Job LiveSimulationJob(SimulationRequest request);

} // namespace velq
