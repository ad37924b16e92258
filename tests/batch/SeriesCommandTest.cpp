// velq-batch --series: the command line it accepts and refuses, and whole runs on a small synthetic
// series written to files: the report, the --save-series table, the plot and the exit statuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../files/BrukerFixtures.h"
#include "../fit/FitFixtures.h"
#include "CalcFixtures.h"
#include "RunBatch.h"
#include "batch/SeriesCommand.h"
#include "fit/Eyring.h"

namespace velq {
namespace {

// Checks the --series command at two levels. Tables of argument vectors go through
// ParseSeriesArguments alone, and the request or the error text is compared. The whole runs
// simulate spectra whose rates follow the Eyring equation with kEnthalpy and kEntropy, write them
// with a list into a scratch folder, call RunSeriesCommand in this process and hold the table, the
// JSON and the text against those known values, mostly within three standard errors. The plot
// test, built only with VELQ_PLOT_EXPORT, starts the program itself through RunBatch. SetUp fills
// the folder anew before each SeriesRun test.
struct AcceptedCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> arguments;
    // The names in the order the request must hold them; the vectors are compared element by
    // element, so a changed order fails too.
    std::vector<std::string> shared;
    std::vector<std::string> perSpectrum;
    bool eyring;
    std::size_t ranges;
};

// With neither --shared nor --vary, AJB and DELTA are shared and RT is fitted per spectrum;
// --eyring takes RT out, since the rates then follow from dH and dS. Naming one list replaces the
// defaults of both: "--shared DELTA" leaves AJB out.
const AcceptedCase kAccepted[] = {
    {"Defaults", {"--series", "vt.txt"}, {"AJB", "DELTA"}, {"RT"}, false, 0},
    {"EyringDefaults", {"--series", "vt.txt", "--eyring"}, {"AJB", "DELTA"}, {}, true, 0},
    {"Lists",
     {"--series", "vt.txt", "--shared", "AJB,DELTA,DV", "--vary", "RT,FA", "--range", "-12:-3", "--range", "3:12"},
     {"AJB", "DELTA", "DV"},
     {"RT", "FA"},
     false,
     2},
    {"OnlyShared", {"--series", "vt.txt", "--shared", "DELTA", "--eyring", "FA=0.3"}, {"DELTA"}, {}, true, 0},
    // As with --fit, the lists add up and take bounds.
    {"RepeatedLists",
     {"--series", "vt.txt", "--vary", "RT:1e-4:", "--shared", "AJB", "--vary", "FA::1", "--range", "+5:10"},
     {"AJB"},
     {"RT", "FA"},
     false,
     1},
};

class SeriesArgumentsAccepted : public ::testing::TestWithParam<AcceptedCase> {};

// Drops the bounds and keeps order and duplicates: "RT:1e-4:" followed by "FA::1" gives {"RT",
// "FA"}. The bounds themselves are therefore not compared by the test that uses this.
std::vector<std::string> Names(const std::vector<VariedParameter>& list)
{
    std::vector<std::string> names;
    for (const VariedParameter& varied : list)
        names.push_back(varied.name);
    return names;
}

TEST_P(SeriesArgumentsAccepted, GiveTheLists)
{
    const SeriesParseResult parsed = ParseSeriesArguments(GetParam().arguments);
    // ASSERT and not EXPECT, because the lines below dereference the request, which is empty when
    // parsing fails.
    ASSERT_TRUE(parsed.request) << parsed.error;
    // The name is fixed here and not a field of the case, so each row of kAccepted has to use
    // vt.txt as its list.
    EXPECT_EQ(parsed.request->listFile, "vt.txt");
    EXPECT_EQ(Names(parsed.request->shared), GetParam().shared);
    EXPECT_EQ(Names(parsed.request->perSpectrum), GetParam().perSpectrum);
    EXPECT_EQ(parsed.request->eyring, GetParam().eyring);
    EXPECT_EQ(parsed.request->ranges.size(), GetParam().ranges);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeriesArgumentsAccepted, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SeriesArguments, TheDerivativesAreExactUnlessCentralIsAsked)
{
    // The first row leaves the option out and so pins the default; the second asks for the same by
    // name, which tells a changed default from a changed meaning of "exact".
    const struct {
        std::vector<std::string> arguments;
        Derivatives derivatives;
    } cases[] = {{{"--series", "vt.txt"}, Derivatives::Exact},
                 {{"--series", "vt.txt", "--derivatives", "exact"}, Derivatives::Exact},
                 {{"--series", "vt.txt", "--eyring", "--derivatives", "central"}, Derivatives::Central}};
    for (const auto& c : cases) {
        const SeriesParseResult parsed = ParseSeriesArguments(c.arguments);
        ASSERT_TRUE(parsed.request) << parsed.error;
        // The last argument is enough to tell the three cases apart in a failure: vt.txt, exact or
        // central.
        EXPECT_EQ(parsed.request->derivatives, c.derivatives) << c.arguments.back();
    }
}

TEST(SeriesArguments, ReadNumbersWithAPoint)
{
    // Values that start with a sign must be taken as values and not as options: "-12.5:-3" and
    // "-20" with a minus, "+295.5" with a plus.
    const SeriesParseResult parsed =
        ParseSeriesArguments({"--series", "vt.txt", "--eyring", "--range", "-12.5:-3", "--coalescence", "+295.5",
                              "--start-dH", "55.5", "--start-dS", "-20", "--max-iterations", "80", "DELTA=7,5"});
    ASSERT_TRUE(parsed.request) << parsed.error;
    // Exact comparison is sound here because -12.5, -3, 295.5 and 55.5 have exact binary forms; a
    // value such as 0.1 would depend on how the text is converted.
    EXPECT_EQ(parsed.request->ranges[0].low, -12.5);
    EXPECT_EQ(parsed.request->ranges[0].high, -3);
    EXPECT_EQ(parsed.request->coalescenceTemperature, 295.5);
    // The number stays as typed, 55.5, without a change of unit at this stage.
    EXPECT_EQ(parsed.request->startEnthalpy, 55.5);
    EXPECT_EQ(parsed.request->startEntropy, -20);
    EXPECT_EQ(parsed.request->maxIterations, 80);
    // Field texts are kept as typed: the run reads them with the locale's separator.
    ASSERT_EQ(parsed.request->fieldArguments.size(), 1u);
    EXPECT_EQ(parsed.request->fieldArguments[0].second, "7,5");
}

// A command line that must give no request, with the whole text of the error it must give instead.
struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* error;
};

