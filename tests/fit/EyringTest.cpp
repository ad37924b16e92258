// The Eyring equation, the weighted straight line through ln(k h / (kB T)) against 1/T, and the free
// energies of activation with their errors. The errors are checked against the scatter of many noisy
// repetitions and against closed forms that do not use the covariance the code propagates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FitFixtures.h"
#include "fit/Eyring.h"
#include "fit/FitError.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"

namespace velq {
namespace {

// A typical exchange: dH = 50 kJ/mol, dS = -50 J/(mol K), observed from 270 K to 310 K (k from 3 to
// 60 s^-1).
constexpr double kEnthalpy = 50000;
constexpr double kEntropy = -50;
const std::vector<double> kTemperatures = {270, 280, 290, 300, 310};

double ClosedFormRate(double H, double S, double T)
{
    // Written out with the constants' digits, not with the header's names.
    const double R = 6.02214076e23 * 1.380649e-23;
    return 1.380649e-23 * T / 6.62607015e-34 * std::exp(S / R) * std::exp(-H / (R * T));
}

TEST(EyringConstants, AreTheSIDefiningValues)
{
    EXPECT_EQ(kBoltzmann, 1.380649e-23);
    EXPECT_EQ(kPlanck, 6.62607015e-34);
    // CODATA 2018: R = 8.314 462 618 ... J/(mol K).
    EXPECT_NEAR(kGasConstant, 8.314462618, 5e-10);
}

TEST(EyringRate, IsTheFrequencyFactorTimesTheBoltzmannFactors)
{
    // kB T / h at 298.15 K: 6.212 437 99e12 s^-1.
    EXPECT_NEAR(EyringRate(0, 0, 298.15), 6.21243799162e12, 1e2);
    for (double T : kTemperatures) {
        const double k = EyringRate(kEnthalpy, kEntropy, T);
        EXPECT_NEAR(k, ClosedFormRate(kEnthalpy, kEntropy, T), 1e-13 * k) << T;
        EXPECT_NEAR(EyringResidenceTime(kEnthalpy, kEntropy, T), 1 / k, 1e-13 / k) << T;
    }
    // dG = RT ln(kB T / h) is the barrier of a rate of one per second.
    const double T = 298.15;
    EXPECT_NEAR(EyringRate(kGasConstant * T * std::log(1.380649e-23 * T / 6.62607015e-34), 0, T), 1, 1e-12);
}

enum class Computed { Rate, ResidenceTime, Both };

struct RefusedRate {
    const char* name;
    Computed computed;
    double enthalpy, entropy, temperature;
    const char* message;
};

// exp(1.2e6) is beyond even the extended range.
const RefusedRate kRefusedRates[] = {
    {"RateOverflows", Computed::Rate, -1e7, 0, 1, kOverflowMessage},
    {"ResidenceTimeOverflows", Computed::ResidenceTime, 1e7, 0, 1, kOverflowMessage},
    {"ZeroKelvin", Computed::Both, kEnthalpy, 0, 0, kDivisionByZeroMessage},
    {"BelowZeroKelvin", Computed::Both, kEnthalpy, 0, -5, kInvalidOperationMessage},
};

class EyringRefused : public ::testing::TestWithParam<RefusedRate> {};

TEST_P(EyringRefused, ThrowsTheModelsFloatingPointError)
{
    const RefusedRate& c = GetParam();
    for (auto f : {EyringRate, EyringResidenceTime}) {
        if ((f == EyringRate && c.computed == Computed::ResidenceTime) ||
            (f == EyringResidenceTime && c.computed == Computed::Rate))
            continue;
        try {
            f(c.enthalpy, c.entropy, c.temperature);
            ADD_FAILURE() << "no error";
        } catch (const FloatingPointError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EyringRefused, ::testing::ValuesIn(kRefusedRates),
                         [](const auto& info) { return std::string(info.param.name); });

// Exact rates with relative errors `relative` each.
std::vector<EyringPoint> ExactPoints(double relative)
{
    std::vector<EyringPoint> points;
    for (double T : kTemperatures) {
        const double k = ClosedFormRate(kEnthalpy, kEntropy, T);
        points.push_back({T, k, relative * k});
    }
    return points;
}

TEST(EyringLine, ThroughExactRatesGivesTheActivationParameters)
{
    const EyringLine line = FitEyringLine(ExactPoints(0.05));
    EXPECT_NEAR(line.activation.enthalpy, kEnthalpy, 1e-6);
    EXPECT_NEAR(line.activation.entropy, kEntropy, 1e-8);
    EXPECT_NEAR(line.slope, -kEnthalpy / kGasConstant, 1e-9);
    EXPECT_NEAR(line.chiSquare, 0, 1e-18);
    EXPECT_EQ(line.degreesOfFreedom, 3u);
}

// Many repetitions with Gaussian noise of the stated size on ln k: the reported errors, the dH-dS
// correlation and the error of dG must describe the scatter of the fitted values.
TEST(EyringLine, ErrorsDescribeTheScatterOfRepeatedMeasurements)
{
    // Unequal errors, so that the weights matter.
    const std::vector<double> relative = {0.08, 0.03, 0.02, 0.04, 0.1};
    std::vector<EyringPoint> points = ExactPoints(1);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i].rateError = relative[i] * points[i].rate;
    const EyringLine reference = FitEyringLine(points);

    testing::GaussianNoise gauss(17);
    constexpr int kRepetitions = 4000;
    double sumH = 0, sumS = 0, sumHH = 0, sumSS = 0, sumHS = 0, sumG = 0, sumGG = 0;
    for (int r = 0; r < kRepetitions; ++r) {
        std::vector<EyringPoint> noisy = points;
        for (std::size_t i = 0; i < noisy.size(); ++i)
            noisy[i].rate *= std::exp(relative[i] * gauss.Next());
        const EyringLine line = FitEyringLine(noisy);
        const double H = line.activation.enthalpy - kEnthalpy, S = line.activation.entropy - kEntropy;
        const double G = GibbsEnergyOfActivation(line.activation, kStandardTemperature).value -
                         (kEnthalpy - kStandardTemperature * kEntropy);
        sumH += H;
        sumS += S;
        sumHH += H * H;
        sumSS += S * S;
        sumHS += H * S;
        sumG += G;
        sumGG += G * G;
    }
    const double n = kRepetitions;
    const double sdH = std::sqrt(sumHH / n - (sumH / n) * (sumH / n));
    const double sdS = std::sqrt(sumSS / n - (sumS / n) * (sumS / n));
    const double sdG = std::sqrt(sumGG / n - (sumG / n) * (sumG / n));
    const double correlation = (sumHS / n - sumH / n * sumS / n) / (sdH * sdS);
    const ActivationParameters& a = reference.activation;
    // With 4000 repetitions a standard deviation is known to about 1.1 %.
    EXPECT_NEAR(sdH / a.EnthalpyError(), 1, 0.05);
    EXPECT_NEAR(sdS / a.EntropyError(), 1, 0.05);
    EXPECT_NEAR(correlation, a.covariance / (a.EnthalpyError() * a.EntropyError()), 0.01);
    EXPECT_NEAR(sdG / GibbsEnergyOfActivation(a, kStandardTemperature).error, 1, 0.05);
    EXPECT_GT(correlation, 0.99); // a narrow range of 1/T: dH and dS move together
}

// Temperatures read with an uncertainty: the rates are measured at the true temperatures, the line is
// drawn at the ones read. The effective variance carries that into dH and dS: their errors describe
// the scatter of repeated readings, and without the uncertainty they would be far too small.
TEST(EyringLine, TemperatureUncertaintyIsInTheErrors)
{
    const std::vector<double> relative = {0.02, 0.01, 0.01, 0.02, 0.03};
    constexpr double kTemperatureError = 0.7; // K
    std::vector<EyringPoint> points = ExactPoints(1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].rateError = relative[i] * points[i].rate;
        points[i].temperatureError = kTemperatureError;
    }
    const EyringLine reference = FitEyringLine(points);
    std::vector<EyringPoint> exact = points;
    for (EyringPoint& p : exact)
        p.temperatureError = 0;
    EXPECT_GT(reference.activation.EnthalpyError(), 2 * FitEyringLine(exact).activation.EnthalpyError());

    testing::GaussianNoise gauss(29);
    constexpr int kRepetitions = 4000;
    double sumH = 0, sumHH = 0, sumS = 0, sumSS = 0;
    for (int r = 0; r < kRepetitions; ++r) {
        std::vector<EyringPoint> noisy = points;
        for (std::size_t i = 0; i < noisy.size(); ++i) {
            noisy[i].rate *= std::exp(relative[i] * gauss.Next());
            noisy[i].temperature += kTemperatureError * gauss.Next();
        }
        const EyringLine line = FitEyringLine(noisy);
        const double H = line.activation.enthalpy - kEnthalpy, S = line.activation.entropy - kEntropy;
        sumH += H;
        sumHH += H * H;
        sumS += S;
        sumSS += S * S;
    }
    const double n = kRepetitions;
    EXPECT_NEAR(std::sqrt(sumHH / n - (sumH / n) * (sumH / n)) / reference.activation.EnthalpyError(), 1, 0.06);
    EXPECT_NEAR(std::sqrt(sumSS / n - (sumS / n) * (sumS / n)) / reference.activation.EntropyError(), 1, 0.06);
}

TEST(GibbsEnergy, ErrorAtTheWeightedCentreIsThatOfTheLinesMean)
{
    // dG(T) = -R T (a + b/T): at the weighted mean of 1/T the line's value has the error 1/sqrt(sum w)
    // alone, so dG's error there is R T / sqrt(sum w). Adding the errors of dH and T dS instead would
    // give a hundred times more.
    const std::vector<EyringPoint> points = ExactPoints(0.05);
    const EyringLine line = FitEyringLine(points);
    double sumW = 0, sumWX = 0;
    for (const EyringPoint& p : points) {
        const double w = 1 / (0.05 * 0.05);
        sumW += w;
        sumWX += w / p.temperature;
    }
    const double centre = sumW / sumWX;
    const DerivedValue G = GibbsEnergyOfActivation(line.activation, centre);
    EXPECT_NEAR(G.error, kGasConstant * centre / std::sqrt(sumW), 1e-6 * G.error);
    const double uncorrelated = std::hypot(line.activation.EnthalpyError(), centre * line.activation.EntropyError());
    EXPECT_LT(G.error, 0.05 * uncorrelated);
    EXPECT_NEAR(G.value, kEnthalpy - centre * kEntropy, 1e-6);
}

TEST(Coalescence, RateIsPiDeltaOverRootTwo)
{
    EXPECT_NEAR(CoalescenceRate(8), 17.771531752633464, 1e-12);
    EXPECT_EQ(CoalescenceRate(-8), CoalescenceRate(8));
}

TEST(Coalescence, TemperatureHasTheRateAndItsErrorsFollowTheRoot)
{
    const EyringLine line = FitEyringLine(ExactPoints(0.05));
    const ActivationParameters& a = line.activation;
    const double rate = CoalescenceRate(8);
    const std::optional<CoalescenceEstimate> estimate = EstimateCoalescence(a, rate);
    ASSERT_TRUE(estimate);
    const double Tc = estimate->temperature.value;
    EXPECT_NEAR(EyringRate(a.enthalpy, a.entropy, Tc), rate, 1e-12 * rate);
    EXPECT_GT(Tc, 290); // between the temperatures where k passes 17.8 s^-1
    EXPECT_LT(Tc, 300);
    // The classic coalescence formula: dG(Tc) = R Tc ln(kB Tc / (h kc)).
    EXPECT_NEAR(estimate->gibbsEnergy.value, kGasConstant * Tc * std::log(kBoltzmann * Tc / (kPlanck * rate)), 1e-6);

    // The errors by numerical derivatives of the root by dH and dS, through the same covariance.
    auto rootAt = [&](double H, double S) {
        ActivationParameters moved = a;
        moved.enthalpy = H;
        moved.entropy = S;
        return *EstimateCoalescence(moved, rate);
    };
    const double hH = 1, hS = 1e-3;
    const CoalescenceEstimate upH = rootAt(a.enthalpy + hH, a.entropy), downH = rootAt(a.enthalpy - hH, a.entropy);
    const CoalescenceEstimate upS = rootAt(a.enthalpy, a.entropy + hS), downS = rootAt(a.enthalpy, a.entropy - hS);
    auto error = [&](double gH, double gS) {
        return std::sqrt(gH * gH * a.enthalpyVariance + 2 * gH * gS * a.covariance + gS * gS * a.entropyVariance);
    };
    const double tError = error((upH.temperature.value - downH.temperature.value) / (2 * hH),
                                (upS.temperature.value - downS.temperature.value) / (2 * hS));
    const double gError = error((upH.gibbsEnergy.value - downH.gibbsEnergy.value) / (2 * hH),
                                (upS.gibbsEnergy.value - downS.gibbsEnergy.value) / (2 * hS));
    EXPECT_NEAR(estimate->temperature.error, tError, 1e-4 * tError);
    EXPECT_NEAR(estimate->gibbsEnergy.error, gError, 1e-4 * gError);
    EXPECT_GT(estimate->temperature.error, 0);
}

TEST(Coalescence, NoEstimateWithoutABarrier)
{
    ActivationParameters a;
    a.enthalpy = -1000;
    a.entropy = -100;
    EXPECT_FALSE(EstimateCoalescence(a, 17.8));
    a.enthalpy = kEnthalpy;
    EXPECT_FALSE(EstimateCoalescence(a, 0));
}

struct RefusedLine {
    const char* name;
    std::vector<EyringPoint> points;
    const char* message;
};

const RefusedLine kRefusedLines[] = {
    {"OnePoint", {{300, 10, 1}}, "The Eyring line needs rates at two temperatures at least"},
    {"OneTemperature",
     {{300, 10, 1}, {300, 12, 1}},
     "The Eyring line needs rates at two different temperatures at least"},
    {"RateNotPositive", {{300, 10, 1}, {310, 0, 1}}, "The rate at point 2 of the Eyring line is not a positive number"},
    {"NoError",
     {{300, 10, 1}, {310, 20, std::nan("")}},
     "The rate at point 2 of the Eyring line has no standard error, so it cannot be weighted"},
    {"ZeroKelvin", {{0, 10, 1}, {310, 20, 1}}, "The temperature at point 1 of the Eyring line is not above 0 K"},
};

class EyringLineRefused : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(EyringLineRefused, SaysWhy)
{
    try {
        FitEyringLine(GetParam().points);
        ADD_FAILURE() << "no error";
    } catch (const FitError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EyringLineRefused, ::testing::ValuesIn(kRefusedLines),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velq
