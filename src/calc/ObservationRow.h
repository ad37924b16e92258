#pragma once
#include "calc/CalculationState.h"
#include "input/CheckBoxStates.h"

namespace velq {

// Row 17: which combination of the 16 unknowns is the signal. Default mode observes absorption
// (ABSWT) and dispersion (DISWT) of the four single-quantum coherences; density-matrix mode observes
// the checked components. Returns AllPopulationsFlag: density-matrix mode with P11 to P44 all checked.
bool SetObservationRow(const CheckBoxStates& boxes, const DerivedQuantities& derived, BorderedMatrix& equation);

} // namespace velq
