/*
 * Runs the Calculate command on a fresh model state and checks what it leaves there: the point
 * count, the stored spectrum, the flags and the messages shown. Tables drive the sweep counts and
 * the errors, each row replacing a few of the default field texts. Several tests calculate twice
 * on one state, because what a refused or failed command keeps from the earlier spectrum is part
 * of the behaviour. The last group compares computed spectra with the known line positions and
 * areas of an AB quartet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "CalcFixtures.h"
#include "calc/DiagnosticFiles.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"

namespace velq {
namespace {

using testing::FreshState;
using testing::RecordingMessages;
using testing::TextsWith;

// A row changes just the three sweep fields. For a refused sweep first and last are not looked at
// and stand as 0.
struct SweepCase {
    const char* FMIN;
    const char* FMAX;
    const char* FINC;
    SweepOutcome outcome;
    std::string message;
    std::int32_t pointCount; // after the command; refusals keep the earlier 2000
    double first, last;      // the first and last stored frequency when completed
};

// The count is passed as text because the refused values may exceed 32 bits. The blank before the
// line break belongs to the message.
std::string TooMany(const char* count)
{
    return std::string("Too many data points ") + count +
           " \r\nMax 25001 - increase frequency increment or reduce range";
}
std::string TooFew(const char* count)
{
    return std::string("Too few data points ") + count +
           " \r\nFMAX must lie beyond FMIN in the direction of the frequency increment";
}

// The count is the truncated quotient (FMAX - FMIN) / FINC plus 1, so 100 to 0 in steps of 1 gives
// -100 + 1 = -99. The points are stored from index 0 up to and including the count, which puts the
// last frequency at FMIN + count * FINC: for 0 to 10 in steps of 1 that is 11.
const SweepCase kSweeps[] = {
    // The quotient lies just below 2000 in extended precision: 2000, not 2001.
    {"-10.0", "10.0", "0.01", SweepOutcome::Completed, CompletionMessage(2000), 2000, -10, 10},
    {"0", "1000", "0.1", SweepOutcome::Completed, CompletionMessage(10000), 10000, 0, 1000},
    {"0", "2500", "0.1", SweepOutcome::Completed, CompletionMessage(25000), 25000, 0, 2500},
    {"0", "24999", "1", SweepOutcome::Completed, CompletionMessage(25000), 25000, 0, 25000},
    {"0", "25000", "1", SweepOutcome::TooManyPoints, TooMany("25001"), 2000, 0, 0},
    // An exact quotient of 10 counts 11, so 12 points run to one increment beyond FMAX.
    {"0", "10", "1", SweepOutcome::Completed, CompletionMessage(11), 11, 0, 11},
    {"5", "5", "1", SweepOutcome::Completed, CompletionMessage(1), 1, 5, 6},
    {"100", "0", "-1", SweepOutcome::Completed, CompletionMessage(101), 101, 100, -1},
    {"100", "0", "1", SweepOutcome::TooFewPoints, TooFew("-99"), 2000, 0, 0},
    // Counts beyond the 32-bit range are refused and shown whole.
    {"0", "1e12", "1", SweepOutcome::TooManyPoints, TooMany("1000000000001"), 2000, 0, 0},
    {"0", "-1e12", "1", SweepOutcome::TooFewPoints, TooFew("-999999999999"), 2000, 0, 0},
};

class Sweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(Sweep, CountsPointsAndReports)
{
    const SweepCase& c = GetParam();
    auto state = FreshState();
    RecordingMessages messages;
    Calculate(*state, DefaultFieldTexts(), CheckBoxStates{}, messages, ""); // an earlier spectrum
    const SpectrumArray before = state->calc.SpectrumIntensity;
    // The first command has shown its own completion message; without this the count of one
    // message below would fail.
    messages.shown.clear();

    const SweepOutcome outcome = Calculate(*state, TextsWith({{"FMIN", c.FMIN}, {"FMAX", c.FMAX}, {"FINC", c.FINC}}),
                                           CheckBoxStates{}, messages, "");
    EXPECT_EQ(outcome, c.outcome);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], c.message);
    EXPECT_EQ(state->calc.PointCount, c.pointCount);
    EXPECT_TRUE(state->calc.CalculationDone);
    if (c.outcome == SweepOutcome::Completed) {
        EXPECT_EQ(state->calc.SpectrumFrequency[0], c.first);
        // The frequency is built up by repeated addition, so the last one carries rounding and
        // needs a tolerance, while the first is FMIN itself.
        EXPECT_NEAR(state->calc.SpectrumFrequency[state->calc.PointCount], c.last, 1e-6);
    } else {
        EXPECT_EQ(state->calc.SpectrumIntensity, before) << "a refused sweep computes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Sweep, ::testing::ValuesIn(kSweeps));

TEST(Calculate, DefaultSweepAccumulatesTheFrequency)
{
    auto state = FreshState();
    RecordingMessages messages;
    Calculate(*state, DefaultFieldTexts(), CheckBoxStates{}, messages, "");
    EXPECT_EQ(state->calc.SpectrumFrequency[0], -10.0);
    // Adding 0.01 two thousand times ends a little below 10. Computing each frequency as FMIN plus
    // index times FINC would give 10 and fail here, so the accumulation can't be swapped for a
    // multiplication.
    const double last = state->calc.SpectrumFrequency[2000];
    EXPECT_LT(last, 10.0);
    EXPECT_GT(last, 10.0 - 1e-12);
    EXPECT_EQ(messages.shown.at(0),
              "Calculation Finished\r\nSolved 16 simultaneous equations at each of 2000 points\r\n"
              "Now Plot or Print\r\n\r\nOriginal ZOLB ICL 1905E mainframe calculation time  1000  "
              "seconds");
}

TEST(Calculate, SecondsFigureTruncatesTowardZero)
{
    // The figure is half the point count as an integer: 2001 gives 1000, and -99 gives -49 where
    // rounding down would give -50.
    EXPECT_NE(CompletionMessage(2001).find("time  1000  seconds"), std::string::npos);
    EXPECT_NE(CompletionMessage(-99).find("time  -49  seconds"), std::string::npos);
}

// The initializer_list only refers to its pairs, which live as long as the table below. Copies of
// a row made by ValuesIn stay valid for that reason, but a row returned from a function would not.
struct ErrorCase {
    const char* what;
    std::initializer_list<std::pair<const char*, const char*>> fields;
    const char* message;
};

// A zero increment over the default range is 20 / 0, a division by zero, but with FMAX equal to
// FMIN it is 0 / 0, an invalid operation. 1e300 / 1e-300 still fits extended precision and fails
// only when turned into an integer. The last row has a quotient of 0 and so a count of 1, which
// means its overflow arises after the count is accepted.
const ErrorCase kErrors[] = {
    {"empty field", {{"FNORM", ""}}, "'' is not a valid floating point value"},
    {"bad integer setting", {{"YOFFSET", "5.5"}}, "'5.5' is not a valid integer value"},
    {"zero increment", {{"FINC", "0"}}, kDivisionByZeroMessage},
    {"zero increment over a zero range", {{"FINC", "0"}, {"FMAX", "-10"}}, kInvalidOperationMessage},
    {"count beyond 64 bits", {{"FMIN", "0"}, {"FMAX", "1e300"}, {"FINC", "1e-300"}}, kInvalidOperationMessage},
    {"exchange time zero", {{"RT", "0"}}, kDivisionByZeroMessage},
    {"frequency beyond the range", {{"FMIN", "1e308"}, {"FMAX", "1e308"}}, kOverflowMessage},
};

class CalculateError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CalculateError, EndsTheCommandWithItsMessage)
{
    const ErrorCase& c = GetParam();
    auto state = FreshState();
    RecordingMessages messages;
    try {
        Calculate(*state, TextsWith(c.fields), CheckBoxStates{}, messages, "");
        FAIL() << c.what << ": no error";
    } catch (const VelqError& error) {
        // Text errors and floating point errors are both caught by their common base, so the
        // message alone tells which one it was.
        EXPECT_STREQ(error.what(), c.message) << c.what;
    }
    EXPECT_TRUE(messages.shown.empty()) << c.what;
    EXPECT_TRUE(state->calc.CalculationDone);
    // Even after an error the count must stay within the arrays, since readers of the spectrum run
    // from index 0 to PointCount.
    EXPECT_GE(state->calc.PointCount, 0);
    EXPECT_LE(state->calc.PointCount, kMaxPointCount);
}

INSTANTIATE_TEST_SUITE_P(Table, CalculateError, ::testing::ValuesIn(kErrors));

TEST(Calculate, AZeroPivotInTheSweepKeepsThePointsBefore)
{
    auto state = FreshState();
    RecordingMessages messages;
    // This fills 2001 entries with a known spectrum, so that the entries the failing sweep never
    // reaches can be recognised.
    Calculate(*state, DefaultFieldTexts(), CheckBoxStates{}, messages, "");
    const SpectrumArray earlierFrequency = state->calc.SpectrumFrequency;
    const SpectrumArray earlierIntensity = state->calc.SpectrumIntensity;
    const FieldTexts texts = TextsWith(testing::kUndampedDoubleQuantum);
    EXPECT_THROW(Calculate(*state, texts, CheckBoxStates{}, messages, ""), FloatingPointError);
    // The count is stored before the sweep starts, so after the failure it describes a spectrum of
    // which only points 0 and 1 are new.
    EXPECT_EQ(state->calc.PointCount, 5) << "the new count is in force";
    EXPECT_EQ(state->calc.SpectrumFrequency[0], -2.0);
    EXPECT_EQ(state->calc.SpectrumFrequency[1], -1.0);
    EXPECT_NE(state->calc.SpectrumIntensity[0], earlierIntensity[0]);
    // The failing point and every one after it keep the earlier spectrum.
    for (int k = 2; k <= 2000; ++k) {
        // A point's frequency and intensity are both stored only after its equations are solved,
        // so the failing point at index 2 changes neither.
        ASSERT_EQ(state->calc.SpectrumFrequency[k], earlierFrequency[k]) << k;
        ASSERT_EQ(state->calc.SpectrumIntensity[k], earlierIntensity[k]) << k;
    }
}

TEST(Calculate, ReadsEveryFieldAgainWithoutTheNearZeroRule)
{
    auto state = FreshState();
    RecordingMessages messages;
    // The stored value is made to differ from the field text, so the test fails if the command
    // trusts the stored parameters and doesn't read the texts again.
    state->inputs.parameters.AJB = 0.00001; // what leaving the field with 0 would have stored
    Calculate(*state, TextsWith({{"AJB", "0"}, {"XOFFSET", "12"}}), CheckBoxStates{}, messages, "");
    EXPECT_EQ(state->inputs.parameters.AJB, 0.0);
    EXPECT_EQ(state->inputs.plotSettings.XOFFSET, 12);
    EXPECT_EQ(state->inputs.plotSettings.PENSIZE, 2);
}

TEST(Calculate, EveryCommandStartsFromAClearedMatrixAndFlag)
{
    auto state = FreshState();
    RecordingMessages messages;
    CheckBoxStates populations;
    populations.densityMatrixSelect = true;
    populations.density.fill(true);
    // The first command sets the flag and selects every density component; the second, with no
    // boxes checked, must show no trace of that.
    Calculate(*state, DefaultFieldTexts(), populations, messages, "");
    EXPECT_TRUE(state->calc.AllPopulationsFlag);
    Calculate(*state, DefaultFieldTexts(), CheckBoxStates{}, messages, "");
    EXPECT_FALSE(state->calc.AllPopulationsFlag);
    // Row 17 is the observation row, so an entry left over here would add an unselected component
    // to each intensity.
    for (int k = 9; k <= 16; ++k)
        EXPECT_EQ(state->calc.EquationMatrix[17][k], 0.0);
}

// --- physics of the AB quartet --------------------------------------------------------------------

std::vector<double> LinePositions(const testing::ModelState& state)
{
    // A line is a point higher than its left neighbour and not lower than its right one, so two
    // equal points at the top count once. The loop leaves out both ends, which lack a neighbour,
    // and the 0.05 threshold drops small ripples.
    std::vector<double> lines;
    for (int k = 1; k < state.calc.PointCount; ++k) {
        const double v = state.calc.SpectrumIntensity[k];
        if (v > state.calc.SpectrumIntensity[k - 1] && v >= state.calc.SpectrumIntensity[k + 1] && v > 0.05)
            lines.push_back(state.calc.SpectrumFrequency[k]);
    }
    return lines;
}

TEST(Physics, DefaultSpectrumIsTheAbQuartet)
{
    auto state = FreshState();
    RecordingMessages messages;
    Calculate(*state, DefaultFieldTexts(), CheckBoxStates{}, messages, "");
    // Lines at WO +- C +- J/2 with C = sqrt(DELTA^2 + J^2) / 2.
    const double C = 0.5 * std::sqrt(5.0 * 5.0 + 2.0 * 2.0);
    // With DELTA = 5 and J = 2, C is 2.693 and the lines lie at -3.693, -1.693, 1.693 and 3.693.
    // The tolerance of 0.01 is one step of the default sweep.
    const double expected[] = {-C - 1, -C + 1, C - 1, C + 1};
    const auto lines = LinePositions(*state);
    ASSERT_EQ(lines.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(lines[i], expected[i], 0.01) << "line " << i;
}

TEST(Physics, InnerAndOuterLineAreasFollowTheMixingOfTheAbStates)
{
    // Unsaturated (small RF) and broadened by the window well above the relaxation rates, the areas
    // of the inner and outer lines stand as (1 + J/2C) / (1 - J/2C).
    auto state = FreshState();
    RecordingMessages messages;
    Calculate(*state, TextsWith({{"FMIN", "-8"}, {"FMAX", "8"}, {"FINC", "0.002"}, {"DV", "0.05"}, {"RFF", "0.01"}}),
              CheckBoxStates{}, messages, "");
    const double C = 0.5 * std::sqrt(29.0);
    // Lines on one side are J = 2 apart, so windows of 0.9 to either side don't overlap. The plain
    // sum leaves out the step width, which cancels because only areas from the same sweep are
    // compared.
    auto area = [&](double centre) {
        double sum = 0;
        for (int k = 0; k <= state->calc.PointCount; ++k)
            if (std::fabs(state->calc.SpectrumFrequency[k] - centre) < 0.9)
                sum += state->calc.SpectrumIntensity[k];
        return sum;
    };
    const double inner = area(C - 1) + area(-C + 1);
    const double outer = area(C + 1) + area(-C - 1);
    // J / 2C is 2 / 5.385 = 0.371, so the inner lines should have 1.371 / 0.629 = 2.18 times the
    // area of the outer ones, within 3 %.
    const double mixing = 2.0 / (2 * C);
    EXPECT_NEAR(inner / outer, (1 + mixing) / (1 - mixing), 0.03 * (1 + mixing) / (1 - mixing));
    EXPECT_NEAR(area(C - 1), area(-C + 1), 0.01 * area(C - 1)) << "the spectrum is symmetric about WO";
}

TEST(Physics, WithoutRfFieldThereIsNoSignal)
{
    auto state = FreshState();
    RecordingMessages messages;
    // The zero must be exact at every point, so no tolerance is used; the coarse step of 0.5 keeps
    // the sweep to 41 points.
    Calculate(*state, TextsWith({{"RFF", "0"}, {"FINC", "0.5"}}), CheckBoxStates{}, messages, "");
    for (int k = 0; k <= state->calc.PointCount; ++k)
        EXPECT_EQ(state->calc.SpectrumIntensity[k], 0.0) << k;
}

TEST(Physics, AllFourPopulationsObserveTheTrace)
{
    auto state = FreshState();
    RecordingMessages messages;
    CheckBoxStates boxes;
    boxes.densityMatrixSelect = true;
    boxes.density.fill(false);
    // These four are the diagonal of the density matrix, whose sum is fixed at 1 whatever the
    // frequency. The solver returns minus the observed sum, hence the -1.
    for (auto c : {DensityComponent::P11, DensityComponent::P22, DensityComponent::P33, DensityComponent::P44})
        boxes[c] = true;
    // A strong field shifts the single populations, so a constant sum is a real test here and not
    // just the undisturbed state.
    Calculate(*state, TextsWith({{"FINC", "0.25"}, {"RFF", "30"}}), boxes, messages, "");
    for (int k = 0; k <= state->calc.PointCount; ++k)
        EXPECT_NEAR(state->calc.SpectrumIntensity[k], -1.0, 1e-9) << k;
}

} // namespace
} // namespace velq
