// The parts of velq-batch --fit that need no fit: the command line, the table of points that
// --residual writes and the export reads back, the report's layout and the saved set.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "batch/FitArguments.h"
#include "batch/FitRun.h"
#include "batch/FitTable.h"
#include "files/FileErrors.h"
#include "text/NumberText.h"

namespace velq {
namespace {

// Stands for a fitted value or residual that does not exist in the table tests and for a missing
// standard error in the report tests. NaN compares unequal to itself, so checks that may meet it
// go through std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Cuts at each single blank and keeps empty words, unlike a shell. "--vary DELTA --fit " becomes
// "--vary", "DELTA", "--fit" and "", which is how the refusal tables hand an option an empty
// value; "--fit m.csv --vary" without the last blank gives it no value at all, and the two cases
// have different messages.
std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    // The comparison includes the end of the line: after a trailing blank, start equals
    // line.size(), and one more round is needed to push the empty last word. substr accepts that
    // position and returns "".
    while (start <= line.size()) {
        const std::size_t blank = line.find(' ', start);
        // When no blank is left, blank is npos and the length npos - start is larger than what
        // remains, so substr takes the rest of the line.
        words.push_back(line.substr(start, blank - start));
        if (blank == std::string::npos)
            break;
        start = blank + 1;
    }
    return words;
}

// For lines that must be accepted. ASSERT_TRUE cannot be used in a function that returns a value,
// so a refusal is recorded as a failure with the parser's message and a default request is
// returned; tests that index its lists therefore check their size with ASSERT_EQ first.
FitCommandRequest Parsed(const std::string& line)
{
    const FitParseResult result = ParseFitArguments(Split(line));
    EXPECT_TRUE(result.request.has_value()) << line << ": " << result.error;
    return result.request.value_or(FitCommandRequest{});
}

TEST(FitArguments, TheFitModeIsChosenByTheFitOption)
{
    EXPECT_TRUE(IsFitCommand(Split("AJB=1 --fit m.csv --vary DELTA")));
    EXPECT_FALSE(IsFitCommand(Split("AJB=1 --params fit.velq")));
    // The option has to match as a whole word; a test for the prefix "--fit" would take
    // "--fitting" too.
    EXPECT_FALSE(IsFitCommand(Split("--fitting m.csv")));
}

TEST(FitArguments, BoundsEitherEmptyAndInTheOrderGiven)
{
    // Commas separate the varied names and colons the bounds, and a second --vary adds to the list
    // instead of replacing it: three entries from the first and one from the second make the four
    // expected below, even with --fit between them.
    const FitCommandRequest request = Parsed("--vary RT::0.1,DELTA,AJB:-1.5e0: --fit m.csv --vary COREL:-1:1");
    EXPECT_EQ(request.measuredFile, "m.csv");
    ASSERT_EQ(request.varied.size(), 4u);
    const struct {
        const char* name;
        std::optional<double> lower, upper;
    } expected[] = {{"RT", {}, 0.1}, {"DELTA", {}, {}}, {"AJB", -1.5, {}}, {"COREL", -1, 1}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(request.varied[k].name, expected[k].name);
        // The bounds are compared as optionals: two empty ones are equal and an empty one differs
        // from every number, so an absent bound that was read as 0 fails here.
        EXPECT_EQ(request.varied[k].lower, expected[k].lower) << expected[k].name;
        EXPECT_EQ(request.varied[k].upper, expected[k].upper) << expected[k].name;
    }
}

TEST(FitArguments, TheDerivativesAreExactUnlessCentralIsAsked)
{
    EXPECT_EQ(Parsed("--fit m.csv --vary RT").derivatives, Derivatives::Exact);
    EXPECT_EQ(Parsed("--fit m.csv --vary RT --derivatives exact").derivatives, Derivatives::Exact);
    // The option stands before --fit here, so its effect may not depend on the order of the words.
    EXPECT_EQ(Parsed("--derivatives central --fit m.csv --vary RT").derivatives, Derivatives::Central);
}

TEST(FitArguments, RangesFieldsFilesAndPlot)
{
    // Options and NAME=VALUE fields are mixed on purpose. "-10:-2.5" starts with a minus and must
    // still be taken as the value of --range, not as an option.
    const FitCommandRequest request =
        Parsed("--fit m.jdx --vary DELTA --range -10:-2.5 --range 7:3 AJB=2,5 DELTA= --select P12Im,P34Im "
               "--params a.velq --save-params b.velq --residual r.csv --plot o.PNG --size 300x200 "
               "--max-iterations 7");
    ASSERT_EQ(request.ranges.size(), 2u);
    EXPECT_EQ(request.ranges[0].low, -10);
    EXPECT_EQ(request.ranges[0].high, -2.5);
    EXPECT_EQ(request.ranges[1].low, 7); // either order: the fit takes the ends as they come
    EXPECT_EQ(request.ranges[1].high, 3);
    // The comma in "2,5" belongs to the field's text, although commas separate names in --vary and
    // --select. "DELTA=" is kept as an empty text rather than dropped, and the pairs stay in the
    // order typed.
    const std::vector<std::pair<std::string, std::string>> fields = {{"AJB", "2,5"}, {"DELTA", ""}};
    EXPECT_EQ(request.fieldArguments, fields) << "field texts are kept as typed, read later in the locale";
    EXPECT_TRUE(request.boxes.densityMatrixSelect);
    // P12Im and P34Im are components 0 and 3. The loop goes over the whole set of components, so a
    // box switched on by mistake fails as well as a missing one.
    for (int k = 0; k < kDensityComponentCount; ++k)
        EXPECT_EQ(request.boxes.density[k], k == 0 || k == 3) << kDensityComponentNames[k];
    EXPECT_EQ(request.paramsFile, "a.velq");
    EXPECT_EQ(request.saveParamsFile, "b.velq");
    EXPECT_EQ(request.residualFile, "r.csv");
    ASSERT_TRUE(request.plot.has_value());
    // The file is "o.PNG": the ending chooses the format whatever its case.
    EXPECT_EQ(request.plot->format, PlotFormat::Png);
    EXPECT_EQ(request.plot->width, 300);
    EXPECT_EQ(request.plot->height, 200);
    EXPECT_EQ(request.maxIterations, 7);

    const FitCommandRequest plain = Parsed("--fit m.csv --vary WO");
    EXPECT_FALSE(plain.boxes.densityMatrixSelect) << "the set's observation holds";
    // Compared with a default FitControl instead of a number, so the command line and the fit
    // cannot drift apart in their default.
    EXPECT_EQ(plain.maxIterations, FitControl{}.maxIterations);
    EXPECT_FALSE(plain.plot || plain.paramsFile || plain.saveParamsFile || plain.residualFile);
    EXPECT_TRUE(plain.ranges.empty());
}

TEST(FitArguments, HelpNeedsNoVary)
{
    // Without --help the same line is refused for its missing --vary, as the table of refusals
    // below shows; asking for help has to win over that check.
    EXPECT_TRUE(Parsed("--fit m.csv --help").help);
}

// The numbers of --vary and --range are read as the window reads its bounds and ranges, with "."
// whatever the locale: --fit and --series take the same texts.
TEST(FitArguments, CommandLineNumbersAreTheWindowsWithAPoint)
{
    const FitCommandRequest request = Parsed("--fit m.csv --vary RT:+1e-4:.5 --range +5:10 --range -1.25e-3:-0");
    ASSERT_EQ(request.varied.size(), 1u);
    // Compared exactly, not within a tolerance: the text must be read to the same double as the
    // literal in the source. The line also covers a leading plus, ".5" without a digit before the
    // point, and "-0".
    EXPECT_EQ(request.varied[0].lower, 1e-4);
    EXPECT_EQ(request.varied[0].upper, 0.5);
    ASSERT_EQ(request.ranges.size(), 2u);
    EXPECT_EQ(request.ranges[0].low, 5);
    EXPECT_EQ(request.ranges[1].low, -1.25e-3);
    // One text for each way a number can be refused: a decimal comma, hexadecimal, infinity, NaN,
    // a value beyond the range of double, and trailing letters.
    for (const char* text : {"1,5", "0x10", "inf", "nan", "1e400", "1.5Hz"}) {
        // The words are passed as a list here, without Split. In --vary the comma of "1,5" also
        // separates names, so "RT:1,5:" falls apart into "RT:1" and "5:", and neither is a valid
        // entry; in --range below the same text stays in one piece.
        const FitParseResult bound = ParseFitArguments({"--fit", "m.csv", "--vary", std::string("RT:") + text + ":"});
        EXPECT_FALSE(bound.request) << "'" << text << "'";
        const FitParseResult range =
            ParseFitArguments({"--fit", "m.csv", "--vary", "RT", "--range", std::string(text) + ":2"});
        EXPECT_FALSE(range.request) << "'" << text << "'";
    }
}

// Shared by two tables: line is a command line for Split in the first and the whole text of a
// table file, line ends included, in the second. error is compared in full, so a changed wording
// in the parser has to be changed here too.
struct Refused {
    const char* line;
    const char* error;
};

class RefusedFitArguments : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedFitArguments, SayWhatIsWrong)
{
    // A refusal has two sides that must agree: no request, and a message. The message is returned
    // bare; the program's name and the usage that a user sees are not part of it.
    const FitParseResult result = ParseFitArguments(Split(GetParam().line));
    EXPECT_FALSE(result.request.has_value()) << GetParam().line;
    EXPECT_EQ(result.error, GetParam().error);
}

