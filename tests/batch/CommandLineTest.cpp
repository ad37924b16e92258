// The one table of velq-batch's options: --fit and --series read the options they share alike, an
// option of another command says where it belongs, and a repeated option follows one rule.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/CommandLine.h"

namespace velq {
namespace {

// Calls ReadCommandLine in-process, so no velq-batch is started, and checks either the options it
// returns or the message it leaves in its error argument. The command is passed separately, yet
// the argument that selects it, such as --fit with its file, stays at the front of the list.
// Accepted command lines have tests of their own, while refused ones are rows of kRefused run
// through CommandLineRefused. With joins argument lists; it takes the first by value, so a list
// can be reused for several commands.
std::vector<std::string> With(std::vector<std::string> first, const std::vector<std::string>& rest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

TEST(CommandLine, FitAndSeriesReadTheOptionsTheyShareAlike)
{
    // Mixes the accepted spellings on purpose: a bound with a plus sign and an empty upper side, a
    // name without bounds, two ranges inside one argument, and an assignment standing between
    // options. --range may be repeated and adds to the list, unlike --max-iterations, which is
    // refused the second time.
    const std::vector<std::string> shared = {"--vary",  "RT:+1e-4:,WO", "--range", "+5:10 -3:-1",      "--range",
                                             "7:8",     "--params",     "a.velq",  "--max-iterations", "7",
                                             "AJB=2,5", "--plot",       "out.pdf"};
    std::string fitError, seriesError;
    const auto fit = ReadCommandLine(BatchCommand::Fit, With({"--fit", "m.csv"}, shared), fitError);
    const auto series = ReadCommandLine(BatchCommand::Series, With({"--series", "vt.txt"}, shared), seriesError);
    ASSERT_TRUE(fit) << fitError;
    ASSERT_TRUE(series) << seriesError;
    // Pointers let one set of checks run on both results without copying them.
    for (const CommandOptions* options : {&*fit, &*series}) {
        // The size checks are ASSERT because the lines after them index the vector; an EXPECT
        // would carry on and read past its end.
        ASSERT_EQ(options->varied.size(), 2u);
        EXPECT_EQ(options->varied[0].name, "RT");
        EXPECT_EQ(options->varied[0].lower, 1e-4);
        // Nothing after the last colon of "RT:+1e-4:" means no upper bound, which is kept apart
        // from a bound of 0.
        EXPECT_EQ(options->varied[0].upper, std::nullopt);
        EXPECT_EQ(options->varied[1].name, "WO");
        // "+5:10 -3:-1" gives two ranges and "7:8" the third. They stay in the order given, not
        // sorted: 5 comes before -3.
        ASSERT_EQ(options->ranges.size(), 3u);
        EXPECT_EQ(options->ranges[0].low, 5);
        EXPECT_EQ(options->ranges[1].high, -1);
        EXPECT_EQ(options->ranges[2].low, 7);
        EXPECT_EQ(options->paramsFile, "a.velq");
        EXPECT_EQ(options->maxIterations, 7);
        EXPECT_EQ(options->plotFile, "out.pdf");
        // The value is kept as the text that was typed, decimal comma included; it is not turned
        // into a number here.
        EXPECT_EQ(options->assignments, (std::vector<std::pair<std::string, std::string>>{{"AJB", "2,5"}}));
    }
    EXPECT_EQ(fit->measuredFile, "m.csv");
    EXPECT_EQ(series->listFile, "vt.txt");
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores. The error is the whole message, compared exactly.
struct Refused {
    const char* name;
    BatchCommand command;
    std::vector<std::string> arguments;
    const char* error;
};

// Several rows sit just outside a limit: 0 starts where 1 is the least, montecarlo:1 where 2 is,
// and a noise range whose ends are equal. The wording also depends on the command: a fit option in
// a Calculate "needs --fit", while one foreign to a fit or series "does not apply to" it.
const Refused kRefused[] = {
    {"VaryWithoutAFit", BatchCommand::Calculate, {"AJB=1", "--vary", "RT"}, "--vary needs --fit or --series"},
    {"ResidualWithoutAFit", BatchCommand::Calculate, {"--residual", "r.csv"}, "--residual needs --fit"},
    {"SeriesNotFirst", BatchCommand::Calculate, {"AJB=1", "--series", "vt.txt"}, "--series must be the first argument"},
    {"SharedInAFit", BatchCommand::Fit, {"--fit", "m.csv", "--shared", "AJB"}, "--shared does not apply to --fit"},
    {"SizeInASeries",
     BatchCommand::Series,
     {"--series", "vt.txt", "--size", "9x9"},
     "--size does not apply to --series"},
    {"RepeatedInAFit",
     BatchCommand::Fit,
     {"--fit", "m.csv", "--max-iterations", "5", "--max-iterations", "6"},
     "--max-iterations is given twice"},
    {"RepeatedInASeries",
     BatchCommand::Series,
     {"--series", "vt.txt", "--eyring", "--eyring"},
     "--eyring is given twice"},
    {"MissingValue", BatchCommand::Series, {"--series", "vt.txt", "--start-dH"}, "--start-dH needs a value"},
    {"EmptyFile", BatchCommand::Series, {"--series", "vt.txt", "--save-series", ""}, "--save-series needs a file"},
    {"StartNotANumber",
     BatchCommand::Series,
     {"--series", "vt.txt", "--start-dS", "-5 J"},
     "--start-dS needs a number in J/(mol K), not '-5 J'"},
    {"NoStarts",
     BatchCommand::Fit,
     {"--fit", "m.csv", "--starts", "0"},
     "--starts needs a whole number from 1 to 100, not '0'"},
    {"UnknownErrorMethod",
     BatchCommand::Fit,
     {"--fit", "m.csv", "--errors", "bootstrap"},
     "--errors needs covariance, profile or montecarlo:N (N refits, 2 to 100000), not 'bootstrap'"},
    {"OneMonteCarloRefit",
     BatchCommand::Fit,
     {"--fit", "m.csv", "--errors", "montecarlo:1"},
     "--errors needs covariance, profile or montecarlo:N (N refits, 2 to 100000), not 'montecarlo:1'"},
    {"NegativeSeed",
     BatchCommand::Fit,
     {"--fit", "m.csv", "--seed", "-3"},
     "--seed needs a whole number from 0 to 18446744073709551615, not '-3'"},
    {"NoiseRangeOfOnePoint",
     BatchCommand::Fit,
     {"--fit", "m.csv", "--noise-range", "5:5"},
     "--noise-range needs LO:HI, two different finite numbers in Hz, not '5:5'"},
    {"NegativeTemperatureError",
     BatchCommand::Series,
     {"--series", "vt.txt", "--temperature-error", "-1"},
     "--temperature-error needs a standard uncertainty of 0 K or more, not '-1'"},
    {"StartsInASeries",
     BatchCommand::Series,
     {"--series", "vt.txt", "--starts", "3"},
     "--starts does not apply to --series"},
    {"DerivativesWithoutAFit",
     BatchCommand::Calculate,
     {"--derivatives", "exact"},
     "--derivatives needs --fit or --series"},
    {"DerivativesUnknown",
     BatchCommand::Fit,
     {"--fit", "m.csv", "--derivatives", "forward"},
     "--derivatives needs exact or central, not 'forward'"},
    {"DerivativesInCapitals",
     BatchCommand::Series,
     {"--series", "vt.txt", "--derivatives", "Central"},
     "--derivatives needs exact or central, not 'Central'"},
    {"DerivativesTwice",
     BatchCommand::Series,
     {"--series", "vt.txt", "--derivatives", "exact", "--derivatives", "central"},
     "--derivatives is given twice"},
    {"DerivativesWithoutValue", BatchCommand::Fit, {"--fit", "m.csv", "--derivatives"}, "--derivatives needs a value"},
};

class CommandLineRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(CommandLineRefused, SaysWhy)
{
    std::string error;
    // EXPECT rather than ASSERT, so a line accepted by mistake still shows what was left in the
    // error text.
    EXPECT_FALSE(ReadCommandLine(GetParam().command, GetParam().arguments, error));
    EXPECT_EQ(error, GetParam().error);
}

// Without this name generator the cases would be listed by index instead of by name.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// --derivatives: the Jacobian of --fit and --series, exact unless central differences are asked for.
TEST(CommandLine, FitAndSeriesTakeTheDerivativesByName)
{
    const struct {
        std::vector<std::string> option;
        // Empty when the option is absent, so "not given" can be told from an explicit "exact".
        std::optional<Derivatives> stored;
    } cases[] = {{{}, std::nullopt},
                 {{"--derivatives", "exact"}, Derivatives::Exact},
                 {{"--derivatives", "central"}, Derivatives::Central}};
    // Three options times two commands make six runs. The vectors are spelled out because
    // std::pair cannot deduce its type from a bare braced list.
    for (const auto& c : cases)
        for (const auto& [command, first] :
             {std::pair{BatchCommand::Fit, std::vector<std::string>{"--fit", "m.csv"}},
              std::pair{BatchCommand::Series, std::vector<std::string>{"--series", "v"}}}) {
            std::string error;
            const auto options = ReadCommandLine(command, With(With(first, {"--vary", "RT"}), c.option), error);
            ASSERT_TRUE(options) << error;
            // The guard matters: the first case has no option, so option[1] would not exist.
            EXPECT_EQ(options->derivatives, c.stored) << first[0] << (c.option.empty() ? "" : " " + c.option[1]);
        }
}

TEST(CommandLine, TheCalculateKeepsTheLastOfARepeatedOption)
{
    std::string error;
    // Another option stands between the two --out, so the later value must win even when the
    // repeats are not adjacent.
    const auto options =
        ReadCommandLine(BatchCommand::Calculate, {"--out", "a", "--params", "x.velq", "--out", "b"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->outDir, "b");
}

TEST(CommandLine, HelpAnywhereAnswersFitAndSeriesWhateverElseIsThere)
{
    std::string error;
    for (const BatchCommand command : {BatchCommand::Fit, BatchCommand::Series}) {
        // The unknown option comes before -h and the selecting --fit or --series is missing, yet
        // the request for help still wins.
        const auto options = ReadCommandLine(command, {"--frobnicate", "--vary", "SHIFT", "-h"}, error);
        ASSERT_TRUE(options) << error;
        EXPECT_TRUE(options->help);
    }
    // A Calculate is stricter: --help does not excuse the unknown option after it.
    EXPECT_FALSE(ReadCommandLine(BatchCommand::Calculate, {"--help", "--frobnicate"}, error));
}

} // namespace
} // namespace velq
