// velq-batch --fit as a user runs it from a shell: a spectrum the model made itself, with noise,
// fitted back; the report, the saved set, the residual file, the overlay picture, the statuses and
// the messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../fit/FitFixtures.h"
#include "CalcFixtures.h"
#include "GermanLocale.h"
#include "RunBatch.h"
#include "batch/FitTable.h"
#include "files/ParameterSet.h"
#include "plot/FitOverlay.h"
#include "text/NumberText.h"

#ifdef VELQ_PLOT_EXPORT
#include <QImage>

#include "ImagePixels.h"
#endif

namespace velq {
namespace {

using testing::BatchRun;
using testing::ReadWholeFile;
using testing::RunBatch;
using testing::RunBatchIn;
using testing::ScratchFolder;

// The truth: an AB quartet, J = 4 Hz and 6 Hz apart, lines 0.5 wide; 300 points from -12 to 12 Hz,
// 2.5 times the model's intensity over a baseline of 0.3, with noise of 1 % of the largest line.
constexpr double kAjb = 4, kDelta = 6, kScale = 2.5, kBaseline = 0.3;
// Both ends are on the grid, so the spacing is 24/299, about 0.0803 Hz, and no point lies at 0
// itself: the nearest two are at about -0.04 and 0.04.
constexpr int kPoints = 300;
const char* const kLineWidths = "FA=0.5 DV=0.05";
// AJB and DELTA begin 0.3 and 0.4 away from the truth, so a fit has to move to pass, while FA and
// DV already have their true values. The numbers come back as expected starts in several tests.
const char* const kStart = "AJB=3.7 DELTA=6.4 FA=0.5 DV=0.05";

std::vector<MeasuredPoint> SyntheticQuartet()
{
    // The model takes its parameters as texts, so the truth is written a second time here; these
    // texts must stay equal to kAjb and kDelta.
    const SimulationParameters truth =
        testing::ParametersWith({{"AJB", "4"}, {"DELTA", "6"}, {"FA", "0.5"}, {"DV", "0.05"}});
    const std::vector<double> grid = testing::EvenGrid(-12, 12, kPoints);
    return testing::Measured(grid, testing::Simulated(truth, CheckBoxStates{}, grid), kScale, kBaseline, 0.01, 2);
}

// Two columns, "frequency,intensity", each number the shortest text that reads back to it.
std::string TwoColumnText(const std::vector<MeasuredPoint>& points)
{
    std::string text;
    // 32 characters are enough, as the shortest form of a double takes at most 24. to_chars writes
    // no terminating zero; the end pointer it returns closes the range that append copies. It also
    // ignores the locale, so the comma stays free to separate the columns.
    char buffer[32];
    for (const MeasuredPoint& p : points) {
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, p.frequency).ptr);
        text += ',';
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, p.intensity).ptr);
        text += '\n';
    }
    return text;
}

// Reads a number of the report or the residual file with "." in whatever locale the test runs.
// "-", the report's sign for no start value, becomes NaN. The text must be used up to its end;
// otherwise a failure is recorded, and the caller gets what was read so far, or 0.
double Read(const std::string& text)
{
    if (text == "-")
        return std::nan("");
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << "'" << text << "'";
    return value;
}

// Splits at runs of white space, so the tests that use it do not depend on the widths of the
// report's columns.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// A line end at the end of the text adds no empty line, so a table of 300 points and its header
// gives 301. An empty text gives no lines at all; taking element 0 needs a report to be there.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A row of the report's table: name, start, fitted, standard error and the bound mark.
struct ReportRow {
    // start is NaN for a value without one, which RowOf gets from Read.
    double start = 0, fitted = 0, error = 0;
    bool onBound = false;
};

// Takes the first line that begins with the name and has four words, or five with the bound mark.
// The order of the report matters: with four fitted values a row of the correlation matrix has
// five words too, but it comes after the table and is not reached. A two-sided row of the
// intervals has seven words and does not match.
ReportRow RowOf(const std::string& report, const std::string& name)
{
    for (const std::string& line : Lines(report)) {
        const std::vector<std::string> words = Words(line);
        if (words.size() >= 4 && words[0] == name && words.size() <= 5)
            return {Read(words[1]), Read(words[2]), Read(words[3]), words.size() == 5 && words[4] == "*"};
    }
    ADD_FAILURE() << "no row " << name << " in\n" << report;
    return {};
}

