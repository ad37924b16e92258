// The fit as a chemist needs to trust it: the same answer from rough starts, mirror images told
// once, intervals that hold the truth as often as they say, and warnings where the spectrum does not
// determine what is asked of it. The spectra are the model's own, and those of the closed-form
// lineshape of a coupled AB pair under exchange (FitFixtures.h), which the model did not make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "FitFixtures.h"
#include "fit/Fit.h"
#include "fit/FitDiagnostics.h"
#include "fit/FitError.h"

namespace velq {
namespace {

// Near coalescence: lines 5 Hz apart, J 2 Hz, an exchange time of 60 ms, 0.5 Hz lines, 1 % noise.
constexpr double kTrueRT = 0.06, kTrueDelta = 5, kTrueJ = 2;

std::vector<MeasuredPoint> ClosedFormCoalescence(std::uint64_t seed, double rt = kTrueRT, double noise = 0.01)
{
    const std::vector<double> grid = testing::EvenGrid(-10, 10, 2001);
    // The model's window and random field as a line width: 1/T2 = 2 FA^2 + pi DV.
    const double width = (2 * 0.1 * 0.1 + std::numbers::pi * 0.5) / std::numbers::pi;
    std::vector<double> curve;
    for (double nu : grid)
        curve.push_back(testing::CoupledAbExchange(nu, kTrueDelta / 2, -kTrueDelta / 2, kTrueJ, 1 / rt, width));
    return testing::Measured(grid, curve, 3, 0.02, noise, seed);
}

FitRequest CoalescenceRequest(double rt, double delta, double j, std::uint64_t seed = 7)
{
    FitRequest request;
    request.measured = ClosedFormCoalescence(seed);
    request.start = testing::ParametersWith({{"DV", "0.5"}});
    request.start.RT = rt;
    request.start.DELTA = delta;
    request.start.AJB = j;
    request.varied = {{"RT", {}, {}}, {"DELTA", {}, {}}, {"AJB", {}, {}}};
    return request;
}

bool Holds(const FittedValue& value, double truth, const ValueInterval& interval)
{
    return value.intervalsAvailable && (!interval.low || *interval.low <= truth) &&
           (!interval.high || truth <= *interval.high);
}

// The model's spectrum at exchange time `rt` (the other parameters the defaults, 0.5 Hz lines) on
// `points` points from -10 to 10 Hz, scaled, on a baseline, with noise of a fraction of its height,
// and a fit of `varied` from the truth with RT at `startRT`.
FitRequest ModelSpectrumRequest(const char* rt, double startRT, std::size_t points, double scale, double baseline,
                                std::uint64_t seed, std::vector<VariedParameter> varied)
{
    FitRequest request;
    const std::vector<double> grid = testing::EvenGrid(-10, 10, points);
    const SimulationParameters truth = testing::ParametersWith({{"RT", rt}, {"DV", "0.5"}});
    request.measured =
        testing::Measured(grid, testing::Simulated(truth, request.boxes, grid), scale, baseline, 0.01, seed);
    request.start = truth;
    request.start.RT = startRT;
    request.varied = std::move(varied);
    return request;
}

struct RoughStart {
    const char* name;
    double rt, delta, j;
};

// A decade and more off on either side of the exchange time, with the shift and the coupling true,
// off, or of the wrong sign: the local fit alone ends at a negative exchange time from the first and
// short of the minimum from the third.
const RoughStart kRoughStarts[] = {
    {"Near", 0.12, 4.6, 2.3},
    {"RTADecadeAbove", 0.5, 5, 2},
    {"RTADecadeBelow", 0.006, 5, 2},
    {"AllOff", 0.002, 8, 4},
    {"MirroredShiftAndCoupling", 0.5, -4, -2.5},
};

class RoughStartFit : public ::testing::TestWithParam<RoughStart> {};

TEST_P(RoughStartFit, FindsTheTruthOfTheClosedForm)
{
    const RoughStart& c = GetParam();
    const FitResult result = FitSpectrum(CoalescenceRequest(c.rt, c.delta, c.j));
    ASSERT_TRUE(result.converged) << result.solverMessage;
    EXPECT_EQ(result.errorMethod, ErrorMethod::Profile);
    for (auto [name, truth] : {std::pair{"RT", kTrueRT}, {"DELTA", kTrueDelta}, {"AJB", kTrueJ}}) {
        const FittedValue& v = result.Value(name);
        EXPECT_GT(v.value, 0) << name << ": reported in the convention DELTA >= 0, AJB >= 0";
        EXPECT_TRUE(Holds(v, truth, v.interval95))
            << name << " = " << v.value << ", 95 % from " << v.interval95.low.value_or(-1) << " to "
            << v.interval95.high.value_or(-1);
        EXPECT_LT(std::fabs(v.value - truth), 0.1 * truth) << name;
    }
    EXPECT_GT(result.searchPoints, 100u);
    EXPECT_GT(result.localFits, 1);
}

INSTANTIATE_TEST_SUITE_P(Starts, RoughStartFit, ::testing::ValuesIn(kRoughStarts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RoughStartFit, OneStartIsTheLocalFitAlone)
{
    FitRequest request = CoalescenceRequest(0.12, 4.6, 2.3);
    request.starts = 1;
    const FitResult result = FitSpectrum(request);
    EXPECT_EQ(result.localFits, 1);
    EXPECT_EQ(result.searchPoints, 0u);
    EXPECT_EQ(result.totalIterations, result.iterations);
    ASSERT_TRUE(result.converged);
    EXPECT_NEAR(result.Value("RT").value, kTrueRT, 3 * result.Value("RT").error);
}

TEST(MirrorImages, ASignTheUserFixesIsKept)
{
    FitRequest request = CoalescenceRequest(0.07, 4.8, -1.8);
    request.varied[2] = {"AJB", -5.0, -0.5};
    const FitResult result = FitSpectrum(request);
    ASSERT_TRUE(result.converged);
    EXPECT_NEAR(result.Value("AJB").value, -kTrueJ, 0.2);
}

// The labels A and B exchanged: the shift difference reversed and, with asymmetric random fields,
// A's field becomes B's and the asymmetry changes sign. A fit that ends there is reported in the
// convention, the fields exchanged to match.
TEST(MirrorImages, ExchangedLabelsAreReportedWithAPositiveShift)
{
    const SimulationParameters truth =
        testing::ParametersWith({{"AJB", "3"}, {"DELTA", "6"}, {"FA", "0.5"}, {"ASYM", "0.4"}, {"DV", "0.05"}});
    const std::vector<double> grid = testing::EvenGrid(-10, 10, 400);
    FitRequest request;
    request.measured = testing::Measured(grid, testing::Simulated(truth, request.boxes, grid), 2, 0.1, 0.002, 5);
    request.start = truth;
    // The image of the truth, a little off.
    request.start.DELTA = -5.9;
    request.start.ASYM = -0.38;
    request.start.FA = 0.5 * std::sqrt(0.6 / 1.4) * 1.02;
    request.varied = {{"DELTA", {}, {}}, {"FA", {}, {}}, {"ASYM", {}, {}}};
    request.starts = 1;
    request.errors = ErrorMethod::Covariance;
    const FitResult result = FitSpectrum(request);
    ASSERT_TRUE(result.converged);
    for (auto [name, value] : {std::pair{"DELTA", 6.0}, {"FA", 0.5}, {"ASYM", 0.4}})
        EXPECT_NEAR(result.Value(name).value, value, 4 * result.Value(name).error) << name;
}

// The 95 % profile intervals hold the truth in about 95 % of seeded repetitions, the 68 % ones in
// about 68 %. With 40 repetitions and two values, 80 trials: 95 % gives 76 on average with a spread
// of 2, 68 % gives 54 with a spread of 4; the bands allow three spreads and more.
TEST(ProfileIntervals, HoldTheTruthAsOftenAsTheySay)
{
    const SimulationParameters truth =
        testing::ParametersWith({{"AJB", "2"}, {"DELTA", "6"}, {"RT", "0.08"}, {"DV", "0.3"}});
    const std::vector<double> grid = testing::EvenGrid(-10, 10, 301);
    const std::vector<double> curve = testing::Simulated(truth, CheckBoxStates{}, grid);
    int held95 = 0, held68 = 0, trials = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        FitRequest request;
        request.measured = testing::Measured(grid, curve, 1, 0, 0.02, seed);
        request.start = truth;
        request.start.RT = 0.1;
        request.start.DELTA = 5.5;
        request.varied = {{"RT", {}, {}}, {"DELTA", {}, {}}};
        request.starts = 1;
        const FitResult result = FitSpectrum(request);
        ASSERT_TRUE(result.converged) << "seed " << seed;
        for (auto [name, value] : {std::pair{"RT", truth.RT}, {"DELTA", truth.DELTA}}) {
            const FittedValue& v = result.Value(name);
            held95 += Holds(v, value, v.interval95);
            held68 += Holds(v, value, v.interval68);
            ++trials;
        }
    }
    EXPECT_GE(held95, 70) << "of " << trials;
    EXPECT_GE(held68, 42) << "of " << trials;
    EXPECT_LE(held68, 66) << "of " << trials;
}

// Far past coalescence the single line fixes the exchange broadening, which goes as DELTA^2 RT: the
// two are not determined apart, and the warning says which combination is.
TEST(FitWarnings, FastExchangeNamesTheCombinationThatIsDetermined)
{
    const FitResult result =
        FitSpectrum(ModelSpectrumRequest("0.01", 0.02, 801, 1, 0, 3, {{"RT", {}, {}}, {"DELTA", {}, {}}}));
    const auto found = std::find_if(result.warnings.begin(), result.warnings.end(), [](const std::string& w) {
        return w.starts_with("RT and DELTA are not determined apart by this spectrum") &&
               w.find("only DELTA^2 RT is; fix one of them") != std::string::npos;
    });
    EXPECT_NE(found, result.warnings.end()) << (result.warnings.empty() ? "" : result.warnings.front());
}

// With the coupling varied too, fast exchange leaves it hardly determined, and a profile's refits
// crept along it: the exchange time's interval closed just below the best value, far above the
// truth, although the truth fits as well. Along the ridge of DELTA^2 RT nothing bounds the two
// apart, so their intervals hold the truth and open to one side.
TEST(FitIntervals, FastExchangeIntervalsFollowTheRidgeOfTheCombination)
{
    const FitRequest request =
        ModelSpectrumRequest("0.01", 0.1, 2001, 3, 0.02, 1, {{"RT", {}, {}}, {"DELTA", {}, {}}, {"AJB", {}, {}}});
    const SimulationParameters truth = testing::ParametersWith({{"RT", "0.01"}, {"DV", "0.5"}});
    const FitResult result = FitSpectrum(request);
    for (const auto& [name, value] : {std::pair{"RT", truth.RT}, std::pair{"DELTA", truth.DELTA}}) {
        const FittedValue& fitted = result.Value(name);
        EXPECT_TRUE(Holds(fitted, value, fitted.interval95)) << name << " " << fitted.value;
    }
    EXPECT_FALSE(result.Value("RT").interval95.low) << *result.Value("RT").interval95.low;
    EXPECT_FALSE(result.Value("DELTA").interval95.high) << *result.Value("DELTA").interval95.high;
}

// In slow exchange the broadening lies below the noise: the spectrum sets a lower limit on the
// exchange time and nothing above it, which a symmetric covariance band cannot say.
TEST(FitWarnings, SlowExchangeGivesAnIntervalOpenAbove)
{
    const FitResult result = FitSpectrum(
        ModelSpectrumRequest("800", 300, 801, 1, 0, 4, {{"RT", {}, {}}, {"DELTA", {}, {}}, {"AJB", {}, {}}}));
    const FittedValue& rt = result.Value("RT");
    ASSERT_TRUE(rt.intervalsAvailable);
    EXPECT_FALSE(rt.interval95.high.has_value());
    ASSERT_TRUE(rt.interval95.low.has_value());
    EXPECT_GT(*rt.interval95.low, 10);
    EXPECT_LT(*rt.interval95.low, 800);
    EXPECT_NE(
        std::find_if(result.warnings.begin(), result.warnings.end(),
                     [](const std::string& w) { return w.starts_with("The spectrum sets only a lower limit on RT"); }),
        result.warnings.end());
}

// The noise of a signal-free range: the chi-square then tests the model, near 1 for the true one, and
// the information criteria are the chi-square plus the penalties of the fitted values.
TEST(FitStatistics, ANoiseRangeGivesTheNoiseAndAChiSquareNearOne)
{
    const SimulationParameters truth = testing::ParametersWith({{"AJB", "2"}, {"DELTA", "5"}, {"DV", "0.1"}});
    const std::vector<double> grid = testing::EvenGrid(-30, 10, 2001);
    const std::vector<double> curve = testing::Simulated(truth, CheckBoxStates{}, grid);
    const double sigma = 0.01 * 2 * testing::LargestMagnitude(curve);
    FitRequest request;
    request.measured = testing::Measured(grid, curve, 2, 0.5, 0.01, 9);
    request.start = truth;
    request.varied = {{"DELTA", {}, {}}, {"AJB", {}, {}}};
    request.noiseRange = FrequencyRange{-30, -15};
    const FitResult result = FitSpectrum(request);
    EXPECT_TRUE(result.noiseGiven);
    EXPECT_NEAR(result.noise / sigma, 1, 0.1);
    EXPECT_NEAR(result.reducedChiSquare, 1, 0.1);
    const double k = static_cast<double>(result.fittedValues);
    EXPECT_EQ(result.fittedValues, 4u);
    EXPECT_DOUBLE_EQ(result.aic, result.chiSquare + 2 * k);
    EXPECT_DOUBLE_EQ(result.bic, result.chiSquare + k * std::log(static_cast<double>(result.usedPoints)));
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
}

// Points whose noise differs (25 times larger on one side of the spectrum) weighted by their standard
// deviations: the chi-square is then near 1 for the true model, the errors describe the scatter of
// repeated fits, and that scatter is far smaller than the unweighted fit's, which gives the noisy
// points as much say as the quiet ones.
TEST(FitStatistics, PointsWithTheirOwnStandardDeviationsAreWeightedByThem)
{
    const SimulationParameters truth =
        testing::ParametersWith({{"AJB", "2"}, {"DELTA", "6"}, {"RT", "0.08"}, {"DV", "0.3"}});
    const std::vector<double> grid = testing::EvenGrid(-10, 10, 401);
    const std::vector<double> curve = testing::Simulated(truth, CheckBoxStates{}, grid);
    const double peak = testing::LargestMagnitude(curve);
    double sumSquares = 0, weightedError = 0, unweightedError = 0;
    int count = 0;
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        testing::GaussianNoise gauss(seed);
        FitRequest weighted, unweighted;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            // Quiet on the left, noisy on the right.
            const double sigma = peak * (grid[i] < 0 ? 0.002 : 0.05);
            const double y = curve[i] + sigma * gauss.Next();
            weighted.measured.push_back({grid[i], y, sigma});
            unweighted.measured.push_back({grid[i], y});
        }
        for (FitRequest* request : {&weighted, &unweighted}) {
            request->start = truth;
            request->start.RT = 0.1;
            request->varied = {{"RT", {}, {}}, {"DELTA", {}, {}}};
            request->starts = 1;
            request->errors = ErrorMethod::Covariance;
        }
        const FitResult w = FitSpectrum(weighted), u = FitSpectrum(unweighted);
        ASSERT_TRUE(w.converged && u.converged) << seed;
        EXPECT_TRUE(w.noiseGiven);
        EXPECT_EQ(w.noiseSource, "the standard deviations of the points");
        EXPECT_NEAR(w.reducedChiSquare, 1, 0.2) << seed;
        for (auto [name, value] : {std::pair{"RT", truth.RT}, {"DELTA", truth.DELTA}}) {
            const double z = (w.Value(name).value - value) / w.Value(name).error;
            sumSquares += z * z;
            ++count;
        }
        weightedError += (w.Value("RT").value - truth.RT) * (w.Value("RT").value - truth.RT);
        unweightedError += (u.Value("RT").value - truth.RT) * (u.Value("RT").value - truth.RT);
    }
    // 32 squared standard normal deviates: their mean lies within 0.5 to 1.6 but for one time in a
    // thousand.
    EXPECT_NEAR(std::sqrt(sumSquares / count), 1, 0.3);
    EXPECT_LT(weightedError, 0.25 * unweightedError); // mean squared deviations of RT
}

