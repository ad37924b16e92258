/*
 * Computes the model's signal one frequency at a time. A single preparation fills what does not
 * depend on frequency, then each point writes its frequency entries and solves the matrix. The
 * state object carries everything between the two steps, so it must be prepared again whenever
 * parameters or boxes change.
 */
#include "fit/Simulation.h"

#include <cassert>
#include <cstddef>

#include "calc/BorderedSolver.h"
#include "calc/DerivedQuantities.h"
#include "calc/EquationMatrix.h"
#include "calc/ObservationRow.h"
#include "text/FloatingPointChecks.h"

namespace velq {

void PrepareSimulation(const SimulationParameters& parameters, const CheckBoxStates& boxes, SimulationState& state)
{
    // ComputeDerivedQuantities clears the floating-point flags first, so whatever arithmetic the
    // caller did before cannot be blamed on the model.
    ComputeDerivedQuantities(parameters, state.derived);
    // Clearing comes before assembly so that a reused state carries no entries over from earlier
    // parameters.
    ClearMatrices(state.EquationMatrix, state.WorkMatrix);
    AssembleStaticEntries(parameters, state.derived, state.EquationMatrix);
    SetObservationRow(boxes, state.derived, state.EquationMatrix);
}

double SimulatePoint(double frequency, const SimulationParameters& parameters, SimulationState& state)
{
    SetFrequencyEntries(frequency, parameters, state.derived, state.EquationMatrix);
    return SolveBorderedMatrix(state.EquationMatrix, state.WorkMatrix);
}

void SimulateSpectrum(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                      std::span<const double> frequencies, std::span<double> intensities, SimulationState& state)
{
    assert(frequencies.size() == intensities.size());
    // Constructed before the preparation and alive until the return, so both the setup and every
    // point run inside it.
    const ModelFloatingPointScope modelEnvironment;
    PrepareSimulation(parameters, boxes, state);
    for (std::size_t k = 0; k < frequencies.size(); ++k)
        intensities[k] = SimulatePoint(frequencies[k], parameters, state);
}

} // namespace velq
