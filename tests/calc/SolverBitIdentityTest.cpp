// The solver skips the updates whose product is zero and reads the floating-point flags once per
// call. These tests hold it to the straightforward elimination, bit for bit: a plain copy of that
// elimination below, with a trap emulated after every operation, is run on every point of several
// sweeps and on thousands of random matrices with the equations' pattern of nonzero entries. The
// signal, every entry of the work matrix (so the sign of every zero) and the message of the first
// floating-point error must be the same.
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "CalcFixtures.h"
#include "ReferenceCases.h"
#include "calc/BorderedSolver.h"
#include "calc/EquationMatrix.h"
#include "text/Errors.h"

namespace velq {
namespace {

using testing::FieldOverrides;
using testing::FreshState;
using testing::RecordingMessages;
using L = long double;

// ---------------------------------------------------------------------------------------------------------------------
// The reference: the plain elimination, every update performed

struct Outcome {
    double signal = 0;
    std::string error; // empty when the elimination completed
    BorderedMatrix work{};
    bool underflowed = false; // some result was too small for a double (reference only)
};

// After each operation: the first trapped event, as a trap would name it, or nothing. Not inlined,
// and handed the operation's value, so that the operation is done before the flags are read.
[[gnu::noinline]] bool Trapped(double value, std::string& error)
{
    asm volatile("" : : "m"(value)); // the value exists, so the operation has been done
    const int raised = std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
    if (raised == 0)
        return false;
    error = (raised & FE_DIVBYZERO)  ? "Floating point division by zero"
            : (raised & FE_OVERFLOW) ? "Floating point overflow"
                                     : "Invalid floating point operation";
    std::feclearexcept(FE_ALL_EXCEPT);
    return true;
}

Outcome ReferenceElimination(const BorderedMatrix& a)
{
    Outcome o;
    BorderedMatrix& W = o.work;
    std::feclearexcept(FE_ALL_EXCEPT);
    for (int i = 1; i <= 17; ++i)
        for (int j = 1; j <= 17; ++j)
            W[i][j] = a[i][j];
    for (int k = 1; k <= 16; ++k) {
        if (k <= 14) {
            int p = k;
            for (int i = k + 1; i <= 15; ++i)
                if (std::fabs(W[i][k]) >= std::fabs(W[p][k]))
                    p = i;
            if (p != k)
                for (int j = k; j <= 17; ++j)
                    std::swap(W[k][j], W[p][j]);
        }
        const double r = static_cast<double>(1 / static_cast<L>(W[k][k]));
        if (Trapped(r, o.error))
            return o;
        for (int j = k + 1; j <= 17; ++j) {
            const double f = static_cast<double>(static_cast<L>(W[k][j]) * r);
            if (Trapped(f, o.error))
                return o;
            for (int i = k + 1; i <= 17; ++i) {
                W[i][j] = static_cast<double>(static_cast<L>(W[i][j]) - static_cast<L>(W[i][k]) * f);
                if (Trapped(W[i][j], o.error))
                    return o;
            }
        }
    }
    o.signal = W[17][17];
    o.underflowed = std::fetestexcept(FE_UNDERFLOW) != 0;
    return o;
}

Outcome Solve(const BorderedMatrix& a)
{
    Outcome o;
    try {
        o.signal = SolveBorderedMatrix(a, o.work);
    } catch (const FloatingPointError& error) {
        o.error = error.what();
    }
    return o;
}

bool SameBits(double x, double y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// "0x8000000000000000" for -0: the bits, so that every difference shows.
std::string Bits(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    char text[24] = "0x";
    const auto end = std::to_chars(text + 2, text + sizeof text, bits, 16).ptr;
    return std::string(text, end);
}

// Empty when the solver's outcome is the reference's; otherwise what differs.
std::string Difference(const Outcome& solver, const Outcome& reference)
{
    if (solver.error != reference.error)
        return "error \"" + solver.error + "\", expected \"" + reference.error + "\"";
    if (!reference.error.empty())
        return "";
    if (!SameBits(solver.signal, reference.signal))
        return "signal " + Bits(solver.signal) + ", expected " + Bits(reference.signal);
    for (int i = 1; i <= 17; ++i)
        for (int j = 1; j <= 17; ++j)
            if (!SameBits(solver.work[i][j], reference.work[i][j]))
                return "work[" + std::to_string(i) + "][" + std::to_string(j) + "] " + Bits(solver.work[i][j]) +
                       ", expected " + Bits(reference.work[i][j]);
    return "";
}

// ---------------------------------------------------------------------------------------------------------------------
// Signs of zeros

// A zero product is not nothing: -0 - (-0) is +0. Rows 1 to 16 are the identity, row 17 has a
// multiplier in column 1 and the corner; column 17 of row 1 is +0, so step 1 subtracts from the
// corner the multiplier times a factor +0, and every later update subtracts a zero from it, which
// changes no sign. The corner is the signal.
TEST(SolverBitIdentity, ASkippedZeroProductSignsTheCornerAsTheFullEliminationDoes)
{
    struct Case {
        double corner, multiplier;
        bool negativeSignal;
    };
    const Case cases[] = {
        {-0.0, -1.0, false}, // -0 - (-1 * +0) = -0 - (-0) = +0
        {-0.0, +1.0, true},  // -0 - (+0) = -0
        {-0.0, -0.0, false}, // -0 - (-0 * +0) = +0
        {-0.0, +0.0, true},  // -0 - (+0 * +0) = -0
        {+0.0, -1.0, false}, // +0 - (-0) = +0
        {+0.0, +1.0, false}, // +0 - (+0) = +0
    };
    for (const Case& c : cases) {
        BorderedMatrix a{};
        for (int j = 1; j <= 16; ++j)
            a[j][j] = 1;
        a[17][1] = c.multiplier;
        a[17][17] = c.corner;
        const Outcome reference = ReferenceElimination(a);
        ASSERT_EQ(reference.error, "");
        EXPECT_EQ(reference.signal, 0.0);
        EXPECT_EQ(std::signbit(reference.signal), c.negativeSignal);
        EXPECT_EQ(Difference(Solve(a), reference), "")
            << "corner " << Bits(c.corner) << ", multiplier " << Bits(c.multiplier);
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Every point of sweeps

// Beyond the reference spectra: the largest sweep, and parameters that leave many entries zero, some
// of them -0 (-PI * AJB with AJB = 0, -RFH with no RF field, -DISWT with PHASE 0).
struct SweepCase {
    const char* name;
    FieldOverrides fields;
    bool densityModeWithNothingSelected;
    int points;
};

const SweepCase kMoreSweeps[] = {
    {"largest", {{"FMIN", "0"}, {"FMAX", "2500"}, {"FINC", "0.1"}}, false, 25001},
    {"no-coupling-no-dipole", {{"AJB", "0"}, {"DIPOLE", "0"}, {"FINC", "0.05"}}, false, 401},
    {"no-rf-field", {{"RFF", "0"}, {"PHASE", "20"}, {"FINC", "0.05"}}, false, 401},
    {"nothing-observed", {{"FINC", "0.1"}}, true, 201},
};

// Runs the sweep, then walks it again point by point as Calculate walks it: every stored signal and
// the solver's whole outcome at every point as the full elimination's. Returns the number of points
// compared, which the callers hold to the sweep's count of points from their table, so that a sweep
// cut short cannot pass.
int CompareEveryPointOfTheSweep(FieldOverrides fields, const CheckBoxStates& boxes)
{
    auto state = FreshState();
    RecordingMessages messages;
    const SweepOutcome outcome = Calculate(*state, testing::TextsWith(fields), boxes, messages, "");
    if (outcome != SweepOutcome::Completed) {
        ADD_FAILURE() << "the sweep did not complete";
        return 0;
    }

    const DerivedQuantities& d = state->calc.derived;
    double frequency = static_cast<double>(L(d.SweepStart) - d.SweepStep);
    int compared = 0;
    for (std::int32_t k = 0; k <= state->calc.PointCount; ++k) {
        frequency = static_cast<double>(L(frequency) + d.SweepStep);
        SetFrequencyEntries(frequency, state->inputs.parameters, d, state->calc.EquationMatrix);
        const Outcome reference = ReferenceElimination(state->calc.EquationMatrix);
        if (!reference.error.empty()) {
            ADD_FAILURE() << "point " << k << ": " << reference.error;
            return compared;
        }
        if (!SameBits(state->calc.SpectrumIntensity[k], reference.signal)) {
            ADD_FAILURE() << "point " << k << ": stored " << Bits(state->calc.SpectrumIntensity[k]) << ", expected "
                          << Bits(reference.signal);
            return compared;
        }
        const std::string difference = Difference(Solve(state->calc.EquationMatrix), reference);
        if (!difference.empty()) {
            ADD_FAILURE() << "point " << k << ": " << difference;
            return compared;
        }
        ++compared;
    }
    return compared;
}

TEST(SolverBitIdentity, EveryPointOfTheReferenceSweepsAsTheFullElimination)
{
    for (const testing::ReferenceCase& c : testing::kReferenceCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompareEveryPointOfTheSweep(c.fields, testing::BoxesSelecting(c.selected, false)), c.points);
    }
}

TEST(SolverBitIdentity, EveryPointOfSweepsWithZeroEntriesAsTheFullElimination)
{
    for (const SweepCase& c : kMoreSweeps) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompareEveryPointOfTheSweep(c.fields, testing::BoxesSelecting({}, c.densityModeWithNothingSelected)),
                  c.points);
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Random matrices with the equations' pattern

// The entries the equations make nonzero when no parameter is zero: rows 1 to 16, and row 17 in
// the default observation or with every density-matrix component selected.
using Pattern = std::array<std::array<bool, kOrder + 1>, kOrder + 1>;

Pattern EquationPattern(bool densityMatrix)
{
    CheckBoxStates boxes;
    if (densityMatrix) {
        boxes.densityMatrixSelect = true;
        boxes.density.fill(true);
    }
    auto state = FreshState();
    RecordingMessages messages;
    Calculate(*state,
              testing::TextsWith({{"FMIN", "-1"},
                                  {"FMAX", "1"},
                                  {"FINC", "0.5"},
                                  {"RFF", "2"},
                                  {"PHASE", "30"},
                                  {"DV", "0.3"},
                                  {"FA", "0.5"},
                                  {"COREL", "-0.6"},
                                  {"ASYM", "0.4"},
                                  {"RT", "0.01"},
                                  {"QA", "0.5"},
                                  {"RJQ", "0.7"},
                                  {"DIPOLE", "0.2"}}),
              boxes, messages, "");
    Pattern pattern{};
    for (int i = 1; i <= kOrder; ++i)
        for (int j = 1; j <= kOrder; ++j)
            pattern[i][j] = state->calc.EquationMatrix[i][j] != 0;
    return pattern;
}

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    double Unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; } // [0, 1)
    bool Chance(double p) { return Unit() < p; }
    int Between(int low, int high)
    {
        return low + static_cast<int>(engine_() % static_cast<std::uint64_t>(high - low + 1));
    }
    double Signed(double magnitude) { return (engine_() & 1) ? -magnitude : magnitude; }
    // A number with a full significand between 2^low and 2^(high+1), either sign.
    double Scaled(int low, int high) { return Signed(std::ldexp(1 + Unit(), Between(low, high))); }

private:
    std::mt19937_64 engine_;
};

// How one family of matrices fills an entry, in the pattern or outside it.
struct Family {
    const char* name;
    double (*entry)(Random&, bool inPattern);
    void (*afterwards)(Random&, BorderedMatrix&); // may be null
};

double Generic(Random& random, bool inPattern)
{
    return inPattern ? random.Scaled(-8, 8) : 0.0;
}

const Family kFamilies[] = {
    {"generic", Generic, nullptr},
    // Zero multipliers, pivot-row entries and pivots of both signs, -0 outside the pattern.
    {"signed zeros",
     [](Random& random, bool inPattern) {
         if (random.Chance(inPattern ? 0.2 : 0.1))
             return random.Signed(0.0);
         return Generic(random, inPattern);
     },
     nullptr},
    // Few values: ties in the pivot search, updates that cancel exactly, zero pivots.
    {"few values",
     [](Random& random, bool inPattern) {
         static constexpr double kValues[] = {0.0, 0.5, 1.0, 2.0, 3.0};
         if (!inPattern)
             return random.Chance(0.05) ? -0.0 : 0.0;
         return random.Signed(kValues[random.Between(0, 4)]);
     },
     nullptr},
    // Column k zero among the candidate rows of one of the first steps: a zero pivot, unless an
    // earlier step fills the column.
    {"zero column", Generic,
     [](Random& random, BorderedMatrix& a) {
         const int k = random.Between(1, 3);
         for (int i = k; i <= 15; ++i)
             a[i][k] = random.Signed(0.0);
     }},
    // Huge entries: factors and updates beyond the double range.
    {"huge",
     [](Random& random, bool inPattern) {
         return inPattern && random.Chance(0.08) ? random.Scaled(960, 1022) : Generic(random, inPattern);
     },
     nullptr},
    // Tiny entries, subnormal ones among them: reciprocals beyond the range, results that underflow.
    {"tiny",
     [](Random& random, bool inPattern) {
         if (inPattern && random.Chance(0.3))
             return random.Chance(0.5) ? random.Scaled(-1074, -1023) : random.Scaled(-1000, -900);
         return Generic(random, inPattern);
     },
     nullptr},
    // An infinity or a NaN, which the equations never hold: 0 times infinity is an invalid operation.
    {"not finite", Generic,
     [](Random& random, BorderedMatrix& a) {
         const double kinds[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
         a[random.Between(1, 17)][random.Between(1, 17)] = kinds[random.Between(0, 2)];
     }},
};

TEST(SolverBitIdentity, RandomMatricesWithTheEquationsPatternAsTheFullElimination)
{
    const Pattern patterns[] = {EquationPattern(false), EquationPattern(true)};
    for (const Pattern& pattern : patterns) {
        int entries = 0;
        for (const auto& row : pattern)
            for (bool inPattern : row)
                entries += inPattern;
        ASSERT_GT(entries, 140); // rows 1 to 16 alone hold 132 nonzero entries
    }

    constexpr int kPerFamily = 1500;
    std::map<std::string, int> errorsSeen;
    int underflowed = 0;
    Random random(20240601);
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        int completed = 0;
        for (int m = 0; m < kPerFamily; ++m) {
            const Pattern& pattern = patterns[m % 2];
            BorderedMatrix a{};
            for (int i = 1; i <= kOrder; ++i)
                for (int j = 1; j <= kOrder; ++j)
                    a[i][j] = family.entry(random, pattern[i][j]);
            if (family.afterwards)
                family.afterwards(random, a);
            const Outcome reference = ReferenceElimination(a);
            ASSERT_EQ(Difference(Solve(a), reference), "") << "matrix " << m;
            if (reference.error.empty())
                ++completed;
            else
                ++errorsSeen[reference.error];
            underflowed += reference.underflowed;
        }
        // Every family must have been solved often enough to mean something.
        EXPECT_GT(completed, kPerFamily / 10);
    }
    // And between them they reach every error the elimination can raise, and results too small for
    // a double, after which the solver must not trust the signs of its zeros.
    EXPECT_GT(underflowed, 100);
    EXPECT_GT(errorsSeen["Floating point division by zero"], 10);
    EXPECT_GT(errorsSeen["Floating point overflow"], 10);
    EXPECT_GT(errorsSeen["Invalid floating point operation"], 10);
}

} // namespace
} // namespace velq