// The value after a statistic's name ("points used", "termination").
std::string Statistic(const std::string& report, const std::string& name)
{
    // Two blanks must follow the name, so that it cannot match the beginning of a longer one. The
    // longest, "reduced chi-square", has just two before its value.
    for (const std::string& line : Lines(report))
        if (line.rfind(name + "  ", 0) == 0) {
            const std::size_t start = line.find_first_not_of(' ', name.size());
            return start == std::string::npos ? "" : line.substr(start);
        }
    ADD_FAILURE() << "no statistic " << name << " in\n" << report;
    return "";
}

// The spectrum is made and written once for the suite and then only read; what a test writes goes
// to a ScratchFolder of its own. The members are static because GoogleTest's set-up for a suite is
// static. FitStatus derives from this class and is a suite of its own, so it sets the same members
// up again.
class FitCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = std::make_unique<ScratchFolder>();
        measured_ = SyntheticQuartet();
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the first run opens it. Binary mode keeps the LF line ends as they are.
        std::ofstream(*folder_ / "quartet.csv", std::ios::binary) << TwoColumnText(measured_);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static std::string Measured() { return *folder_ / "quartet.csv"; }
    // The measured file is already given here, so a test's arguments must not hold another --fit;
    // the row in the status table that does so expects the refusal.
    static BatchRun Fit(const std::string& arguments) { return RunBatch("--fit " + Measured() + " " + arguments); }

    static std::unique_ptr<ScratchFolder> folder_;
    static std::vector<MeasuredPoint> measured_;
};

std::unique_ptr<ScratchFolder> FitCommand::folder_;
std::vector<MeasuredPoint> FitCommand::measured_;

TEST_F(FitCommand, RecoversShiftAndCouplingWithinThreeStandardErrors)
{
    const BatchRun run = Fit(std::string("--vary AJB,DELTA ") + kStart);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Lines(run.out)[0], "fit of " + Measured() + ": converged");
    // Scale and baseline are fitted beside the varied parameters without being named, hence four
    // values from two names. largestError keeps the later test against three standard errors from
    // passing merely because the errors are huge.
    const struct {
        const char* name;
        double truth, start, largestError;
    } expected[] = {{"AJB", kAjb, 3.7, 0.01},
                    {"DELTA", kDelta, 6.4, 0.01},
                    {"scale", kScale, NAN, 0.05},
                    {"baseline", kBaseline, NAN, 0.01}};
    for (const auto& e : expected) {
        const ReportRow row = RowOf(run.out, e.name);
        EXPECT_GT(row.error, 0) << e.name;
        EXPECT_LT(row.error, e.largestError) << e.name << ": an error this large would say nothing";
        EXPECT_LE(std::fabs(row.fitted - e.truth), 3 * row.error) << e.name << " " << row.fitted;
        if (std::isnan(e.start))
            EXPECT_TRUE(std::isnan(row.start)) << e.name << ": scale and baseline have no start";
        else
            EXPECT_EQ(row.start, e.start) << e.name;
        EXPECT_FALSE(row.onBound) << e.name;
    }
    EXPECT_EQ(Statistic(run.out, "points used"), "300 of 300");
    EXPECT_EQ(Statistic(run.out, "termination"), "Converged");
    EXPECT_EQ(Statistic(run.out, "rejected steps"), "0");
    EXPECT_GT(std::stoi(Statistic(run.out, "iterations")), 0);
    // The noise is 1 % of the largest line (2.5 x about 2): the RMS residual finds it again.
    const double rms = Read(Statistic(run.out, "RMS residual"));
    // The expected noise is rebuilt from the noiseless model: 1 % of its largest magnitude, times
    // the scale, because the noise was set relative to the scaled line. That is about 0.01 x 2 x
    // 2.5 = 0.05, so the tolerance of 0.002 is some 4 %.
    EXPECT_NEAR(rms,
                0.01 *
                    testing::LargestMagnitude(testing::Simulated(
                        testing::ParametersWith({{"AJB", "4"}, {"DELTA", "6"}, {"FA", "0.5"}, {"DV", "0.05"}}),
                        CheckBoxStates{}, testing::EvenGrid(-12, 12, kPoints))) *
                    kScale,
                0.002);
    // The squared RMS divides the sum of squares by the 300 points, a reduced chi-square by the
    // points less the fitted values, 296. The two differ by about 1.4 %, well inside the 10 %
    // allowed.
    EXPECT_NEAR(Read(Statistic(run.out, "reduced chi-square")), rms * rms, 0.1 * rms * rms);
    // The correlation matrix of the four fitted values, 1 on its diagonal.
    const std::vector<std::string> lines = Lines(run.out);
    const auto header =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("correlation", 0) == 0; });
    ASSERT_NE(header, lines.end());
    EXPECT_EQ(Words(*header), (std::vector<std::string>{"correlation", "AJB", "DELTA", "scale", "baseline"}));
    // The header and four rows must be there before header[1 + i] is read; without this check a
    // report cut short would be read past its end.
    ASSERT_GE(lines.end() - header, 5);
    for (int i = 0; i < 4; ++i) {
        const std::vector<std::string> row = Words(header[1 + i]);
        ASSERT_EQ(row.size(), 5u) << header[1 + i];
        EXPECT_EQ(row[1 + i], "1.000") << header[1 + i];
        for (int j = 0; j < 4; ++j) {
            // Word 0 of a row is its name, so column j is word 1 + j. The two mirrored entries are
            // compared as printed text, which also demands the same rounding on both sides.
            EXPECT_EQ(row[1 + j], Words(header[1 + j])[1 + i]) << "symmetric";
            EXPECT_LE(std::fabs(Read(row[1 + j])), 1.0);
        }
    }
}