// Blanks at the end of a row matter, since Split turns them into an empty value. Equal bounds
// (RT:1:1) are refused like reversed ones, names are case-sensitive (delta), and 100001 is the
// first count above the limit. In "RT:nan::" the last colon belongs to the message, the one before
// it to the argument.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedFitArguments,
    ::testing::Values(
        Refused{"--fit", "--fit needs the file of the measured spectrum"},
        Refused{"--vary DELTA --fit ", "--fit needs the file of the measured spectrum"},
        Refused{"--fit m.csv", "--fit needs --vary with the parameters to fit"},
        Refused{"--fit m.csv --vary", "--vary needs a value"},
        Refused{"--fit m.csv --vary ", "--vary needs the names of the parameters to fit"},
        Refused{"--fit m.csv --vary DELTA,", "--vary needs the names of the parameters to fit"},
        Refused{"--fit m.csv --vary FMIN",
                "'FMIN' in --vary cannot be fitted: the fitted parameters are WO, AJB, DELTA, RFF, PHASE, DV, FA, "
                "COREL, ASYM, RT, QA, RJQ, DIPOLE"},
        Refused{"--fit m.csv --vary delta", "'delta' in --vary cannot be fitted: the fitted parameters are WO, AJB, "
                                            "DELTA, RFF, PHASE, DV, FA, COREL, ASYM, RT, QA, RJQ, DIPOLE"},
        Refused{"--fit m.csv --vary RT:1:1", "--vary RT:1:1: the lower bound of RT must lie below its "
                                             "upper bound"},
        Refused{"--fit m.csv --vary RT:1:2:3",
                "--vary RT:1:2:3: bounds are given as NAME:LO:HI, either of them may be empty"},
        Refused{"--fit m.csv --vary RT:nan:", "--vary RT:nan:: the bound 'nan' is not a finite number"},
        Refused{"--fit m.csv --vary RT --range 1:2:3", "--range needs LO:HI, two finite numbers in Hz, not '1:2:3'"},
        Refused{"--fit m.csv --vary RT --range :2", "--range needs LO:HI, two finite numbers in Hz, not "
                                                    "':2'"},
        Refused{"--fit m.csv --vary RT --max-iterations 100001",
                "--max-iterations needs a whole number from 1 to 100000, not '100001'"},
        Refused{"--fit m.csv --vary RT --max-iterations -3",
                "--max-iterations needs a whole number from 1 to 100000, not '-3'"},
        Refused{"--fit m.csv --vary RT --residual ", "--residual needs a file"},
        Refused{"--fit m.csv --vary RT --jcamp x.jdx", "--jcamp does not apply to --fit"},
        Refused{"--fit m.csv --vary RT --print-params", "--print-params does not apply to --fit"},
        Refused{"--fit m.csv --vary RT --plot a.pdf --size 10x10", "--size applies to a PNG plot; the PDF page is A4"},
        Refused{"--fit m.csv --vary RT --select P77", "unknown density-matrix component 'P77'"},
        Refused{"--fit m.csv --vary RT --frobnicate", "unknown argument '--frobnicate'"},
        Refused{"--fit m.csv --vary RT --eyring", "--eyring does not apply to --fit"},
        Refused{"--fit m.csv --vary RT --params a.velq --params b.velq", "--params is given twice"},
        Refused{"--fit m.csv --vary RT =3", "unknown argument '=3'"},
        Refused{"--fit m.csv --vary RT YLABEL=Hz", "unknown name 'YLABEL'"}));

