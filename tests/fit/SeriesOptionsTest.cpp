// The series beyond the usual roles: RT shared or fixed, several per-spectrum unknowns over several
// spectra, the Eyring form starting from the values of the fit with rates of their own, and the
// notes on the coalescence temperature.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SeriesFixtures.h"
#include "fit/Series.h"

namespace velq {
namespace {

using testing::ExpectWithinThreeErrors;
using testing::kSeriesTemperatures;
using testing::SeriesTruth;
using testing::SyntheticSeries;
using testing::TrueRate;

// Keeps the order of the values, so comparing its result with a list checks which values are there
// and in which order, with none missing or extra.
std::vector<std::string> NamesOf(const std::vector<FittedValue>& values)
{
    std::vector<std::string> names;
    for (const FittedValue& value : values)
        names.push_back(value.name);
    return names;
}

// Here the data are made with one exchange time at all five temperatures, so a single shared RT
// can describe them. The rates then say nothing about temperature, and the result has to explain
// why it carries no activation parameters.
TEST(SeriesRoles, OneSharedExchangeTimeIsOneRateForEveryTemperature)
{
    SeriesTruth truth;
    truth.points = 200;
    truth.sameExchangeTime = 0.05;
    SeriesRequest request = SyntheticSeries(truth);
    // The fixture gives each spectrum a start RT of its own, 0.75 to 1.3 times the truth. They are
    // dropped so that the shared unknown has the one start set next, 20 % above the true 0.05.
    for (SeriesSpectrum& spectrum : request.spectra)
        spectrum.own.clear();
    request.start.RT = 0.06;
    request.perSpectrum.clear();
    request.shared.push_back({"RT", 0.0, {}});
    const SeriesResult result = FitSeries(request);
    ASSERT_TRUE(result.converged && result.errorsAvailable) << result.solverMessage << result.errorsNote;
    EXPECT_EQ(result.rateSource, RateSource::Shared);
    const FittedValue& RT = result.Shared("RT");
    ExpectWithinThreeErrors(RT.value, RT.error, 0.05, "RT");
    for (const SeriesSpectrumResult& spectrum : result.spectra) {
        EXPECT_EQ(spectrum.parameters.RT, RT.value);
        EXPECT_EQ(spectrum.rate.value, 1 / RT.value);
        // The error is carried to first order, d(1/RT) = dRT / RT^2: an RT of 0.05 with an error
        // of 0.001 gives a rate of 20 with an error of 0.4. The comparison leaves room for
        // rounding, since the order of the operations may differ.
        EXPECT_DOUBLE_EQ(spectrum.rate.error, RT.error / (RT.value * RT.value));
        // A shared RT must not show up again among a spectrum's own values.
        EXPECT_EQ(NamesOf(spectrum.values), (std::vector<std::string>{"scale", "baseline"}));
    }
    // The points of the Eyring plot exist all the same, one per temperature; only the activation
    // parameters are withheld.
    EXPECT_EQ(EyringPointsOf(result).size(), kSeriesTemperatures.size());
    EXPECT_FALSE(result.activation);
    EXPECT_EQ(result.activationNote,
              "RT is shared by the series: one rate for every temperature gives no activation parameters");
}

// RT is in neither list of unknowns here, so each spectrum keeps the value in its own list while
// AJB, DELTA, the scales and the baselines are fitted.
TEST(SeriesRoles, AFixedExchangeTimeGivesEachSpectrumItsOwnRateWithoutError)
{
    SeriesTruth truth;
    truth.points = 200;
    SeriesRequest request = SyntheticSeries(truth);
    // Replaces the fixture's deliberately wrong starts by the true exchange times. Held fixed at
    // 1.3 or 0.75 times the truth, they would distort the line shapes and could pull DELTA away
    // from 8.
    for (SeriesSpectrum& spectrum : request.spectra)
        spectrum.own = {{"RT", 1 / TrueRate(spectrum.temperature)}};
    request.perSpectrum.clear();
    const SeriesResult result = FitSeries(request);
    ASSERT_TRUE(result.converged && result.errorsAvailable) << result.solverMessage << result.errorsNote;
    EXPECT_EQ(result.rateSource, RateSource::Fixed);
    ExpectWithinThreeErrors(result.Shared("DELTA").value, result.Shared("DELTA").error, 8, "DELTA");
    for (std::size_t s = 0; s < result.spectra.size(); ++s) {
        const SeriesSpectrumResult& spectrum = result.spectra[s];
        EXPECT_EQ(spectrum.parameters.RT, request.spectra[s].own[0].second);
        EXPECT_EQ(spectrum.rate.value, 1 / spectrum.parameters.RT);
        // A rate that was not fitted has NaN for its error, not 0, which would read as known
        // exactly. Unlike the shared case, it gives no Eyring points either.
        EXPECT_TRUE(std::isnan(spectrum.rate.error));
    }
    EXPECT_TRUE(EyringPointsOf(result).empty());
    EXPECT_FALSE(result.activation);
    EXPECT_EQ(result.activationNote,
              "RT is not fitted: fit it per spectrum, or use the Eyring form, for the activation parameters");
}

// The centre frequency drifts and the phase wanders from one temperature to the next, as in a real
// series: WO and PHASE each spectrum's own besides RT.
const double kDrift[] = {0, 0.15, -0.1, 0.2, 0.05}; // Hz
const double kPhase[] = {0, 4, -3, 6, 2};           // percent of dispersion

// Entry s of both tables belongs to temperature s of the fixture and is read without a bounds
// check, so a temperature added there needs an entry in each.
SeriesTruth DriftingSeries()
{
    SeriesTruth truth;
    // The fixture calls this after setting RT and before simulating, so drift and phase go into
    // the data but not into the request's start values.
    truth.ownParameters = [](std::size_t s, SimulationParameters& p) {
        p.WO = kDrift[s];
        p.PHASE = kPhase[s];
    };
    return truth;
}

TEST(SeriesRoles, SeveralPerSpectrumUnknownsOverSeveralSpectra)
{
    SeriesRequest request = SyntheticSeries(DriftingSeries());
    request.perSpectrum = {{"RT", 0.0, {}}, {"WO", {}, {}}, {"PHASE", {}, {}}};
    // Appended after the RT start already in the list, 0.05 Hz above the truth. PHASE gets no
    // start of its own.
    for (std::size_t s = 0; s < request.spectra.size(); ++s)
        request.spectra[s].own.push_back({"WO", kDrift[s] + 0.05});
    const SeriesResult result = FitSeries(request);
    ASSERT_TRUE(result.converged && result.errorsAvailable) << result.solverMessage << result.errorsNote;

    // The unknowns shared first, then each spectrum's own in turn, then each spectrum's scale and
    // baseline: the covariance's order.
    std::vector<std::string> expectedNames = {"AJB", "DELTA"};
    for (std::size_t s = 1; s <= 5; ++s)
        for (const char* name : {"RT", "WO", "PHASE"})
            expectedNames.push_back(std::string(name) + " of spectrum " + std::to_string(s));
    for (std::size_t s = 1; s <= 5; ++s)
        for (const char* name : {"scale", "baseline"})
            expectedNames.push_back(std::string(name) + " of spectrum " + std::to_string(s));
    EXPECT_EQ(result.valueNames, expectedNames);
    const std::size_t n = expectedNames.size();
    // Fatal on a mismatch, because the loop below indexes the matrix by positions worked out from
    // this order: 2 shared + 5 * 3 + 5 * 2 = 27 values.
    ASSERT_EQ(result.covariance.Size(), n);

    for (std::size_t s = 0; s < result.spectra.size(); ++s) {
        const SeriesSpectrumResult& spectrum = result.spectra[s];
        SCOPED_TRACE(spectrum.name);
        // Within one spectrum, scale and baseline directly follow its unknowns, whereas in the
        // covariance they come after the unknowns of all spectra.
        EXPECT_EQ(NamesOf(spectrum.values), (std::vector<std::string>{"RT", "WO", "PHASE", "scale", "baseline"}));
        ExpectWithinThreeErrors(spectrum.Value("WO").value, spectrum.Value("WO").error, kDrift[s], "WO");
        ExpectWithinThreeErrors(spectrum.Value("PHASE").value, spectrum.Value("PHASE").error, kPhase[s], "PHASE");
        ExpectWithinThreeErrors(spectrum.rate.value, spectrum.rate.error, TrueRate(spectrum.temperature), "k");
        ExpectWithinThreeErrors(spectrum.Value("scale").value, spectrum.Value("scale").error, testing::SeriesScale(s),
                                "scale");
        EXPECT_EQ(spectrum.parameters.WO, spectrum.Value("WO").value);
        // Each error is the root of its diagonal element of the covariance.
        const std::size_t k = 2 + 3 * s + 2;
        // The index skips the two shared values, three unknowns for each earlier spectrum, then RT
        // and WO. For the second spectrum (s = 1) it is 2 + 3 + 2 = 7, "PHASE of spectrum 2" in
        // the list above.
        EXPECT_EQ(spectrum.Value("PHASE").error, std::sqrt(result.covariance(k, k)));
    }
    ASSERT_TRUE(result.activation) << result.activationNote;
    const ActivationParameters& a = result.activation->parameters;
    ExpectWithinThreeErrors(a.enthalpy, a.EnthalpyError(), testing::kSeriesEnthalpy, "dH");
}

// The Eyring form's start comes from the fit with RT per spectrum: its dH and dS, and its values of
// the shared and per-spectrum unknowns, each in its place.
TEST(EyringSeriesStart, TakesEveryValueOfTheFitWithRatesOfTheirOwn)
{
    SeriesTruth truth = DriftingSeries();
    truth.points = 200;
    SeriesRequest request = SyntheticSeries(truth);
    request.perSpectrum = {{"WO", {}, {}}, {"PHASE", {}, {}}};
    request.eyring = true;
    SeriesRequest first = request;
    first.eyring = false;
    // Rebuilds by hand the fit that supplies the start, with RT ahead of WO and PHASE and bounded
    // below by 0. The comparisons below are exact, so the two fits must be set up alike.
    first.perSpectrum.insert(first.perSpectrum.begin(), {"RT", 0.0, {}});
    const SeriesResult rates = FitSeries(first);
    ASSERT_TRUE(rates.converged && rates.activation) << rates.solverMessage << rates.activationNote;

    // Stopped at its start, the Eyring fit shows where it started.
    int starts = 0;
    // Returning false cancels. Iteration 0 is reported once by the fit with RT per spectrum and
    // again by the Eyring fit; the counter rises only at iteration 0, so the first fit runs to its
    // end and the second stops before its first step.
    request.control.progress = [&](int iteration, double) { return !(iteration == 0 && ++starts == 2); };
    const SeriesResult stopped = FitSeries(request);
    EXPECT_EQ(stopped.termination, FitTermination::Cancelled);
    EXPECT_EQ(stopped.eyringStart, "from the fit with RT per spectrum");
    // In the Eyring form dH and dS are unknowns of the whole series, so they are found among the
    // shared values.
    EXPECT_EQ(stopped.Shared(kEnthalpyName).value, rates.activation->parameters.enthalpy);
    EXPECT_EQ(stopped.Shared(kEntropyName).value, rates.activation->parameters.entropy);
    for (const char* name : {"AJB", "DELTA"})
        EXPECT_EQ(stopped.Shared(name).value, rates.Shared(name).value) << name;
    for (std::size_t s = 0; s < stopped.spectra.size(); ++s)
        for (const char* name : {"WO", "PHASE"})
            EXPECT_EQ(stopped.spectra[s].Value(name).value, rates.spectra[s].Value(name).value)
                << name << " of spectrum " << s + 1;
}

// Where the coalescence temperature cannot be estimated, the activation parameters say why.
struct CoalescenceNote {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // A plain function pointer: the lambdas in the table cannot capture anything.
    void (*edit)(SeriesRequest&);
    const char* note;
};

const CoalescenceNote kCoalescenceNotes[] = {
    {"DeltaPerSpectrum",
     [](SeriesRequest& r) {
         // Assigning the whole list takes DELTA out of the shared unknowns, so that it is fitted
         // in one role only.
         r.shared = {{"AJB", {}, {}}};
         r.perSpectrum = {{"DELTA", {}, {}}};
     },
     "DELTA is fitted per spectrum: give the coalescence temperature"},
    {"DeltaDiffers",
     [](SeriesRequest& r) {
         // DELTA is not fitted at all here: spectra 0, 2 and 4 hold it at 8.0, spectra 1 and 3 at
         // 8.2.
         r.shared = {{"AJB", {}, {}}};
         for (std::size_t s = 0; s < r.spectra.size(); ++s)
             r.spectra[s].own.push_back({"DELTA", s % 2 == 0 ? 8.0 : 8.2});
     },
     "DELTA differs between the spectra: give the coalescence temperature"},
    {"NoShiftDifference",
     [](SeriesRequest& r) {
         // DELTA has to leave the unknowns, or the fit could move it away from the 0 set next.
         r.shared = {{"AJB", {}, {}}};
         r.start.DELTA = 0;
     },
     "DELTA is 0: there are no two lines to coalesce"},
};

class SeriesCoalescenceNote : public ::testing::TestWithParam<CoalescenceNote> {};

TEST_P(SeriesCoalescenceNote, SaysWhyThereIsNone)
{
    SeriesTruth truth;
    truth.points = 100;
    SeriesRequest request = SyntheticSeries(truth);
    request.perSpectrum.clear();
    request.eyring = true; // the Eyring form has activation parameters however the fit ends
    request.startEnthalpy = testing::kSeriesEnthalpy;
    request.startEntropy = testing::kSeriesEntropy;
    request.control.maxIterations = 2; // the note does not wait for convergence
    // Must come after the per-spectrum list is cleared, since the first case puts DELTA into that
    // list.
    GetParam().edit(request);
    const SeriesResult result = FitSeries(request);
    // Fatal, because the next checks dereference the activation parameters. They must be present
    // even though the coalescence temperature inside them is not.
    ASSERT_TRUE(result.activation) << result.activationNote;
    EXPECT_FALSE(result.activation->coalescence);
    EXPECT_EQ(result.activation->coalescenceNote, GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeriesCoalescenceNote, ::testing::ValuesIn(kCoalescenceNotes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velq