// The Jacobian is exact unless --derivatives central asks for central differences of the
// elimination, the check: both find the same values to a small part of their standard errors.
TEST_F(FitCommand, CentralDifferencesFindWhatTheExactDerivativesFind)
{
    // FA is varied as well, which makes five fitted values with the scale and the baseline.
    const BatchRun byDefault = Fit(std::string("--vary AJB,DELTA,FA ") + kStart);
    const BatchRun exact = Fit(std::string("--vary AJB,DELTA,FA --derivatives exact ") + kStart);
    const BatchRun central = Fit(std::string("--vary AJB,DELTA,FA --derivatives central ") + kStart);
    for (const BatchRun* run : {&byDefault, &exact, &central})
        ASSERT_EQ(run->status, 0) << run->err;
    // The complete reports must be equal, down to the iteration count. The central run is compared
    // through its values and errors instead, since its steps may differ.
    EXPECT_EQ(exact.out, byDefault.out) << "exact is the default";
    for (const char* name : {"AJB", "DELTA", "FA", "scale", "baseline"}) {
        const ReportRow a = RowOf(exact.out, name), b = RowOf(central.out, name);
        // Measured against the standard error and not the value: a shift of 1 % of the error means
        // nothing for the result, whatever the size of the parameter.
        EXPECT_LE(std::fabs(a.fitted - b.fitted), 0.01 * a.error) << name;
        EXPECT_NEAR(a.error, b.error, 0.01 * a.error) << name;
    }
}

// The ranges choose the fitted points; the residual file lists every point of the measured file
// with the fit's curve there, in the file's order.
TEST_F(FitCommand, RangesChooseThePointsAndTheResidualFileListsEveryPoint)
{
    ScratchFolder out;
    // The first range is given with its ends reversed and must act like -12:0. The gap between 0
    // and 3 Hz holds 37 of the 300 points, which are left out of the fit but still listed.
    const BatchRun run =
        Fit(std::string("--vary DELTA --range 0:-12 --range 3:12 --residual ") + (out / "r.csv") + " " + kStart);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = ReadWholeFile(out / "r.csv");
    EXPECT_EQ(text.find('\r'), std::string::npos) << "LF line ends";
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), kPoints + 1u);
    EXPECT_EQ(lines[0], "frequency,measured,fitted,residual,used");
    std::size_t used = 0, expectedUsed = 0;
    for (std::size_t i = 0; i < measured_.size(); ++i) {
        const std::string& line = lines[i + 1];
        // The commas are counted because getline hides a trailing one: "1,2,3,4,1," would also
        // split into five fields below.
        ASSERT_EQ(std::count(line.begin(), line.end(), ','), 4) << line;
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 5u) << line;
        const double f = measured_[i].frequency;
        // Exact comparison is possible because TwoColumnText wrote the shortest text that reads
        // back to the same double, and the residual file does so too. The line number is i + 2:
        // lines count from 1 and the header is the first.
        EXPECT_EQ(Read(fields[0]), f) << "the file's frequency to the bit, line " << i + 2;
        EXPECT_EQ(Read(fields[1]), measured_[i].intensity) << "line " << i + 2;
        const double fitted = Read(fields[2]), residual = Read(fields[3]);
        EXPECT_DOUBLE_EQ(residual, Read(fields[1]) - fitted) << "line " << i + 2;
        // The expected choice is worked out anew from the frequency, with the ends of a range
        // belonging to it.
        const bool inside = (f >= -12 && f <= 0) || (f >= 3 && f <= 12);
        EXPECT_EQ(fields[4], inside ? "1" : "0") << "f = " << f;
        used += fields[4] == "1";
        expectedUsed += inside;
    }
    EXPECT_EQ(used, expectedUsed);
    // Guards the test itself: if every point were used, the counts above would agree without the
    // ranges having done anything.
    EXPECT_LT(used, measured_.size());
    EXPECT_EQ(Statistic(run.out, "points used"), std::to_string(used) + " of 300");
}