TEST(FitTable, ReadsBackEveryNumberToTheBit)
{
    // Values that a short format would lose: the double next to -12, the sum 0.30000000000000004,
    // the smallest subnormal and the largest finite double. The middle point is one left out of
    // the fit, with no curve or residual there.
    const std::vector<OverlayPoint> points = {
        {-12.000000000000002, 0.1, 0.30000000000000004, -0.20000000000000004, true},
        {1e-300, -5e-324, kNaN, kNaN, false},
        {1.7976931348623157e308, 2, 1, 1, true}};
    const std::string text = FitTableText(points);
    EXPECT_EQ(text.substr(0, text.find('\n')), "frequency,measured,fitted,residual,used");
    // Cuts out the second line, from behind the first line end up to the next one. It pins the
    // written form itself: the shortest digits that read back exactly, and 1 for a used point.
    EXPECT_EQ(text.substr(text.find('\n') + 1, text.find('\n', text.find('\n') + 1) - text.find('\n') - 1),
              "-12.000000000000002,0.1,0.30000000000000004,-0.20000000000000004,1");
    const std::vector<OverlayPoint> back = ParseFitTable(text, "t.csv");
    ASSERT_EQ(back.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(back[i].frequency, points[i].frequency);
        EXPECT_EQ(back[i].measured, points[i].measured);
        // The second half accepts NaN on both sides, which == would call different. The frequency
        // and the measured value need no such case, because the parser refuses them unless they
        // are finite.
        EXPECT_TRUE(back[i].fitted == points[i].fitted || (std::isnan(back[i].fitted) && std::isnan(points[i].fitted)));
        EXPECT_TRUE(back[i].residual == points[i].residual ||
                    (std::isnan(back[i].residual) && std::isnan(points[i].residual)));
        EXPECT_EQ(back[i].used, points[i].used);
    }
}

