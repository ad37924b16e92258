// The spectrum as a sum of poles against the elimination, point for point, in every exchange regime
// and observation mode: within 1e-9 of the spectrum's largest magnitude wherever the guards let the
// poles through (measured: 1e-15 to 4e-10), and bit for bit the elimination's where they do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FitFixtures.h"
#include "fit/Simulation.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"

namespace velq {
namespace {

using testing::BoxesSelecting;
using testing::FieldOverrides;
using D = DensityComponent;
using Outcome = PoleForm::Outcome;

constexpr double kTolerance = 1e-9; // of the spectrum's largest magnitude

struct PoleCase {
    const char* name;
    FieldOverrides fields;
    std::initializer_list<DensityComponent> selected; // density-matrix mode when not empty
    Outcome outcome;
};

// clang-format off
const PoleCase kPoleCases[] = {
    {"SlowExchange", {{"RFF", "1"}}, {}, Outcome::Reduced},
    {"Coalescing", {{"RT", "0.06"}}, {}, Outcome::Reduced},
    {"FastExchange", {{"RT", "0.001"}, {"RFF", "2"}}, {}, Outcome::Reduced},
    {"VeryFastExchange", {{"RT", "1e-5"}}, {}, Outcome::Reduced},
    {"Saturated", {{"RFF", "20"}, {"DV", "0.5"}, {"FA", "0.3"}}, {}, Outcome::Reduced},
    {"Quadrupolar", {{"QA", "0.5"}, {"RJQ", "0.7"}, {"RFF", "1"}}, {}, Outcome::Reduced},
    {"Dipolar", {{"DIPOLE", "0.2"}, {"RFF", "1"}, {"FA", "0.3"}}, {}, Outcome::Reduced},
    {"AsymmetricFieldsWithDispersion",
     {{"FNORM", "2"}, {"WO", "1.5"}, {"AJB", "-3"}, {"DELTA", "8"}, {"RFF", "2"}, {"PHASE", "30"}, {"DV", "0.3"},
      {"FA", "0.5"}, {"COREL", "-0.6"}, {"ASYM", "0.4"}}, {}, Outcome::Reduced},
    {"DensityMatrixSelection", {{"RFF", "3"}, {"DV", "0.1"}, {"FA", "0.4"}, {"DIPOLE", "0.05"}},
     {D::P14Re, D::P23Im, D::P22, D::P13Re}, Outcome::Reduced},
    {"AllPopulations", {{"RFF", "20"}, {"DV", "0.5"}, {"FA", "0.3"}}, {D::P11, D::P22, D::P33, D::P44},
     Outcome::Reduced},
    {"OnePopulation", {{"RFF", "20"}, {"DV", "0.5"}, {"FA", "0.3"}}, {D::P11}, Outcome::Reduced},
    {"ZeroAndDoubleQuantum", {{"RFF", "10"}, {"FA", "0.3"}, {"RT", "0.1"}}, {D::P23Re, D::P23Im, D::P14Re, D::P14Im},
     Outcome::Reduced},
    // The six-by-six block nearly singular (condition 1e8 and 4e7): a small shift difference, a weak
    // random field.
    {"NearlySingularBlockSmallShift", {{"DELTA", "0.01"}}, {}, Outcome::Reduced},
    {"NearlySingularBlockWeakField", {{"FA", "0.001"}}, {}, Outcome::Reduced},
    // A part in 10^8 from the exceptional point of two-site exchange (AJB 0, RT 0.0636258494): two
    // poles nearly merge, K is nearly defective (cond(V) 3e4).
    {"NearExceptionalPoint", {{"AJB", "0"}, {"RT", "0.06362585"}}, {}, Outcome::Reduced},
    // The guards: the block beyond 1e10 (condition 1e12), singular (no random field: the populations
    // do not relax), and poles 1e7 s^-1 wide next to lines 0.06 s^-1 wide (estimate 4e-7).
    {"TinyShiftDifference", {{"DELTA", "0.0001"}}, {}, Outcome::StaticBlockIllConditioned},
    {"NoRandomField", {{"FA", "0"}, {"RFF", "1"}}, {}, Outcome::StaticBlockIllConditioned},
    {"ExchangeFarTooFast", {{"RT", "1e-7"}}, {}, Outcome::PolesIllConditioned},
};
// clang-format on

std::uint64_t Bits(double value)
{
    return std::bit_cast<std::uint64_t>(value);
}

class PoleFormAgainstElimination : public ::testing::TestWithParam<PoleCase> {};

TEST_P(PoleFormAgainstElimination, AgreesWithinToleranceOrFallsBackBitForBit)
{
    const PoleCase& c = GetParam();
    const SimulationParameters parameters = testing::ParametersWith(c.fields);
    const CheckBoxStates boxes = BoxesSelecting(c.selected, false);
    const std::vector<double> grid = testing::EvenGrid(-12, 12, 2001);
    const std::vector<double> exact = testing::Simulated(parameters, boxes, grid);

    const ModelFloatingPointScope modelEnvironment;
    SpectrumEvaluator evaluator;
    evaluator.Prepare(parameters, boxes, 12);
    ASSERT_EQ(evaluator.PoleOutcome(), c.outcome)
        << "condition of the block " << static_cast<double>(evaluator.Poles().StaticBlockCondition())
        << ", rounding estimate " << evaluator.Poles().RoundingEstimate();
    ASSERT_EQ(evaluator.ValuesByPoles(), c.outcome == Outcome::Reduced);

    double largest = 0;
    for (double value : exact)
        largest = std::max(largest, std::fabs(value));
    ASSERT_GT(largest, 0);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const double value = evaluator.At(grid[i], nullptr);
        if (c.outcome == Outcome::Reduced)
            ASSERT_NEAR(value, exact[i], kTolerance * largest) << "at " << grid[i] << " Hz";
        else
            ASSERT_EQ(Bits(value), Bits(exact[i])) << "at " << grid[i] << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Regimes, PoleFormAgainstElimination, ::testing::ValuesIn(kPoleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The estimate is an upper bound of what the sum of poles loses: the measured error stays below it
// (times two, for the default fields' 1.1) in every case the poles take.
TEST(PoleForm, RoundingEstimateBoundsTheMeasuredError)
{
    for (const PoleCase& c : kPoleCases) {
        if (c.outcome != Outcome::Reduced)
            continue;
        const SimulationParameters parameters = testing::ParametersWith(c.fields);
        const CheckBoxStates boxes = BoxesSelecting(c.selected, false);
        const std::vector<double> grid = testing::EvenGrid(-12, 12, 401);
        const std::vector<double> exact = testing::Simulated(parameters, boxes, grid);
        const ModelFloatingPointScope modelEnvironment;
        SpectrumEvaluator evaluator;
        evaluator.Prepare(parameters, boxes, 12);
        double largest = 0, error = 0;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            largest = std::max(largest, std::fabs(exact[i]));
            error = std::max(error, std::fabs(evaluator.At(grid[i], nullptr) - exact[i]));
        }
        EXPECT_LE(error / largest, 2 * evaluator.Poles().RoundingEstimate()) << c.name;
    }
}

// RF off: nothing drives the coherences, the signal is zero everywhere, by either path.
TEST(PoleForm, NoRfFieldGivesNoSignal)
{
    const SimulationParameters parameters = testing::ParametersWith({{"RFF", "0"}});
    const ModelFloatingPointScope modelEnvironment;
    SpectrumEvaluator evaluator;
    evaluator.Prepare(parameters, CheckBoxStates{}, 10);
    ASSERT_TRUE(evaluator.ValuesByPoles());
    for (double f : testing::EvenGrid(-10, 10, 101))
        EXPECT_EQ(evaluator.At(f, nullptr), 0.0) << f;
}

// One evaluator serves parameter set after parameter set: each Prepare starts afresh, whichever path
// the one before took.
TEST(PoleForm, EachPrepareStartsAfresh)
{
    const std::vector<double> grid = testing::EvenGrid(-12, 12, 201);
    const ModelFloatingPointScope modelEnvironment;
    SpectrumEvaluator evaluator;
    for (const PoleCase* c : {&kPoleCases[0], &kPoleCases[15], &kPoleCases[7], &kPoleCases[17], &kPoleCases[0]}) {
        const SimulationParameters parameters = testing::ParametersWith(c->fields);
        const CheckBoxStates boxes = BoxesSelecting(c->selected, false);
        SpectrumEvaluator fresh;
        fresh.Prepare(parameters, boxes, 12);
        evaluator.Prepare(parameters, boxes, 12);
        for (double f : grid)
            ASSERT_EQ(Bits(evaluator.At(f, nullptr)), Bits(fresh.At(f, nullptr))) << c->name << " " << f;
    }
}

} // namespace
} // namespace velq
