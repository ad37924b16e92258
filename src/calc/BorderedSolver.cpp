#include "calc/BorderedSolver.h"

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/FloatingPointChecks.h"

namespace velq {

namespace {

using Extended = long double; // the x87 format: a 64-bit significand
constexpr int n = kOrder;

// Gaussian elimination of columns 1 to n-1, every update of the trailing block. Pivots are searched
// among rows k to n-2 only (steps 1 to n-3), the later row winning ties, so the last equation and
// the observation row are never moved. Each update's product and difference are carried in extended
// precision and rounded once to double. With checkEachStep the floating-point flags are read after
// every step, so the error raised is the first one a trap would have caught.
double EliminateEveryEntry(const BorderedMatrix& a, BorderedMatrix& w, bool checkEachStep)
{
    w = a;
    for (int k = 1; k <= n - 1; ++k) {
        if (k <= n - 3) {
            int p = k;
            for (int i = k + 1; i <= n - 2; ++i)
                if (std::fabs(w[i][k]) >= std::fabs(w[p][k]))
                    p = i;
            if (p != k)
                for (int j = k; j <= n; ++j)
                    std::swap(w[k][j], w[p][j]);
        }
        const double r = static_cast<double>(1 / Extended(w[k][k]));
        for (int j = k + 1; j <= n; ++j) {
            const double f = static_cast<double>(Extended(w[k][j]) * r);
            for (int i = k + 1; i <= n; ++i)
                w[i][j] = static_cast<double>(Extended(w[i][j]) - Extended(w[i][k]) * f);
        }
        if (checkEachStep)
            RaiseFloatingPointErrors();
    }
    return w[n][n];
}

// ---------------------------------------------------------------------------------------------------------------------
// The same elimination without the updates whose product is zero
//
// About half of the 1496 updates of a sweep point multiply by a zero: the equations couple each
// density-matrix component to few others, and the observation row and the right-hand side are
// mostly empty. The x87 arithmetic that the extended precision needs is the whole cost of the
// elimination, so those updates are skipped. That changes no bit:
//
// - An update stores RN(W[i][j] - W[i][k] f). When the multiplier W[i][k] or the pivot-row entry
//   W[k][j] (and with it f) is zero, the product is a zero, exactly, and subtracting it returns
//   W[i][j] -- except that -0 - (-0) is +0 when rounding to nearest. The entries holding -0 (the
//   equations write some: minus a product that is zero, -PI AJB with AJB = 0 for instance) are
//   tracked per row, and after each step set to +0 where the skipped product was negative.
// - No other -0 appears: an update with a nonzero product gives a nonzero result, or +0 on exact
//   cancellation, unless the result underflows to zero. That raises the underflow flag, and the
//   full elimination is run instead.
// - A skipped update raises no flag while its factors are finite, and an infinite or NaN factor
//   comes from an earlier overflow, division by zero or invalid operation that this elimination
//   performs as well. So it raises a trapped flag whenever the full one does; the full one is then
//   run again step by step to name the first error.

// Bit j set: the entry in column j is -0.
using ColumnSet = std::uint32_t;
static_assert(n < 32, "one bit per column");

// Two doubles at a time (SSE2 on x86-64), for the pass that copies and checks the input.
typedef double DoublePair __attribute__((vector_size(16)));
typedef std::int64_t BitsPair __attribute__((vector_size(16)));
constexpr int kPairsPerRow = static_cast<int>(sizeof(BorderedMatrix::value_type) / sizeof(DoublePair));
static_assert(sizeof(BorderedMatrix::value_type) % sizeof(DoublePair) == 0, "rows of whole pairs");

// Nonzero when one of the two entries is -0 (the compare keeps the bits of the zeros only, and of a
// zero only the sign bit can be set), or is infinite or NaN (x - x is +0 for every finite x).
inline BitsPair NegativeZeroOrNotFiniteBits(DoublePair v)
{
    const DoublePair zero = {0.0, 0.0};
    return ((v == zero) & reinterpret_cast<BitsPair>(v)) | reinterpret_cast<BitsPair>(v - v);
}

// Copies rows 1 to n of `from` into `to` and records, per row, the columns holding -0. Most rows
// hold none, so each row is first checked as a whole. Returns false when an entry is infinite or
// NaN: the equations never hold one, and a skipped update could then have been 0 times infinity,
// an invalid operation.
bool CopyAndFindNegativeZeros(const BorderedMatrix& from, BorderedMatrix& to, ColumnSet (&negativeZeros)[n + 1],
                              bool& anyNegativeZero)
{
    anyNegativeZero = false;
    for (int i = 1; i <= n; ++i) {
        const double* source = from[i].data();
        double* target = to[i].data();
        BitsPair found = {0, 0};
#pragma GCC unroll 9
        for (int t = 0; t < kPairsPerRow; ++t) {
            DoublePair v;
            std::memcpy(&v, source + 2 * t, sizeof v);
            std::memcpy(target + 2 * t, &v, sizeof v);
            found |= NegativeZeroOrNotFiniteBits(v);
        }
        ColumnSet columns = 0;
        if ((found[0] | found[1]) != 0) {
            for (int j = 1; j <= n; ++j) {
                if (!std::isfinite(source[j]))
                    return false;
                if (source[j] == 0 && std::signbit(source[j]))
                    columns |= ColumnSet{1} << j;
            }
            anyNegativeZero = anyNegativeZero || columns != 0;
        }
        negativeZeros[i] = columns;
    }
    return true;
}

// The row among k to n-2 whose entry in column k has the largest magnitude, the last of equal ones:
// the same comparisons as the full elimination's, with the magnitude so far kept in a register.
inline int PivotRow(const BorderedMatrix& w, int k)
{
    int p = k;
    double largest = std::fabs(w[k][k]);
    for (int i = k + 1; i <= n - 2; ++i) {
        const double magnitude = std::fabs(w[i][k]);
        if (magnitude >= largest) {
            largest = magnitude;
            p = i;
        }
    }
    return p;
}

inline double Update(double entry, Extended multiplier, Extended factor)
{
    return static_cast<double>(Extended(entry) - multiplier * factor);
}

// The updates of step k on the listed rows and columns. Four rows share each factor, so that the
// x87 registers hold the four multipliers and the factor and every update costs one load, one
// multiply, one subtract and one store.
void UpdateRows(double* const* rows, int rowCount, int k, const std::ptrdiff_t* columns, const double* factors,
                int columnCount)
{
    int t = 0;
    for (; t + 3 < rowCount; t += 4) {
        double* r1 = rows[t];
        double* r2 = rows[t + 1];
        double* r3 = rows[t + 2];
        double* r4 = rows[t + 3];
        const Extended m1 = r1[k], m2 = r2[k], m3 = r3[k], m4 = r4[k];
        for (int u = 0; u < columnCount; ++u) {
            const std::ptrdiff_t j = columns[u];
            const Extended f = factors[u];
            r1[j] = Update(r1[j], m1, f);
            r2[j] = Update(r2[j], m2, f);
            r3[j] = Update(r3[j], m3, f);
            r4[j] = Update(r4[j], m4, f);
        }
    }
    for (; t + 1 < rowCount; t += 2) {
        double* r1 = rows[t];
        double* r2 = rows[t + 1];
        const Extended m1 = r1[k], m2 = r2[k];
        for (int u = 0; u < columnCount; ++u) {
            const std::ptrdiff_t j = columns[u];
            const Extended f = factors[u];
            r1[j] = Update(r1[j], m1, f);
            r2[j] = Update(r2[j], m2, f);
        }
    }
    if (t < rowCount) {
        double* r1 = rows[t];
        const Extended m1 = r1[k];
        for (int u = 0; u < columnCount; ++u)
            r1[columns[u]] = Update(r1[columns[u]], m1, factors[u]);
    }
}

// After step k: each -0 in the trailing block whose update was skipped became +0 in the full
// elimination if the zero product was negative, that is if the signs of the multiplier, of the
// pivot-row entry and of r multiply to minus; a -0 whose update was performed is nonzero now.
// Returns whether a -0 is left in the trailing block.
bool SettleNegativeZeros(BorderedMatrix& w, ColumnSet (&negativeZeros)[n + 1], int k, double r)
{
    const ColumnSet trailing = ~((ColumnSet{2} << k) - 1); // columns k+1 and beyond
    const double* pivotRow = w[k].data();
    bool left = false;
    for (int i = k + 1; i <= n; ++i) {
        ColumnSet pending = negativeZeros[i] & trailing;
        const double multiplier = w[i][k];
        while (pending != 0) {
            const int j = std::countr_zero(pending);
            pending &= pending - 1;
            const bool performed = multiplier != 0 && pivotRow[j] != 0;
            const bool negativeProduct = std::signbit(multiplier) != (std::signbit(pivotRow[j]) != std::signbit(r));
            if (performed || negativeProduct) {
                if (!performed)
                    w[i][j] = +0.0;
                negativeZeros[i] &= ~(ColumnSet{1} << j);
            }
        }
        left = left || (negativeZeros[i] & trailing & ~(ColumnSet{2} << k)) != 0;
    }
    return left;
}

double EliminateSkippingZeroProducts(BorderedMatrix& w, ColumnSet (&negativeZeros)[n + 1], bool negativeZerosLeft)
{
    int p = PivotRow(w, 1);
    for (int k = 1; k <= n - 1; ++k) {
        if (k <= n - 3 && p != k) {
            for (int j = k; j <= n; ++j)
                std::swap(w[k][j], w[p][j]);
            std::swap(negativeZeros[k], negativeZeros[p]);
        }
        const double r = static_cast<double>(1 / Extended(w[k][k]));

        // The columns of the pivot row that are not zero, with their factors f.
        const double* pivotRow = w[k].data();
        std::ptrdiff_t columns[n];
        double factors[n];
        int columnCount = 0;
        for (int j = k + 1; j <= n; ++j)
            if (pivotRow[j] != 0) {
                columns[columnCount] = j;
                factors[columnCount] = static_cast<double>(Extended(pivotRow[j]) * r);
                ++columnCount;
            }
        // The rows whose multiplier is not zero.
        double* rows[n];
        int rowCount = 0;
        for (int i = k + 1; i <= n; ++i)
            if (w[i][k] != 0)
                rows[rowCount++] = w[i].data();

        // Column k+1 first: the next pivot search needs only that column, and the processor can
        // run it, and the next reciprocal, while the rest of this step is still being computed.
        int first = 0;
        if (columnCount > 0 && columns[0] == k + 1) {
            const Extended f = factors[0];
            for (int t = 0; t < rowCount; ++t)
                rows[t][k + 1] = Update(rows[t][k + 1], rows[t][k], f);
            first = 1;
        }
        if (k + 1 <= n - 3)
            p = PivotRow(w, k + 1);
        UpdateRows(rows, rowCount, k, columns + first, factors + first, columnCount - first);
        if (negativeZerosLeft)
            negativeZerosLeft = SettleNegativeZeros(w, negativeZeros, k, r);
    }
    return w[n][n];
}

// The flags read after the sparse elimination: the trapped events, and underflow, after which a
// -0 of the full elimination might be a +0 here.
constexpr int kWatchedFlags = kTrappedExceptions | FE_UNDERFLOW;

} // namespace

double SolveBorderedMatrix(const BorderedMatrix& equation, BorderedMatrix& work)
{
    // The flags are read once, at the end, and not cleared first (clearing costs more than the rest
    // of a step): a flag left over from elsewhere only sends this one call down the slow path below,
    // which clears them.
    ColumnSet negativeZeros[n + 1];
    bool anyNegativeZero;
    if (CopyAndFindNegativeZeros(equation, work, negativeZeros, anyNegativeZero)) {
        const double signal = EliminateSkippingZeroProducts(work, negativeZeros, anyNegativeZero);
        if (std::fetestexcept(kWatchedFlags) == 0)
            return signal;
    }
    // Something failed or underflowed: the full elimination again, step by step, names the first
    // error, or gives the signal with every zero signed as it should be.
    ClearFloatingPointFlags();
    return EliminateEveryEntry(equation, work, true);
}

double detail::EliminateWithoutFlags(const BorderedMatrix& equation, BorderedMatrix& work)
{
    ColumnSet negativeZeros[n + 1];
    bool anyNegativeZero;
    if (!CopyAndFindNegativeZeros(equation, work, negativeZeros, anyNegativeZero))
        return EliminateEveryEntry(equation, work, false);
    return EliminateSkippingZeroProducts(work, negativeZeros, anyNegativeZero);
}

double detail::EliminateEveryEntryWithoutFlags(const BorderedMatrix& equation, BorderedMatrix& work)
{
    return EliminateEveryEntry(equation, work, false);
}

} // namespace velq