// The saved set holds the fitted values and the rest of the start set; opened with --params it
// starts a second fit where the first one ended, which stays there.
TEST_F(FitCommand, SavedSetStartsAtTheFittedValues)
{
    ScratchFolder out;
    const BatchRun first = Fit(std::string("--vary AJB,DELTA --save-params ") + (out / "fitted.velq") + " " + kStart);
    ASSERT_EQ(first.status, 0) << first.err;
    const ParameterSet set = ReadParameterSet(out / "fitted.velq", '.');
    // FA and DV were typed but not varied and keep their texts; RFF was neither and keeps its
    // default.
    EXPECT_EQ(set.texts[ParameterId::FA], "0.5");
    EXPECT_EQ(set.texts[ParameterId::DV], "0.05");
    EXPECT_EQ(set.texts[ParameterId::RFF], DefaultFieldTexts('.')[ParameterId::RFF]);
    const ReportRow ajb = RowOf(first.out, "AJB"), delta = RowOf(first.out, "DELTA");
    // Reading the saved text and formatting it again must give the same text, which shows that it
    // was written in the 15-digit form and not copied from the rounded report.
    EXPECT_EQ(set.texts[ParameterId::AJB],
              FormatGeneral15(static_cast<double>(ParseReal(set.texts[ParameterId::AJB], '.')), '.'));
    EXPECT_NEAR(static_cast<double>(ParseReal(set.texts[ParameterId::AJB], '.')), ajb.fitted, 1e-6 * kAjb);
    EXPECT_NEAR(static_cast<double>(ParseReal(set.texts[ParameterId::DELTA], '.')), delta.fitted, 1e-6 * kDelta);

    // No field is given beside --params, so FA, DV and both starts come from the file alone. If
    // the set lost one of them, the second fit would have a different model and end elsewhere.
    const BatchRun second = RunBatch("--fit " + Measured() + " --vary AJB,DELTA --params " + (out / "fitted.velq"));
    ASSERT_EQ(second.status, 0) << second.err;
    // The start column has the report's six digits, which near 4 can be off by 5e-6; 1e-5 x 4
    // leaves room for that.
    EXPECT_NEAR(RowOf(second.out, "AJB").start, ajb.fitted, 1e-5 * kAjb);
    EXPECT_NEAR(RowOf(second.out, "DELTA").start, delta.fitted, 1e-5 * kDelta);
    EXPECT_NEAR(RowOf(second.out, "AJB").fitted, ajb.fitted, 0.01 * ajb.error);
    EXPECT_NEAR(RowOf(second.out, "DELTA").fitted, delta.fitted, 0.01 * delta.error);
}

// In a German desktop the field texts are typed with commas and the saved set keeps them, but the
// report and the bounds of --vary use "." for scripts: the same fit as in the C locale.
TEST_F(FitCommand, InACommaLocaleTheFieldsTakeCommasAndTheReportPoints)
{
    const std::optional<std::string> german = testing::GermanLocaleEnvironment();
    if (!german)
        GTEST_SKIP() << "no German locale is installed and localedef cannot compile one";
    ScratchFolder out;
    // The bounds stay 3.5:4.5 although the locale writes a comma, because in --vary the comma
    // separates names. The fields after them follow the locale.
    const BatchRun comma = RunBatchIn(*german, "--fit " + Measured() + " --vary AJB:3.5:4.5,DELTA --save-params " +
                                                   (out / "komma.velq") + " AJB=3,7 DELTA=6,4 FA=0,5 DV=0,05");
    ASSERT_EQ(comma.status, 0) << comma.err;
    const BatchRun point = Fit(std::string("--vary AJB:3.5:4.5,DELTA ") + kStart);
    ASSERT_EQ(point.status, 0) << point.err;
    // The two reports must be the same text, so neither the way the fields were read nor the way
    // the numbers are printed may depend on the locale.
    EXPECT_EQ(comma.out, point.out);
    const std::string text = ReadWholeFile(out / "komma.velq");
    EXPECT_NE(text.find("\nDECIMAL=,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nFA=0,5\n"), std::string::npos) << text;
    const ParameterSet set = ReadParameterSet(out / "komma.velq", ',');
    for (const char* name : {"AJB", "DELTA"}) {
        // AJB and DELTA are entries 2 and 3 of the parameter table; the first letter picks between
        // them. Another name in this loop would need its own index.
        const std::string& fitted = set.texts[kParameterTable[name[0] == 'A' ? 2 : 3].id];
        EXPECT_NE(fitted.find(','), std::string::npos) << name << " " << fitted;
        EXPECT_NEAR(static_cast<double>(ParseReal(fitted, ',')), RowOf(point.out, name).fitted, 1e-5) << name;
    }
}

