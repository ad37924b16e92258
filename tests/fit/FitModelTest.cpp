// The machinery under every fit: residuals and Jacobian spread over threads without changing a bit,
// central differences that agree with wider ones, one-sided ones at the edge of the model's domain,
// scale and baseline in closed form, the thread count, and a layout of two spectra sharing an
// unknown (the shape of a temperature series).
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "FitFixtures.h"
#include "fit/FitError.h"
#include "fit/FitModel.h"
#include "fit/FitSolver.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"

namespace velq {
namespace {

using Member = double SimulationParameters::*;

struct Unknown {
    const char* name;
    Member member;
    double typicalScale;
};

// One spectrum, the unknowns written into a copy of the truth's parameters.
FitLayout OneSpectrumLayout(testing::FieldOverrides truthFields, std::vector<Unknown> unknowns, int points,
                            double noise)
{
    const SimulationParameters truth = testing::ParametersWith(truthFields);
    const std::vector<double> grid = testing::EvenGrid(-10, 10, points);
    FitLayout layout;
    SpectrumToFit spectrum;
    spectrum.frequencies = grid;
    for (const MeasuredPoint& point :
         testing::Measured(grid, testing::Simulated(truth, spectrum.boxes, grid), 3, 0.5, noise, 5))
        spectrum.intensities.push_back(point.intensity);
    layout.spectra.push_back(spectrum);
    std::vector<Member> members;
    for (const Unknown& unknown : unknowns) {
        layout.unknowns.push_back({unknown.name, unknown.typicalScale});
        members.push_back(unknown.member);
    }
    layout.parametersOf = [truth, members](std::span<const double> u, std::size_t, SimulationParameters& p) {
        p = truth;
        for (std::size_t j = 0; j < members.size(); ++j)
            p.*members[j] = u[j];
    };
    return layout;
}

FitLayout QuartetLayout()
{
    return OneSpectrumLayout({{"AJB", "4"}, {"DELTA", "6"}, {"RFF", "3"}, {"FA", "0.5"}, {"DV", "0.05"}},
                             {{"AJB", &SimulationParameters::AJB, 1},
                              {"DELTA", &SimulationParameters::DELTA, 1},
                              {"RFF", &SimulationParameters::RFF, 0.1}},
                             500, 0.01);
}

std::vector<std::uint64_t> Bits(const std::vector<double>& values)
{
    std::vector<std::uint64_t> bits;
    for (double v : values)
        bits.push_back(std::bit_cast<std::uint64_t>(v));
    return bits;
}

TEST(FitModel, AnyNumberOfThreadsGivesTheSameBits)
{
    const FitLayout layout = QuartetLayout();
    const std::vector<double> u = {3.9, 6.1, 2.7};
    std::vector<std::uint64_t> residualsOfOne, jacobianOfOne, derivativesOfOne;
    for (unsigned threads : {1u, 2u, 3u, 7u}) {
        FitModel model(layout, threads);
        std::vector<double> residuals(model.ResidualCount()), jacobian(model.ResidualCount() * 3);
        ASSERT_TRUE(model.ProjectedResiduals(u, residuals, jacobian.data()));
        std::vector<double> simulated(model.ResidualCount()), derivatives(model.ResidualCount() * 3);
        ASSERT_TRUE(model.SimulatedSpectra(u, simulated, derivatives.data()));
        if (threads == 1) {
            residualsOfOne = Bits(residuals);
            jacobianOfOne = Bits(jacobian);
            derivativesOfOne = Bits(derivatives);
            continue;
        }
        EXPECT_EQ(Bits(residuals), residualsOfOne) << threads << " threads";
        EXPECT_EQ(Bits(jacobian), jacobianOfOne) << threads << " threads";
        EXPECT_EQ(Bits(derivatives), derivativesOfOne) << threads << " threads";
    }
}

// A caller that rounds upward (a library that changed the mode and did not put it back) gets the
// same bits: every thread computes in the model's environment, and the caller's mode is left as it was.
TEST(FitModel, CallersRoundingModeChangesNothing)
{
    const FitLayout layout = QuartetLayout();
    const std::vector<double> u = {3.9, 6.1, 2.7};
    FitModel model(layout, 2);
    std::vector<double> residuals(model.ResidualCount()), jacobian(model.ResidualCount() * 3);
    ASSERT_TRUE(model.ProjectedResiduals(u, residuals, jacobian.data()));

    FitModel upward(layout, 2);
    std::vector<double> residualsUp(model.ResidualCount()), jacobianUp(model.ResidualCount() * 3);
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const bool computed = upward.ProjectedResiduals(u, residualsUp, jacobianUp.data());
    const int roundingAfter = std::fegetround();
    std::fesetround(FE_TONEAREST);
    ASSERT_TRUE(computed);
    EXPECT_EQ(roundingAfter, FE_UPWARD);
    EXPECT_EQ(Bits(residualsUp), Bits(residuals));
    EXPECT_EQ(Bits(jacobianUp), Bits(jacobian));
}

// Each column against a difference 100 times wider, from separate evaluations: the truncation
// errors of both are below 1e-8 of the column, far inside the 1e-5 allowed; a column in the wrong
// place, a wrong step width or a scale and baseline not solved again at the steps would not be.
TEST(FitModel, JacobianAgreesWithWiderDifferences)
{
    const FitLayout layout = QuartetLayout();
    FitModel model(layout, 2);
    const std::size_t N = model.ResidualCount(), p = 3;
    const std::vector<double> u = {3.9, 6.1, 2.7};
    std::vector<double> residuals(N), jacobian(N * p), simulated(N), derivatives(N * p);
    ASSERT_TRUE(model.ProjectedResiduals(u, residuals, jacobian.data()));
    ASSERT_TRUE(model.SimulatedSpectra(u, simulated, derivatives.data()));
    for (std::size_t j = 0; j < p; ++j) {
        std::vector<double> below = u, above = u;
        const double step = 1e-4 * u[j];
        below[j] -= step;
        above[j] += step;
        std::vector<double> rBelow(N), rAbove(N), sBelow(N), sAbove(N);
        ASSERT_TRUE(model.ProjectedResiduals(below, rBelow, nullptr));
        ASSERT_TRUE(model.ProjectedResiduals(above, rAbove, nullptr));
        ASSERT_TRUE(model.SimulatedSpectra(below, sBelow, nullptr));
        ASSERT_TRUE(model.SimulatedSpectra(above, sAbove, nullptr));
        double largest = 0, largestDerivative = 0;
        for (std::size_t i = 0; i < N; ++i) {
            largest = std::max(largest, std::fabs(jacobian[i * p + j]));
            largestDerivative = std::max(largestDerivative, std::fabs(derivatives[i * p + j]));
        }
        ASSERT_GT(largest, 0);
        for (std::size_t i = 0; i < N; ++i) {
            const double width = above[j] - below[j];
            EXPECT_NEAR(jacobian[i * p + j], (rAbove[i] - rBelow[i]) / width, 1e-5 * largest) << j << " " << i;
            EXPECT_NEAR(derivatives[i * p + j], (sAbove[i] - sBelow[i]) / width, 1e-5 * largestDerivative)
                << j << " " << i;
        }
    }
}

// At ASYM = 1 the random field at B vanishes (FB^2 = FA^2 (1 - ASYM) / (1 + ASYM) = 0); a step
// above it makes FB^2 negative and its root invalid. The column is then the one-sided difference
// from ASYM itself to the step below.
TEST(FitModel, OneSidedDifferenceAtTheEdgeOfTheModelsDomain)
{
    const FitLayout layout =
        OneSpectrumLayout({{"AJB", "3"}, {"DELTA", "6"}, {"ASYM", "0.9"}, {"FA", "0.5"}, {"COREL", "0.5"}},
                          {{"ASYM", &SimulationParameters::ASYM, 0.1}}, 200, 0.01);
    FitModel model(layout, 2);
    const std::size_t N = model.ResidualCount();
    std::vector<double> residuals(N), jacobian(N);
    ASSERT_TRUE(model.ProjectedResiduals(std::vector<double>{1.0}, residuals, jacobian.data()));

    double below = 0, above = 0;
    model.StepPoints(0, 1.0, below, above);
    ASSERT_EQ(above, 1.0 + 1e-6);
    std::vector<double> atOne(N), atBelow(N), atAbove(N);
    FitModel other(layout, 1);
    ASSERT_TRUE(other.ProjectedResiduals(std::vector<double>{1.0}, atOne, nullptr));
    ASSERT_TRUE(other.ProjectedResiduals(std::vector<double>{below}, atBelow, nullptr));
    EXPECT_FALSE(other.ProjectedResiduals(std::vector<double>{above}, atAbove, nullptr));
    EXPECT_EQ(other.LastFailure().message, kInvalidOperationMessage);
    for (std::size_t i = 0; i < N; ++i)
        EXPECT_EQ(jacobian[i], (atOne[i] - atBelow[i]) / (1.0 - below)) << i;
    EXPECT_EQ(model.Failures(), 0u); // one side is enough
}

// A rule that fails away from DELTA = 5 exactly: the Jacobian fails on both sides.
FitLayout FailingAwayFromTheStart(bool modelError)
{
    FitLayout layout = OneSpectrumLayout({{"FA", "0.4"}}, {{"DELTA", &SimulationParameters::DELTA, 1}}, 200, 0.01);
    const ParametersOfSpectrum inner = layout.parametersOf;
    layout.parametersOf = [inner, modelError](std::span<const double> u, std::size_t s, SimulationParameters& p) {
        if (u[0] != 5.0) {
            if (modelError)
                throw FloatingPointError(kOverflowMessage);
            throw std::logic_error("not the model's error");
        }
        inner(u, s, p);
    };
    return layout;
}

TEST(FitModel, BothSidesFailingFailsTheEvaluation)
{
    const FitLayout layout = FailingAwayFromTheStart(true);
    FitModel model(layout, 2);
    std::vector<double> residuals(model.ResidualCount()), jacobian(model.ResidualCount());
    EXPECT_TRUE(model.ProjectedResiduals(std::vector<double>{5.0}, residuals, nullptr));
    EXPECT_FALSE(model.ProjectedResiduals(std::vector<double>{5.0}, residuals, jacobian.data()));
    EXPECT_EQ(model.LastFailure().unknown, 0);
    EXPECT_EQ(model.LastFailure().message, kOverflowMessage);
    EXPECT_EQ(model.Failures(), 1u);
    try {
        SolveFit(layout, std::vector<double>{5.0}, FitControl{});
        FAIL() << "no error";
    } catch (const FitError& error) {
        EXPECT_STREQ(error.what(), "The model cannot be computed a small step from the start value of DELTA: "
                                   "Floating point overflow");
    }
}

TEST(FitModel, StartOutsideItsBoundsIsRefused)
{
    FitLayout layout = OneSpectrumLayout({{"FA", "0.4"}}, {{"DELTA", &SimulationParameters::DELTA, 1}}, 200, 0.01);
    layout.unknowns[0].upper = 4.5;
    try {
        SolveFit(layout, std::vector<double>{5.0}, FitControl{});
        FAIL() << "no error";
    } catch (const FitError& error) {
        EXPECT_STREQ(error.what(), "The start value of DELTA lies outside its bounds");
    }
}

TEST(FitModel, ErrorThatIsNotTheModelsLeavesTheFit)
{
    EXPECT_THROW(SolveFit(FailingAwayFromTheStart(false), std::vector<double>{5.0}, FitControl{}), std::logic_error);
}

struct StepCase {
    double value, lower, upper;
    double below, above;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FitModel, StepPointsStayInsideTheBounds)
{
    const StepCase cases[] = {
        {2, -kInf, kInf, 2 - 2e-6, 2 + 2e-6},            // 1e-6 of the value
        {0, -kInf, kInf, -1e-7, 1e-7},                   // 1e-6 of the typical scale 0.1
        {2, 2, kInf, 2, 2 + 4e-6},                       // on the lower bound: both above it
        {2, -kInf, 2 + 1e-6, 2 + 1e-6 - 4e-6, 2 + 1e-6}, // near the upper: moved below it
        {2, 2 - 1e-7, 2 + 1e-7, 2 - 1e-7, 2 + 1e-7},     // a box narrower than the pair
    };
    for (const StepCase& c : cases) {
        FitLayout layout;
        layout.unknowns.push_back({"X", 0.1, c.lower, c.upper});
        const FitModel model(layout, 1);
        double below = 0, above = 0;
        model.StepPoints(0, c.value, below, above);
        EXPECT_DOUBLE_EQ(below, c.below) << c.value << " in " << c.lower << " " << c.upper;
        EXPECT_DOUBLE_EQ(above, c.above) << c.value << " in " << c.lower << " " << c.upper;
    }
}

TEST(FitModel, ScaleAndBaselineInClosedForm)
{
    const std::vector<double> s = {1e6 + 1, 1e6 - 2, 1e6 + 0.5, 1e6 + 3};
    std::vector<double> y;
    for (double v : s)
        y.push_back(-3 * v + 7);
    LinearPart part;
    ASSERT_TRUE(SolveLinearPart(s, y, part));
    EXPECT_NEAR(part.scale, -3, 1e-9);
    EXPECT_NEAR(part.baseline, 7, 1e-2); // 7 next to 3e6: the centred sums keep it to 1e-9 of that

    EXPECT_FALSE(SolveLinearPart(std::vector<double>(5, 2.5), std::vector<double>{1, 2, 3, 4, 5}, part));
    EXPECT_FALSE(SolveLinearPart(std::vector<double>(5, 0.0), std::vector<double>{1, 2, 3, 4, 5}, part));
    EXPECT_FALSE(SolveLinearPart(std::vector<double>{1, 1 + 1e-12, 1}, std::vector<double>{1, 2, 3}, part));
    EXPECT_FALSE(SolveLinearPart(std::vector<double>{1}, std::vector<double>{1}, part));
    EXPECT_TRUE(SolveLinearPart(std::vector<double>{1, 2}, std::vector<double>{5, 3}, part));
    EXPECT_DOUBLE_EQ(part.scale, -2);
    EXPECT_DOUBLE_EQ(part.baseline, 7);
}

TEST(FitModel, ThreadCountFromTheRequestTheEnvironmentOrTheCores)
{
    struct Case {
        unsigned requested;
        const char* environment;
        unsigned hardware;
        unsigned threads;
    };
    const Case cases[] = {
        {0, nullptr, 8, 8}, {3, "5", 8, 3},     {0, "5", 8, 5},          {0, "0", 8, 8},     {0, "abc", 8, 8},
        {0, "4x", 8, 8},    {0, " 4", 8, 8},    {0, "", 8, 8},           {0, "999", 8, 256}, {0, nullptr, 0, 1},
        {0, "1", 8, 1},     {0, "256", 2, 256}, {1000, nullptr, 2, 256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveThreadCount(c.requested, c.environment, c.hardware), c.threads)
            << c.requested << " " << (c.environment ? c.environment : "(unset)") << " " << c.hardware;
}

// Two spectra of one sample at two temperatures: DELTA shared, an exchange time each, each with its
// own scale and baseline. The fit finds all seven values; the covariance has the layout's order.
TEST(FitModel, TwoSpectraShareAnUnknownAndKeepTheirOwnScaleAndBaseline)
{
    const SimulationParameters base =
        testing::ParametersWith({{"AJB", "0.5"}, {"DELTA", "8"}, {"FA", "0.3"}, {"DV", "0.05"}});
    const double exchangeTimes[2] = {0.08, 0.03};
    const double scales[2] = {2, 0.7};
    const double baselines[2] = {0.1, -0.4};
    FitLayout layout;
    for (int s = 0; s < 2; ++s) {
        SimulationParameters truth = base;
        truth.RT = exchangeTimes[s];
        SpectrumToFit spectrum;
        spectrum.frequencies = testing::EvenGrid(-12, 12, 300 + 100 * s);
        for (const MeasuredPoint& point :
             testing::Measured(spectrum.frequencies, testing::Simulated(truth, spectrum.boxes, spectrum.frequencies),
                               scales[s], baselines[s], 0.005, 20 + s))
            spectrum.intensities.push_back(point.intensity);
        layout.spectra.push_back(spectrum);
    }
    layout.unknowns = {{"DELTA", 1}, {"RT at 300 K", 1e-6}, {"RT at 320 K", 1e-6}};
    layout.parametersOf = [base](std::span<const double> u, std::size_t s, SimulationParameters& p) {
        p = base;
        p.DELTA = u[0];
        p.RT = u[1 + s];
    };
    const FitOutcome outcome = SolveFit(layout, std::vector<double>{7.5, 0.1, 0.04}, FitControl{});
    ASSERT_EQ(outcome.termination, FitTermination::Converged) << outcome.solverMessage;
    ASSERT_TRUE(outcome.covarianceAvailable) << outcome.covarianceNote;
    ASSERT_EQ(outcome.ValueCount(), 7u);
    const double truths[7] = {8, exchangeTimes[0], exchangeTimes[1], scales[0], baselines[0], scales[1], baselines[1]};
    const double values[7] = {outcome.unknowns[0],
                              outcome.unknowns[1],
                              outcome.unknowns[2],
                              outcome.linearParts[0].scale,
                              outcome.linearParts[0].baseline,
                              outcome.linearParts[1].scale,
                              outcome.linearParts[1].baseline};
    for (std::size_t k = 0; k < 7; ++k) {
        const double error = std::sqrt(outcome.Covariance(k, k));
        EXPECT_GT(error, 0) << k;
        EXPECT_LT(error, 0.05 * std::fabs(truths[k])) << k;
        EXPECT_LE(std::fabs(values[k] - truths[k]), 3 * error) << k;
        for (std::size_t j = 0; j < 7; ++j)
            EXPECT_NEAR(outcome.Covariance(k, j), outcome.Covariance(j, k), 1e-12 * error * error);
    }
    EXPECT_EQ(outcome.residuals.size(), 700u); // both spectra's points, one after the other
}

} // namespace
} // namespace velq
