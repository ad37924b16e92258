// Temperature series: synthetic spectra of an exchanging AB pair at five temperatures, made by the
// model with rates from known activation parameters and Gaussian noise, fitted both ways (RT per
// spectrum and the Eyring line; dH and dS in the fit); a series of one spectrum against the fit of
// one spectrum; the list file and the requests the series refuses, each naming its line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CalcFixtures.h"
#include "FitFixtures.h"
#include "SeriesFixtures.h"
#include "files/FileErrors.h"
#include "fit/Eyring.h"
#include "fit/Fit.h"
#include "fit/FitError.h"
#include "fit/Series.h"
#include "fit/SolverLog.h"

namespace velq {
namespace {

using testing::ExpectWithinThreeErrors;
using testing::kSeriesTemperatures;
using testing::SeriesTruth;
using testing::SyntheticSeries;
using testing::TrueRate;

constexpr double kEnthalpy = testing::kSeriesEnthalpy;
constexpr double kEntropy = testing::kSeriesEntropy;

SeriesRequest SyntheticSeries(int points)
{
    SeriesTruth truth;
    truth.points = points;
    return testing::SyntheticSeries(truth);
}

// A fit of the synthetic series recovers dH, dS, the rates, the shared values and the temperature of
// coalescence within three standard errors each.
void ExpectRecovered(const SeriesResult& result, bool eyring)
{
    ASSERT_TRUE(result.converged) << result.solverMessage;
    ASSERT_TRUE(result.errorsAvailable) << result.errorsNote;
    EXPECT_EQ(result.rateSource, eyring ? RateSource::Eyring : RateSource::PerSpectrum);
    ASSERT_TRUE(result.activation) << result.activationNote;
    const SeriesActivation& activation = *result.activation;
    EXPECT_EQ(activation.line.has_value(), !eyring);
    const ActivationParameters& a = activation.parameters;
    ExpectWithinThreeErrors(a.enthalpy, a.EnthalpyError(), kEnthalpy, "dH");
    ExpectWithinThreeErrors(a.entropy, a.EntropyError(), kEntropy, "dS");
    // 1 % noise on 300 points a spectrum fixes dH to about 120 J/mol and dS to 0.4 J/(mol K), in
    // either form; SeriesErrors (SeriesErrorsTest.cpp) shows that errors of this size are the scatter
    // of repeated fits. The bands allow a quarter either way, not a factor.
    EXPECT_GT(a.EnthalpyError(), 90);
    EXPECT_LT(a.EnthalpyError(), 150);
    EXPECT_GT(a.EntropyError(), 0.3);
    EXPECT_LT(a.EntropyError(), 0.5);
    EXPECT_LT(result.Shared("DELTA").error, 0.007); // Hz; about 0.005
    EXPECT_LT(result.Shared("AJB").error, 0.012);   // Hz; about 0.008
    ExpectWithinThreeErrors(result.Shared("DELTA").value, result.Shared("DELTA").error, 8, "DELTA");
    // An AB spectrum is the same for J and -J: either sign is a solution.
    ExpectWithinThreeErrors(std::fabs(result.Shared("AJB").value), result.Shared("AJB").error, 0.5, "|AJB|");
    if (eyring) {
        EXPECT_EQ(result.Shared(kEnthalpyName).value, a.enthalpy);
        EXPECT_EQ(result.Shared(kEntropyName).value, a.entropy);
    }

    ASSERT_EQ(result.spectra.size(), kSeriesTemperatures.size());
    for (const SeriesSpectrumResult& spectrum : result.spectra) {
        const double k = TrueRate(spectrum.temperature);
        ExpectWithinThreeErrors(spectrum.rate.value, spectrum.rate.error, k, spectrum.name);
        EXPECT_NEAR(spectrum.rate.value * spectrum.parameters.RT, 1, 1e-12) << spectrum.name;
        EXPECT_LT(spectrum.rate.error, 0.015 * spectrum.rate.value) << spectrum.name; // 0.2 to 1 %
        EXPECT_EQ(spectrum.usedPoints, 300u);
    }

    // dG at 298.15 K and at coalescence, from the shared DELTA.
    const double G298 = kEnthalpy - kStandardTemperature * kEntropy;
    ExpectWithinThreeErrors(activation.gibbsAtStandard.value, activation.gibbsAtStandard.error, G298, "dG298");
    EXPECT_LT(activation.gibbsAtStandard.error, 8); // J/mol, about 5: 298.15 K lies inside the temperatures
    ASSERT_TRUE(activation.coalescence) << activation.coalescenceNote;
    const CoalescenceResult& coalescence = *activation.coalescence;
    EXPECT_TRUE(coalescence.estimated);
    EXPECT_DOUBLE_EQ(coalescence.rate, CoalescenceRate(result.Shared("DELTA").value));
    const double trueTc = EstimateCoalescence({kEnthalpy, kEntropy}, CoalescenceRate(8))->temperature.value;
    ExpectWithinThreeErrors(coalescence.temperature.value, coalescence.temperature.error, trueTc, "Tc");
    EXPECT_LT(coalescence.temperature.error, 0.05); // K, about 0.03
}

TEST(SeriesFit, RatePerSpectrumAndTheLineRecoverTheActivationParameters)
{
    const SeriesResult result = FitSeries(SyntheticSeries());
    ExpectRecovered(result, false);
    EXPECT_EQ(result.eyringStart, "");
    // The line's chi-square is that of rates scattering by their errors: 3 degrees of freedom.
    EXPECT_EQ(result.activation->line->degreesOfFreedom, 3u);
    EXPECT_LT(result.activation->line->chiSquare, 14); // the 99.7 % point of chi-square with 3
}

// The Eyring form in the fit, from each kind of start.
struct EyringStartCase {
    const char* name;
    void (*edit)(SeriesRequest&);
    const char* origin;
};

const EyringStartCase kEyringStarts[] = {
    {"RatesOfTheirOwn", [](SeriesRequest&) {}, "from the fit with RT per spectrum"},
    // One exchange time for every temperature: the rates per spectrum find
    // their way from it, and the Eyring fit from them.
    {"OneStartRate",
     [](SeriesRequest& r) {
         for (SeriesSpectrum& spectrum : r.spectra)
             spectrum.own.clear();
         r.start.RT = 0.1;
     },
     "from the fit with RT per spectrum"},
    {"Given",
     [](SeriesRequest& r) {
         r.startEnthalpy = 46000;
         r.startEntropy = -60;
     },
     "from the given start values"},
};

class EyringSeries : public ::testing::TestWithParam<EyringStartCase> {};

TEST_P(EyringSeries, RecoversTheActivationParameters)
{
    SeriesRequest request = SyntheticSeries();
    request.perSpectrum.clear();
    request.eyring = true;
    GetParam().edit(request);
    const SeriesResult result = FitSeries(request);
    ExpectRecovered(result, true);
    EXPECT_EQ(result.eyringStart, GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(Cases, EyringSeries, ::testing::ValuesIn(kEyringStarts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EyringSeriesStart, FallsBackToTheLineThroughTheStartRates)
{
    // One iteration is too few for the fit with RT per spectrum to converge.
    SeriesRequest request = SyntheticSeries(100);
    request.perSpectrum.clear();
    request.eyring = true;
    request.control.maxIterations = 1;
    const SeriesResult result = FitSeries(request);
    EXPECT_EQ(result.eyringStart, "from the straight line through the start rates 1/RT");
    EXPECT_EQ(result.iterations, 1);
}

TEST(SeriesFit, GivenCoalescenceTemperatureIsUsed)
{
    SeriesRequest request = SyntheticSeries(200);
    request.coalescenceTemperature = 295;
    const SeriesResult result = FitSeries(request);
    ASSERT_TRUE(result.activation && result.activation->coalescence);
    const CoalescenceResult& coalescence = *result.activation->coalescence;
    EXPECT_FALSE(coalescence.estimated);
    EXPECT_EQ(coalescence.temperature.value, 295);
    const DerivedValue expected = GibbsEnergyOfActivation(result.activation->parameters, 295);
    EXPECT_EQ(coalescence.gibbsEnergy.value, expected.value);
    EXPECT_EQ(coalescence.gibbsEnergy.error, expected.error);
    const ActivationParameters& a = result.activation->parameters;
    EXPECT_NEAR(coalescence.rate, EyringRate(a.enthalpy, a.entropy, 295), 1e-12 * coalescence.rate);
}

// A series of one spectrum is the fit of that spectrum: the same unknowns in the same order give the
// same values, errors and iterations to the bit, shared or per spectrum alike.
struct SingleCase {
    const char* name;
    std::vector<const char*> shared;
    std::vector<const char*> perSpectrum;
};

const SingleCase kSingleCases[] = {
    {"PerSpectrum", {}, {"RT", "DELTA"}},
    {"SharedThenPerSpectrum", {"DELTA"}, {"RT"}},
};

class SingleSpectrumSeries : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleSpectrumSeries, IsTheFitOfThatSpectrum)
{
    SeriesRequest series = SyntheticSeries();
    series.spectra.resize(1);
    series.spectra[0].own.clear();
    series.spectra[0].temperature = 290;
    series.start.RT = 0.09;
    series.shared.clear();
    series.perSpectrum.clear();
    FitRequest single;
    single.measured = series.spectra[0].measured;
    single.start = series.start;
    single.starts = 1; // the series has no search: the same local fit from the same start
    single.errors = ErrorMethod::Covariance;
    for (const char* name : GetParam().shared) {
        series.shared.push_back({name, {}, {}});
        single.varied.push_back({name, {}, {}});
    }
    for (const char* name : GetParam().perSpectrum) {
        series.perSpectrum.push_back({name, {}, {}});
        single.varied.push_back({name, {}, {}});
    }

    const SeriesResult result = FitSeries(series);
    const FitResult expected = FitSpectrum(single);
    ASSERT_TRUE(expected.converged);
    EXPECT_EQ(result.iterations, expected.iterations);
    EXPECT_EQ(result.reducedChiSquare, expected.reducedChiSquare);
    const SeriesSpectrumResult& spectrum = result.spectra[0];
    std::vector<FittedValue> values = result.shared;
    values.insert(values.end(), spectrum.values.begin(), spectrum.values.end());
    ASSERT_EQ(values.size(), expected.values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        EXPECT_EQ(values[k].name, expected.values[k].name);
        EXPECT_EQ(values[k].value, expected.values[k].value) << values[k].name;
        EXPECT_EQ(values[k].error, expected.values[k].error) << values[k].name;
    }
    EXPECT_EQ(spectrum.parameters.RT, expected.parameters.RT);
    EXPECT_EQ(spectrum.parameters.DELTA, expected.parameters.DELTA);
    ASSERT_EQ(spectrum.points.size(), expected.points.size());
    for (std::size_t i = 0; i < spectrum.points.size(); ++i)
        EXPECT_EQ(spectrum.points[i].fitted, expected.points[i].fitted) << i;
    EXPECT_EQ(spectrum.rate.value, 1 / expected.parameters.RT);
    EXPECT_EQ(spectrum.rate.error, expected.Value("RT").error / (expected.parameters.RT * expected.parameters.RT));
    // One temperature gives no line.
    EXPECT_FALSE(result.activation);
    EXPECT_EQ(result.activationNote, "One temperature: the activation parameters need rates at two at least");
}

INSTANTIATE_TEST_SUITE_P(Cases, SingleSpectrumSeries, ::testing::ValuesIn(kSingleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Requests the series refuses before it fits, with their messages.
struct RefusedSeries {
    const char* name;
    void (*edit)(SeriesRequest&);
    const char* message;
};

const RefusedSeries kRefusedSeries[] = {
    {"NoSpectra", [](SeriesRequest& r) { r.spectra.clear(); }, "The series has no spectra"},
    {"RateVariedInAnEyringFit", [](SeriesRequest& r) { r.eyring = true; },
     "RT cannot be varied in an Eyring fit: it follows from the activation enthalpy and entropy at each "
     "temperature"},
    {"SharedAndPerSpectrum",
     [](SeriesRequest& r) {
         r.perSpectrum.push_back({"DELTA", {}, {}});
     },
     "DELTA is both shared and fitted per spectrum"},
    {"VariedTwice",
     [](SeriesRequest& r) {
         r.perSpectrum.push_back({"RT", {}, {}});
     },
     "RT is varied twice"},
    {"NothingVaried",
     [](SeriesRequest& r) {
         r.shared.clear();
         r.perSpectrum.clear();
     },
     "No parameter is varied: choose at least one to fit"},
    {"OwnValueOfASharedParameter",
     [](SeriesRequest& r) {
         r.spectra[1].own.push_back({"AJB", 0.4});
     },
     "'vt.txt' line 3: AJB is shared by the series, so it has one start value for all"},
    {"OwnValueOfTheSweep",
     [](SeriesRequest& r) {
         r.spectra[1].own.push_back({"FMIN", -5});
     },
     "'vt.txt' line 3: 'FMIN' cannot be set for one spectrum: its own values can be WO, AJB, DELTA, RFF, PHASE, DV, "
     "FA, COREL, ASYM, RT, QA, RJQ, DIPOLE"},
    {"StartAboveItsBound",
     [](SeriesRequest& r) {
         r.perSpectrum[0].upper = 0.2;
         r.spectra[0].own = {{"RT", 0.44}};
     },
     "'vt.txt' line 2: the start value 0.44 of RT lies above its upper bound 0.2"},
    {"SharedStartBelowItsBound", [](SeriesRequest& r) { r.shared[1].lower = 7.8; },
     "The start value 7.6 of DELTA lies below its lower bound 7.8"},
    {"EyringStartWithoutARate",
     [](SeriesRequest& r) {
         r.eyring = true;
         r.perSpectrum.clear();
         r.spectra[2].own = {{"RT", 0}};
     },
     "'vt.txt' line 4: the Eyring fit starts from the rates 1/RT, and RT = 0 is not above 0: give RT or start values "
     "of dH and dS"},
    {"TooFewPointsInTheRanges",
     [](SeriesRequest& r) {
         r.ranges = {{-15, -12.5}};
     },
     "'vt.txt' line 2: 3 measured points are fitted for 3 values of this spectrum's own (its per-spectrum parameters, "
     "scale and baseline): it needs more points than values"},
    {"OneSpectrumFlat",
     [](SeriesRequest& r) {
         for (MeasuredPoint& point : r.spectra[1].measured)
             point.intensity = 0;
     },
     "'vt.txt' line 3: the spectrum is flat: every measured point has the intensity 0, so there are no lines to fit"},
    {"ColdCoalescence", [](SeriesRequest& r) { r.coalescenceTemperature = 0; },
     "The coalescence temperature must lie within 1 to 2000 K, not 0 K"},
    {"CoalescenceBelowZeroKelvin", [](SeriesRequest& r) { r.coalescenceTemperature = -20; },
     "The coalescence temperature must lie within 1 to 2000 K, not -20 K"},
    {"CoalescenceHotterThanASpectrometer", [](SeriesRequest& r) { r.coalescenceTemperature = 1e308; },
     "The coalescence temperature must lie within 1 to 2000 K, not 1E308 K"},
    {"CoalescenceNotANumber", [](SeriesRequest& r) { r.coalescenceTemperature = NAN; },
     "The coalescence temperature must lie within 1 to 2000 K, not NAN K"},
    {"SameTemperatureWithoutAList",
     [](SeriesRequest& r) {
         r.listName.clear();
         r.spectra[3].temperature = 280;
     },
     "Spectrum 4: the temperature 280 K is that of spectrum 2 already: each spectrum of a series needs a temperature "
     "of its own"},
};

class SeriesRefused : public ::testing::TestWithParam<RefusedSeries> {};

TEST_P(SeriesRefused, SaysWhy)
{
    SeriesRequest request = SyntheticSeries(30);
    GetParam().edit(request);
    try {
        FitSeries(request);
        ADD_FAILURE() << "fitted without error";
    } catch (const FitError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeriesRefused, ::testing::ValuesIn(kRefusedSeries),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// The list file.

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A JCAMP-DX spectrum of four points that says it was measured at 25 degrees Celsius.
const char* const kJcampAt25C = "##TITLE=warm\n##JCAMP-DX=4.24\n##DATA TYPE=NMR SPECTRUM\n##XUNITS=HZ\n"
                                "##YUNITS=ARBITRARY UNITS\n##XFACTOR=1\n##YFACTOR=1\n##FIRSTX=0\n##LASTX=3\n"
                                "##NPOINTS=4\n##TEMPERATURE=25\n##XYDATA=(X++(Y..Y))\n0 1 2 3 4\n##END=\n";

class SeriesList : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(folder / "spectra");
        WriteText(folder / "spectra/a.txt", "0 1\n1 2\n2 4\n");
        WriteText(folder / "spectra/b 2.txt", "0 1\n1 3\n2 4\n3 5\n");
        WriteText(folder / "spectra/warm.jdx", kJcampAt25C);
        WriteText(folder / "spectra/bad.txt", "0 1\n1 2\nthree 4\n");
    }

    // The spectra of a list with this text, read and with their temperatures checked.
    SeriesRequest Read(const std::string& text, bool eyring = false)
    {
        WriteText(List(), text);
        SeriesRequest request;
        request.spectra = ReadSeries(List());
        request.listName = List();
        request.eyring = eyring;
        CheckSeriesTemperatures(request);
        return request;
    }

    // The message of the error reading or checking the list, with the folder's path as "<dir>".
    std::string ErrorOf(const std::string& text, bool eyring = false)
    {
        try {
            Read(text, eyring);
        } catch (const VelqError& error) {
            std::string message = error.what();
            for (std::size_t at; (at = message.find(folder.path())) != std::string::npos;)
                message.replace(at, folder.path().size(), "<dir>");
            return message;
        }
        return "(read without error)";
    }

    std::string List() const { return folder / "spectra/vt.txt"; }

    testing::ScratchFolder folder;
};

TEST_F(SeriesList, ReadsFilesTemperaturesAndOwnValues)
{
    const SeriesRequest request = Read("# variable-temperature series\n"
                                       "a.txt 250 RT=0,3 DELTA=7.5\n"
                                       "\n"
                                       "  \"b 2.txt\"\t-13.15 C   # in degrees Celsius\n"
                                       "warm.jdx\n"
                                       "a.txt 300K\r\n"
                                       "warm.jdx 20c RT=0.01\n");
    ASSERT_EQ(request.spectra.size(), 5u);
    struct Expected {
        const char* name;
        std::size_t line;
        double temperature;
        std::size_t points;
        std::vector<std::pair<std::string, double>> own;
    };
    const Expected expected[] = {{"a.txt", 2, 250, 3, {{"RT", 0.3}, {"DELTA", 7.5}}},
                                 {"b 2.txt", 4, 260, 4, {}},
                                 {"warm.jdx", 5, 298.15, 4, {}},
                                 {"a.txt", 6, 300, 3, {}},
                                 {"warm.jdx", 7, 293.15, 4, {{"RT", 0.01}}}};
    for (std::size_t s = 0; s < request.spectra.size(); ++s) {
        const SeriesSpectrum& spectrum = request.spectra[s];
        EXPECT_EQ(spectrum.name, expected[s].name);
        EXPECT_EQ(spectrum.line, expected[s].line);
        EXPECT_NEAR(spectrum.temperature, expected[s].temperature, 1e-9) << s;
        EXPECT_EQ(spectrum.measured.size(), expected[s].points);
        EXPECT_EQ(spectrum.own, expected[s].own);
    }
    EXPECT_EQ(request.spectra[1].measured[3].intensity, 5);
}

struct ListFault {
    const char* name;
    const char* list;
    bool eyring;
    const char* message;
};

const ListFault kListFaults[] = {
    {"MissingFile", "a.txt 300\nmissing.txt 310\n", false,
     "'<dir>/spectra/vt.txt' line 2: Cannot open '<dir>/spectra/missing.txt': No such file or directory"},
    // 26.85 degrees Celsius is 300 K within the rounding of the conversion.
    {"DuplicateTemperature", "a.txt 300\n# the same again\nwarm.jdx 26.85C\n", false,
     "'<dir>/spectra/vt.txt' line 3: the temperature 300 K is that of line 1 already: each spectrum of a series "
     "needs a temperature of its own"},
    {"ZeroKelvin", "a.txt 0K\n", false,
     "'<dir>/spectra/vt.txt' line 1: the temperature 0 K lies outside 1 to 2000 K, which a spectrometer reaches"},
    {"BelowZeroKelvin", "a.txt 300\nwarm.jdx -300 C\n", false,
     "'<dir>/spectra/vt.txt' line 2: the temperature -26.85 K lies outside 1 to 2000 K, which a spectrometer "
     "reaches"},
    // Absurd temperatures give rates and activation parameters of no meaning (a reduced chi-square of
    // nan, dH of 1e-307 with no error): refused at the line that gives them.
    {"FarTooHot", "a.txt 300\nwarm.jdx 1e308\n", false,
     "'<dir>/spectra/vt.txt' line 2: the temperature 1E308 K lies outside 1 to 2000 K, which a spectrometer "
     "reaches"},
    {"JustBelowOneKelvin", "a.txt 0.999\n", false,
     "'<dir>/spectra/vt.txt' line 1: the temperature 0.999 K lies outside 1 to 2000 K, which a spectrometer "
     "reaches"},
    {"CloseToZero", "a.txt 300\nwarm.jdx 1e-308\n", false,
     "'<dir>/spectra/vt.txt' line 2: the temperature 1E-308 K lies outside 1 to 2000 K, which a spectrometer "
     "reaches"},
    {"JustAboveTwoThousand", "a.txt 2000.001\n", false,
     "'<dir>/spectra/vt.txt' line 1: the temperature 2000.001 K lies outside 1 to 2000 K, which a spectrometer "
     "reaches"},
    {"OneTemperatureForEyring", "\n\na.txt 300\n", true,
     "'<dir>/spectra/vt.txt' line 3: an Eyring fit needs spectra at two temperatures at least, and this is the only "
     "spectrum"},
    {"NoTemperature", "warm.jdx\na.txt\n", false,
     "'<dir>/spectra/vt.txt' line 2: no temperature: the line gives none, and 'a.txt' does not say at which it was "
     "measured"},
    {"MalformedSpectrum", "a.txt 300\nbad.txt 310\n", false,
     "'<dir>/spectra/vt.txt' line 2: '<dir>/spectra/bad.txt' line 3: expected two numbers (frequency in Hz and "
     "intensity) separated by blanks or tabs, not 'three 4'"},
};

class SeriesListFault : public SeriesList, public ::testing::WithParamInterface<ListFault> {};

TEST_P(SeriesListFault, NamesTheLine)
{
    EXPECT_EQ(ErrorOf(GetParam().list, GetParam().eyring), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeriesListFault, ::testing::ValuesIn(kListFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The sanitizers reserve far more address space than any limit here allows.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// The bytes of address space the process holds now.
std::size_t AddressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A series far larger than the memory it may use (10000 spectra take about 180 MB, 18 kB each) ends
// with a message naming the list, not with std::bad_alloc ending the program, and the solver's own
// log stays off standard error.
TEST(SeriesDeathTest, AnAllocationThatFailsEndsTheFitWithAMessageNamingTheList)
{
    SeriesRequest request;
    request.listName = "vt.txt";
    request.start = testing::ParametersWith({});
    request.perSpectrum = {{"RT", 0.0, {}}};
    request.control.maxIterations = 2;
    std::mt19937 noise(7);
    std::uniform_real_distribution<double> intensity(0, 1);
    for (std::size_t s = 0; s < 10000; ++s) {
        SeriesSpectrum spectrum;
        spectrum.name = "p" + std::to_string(s) + ".txt";
        spectrum.line = s + 1;
        spectrum.temperature = 250 + 0.05 * static_cast<double>(s);
        for (int i = 0; i < 6; ++i)
            spectrum.measured.push_back({i - 3.0, intensity(noise)});
        spectrum.own = {{"RT", 0.01}};
        request.spectra.push_back(std::move(spectrum));
    }
    const auto fitWithLittleMemory = [&] {
        QuietenSolverLog();
        const rlimit limit{AddressSpaceInUse() + (std::size_t{128} << 20), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        try {
            FitSeries(request);
        } catch (const FitError& error) {
            std::fputs(error.what(), stderr);
            std::exit(0);
        }
        std::exit(1);
    };
    EXPECT_EXIT(fitWithLittleMemory(), ::testing::ExitedWithCode(0),
                "^'vt\\.txt': [Tt]here is not enough memory for a [^\n]*$");
}

#endif

} // namespace
} // namespace velq
