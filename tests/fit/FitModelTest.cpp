// The machinery under every fit: residuals and Jacobian spread over threads without changing a bit,
// exact derivatives that agree with central differences, one-sided ones at the edge of the model's
// domain, scale and baseline in closed form, the thread count, the residuals reported from the
// elimination, a layout of two spectra sharing an unknown (the shape of a temperature series) with
// its Jacobian in blocks, and an allocation failure that ends the fit with a message.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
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

// Two spectra of one sample at two temperatures: DELTA shared, an exchange time each, each with its
// own scale and baseline; with blocks, the layout says that each spectrum depends on DELTA and its own
// exchange time only.
const double kExchangeTimes[2] = {0.08, 0.03};
const double kScales[2] = {2, 0.7};
const double kBaselines[2] = {0.1, -0.4};

FitLayout TwoTemperaturesLayout(bool blocks, int points = 300)
{
    const SimulationParameters base =
        testing::ParametersWith({{"AJB", "0.5"}, {"DELTA", "8"}, {"FA", "0.3"}, {"DV", "0.05"}});
    FitLayout layout;
    for (int s = 0; s < 2; ++s) {
        SimulationParameters truth = base;
        truth.RT = kExchangeTimes[s];
        SpectrumToFit spectrum;
        spectrum.frequencies = testing::EvenGrid(-12, 12, points + 100 * s);
        for (const MeasuredPoint& point :
             testing::Measured(spectrum.frequencies, testing::Simulated(truth, spectrum.boxes, spectrum.frequencies),
                               kScales[s], kBaselines[s], 0.005, 20 + s))
            spectrum.intensities.push_back(point.intensity);
        layout.spectra.push_back(spectrum);
    }
    layout.unknowns = {{"DELTA", 1}, {"RT at 300 K", 1e-6}, {"RT at 320 K", 1e-6}};
    layout.parametersOf = [base](std::span<const double> u, std::size_t s, SimulationParameters& p) {
        p = base;
        p.DELTA = u[0];
        p.RT = u[1 + s];
    };
    if (blocks)
        layout.unknownsOfSpectrum = {{0, 1}, {0, 2}};
    return layout;
}