// Each row carries one mistake, so the expected text does not depend on which check runs first. A
// word without dashes such as SHIFT=3 is read as a field assignment, hence "unknown name" and not
// "unknown argument". In the range rows the text quotes the value as typed, and a comma is refused
// there although field values may have one.
const RefusedCase kRefused[] = {
    {"NoList", {"--series"}, "--series needs a value"},
    {"NotSeries", {"--fit", "a.dx"}, "the arguments must start with --series"},
    {"UnknownOption", {"--series", "vt.txt", "--sharde", "AJB"}, "unknown argument '--sharde'"},
    {"UnknownField", {"--series", "vt.txt", "SHIFT=3"}, "unknown name 'SHIFT'"},
    {"NotFittable",
     {"--series", "vt.txt", "--vary", "RT,FMIN"},
     "'FMIN' in --vary cannot be fitted: the fitted parameters are "
     "WO, AJB, DELTA, RFF, PHASE, DV, FA, COREL, ASYM, RT, QA, RJQ, DIPOLE"},
    {"SharedAndPerSpectrum",
     {"--series", "vt.txt", "--shared", "DELTA", "--vary", "RT,DELTA"},
     "DELTA is in both --shared and --vary"},
    {"Twice", {"--series", "vt.txt", "--vary", "RT,RT"}, "RT is varied twice"},
    {"BoundsCrossed",
     {"--series", "vt.txt", "--vary", "RT:1:0.5"},
     "--vary RT:1:0.5: the lower bound of RT must lie below its upper bound"},
    {"RateWithEyring",
     {"--series", "vt.txt", "--eyring", "--vary", "RT"},
     "RT cannot be in --shared or --vary with --eyring: it follows from dH and dS"},
    {"RepeatedOption",
     {"--series", "vt.txt", "--coalescence", "290", "--coalescence", "300"},
     "--coalescence is given twice"},
    {"OptionOfTheCalculate", {"--series", "vt.txt", "--jcamp", "a.jdx"}, "--jcamp does not apply to --series"},
    {"BadRange",
     {"--series", "vt.txt", "--range", "3-12"},
     "--range needs LO:HI, two finite numbers in Hz, not '3-12'"},
    {"CommaRange",
     {"--series", "vt.txt", "--range", "3,5:12"},
     "--range needs LO:HI, two finite numbers in Hz, not '3,5:12'"},
    {"ColdCoalescence",
     {"--series", "vt.txt", "--coalescence", "0"},
     "--coalescence needs a temperature above 0 K, not '0'"},
    {"StartWithoutEyring", {"--series", "vt.txt", "--start-dH", "50"}, "--start-dH and --start-dS apply to --eyring"},
    {"NoIterations",
     {"--series", "vt.txt", "--max-iterations", "0"},
     "--max-iterations needs a whole number from 1 to 100000, not '0'"},
    {"PlotFormat",
     {"--series", "vt.txt", "--plot", "vt.svg"},
     "--plot needs a file name ending in .png or .pdf, not 'vt.svg'"},
};

class SeriesArgumentsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SeriesArgumentsRefused, SayWhy)
{
    const SeriesParseResult parsed = ParseSeriesArguments(GetParam().arguments);
    EXPECT_FALSE(parsed.request);
    // The parser's text has no program name in front; the run adds "velq-batch: " when it prints
    // it, as ExitStatuses expects.
    EXPECT_EQ(parsed.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeriesArgumentsRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Whole runs.

constexpr double kEnthalpy = 50000;
// In J/(mol K), with kEnthalpy in J/mol. The spectra are simulated from these two and the fits are
// compared with them, so changing one changes the data and the expected results together.
constexpr double kEntropy = -50;

// Keeps empty parts, so there is always one part more than there are separators: "a\n\nb" gives
// "a", "", "b", and text ending in a newline gives a last empty part. The tests rely on this to
// find the blank line of the table by its index.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // For the last part end is npos; the count is then far larger than what is left, and
        // substr cuts it at the end of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Reads with "." in any locale. On text that is no number from_chars leaves the value alone, so
// NaN comes back and every comparison made with it by EXPECT_EQ or EXPECT_LT fails. Text after the
// number is ignored: "7,5" would give 7.
double NumberOf(const std::string& text)
{
    double value = std::nan("");
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The shortest text of the number, "." whatever the locale.
std::string Text(double value)
{
    // The shortest form of a double that reads back unchanged takes at most 24 characters, as in
    // -1.7976931348623157e+308. to_chars writes no terminator, so the string is built from the two
    // pointers.
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// What one call of RunSeriesCommand in this process gave, the counterpart of BatchRun for a
// program started from a shell.
struct RunOutput {
    int status = -1;
    std::string out;
    std::string err;
};

// Leaves ab-0.txt to ab-3.txt and their list vt.txt in the folder; a test adds its own lists and
// outputs beside them. The list names the spectra without a path, and they are found from the
// folder of the list and not from the working directory.
class SeriesRun : public ::testing::Test {
protected:
    // Four spectra of 250 points from 270 K to 300 K, 1 % noise, two-column files with a list.
    void SetUp() override
    {
        // The runs give FA=0.3 and DV=0.05 again on the command line or in the study, so that
        // these two, which are not fitted, are held at the values the spectra were made with.
        SimulationParameters p =
            testing::ParametersWith({{"AJB", "0.5"}, {"DELTA", "8"}, {"FA", "0.3"}, {"DV", "0.05"}});
        // Both ends belong to the grid, so the step is 30 / 249 = 0.1205 Hz. The count of points
        // inside -12:12 that the study test expects depends on these three numbers.
        const std::vector<double> grid = testing::EvenGrid(-15, 15, 250);
        std::string list = "# T in K, start RT in s\n";
        const double temperatures[] = {270, 280, 290, 300};
        for (int s = 0; s < 4; ++s) {
            // RT is the only parameter that changes from one spectrum to the next; sharing AJB and
            // DELTA over the series is therefore true to the data.
            p.RT = EyringResidenceTime(kEnthalpy, kEntropy, temperatures[s]);
            const std::vector<MeasuredPoint> points =
                testing::Measured(grid, testing::Simulated(p, CheckBoxStates{}, grid), 2, 0.1, 0.01, 40 + s);
            const std::string name = "ab-" + std::to_string(s) + ".txt";
            std::ofstream file(folder / name);
            for (const MeasuredPoint& point : points)
                file << Text(point.frequency) << ' ' << Text(point.intensity) << '\n';
            // The start RT 40 % off, the other way at every other temperature.
            list += name + " " + std::to_string(static_cast<int>(temperatures[s])) +
                    " RT=" + Text(p.RT * (s % 2 == 0 ? 1.4 : 0.6)) + "\n";
        }
        // The temporary stream is closed at the end of this statement, so the list is complete on
        // disk before a test reads it.
        std::ofstream(folder / "vt.txt") << list;
    }

    // Runs the command in this process with both outputs captured. The separator is the one for
    // field values: with ',' the test types FA=0,3, with the default '.' FA=0.3.
    RunOutput Run(std::vector<std::string> arguments, char separator = '.')
    {
        RunOutput output;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        output.status = RunSeriesCommand(arguments, separator);
        // Fetching the text also ends the capture. Both are fetched before anything is asserted,
        // so a failing test does not leave the streams captured for the next one.
        output.out = ::testing::internal::GetCapturedStdout();
        output.err = ::testing::internal::GetCapturedStderr();
        return output;
    }

    std::string List() const { return folder / "vt.txt"; }

    testing::ScratchFolder folder;
};

TEST_F(SeriesRun, WritesTheTable)
{
    // The field values are typed with a comma, yet the file is read below with NumberOf, so the
    // table must be written with points whatever the separator. Without --eyring each spectrum has
    // its own RT, and dH and dS come from the four rates.
    const RunOutput run = Run({"--series", List(), "FA=0,3", "DV=0,05", "--save-series", folder / "out.tsv"}, ',');
    ASSERT_EQ(run.status, kSeriesConverged) << run.err;
    EXPECT_NE(run.out.find("series of " + List() + ": 4 spectra, converged\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n  dH "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kJ/mol"), std::string::npos);

    const std::vector<std::string> lines = Split(testing::ReadWholeFile(folder / "out.tsv"), '\n');
    // One heading, four spectra, a blank line and at least the three activation parameters: 1 + 4
    // + 1 + 3 = 9. The fixed indices below follow this order.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "file\ttemperature_K\tk_per_s\tk_error\tRT\tRT_error\tscale\tscale_error\tbaseline\t"
                        "baseline_error");
    for (int s = 0; s < 4; ++s) {
        const std::vector<std::string> fields = Split(lines[1 + s], '\t');
        ASSERT_EQ(fields.size(), 10u) << lines[1 + s];
        EXPECT_EQ(fields[0], "ab-" + std::to_string(s) + ".txt");
        const double T = NumberOf(fields[1]), k = NumberOf(fields[2]), dk = NumberOf(fields[3]);
        const double RT = NumberOf(fields[4]), dRT = NumberOf(fields[5]);
        EXPECT_EQ(T, 270 + 10 * s);
        // Compared exactly with the RT read back from the file, so writing these columns with only
        // a few digits would break it.
        EXPECT_EQ(k, 1 / RT);
        // The error of a reciprocal, d(1/RT) = dRT / RT². For example RT = 0.1 with an error of
        // 0.002 gives k = 10 with an error of 0.2.
        EXPECT_EQ(dk, dRT / (RT * RT));
        // The noise moves the fitted rate, so it is held to three of its own standard errors and
        // not to a fixed tolerance.
        EXPECT_LT(std::fabs(k - EyringRate(kEnthalpy, kEntropy, T)), 3 * dk) << lines[1 + s];
    }
    EXPECT_EQ(lines[5], "");
    struct Expected {
        const char* name;
        double truth;
    };
    // The table is in kJ/mol for dH and dG but in J/(mol K) for dS. The third truth is (50000 +
    // 298.15 * 50) / 1000 = 64.9075.
    const Expected expected[] = {{"dH_kJ_per_mol", kEnthalpy / 1000},
                                 {"dS_J_per_mol_K", kEntropy},
                                 {"dG298_kJ_per_mol", (kEnthalpy - 298.15 * kEntropy) / 1000}};
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::string> fields = Split(lines[6 + i], '\t');
        ASSERT_EQ(fields.size(), 3u) << lines[6 + i];
        EXPECT_EQ(fields[0], expected[i].name);
        EXPECT_LT(std::fabs(NumberOf(fields[1]) - expected[i].truth), 3 * NumberOf(fields[2])) << lines[6 + i];
    }
}

// The JSON report of a series: each spectrum with its file's digest, temperature and its source and
// uncertainty, its rate; the activation parameters as the text shows them, dG at the harmonic mean of
// the temperatures too, with the correlation of dH and dS.
TEST_F(SeriesRun, TheJsonReportHoldsTheRatesAndTheActivationParameters)
{
    const std::string json = folder / "vt.json";
    const RunOutput run = Run({"--series", List(), "FA=0.3", "DV=0.05", "--temperature-error", "0.5", "--json", json});
    ASSERT_EQ(run.status, kSeriesConverged) << run.err;
    const nlohmann::json report = nlohmann::json::parse(testing::ReadWholeFile(json));
    EXPECT_EQ(report["version"], 1);
    EXPECT_EQ(report["command"], "series");
    // The list comes first among the input files and the spectra follow in its order, hence the
    // index 1 + s in the loop.
    EXPECT_EQ(report["inputs"]["files"][0]["role"], "series list");
    // A SHA-256 digest is 32 bytes, 64 hexadecimal digits.
    EXPECT_EQ(report["inputs"]["files"][0]["sha256"].get<std::string>().size(), 64u);
    ASSERT_EQ(report["spectra"].size(), 4u);
    for (int s = 0; s < 4; ++s) {
        const nlohmann::json& spectrum = report["spectra"][s];
        EXPECT_EQ(spectrum["file"], "ab-" + std::to_string(s) + ".txt");
        EXPECT_EQ(spectrum["temperature_K"], 270 + 10 * s);
        EXPECT_EQ(spectrum["temperature_error_K"], 0.5);
        EXPECT_EQ(spectrum["temperature_source"], kTemperatureOfTheList);
        EXPECT_EQ(report["inputs"]["files"][1 + s]["sha256"].get<std::string>().size(), 64u);
        const double k = spectrum["rate"]["value"];
        EXPECT_LT(std::fabs(k - EyringRate(kEnthalpy, kEntropy, 270 + 10 * s)),
                  3 * spectrum["rate"]["error"].get<double>());
    }
    const nlohmann::json& a = report["activation"];
    // The JSON gives dH in J/mol while the text shows kJ/mol, hence the divisions by 1000 in the
    // comparison with the text.
    const double dH = a["dH"]["value"], dHError = a["dH"]["error"];
    EXPECT_EQ(a["dH"]["unit"], "J/mol");
    EXPECT_LT(std::fabs(dH - kEnthalpy), 3 * dHError);
    // Follows from --temperature-error 0.5: an uncertain temperature must add its own share to the
    // variance of dH.
    EXPECT_GT(a["temperature_variance_dH"].get<double>(), 0);
    // 4 divided by the sum of the reciprocals is about 284.56 K, clearly apart from the plain mean
    // of 285 K, so the tolerance tells the two means apart.
    EXPECT_NEAR(a["dG_harmonic_mean"]["temperature_K"].get<double>(), 4 / (1 / 270. + 1 / 280. + 1 / 290. + 1 / 300.),
                1e-9);
    // Over only 30 K a larger dH can be almost made up for by a larger dS, so the two estimates
    // rise and fall together.
    EXPECT_GT(a["correlation_dH_dS"].get<double>(), 0.9);
    // The text shows the same dH, to its error's second digit.
    const std::size_t at = run.out.find("\n  dH ");
    // Without this stop, npos + 30 would wrap round to 29 and the next line would read a number
    // from an unrelated place.
    ASSERT_NE(at, std::string::npos);
    // The value is expected in the eight characters from offset 30, counted from the newline
    // before "dH"; stod skips the blanks in front. A new column width in the report needs a new
    // offset here.
    EXPECT_NEAR(std::stod(run.out.substr(at + 30, 8)), dH / 1000, dHError / 1000 / 10) << run.out.substr(at, 60);
    EXPECT_NE(run.out.find("kJ/mol (at the harmonic mean of the temperatures"), std::string::npos) << run.out;
}

// Central differences of the elimination, the check, find the activation parameters and the shared
// parameters the exact derivatives find, to a small part of their standard errors.
TEST_F(SeriesRun, CentralDifferencesFindWhatTheExactDerivativesFind)
{
    std::map<std::string, std::vector<double>> found; // name: value and error of each run
    for (const std::string derivatives : {"exact", "central"}) {
        const std::string table = folder / (derivatives + ".tsv");
        const RunOutput run =
            Run({"--series", List(), "FA=0.3", "DV=0.05", "--derivatives", derivatives, "--save-series", table});
        ASSERT_EQ(run.status, kSeriesConverged) << derivatives << ": " << run.err;
        // The lines "name, value, standard error" after the table of the spectra.
        for (const std::string& line : Split(testing::ReadWholeFile(table), '\n')) {
            const std::vector<std::string> fields = Split(line, '\t');
            // Only the parameter lines have three fields; a row of the spectra has ten and a blank
            // line gives one.
            if (fields.size() == 3) {
                found[fields[0]].push_back(NumberOf(fields[1]));
                found[fields[0]].push_back(NumberOf(fields[2]));
            }
        }
    }
    // The loop below visits only what was found and would pass on an empty map, so the names that
    // must be there are asked for first.
    for (const char* name : {"dH_kJ_per_mol", "dS_J_per_mol_K", "dG298_kJ_per_mol", "AJB", "DELTA"})
        EXPECT_EQ(found.count(name), 1u) << name;
    for (const auto& [name, values] : found) {
        // The order is exact value, exact error, central value, central error. Any other count
        // means that a name is missing from one run or stands twice in a table.
        ASSERT_EQ(values.size(), 4u) << name;
        EXPECT_GT(values[1], 0) << name;
        // The tolerance is a hundredth of the standard error: with an error of 0.5 the two values
        // may differ by 0.005.
        EXPECT_LE(std::fabs(values[0] - values[2]), 0.01 * values[1]) << name;
        EXPECT_NEAR(values[3], values[1], 0.01 * values[1]) << name << ": the same standard error";
    }
}

TEST_F(SeriesRun, ExitStatuses)
{
    // One iteration is not enough from start values of RT that are 40 % off; the run must then
    // report a status of its own and not an error.
    EXPECT_EQ(Run({"--series", List(), "FA=0.3", "DV=0.05", "--max-iterations", "1"}).status, kSeriesNotConverged);

    std::ofstream(folder / "missing.txt") << "ab-0.txt 270\nnot-there.txt 280\n";
    const RunOutput missing = Run({"--series", folder / "missing.txt"});
    EXPECT_EQ(missing.status, kSeriesError);
    // Lines of the list are counted from 1, and the path in the message shows the name joined to
    // the folder of the list.
    EXPECT_EQ(missing.err, "'" + (folder / "missing.txt") + "' line 2: Cannot open '" + (folder / "not-there.txt") +
                               "': No such file or directory.\n");
    // The first spectrum of this list can be read, but no part of a report may appear when a later
    // one fails.
    EXPECT_EQ(missing.out, "");

    const RunOutput usage = Run({"--series", List(), "--eyring", "--vary", "RT"});
    EXPECT_EQ(usage.status, kSeriesUsageError);
    // rfind with position 0 tests only how the text begins; the reason that follows is compared in
    // full in kRefused.
    EXPECT_EQ(usage.err.rfind("velq-batch: RT cannot be in --shared or --vary with --eyring", 0), 0u) << usage.err;

    const RunOutput help = Run({"--series", List(), "--help"});
    // Help shares its status with a converged series; there is no separate value for it.
    EXPECT_EQ(help.status, kSeriesConverged);
    EXPECT_EQ(help.out, kSeriesUsage);
    // --help straight after --series is not taken for the list file.
    const RunOutput first = Run({"--series", "--help"});
    EXPECT_EQ(first.status, kSeriesConverged);
    EXPECT_EQ(first.out, kSeriesUsage);

    // Without the plot export (in this process) a plot cannot be drawn: an error after the report.
    const RunOutput plot = Run({"--series", List(), "FA=0.3", "DV=0.05", "--plot", folder / "vt.pdf"});
    EXPECT_EQ(plot.status, kSeriesError);
    EXPECT_EQ(plot.err, "velq-batch: no plot export program to draw --plot\n");
    EXPECT_NE(plot.out.find("converged"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "vt.pdf"));
}

// A list the window saved keeps its study: run as it is, the series is fitted as the window fitted
// it; --shared, --vary and --eyring replace the roles and the Eyring choice, the rest stays.
TEST_F(SeriesRun, AListWithItsStudyIsFittedAsSaved)
{
    std::string spectra = testing::ReadWholeFile(List());
    spectra.erase(0, spectra.find('\n') + 1); // the comment line
    // RT keeps its per-spectrum role in the file although eyring is on, and the run then reports
    // no parameter per spectrum. On the command line the same pair is refused.
    std::ofstream(folder / "study.txt") << "VELQ series list 2\n"
                                        << spectra
                                        << "parameter AJB shared - -\n"
                                           "parameter DELTA shared - -\n"
                                           "parameter RT per-spectrum 0 -\n"
                                           "eyring yes\n"
                                           "range -12:12\n"
                                           "coalescence 295\n"
                                           "set FA=0.3\n"
                                           "set DV=0.05\n";
    const std::string study = folder / "study.txt";
    // Nothing but the list is given, so the roles, the range, FA and DV can come only from the
    // study.
    const RunOutput saved = Run({"--series", study});
    ASSERT_EQ(saved.status, kSeriesConverged) << saved.err;
    EXPECT_NE(saved.out.find("shared: AJB, DELTA; per spectrum: none; rates: k(T) by the Eyring equation"),
              std::string::npos)
        << saved.out;
    EXPECT_NE(saved.out.find("dG(295 K, given)"), std::string::npos) << saved.out;
    // 250 points from -15 to 15 Hz: 200 of them inside -12 to 12, in each of the four spectra.
    EXPECT_NE(saved.out.find("points used                800\n"), std::string::npos) << saved.out;

    // --vary alone replaces the whole choice of roles: AJB and DELTA are no longer shared, and the
    // Eyring fit is off, without which RT could not be varied.
    const RunOutput replaced = Run({"--series", study, "--vary", "RT"});
    ASSERT_EQ(replaced.status, kSeriesConverged) << replaced.err;
    EXPECT_NE(replaced.out.find("shared: none; per spectrum: RT; rates: k = 1/RT with RT fitted per spectrum"),
              std::string::npos)
        << replaced.out;
    EXPECT_NE(replaced.out.find("dG(295 K, given)"), std::string::npos) << replaced.out;
    // The range of the study still holds: 4 * 200 = 800 points, where the full spectra would give
    // 4 * 250 = 1000.
    EXPECT_NE(replaced.out.find("points used                800\n"), std::string::npos) << replaced.out;
}

// A series straight from the spectrometer: one processed Bruker experiment per temperature, the list
// naming only the folders, each temperature the TE of its acqus; where the list gives one, it wins
// over the acqus (the last experiment's acqus says 310 K, the list 300 K). The report says which.
TEST(SeriesOfBrukerExperiments, TakesTheTemperaturesFromAcqusAndSaysSo)
{
    testing::ScratchFolder folder;
    // SI = 256 points from 16 Hz down by SW_p / SI = 0.125 Hz at SF = 400 MHz (OFFSET = 16 Hz / SF),
    // the intensities as 64-bit reals.
    constexpr int kPoints = 256;
    // Runs downwards, from 16 to 16 - 0.125 * 255 = -15.875 Hz. The order matters because the data
    // file holds intensities alone, and a point's frequency follows from its place.
    const std::vector<double> grid = testing::EvenGrid(16, 16 - 0.125 * (kPoints - 1), kPoints);
    // OFFSET is in ppm: 0.04 * 400 MHz = 16 Hz for the first point. SW_p / SI = 32 / 256 = 0.125
    // Hz is the step, so these entries and the grid must be changed together.
    const std::map<std::string, std::string> procs = {{"SI", std::to_string(kPoints)},
                                                      {"STSI", std::to_string(kPoints)},
                                                      {"SF", "400"},
                                                      {"OFFSET", "0.04"},
                                                      {"SW_p", "32"},
                                                      {"DTYPP", "2"}};
    SimulationParameters p = testing::ParametersWith({{"AJB", "0.5"}, {"DELTA", "8"}, {"FA", "0.3"}, {"DV", "0.05"}});
    const double temperatures[] = {270, 280, 290, 300};
    const char* acqusTemperatures[] = {"270", "280", "290", "310"};
    std::string list = "# Bruker experiments; the temperatures from their acqus\n";
    for (int s = 0; s < 4; ++s) {
        // Simulated at the temperature of the list, 300 K for the last one, so taking 310 K from
        // its acqus would also set its rate against the wrong temperature.
        p.RT = EyringResidenceTime(kEnthalpy, kEntropy, temperatures[s]);
        std::vector<double> intensity;
        for (const MeasuredPoint& point :
             testing::Measured(grid, testing::Simulated(p, CheckBoxStates{}, grid), 1e6, 2e4, 0.01, 70 + s))
            intensity.push_back(point.intensity);
        const std::string experiment = "vt/" + std::to_string(10 + s);
        testing::WriteExperiment(folder / experiment, {{"acqus", testing::AcqusText(acqusTemperatures[s])},
                                                       {"fid", std::string(64, '\0')},
                                                       {"pdata/1/procs", testing::ProcsText(procs)},
                                                       {"pdata/1/1r", testing::StoredBytes(intensity, false)}});
        list += experiment + (s == 3 ? " 300" : "") + "\n";
    }
    std::ofstream(folder / "vt.txt") << list;

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status =
        RunSeriesCommand({"--series", folder / "vt.txt", "FA=0.3", "DV=0.05", "--save-series", folder / "vt.tsv"}, '.');
    // Both captures end before the ASSERT, which returns on failure and would otherwise leave them
    // running; the texts are also needed for its message.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, kSeriesConverged) << err << out;

    const std::vector<std::string> lines = Split(testing::ReadWholeFile(folder / "vt.tsv"), '\n');
    ASSERT_GE(lines.size(), 9u);
    for (int s = 0; s < 4; ++s) {
        const std::vector<std::string> fields = Split(lines[1 + s], '\t');
        ASSERT_GE(fields.size(), 4u) << lines[1 + s];
        EXPECT_EQ(fields[0], "vt/" + std::to_string(10 + s));
        EXPECT_EQ(NumberOf(fields[1]), temperatures[s]);
        EXPECT_LT(std::fabs(NumberOf(fields[2]) - EyringRate(kEnthalpy, kEntropy, temperatures[s])),
                  3 * NumberOf(fields[3]))
            << lines[1 + s];
    }
    const std::vector<std::string> enthalpy = Split(lines[6], '\t');
    ASSERT_EQ(enthalpy.size(), 3u) << lines[6];
    EXPECT_EQ(enthalpy[0], "dH_kJ_per_mol");
    EXPECT_LT(std::fabs(NumberOf(enthalpy[1]) - kEnthalpy / 1000), 3 * NumberOf(enthalpy[2])) << lines[6];

    // Each line of the report's table ends with where its temperature came from.
    const std::vector<std::string> report = Split(out, '\n');
    // The blank after the name keeps a name from matching a longer one that begins with it. The
    // fallback text is longer than the endings cut off below, so the subtraction of sizes cannot
    // wrap and the failure shows which line was not found.
    const auto row = [&](const std::string& file) {
        for (const std::string& line : report)
            if (line.rfind(file + " ", 0) == 0)
                return line;
        return std::string("(no line for " + file + ")");
    };
    EXPECT_NE(report[3].find("T from"), std::string::npos) << out;
    for (int s = 0; s < 3; ++s) {
        const std::string line = row("vt/" + std::to_string(10 + s));
        EXPECT_EQ(line.substr(line.size() - std::string("  acqus TE").size()), "  acqus TE") << line;
    }
    const std::string listed = row("vt/13");
    EXPECT_EQ(listed.substr(listed.size() - std::string("  list").size()), "  list") << listed;
}

#ifdef VELQ_PLOT_EXPORT

// The page objects of a PDF (not its page tree, /Type /Pages).
int PdfPages(const std::string& content)
{
    int pages = 0;
    const std::string tag = "/Type /Page";
    for (std::size_t at = content.find(tag); at != std::string::npos; at = content.find(tag, at + 1)) {
        const std::size_t next = at + tag.size();
        // A letter after the tag means a longer word such as /Pages and is not counted; a tag at
        // the very end is. The cast is needed because the file has bytes above 127, and isalpha is
        // undefined for a negative char.
        pages += next >= content.size() || !std::isalpha(static_cast<unsigned char>(content[next]));
    }
    return pages;
}

// velq-batch hands the figures to velq-plot-export, which draws the Eyring plot and one page per
// temperature; nothing is left beside the plot.
TEST_F(SeriesRun, ThePlotIsDrawnByThePlotExport)
{
    // Goes through the program itself, since RunSeriesCommand called in this process has no plot
    // export to hand the figures to.
    const testing::BatchRun run =
        testing::RunBatch("--series " + List() + " FA=0.3 DV=0.05 --plot " + (folder / "vt.pdf"));
    ASSERT_EQ(run.status, kSeriesConverged) << run.err;
    EXPECT_EQ(run.err.find("not drawn"), std::string::npos) << run.err;
    EXPECT_EQ(PdfPages(testing::ReadWholeFile(folder / "vt.pdf")), 1 + 4);
    // Only the plot, the list and the spectra may be in the folder, so a temporary file left by
    // the hand-over fails here under its own name.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "vt.pdf" || name == "vt.txt" || name.rfind("ab-", 0) == 0) << name;
    }

    // A plot that cannot be written is the run's error.
    const testing::BatchRun unwritable =
        testing::RunBatch("--series " + List() + " FA=0.3 DV=0.05 --plot " + (folder / "none/vt.pdf"));
    // The folder "none" was never created, so the plot has nowhere to go; the status must say so
    // although the fit itself is the same as above.
    EXPECT_EQ(unwritable.status, kSeriesError) << unwritable.err;
}

#endif

} // namespace
} // namespace velq
