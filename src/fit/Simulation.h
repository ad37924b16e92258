#pragma once
// The model's spectrum at any list of frequencies (a measured grid), by the same equations and the
// same solver as the Calculate sweep, point for point.
#include <span>

#include "calc/CalculationState.h"
#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

namespace velq {

// What one simulation works on: the derived quantities and the bordered matrix with its working
// copy. Each simulation running at the same time needs a state of its own (about 5 KB).
struct SimulationState {
    DerivedQuantities derived;
    BorderedMatrix EquationMatrix{};
    BorderedMatrix WorkMatrix{};
};

// The frequency-independent part, as Calculate builds it before its sweep: derived quantities,
// cleared matrices, static entries and the observation row. Throws FloatingPointError as Calculate
// does. This and SimulatePoint run in the caller's floating-point environment, which must be the
// model's (UseModelFloatingPointEnvironment, ModelFloatingPointScope).
void PrepareSimulation(const SimulationParameters& parameters, const CheckBoxStates& boxes, SimulationState& state);

// The signal at one frequency (Hz) after PrepareSimulation with the same parameters: what Calculate
// stores in SpectrumIntensity when its sweep walk passes this frequency. Throws FloatingPointError.
double SimulatePoint(double frequency, const SimulationParameters& parameters, SimulationState& state);

// The signal at every frequency, in the model's floating-point environment whatever the caller's;
// intensities has the size of frequencies.
void SimulateSpectrum(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                      std::span<const double> frequencies, std::span<double> intensities, SimulationState& state);

} // namespace velq
