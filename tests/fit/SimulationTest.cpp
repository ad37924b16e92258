// The simulation at given frequencies is the sweep's calculation, point for point: fed the
// frequencies a Calculate walks, it returns every intensity Calculate stores, to the bit, in both
// observation modes; it fails where Calculate fails, with the same message.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "CalcFixtures.h"
#include "ReferenceCases.h"
#include "fit/Simulation.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"

namespace velq {
namespace {

using testing::BoxesSelecting;
using testing::FreshState;
using testing::kReferenceCases;
using testing::RecordingMessages;
using testing::ReferenceCase;

std::uint64_t Bits(double value)
{
    return std::bit_cast<std::uint64_t>(value);
}

// Every reference case in both observation modes: the default mode, and the density-matrix boxes
// with the case's components (the default mode's cases observe P12Im to P34Im, the boxes' start
// state), so both rows of observation are covered for every parameter set.
class SimulationAtSweepFrequencies : public ::testing::TestWithParam<std::tuple<ReferenceCase, bool>> {};

TEST_P(SimulationAtSweepFrequencies, ReturnsWhatCalculateStoresBitForBit)
{
    const auto& [c, densityMatrixBoxes] = GetParam();
    auto state = FreshState();
    RecordingMessages messages;
    const CheckBoxStates boxes = BoxesSelecting(c.selected, densityMatrixBoxes);
    ASSERT_EQ(Calculate(*state, testing::TextsWith(c.fields), boxes, messages, ""), SweepOutcome::Completed);

    // The frequencies the sweep handed to the equations (it stores OMEGA / 2 PI, which may differ
    // from them in the last bit).
    std::vector<double> frequencies;
    SweepWalk walk(state->calc.derived);
    for (std::int32_t k = 0; k <= state->calc.PointCount; ++k)
        frequencies.push_back(walk.Next());

    SimulationState simulation;
    std::vector<double> intensities(frequencies.size());
    SimulateSpectrum(state->inputs.parameters, boxes, frequencies, intensities, simulation);
    for (std::size_t k = 0; k < frequencies.size(); ++k)
        ASSERT_EQ(Bits(intensities[k]), Bits(state->calc.SpectrumIntensity[k])) << c.name << " point " << k;

    // Any order and any part of the grid, as the fit's threads take them: each point is its own.
    std::vector<double> reversed(frequencies.rbegin(), frequencies.rend());
    std::vector<double> backwards(reversed.size());
    SimulationState other;
    SimulateSpectrum(state->inputs.parameters, boxes, reversed, backwards, other);
    for (std::size_t k = 0; k < frequencies.size(); ++k)
        ASSERT_EQ(Bits(backwards[frequencies.size() - 1 - k]), Bits(intensities[k])) << c.name << " point " << k;
}

INSTANTIATE_TEST_SUITE_P(ReferenceCases, SimulationAtSweepFrequencies,
                         ::testing::Combine(::testing::ValuesIn(kReferenceCases), ::testing::Bool()),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).name;
                             std::erase(name, '-');
                             return name + (std::get<1>(info.param) ? "DensityMatrixBoxes" : "DefaultObservation");
                         });

struct ModelFailure {
    const char* name;
    testing::FieldOverrides fields;
    const char* message;
};

const ModelFailure kModelFailures[] = {
    {"NoResidenceTime", {{"RT", "0"}}, kDivisionByZeroMessage},
    {"AsymmetryAboveOne", {{"ASYM", "2"}}, kInvalidOperationMessage},
    {"AsymmetryMinusOne", {{"ASYM", "-1"}}, kDivisionByZeroMessage},
    {"FieldBeyondRange", {{"FA", "1e200"}}, kOverflowMessage},
};

class SimulationFailure : public ::testing::TestWithParam<ModelFailure> {};

TEST_P(SimulationFailure, ThrowsWhatCalculateThrows)
{
    const ModelFailure& f = GetParam();
    auto state = FreshState();
    RecordingMessages messages;
    std::string calculated = "no error";
    try {
        Calculate(*state, testing::TextsWith(f.fields), CheckBoxStates{}, messages, "");
    } catch (const FloatingPointError& error) {
        calculated = error.what();
    }
    ASSERT_EQ(calculated, f.message);

    const std::vector<double> frequencies = {-3, 0, 2.5};
    std::vector<double> intensities(frequencies.size());
    SimulationState simulation;
    try {
        SimulateSpectrum(state->inputs.parameters, CheckBoxStates{}, frequencies, intensities, simulation);
        FAIL() << "no error";
    } catch (const FloatingPointError& error) {
        EXPECT_STREQ(error.what(), f.message);
    }
    // The fit's evaluator fails where Calculate does, with its message, before any pole is formed.
    const ModelFloatingPointScope modelEnvironment;
    SpectrumEvaluator evaluator;
    try {
        evaluator.Prepare(state->inputs.parameters, CheckBoxStates{}, 3);
        FAIL() << "no error";
    } catch (const FloatingPointError& error) {
        EXPECT_STREQ(error.what(), f.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SimulationFailure, ::testing::ValuesIn(kModelFailures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velq
