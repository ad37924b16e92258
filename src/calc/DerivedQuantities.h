#pragma once
#include "calc/CalculationState.h"

namespace velq {

// Sets the constants, the derived quantities and the sweep copies from the parameters just read.
// Each quantity is computed in extended precision and rounded once when stored; a floating-point
// error stops at the failing quantity: those before it are new, it and those after keep their values.
void ComputeDerivedQuantities(const SimulationParameters& parameters, DerivedQuantities& derived);

} // namespace velq
