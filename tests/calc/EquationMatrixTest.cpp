/*
 * Builds the equation matrix from field texts at a chosen frequency and checks offsets, sums,
 * symmetry, zero blocks and overflow. Assemble runs the whole chain: read the fields, derive
 * quantities, clear, write the static entries, then those of the frequency. Rows and columns count
 * from 1; rows 1 to 8 and 9 to 16 are two blocks of equations, column 17 holds the constants, and
 * row 17 stays zero here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CalcFixtures.h"
#include "calc/DerivedQuantities.h"
#include "calc/EquationMatrix.h"
#include "text/FloatingPointChecks.h"
#include "text/Errors.h"

namespace velq {
namespace {

struct Assembled {
    SimulationParameters p;
    DerivedQuantities d;
    BorderedMatrix m{};
    BorderedMatrix work{};
};

// Clearing must precede both writing steps, or it would wipe their entries. Fields not named keep
// their default texts.
Assembled Assemble(std::initializer_list<std::pair<const char*, const char*>> fields, double frequency)
{
    Assembled a;
    PlotSettings settings;
    ReadParameterFields(a.p, settings, testing::TextsWith(fields), '.');
    ComputeDerivedQuantities(a.p, a.d);
    ClearMatrices(a.m, a.work);
    AssembleStaticEntries(a.p, a.d, a.m);
    SetFrequencyEntries(frequency, a.p, a.d, a.m);
    return a;
}

// Nonzero strengths keep entries from dropping out because a parameter is zero; the count of 136
// below depends on that.
const std::initializer_list<std::pair<const char*, const char*>> kEveryMechanism = {
    {"RFF", "3"}, {"DV", "0.2"}, {"FA", "0.3"}, {"COREL", "0.4"}, {"ASYM", "0.25"}, {"RT", "0.5"},
    {"QA", "0.5"}, {"RJQ", "0.7"}, {"DIPOLE", "0.2"}, {"AJB", "3"}, {"DELTA", "7"}};

TEST(EquationMatrix, PerPointEntriesOfTheDefaultFirstPoint)
{
    const Assembled a = Assemble({}, -10);
    // 2 pi (-10) - pi 2 - 2 pi (-2.5), with pi = 3.14159.
    EXPECT_NEAR(a.m[1][1], -53.40703, 1e-12);
    EXPECT_EQ(a.m[5][5], a.m[1][1]);
    // Twice 2 pi (-10); the shift part cancels, as NUA + NUB = 2.5 - 2.5 = 0.
    EXPECT_NEAR(a.m[13][13], -125.6636, 1e-12);
    EXPECT_EQ(a.m[14][14], a.m[13][13]);
    // Each offset vanishes on its own line: P12 at NUB + AJB/2 = -1.5 Hz.
    EXPECT_NEAR(Assemble({}, -1.5).m[1][1], 0.0, 1e-13);
    EXPECT_NEAR(Assemble({}, 3.5).m[2][2], 0.0, 1e-13);  // P13 at NUA + AJB/2
    EXPECT_NEAR(Assemble({}, 1.5).m[3][3], 0.0, 1e-13);  // P24 at NUA - AJB/2
    EXPECT_NEAR(Assemble({}, -3.5).m[4][4], 0.0, 1e-13); // P34 at NUB - AJB/2
    EXPECT_NEAR(Assemble({}, 0.0).m[13][13], 0.0, 1e-13); // P14 at (NUA + NUB)/2
}

TEST(EquationMatrix, PopulationRowsAddUpToTheTraceCondition)
{
    // Without the trace weight the four population equations sum to zero in every column; with it,
    // their sum is -4 (P11 + P22 + P33 + P44) = -4.
    const Assembled a = Assemble(kEveryMechanism, 0.7);
    for (int column = 1; column <= 17; ++column) {
        double sum = 0;
        for (int row = 9; row <= 12; ++row)
            sum += a.m[row][column];
        const bool traced = (column >= 9 && column <= 12) || column == 17;
        EXPECT_NEAR(sum, traced ? -4.0 : 0.0, 1e-9) << "column " << column;
    }
}

TEST(EquationMatrix, WritesExactlyTheEntriesOfTheEquations)
{
    const Assembled a = Assemble(kEveryMechanism, 0.7);
    int written = 0;
    // An entry that happened to be zero would be missed. The frequency 0.7 avoids this for the
    // offsets: with NUA = 3.5, NUB = -3.5 and AJB = 3 they vanish at -5, -2, 0, 2 and 5 Hz.
    for (int row = 1; row <= 16; ++row)
        for (int column = 1; column <= 17; ++column)
            written += a.m[row][column] != 0.0;
    EXPECT_EQ(written, 136);
    for (int column = 1; column <= 17; ++column)
        EXPECT_EQ(a.m[17][column], 0.0) << "the observation row is not the equations' business";
    for (int row = 1; row <= 16; ++row) {
        if (row < 9 || row > 12) {
            EXPECT_EQ(a.m[row][17], 0.0) << "row " << row;
        }
    }
    // The relaxation block is symmetric, carried as +R in rows 1-4 and -R in rows 5-8.
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            // For i = 1 and j = 2, [1][6] must equal [2][5], and [5][2] must be its negative.
            EXPECT_EQ(a.m[i][4 + j], a.m[j][4 + i]);
            EXPECT_EQ(a.m[4 + i][j], -a.m[i][4 + j]);
        }
    // Zero-quantum precession at the shift difference.
    EXPECT_NEAR(a.m[15][15], -2 * 3.14159 * 7, 1e-12);
    EXPECT_EQ(a.m[16][16], a.m[15][15]);
}

TEST(EquationMatrix, WithoutRfFieldTheSingleQuantumBlockIsUndriven)
{
    // DIPOLE and QA are on to show that they do not link the two blocks either.
    const Assembled a = Assemble({{"RFF", "0"}, {"DIPOLE", "0.1"}, {"QA", "0.2"}}, 1.0);
    for (int row = 1; row <= 8; ++row)
        for (int column = 9; column <= 17; ++column)
            EXPECT_EQ(a.m[row][column], 0.0) << row << "," << column;
    for (int row = 9; row <= 16; ++row)
        for (int column = 1; column <= 8; ++column)
            EXPECT_EQ(a.m[row][column], 0.0) << row << "," << column;
}

TEST(EquationMatrix, SpectrometerWindowEntersOnlyTheCoherenceDecayRates)
{
    const Assembled with = Assemble(kEveryMechanism, 0.7);
    Assembled without;
    PlotSettings settings;
    FieldTexts texts = testing::TextsWith(kEveryMechanism);
    // The one field that differs from the first assembly, 0 against 0.2, so a changed entry can be
    // put down to DV.
    texts[ParameterId::DV] = "0";
    ReadParameterFields(without.p, settings, texts, '.');
    ComputeDerivedQuantities(without.p, without.d);
    ClearMatrices(without.m, without.work);
    AssembleStaticEntries(without.p, without.d, without.m);
    SetFrequencyEntries(0.7, without.p, without.d, without.m);
    for (int row = 1; row <= 17; ++row)
        for (int column = 1; column <= 17; ++column) {
            // Entries four off the diagonal within the first eight rows and columns, such as
            // [1][5] and [5][1], are the diagonals of R and -R. With the double-quantum pair, ten
            // entries must differ and the rest match exactly.
            const bool rDiagonal = row <= 8 && column <= 8 && (column == row + 4 || row == column + 4);
            const bool doubleQuantum = (row == 13 && column == 14) || (row == 14 && column == 13);
            if (rDiagonal || doubleQuantum)
                EXPECT_NE(with.m[row][column], without.m[row][column]) << row << "," << column;
            else
                EXPECT_EQ(with.m[row][column], without.m[row][column]) << row << "," << column;
        }
}

TEST(EquationMatrix, OverflowOfAnEntryStopsTheAssembly)
{
    // FA2 = 1e308 is still a double, FA2 + 2 FB2 is not.
    Assembled a;
    PlotSettings settings;
    ReadParameterFields(a.p, settings, testing::TextsWith({{"FA", "1e154"}}), '.');
    // Must succeed: with ASYM 0, FB2 equals FA2, and 1e308 fits. The sum in the assembly is 3e308,
    // above the largest double of about 1.8e308. Being outside the try block, an error here fails
    // the test instead of passing for the expected one.
    ComputeDerivedQuantities(a.p, a.d);
    ClearMatrices(a.m, a.work);
    try {
        AssembleStaticEntries(a.p, a.d, a.m);
        FAIL() << "no error";
    } catch (const FloatingPointError& error) {
        EXPECT_STREQ(error.what(), kOverflowMessage);
    }
}

} // namespace
} // namespace velq
