#pragma once
// The derivatives of the bordered matrix by the parameters.
//
// Every entry of the equations, of their frequency diagonal and of the observation row is a linear
// function of fifteen quantities, the rates: AJB, DIPOLE, NUA, NUB, FA2, FB2, FAB, QA2, QB2, QAB, RFT,
// DVPI, KEX, ABSWT and DISWT (PI, GAMA, the equilibrium scale and the trace weight being constants).
// The equations are linear in the rates because each rate is a coefficient of the master equation:
// a relaxation rate, a precession frequency, a field. So the derivative of the matrix by a rate is
// the matrix assembled by the program's own assembly with that rate 1 and the others 0, less the one
// with all of them 0: exact, and without a second copy of the entries' formulas. The rates'
// derivatives by the parameters follow from the formulas of the derived quantities, by hand.
#include "calc/CalculationState.h"
#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

namespace velq {

// The derivative of the bordered matrix (rows and columns 1 to 17, the frequency entries with OMEGA
// held) at the parameters `at`, whose derived quantities are `derived`, along `direction`: the change
// of each parameter per unit of whatever moves them (1 in one parameter and 0 in the others is the
// derivative by that parameter). False, with `derivative` unusable, where the derivative is not
// finite: along ASYM at ASYM = 1 with FA and COREL not zero, where the random field at B,
// FB = |FA| sqrt((1 - ASYM) / (1 + ASYM)), has an infinite slope; or for a direction not finite.
bool DifferentiateBorderedMatrix(const SimulationParameters& at, const DerivedQuantities& derived,
                                 const CheckBoxStates& boxes, const SimulationParameters& direction,
                                 BorderedMatrix& derivative);

} // namespace velq
