#pragma once
// The 16 stationarity equations of the two-spin density matrix in the frame rotating at the sweep
// frequency (coherent evolution under the AB Hamiltonian and the RF field, relaxation, exchange,
// line broadening, the trace condition and the equilibrium drive), as rows 1 to 16 of the bordered
// matrix.
#include "calc/CalculationState.h"

namespace velq {

// All 289 entries of both matrices to zero.
void ClearMatrices(BorderedMatrix& equation, BorderedMatrix& work);

// Every frequency-independent entry of rows 1 to 16. Throws FloatingPointError("Floating point
// overflow") for an entry beyond the double range, leaving the matrix partly assembled.
void AssembleStaticEntries(const SimulationParameters& parameters, const DerivedQuantities& derived,
                           BorderedMatrix& equation);

// OMEGA = (2 PI) F for the sweep frequency F in Hz, and the ten entries that depend on it.
// Returns OMEGA as stored.
double SetFrequencyEntries(double frequency, const SimulationParameters& parameters,
                           const DerivedQuantities& derived, BorderedMatrix& equation);

} // namespace velq