class RefusedFitTable : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedFitTable, NamesTheLine)
{
    // The call has to throw: the line after it is reached only when the text was accepted. An
    // exception of another type is not caught here and fails the test through GoogleTest.
    try {
        ParseFitTable(GetParam().line, "t.csv");
        ADD_FAILURE() << "accepted: " << GetParam().line;
    } catch (const FileFormatError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedFitTable,
    ::testing::Values(Refused{"", "'t.csv': no points"},
                      Refused{"frequency,measured,fitted,residual,used\n", "'t.csv': no points"},
                      Refused{"frequency,intensity\n1,2\n",
                              "'t.csv' line 1: the first line must be 'frequency,measured,fitted,residual,used'"},
                      Refused{"frequency,measured,fitted,residual,used\n1,2,3,4\n",
                              "'t.csv' line 2: expected five fields separated by commas"},
                      Refused{"frequency,measured,fitted,residual,used\n1,2,3,4,1,\n",
                              "'t.csv' line 2: expected five fields separated by commas"},
                      Refused{"frequency,measured,fitted,residual,used\n1,2,3,4,1\n1,x,3,4,1\n",
                              "'t.csv' line 3: 'x' is not a number"},
                      Refused{"frequency,measured,fitted,residual,used\nnan,2,3,4,1\n",
                              "'t.csv' line 2: the frequency and the measured value must be finite"},
                      Refused{"frequency,measured,fitted,residual,used\n1,2,3,4,yes\n",
                              "'t.csv' line 2: used must be 0 or 1"}));

// A result made by hand: DELTA on its lower bound, RT inside, the scale and baseline.
FitResult HandMadeResult(bool errors)
{
    FitResult result;
    const char* bound = "Ended on its lower bound: the standard error does not hold there";
    // The two pairs of each value are its 68 % and 95 % intervals. RT has lower ends without upper
    // ones, which the report words as "above", and baseline has none, so it gets no row among the
    // intervals. The scale's 95 % interval is 2.5 plus and minus 1.96 times 0.01.
    result.values = {{"DELTA", 6.2, 0.0012345678, -1, bound, {6.2, 6.20125}, {6.2, 6.2025}, true},
                     {"RT", 1000.123456789, 0.00021, 0, "", {1000.1232, std::nullopt}, {1000.1228, std::nullopt}, true},
                     {"scale", 2.5, 0.01, 0, "", {2.49, 2.51}, {2.4804, 2.5196}, true},
                     {"baseline", -0.0003, 2e-5, 0, "", {}, {}, false}};
    result.errorMethod = ErrorMethod::Profile;
    result.fittedValues = 4;
    result.noise = 0.0125;
    result.noiseSource = "the residuals";
    result.aic = -700.5;
    result.bic = -691.25;
    result.runs = 38;
    result.expectedRuns = 41.05;
    result.runsDeviation = -0.6875;
    result.localFits = 3;
    result.searchPoints = 125;
    result.totalIterations = 27;
    result.warnings = {"The spectrum sets only a lower limit on RT: above 1000 (95 %)"};
    // The matrix is stored flat, four values to a row, so the diagonal lies at 0, 5, 10 and 15, a
    // step of 5. Entries 1 and 4 are the same pair, DELTA with RT, seen from both sides; both must
    // be set to keep the matrix symmetric.
    result.correlation.assign(16, 0.0);
    for (int i = 0; i < 4; ++i)
        result.correlation[i * 5] = 1;
    result.correlation[1] = result.correlation[4] = -0.25;
    // The fit without errors loses the errors and the whole matrix, diagonal included, and gains
    // the note; the values and the statistics stay as they were.
    if (!errors) {
        for (FittedValue& value : result.values)
            value.error = kNaN;
        result.correlation.assign(16, kNaN);
        result.errorsNote = "No standard errors: the covariance could not be computed";
    }
    result.errorsAvailable = errors;
    // Set by hand and independent of the flags in points, whose 120 default entries serve just for
    // the total in "80 of 120".
    result.usedPoints = 80;
    result.points.resize(120);
    result.rmsResidual = 0.012345678;
    result.reducedChiSquare = 0.000152;
    result.iterations = 9;
    result.rejectedSteps = 2;
    result.termination = FitTermination::Converged;
    result.converged = true;
    result.solverMessage = "Function tolerance reached.";
    return result;
}

TEST(FitReport, TableStatisticsAndCorrelations)
{
    SimulationParameters start;
    start.DELTA = 6.4;
    start.RT = 1000;
    const std::string report = FitReportText(HandMadeResult(true), start, "m.csv");
    // The whole text is compared, so column widths count. RT shows as 1000.12346, as far as the
    // second digit of its error 0.00021, where six digits would stop at 1000.12. Scale and
    // baseline have "-" for a start because the start parameters hold no such values.
    const std::string expected =
        "fit of m.csv: converged\n"
        "\n"
        "value                  start          fitted  standard error\n"
        "DELTA                    6.4             6.2      0.00123457 *\n"
        "RT                      1000      1000.12346         0.00021\n"
        "scale                      -             2.5            0.01\n"
        "baseline                   -         -0.0003           2e-05\n"
        "* DELTA: Ended on its lower bound: the standard error does not hold there\n"
        "\n"
        "intervals                           68 %                        95 %   (profile of the cost)\n"
        "DELTA                     6.2 to 6.20125               6.2 to 6.2025\n"
        "RT                       above 1000.1232             above 1000.1228\n"
        "scale                       2.49 to 2.51            2.4804 to 2.5196\n"
        "\n"
        "points used         80 of 120\n"
        "fitted values       4\n"
        "noise               0.0125 (from the residuals)\n"
        "RMS residual        0.0123457\n"
        "reduced chi-square  0.000152\n"
        "AIC                 -700.5\n"
        "BIC                 -691.25\n"
        "residual runs       38 (noise about 41.05, -0.688 standard deviations)\n"
        "search              125 grid points, 3 local fits (27 iterations in all)\n"
        "iterations          9\n"
        "rejected steps      2\n"
        "termination         Converged\n"
        "solver              Function tolerance reached.\n"
        "\n"
        "warnings\n"
        "  The spectrum sets only a lower limit on RT: above 1000 (95 %)\n"
        "\n"
        "correlation      DELTA        RT     scale  baseline\n"
        "DELTA            1.000    -0.250     0.000     0.000\n"
        "RT              -0.250     1.000     0.000     0.000\n"
        "scale            0.000     0.000     1.000     0.000\n"
        "baseline         0.000     0.000     0.000     1.000\n";
    EXPECT_EQ(report, expected);
}

TEST(FitReport, WithoutErrorsTheNoteAndNotANumber)
{
    // Missing errors and missing convergence are separate states of a result; the helper sets the
    // first, and the second is added here so that one report shows both.
    FitResult result = HandMadeResult(false);
    result.converged = false;
    result.termination = FitTermination::NoConvergence;
    const std::string report = FitReportText(result, SimulationParameters{}, "m.csv");
    EXPECT_EQ(report.substr(0, report.find('\n')), "fit of m.csv: did not converge");
    // Without a standard error the fitted value has the report's six digits.
    EXPECT_NE(report.find("\nRT                         0         1000.12             nan\n"), std::string::npos)
        << report;
    // The line ends at both sides of the searched texts make them match whole lines, so a row with
    // other widths or further columns is not found.
    EXPECT_NE(report.find("\nNo standard errors: the covariance could not be computed\n"), std::string::npos);
    EXPECT_NE(report.find("\ntermination         No convergence: did not converge\n"), std::string::npos);
    EXPECT_NE(report.find("\nDELTA              nan       nan       nan       nan\n"), std::string::npos) << report;
}

TEST(FitReport, TheSavedSetHasTheFittedTextsInTheSetsSeparator)
{
    ParameterSet start = DefaultParameterSet(',');
    // Neither text is touched by the fit: FA is not among the fitted values and the plot text is
    // no parameter, so both must come through unchanged, with the comma as typed.
    start.texts[ParameterId::FA] = "0,5";
    start.plotTexts[0] = "Quartet";
    const ParameterSet fitted = FittedParameterSet(start, HandMadeResult(true));
    EXPECT_EQ(fitted.texts[ParameterId::DELTA], FormatGeneral15(6.2, ','));
    // 1000.123456789 keeps its ten significant decimals and digits in full, because the saved set
    // is to start a later fit where this one ended; the report would cut it at 1000.12346.
    EXPECT_EQ(fitted.texts[ParameterId::RT], "1000,123456789");
    EXPECT_EQ(fitted.texts[ParameterId::FA], "0,5");
    EXPECT_EQ(fitted.texts[ParameterId::FNORM], start.texts[ParameterId::FNORM]) << "scale is not FNORM";
    EXPECT_EQ(fitted.plotTexts[0], "Quartet");
    EXPECT_EQ(fitted.decimalSeparator, ',');
}

} // namespace
} // namespace velq
