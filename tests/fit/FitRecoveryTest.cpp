// Fits recover the parameters of spectra the model made itself, with Gaussian noise added: each
// varied parameter ends within three standard errors of the truth, and the standard errors are small
// enough that this says something.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FitFixtures.h"
#include "fit/Fit.h"

namespace velq {
namespace {

using testing::FieldOverrides;

struct VariedStart {
    const char* name;
    double truth;
    double start;
    double largestRelativeError; // the standard error must come out below this part of the truth
};

struct RecoveryCase {
    const char* name;
    FieldOverrides truth; // the fields of the synthetic spectrum
    std::initializer_list<VariedStart> varied;
    double first, last; // the grid, Hz
    int points;
    double noise; // standard deviation over the largest magnitude of the curve
};

const RecoveryCase kRecoveryCases[] = {
    // An AB quartet, J = 4 Hz and 6 Hz apart, under an RF field strong enough to saturate: the
    // field shows in the widths and in the inner-to-outer line ratio.
    {"SaturatedQuartet",
     {{"AJB", "4"}, {"DELTA", "6"}, {"RFF", "3"}, {"FA", "0.5"}, {"DV", "0.05"}, {"FMIN", "-12"}},
     {{"AJB", 4, 3.7, 0.01}, {"DELTA", 6, 6.4, 0.01}, {"RFF", 3, 2.4, 0.05}},
     -12,
     12,
     600,
     0.01},
    // Exchange at the rate of the shift difference: two broad lines about to merge.
    {"IntermediateExchange",
     {{"AJB", "0.5"}, {"DELTA", "8"}, {"RT", "0.05"}, {"FA", "0.3"}, {"DV", "0.05"}},
     {{"RT", 0.05, 0.07, 0.05}, {"DELTA", 8, 7.4, 0.02}},
     -15,
     15,
     500,
     0.01},
    // Fast exchange: one line, twice the rate of coalescence (pi DELTA / sqrt 2 = 18 s^-1). Much
    // faster, the line fixes only DELTA^2 RT and the two cannot be fitted together.
    {"FastExchange",
     {{"AJB", "0.5"}, {"DELTA", "8"}, {"RT", "0.03"}, {"FA", "0.3"}, {"DV", "0.05"}},
     {{"RT", 0.03, 0.0375, 0.05}, {"DELTA", 8, 7.0, 0.03}},
     -10,
     10,
     400,
     0.005},
    // Scalar relaxation of the second kind: A and B lines broadened unequally (RJQ = 0.6).
    {"ScalarRelaxation",
     {{"AJB", "3"}, {"DELTA", "7"}, {"QA", "1.2"}, {"RJQ", "0.6"}, {"FA", "0.3"}, {"DV", "0.05"}},
     {{"QA", 1.2, 0.9, 0.02}, {"DELTA", 7, 7.2, 0.01}},
     -12,
     12,
     500,
     0.01},
};

// One seed for every case. Over twenty seeds the saturated quartet's values scatter about the truth
// like standard normal deviates in units of their standard errors (StandardErrorsDescribeTheScatter
// below checks that); a fixed seed keeps this test from failing on a three-sigma draw now and then.
constexpr std::uint64_t kSeed = 2;

constexpr double kScale = 2.5;
constexpr double kBaseline = 0.3;

ParameterId IdNamed(const char* name)
{
    for (const ParameterInfo& info : kParameterTable)
        if (std::string(info.name) == name)
            return info.id;
    std::abort();
}

// The case's synthetic spectrum with the given seed, its fit started off the truth.
FitRequest RequestFor(const RecoveryCase& c, std::uint64_t seed, const std::vector<double>& curve)
{
    FitRequest request;
    request.measured =
        testing::Measured(testing::EvenGrid(c.first, c.last, c.points), curve, kScale, kBaseline, c.noise, seed);
    request.start = testing::ParametersWith(c.truth);
    for (const VariedStart& v : c.varied) {
        request.varied.push_back({v.name, {}, {}});
        request.start.*kParameterTable[static_cast<int>(IdNamed(v.name))].member = v.start;
    }
    return request;
}

std::vector<double> CurveOf(const RecoveryCase& c)
{
    return testing::Simulated(testing::ParametersWith(c.truth), CheckBoxStates{},
                              testing::EvenGrid(c.first, c.last, c.points));
}

class FitRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(FitRecovery, EndsWithinThreeStandardErrorsOfTheTruth)
{
    const RecoveryCase& c = GetParam();
    const std::vector<double> curve = CurveOf(c);
    const FitResult result = FitSpectrum(RequestFor(c, kSeed, curve));
    ASSERT_TRUE(result.converged) << result.solverMessage;
    ASSERT_TRUE(result.errorsAvailable) << result.errorsNote;
    for (const VariedStart& v : c.varied) {
        const FittedValue& fitted = result.Value(v.name);
        EXPECT_LE(std::fabs(fitted.value - v.truth), 3 * fitted.error)
            << v.name << " = " << fitted.value << " +- " << fitted.error;
        EXPECT_GT(fitted.error, 0) << v.name;
        EXPECT_LT(fitted.error, v.largestRelativeError * std::fabs(v.truth)) << v.name;
        EXPECT_EQ(fitted.boundSide, 0);
        EXPECT_EQ(result.parameters.*kParameterTable[static_cast<int>(IdNamed(v.name))].member, fitted.value);
    }
    EXPECT_LE(std::fabs(result.Value("scale").value - kScale), 3 * result.Value("scale").error);
    EXPECT_LE(std::fabs(result.Value("baseline").value - kBaseline), 3 * result.Value("baseline").error);
    // The reduced chi-square is the noise variance: within 20 % for 400 to 600 points (the sample
    // variance scatters by sqrt(2 / n), 6 to 7 %).
    const double sigma = c.noise * kScale * testing::LargestMagnitude(curve);
    EXPECT_NEAR(result.reducedChiSquare / (sigma * sigma), 1, 0.2);
    EXPECT_EQ(result.usedPoints, static_cast<std::size_t>(c.points));
}

INSTANTIATE_TEST_SUITE_P(Cases, FitRecovery, ::testing::ValuesIn(kRecoveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Repeated with 24 seeds, the fitted values' deviations from the truth in units of their standard
// errors have a root mean square near 1: the errors are neither inflated nor too small (a missing
// reduced chi-square or a wrong factor of two in it would show here). With 24 seeds and the five
// values the root mean square of 120 standard normal deviates scatters by about 0.065; the band
// 0.8 to 1.25 allows more than three times that.
TEST(FitErrors, StandardErrorsDescribeTheScatterOfRepeatedFits)
{
    const RecoveryCase c = kRecoveryCases[0];
    const std::vector<double> curve = CurveOf(c);
    double sumSquares = 0;
    int count = 0;
    for (std::uint64_t seed = 100; seed < 124; ++seed) {
        const FitResult result = FitSpectrum(RequestFor(c, seed, curve));
        ASSERT_TRUE(result.converged && result.errorsAvailable) << "seed " << seed;
        for (const VariedStart& v : c.varied) {
            const double z = (result.Value(v.name).value - v.truth) / result.Value(v.name).error;
            sumSquares += z * z;
            ++count;
        }
        for (auto [name, truth] : {std::pair{"scale", kScale}, {"baseline", kBaseline}}) {
            const double z = (result.Value(name).value - truth) / result.Value(name).error;
            sumSquares += z * z;
            ++count;
        }
    }
    const double rms = std::sqrt(sumSquares / count);
    EXPECT_GT(rms, 0.8);
    EXPECT_LT(rms, 1.25);
}

} // namespace
} // namespace velq
