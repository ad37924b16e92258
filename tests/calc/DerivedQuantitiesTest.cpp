/*
 * Runs ComputeDerivedQuantities on parameters read from the default field texts, some of them
 * changed, and checks what it stores in DerivedQuantities. One test pins the default values, one
 * follows signs and limits, and a table of bad inputs checks which error ends the computation and
 * how far it got. The table relies on the quantities being stored one by one in a fixed order, so
 * a reordering can fail here even when every value is right.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CalcFixtures.h"
#include "calc/DerivedQuantities.h"
#include "text/FloatingPointChecks.h"
#include "text/Errors.h"

namespace velq {
namespace {

// The field reader also fills plot settings, which are dropped here.
SimulationParameters DefaultParameters()
{
    SimulationParameters p;
    PlotSettings settings;
    ReadParameterFields(p, settings, DefaultFieldTexts(), '.');
    return p;
}

TEST(DerivedQuantities, DefaultFields)
{
    DerivedQuantities d;
    ComputeDerivedQuantities(DefaultParameters(), d);
    EXPECT_EQ(d.PI, 3.14159);
    EXPECT_EQ(d.GAMA, 267519000.0);
    EXPECT_EQ(d.EquilibriumScale, 100.0);
    EXPECT_EQ(d.TraceWeight, 1.0);
    EXPECT_EQ(d.HALFDELTA, 2.5);
    EXPECT_EQ(d.NUA, 2.5);
    EXPECT_EQ(d.NUB, -2.5);
    EXPECT_EQ(d.DISWT, 0.0);
    EXPECT_EQ(d.ABSWT, 1.0);
    // In doubles 0.1 * 0.1 is not exactly 0.01, so products are compared within a few units in the
    // last place.
    EXPECT_DOUBLE_EQ(d.FA2, 0.01);
    EXPECT_DOUBLE_EQ(d.FB2, 0.01);
    EXPECT_DOUBLE_EQ(d.FAB, 0.01);
    EXPECT_DOUBLE_EQ(d.FB, 0.1);
    EXPECT_EQ(d.QA2, 0.0);
    EXPECT_EQ(d.QB, 0.0);
    EXPECT_EQ(d.QB2, 0.0);
    EXPECT_EQ(d.QAB, 0.0);
    EXPECT_DOUBLE_EQ(d.RFT, 2e-10);
    EXPECT_DOUBLE_EQ(d.DVPI, 0.0314159); // the five-decimal pi, not 0.0314159265...
    EXPECT_DOUBLE_EQ(d.KEX, 0.001);
    EXPECT_EQ(d.SweepStart, -10.0);
    EXPECT_EQ(d.SweepEnd, 10.0);
    EXPECT_EQ(d.SweepStep, 0.01);
}

TEST(DerivedQuantities, AsymmetryAndPhaseLimits)
{
    SimulationParameters p = DefaultParameters();
    DerivedQuantities d;

    p.ASYM = 1; // no random field at B: FB2 and FB are negative zero
    ComputeDerivedQuantities(p, d);
    // Passes for -0 too, since -0 == 0; the sign needs the signbit checks.
    EXPECT_EQ(d.FB2, 0.0);
    EXPECT_TRUE(std::signbit(d.FB2)) << "-FA2 (1 - 1) / 2 is -0";
    EXPECT_TRUE(std::signbit(d.FB));
    EXPECT_EQ(d.FAB, 0.0);

    p.ASYM = 3; // with FA = 0, FB2 is zero and nothing fails
    p.FA = 0;
    EXPECT_NO_THROW(ComputeDerivedQuantities(p, d));

    p = DefaultParameters();
    p.FA = -0.1; // FB is never negative, so FAB takes the sign of FA
    ComputeDerivedQuantities(p, d);
    EXPECT_LT(d.FAB, 0.0);
    EXPECT_GT(d.FB, 0.0);

    p = DefaultParameters();
    p.PHASE = 100;
    p.FNORM = 2;
    ComputeDerivedQuantities(p, d);
    EXPECT_EQ(d.ABSWT, 0.0);
    EXPECT_EQ(d.DISWT, 2.0);

    p.DV = 1;
    // Both offsets become zero, and EXPECT_EQ ignores a difference in the sign of zero.
    p.DELTA = 0;
    ComputeDerivedQuantities(p, d);
    EXPECT_EQ(d.DVPI, 3.14159);
    EXPECT_EQ(d.NUA, d.NUB);
}

struct FailureCase {
    const char* what;
    void (*change)(SimulationParameters&);
    const char* message;
    // The quantity that fails keeps its old value, as do all after it; those before are new.
    double DerivedQuantities::*firstUnchanged;
};

// With FA2 = 0.01, ASYM = 3 gives FB2 = -0.01 * 2 / 4 = -0.005, which is stored before its square
// root fails at FB. ASYM = -1 makes the divisor zero, so FB2 itself keeps its old value.
const FailureCase kFailures[] = {
    {"ASYM above 1 makes FB2 negative", [](SimulationParameters& p) { p.ASYM = 3; }, kInvalidOperationMessage,
     &DerivedQuantities::FB},
    {"ASYM below -1", [](SimulationParameters& p) { p.ASYM = -3; }, kInvalidOperationMessage, &DerivedQuantities::FB},
    {"ASYM exactly -1", [](SimulationParameters& p) { p.ASYM = -1; }, kDivisionByZeroMessage,
     &DerivedQuantities::FB2},
    {"ASYM -1 with FA 0 is zero over zero",
     [](SimulationParameters& p) {
         p.ASYM = -1;
         p.FA = 0;
     },
     kInvalidOperationMessage, &DerivedQuantities::FB2},
    {"RT zero", [](SimulationParameters& p) { p.RT = 0; }, kDivisionByZeroMessage, &DerivedQuantities::KEX},
    {"FA beyond the double range", [](SimulationParameters& p) { p.FA = 1e200; }, kOverflowMessage,
     &DerivedQuantities::FA2},
    {"QA times RJQ beyond the range",
     [](SimulationParameters& p) {
         // QA squared is 1e200 and still fits, so QA2 is new; the product with RJQ, 1e400, does
         // not.
         p.QA = 1e100;
         p.RJQ = 1e300;
     },
     kOverflowMessage, &DerivedQuantities::QB},
};

class DerivedQuantityFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DerivedQuantityFailure, StopsAtTheFailingQuantity)
{
    const FailureCase& c = GetParam();
    // Every quantity starts at a marker value, so "kept" and "new" can be told apart.
    DerivedQuantities d;
    constexpr double kMarker = -12345.0;
    // Must list the members in the order they are computed, because the last loop splits the list
    // at firstUnchanged. Members left out, such as PI and SweepEnd, are not checked.
    double DerivedQuantities::*const all[] = {
        &DerivedQuantities::HALFDELTA, &DerivedQuantities::NUA,  &DerivedQuantities::NUB, &DerivedQuantities::DISWT,
        &DerivedQuantities::ABSWT,     &DerivedQuantities::FA2,  &DerivedQuantities::FB2, &DerivedQuantities::FB,
        &DerivedQuantities::FAB,       &DerivedQuantities::QA2,  &DerivedQuantities::QB,  &DerivedQuantities::QB2,
        &DerivedQuantities::QAB,       &DerivedQuantities::RFT,  &DerivedQuantities::DVPI, &DerivedQuantities::KEX,
        &DerivedQuantities::SweepStart};
    for (auto member : all)
        d.*member = kMarker;

    SimulationParameters p = DefaultParameters();
    c.change(p);
    try {
        ComputeDerivedQuantities(p, d);
        // FAIL returns from the test, so the marker checks are skipped when nothing was thrown.
        FAIL() << c.what << ": no error";
    } catch (const FloatingPointError& error) {
        EXPECT_STREQ(error.what(), c.message) << c.what;
    }
    bool reached = false;
    for (auto member : all) {
        // Stays true once set: in the RT case everything up to DVPI must be new, while KEX and
        // SweepStart still hold the marker.
        reached = reached || member == c.firstUnchanged;
        if (reached)
            EXPECT_EQ(d.*member, kMarker) << c.what;
        else
            EXPECT_NE(d.*member, kMarker) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DerivedQuantityFailure, ::testing::ValuesIn(kFailures));

} // namespace
} // namespace velq
