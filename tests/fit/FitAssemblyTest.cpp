// What the single fit and the series report from the solver's outcome: a result holding a number
// that is not finite is never reported as converged, whatever the solver said.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fit/FitAssembly.h"

namespace velq {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr const char* kSolverSaid = "Function tolerance reached.";

// Two unknowns, one spectrum's scale and baseline, errors available: a fit that converged.
FitOutcome ConvergedOutcome()
{
    FitOutcome outcome;
    outcome.unknowns = {5.2, 0.01};
    outcome.linearParts = {{1.5, -0.2}};
    outcome.covariance = ValueCovariance::Dense(4);
    outcome.covariance.Fill(0);
    for (std::size_t k = 0; k < 4; ++k)
        outcome.covariance.Set(k, k, 1e-4 * static_cast<double>(k + 1));
    outcome.covarianceAvailable = true;
    outcome.residuals.assign(300, 0.01);
    outcome.cost = 0.015;
    outcome.reducedChiSquare = 1e-4;
    outcome.iterations = 7;
    outcome.termination = FitTermination::Converged;
    outcome.solverMessage = kSolverSaid;
    return outcome;
}

struct NonFiniteCase {
    const char* name;
    void (*poison)(FitOutcome&);
    const char* why; // the solver message then reads "The result is not finite: <why> (the solver: ...)"
};

const NonFiniteCase kNonFinite[] = {
    {"FittedValue", [](FitOutcome& o) { o.unknowns[1] = kNan; }, "fitted value 2 is nan"},
    {"InfiniteFittedValue", [](FitOutcome& o) { o.unknowns[0] = -kInf; }, "fitted value 1 is -inf"},
    {"Scale", [](FitOutcome& o) { o.linearParts[0].scale = kInf; }, "the scale or baseline is not a finite number"},
    {"Baseline", [](FitOutcome& o) { o.linearParts[0].baseline = kNan; },
     "the scale or baseline is not a finite number"},
    {"ReducedChiSquare", [](FitOutcome& o) { o.reducedChiSquare = kNan; }, "the reduced chi-square is nan"},
    {"Cost", [](FitOutcome& o) { o.cost = kInf; }, "the RMS residual is inf"},
    {"Covariance", [](FitOutcome& o) { o.covariance.Set(1, 2, kInf); }, "the covariance holds inf"},
    {"Variance", [](FitOutcome& o) { o.covariance.Set(1, 1, kNan); }, "the covariance holds nan"},
};

class NonFiniteOutcome : public ::testing::TestWithParam<NonFiniteCase> {};

TEST_P(NonFiniteOutcome, IsAFailureThatSaysWhy)
{
    FitOutcome outcome = ConvergedOutcome();
    ASSERT_TRUE(SummaryOf(outcome).converged);
    GetParam().poison(outcome);
    const FitSummary summary = SummaryOf(outcome);
    EXPECT_FALSE(summary.converged);
    EXPECT_EQ(summary.termination, FitTermination::Failure);
    EXPECT_EQ(summary.solverMessage,
              std::string("The result is not finite: ") + GetParam().why + " (the solver: " + kSolverSaid + ")");
}

INSTANTIATE_TEST_SUITE_P(Table, NonFiniteOutcome, ::testing::ValuesIn(kNonFinite),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FitSummary, ErrorsThatAreNotThereAndACancelledFitKeepTheirReport)
{
    // Without a covariance the errors are not numbers by design, and the summary says there are none.
    FitOutcome withoutErrors = ConvergedOutcome();
    withoutErrors.covarianceAvailable = false;
    withoutErrors.covarianceNote = "The Jacobian is rank deficient";
    withoutErrors.covariance.Fill(kNan);
    const FitSummary summary = SummaryOf(withoutErrors);
    EXPECT_TRUE(summary.converged);
    EXPECT_EQ(summary.solverMessage, kSolverSaid);
    EXPECT_FALSE(summary.errorsAvailable);

    // A cancelled fit is reported as cancelled, whatever it had reached.
    FitOutcome cancelled = ConvergedOutcome();
    cancelled.termination = FitTermination::Cancelled;
    cancelled.unknowns[0] = kNan;
    EXPECT_EQ(SummaryOf(cancelled).termination, FitTermination::Cancelled);
    EXPECT_EQ(SummaryOf(cancelled).solverMessage, kSolverSaid);
}

// What a series derives from the outcome (rates, activation parameters) is held to the same rule.
struct DerivedCase {
    const char* name;
    double value;
    double error;
    bool converged;
    const char* message;
};

const DerivedCase kDerived[] = {
    {"Finite", 48.1, 0.13, true, kSolverSaid},
    {"WithoutAnError", 48.1, kNan, true, kSolverSaid},
    {"ValueNotANumber", kNan, 0.13, false,
     "The result is not finite: dH is nan (the solver: Function tolerance reached.)"},
    {"ValueInfinite", kInf, 0.13, false,
     "The result is not finite: dH is inf (the solver: Function tolerance reached.)"},
    {"InfiniteError", 48.1, kInf, false,
     "The result is not finite: the standard error of dH is inf (the solver: Function tolerance reached.)"},
};

class DerivedResult : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(DerivedResult, ConvergesOnlyWhenFinite)
{
    FitSummary summary = SummaryOf(ConvergedOutcome());
    RefuseNonFinite(summary, "dH", GetParam().value, GetParam().error);
    EXPECT_EQ(summary.converged, GetParam().converged);
    EXPECT_EQ(summary.solverMessage, GetParam().message);
    // The first reason stays: a second value that is not finite does not replace it.
    if (!GetParam().converged) {
        RefuseNonFinite(summary, "dS", kNan, 0);
        EXPECT_EQ(summary.solverMessage, GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DerivedResult, ::testing::ValuesIn(kDerived),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velq
