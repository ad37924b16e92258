// The texts a fit is asked for with, read alike by the windows and velq-batch: fit ranges, bounds,
// the start parameters from the field texts; and the measured points sorted for the plot.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CalcFixtures.h"
#include "files/MeasuredSpectrum.h"
#include "fit/Comparison.h"
#include "fit/FitTexts.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"

namespace velq {
namespace {

TEST(FitTexts, FitRangesAreLowHighPairsInHz)
{
    // With the decimal comma, "5,5:40" is one range from 5.5 to 40, not two items. Spaces and tabs
    // alike separate ranges, and signs and exponents are accepted, so "+3:1e1" gives 3 to 10.
    const auto ranges = ParseFitRanges("  -40:-5\t5,5:40 +3:1e1", ',');
    // Fatal, since the indexing below would run past the end of a shorter result.
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].low, -40);
    EXPECT_EQ(ranges[0].high, -5);
    EXPECT_EQ(ranges[1].low, 5.5);
    EXPECT_EQ(ranges[1].high, 40);
    EXPECT_EQ(ranges[2].low, 3);
    EXPECT_EQ(ranges[2].high, 10);
    // Blank text means no ranges and is not an error.
    EXPECT_TRUE(ParseFitRanges("   ", '.').empty());
    // "5.5:40" is refused because the separator here is the comma; the overflowing "1e999:2" gets
    // the same message as malformed text.
    for (const char* bad : {"5", "1:2:3", ":4", "a:b", "1:", "5.5:40", "1e999:2"}) {
        SCOPED_TRACE(bad);
        try {
            // The valid range in front shows that the message quotes only the offending item.
            ParseFitRanges(std::string("0:1 ") + bad, ',');
            ADD_FAILURE() << "accepted";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.what(), "'" + std::string(bad) + "' is not a frequency range low:high in Hz");
        }
    }
}

TEST(FitTexts, ABoundIsEmptyOrANumber)
{
    EXPECT_EQ(ParseBound("", "RT", '.'), std::nullopt);
    // Blank is no bound at all, which differs from a bound of 0.
    EXPECT_EQ(ParseBound(" \t ", "RT", '.'), std::nullopt);
    EXPECT_EQ(ParseBound(" 1e-3 ", "RT", '.'), 1e-3);
    EXPECT_EQ(ParseBound("-2,5", "RT", ','), -2.5);
    EXPECT_EQ(ParseBound("+2", "RT", '.'), 2);
    // Overflow has its own message here, without the text quoted.
    const struct {
        const char* text;
        std::string message;
    } refused[] = {{"1..2", "Bound of RT: '1..2' is not a valid floating point value"},
                   {"inf", "Bound of RT: 'inf' is not a valid floating point value"},
                   {"1e400", std::string("Bound of RT: ") + kOverflowMessage}};
    for (const auto& r : refused) {
        try {
            ParseBound(r.text, "RT", '.');
            ADD_FAILURE() << r.text << " accepted";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.what(), r.message);
        }
    }
}

TEST(FitTexts, StartParametersAreTheFieldsAsCalculateReadsThem)
{
    FieldTexts texts = DefaultFieldTexts(',');
    texts[ParameterId::AJB] = "2,5";
    texts[ParameterId::RT] = "1e-7"; // no near-zero rule
    const SimulationParameters parameters = ParametersOfFields(texts, ',');
    EXPECT_EQ(parameters.AJB, 2.5);
    EXPECT_EQ(parameters.RT, 1e-7);
    EXPECT_EQ(parameters.FNORM, 1.0);

    // The separator is still the comma, so a decimal point is refused and the message names the
    // field.
    texts[ParameterId::DELTA] = "5.0";
    try {
        ParametersOfFields(texts, ',');
        ADD_FAILURE() << "accepted";
    } catch (const ConversionError& error) {
        // Both sides are C strings: EXPECT_EQ would compare their addresses.
        EXPECT_STREQ(error.what(), "DELTA: '5.0' is not a valid floating point value");
    }
}

TEST(FitTexts, SortingByFrequencyKeepsEachIntensityWithItsFrequency)
{
    MeasuredSpectrum spectrum;
    // Frequency 1 occurs twice: both points stay, 10 before 11 as measured.
    spectrum.frequency = {3, 1, 2, 1};
    spectrum.intensity = {30, 10, 20, 11};
    const SortedSpectrum sorted = SortByFrequency(spectrum);
    EXPECT_EQ(sorted.frequency, (std::vector<double>{1, 1, 2, 3}));
    EXPECT_EQ(sorted.intensity, (std::vector<double>{10, 11, 20, 30}));
}

} // namespace
} // namespace velq
