#pragma once
#include "calc/CalculationState.h"

namespace velq {

// The signal of one sweep point: copies the equation matrix into the work matrix and eliminates
// columns 1 to 16 with pivots searched among rows k to 15 only, so the last equation and the
// observation row are never exchanged. The corner element left is d - c M^-1 b, the observed
// combination of the stationary density matrix. Throws FloatingPointError on a zero pivot or an
// overflow; the equation matrix is never written.
//
// Updates whose product is exactly zero are skipped, which leaves every entry of the work matrix,
// the signal and the error raised bit for bit as the full elimination leaves them (see the .cpp).
double SolveBorderedMatrix(const BorderedMatrix& equation, BorderedMatrix& work);

namespace detail {

// The copy and the elimination SolveBorderedMatrix runs, without reading or clearing the
// floating-point flags: the floor against which the benchmarks measure the cost of everything
// else. Its result is only meaningful when no flag was raised.
double EliminateWithoutFlags(const BorderedMatrix& equation, BorderedMatrix& work);

// The elimination as first written, every update of the trailing block performed, flags not read:
// the benchmarks' second floor, which shows what skipping the zero products saves.
double EliminateEveryEntryWithoutFlags(const BorderedMatrix& equation, BorderedMatrix& work);

} // namespace detail

} // namespace velq