TEST(FitStatistics, StandardDeviationsForSomePointsOnlyAreRefused)
{
    FitRequest request = CoalescenceRequest(0.06, 5, 2);
    request.measured[7].sigma = 0.01;
    EXPECT_THROW(FitSpectrum(request), FitError);
}

TEST(FitStatistics, ANoiseRangeWithTooFewPointsIsRefused)
{
    FitRequest request = CoalescenceRequest(0.06, 5, 2);
    request.noiseRange = FrequencyRange{9.99, 10};
    EXPECT_THROW(FitSpectrum(request), FitError);
}

// A line the model leaves out leaves residuals of one sign over its width: far too few runs.
TEST(FitWarnings, ResidualsOfAMissingLineAreNotNoise)
{
    const SimulationParameters truth = testing::ParametersWith({{"AJB", "2"}, {"DELTA", "5"}, {"DV", "0.1"}});
    const std::vector<double> grid = testing::EvenGrid(-10, 10, 1001);
    std::vector<double> curve = testing::Simulated(truth, CheckBoxStates{}, grid);
    const double peak = testing::LargestMagnitude(curve);
    for (std::size_t i = 0; i < grid.size(); ++i)
        curve[i] += 0.3 * peak / (1 + (grid[i] - 8) * (grid[i] - 8) / 0.25);
    FitRequest request;
    request.measured = testing::Measured(grid, curve, 1, 0, 0.005, 2);
    request.start = truth;
    request.varied = {{"DELTA", {}, {}}, {"AJB", {}, {}}};
    const FitResult result = FitSpectrum(request);
    EXPECT_LT(result.runsDeviation, -4);
    EXPECT_NE(std::find_if(result.warnings.begin(), result.warnings.end(),
                           [](const std::string& w) { return w.starts_with("The residuals are not noise"); }),
              result.warnings.end());
}

