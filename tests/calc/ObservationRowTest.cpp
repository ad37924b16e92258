// The bordering row that selects the observed signal: the weights of the default observation (from
// ABSWT and DISWT) and of the density-matrix boxes, each with the sign of its zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>

#include "calc/ObservationRow.h"

namespace velq {
namespace {

struct RowCase {
    const char* what;
    bool densityMatrixSelect;
    std::initializer_list<DensityComponent> checked;
    double ABSWT, DISWT;
    std::array<double, 17> expected; // columns 1 to 17
    bool allPopulations;
};

using C = DensityComponent;
const std::initializer_list<C> kStartBoxes = {C::P12Im, C::P13Im, C::P24Im, C::P34Im};

// One case per entry.
// clang-format off
const RowCase kRows[] = {
    {"start-up: absorption of the four single-quantum coherences", false, kStartBoxes, 1, 0,
     {-1, -1, -1, -1, -0.0, -0.0, -0.0, -0.0}, false},
    {"phase 50 with FNORM 2: all eight weights -1", false, {}, 1, 1, {-1, -1, -1, -1, -1, -1, -1, -1}, false},
    {"phase 100: dispersion only, the absorption weights -0", false, kStartBoxes, 0, 1,
     {-0.0, -0.0, -0.0, -0.0, -1, -1, -1, -1}, false},
    {"density mode with the start-up boxes ignores FNORM and PHASE", true, kStartBoxes, 5, 7, {-1, -1, -1, -1}, false},
    {"density mode, P11 only: the signal is -P11", true, {C::P11}, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
    {"density mode, the four populations", true, {C::P11, C::P22, C::P33, C::P44}, 1, 0,
     {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, true},
    {"populations and coherences: still all populations", true,
     {C::P11, C::P22, C::P33, C::P44, C::P14Re, C::P23Im}, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, -1, 0, 0, -1},
     true},
    {"density mode, nothing checked", true, {}, 1, 0, {}, false},
};
// clang-format on

std::uint64_t Bits(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.what;
}

class ObservationRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(ObservationRow, Weights)
{
    const RowCase& c = GetParam();
    CheckBoxStates boxes;
    boxes.densityMatrixSelect = c.densityMatrixSelect;
    boxes.density.fill(false);
    for (C component : c.checked)
        boxes[component] = true;
    DerivedQuantities d;
    d.ABSWT = c.ABSWT;
    d.DISWT = c.DISWT;
    BorderedMatrix m{};
    m[17][17] = 0;
    EXPECT_EQ(SetObservationRow(boxes, d, m), c.allPopulations) << c.what;
    // The bits, so that -0 and +0 differ: the sign of a zero weight reaches the signs of zeros in the
    // elimination. Columns the row does not write keep the +0 of the cleared matrix.
    for (int k = 1; k <= 17; ++k)
        EXPECT_EQ(Bits(m[17][k]), Bits(c.expected[k - 1])) << c.what << ", column " << k << ": " << m[17][k];
}

INSTANTIATE_TEST_SUITE_P(Table, ObservationRow, ::testing::ValuesIn(kRows));

} // namespace
} // namespace velq