TEST_F(FitCommand, TooFewIterationsExitFourWithTheResultsMarked)
{
    ScratchFolder out;
    // One iteration is too few from this start. Status 4 differs from the 1 and 2 of errors: a
    // report and the files exist, but the values are not a finished fit.
    const BatchRun run =
        Fit(std::string("--vary AJB,DELTA --max-iterations 1 --residual ") + (out / "r.csv") + " " + kStart);
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(Lines(run.out)[0], "fit of " + Measured() + ": did not converge");
    EXPECT_EQ(Statistic(run.out, "termination"), "No convergence: did not converge");
    EXPECT_EQ(Statistic(run.out, "iterations"), "1");
    const ReportRow delta = RowOf(run.out, "DELTA");
    // Compared exactly with the start: any step at all makes the value differ, so equality would
    // mean that the fit never moved.
    EXPECT_NE(delta.fitted, 6.4) << "one iteration still moves";
    EXPECT_EQ(Lines(ReadWholeFile(out / "r.csv")).size(), kPoints + 1u) << "the files are still written";
}

// The JSON report holds what the text shows, every digit of it, and names the measured file by a
// digest that sha256sum gives too.
TEST_F(FitCommand, TheJsonReportHoldsWhatTheTextShows)
{
    ScratchFolder out;
    const std::string json = out / "fit.json";
    const BatchRun run = Fit(std::string("--vary AJB,DELTA --json ") + json + " " + kStart);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json report = nlohmann::json::parse(ReadWholeFile(json));
    EXPECT_EQ(report["version"], 1);
    EXPECT_EQ(report["command"], "fit");
    EXPECT_EQ(report["converged"], true);
    const nlohmann::json& file = report["inputs"]["files"][0];
    EXPECT_EQ(file["role"], "measured");
    EXPECT_EQ(file["path"], Measured());
    // The digest comes from a program outside the code under test. The pointer's deleter is
    // pclose, so the pipe is closed even when a failed ASSERT leaves the test early.
    std::unique_ptr<FILE, int (*)(FILE*)> digest(popen(("sha256sum " + Measured()).c_str(), "r"), pclose);
    ASSERT_TRUE(digest);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, digest.get()), nullptr);
    // sha256sum prints 64 hexadecimal digits, blanks and the file's name; the first 64 characters
    // are the digest.
    EXPECT_EQ(file["sha256"].get<std::string>(), std::string(line, 64));
    EXPECT_EQ(report["inputs"]["parameter_texts"]["AJB"], "3.7");
    EXPECT_EQ(report["inputs"]["varied"][1]["name"], "DELTA");

    const nlohmann::json& parameters = report["parameters"];
    ASSERT_EQ(parameters.size(), 4u);
    for (const nlohmann::json& p : parameters) {
        const std::string name = p["name"];
        const ReportRow row = RowOf(run.out, name);
        const double value = p["value"], error = p["error"];
        // The text has at least six significant digits. Rounding there is off by at most half a
        // unit of the sixth digit, which is largest relative to a number like 1.00000: 0.000005,
        // or 5e-6.
        EXPECT_NEAR(value, row.fitted, 5e-6 * std::fabs(row.fitted)) << name;
        EXPECT_NEAR(error, row.error, 5e-6 * row.error) << name;
        // Both ends must be present, and the value must lie strictly between them, since no
        // parameter ends on a bound in this fit.
        ASSERT_TRUE(p["interval95"].is_array()) << name;
        EXPECT_LT(p["interval95"][0].get<double>(), value) << name;
        EXPECT_GT(p["interval95"][1].get<double>(), value) << name;
        EXPECT_TRUE(p["at_bound"].is_null()) << name;
    }
    EXPECT_EQ(parameters[0]["start"], 3.7);
    EXPECT_EQ(report["correlation"]["names"], (nlohmann::json{"AJB", "DELTA", "scale", "baseline"}));
    EXPECT_EQ(report["correlation"]["matrix"][1][1], 1.0);
    const nlohmann::json& statistics = report["statistics"];
    EXPECT_EQ(statistics["points"], kPoints);
    EXPECT_NEAR(statistics["rms_residual"].get<double>(), Read(Statistic(run.out, "RMS residual")), 1e-5);
    EXPECT_NEAR(statistics["reduced_chi_square"].get<double>(), Read(Statistic(run.out, "reduced chi-square")),
                1e-5 * statistics["reduced_chi_square"].get<double>());
    for (const char* key : {"aic", "bic"})
        EXPECT_TRUE(statistics[key].is_number()) << key;
    EXPECT_TRUE(report["warnings"].is_array());
    // Ties the list to the text: without the heading "warnings" in the report it must be empty,
    // with it there must be exactly one entry.
    EXPECT_EQ(report["warnings"].size(), run.out.find("\nwarnings\n") == std::string::npos ? 0u : 1u);
}

