// Exact derivatives of the spectrum by every fittable parameter, against central differences of the
// elimination (Richardson-extrapolated: (4 D(h) - D(2h)) / 3, h = 1e-4 of the parameter's size, whose
// truncation error stays below 1e-10 even on lines 0.01 Hz wide): by the pole form and by the adjoint
// of the solve (the path where the pole form's guards refuse), in every exchange regime and
// observation mode, and with each parameter at zero and at the bounds of the field handlers'
// near-zero rule. They agree to 1e-6 of the column's largest value, or, for a column that hardly
// moves the spectrum at all, to 1e-8 of the spectrum's largest value per size of the parameter (the
// differences' own rounding).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FitFixtures.h"
#include "calc/EquationMatrix.h"
#include "fit/Fit.h"
#include "fit/MatrixDerivatives.h"
#include "fit/Simulation.h"
#include "text/FloatingPointChecks.h"

namespace velq {
namespace {

using testing::BoxesSelecting;
using testing::FieldOverrides;
using D = DensityComponent;
using Member = double SimulationParameters::*;

constexpr int kColumns = static_cast<int>(kFittableParameters.size());

Member MemberOf(int column)
{
    return kParameterTable[static_cast<int>(kFittableParameters[static_cast<std::size_t>(column)].id)].member;
}
const char* NameOf(int column)
{
    return kParameterTable[static_cast<int>(kFittableParameters[static_cast<std::size_t>(column)].id)].name;
}
double SizeOf(const SimulationParameters& p, int column)
{
    return std::max(std::fabs(p.*MemberOf(column)), kFittableParameters[static_cast<std::size_t>(column)].typicalScale);
}

// The bordered matrix the pole form starts from: the assembly with the frequency entries of OMEGA = 0.
BorderedMatrix AssembledAtZeroFrequency(const SimulationParameters& p, const CheckBoxStates& boxes)
{
    SimulationState state;
    PrepareSimulation(p, boxes, state);
    SetFrequencyEntries(0.0, p, state.derived, state.EquationMatrix);
    return state.EquationMatrix;
}

SimulationParameters UnitDirection(int column)
{
    SimulationParameters direction{};
    direction.*MemberOf(column) = 1;
    return direction;
}

// Every entry's derivative, from the probed linear assembly and the derived quantities differentiated
// by hand, against the difference of two assemblies; in default mode with dispersion, so that the
// observation row moves too.
TEST(MatrixDerivatives, AgreeWithDifferencesOfTheAssembly)
{
    const SimulationParameters p = testing::ParametersWith({{"FNORM", "1.5"},
                                                            {"WO", "0.7"},
                                                            {"AJB", "3"},
                                                            {"DELTA", "6"},
                                                            {"RFF", "2"},
                                                            {"PHASE", "20"},
                                                            {"DV", "0.2"},
                                                            {"FA", "0.4"},
                                                            {"COREL", "0.6"},
                                                            {"ASYM", "0.3"},
                                                            {"RT", "0.05"},
                                                            {"QA", "0.3"},
                                                            {"RJQ", "0.8"},
                                                            {"DIPOLE", "0.07"}});
    const CheckBoxStates boxes;
    const ModelFloatingPointScope modelEnvironment;
    SimulationState state;
    PrepareSimulation(p, boxes, state);
    for (int q = 0; q < kColumns; ++q) {
        BorderedMatrix derivative;
        ASSERT_TRUE(DifferentiateBorderedMatrix(p, state.derived, boxes, UnitDirection(q), derivative)) << NameOf(q);
        const double h = 1e-6 * SizeOf(p, q);
        SimulationParameters below = p, above = p;
        below.*MemberOf(q) -= h;
        above.*MemberOf(q) += h;
        const BorderedMatrix low = AssembledAtZeroFrequency(below, boxes);
        const BorderedMatrix high = AssembledAtZeroFrequency(above, boxes);
        const double width = above.*MemberOf(q) - below.*MemberOf(q);
        double largest = 0;
        for (int i = 1; i <= kOrder; ++i)
            for (int j = 1; j <= kOrder; ++j)
                largest = std::max(largest, std::fabs(derivative[i][j]));
        ASSERT_GT(largest, 0) << NameOf(q);
        for (int i = 1; i <= kOrder; ++i)
            for (int j = 1; j <= kOrder; ++j) {
                // The assembly rounds each entry to double: a difference carries 1e-16 of the entry
                // over the width.
                const double rounding = 4e-16 * std::fabs(high[i][j]) / width;
                EXPECT_NEAR(derivative[i][j], (high[i][j] - low[i][j]) / width, 1e-8 * largest + rounding)
                    << NameOf(q) << " [" << i << "][" << j << "]";
            }
    }
}

// At ASYM = 1 the field at B vanishes and FB = |FA| sqrt((1 - ASYM) / (1 + ASYM)) has an infinite
// slope: no derivative along ASYM while the cross rate FA FB COREL depends on it; with COREL = 0 (or
// FA = 0) nothing depends on FB and the derivative is the one-sided one, from below.
TEST(MatrixDerivatives, NoFiniteDerivativeAlongAsymmetryWhereTheFieldAtBVanishes)
{
    const ModelFloatingPointScope modelEnvironment;
    const int asym = 8;
    ASSERT_STREQ(NameOf(asym), "ASYM");
    for (const char* corel : {"0.5", "0"}) {
        const SimulationParameters p = testing::ParametersWith({{"ASYM", "1"}, {"FA", "0.5"}, {"COREL", corel}});
        SimulationState state;
        PrepareSimulation(p, CheckBoxStates{}, state);
        BorderedMatrix derivative;
        const bool finite =
            DifferentiateBorderedMatrix(p, state.derived, CheckBoxStates{}, UnitDirection(asym), derivative);
        if (std::string(corel) != "0") {
            EXPECT_FALSE(finite);
            continue;
        }
        ASSERT_TRUE(finite);
        SimulationParameters below = p;
        below.ASYM -= 1e-7;
        const BorderedMatrix low = AssembledAtZeroFrequency(below, CheckBoxStates{});
        const BorderedMatrix at = AssembledAtZeroFrequency(p, CheckBoxStates{});
        for (int i = 1; i <= kOrder; ++i)
            for (int j = 1; j <= kOrder; ++j)
                EXPECT_NEAR(derivative[i][j], (at[i][j] - low[i][j]) / (p.ASYM - below.ASYM), 1e-5) << i << " " << j;
    }
}

struct DerivativeCase {
    const char* name;
    FieldOverrides fields;
    std::initializer_list<DensityComponent> selected; // density-matrix mode when not empty
    double looser = 1;                                // the tolerance times this
};

// Every parameter moves the spectrum in each case (QA, RJQ, DIPOLE, ASYM, COREL and PHASE off their
// defaults), except where the observation takes it out (PHASE in density-matrix mode).
#define MOVING                                                                                                         \
    {"RFF", "1"}, {"QA", "0.2"}, {"DIPOLE", "0.01"}, {"ASYM", "0.2"}, {"COREL", "0.5"},                                \
    {                                                                                                                  \
        "PHASE", "10"                                                                                                  \
    }
// clang-format off
const DerivativeCase kDerivativeCases[] = {
    {"SlowExchange", {MOVING}, {}},
    {"Coalescing", {MOVING, {"RT", "0.06"}}, {}},
    {"FastExchange", {MOVING, {"RT", "0.001"}}, {}},
    {"Saturated", {{"RFF", "20"}, {"DV", "0.5"}, {"FA", "0.3"}, {"QA", "0.2"}, {"PHASE", "5"}, {"ASYM", "-0.3"}}, {}},
    {"AsymmetricFieldsWithDispersion",
     {{"FNORM", "2"}, {"WO", "1.5"}, {"AJB", "-3"}, {"DELTA", "8"}, {"RFF", "2"}, {"PHASE", "30"}, {"DV", "0.3"},
      {"FA", "0.5"}, {"COREL", "-0.6"}, {"ASYM", "0.4"}, {"QA", "0.1"}, {"DIPOLE", "0.02"}}, {}},
    {"DensityMatrixSelection", {MOVING, {"RFF", "3"}, {"FA", "0.4"}}, {D::P14Re, D::P23Im, D::P22, D::P13Re}},
    {"ZeroAndDoubleQuantum", {MOVING, {"RFF", "10"}, {"RT", "0.1"}}, {D::P23Re, D::P23Im, D::P14Re, D::P14Im}},
    {"AllPopulations", {MOVING, {"RFF", "20"}}, {D::P11, D::P22, D::P33, D::P44}},
    {"NearlySingularBlock", {MOVING, {"DELTA", "0.01"}}, {}},
    // Each parameter at zero, at the bounds of the near-zero rule (+-1e-6) and at its replacement
    // (1e-5): the calculation itself applies no rule, so the derivative is the model's own there.
    {"CouplingZero", {MOVING, {"AJB", "0"}}, {}},
    {"CouplingAtRuleBound", {MOVING, {"AJB", "0.000001"}}, {}},
    {"ShiftZero", {MOVING, {"DELTA", "0"}}, {}},
    {"ShiftAtRuleBound", {MOVING, {"DELTA", "-0.000001"}}, {}},
    {"WindowZero", {MOVING, {"DV", "0"}}, {}},
    {"WindowAtRuleReplacement", {MOVING, {"DV", "0.00001"}}, {}},
    {"CorrelationZero", {MOVING, {"COREL", "0"}}, {}},
    {"CorrelationAtRuleBound", {MOVING, {"COREL", "-0.000001"}}, {}},
    {"AsymmetryZero", {MOVING, {"ASYM", "0"}}, {}},
    {"AsymmetryAtRuleBound", {MOVING, {"ASYM", "0.000001"}}, {}},
    {"ScalarRelaxationZero", {MOVING, {"QA", "0"}}, {}},
    {"ScalarRatioZero", {MOVING, {"RJQ", "0"}}, {}},
    {"DipolarZero", {MOVING, {"DIPOLE", "0"}}, {}},
    {"DipolarAtRuleBound", {MOVING, {"DIPOLE", "0.000001"}}, {}},
    // Exchange 1e5 s^-1 against lines 0.06 s^-1 wide: the elimination itself, and with it its
    // differences, keeps only about 1e-10 of the spectrum here.
    {"ResidenceTimeAtRuleReplacement", {MOVING, {"RT", "0.00001"}}, {}, 100},
};
// clang-format on
#undef MOVING

class SpectrumDerivatives : public ::testing::TestWithParam<DerivativeCase> {};

TEST_P(SpectrumDerivatives, AgreeWithCentralDifferencesOfTheElimination)
{
    const DerivativeCase& c = GetParam();
    const SimulationParameters p = testing::ParametersWith(c.fields);
    const CheckBoxStates boxes = BoxesSelecting(c.selected, false);
    const std::vector<double> grid = testing::EvenGrid(-12, 12, 401);
    const std::size_t n = grid.size();

    // Every column by both paths.
    using Path = SpectrumEvaluator::Path;
    std::vector<double> values(n), byPath[2] = {std::vector<double>(n * kColumns), std::vector<double>(n * kColumns)};
    for (const Path path : {Path::PolesWhereAccurate, Path::Elimination}) {
        const ModelFloatingPointScope modelEnvironment;
        SpectrumEvaluator evaluator;
        evaluator.Prepare(p, boxes, 12, path);
        if (path == Path::PolesWhereAccurate) {
            ASSERT_TRUE(evaluator.DerivativesByPoles())
                << "condition of the block " << static_cast<double>(evaluator.Poles().StaticBlockCondition())
                << ", rounding estimate " << evaluator.Poles().RoundingEstimate();
        }
        for (int q = 0; q < kColumns; ++q)
            ASSERT_TRUE(evaluator.AddDirection(UnitDirection(q))) << NameOf(q);
        std::vector<double>& derivatives = byPath[path == Path::Elimination];
        for (std::size_t i = 0; i < n; ++i)
            values[i] = evaluator.At(grid[i], &derivatives[i * kColumns]);
    }
    double spectrum = 0;
    for (double v : values)
        spectrum = std::max(spectrum, std::fabs(v));

    for (int q = 0; q < kColumns; ++q) {
        const double size = SizeOf(p, q);
        auto difference = [&](double h) {
            SimulationParameters below = p, above = p;
            below.*MemberOf(q) -= h;
            above.*MemberOf(q) += h;
            const std::vector<double> low = testing::Simulated(below, boxes, grid);
            const std::vector<double> high = testing::Simulated(above, boxes, grid);
            std::vector<double> d(n);
            for (std::size_t i = 0; i < n; ++i)
                d[i] = (high[i] - low[i]) / (above.*MemberOf(q) - below.*MemberOf(q));
            return d;
        };
        const std::vector<double> d1 = difference(1e-4 * size), d2 = difference(2e-4 * size);
        std::vector<double> reference(n);
        double largest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            reference[i] = (4 * d1[i] - d2[i]) / 3;
            largest = std::max(largest, std::fabs(reference[i]));
        }
        const double tolerance = c.looser * (1e-6 * largest + 1e-8 * spectrum / size);
        for (int path = 0; path < 2; ++path)
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_NEAR(byPath[path][i * kColumns + static_cast<std::size_t>(q)], reference[i], tolerance)
                    << NameOf(q) << (path == 0 ? " by poles" : " by the adjoint") << " at " << grid[i]
                    << " Hz (largest " << largest << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Regimes, SpectrumDerivatives, ::testing::ValuesIn(kDerivativeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A direction is any change of the parameters: its derivative is the sum of theirs (a fit's unknown
// that moves two parameters, as an activation enthalpy moves RT at every temperature).
TEST(SpectrumDerivatives, AlongACombinedDirectionTheSumOfTheParts)
{
    const SimulationParameters p = testing::ParametersWith({{"RT", "0.06"}, {"RFF", "1"}});
    const ModelFloatingPointScope modelEnvironment;
    SpectrumEvaluator evaluator;
    evaluator.Prepare(p, CheckBoxStates{}, 10);
    SimulationParameters combined{};
    combined.RT = -0.004;
    combined.DELTA = 2;
    ASSERT_TRUE(evaluator.AddDirection(combined));
    SimulationParameters rt{}, delta{};
    rt.RT = 1;
    delta.DELTA = 1;
    ASSERT_TRUE(evaluator.AddDirection(rt));
    ASSERT_TRUE(evaluator.AddDirection(delta));
    for (double f : testing::EvenGrid(-10, 10, 201)) {
        double d[3];
        evaluator.At(f, d);
        EXPECT_NEAR(d[0], -0.004 * d[1] + 2 * d[2], 1e-12 * (std::fabs(0.004 * d[1]) + std::fabs(2 * d[2]) + 1)) << f;
    }
}

} // namespace
} // namespace velq