// A line narrower than the model's window can make pulls the window below 0, outside its domain:
// the fit stops at 0 and says so, where an unbounded fit returned a negative window.
TEST(FitDomains, AWindowPulledBelowZeroStopsAtTheDomainsEdge)
{
    const SimulationParameters truth = testing::ParametersWith({{"FA", "0.4"}, {"DV", "0.01"}});
    const std::vector<double> grid = testing::EvenGrid(-10, 10, 801);
    FitRequest request;
    request.measured = testing::Measured(grid, testing::Simulated(truth, request.boxes, grid), 1, 0, 0.001, 6);
    request.start = truth;
    request.start.FA = 0.5; // wider lines than the data's, with DV left to make up for it
    request.start.DV = 0.02;
    request.varied = {{"DV", {}, {}}};
    request.starts = 1;
    const FitResult result = FitSpectrum(request);
    EXPECT_EQ(result.Value("DV").value, 0);
    EXPECT_EQ(result.Value("DV").boundSide, -1);
    EXPECT_NE(std::find_if(result.warnings.begin(), result.warnings.end(),
                           [](const std::string& w) {
                               return w.starts_with("DV ended on its lower bound 0 (the edge of its physical domain");
                           }),
              result.warnings.end());
}

TEST(FitDomains, AStartOutsideTheDomainIsRefusedSaying)
{
    FitRequest request = CoalescenceRequest(-0.06, 5, 2);
    try {
        FitSpectrum(request);
        FAIL() << "a negative exchange time was fitted";
    } catch (const FitError& error) {
        EXPECT_EQ(std::string(error.what()), "The start value -0.06 of RT lies below its lower bound 0 (its physical "
                                             "domain, RT >= 0; give bounds to fit outside it)");
    }
}