TEST_F(FitCommand, AValueOnItsBoundIsMarkedWithItsNote)
{
    // The lower bound 6.2 lies between the true shift 6 and the start 6.4. The fit begins inside
    // the bounds, is drawn towards 6 and stops at 6.2. That still counts as converged, so the
    // status is 0.
    const BatchRun run = Fit(std::string("--vary AJB,DELTA:6.2:7 ") + kStart);
    ASSERT_EQ(run.status, 0) << run.err;
    const ReportRow delta = RowOf(run.out, "DELTA");
    EXPECT_TRUE(delta.onBound);
    EXPECT_NEAR(delta.fitted, 6.2, 1e-5);
    EXPECT_FALSE(RowOf(run.out, "AJB").onBound);
    EXPECT_NE(run.out.find("\n* DELTA: Ended on its lower bound: the standard error does not hold there\n"),
              std::string::npos)
        << run.out;
}

// One run that must fail. errorStart is compared with the beginning of the error output, so rows
// for usage errors need not repeat the usage, and a system's own wording may follow.
struct StatusCase {
    const char* arguments; // after --fit with the measured file, {file} for a scratch folder
    int status;
    const char* errorStart;
};

// What the command line alone shows to be wrong is a usage error (2, with the usage); what needs the
// files or the field values is the fit's error (1, its message only).
const StatusCase kStatuses[] = {
    {"--vary SHIFT", 2,
     "velq-batch: 'SHIFT' in --vary cannot be fitted: the fitted parameters are WO, AJB, DELTA, RFF, PHASE, DV, FA, "
     "COREL, ASYM, RT, QA, RJQ, DIPOLE\nusage: velq-batch"},
    {"--vary FNORM", 2, "velq-batch: 'FNORM' in --vary cannot be fitted"},
    {"--vary DELTA,AJB --vary DELTA", 2, "velq-batch: DELTA is varied twice\nusage:"},
    {"--vary DELTA:7:5", 2, "velq-batch: --vary DELTA:7:5: the lower bound of DELTA must lie below its upper bound\n"},
    {"--vary DELTA:1", 2, "velq-batch: --vary DELTA:1: bounds are given as NAME:LO:HI, either of them may be empty\n"},
    {"--vary DELTA:x:", 2, "velq-batch: --vary DELTA:x:: the bound 'x' is not a finite number\n"},
    {"--vary DELTA::1e999", 2, "velq-batch: --vary DELTA::1e999: the bound '1e999' is not a finite number\n"},
    {"--vary DELTA:inf:", 2, "velq-batch: --vary DELTA:inf:: the bound 'inf' is not a finite number\n"},
    {"--vary DELTA --range 1-5", 2, "velq-batch: --range needs LO:HI, two finite numbers in Hz, not '1-5'\n"},
    {"--vary DELTA --range a:5", 2, "velq-batch: --range needs LO:HI, two finite numbers in Hz, not 'a:5'\n"},
    {"--vary DELTA --range 1:", 2, "velq-batch: --range needs LO:HI"},
    {"AJB=3", 2, "velq-batch: --fit needs --vary with the parameters to fit\n"},
    {"--vary DELTA --max-iterations 0", 2,
     "velq-batch: --max-iterations needs a whole number from 1 to 100000, not '0'\n"},
    {"--vary DELTA --out /tmp", 2, "velq-batch: --out does not apply to --fit\n"},
    {"--vary DELTA --normalise", 2, "velq-batch: --normalise does not apply to --fit\n"},
    {"--vary DELTA NOPE=1", 2, "velq-batch: unknown name 'NOPE'\n"},
    {"--vary DELTA TITLE=x", 2, "velq-batch: unknown name 'TITLE'\n"},
    {"--vary DELTA --plot fit.txt", 2, "velq-batch: --plot needs a file name ending in .png or .pdf"},
    {"--vary DELTA --size 20x20", 2, "velq-batch: --size needs --plot\n"},
    {"--vary DELTA --fit other.csv", 2, "velq-batch: --fit is given twice\n"},
    {"--vary DELTA:7:", 1, "The start value 6.4 of DELTA lies below its lower bound 7.\n"},
    {"--vary DELTA::6", 1, "The start value 6.4 of DELTA lies above its upper bound 6.\n"},
    {"--vary DELTA --range 100:200", 1, "No measured point lies inside the fit ranges.\n"},
    {"--vary DELTA --range 0:0.25", 1,
     "3 measured points are fitted for 3 fitted values (the varied parameters, the scale and the baseline): the fit "
     "needs more points than values.\n"},
    {"--vary DELTA AJB=x", 1, "'x' is not a valid floating point value.\n"},
    {"--vary DELTA --params {file}/missing.velq", 1, "Cannot open '{file}/missing.velq': No such file or directory"},
    {"--vary DELTA --select none", 1, "The simulated spectrum is flat over the fitted points at the start values"},
};

