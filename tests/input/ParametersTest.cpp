/*
 * Pins down how the texts of the input fields become the numbers of SimulationParameters and
 * PlotSettings. The tables tie each id to a name, a default text and a member pointer, and the
 * other tests reach the values through them. A text travels along one of two paths: the
 * single-field handlers skip an empty text and replace near-zero values of marked parameters,
 * while ReadParameterFields takes the fields in table order, does neither, and stops at the first
 * failure. Real numbers are parsed in extended precision and then narrowed to double, where
 * overflow is reported. On both paths a failing field keeps its earlier value.
 */
#include "input/Parameters.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "text/Errors.h"
#include "text/FloatingPointChecks.h"

namespace velq {
namespace {

// --- The tables ------------------------------------------------------------------------------------------

TEST(ParameterTables, ListTheFieldsInOrderWithTheirDefaultTexts)
{
    // The order matters as much as the names: row i must carry the id with value i, because the
    // tests below index the tables with the id cast to int. A row moved without its enumerator
    // would send a text to another parameter.
    const std::vector<std::string> names = {"FNORM", "WO", "AJB",   "DELTA", "FMIN", "FMAX", "FINC", "RFF",   "PHASE",
                                            "DV",    "FA", "COREL", "ASYM",  "RT",   "QA",   "RJQ",  "DIPOLE"};
    const std::vector<std::string> defaults = {"1.0",  "0.0", "2.0", "5.0", "-10.0",  "10.0", "0.01", "0.1", "0.0",
                                               "0.01", "0.1", "1.0", "0.0", "1000.0", "0.0",  "1.0",  "0.0"};
    // Membership is checked in both directions: a name listed here must have the flag, and any
    // other name must not.
    const std::set<std::string> nearZero = {"AJB", "DELTA", "DV", "FA", "COREL", "ASYM", "RT", "QA", "RJQ", "DIPOLE"};
    for (int i = 0; i < kParameterCount; ++i) {
        const ParameterInfo& info = kParameterTable[i];
        EXPECT_EQ(static_cast<int>(info.id), i);
        EXPECT_EQ(info.name, names[i]);
        EXPECT_EQ(info.defaultText, defaults[i]) << names[i];
        EXPECT_EQ(info.nearZeroRule, nearZero.count(names[i]) == 1) << names[i];
    }

    const std::vector<std::string> settingNames = {"PENSIZE",   "FONTTITLE", "FONTAXIS",
                                                   "FONTSCALE", "XOFFSET",   "YOFFSET"};
    const std::vector<std::string> settingDefaults = {"2", "14", "10", "6", "5", "5"};
    for (int i = 0; i < kSettingCount; ++i) {
        EXPECT_EQ(static_cast<int>(kSettingTable[i].id), i);
        EXPECT_EQ(kSettingTable[i].name, settingNames[i]);
        EXPECT_EQ(kSettingTable[i].defaultText, settingDefaults[i]);
    }

    EXPECT_EQ(std::string(kPlotTextTable[0].defaultText), "Title for Plot");
    EXPECT_EQ(std::string(kPlotTextTable[1].defaultText), "X axis label (Frequency)");
    EXPECT_EQ(std::string(kPlotTextTable[2].defaultText), "Y axis label (Intensity)");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<int>(kPlotTextTable[i].id), i);
}

TEST(ParameterTables, EachEntryReachesTheValueOfItsName)
{
    // Distinct numbers go in through the member pointers and come out by field name. AJB is row 2,
    // so it must read 3; two rows sharing a pointer would leave some field at 0 and another with
    // the later row's number.
    SimulationParameters p;
    for (int i = 0; i < kParameterCount; ++i)
        p.*kParameterTable[i].member = i + 1;
    const std::vector<double> byName = {p.FNORM, p.WO, p.AJB,   p.DELTA, p.FMIN, p.FMAX, p.FINC, p.RFF,   p.PHASE,
                                        p.DV,    p.FA, p.COREL, p.ASYM,  p.RT,   p.QA,   p.RJQ,  p.DIPOLE};
    for (int i = 0; i < kParameterCount; ++i)
        EXPECT_EQ(byName[i], i + 1) << kParameterTable[i].name;

    PlotSettings s;
    for (int i = 0; i < kSettingCount; ++i)
        s.*kSettingTable[i].member = i + 1;
    EXPECT_EQ((std::vector<int>{s.PENSIZE, s.FONTTITLE, s.FONTAXIS, s.FONTSCALE, s.XOFFSET, s.YOFFSET}),
              (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // Three different letters make a mix-up visible: with the title and the X label exchanged the
    // joined text would be "xty".
    CopyPlotText(s, PlotTextId::Title, "t");
    CopyPlotText(s, PlotTextId::XLabel, "x");
    CopyPlotText(s, PlotTextId::YLabel, "y");
    EXPECT_EQ(s.TitleText + s.XLabelText + s.YLabelText, "txy");
}

TEST(DefaultFieldTexts, AreTheTextsOfTheTables)
{
    // The literal texts guard the tables themselves; the loops after them only show that the
    // function and the tables agree, and would still pass if both changed together.
    const FieldTexts texts = DefaultFieldTexts();
    EXPECT_EQ(texts[ParameterId::FNORM], "1.0");
    EXPECT_EQ(texts[ParameterId::FMIN], "-10.0");
    EXPECT_EQ(texts[ParameterId::RT], "1000.0");
    EXPECT_EQ(texts[ParameterId::DIPOLE], "0.0");
    EXPECT_EQ(texts[SettingId::FONTTITLE], "14");
    EXPECT_EQ(texts[SettingId::YOFFSET], "5");
    for (const ParameterInfo& info : kParameterTable)
        EXPECT_EQ(texts[info.id], info.defaultText);
    for (const SettingInfo& info : kSettingTable)
        EXPECT_EQ(texts[info.id], info.defaultText);
}

TEST(StartState, IsZeroAndEmptyNotTheDefaultTexts)
{
    // A new object knows nothing of the default texts: FNORM starts at 0 although its field shows
    // "1.0". The values arrive only when the fields are stored.
    const SimulationParameters p;
    for (const ParameterInfo& info : kParameterTable)
        EXPECT_EQ(p.*info.member, 0.0) << info.name;
    const PlotSettings s;
    for (const SettingInfo& info : kSettingTable)
        EXPECT_EQ(s.*info.member, 0) << info.name;
    EXPECT_TRUE(s.TitleText.empty() && s.XLabelText.empty() && s.YLabelText.empty());
}

// --- StoreRealInDouble -----------------------------------------------------------------------------------

TEST(StoreRealInDouble, RoundsToTheNearestDouble)
{
    EXPECT_EQ(StoreRealInDouble(0.1L), 0.1);
    EXPECT_EQ(StoreRealInDouble(-2.5L), -2.5);
    // Losing precision or vanishing at the small end is an accepted result, not an error; only the
    // large end is reported. The literals from here on need a long double with a wider range than
    // double.
    EXPECT_EQ(StoreRealInDouble(1e-310L), 1e-310); // subnormal
    EXPECT_EQ(StoreRealInDouble(1e-400L), 0.0);    // below the smallest subnormal
    // Negative zero compares equal to zero, so the sign that survives the underflow has to be
    // checked by itself.
    EXPECT_TRUE(std::signbit(StoreRealInDouble(-1e-400L)));
    // Just under half a unit above the largest double still rounds down to it.
    EXPECT_EQ(StoreRealInDouble(1.7976931348623158e308L), DBL_MAX);
}

TEST(StoreRealInDouble, ReportsAValueBeyondTheDoubleRangeAsAnOverflow)
{
    // The third value is the close one. The largest double is about 1.79769313486231571e308 and
    // the halfway point to the next step about 1.79769313486231581e308; this value lies above it,
    // so it rounds out of range, while the one ending in 58 above stays below and rounds down.
    for (const long double value : {1e400L, -1e400L, 1.7976931348623159e308L}) {
        try {
            StoreRealInDouble(value);
            FAIL() << "stored " << static_cast<double>(value);
        } catch (const FloatingPointError& error) {
            EXPECT_STREQ(error.what(), "Floating point overflow");
        }
        // Floating-point flags stay raised until something clears them, so one left here could be
        // read as the failure of a later calculation. The inexact flag is exempt, since ordinary
        // rounding raises it.
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), 0) << "flags left raised";
    }
}

TEST(StoreRealInDouble, IsNotMisledByFlagsThatAnEarlierStepLeftRaised)
{
    // The value 1 converts exactly and can raise nothing itself, so an error here could come only
    // from the old flags.
    std::feraiseexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
    EXPECT_EQ(StoreRealInDouble(1.0L), 1.0);
}

// --- Field handlers --------------------------------------------------------------------------------------

struct HandlerCase {
    ParameterId id;
    const char* text;
    // Compared by value and by sign, so 0.0 and -0.0 are different expectations.
    double expected;
};

class StoreParameterFromFieldStores : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(StoreParameterFromFieldStores, TheValueAfterTheNearZeroRule)
{
    const HandlerCase& c = GetParam();
    SimulationParameters p;
    // The start value of 42 proves that a store took place. A new object holds 0, and the cases
    // that expect 0, such as WO with "0", would pass even if the handler did nothing.
    p.*kParameterTable[static_cast<int>(c.id)].member = 42;
    StoreParameterFromField(p, c.id, c.text, '.');
    const double stored = p.*kParameterTable[static_cast<int>(c.id)].member;
    EXPECT_EQ(stored, c.expected) << kParameterTable[static_cast<int>(c.id)].name << " '" << c.text << "'";
    EXPECT_EQ(std::signbit(stored), std::signbit(c.expected));
}

// A marked parameter whose stored magnitude is at most 0.000001 becomes +0.00001, whatever its
// sign: DV "-0.000001" gives 0.00001, but "-0.0000011" is kept. Unmarked ones keep what was
// stored, so FNORM stays at 0.000001 and WO even keeps a negative zero. The rule comes after the
// narrowing: RT "1e-400" first becomes 0 and is then replaced.
INSTANTIATE_TEST_SUITE_P(
    NearZeroRule, StoreParameterFromFieldStores,
    ::testing::Values(
        HandlerCase{ParameterId::AJB, "0", 0.00001}, HandlerCase{ParameterId::WO, "0", 0.0},
        HandlerCase{ParameterId::WO, "-0", -0.0}, HandlerCase{ParameterId::DV, "-0.0000005", 0.00001},
        HandlerCase{ParameterId::DV, "0.000001", 0.00001}, HandlerCase{ParameterId::DV, "-0.000001", 0.00001},
        HandlerCase{ParameterId::DV, "0.0000011", 0.0000011}, HandlerCase{ParameterId::DV, "-0.0000011", -0.0000011},
        // The bound is the stored double: this text is above one millionth, its double is not.
        HandlerCase{ParameterId::DV, "0.00000100000000000000001", 0.00001},
        HandlerCase{ParameterId::FNORM, "0.000001", 0.000001}, HandlerCase{ParameterId::RT, "1e-400", 0.00001},
        HandlerCase{ParameterId::QA, "-0", 0.00001}, HandlerCase{ParameterId::PHASE, "1e-400", 0.0},
        HandlerCase{ParameterId::DELTA, " -3 ", -3.0}, HandlerCase{ParameterId::FINC, "0.1", 0.1},
        // Two roundings: 1 + 2^-53 + a tiny excess is 1 + 2^-53 in extended precision, a tie
        // that the store breaks to the even 1.
        HandlerCase{ParameterId::FMAX, "1.00000000000000011102230246251565404236316680908203125001", 1.0}));

// Zero is the one text that separates the two groups for every row, so the flag in the table and
// the behaviour of the handler cannot drift apart.
TEST(StoreParameterFromField, AppliesTheNearZeroRuleToExactlyTheTenMarkedParameters)
{
    for (const ParameterInfo& info : kParameterTable) {
        SimulationParameters p;
        StoreParameterFromField(p, info.id, "0", '.');
        EXPECT_EQ(p.*info.member, info.nearZeroRule ? 0.00001 : 0.0) << info.name;
    }
}

TEST(StoreParameterFromField, IgnoresAnEmptyTextButNotBlanks)
{
    SimulationParameters p;
    p.AJB = 7;
    StoreParameterFromField(p, ParameterId::AJB, "", '.');
    EXPECT_EQ(p.AJB, 7);
    // Blanks around a number are accepted, as the " -3 " case shows, but blanks alone hold no
    // number. The failure must also leave the 7 in place.
    EXPECT_THROW(StoreParameterFromField(p, ParameterId::AJB, "  ", '.'), ConversionError);
    EXPECT_EQ(p.AJB, 7);
}

struct FailingText {
    const char* text;
    // The decimal separator in force. It decides validity: "2.5" is a number with a full stop and
    // an error with a comma.
    char separator;
    const char* message;
};

class StoreParameterFromFieldFails : public ::testing::TestWithParam<FailingText> {};

TEST_P(StoreParameterFromFieldFails, AndKeepsThePreviousValue)
{
    const FailingText& c = GetParam();
    SimulationParameters p;
    // Neither the start value 0 nor a number found in the texts, so a partial or premature store
    // would show. Conversion failures and overflows both have to arrive as VelqError for the one
    // catch below.
    p.DELTA = 3.5;
    try {
        StoreParameterFromField(p, ParameterId::DELTA, c.text, c.separator);
        FAIL() << "stored '" << c.text << "'";
    } catch (const VelqError& error) {
        EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(p.DELTA, 3.5);
}

INSTANTIATE_TEST_SUITE_P(Texts, StoreParameterFromFieldFails,
                         ::testing::Values(FailingText{"-", '.', "'-' is not a valid floating point value"},
                                           FailingText{"abc", '.', "'abc' is not a valid floating point value"},
                                           FailingText{"1e400", '.', "Floating point overflow"},
                                           FailingText{"-1e400", '.', "Floating point overflow"},
                                           FailingText{"2.5", ',', "'2.5' is not a valid floating point value"}));

TEST(StoreParameterFromField, FollowsTheTextsOfTypingIntoTheChemicalShift)
{
    // Typing 0.5 into an emptied field passes through "0" and "0.", both near zero.
    SimulationParameters p;
    // Each intermediate value is recorded because the handler runs for every text on the way, and
    // a calculation started between two keystrokes would use it.
    std::vector<double> stored;
    for (const char* text : {"0", "0.", "0.5"}) {
        StoreParameterFromField(p, ParameterId::DELTA, text, '.');
        stored.push_back(p.DELTA);
    }
    EXPECT_EQ(stored, (std::vector<double>{0.00001, 0.00001, 0.5}));

    // Deleting it character by character leaves the value of the last one-character text.
    for (const char* text : {"0.", "0", ""})
        StoreParameterFromField(p, ParameterId::DELTA, text, '.');
    // The last text is empty and therefore skipped, so the replacement value stored for "0"
    // remains.
    EXPECT_EQ(p.DELTA, 0.00001);

    // A negative shift: the lone minus sign fails at once and the earlier value stays until "-3".
    StoreParameterFromField(p, ParameterId::DELTA, "7", '.');
    EXPECT_THROW(StoreParameterFromField(p, ParameterId::DELTA, "-", '.'), ConversionError);
    EXPECT_EQ(p.DELTA, 7);
    StoreParameterFromField(p, ParameterId::DELTA, "-3", '.');
    EXPECT_EQ(p.DELTA, -3);
}

TEST(StoreParameterFromField, ReadsTheLocaleSeparator)
{
    SimulationParameters p;
    StoreParameterFromField(p, ParameterId::FINC, "0,25", ',');
    EXPECT_EQ(p.FINC, 0.25);
}

TEST(StoreSettingFromField, StoresIntegersWithoutRangeCheckAndSkipsEmptyTexts)
{
    PlotSettings s;
    // A dollar sign introduces a hexadecimal integer, so "$10" is 16.
    StoreSettingFromField(s, SettingId::FONTTITLE, "$10");
    EXPECT_EQ(s.FONTTITLE, 16);
    // Negative and zero sizes are stored as they are; code that uses a setting cannot count on it
    // being positive.
    StoreSettingFromField(s, SettingId::PENSIZE, "-3");
    EXPECT_EQ(s.PENSIZE, -3);
    StoreSettingFromField(s, SettingId::PENSIZE, "");
    EXPECT_EQ(s.PENSIZE, -3);
    StoreSettingFromField(s, SettingId::FONTSCALE, "0");
    EXPECT_EQ(s.FONTSCALE, 0);

    // Integers are stricter than real numbers: the trailing blank in "7 " is refused, and so is
    // "2.0" although its value is whole. The title size must still be 16 after each failure.
    for (const char* bad : {"abc", "7 ", " ", "2.0"}) {
        try {
            StoreSettingFromField(s, SettingId::FONTTITLE, bad);
            FAIL() << "stored '" << bad << "'";
        } catch (const ConversionError& error) {
            EXPECT_EQ(std::string(error.what()), "'" + std::string(bad) + "' is not a valid integer value");
        }
        EXPECT_EQ(s.FONTTITLE, 16);
    }
}

TEST(CopyPlotText, StoresTheWholeTextEmptyOrNot)
{
    PlotSettings s;
    CopyPlotText(s, PlotTextId::Title, "T");
    CopyPlotText(s, PlotTextId::Title, "");
    CopyPlotText(s, PlotTextId::Title, "Title for Plot");
    EXPECT_EQ(s.TitleText, "Title for Plot");
    CopyPlotText(s, PlotTextId::XLabel, "  Hz  ");
    EXPECT_EQ(s.XLabelText, "  Hz  ");
    // An empty label is a legitimate text and replaces the old one, whereas the numeric handlers
    // take an empty text as nothing to store.
    CopyPlotText(s, PlotTextId::XLabel, "");
    EXPECT_EQ(s.XLabelText, "");
    EXPECT_EQ(s.YLabelText, "");
}

// --- ReadParameterFields ---------------------------------------------------------------------------------

constexpr double kUntouched = 42;

// Every number starts at 42, which no default text yields, so a field that was never reached can
// be told from one that was stored.
struct ReadFixture : ::testing::Test {
    SimulationParameters parameters;
    PlotSettings settings;
    FieldTexts texts = DefaultFieldTexts();

    // Also called directly by the last test to reset the numbers between rounds; it does not
    // restore texts, so a test that needs fresh texts has to build them.
    void SetUp() override
    {
        for (const ParameterInfo& info : kParameterTable)
            parameters.*info.member = kUntouched;
        for (const SettingInfo& info : kSettingTable)
            settings.*info.member = static_cast<std::int32_t>(kUntouched);
    }
};

TEST_F(ReadFixture, StoresEveryFieldOfTheDefaultTexts)
{
    ReadParameterFields(parameters, settings, texts, '.');
    const std::vector<double> expected = {1.0,  0.0, 2.0, 5.0, -10.0,  10.0, 0.01, 0.1, 0.0,
                                          0.01, 0.1, 1.0, 0.0, 1000.0, 0.0,  1.0,  0.0};
    for (int i = 0; i < kParameterCount; ++i)
        EXPECT_EQ(parameters.*kParameterTable[i].member, expected[i]) << kParameterTable[i].name;
    EXPECT_EQ((std::vector<int>{settings.PENSIZE, settings.FONTTITLE, settings.FONTAXIS, settings.FONTSCALE,
                                settings.XOFFSET, settings.YOFFSET}),
              (std::vector<int>{2, 14, 10, 6, 5, 5}));
}

// The same "0" gives 0.00001 through the handler and a true 0 through the read of all fields.
// Anything that divides by AJB or RT therefore cannot rely on the near-zero rule once
// ReadParameterFields has run.
TEST_F(ReadFixture, AppliesNoNearZeroRuleUnlikeTheHandler)
{
    texts[ParameterId::AJB] = "0";
    texts[ParameterId::RT] = "0";
    SimulationParameters handled;
    StoreParameterFromField(handled, ParameterId::AJB, "0", '.');
    EXPECT_EQ(handled.AJB, 0.00001);
    ReadParameterFields(handled, settings, texts, '.');
    EXPECT_EQ(handled.AJB, 0.0);
    EXPECT_EQ(handled.RT, 0.0);
}

TEST_F(ReadFixture, RejectsAnEmptyFieldInsteadOfSkippingIt)
{
    texts[ParameterId::FNORM] = "";
    try {
        ReadParameterFields(parameters, settings, texts, '.');
        FAIL();
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "'' is not a valid floating point value");
    }
    // The conversion fails before the assignment, so the field in error keeps its value too.
    EXPECT_EQ(parameters.FNORM, kUntouched);
}

TEST_F(ReadFixture, RejectsTheDefaultTextsWithACommaLocaleAtTheFirstField)
{
    try {
        ReadParameterFields(parameters, settings, texts, ',');
        FAIL();
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "'1.0' is not a valid floating point value");
    }
    // FNORM comes first and its "1.0" is already invalid with a comma, so not one parameter is
    // stored.
    for (const ParameterInfo& info : kParameterTable)
        EXPECT_EQ(parameters.*info.member, kUntouched) << info.name;
}

