// The errors of a series fit against the scatter of repeated fits, and a series of spectra that the
// model did not make: the closed form of two-site exchange at rates from the Eyring equation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "SeriesFixtures.h"
#include "fit/Series.h"

namespace velq {
namespace {

using testing::SeriesTruth;
using testing::SyntheticSeries;
using testing::TwoSiteAbsorption;

// Deviations of fitted values from the truth in units of their standard errors.
struct Deviations {
    double sumSquares = 0;
    int count = 0;
    void Add(double value, double error, double truth)
    {
        const double z = (value - truth) / error;
        sumSquares += z * z;
        ++count;
    }
    double RootMeanSquare() const { return std::sqrt(sumSquares / count); }
};

// Each spectrum's scale and baseline, the shared values and, per form, the rates or dH: each
// deviation in units of its standard error.
// The same series with dH and dS as the unknowns in place of a rate per spectrum, started near them.
void FitAsEyringForm(SeriesRequest& request)
{
    request.perSpectrum.clear();
    request.eyring = true;
    request.startEnthalpy = 45000;
    request.startEntropy = -60;
}

void AddDeviations(const SeriesResult& result, bool eyring, Deviations& deviations)
{
    deviations.Add(result.Shared("DELTA").value, result.Shared("DELTA").error, 8);
    // An AB spectrum is the same for J and -J: either sign is a solution.
    deviations.Add(std::fabs(result.Shared("AJB").value), result.Shared("AJB").error, 0.5);
    for (std::size_t s = 0; s < result.spectra.size(); ++s) {
        const SeriesSpectrumResult& spectrum = result.spectra[s];
        deviations.Add(spectrum.Value("scale").value, spectrum.Value("scale").error, testing::SeriesScale(s));
        deviations.Add(spectrum.Value("baseline").value, spectrum.Value("baseline").error, testing::SeriesBaseline(s));
        // The rates of the Eyring form follow from dH and dS: one deviation for them all, below.
        if (!eyring)
            deviations.Add(spectrum.rate.value, spectrum.rate.error, testing::TrueRate(spectrum.temperature));
    }
    if (eyring) {
        const ActivationParameters& a = result.activation->parameters;
        deviations.Add(a.enthalpy, a.EnthalpyError(), testing::kSeriesEnthalpy);
    }
}

// Repeated with six seeds in each form, the deviations have a root mean square near 1: the errors are
// neither inflated nor too small (a missing reduced chi-square, a factor of two, the covariance of
// the wrong unknowns would show here). 17 deviations a fit with RT per spectrum and 13 in the Eyring
// form, 180 in all: their root mean square scatters by about 0.05, and the band 0.8 to 1.25 allows
// four times that.
TEST(SeriesErrors, StandardErrorsDescribeTheScatterOfRepeatedFits)
{
    Deviations deviations;
    for (const bool eyring : {false, true}) {
        for (std::uint64_t seed = 200; seed < 206; ++seed) {
            SeriesTruth truth;
            truth.points = 150;
            truth.seed = 10 * seed;
            SeriesRequest request = SyntheticSeries(truth);
            if (eyring)
                FitAsEyringForm(request);
            const SeriesResult result = FitSeries(request);
            ASSERT_TRUE(result.converged && result.errorsAvailable && result.activation)
                << "seed " << seed << ": " << result.solverMessage << result.errorsNote;
            AddDeviations(result, eyring, deviations);
        }
    }
    EXPECT_EQ(deviations.count, 6 * (17 + 13));
    EXPECT_GT(deviations.RootMeanSquare(), 0.8);
    EXPECT_LT(deviations.RootMeanSquare(), 1.25);
}

// dH and dS two ways from the same spectra: through the rates' errors and the weighted straight line,
// and from the covariance of the Eyring form's own unknowns. Both describe one noise, so their errors
// agree (observed within 1 %); a slip in either propagation would part them.
TEST(SeriesErrors, TheLineAndTheEyringFormAgreeOnTheErrors)
{
    SeriesRequest request = SyntheticSeries();
    const SeriesResult line = FitSeries(request);
    FitAsEyringForm(request);
    const SeriesResult direct = FitSeries(request);
    ASSERT_TRUE(line.activation && direct.activation) << line.activationNote << direct.activationNote;
    const ActivationParameters& a = line.activation->parameters;
    const ActivationParameters& b = direct.activation->parameters;
    EXPECT_NEAR(b.EnthalpyError() / a.EnthalpyError(), 1, 0.1);
    EXPECT_NEAR(b.EntropyError() / a.EntropyError(), 1, 0.1);
    EXPECT_NEAR(b.covariance / (b.EnthalpyError() * b.EntropyError()),
                a.covariance / (a.EnthalpyError() * a.EntropyError()), 0.01);
    EXPECT_LT(std::fabs(b.enthalpy - a.enthalpy), a.EnthalpyError() / 3);
}

// The temperatures' uncertainty, two ways: the line weights each rate by its effective variance,
// the Eyring form shifts its optimum by each temperature to first order. Both carry it into dH and
// dS, where here it dominates (the line, weighted for it, a little less); dG at the harmonic mean of
// the temperatures, inside the measured range, is known better than at its ends.
TEST(SeriesErrors, TheTemperaturesUncertaintyIsCarriedBothWays)
{
    SeriesRequest request = SyntheticSeries();
    request.temperatureError = 0.5;
    const SeriesResult line = FitSeries(request);
    FitAsEyringForm(request);
    const SeriesResult direct = FitSeries(request);
    ASSERT_TRUE(line.activation && direct.activation);
    for (const SeriesResult* r : {&line, &direct}) {
        const SeriesActivation& a = *r->activation;
        EXPECT_GT(a.enthalpyVarianceOfTemperatures, 0.5 * a.parameters.enthalpyVariance);
        double inverse = 0;
        for (double T : testing::kSeriesTemperatures)
            inverse += 1 / T;
        EXPECT_NEAR(a.harmonicMeanTemperature, 5 / inverse, 1e-9);
        for (double end : {testing::kSeriesTemperatures.front(), testing::kSeriesTemperatures.back()})
            EXPECT_LT(a.gibbsAtHarmonicMean.error, 0.75 * GibbsEnergyOfActivation(a.parameters, end).error);
    }
    const double ratio = direct.activation->parameters.EnthalpyError() / line.activation->parameters.EnthalpyError();
    EXPECT_GE(ratio, 0.95);
    EXPECT_LT(ratio, 1.5);
}

// The Eyring form's first-order shift, against refits at a temperature moved either way: only the
// middle spectrum has an uncertainty, so its share alone is the added variance.
TEST(SeriesErrors, TheEyringFormsTemperatureShiftIsThatOfRefits)
{
    SeriesRequest request = SyntheticSeries();
    FitAsEyringForm(request);
    request.spectra[2].temperatureError = 1;
    const SeriesResult carried = FitSeries(request);
    ASSERT_TRUE(carried.activation);
    const double shiftH = std::sqrt(carried.activation->enthalpyVarianceOfTemperatures);
    const double shiftS = std::sqrt(carried.activation->entropyVarianceOfTemperatures);
    request.spectra[2].temperatureError.reset();
    double moved[2][2];
    for (int side = 0; side < 2; ++side) {
        SeriesRequest shifted = request;
        shifted.spectra[2].temperature += side == 0 ? -0.25 : 0.25;
        shifted.startEnthalpy = carried.activation->parameters.enthalpy;
        shifted.startEntropy = carried.activation->parameters.entropy;
        const SeriesResult r = FitSeries(shifted);
        ASSERT_TRUE(r.converged && r.activation);
        moved[side][0] = r.activation->parameters.enthalpy;
        moved[side][1] = r.activation->parameters.entropy;
    }
    EXPECT_NEAR(std::fabs(moved[1][0] - moved[0][0]) / 0.5 / shiftH, 1, 0.05);
    EXPECT_NEAR(std::fabs(moved[1][1] - moved[0][1]) / 0.5 / shiftS, 1, 0.05);
}

// Four spectra of two uncoupled sites 8 Hz apart exchanging at Eyring rates from dH = 50 kJ/mol and
// dS = -50 J/(mol K), each from the closed form (FitFixtures.h) with a scale and baseline of its own,
// without noise: a series of data the model did not make. The model differs from the closed form by
// less than 1e-6 of the peak (ExchangeLineshapeTest.cpp), which moves each rate by about 1e-6 of
// itself and dH by a fraction of a J/mol.
TEST(ClosedFormSeries, GivesTheActivationParametersOfTheRates)
{
    constexpr double kEnthalpy = 50000, kEntropy = -50, kShift = 8;
    const std::vector<double> temperatures = {270, 280, 290, 300};
    const SimulationParameters model =
        testing::ParametersWith({{"AJB", "0"}, {"DELTA", "8"}, {"FA", "0.3"}, {"DV", "0.01"}, {"RFF", "0.001"}});
    const double inverseT2 = 2 * model.FA * model.FA + std::numbers::pi * model.DV;
    const std::vector<double> grid = testing::EvenGrid(-15, 15, 601);
    SeriesRequest request;
    for (std::size_t s = 0; s < temperatures.size(); ++s) {
        const double k = testing::EyringRateOf(kEnthalpy, kEntropy, temperatures[s]);
        SeriesSpectrum spectrum;
        spectrum.name = "closed form at " + std::to_string(static_cast<int>(temperatures[s])) + " K";
        spectrum.temperature = temperatures[s];
        for (double nu : grid)
            spectrum.measured.push_back(
                {nu,
                 500 * (1 + 0.2 * static_cast<double>(s)) * TwoSiteAbsorption(nu, kShift, k, inverseT2) + 0.01 * s});
        spectrum.own = {{"RT", 1.25 / k}};
        request.spectra.push_back(spectrum);
    }
    request.start = model;
    request.start.DELTA = 7.8;
    request.shared = {{"DELTA", {}, {}}};
    request.perSpectrum = {{"RT", 0.0, {}}};

    for (const bool eyring : {false, true}) {
        SCOPED_TRACE(eyring ? "Eyring form" : "RT per spectrum");
        SeriesRequest form = request;
        if (eyring) {
            form.perSpectrum.clear();
            form.eyring = true;
        }
        const SeriesResult result = FitSeries(form);
        ASSERT_TRUE(result.converged && result.activation) << result.solverMessage << result.activationNote;
        const ActivationParameters& a = result.activation->parameters;
        // Observed: dH to 0.002 J/mol, DELTA to 2e-8 Hz, each rate 9e-7 low (the model's pi).
        EXPECT_NEAR(a.enthalpy, kEnthalpy, 0.5);
        EXPECT_NEAR(a.entropy, kEntropy, 2e-3);
        EXPECT_NEAR(result.Shared("DELTA").value, kShift, 1e-5);
        for (const SeriesSpectrumResult& spectrum : result.spectra)
            EXPECT_NEAR(spectrum.rate.value / testing::EyringRateOf(kEnthalpy, kEntropy, spectrum.temperature), 1, 1e-5)
                << spectrum.name;
    }
}

} // namespace
} // namespace velq