// Takes the shared spectrum from FitCommand and the row from GoogleTest. The row with --range
// 0:0.25 depends on the grid: the points there lie at about 0.040, 0.120 and 0.201 Hz, three for
// the three values DELTA, scale and baseline. Another kPoints changes that message.
class FitStatus : public FitCommand, public ::testing::WithParamInterface<StatusCase> {};

std::string WithFolder(std::string text, const std::string& folder)
{
    // Each round replaces the first mark still left, six characters long, and searches again from
    // the beginning. The loop ends because the folder's name does not contain the mark itself.
    for (std::size_t at; (at = text.find("{file}")) != std::string::npos;)
        text.replace(at, 6, folder);
    return text;
}

TEST_P(FitStatus, ExitStatusAndMessage)
{
    const StatusCase& c = GetParam();
    ScratchFolder folder;
    const std::string arguments = WithFolder(c.arguments, folder.path());
    // Every row gets the start 6.4 for DELTA at its end. The two rows whose bounds exclude the
    // start, 7 from below and 6 from above, rely on it and quote it in their messages.
    const BatchRun run = Fit(arguments + " DELTA=6.4");
    EXPECT_EQ(run.status, c.status) << arguments;
    const std::string start = WithFolder(c.errorStart, folder.path());
    EXPECT_EQ(run.err.substr(0, start.size()), start) << arguments;
    // These runs fail before there is a result, so nothing may reach the standard output, where a
    // script would take it for a report.
    EXPECT_EQ(run.out, "") << arguments;
}

INSTANTIATE_TEST_SUITE_P(Table, FitStatus, ::testing::ValuesIn(kStatuses));