// In a comma locale the default texts carry the comma ("1,0", "0,01", "-10,0"), so that they read
// back as the same numbers as the texts with a full stop do in the C locale.
TEST_F(ReadFixture, DefaultTextsOfACommaLocaleReadAsTheSameNumbers)
{
    const FieldTexts comma = DefaultFieldTexts(',');
    EXPECT_EQ(comma[ParameterId::FNORM], "1,0");
    EXPECT_EQ(comma[ParameterId::FINC], "0,01");
    EXPECT_EQ(comma[ParameterId::FMIN], "-10,0");
    // Integer texts have no decimal separator and are the same in either locale.
    EXPECT_EQ(comma[SettingId::FONTTITLE], "14");
    ReadParameterFields(parameters, settings, comma, ',');
    // A second pair of objects takes the full-stop reading. Exact equality is justified because
    // both texts spell the same decimal number and go through the same roundings.
    SimulationParameters plain;
    PlotSettings plainSettings;
    ReadParameterFields(plain, plainSettings, DefaultFieldTexts('.'), '.');
    for (const ParameterInfo& info : kParameterTable)
        EXPECT_EQ(parameters.*info.member, plain.*info.member) << info.name;
    for (const SettingInfo& info : kSettingTable)
        EXPECT_EQ(settings.*info.member, plainSettings.*info.member) << info.name;
}