TEST(FitDomains, EachParameterHasItsDomain)
{
    std::vector<std::string> texts;
    for (const FittableParameter& fittable : kFittableParameters)
        texts.push_back(DomainText(fittable));
    EXPECT_EQ(texts,
              (std::vector<std::string>{"WO any value", "AJB any value", "DELTA any value", "RFF >= 0",
                                        "PHASE any value", "DV >= 0", "FA >= 0", "COREL from -1 to 1",
                                        "ASYM from -1 to 1", "RT >= 0", "QA >= 0", "RJQ any value", "DIPOLE >= 0"}));
}

// Monte Carlo refits: the same seed gives the same intervals whatever the number of threads, and
// their spread is that of the covariance for a spectrum that determines its values well.
TEST(MonteCarloErrors, TheSeedRepeatsTheRunAndTheSpreadIsTheCovariancesHere)
{
    const SimulationParameters truth = testing::ParametersWith({{"AJB", "2"}, {"DELTA", "6"}, {"DV", "0.2"}});
    const std::vector<double> grid = testing::EvenGrid(-10, 10, 301);
    FitRequest request;
    request.measured = testing::Measured(grid, testing::Simulated(truth, request.boxes, grid), 1, 0, 0.01, 8);
    request.start = truth;
    request.varied = {{"DELTA", {}, {}}, {"AJB", {}, {}}};
    request.starts = 1;
    request.errors = ErrorMethod::MonteCarlo;
    request.replicas = 200;
    request.seed = 12345;
    request.control.threads = 1;
    const FitResult one = FitSpectrum(request);
    request.control.threads = 2;
    const FitResult two = FitSpectrum(request);
    FitRequest covariance = request;
    covariance.errors = ErrorMethod::Covariance;
    const FitResult reference = FitSpectrum(covariance);
    ASSERT_EQ(one.errorMethod, ErrorMethod::MonteCarlo);
    EXPECT_EQ(one.seed, 12345u);
    EXPECT_EQ(one.monteCarloFailed, 0u);
    for (const char* name : {"DELTA", "AJB"}) {
        EXPECT_EQ(one.Value(name).error, two.Value(name).error) << name;
        EXPECT_EQ(one.Value(name).interval95.low, two.Value(name).interval95.low) << name;
        // 200 refits estimate a standard deviation to about 5 %.
        EXPECT_NEAR(one.Value(name).error / reference.Value(name).error, 1, 0.25) << name;
    }
}

TEST(FitDiagnostics, ChiSquareQuantiles)
{
    EXPECT_DOUBLE_EQ(ChiSquare95(1), 3.841458820694124);
    EXPECT_DOUBLE_EQ(ChiSquare95(3), 7.814727903251178);
    // Wilson and Hilferty beyond the table: within 0.1 % at 40 degrees (55.7585).
    EXPECT_NEAR(ChiSquare95(40), 55.7585, 0.06);
}

} // namespace
} // namespace velq
