// The single-spectrum fit as a window uses it: requests it refuses and their messages, the start
// values where the model fails, trial points where it fails (rejected steps), bounds, frequency
// ranges, progress and Cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FitFixtures.h"
#include "fit/Fit.h"
#include "fit/FitError.h"

namespace velq {
namespace {

// 300 points of the default AB quartet (AJB 2, DELTA 5) at 1 % noise, DELTA varied from 5.3.
FitRequest QuartetRequest()
{
    // AJB and DELTA are not overridden here, so the truth keeps their defaults, and DELTA = 5 is
    // the value the tests below expect a fit to return.
    const SimulationParameters truth = testing::ParametersWith({{"FA", "0.4"}, {"DV", "0.05"}});
    const std::vector<double> grid = testing::EvenGrid(-10, 10, 300);
    FitRequest request;
    // The last four arguments are scale 1.5, baseline -0.2, relative noise 0.01 and seed 11. The
    // curve is simulated with the request's own check boxes, so the fit computes the same kind of
    // spectrum that it is given.
    request.measured = testing::Measured(grid, testing::Simulated(truth, request.boxes, grid), 1.5, -0.2, 0.01, 11);
    // Starting from the truth and moving DELTA alone holds every parameter that is not varied at
    // its exact value; DELTA is then the only one that can pull the fit off.
    request.start = truth;
    request.start.DELTA = 5.3;
    // The two empty braces are the lower and the upper bound: an absent bound leaves that side
    // free.
    request.varied = {{"DELTA", {}, {}}};
    return request;
}

// One row of the refusal table: edit spoils an otherwise valid QuartetRequest, and message is the
// whole text expected, compared exactly. As edit is a plain function pointer, its lambdas cannot
// capture anything.
struct RefusedRequest {
    const char* name;
    void (*edit)(FitRequest&);
    const char* message;
};

// Each row starts from a fresh request, so a row sets only what provokes its own message. The name
// becomes part of the test's name and must therefore be unique and made of letters, digits or
// underscores.
const RefusedRequest kRefusedRequests[] = {
    {"EmptySpectrum", [](FitRequest& r) { r.measured.clear(); }, "The measured spectrum has no points"},
    {"PointNotANumber", [](FitRequest& r) { r.measured[1].intensity = std::nan(""); },
     "Measured point 2 is not a pair of finite numbers"},
    {"NoPointInTheRanges",
     [](FitRequest& r) {
         // The grid runs from -10 to 10, so the first range lies above it and the second stops 0.5
         // Hz short of its lower end.
         r.ranges = {{20, 30}, {-40, -10.5}};
     },
     "No measured point lies inside the fit ranges"},
    {"NothingVaried", [](FitRequest& r) { r.varied.clear(); }, "No parameter is varied: choose at least one to fit"},
    // A spectrum of one intensity fits with scale 0 at any parameters: refused before the fit starts
    // instead of "converging" with errors that are not numbers.
    {"AllZeroSpectrum",
     [](FitRequest& r) {
         for (MeasuredPoint& point : r.measured)
             point.intensity = 0;
     },
     "The spectrum is flat: every measured point has the intensity 0, so there are no lines to fit"},
    {"ConstantSpectrum",
     [](FitRequest& r) {
         for (MeasuredPoint& point : r.measured)
             point.intensity = -2.5;
     },
     "The spectrum is flat: every measured point has the intensity -2.5, so there are no lines to fit"},
    {"FlatInsideTheRanges",
     [](FitRequest& r) {
         // Only the points at 8 Hz and beyond are flattened; those between keep their lines. The
         // flatness test must therefore look at the points inside the ranges, not at the whole
         // spectrum.
         r.ranges = {{-10, -8}, {8, 10}};
         for (MeasuredPoint& point : r.measured)
             if (std::fabs(point.frequency) >= 8)
                 point.intensity = 0.25;
     },
     "The spectrum is flat: every measured point inside the fit ranges has the intensity 0.25, so there are no lines "
     "to fit"},
    {"UnknownName",
     [](FitRequest& r) {
         // DELTA stays in the list as a valid first entry: one bad name is enough to refuse the
         // request.
         r.varied.push_back({"SHIFT", {}, {}});
     },
     "'SHIFT' cannot be fitted: the fitted parameters are WO, AJB, DELTA, RFF, PHASE, DV, FA, COREL, ASYM, RT, QA, "
     "RJQ, DIPOLE"},
    {"ScaleIsNotAParameter",
     [](FitRequest& r) {
         // The scale is fitted in every request without being asked for and comes back under the
         // name "scale", so it cannot be chosen as a varied parameter.
         r.varied = {{"FNORM", {}, {}}};
     },
     "'FNORM' cannot be fitted: the fitted parameters are WO, AJB, DELTA, RFF, PHASE, DV, FA, COREL, ASYM, RT, QA, "
     "RJQ, DIPOLE"},
    {"SweepIsNotAParameter",
     [](FitRequest& r) {
         r.varied = {{"FINC", {}, {}}};
     },
     "'FINC' cannot be fitted: the fitted parameters are WO, AJB, DELTA, RFF, PHASE, DV, FA, COREL, ASYM, RT, QA, "
     "RJQ, DIPOLE"},
    {"VariedTwice",
     [](FitRequest& r) {
         // The second entry has a lower bound and the first has none: entries count as duplicates
         // by name, whatever their bounds.
         r.varied.push_back({"DELTA", 1.0, {}});
     },
     "DELTA is varied twice"},
    {"StartBelowLowerBound", [](FitRequest& r) { r.varied[0].lower = 6; },
     "The start value 5.3 of DELTA lies below its lower bound 6"},
    {"StartAboveUpperBound", [](FitRequest& r) { r.varied[0].upper = 5.25; },
     "The start value 5.3 of DELTA lies above its upper bound 5.25"},
    {"BoundsCrossed",
     [](FitRequest& r) {
         // The start value 5.3 also lies below 6 and above 4, so this message appears only if the
         // order of the bounds is checked before the start value is compared with them.
         r.varied[0].lower = 6;
         r.varied[0].upper = 4;
     },
     "The lower bound 6 of DELTA must lie below its upper bound 4"},
    {"BoundNotFinite", [](FitRequest& r) { r.varied[0].upper = INFINITY; },
     "The bounds of DELTA must be finite numbers"},
    {"CommaInTheMessage",
     [](FitRequest& r) {
         // The separator applies to every number in the message, the start value as well as the
         // bound.
         r.decimalSeparator = ',';
         r.varied[0].lower = 5.5;
     },
     "The start value 5,3 of DELTA lies below its lower bound 5,5"},
    {"FewerPointsThanValues",
     [](FitRequest& r) {
         // The 300 points are 20 / 299 = 0.0669 Hz apart, so those nearest the centre lie at about
         // +-0.033, +-0.100 and +-0.167, and this range holds four. DELTA, AJB, scale and baseline
         // are four values too: equality is already refused, since it leaves no degree of freedom
         // for the noise.
         r.ranges = {{-0.101, 0.101}};
         r.varied = {{"DELTA", {}, {}}, {"AJB", {}, {}}};
     },
     "4 measured points are fitted for 4 fitted values (the varied parameters, the scale and the baseline): the fit "
     "needs more points than values"},
    {"ModelFailsAtTheStart", [](FitRequest& r) { r.start.RT = 0; },
     "The model cannot be computed at the start values: Floating point division by zero"},
    {"FlatAtTheStart",
     [](FitRequest& r) {
         // Density-matrix mode with no component chosen observes nothing.
         r.boxes.densityMatrixSelect = true;
         r.boxes.density.fill(false);
     },
     "The simulated spectrum is flat over the fitted points at the start values, so its scale and baseline cannot be "
     "fitted"},
};

class RefusedFit : public ::testing::TestWithParam<RefusedRequest> {};

// FAIL covers a request that is accepted. An exception of another type is not caught here and
// fails the test as well.
TEST_P(RefusedFit, ThrowsItsMessage)
{
    FitRequest request = QuartetRequest();
    GetParam().edit(request);
    try {
        FitSpectrum(request);
        FAIL() << "no error";
    } catch (const FitError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedFit, ::testing::ValuesIn(kRefusedRequests),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FitRequest, FittedOnePointFewerIsRefusedAndOneMoreRuns)
{
    // The range [-0.101, 0.101] holds 4 points for DELTA, scale and baseline: 3 values, so it runs,
    // and exactly its points are used.
    FitRequest request = QuartetRequest();
    request.ranges = {{0.101, -0.101}}; // either order
    const FitResult result = FitSpectrum(request);
    EXPECT_EQ(result.usedPoints, 4u);
    // Counts the flags of the single points, so that the total in usedPoints is checked against
    // the points actually marked.
    std::size_t used = 0;
    for (const FittedPoint& point : result.points)
        used += point.used;
    EXPECT_EQ(used, 4u);
}

// An asymmetry near 1 fitted from far below within wide bounds: Gauss-Newton steps overshoot to
// ASYM > 1, where FB^2 = FA^2 (1 - ASYM) / (1 + ASYM) is negative and its root invalid. Those trial
// points are rejected steps; the fit goes on with shorter ones and ends at the truth.
TEST(FitRequest, ModelFailureAtATrialPointIsARejectedStep)
{
    // With FA = 0.5, FB^2 is 0.25 * 0.02 / 1.98 = 0.0025 at the true asymmetry 0.98 and 0.25 * 0.7
    // / 1.3 = 0.135 at the start 0.3. The truth is only 0.02 away from the edge of the domain,
    // which a long step easily crosses.
    const SimulationParameters truth = testing::ParametersWith(
        {{"AJB", "3"}, {"DELTA", "6"}, {"ASYM", "0.98"}, {"FA", "0.5"}, {"DV", "0.05"}, {"COREL", "0.5"}});
    const std::vector<double> grid = testing::EvenGrid(-10, 10, 300);
    FitRequest request;
    request.measured = testing::Measured(grid, testing::Simulated(truth, request.boxes, grid), 2, 0.1, 0.01, 3);
    request.start = truth;
    request.start.ASYM = 0.3;
    // Bounds far wider than the asymmetry's domain, so that the steps may leave it; the local fit only.
    request.varied = {{"ASYM", -10.0, 10.0}};
    request.starts = 1;
    const FitResult result = FitSpectrum(request);
    // Without at least one rejected step the fit would never have left the domain, and the checks
    // below would say nothing about recovery from a failing model.
    EXPECT_GT(result.rejectedSteps, 0u);
    ASSERT_TRUE(result.converged) << result.solverMessage;
    EXPECT_LT(result.Value("ASYM").value, 1);
    EXPECT_LE(std::fabs(result.Value("ASYM").value - 0.98), 3 * result.Value("ASYM").error);
}

// One bounded fit of DELTA, whose true value is 5. The sign of side tells which bound stops it: +1
// upper, -1 lower, 0 none. The field end is compared only when side is not 0.
struct BoundCase {
    const char* name;
    std::optional<double> lower, upper;
    double start;
    double end;
    int side;
    const char* note;
};

// The upper bound 4.8 and the lower bound 5.3 both shut out the truth 5, so those fits run into
// them from 4.5 and 5.6. Bounds 4 and 6 enclose it and must leave no mark.
const BoundCase kBoundCases[] = {
    {"Upper", {}, 4.8, 4.5, 4.8, +1, "Ended on its upper bound: the standard error does not hold there"},
    {"Lower", 5.3, {}, 5.6, 5.3, -1, "Ended on its lower bound: the standard error does not hold there"},
    {"Inside", 4, 6, 5.3, 0, 0, ""},
};

class FitBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(FitBound, ValueEndingOnABoundIsMarked)
{
    const BoundCase& c = GetParam();
    FitRequest request = QuartetRequest();
    request.start.DELTA = c.start;
    // AJB is varied without bounds to show that the mark and the note belong to the single value,
    // not to the whole fit.
    request.varied = {{"DELTA", c.lower, c.upper}, {"AJB", {}, {}}};
    request.starts = 1; // the local fit from the start, which the bound stops
    const FitResult result = FitSpectrum(request);
    const FittedValue& delta = result.Value("DELTA");
    // A stopped value must equal its bound exactly, without a tolerance; a free one is judged by
    // its standard error.
    if (c.side != 0)
        EXPECT_EQ(delta.value, c.end);
    else
        EXPECT_NEAR(delta.value, 5, 3 * delta.error);
    EXPECT_EQ(delta.boundSide, c.side);
    EXPECT_EQ(delta.note, c.note);
    EXPECT_EQ(result.Value("AJB").boundSide, 0);
    EXPECT_EQ(result.Value("AJB").note, "");
}

INSTANTIATE_TEST_SUITE_P(Table, FitBound, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FitRequest, PointsOutsideTheRangesDoNotCountButAreReported)
{
    FitRequest request = QuartetRequest();
    // Spikes at the edges, outside both ranges, would ruin a fit of the whole spectrum.
    for (MeasuredPoint& point : request.measured)
        if (std::fabs(point.frequency) > 9 || std::fabs(point.frequency) < 0.5)
            point.intensity += 1000;
    // The second range is given upper end first. The gap between the two also leaves out the
    // spikes raised around the centre.
    request.ranges = {{-9, -0.5}, {9, 0.5}};
    const FitResult result = FitSpectrum(request);
    ASSERT_TRUE(result.converged) << result.solverMessage;
    EXPECT_NEAR(result.Value("DELTA").value, 5, 3 * result.Value("DELTA").error);

    ASSERT_EQ(result.points.size(), request.measured.size());
    std::size_t used = 0;
    double sumSquares = 0;
    for (std::size_t i = 0; i < result.points.size(); ++i) {
        const FittedPoint& point = result.points[i];
        const double f = request.measured[i].frequency;
        EXPECT_EQ(point.frequency, f);
        EXPECT_EQ(point.measured, request.measured[i].intensity);
        EXPECT_EQ(point.used, std::fabs(f) <= 9 && std::fabs(f) >= 0.5) << f;
        // Residuals are measured minus fitted, also for points that were not used.
        EXPECT_EQ(point.residual, point.measured - point.fitted);
        if (point.used) {
            ++used;
            sumSquares += point.residual * point.residual;
        } else {
            EXPECT_GT(point.residual, 900) << f; // the spike, with the fitted curve beneath it
        }
    }
    EXPECT_EQ(result.usedPoints, used);
    // The mean is taken over the number of used points, not over the degrees of freedom.
    EXPECT_NEAR(result.rmsResidual, std::sqrt(sumSquares / static_cast<double>(used)), 1e-12 * result.rmsResidual);
}

TEST(FitRequest, ProgressSeesEveryIterationWithAFallingCost)
{
    FitRequest request = QuartetRequest();
    request.varied = {{"DELTA", {}, {}}, {"AJB", {}, {}}};
    request.starts = 1; // one local fit: its iterations one by one
    std::vector<int> iterations;
    std::vector<double> costs;
    // Returning true lets the fit go on. The callback holds references to both vectors, which
    // outlive the call to FitSpectrum.
    request.control.progress = [&](int iteration, double cost) {
        iterations.push_back(iteration);
        costs.push_back(cost);
        return true;
    };
    const FitResult result = FitSpectrum(request);
    ASSERT_TRUE(result.converged);
    // The callback is also called once for the start values, as iteration 0: a fit of five
    // iterations reports 0 to 5, six calls.
    ASSERT_EQ(static_cast<int>(iterations.size()), result.iterations + 1);
    for (std::size_t k = 0; k < iterations.size(); ++k)
        EXPECT_EQ(iterations[k], static_cast<int>(k));
    // Equal neighbours are allowed, so an iteration may leave the cost where it was, but none may
    // raise it.
    for (std::size_t k = 1; k < costs.size(); ++k)
        EXPECT_LE(costs[k], costs[k - 1]);
    // The solver's cost is half the sum of squared residuals, and rms^2 times the number of points
    // gives that sum back: 300 points with an rms of 0.02 make 0.12, a cost of 0.06.
    const double finalCost = result.rmsResidual * result.rmsResidual * static_cast<double>(result.usedPoints) / 2;
    EXPECT_NEAR(costs.back(), finalCost, 1e-9 * finalCost);
}

TEST(FitRequest, CancelEndsWithTheLastIterationsValues)
{
    FitRequest request = QuartetRequest();
    request.start.DELTA = 5.6;
    std::vector<double> costs;
    // Cancelled at the first iteration that lowered the cost.
    request.control.progress = [&](int, double cost) {
        costs.push_back(cost);
        // The first call compares the cost with itself and goes on; the first call with a
        // different cost returns false and cancels.
        return cost == costs.front();
    };
    const FitResult result = FitSpectrum(request);
    EXPECT_EQ(result.termination, FitTermination::Cancelled);
    EXPECT_FALSE(result.converged);
    EXPECT_STREQ(TerminationText(result.termination), "Cancelled");
    ASSERT_GE(costs.size(), 2u);
    EXPECT_EQ(result.iterations, static_cast<int>(costs.size()) - 1);
    // Moved by that iteration, and ended at the cost the callback was shown, short of the minimum.
    EXPECT_NE(result.Value("DELTA").value, 5.6);
    const double cost = result.rmsResidual * result.rmsResidual * static_cast<double>(result.usedPoints) / 2;
    EXPECT_NEAR(cost, costs.back(), 1e-9 * cost);
    // QuartetRequest uses the same seed each time, so this complete fit sees the same noise and
    // its residual can be compared with that of the cancelled one.
    const FitResult full = FitSpectrum(QuartetRequest());
    EXPECT_GT(result.rmsResidual, full.rmsResidual);
}

TEST(FitRequest, IterationLimitIsNoConvergence)
{
    FitRequest request = QuartetRequest();
    request.start.DELTA = 5.6;
    // One iteration from 5.6 is too few to meet the convergence criteria, so the limit ends the
    // fit.
    request.control.maxIterations = 1;
    const FitResult result = FitSpectrum(request);
    EXPECT_EQ(result.termination, FitTermination::NoConvergence);
    EXPECT_FALSE(result.converged);
    EXPECT_EQ(result.iterations, 1);
    EXPECT_FALSE(result.solverMessage.empty());
}

TEST(FitRequest, ResultHoldsTheStartParametersWithTheFittedOnes)
{
    FitRequest request = QuartetRequest();
    // AJB is put first to show that the values come back in the order of the request, followed by
    // scale and baseline.
    request.varied = {{"AJB", {}, {}}, {"DELTA", {}, {}}};
    const FitResult result = FitSpectrum(request);
    ASSERT_EQ(result.values.size(), 4u);
    EXPECT_EQ(result.values[0].name, "AJB");
    EXPECT_EQ(result.values[1].name, "DELTA");
    EXPECT_EQ(result.values[2].name, "scale");
    EXPECT_EQ(result.values[3].name, "baseline");
    // The expected set is the start with the two fitted values put in; the loop over the table
    // then also catches a parameter that was changed without being varied.
    SimulationParameters expected = request.start;
    expected.AJB = result.values[0].value;
    expected.DELTA = result.values[1].value;
    for (const ParameterInfo& info : kParameterTable)
        EXPECT_EQ(result.parameters.*info.member, expected.*info.member) << info.name;
    // A correlation matrix: unit diagonal, symmetric, entries within [-1, 1].
    ASSERT_TRUE(result.errorsAvailable);
    // The matrix covers all four values, scale and baseline included, in the order of
    // result.values.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(result.Correlation(i, i), 1, 1e-12);
        for (std::size_t j = 0; j < 4; ++j) {
            EXPECT_NEAR(result.Correlation(i, j), result.Correlation(j, i), 1e-12);
            EXPECT_LE(std::fabs(result.Correlation(i, j)), 1 + 1e-12);
        }
    }
}

TEST(FitRequest, ParameterThatDoesNotChangeTheSpectrumHasNoErrors)
{
    // RJQ scales the scalar relaxation at B, which QA = 0 switches off: the Jacobian has a zero column.
    FitRequest request = QuartetRequest();
    // A zero column makes the normal matrix singular, so it has no inverse to take standard errors
    // from.
    request.varied = {{"DELTA", {}, {}}, {"RJQ", {}, {}}};
    const FitResult result = FitSpectrum(request);
    EXPECT_FALSE(result.errorsAvailable);
    EXPECT_EQ(result.errorsNote, "No standard errors: the fitted values are not all determined by the spectrum (a "
                                 "varied parameter does not change it, or two change it alike)");
    // The errors are withheld as a whole: even DELTA, which the spectrum does determine, gets NaN.
    EXPECT_TRUE(std::isnan(result.Value("DELTA").error));
    EXPECT_TRUE(std::isnan(result.Correlation(0, 1)));
    // The fitted value itself still holds. Its error is NaN and cannot serve as the tolerance,
    // hence the fixed 0.05.
    EXPECT_NEAR(result.Value("DELTA").value, 5, 0.05);
}

} // namespace
} // namespace velq
