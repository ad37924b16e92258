#include <gtest/gtest.h>

#include <cmath>

#include "calc/BorderedSolver.h"
#include "text/FloatingPointChecks.h"
#include "text/Errors.h"

namespace velq {
namespace {

BorderedMatrix Diagonal(const double (&m)[17], const double (&b)[17], const double (&c)[17])
{
    BorderedMatrix a{};
    for (int j = 1; j <= 16; ++j) {
        a[j][j] = m[j];
        a[j][17] = b[j];
        a[17][j] = c[j];
    }
    return a;
}

TEST(BorderedSolver, DiagonalSystemGivesMinusTheObservedSolution)
{
    double m[17], b[17], c[17];
    double expected = 0;
    for (int j = 1; j <= 16; ++j) {
        m[j] = 0.5 + j;
        b[j] = (j % 3) - 1.25;
        c[j] = (j % 2 ? -1.0 : 0.75);
        expected -= c[j] * b[j] / m[j];
    }
    BorderedMatrix work{};
    EXPECT_NEAR(SolveBorderedMatrix(Diagonal(m, b, c), work), expected, 1e-14);
}

TEST(BorderedSolver, ZeroObservationRowLeavesTheCorner)
{
    BorderedMatrix a{};
    for (int j = 1; j <= 16; ++j) {
        a[j][j] = j;
        a[j][17] = 1;
        if (j > 1)
            a[j][j - 1] = 0.5;
    }
    a[17][17] = 2.5;
    BorderedMatrix work{};
    EXPECT_EQ(SolveBorderedMatrix(a, work), 2.5);
}

TEST(BorderedSolver, LeavesTheEquationMatrixUnchanged)
{
    BorderedMatrix a{};
    for (int i = 1; i <= 16; ++i) {
        for (int j = 1; j <= 16; ++j)
            a[i][j] = std::sin(i * 17.0 + j) + (i == j ? 4 : 0);
        a[i][17] = std::cos(i);
        a[17][i] = -1;
    }
    const BorderedMatrix before = a;
    BorderedMatrix work{};
    const double first = SolveBorderedMatrix(a, work);
    EXPECT_EQ(a, before);
    EXPECT_EQ(SolveBorderedMatrix(a, work), first);
}

TEST(BorderedSolver, RowSixteenIsNoPivotCandidate)
{
    // Column 1 vanishes in rows 1 to 15: the zero candidates tie, the last of them (row 15) is
    // exchanged with row 1, and its zero pivot divides by zero although row 16 could have served.
    BorderedMatrix a{};
    for (int j = 2; j <= 16; ++j)
        a[j][j] = 1;
    a[16][1] = 1;
    a[1][2] = 1;
    a[17][1] = -1;
    BorderedMatrix work{};
    try {
        SolveBorderedMatrix(a, work);
        FAIL() << "no error";
    } catch (const FloatingPointError& error) {
        EXPECT_STREQ(error.what(), kDivisionByZeroMessage);
    }
}

TEST(BorderedSolver, OnEqualMagnitudesTheLaterRowIsThePivot)
{
    // Rows 1 and 2 have the same magnitude in column 1. Row 2 must become the pivot row: its
    // reciprocal then scales row 1's entries, which shows in the last bits of the result. The
    // expected value repeats the elimination by hand with that pivot choice.
    BorderedMatrix a{};
    for (int j = 1; j <= 16; ++j)
        a[j][j] = 1;
    a[1][1] = 3;
    a[2][1] = -3;
    a[1][2] = 1.1;
    a[2][2] = 0.7;
    a[1][17] = 1;
    a[2][17] = 0.3;
    a[17][1] = -1;
    a[17][2] = -1;
    BorderedMatrix work{};
    SolveBorderedMatrix(a, work);
    // After step 1 the old row 2 is row 1 of the work matrix.
    EXPECT_EQ(work[1][2], 0.7);
    EXPECT_EQ(work[1][17], 0.3);
}

TEST(BorderedSolver, OverflowIsReported)
{
    BorderedMatrix a{};
    for (int j = 1; j <= 16; ++j)
        a[j][j] = 1;
    // A tiny pivot is not detected; the factor it makes for column 2 exceeds the double range.
    a[1][1] = 1e-300;
    a[1][2] = 1e300;
    a[16][1] = 1;
    a[17][2] = -1;
    a[2][17] = 1;
    BorderedMatrix work{};
    try {
        SolveBorderedMatrix(a, work);
        FAIL() << "no error";
    } catch (const FloatingPointError& error) {
        EXPECT_STREQ(error.what(), kOverflowMessage);
    }
}

} // namespace
} // namespace velq