// One spectrum long enough for its points to be shared among threads, and two spectra taken a
// spectrum at a time: either way, and by either derivative, the bits do not depend on the threads.
TEST(FitModel, AnyNumberOfThreadsGivesTheSameBits)
{
    const FitLayout long_ = OneSpectrumLayout({{"AJB", "4"}, {"DELTA", "6"}, {"RFF", "3"}, {"FA", "0.5"}},
                                              {{"AJB", &SimulationParameters::AJB, 1},
                                               {"DELTA", &SimulationParameters::DELTA, 1},
                                               {"RFF", &SimulationParameters::RFF, 0.1}},
                                              9000, 0.01);
    const FitLayout quartet = QuartetLayout(), series = TwoTemperaturesLayout(true);
    const std::vector<double> u = {3.9, 6.1, 2.7}, v = {7.9, 0.07, 0.035};
    struct Case {
        const FitLayout* layout;
        const std::vector<double>* unknowns;
    };
    for (const Derivatives derivatives : {Derivatives::Exact, Derivatives::Central})
        for (const Case c : {Case{&quartet, &u}, Case{&long_, &u}, Case{&series, &v}}) {
            if (derivatives == Derivatives::Central && c.layout == &long_)
                continue; // its steps alone take 7 simulations of 9000 points
            std::vector<std::uint64_t> residualsOfOne, jacobianOfOne, derivativesOfOne;
            for (unsigned threads : {1u, 2u, 3u, 7u}) {
                FitModel model(*c.layout, threads, derivatives);
                const std::size_t N = model.ResidualCount();
                std::vector<double> residuals(N), jacobian(N * 3);
                ASSERT_TRUE(model.ProjectedResiduals(*c.unknowns, residuals, jacobian.data()));
                std::vector<double> simulated(N), derivatives(N * 3);
                ASSERT_TRUE(model.SimulatedSpectra(*c.unknowns, simulated, derivatives.data()));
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
}

// The exact Jacobian against the central differences of the elimination, on one spectrum and on a
// series in blocks: the same columns to 1e-6, and residuals from the pole form within 1e-9 of the
// elimination's.
TEST(FitModel, ExactJacobianAgreesWithCentralDifferences)
{
    const FitLayout quartet = QuartetLayout(), series = TwoTemperaturesLayout(true);
    const std::vector<double> u = {3.9, 6.1, 2.7}, v = {7.9, 0.07, 0.035};
    for (const auto& [layout, unknowns] : {std::pair{&quartet, &u}, std::pair{&series, &v}}) {
        FitModel exact(*layout, 2, Derivatives::Exact), central(*layout, 2, Derivatives::Central);
        const std::size_t N = exact.ResidualCount();
        std::vector<double> r1(N), j1(N * 3), r2(N), j2(N * 3);
        ASSERT_TRUE(exact.ProjectedResiduals(*unknowns, r1, j1.data()));
        ASSERT_TRUE(central.ProjectedResiduals(*unknowns, r2, j2.data()));
        double largestResidual = 0;
        for (double r : r2)
            largestResidual = std::max(largestResidual, std::fabs(r));
        for (std::size_t i = 0; i < N; ++i)
            EXPECT_NEAR(r1[i], r2[i], 1e-9 * largestResidual) << i;
        for (std::size_t j = 0; j < 3; ++j) {
            double largest = 0;
            for (std::size_t i = 0; i < N; ++i)
                largest = std::max(largest, std::fabs(j2[i * 3 + j]));
            ASSERT_GT(largest, 0);
            for (std::size_t i = 0; i < N; ++i)
                EXPECT_NEAR(j1[i * 3 + j], j2[i * 3 + j], 1e-6 * largest) << j << " " << i;
        }
    }
}

// What a fit reports comes from the elimination, point for point what Calculate stores: the reported
// residuals are those of the central-difference model (which simulates by the elimination) to the
// bit, and so are the residuals a fit ends with.
TEST(FitModel, ReportedResidualsComeFromTheElimination)
{
    const FitLayout layout = QuartetLayout();
    const std::vector<double> u = {3.9, 6.1, 2.7};
    FitModel exact(layout, 2), central(layout, 2, Derivatives::Central);
    std::vector<double> reported(exact.ResidualCount()), eliminated(exact.ResidualCount()),
        poles(exact.ResidualCount());
    ASSERT_TRUE(exact.ReportedResiduals(u, reported));
    ASSERT_TRUE(central.ProjectedResiduals(u, eliminated, nullptr));
    ASSERT_TRUE(exact.ProjectedResiduals(u, poles, nullptr));
    EXPECT_EQ(Bits(reported), Bits(eliminated));
    EXPECT_NE(Bits(poles), Bits(eliminated)); // the pole form is not the elimination, only close to it

    const FitOutcome outcome = SolveFit(layout, u, FitControl{});
    ASSERT_EQ(outcome.termination, FitTermination::Converged) << outcome.solverMessage;
    std::vector<double> atEnd(exact.ResidualCount());
    ASSERT_TRUE(central.ProjectedResiduals(outcome.unknowns, atEnd, nullptr));
    EXPECT_EQ(Bits(outcome.residuals), Bits(atEnd));
    EXPECT_EQ(outcome.linearParts[0].scale, central.LinearParts()[0].scale);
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

// At ASYM = 1 the random field at B vanishes (FB^2 = FA^2 (1 - ASYM) / (1 + ASYM) = 0) and has an
// infinite slope; a step above it makes FB^2 negative and its root invalid. The column is then the
// one-sided difference from ASYM itself to the step below: of the projected residuals with central
// differences, to the bit; of the simulated points, projected like every exact column, with exact
// derivatives. On a slope that grows without bound neither is the derivative, only its finite stand-in,
// and the two agree to the projection's curvature over the step (1e-3 of the column).
TEST(FitModel, OneSidedDifferenceAtTheEdgeOfTheModelsDomain)
{
    const FitLayout layout =
        OneSpectrumLayout({{"AJB", "3"}, {"DELTA", "6"}, {"ASYM", "0.9"}, {"FA", "0.5"}, {"COREL", "0.5"}},
                          {{"ASYM", &SimulationParameters::ASYM, 0.1}}, 200, 0.01);
    for (const Derivatives derivatives : {Derivatives::Central, Derivatives::Exact}) {
        FitModel model(layout, 2, derivatives);
        const std::size_t N = model.ResidualCount();
        std::vector<double> residuals(N), jacobian(N);
        ASSERT_TRUE(model.ProjectedResiduals(std::vector<double>{1.0}, residuals, jacobian.data()));

        double below = 0, above = 0;
        model.StepPoints(0, 1.0, below, above);
        ASSERT_EQ(above, 1.0 + 1e-6);
        std::vector<double> atOne(N), atBelow(N), atAbove(N);
        FitModel other(layout, 1, derivatives);
        ASSERT_TRUE(other.ProjectedResiduals(std::vector<double>{1.0}, atOne, nullptr));
        ASSERT_TRUE(other.ProjectedResiduals(std::vector<double>{below}, atBelow, nullptr));
        EXPECT_FALSE(other.ProjectedResiduals(std::vector<double>{above}, atAbove, nullptr));
        EXPECT_EQ(other.LastFailure().message, kInvalidOperationMessage);
        double largest = 0;
        for (double value : jacobian)
            largest = std::max(largest, std::fabs(value));
        ASSERT_GT(largest, 0);
        for (std::size_t i = 0; i < N; ++i) {
            const double difference = (atOne[i] - atBelow[i]) / (1.0 - below);
            if (derivatives == Derivatives::Central)
                EXPECT_EQ(jacobian[i], difference) << i;
            else
                EXPECT_NEAR(jacobian[i], difference, 1e-3 * largest) << i;
        }
        EXPECT_EQ(model.Failures(), 0u); // one side is enough
    }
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

// The fit finds all seven values of the two temperatures; the covariance has the layout's order. With
// the layout's blocks or without them, by exact derivatives or central differences, the fit ends at the
// same values with the same covariance: the covariance's arrow of blocks (each spectrum's own exchange
// time with its scale and baseline) gives what the dense inverse gives.
TEST(FitModel, TwoSpectraShareAnUnknownAndKeepTheirOwnScaleAndBaseline)
{
    std::vector<FitOutcome> outcomes;
    for (const bool blocks : {true, false})
        for (const Derivatives derivatives : {Derivatives::Exact, Derivatives::Central}) {
            FitControl control;
            control.derivatives = derivatives;
            outcomes.push_back(SolveFit(TwoTemperaturesLayout(blocks), std::vector<double>{7.5, 0.1, 0.04}, control));
        }
    const FitOutcome& outcome = outcomes[0];
    ASSERT_EQ(outcome.termination, FitTermination::Converged) << outcome.solverMessage;
    ASSERT_TRUE(outcome.covarianceAvailable) << outcome.covarianceNote;
    ASSERT_EQ(outcome.ValueCount(), 7u);
    const double truths[7] = {8,          kExchangeTimes[0], kExchangeTimes[1], kScales[0], kBaselines[0],
                              kScales[1], kBaselines[1]};
    auto valuesOf = [](const FitOutcome& o) {
        return std::vector<double>{o.unknowns[0],
                                   o.unknowns[1],
                                   o.unknowns[2],
                                   o.linearParts[0].scale,
                                   o.linearParts[0].baseline,
                                   o.linearParts[1].scale,
                                   o.linearParts[1].baseline};
    };
    const std::vector<double> values = valuesOf(outcome);
    for (std::size_t k = 0; k < 7; ++k) {
        const double error = std::sqrt(outcome.Covariance(k, k));
        EXPECT_GT(error, 0) << k;
        EXPECT_LT(error, 0.05 * std::fabs(truths[k])) << k;
        EXPECT_LE(std::fabs(values[k] - truths[k]), 3 * error) << k;
        for (std::size_t j = 0; j < 7; ++j)
            if (outcome.covariance.Kept(k, j)) {
                EXPECT_NEAR(outcome.Covariance(k, j), outcome.Covariance(j, k), 1e-12 * error * error);
            }
    }
    // The shared shift with everything; each spectrum's own values among themselves; what the two
    // spectra's own values share is not kept, as it would grow with the square of a series.
    for (std::size_t k = 0; k < 7; ++k)
        EXPECT_TRUE(outcome.covariance.Kept(0, k)) << k;
    EXPECT_TRUE(outcome.covariance.Kept(1, 3) && outcome.covariance.Kept(2, 6));
    EXPECT_FALSE(outcome.covariance.Kept(1, 2));
    EXPECT_FALSE(outcome.covariance.Kept(3, 5));
    EXPECT_TRUE(std::isnan(outcome.Covariance(1, 2)));
    EXPECT_EQ(outcome.residuals.size(), 700u); // both spectra's points, one after the other
    for (std::size_t o = 1; o < outcomes.size(); ++o) {
        ASSERT_TRUE(outcomes[o].covarianceAvailable) << o;
        const std::vector<double> other = valuesOf(outcomes[o]);
        for (std::size_t k = 0; k < 7; ++k) {
            const double error = std::sqrt(outcome.Covariance(k, k));
            EXPECT_NEAR(other[k], values[k], 1e-3 * error) << o << " " << k;
            for (std::size_t j = 0; j < 7; ++j)
                if (outcome.covariance.Kept(k, j)) {
                    EXPECT_NEAR(outcomes[o].Covariance(k, j), outcome.Covariance(k, j),
                                1e-4 * error * std::sqrt(outcome.Covariance(j, j)))
                        << o << " " << k << " " << j;
                }
        }
    }
}

// An allocation that fails inside the fit (here in the rule, on a worker's step) ends the fit with a
// message the batch tool and the window can show, not with the program.
TEST(FitModel, AllocationFailureEndsTheFitWithAMessage)
{
    FitLayout layout = TwoTemperaturesLayout(true);
    const ParametersOfSpectrum inner = layout.parametersOf;
    layout.parametersOf = [inner](std::span<const double> u, std::size_t s, SimulationParameters& p) {
        if (u[0] != 7.5)
            throw std::bad_alloc();
        inner(u, s, p);
    };
    for (const unsigned threads : {1u, 2u}) {
        FitControl control;
        control.threads = threads;
        try {
            SolveFit(layout, std::vector<double>{7.5, 0.1, 0.04}, control);
            FAIL() << "no error";
        } catch (const FitError& error) {
            EXPECT_STREQ(error.what(), "There is not enough memory for a fit of 700 points and 7 fitted values");
        }
    }
}

} // namespace
} // namespace velq