TEST(FitCommandFiles, AMeasuredFileThatCannotBeReadIsAnError)
{
    ScratchFolder folder;
    std::ofstream(folder / "bad.csv") << "1,2\nthree,4\n";
    // The first element is spelled out as a pair of strings so that the type of the braced list
    // can be deduced; the second follows it.
    for (const auto& [file, message] :
         {std::pair<std::string, std::string>{folder / "none.csv", "Cannot open '" + (folder / "none.csv") + "'"},
          {folder / "bad.csv", "'" + (folder / "bad.csv") + "' line 2"}}) {
        const BatchRun run = RunBatch("--fit " + file + " --vary DELTA");
        EXPECT_EQ(run.status, 1) << file;
        EXPECT_EQ(run.err.substr(0, message.size()), message) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(FitCommandFiles, HelpInFitModePrintsTheUsageWithTheFitLine)
{
    // The test creates no x.csv and names no --vary: help must answer before either is missed, on
    // the standard output and with status 0.
    const BatchRun run = RunBatch("--fit x.csv --help");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\n       velq-batch --fit MEASURED --vary NAME[:LO:HI],... [--range LO:HI ...]"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("4 the fit did not converge"), std::string::npos);
}

#ifdef VELQ_PLOT_EXPORT

using testing::CountPixels;

// The overlay on a PNG: the measured curve in black and the fitted one in blue inside the upper
// panel, the residual in green inside the strip; the fit is handed to the export without a file.
TEST_F(FitCommand, PngOverlayShowsMeasuredFittedAndResidual)
{
    ScratchFolder out, temporary;
    // TMPDIR points to an empty folder of the test's own, so any file that the command left there
    // on its way to the picture would show up in the loop below.
    const BatchRun run = RunBatchIn("LC_ALL=C TMPDIR=" + temporary.path(),
                                    "--fit " + Measured() + " --vary AJB,DELTA --plot " + (out / "fit.png") +
                                        " --size 640x480 --residual " + (out / "r.csv") + " " + kStart);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out)[0], "fit of " + Measured() + ": converged") << "the report as without --plot";
    for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("runtime-", 0), 0u)
            << entry.path() << ": only Qt's runtime folder in the temporary folder";

    const QImage image = QImage(QString::fromStdString(out / "fit.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(640, 480));
    // The panels are found with the layout function itself, from the points of the residual file,
    // instead of fixed pixel positions. The size and the title must be those the command uses, or
    // the rectangles may not fit the picture.
    OverlayPage page;
    page.W = 640;
    page.H = 480;
    page.title = "Fit of quartet.csv";
    const FitOverlayLayout layout = ComputeFitOverlayLayout(ParseFitTable(ReadWholeFile(out / "r.csv"), "r.csv"), page);
    // Leaves out the outermost pixel on each side, so the panel's frame is not counted as part of
    // a curve. A QRect made from two points includes both of them.
    const auto inside = [](const OverlayPanel& p) {
        return QRect(QPoint(p.left + 1, p.top + 1), QPoint(p.right - 1, p.bottom - 1));
    };
    const QRgb black = qRgb(0, 0, 0), blue = qRgb(0, 0, 255), green = qRgb(0, 128, 0);
    // With 1 % noise the measured curve shows beside the fitted one, which is drawn over it.
    EXPECT_GT(CountPixels(image, inside(layout.spectrum), black), 200);
    EXPECT_GT(CountPixels(image, inside(layout.spectrum), blue), 500);
    // This check and the one for green in the upper panel catch curves drawn in the wrong panel,
    // which the minimum counts alone would miss.
    EXPECT_EQ(CountPixels(image, inside(layout.residual), blue), 0);
    EXPECT_GT(CountPixels(image, inside(layout.residual), green), 300);
    EXPECT_EQ(CountPixels(image, inside(layout.spectrum), green), 0);
    // The last pixel of the picture, at its lower right corner: the background is painted white
    // out to the edge.
    EXPECT_EQ(image.pixel(639, 479), testing::kWhite);
}

TEST_F(FitCommand, PdfOverlayIsOneA4LandscapePage)
{
    ScratchFolder out;
    const BatchRun run = Fit(std::string("--vary DELTA --plot ") + (out / "fit.pdf") + " " + kStart);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string pdf = ReadWholeFile(out / "fit.pdf");
    // The lookahead refuses a letter after "/Page", so the "/Type /Pages" node of the page tree is
    // not counted as a page.
    const std::regex pageObject("/Type\\s*/Page(?![A-Za-z])");
    EXPECT_EQ(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), pageObject), std::sregex_iterator()), 1);
    // A4 is 595 by 842 points, so the larger number comes first for a page on its side. The
    // decimals are optional because a PDF may write either form.
    const std::regex landscape("/MediaBox \\[0 0 842(\\.0*)? 595(\\.0*)?\\]");
    EXPECT_TRUE(std::regex_search(pdf, landscape)) << "A4 lying: 842 by 595 points";
}

TEST_F(FitCommand, APictureThatCannotBeWrittenEndsWithStatusOneAfterTheReport)
{
    ScratchFolder out;
    // The folder "missing" is never created, so saving fails whatever rights the user has.
    const std::string file = out / "missing/fit.png";
    const BatchRun run = Fit(std::string("--vary DELTA --plot ") + file + " " + kStart);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Cannot save '" + file + "': No such file or directory.\n");
    // The report was already complete when saving failed: the status tells of the picture, and the
    // result of the fit is not lost with it.
    EXPECT_EQ(Lines(run.out)[0], "fit of " + Measured() + ": converged");
}

#endif

} // namespace
} // namespace velq