// Whichever of the 23 fields fails, the ones before it are stored and the ones after it are not.
TEST_F(ReadFixture, StopsAtTheFirstFailingFieldWithTheEarlierOnesStored)
{
    const int fieldCount = kParameterCount + kSettingCount;
    for (int bad = 0; bad < fieldCount; ++bad) {
        // The previous round left 3 in the fields before its failing one; without this reset they
        // would look stored in the next round.
        SetUp();
        FieldTexts broken = DefaultFieldTexts();
        // The text "3" is valid as a real number and as an integer, and differs from 42, so one
        // expected value serves both kinds of field.
        for (const ParameterInfo& info : kParameterTable)
            broken[info.id] = "3";
        for (const SettingInfo& info : kSettingTable)
            broken[info.id] = "3";
        // A parameter field fails by overflow, a setting field by a fraction.
        if (bad < kParameterCount)
            broken.parameters[bad] = "1e400";
        else
            broken.settings[bad - kParameterCount] = "3.0";
        // The base class is expected because the kind of failure changes along the way: overflow
        // for parameters, conversion for settings.
        EXPECT_THROW(ReadParameterFields(parameters, settings, broken, '.'), VelqError);

        for (int i = 0; i < fieldCount; ++i) {
            // Parameters and settings form one sequence here, in the order in which they are read.
            // With bad = 17, the first setting, all 17 parameters must be 3 while PENSIZE and the
            // settings after it are still 42; with bad = 0 nothing has changed.
            const double value = i < kParameterCount ? parameters.*kParameterTable[i].member
                                                     : settings.*kSettingTable[i - kParameterCount].member;
            EXPECT_EQ(value, i < bad ? 3.0 : kUntouched) << "field " << i << " with field " << bad << " failing";
        }
    }
}

} // namespace
} // namespace velq
