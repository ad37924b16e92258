#pragma once
#include "calc/VelqState.h"

namespace velq {

// The signal of one sweep point: copies the equation matrix into the work matrix and eliminates
// columns 1 to 16 with pivots searched among rows k to 15 only, so the last equation and the
// observation row are never exchanged. The corner element left is d - c M^-1 b, the observed
// combination of the stationary density matrix. Throws FloatingPointError on a zero pivot or an
// overflow; the equation matrix is never written.
double SolveBorderedMatrix(const BorderedMatrix& equation, BorderedMatrix& work);

} // namespace velq
