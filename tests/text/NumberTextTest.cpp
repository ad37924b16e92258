/*
 * Checks the conversion of numbers to and from text: parsing of reals and integers, the decimal
 * separator taken from the locale, and the formatters for fields and results. Tables of text and
 * value pairs pin single cases, with one parameterised test body per table. Behind them, loops
 * over pseudo-random doubles test rules that must hold across the range, comparing the formatters
 * with digits the C library prints or reading their texts back. The separator is passed to most
 * conversions as an argument, so only the locale tests touch the environment and the process
 * locale, and they put both back.
 */
#include "text/NumberText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "GermanLocale.h"
#include "input/Parameters.h"
#include "text/Errors.h"

namespace velq {
namespace {

// --- ParseReal -------------------------------------------------------------------------------------------

struct AcceptedReal {
    const char* text;
    char separator;
    // Kept as long double with L literals in the table, because a double here would already have
    // lost the extra digits that the extended precision cases check.
    long double expected;
};

class ParseRealAccepts : public ::testing::TestWithParam<AcceptedReal> {};

TEST_P(ParseRealAccepts, GivesTheCorrectlyRoundedExtendedValue)
{
    const AcceptedReal& c = GetParam();
    const long double value = ParseReal(c.text, c.separator);
    EXPECT_EQ(value, c.expected) << "text '" << c.text << "'";
    // Equality alone cannot tell -0 from 0, since the two compare equal. The sign bit is what
    // makes rows such as "-." and "-1e-4999" check the minus.
    EXPECT_EQ(std::signbit(value), std::signbit(c.expected)) << "text '" << c.text << "'";
}

// Blanks around the number are skipped, and digits may be missing in places: "1E" and "1E-" read
// as 1 with exponent zero, and a lone separator reads as zero. The 1e-4945 rows pin that a value
// this small becomes a signed zero, although the x87 extended format has subnormals reaching down
// to about 3.6e-4951.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseRealAccepts,
    ::testing::Values(AcceptedReal{" 2.5 ", '.', 2.5L}, AcceptedReal{"1e3", '.', 1000.0L},
                      AcceptedReal{"1E", '.', 1.0L}, AcceptedReal{"1E-", '.', 1.0L}, AcceptedReal{"1e+2", '.', 100.0L},
                      AcceptedReal{".", '.', 0.0L}, AcceptedReal{"-.", '.', -0.0L}, AcceptedReal{"-0", '.', -0.0L},
                      AcceptedReal{"+7", '.', 7.0L}, AcceptedReal{"5.", '.', 5.0L}, AcceptedReal{".25", '.', 0.25L},
                      AcceptedReal{"-3", '.', -3.0L}, AcceptedReal{"   -10.0", '.', -10.0L},
                      AcceptedReal{"00012.5000", '.', 12.5L},
                      // Extended precision: the nearest long double, not the nearest double widened.
                      AcceptedReal{"0.1", '.', 0.1L}, AcceptedReal{"1e-3", '.', 0.001L},
                      AcceptedReal{"3.14159", '.', 3.14159L}, AcceptedReal{"2.67519e8", '.', 2.67519e8L},
                      AcceptedReal{"123456789012345678901234567890", '.', 123456789012345678901234567890.0L},
                      AcceptedReal{"0.000000000000000000000000000000123456789", '.', 1.23456789e-31L},
                      // Exponents beyond the double range are still extended numbers.
                      AcceptedReal{"1e400", '.', 1e400L}, AcceptedReal{"-2.5E-400", '.', -2.5e-400L},
                      // Leading zeros of the exponent do not count towards the read limit.
                      AcceptedReal{"1E00000000000000000003", '.', 1000.0L}, AcceptedReal{"1e499", '.', 1e499L},
                      // Far below the smallest extended number: zero, with the sign.
                      AcceptedReal{"1e-4999", '.', 0.0L}, AcceptedReal{"-1e-4999", '.', -0.0L},
                      AcceptedReal{"1e-4945", '.', 0.0L}, AcceptedReal{"-1e-4945", '.', -0.0L},
                      // The locale's separator, whatever it is.
                      AcceptedReal{"2,5", ',', 2.5L}, AcceptedReal{" -0,001 ", ',', -0.001L},
                      AcceptedReal{",", ',', 0.0L}));

struct RejectedText {
    const char* text;
    char separator;
};

class ParseRealRejects : public ::testing::TestWithParam<RejectedText> {};

// A try block replaces EXPECT_THROW because the message is compared too. FAIL only records the
// failure and returns, so by default it is not caught by the handler below, and an exception of
// another type passes through to gtest, which fails the test.
TEST_P(ParseRealRejects, WithTheMessageNamingTheWholeText)
{
    const RejectedText& c = GetParam();
    try {
        ParseReal(c.text, c.separator);
        FAIL() << "accepted '" << c.text << "'";
    } catch (const ConversionError& error) {
        // The text is quoted as it was given, blanks included: " - " must yield "' - ' is not a
        // valid floating point value", not a trimmed form.
        EXPECT_EQ(std::string(error.what()), "'" + std::string(c.text) + "' is not a valid floating point value");
    }
}

// Only the separator passed in is accepted, so "2,5" fails with a full stop and "1.0" fails with a
// comma. The exponent limit works digit by digit: "1e5000" reaches 500 after three digits and
// leaves a "0" that makes the text invalid, while "1e4999" has only 499 after three, takes the
// fourth digit and then fails as too large.
INSTANTIATE_TEST_SUITE_P(Texts, ParseRealRejects,
                         ::testing::Values(RejectedText{"", '.'}, RejectedText{" ", '.'}, RejectedText{"-", '.'},
                                           RejectedText{"+", '.'}, RejectedText{" - ", '.'}, RejectedText{"E5", '.'},
                                           RejectedText{"2,5", '.'}, RejectedText{"1.0", ','}, RejectedText{"1 2", '.'},
                                           RejectedText{"\t1", '.'}, RejectedText{"1\t", '.'}, RejectedText{"1x", '.'},
                                           RejectedText{"--1", '.'}, RejectedText{"1e5.0", '.'},
                                           RejectedText{"1.2.3", '.'}, RejectedText{"0x10", '.'},
                                           RejectedText{"1e+-2", '.'}, RejectedText{"abc", '.'},
                                           RejectedText{"1E5 x", '.'},
                                           // Reading the exponent stops at 500: the digit behind is left over.
                                           RejectedText{"1e5000", '.'}, RejectedText{"1e10000", '.'},
                                           // Too large for an extended number.
                                           RejectedText{"1e4999", '.'}, RejectedText{"-1e4999", '.'}));

TEST(ParseReal, RejectsAMantissaBeyondTheExtendedRangeWrittenOutInDigits)
{
    // Written without an exponent, the value is 10^5000, above the largest x87 extended number of
    // about 1.19e4932, so the range check must cover long mantissas as well as exponents. The
    // opposite case below, 10^-5001, is no error and gives zero.
    const std::string text = "1" + std::string(5000, '0');
    EXPECT_THROW(ParseReal(text, '.'), ConversionError);
    EXPECT_EQ(ParseReal("0." + std::string(5000, '0') + "1", '.'), 0.0L);
}

TEST(ParseReal, LeavesTheFloatingPointFlagsAsTheyWere)
{
    // Starting from cleared flags makes a flag left behind by the parser visible. The three texts
    // cover an overflow, an underflow and an inexact result, since 0.1 has no exact binary form.
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_THROW(ParseReal("1e4999", '.'), ConversionError);
    ParseReal("1e-4945", '.');
    ParseReal("0.1", '.');
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

// --- ParseInteger ----------------------------------------------------------------------------------------

struct AcceptedInteger {
    const char* text;
    std::int32_t expected;
};

class ParseIntegerAccepts : public ::testing::TestWithParam<AcceptedInteger> {};

TEST_P(ParseIntegerAccepts, GivesTheValue)
{
    EXPECT_EQ(ParseInteger(GetParam().text), GetParam().expected) << "text '" << GetParam().text << "'";
}

// Hexadecimal digits after "$", "x" or "0x" are taken as a 32-bit pattern, so "$FFFFFFFF" is -1
// and "$80000000" is INT32_MIN. The limit concerns the value and not the number of digits:
// "$000000001" has nine digits and is still 1. A sign stands before the prefix, as in "-$1".
INSTANTIATE_TEST_SUITE_P(Texts, ParseIntegerAccepts,
                         ::testing::Values(AcceptedInteger{"$1A", 26}, AcceptedInteger{" 7", 7},
                                           AcceptedInteger{"-7", -7}, AcceptedInteger{"+7", 7}, AcceptedInteger{"0", 0},
                                           AcceptedInteger{"007", 7}, AcceptedInteger{"x1f", 31},
                                           AcceptedInteger{"X1F", 31}, AcceptedInteger{"0x10", 16},
                                           AcceptedInteger{"0X10", 16}, AcceptedInteger{"$ff", 255},
                                           AcceptedInteger{"-$1", -1}, AcceptedInteger{"$FFFFFFFF", -1},
                                           AcceptedInteger{"$80000000", INT32_MIN},
                                           AcceptedInteger{"$7FFFFFFF", INT32_MAX}, AcceptedInteger{"$000000001", 1},
                                           AcceptedInteger{"2147483647", INT32_MAX},
                                           AcceptedInteger{"-2147483648", INT32_MIN}, AcceptedInteger{"  -0x1F", -31}));

class ParseIntegerRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(ParseIntegerRejects, WithTheMessageNamingTheWholeText)
{
    const char* text = GetParam();
    try {
        ParseInteger(text);
        FAIL() << "accepted '" << text << "'";
    } catch (const ConversionError& error) {
        EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
}

// Unlike reals, integers allow blanks only in front, so "7 " is refused. Decimal texts must lie
// within the signed range, which makes 2147483648 an error although the same bits are accepted as
// "$80000000". "$100000000" needs a 33rd bit, and "0x-1" has its sign behind the prefix.
INSTANTIATE_TEST_SUITE_P(Texts, ParseIntegerRejects,
                         ::testing::Values("", " ", "-", "+", "$", "0x", "x", "-$", "7 ", "1.0", "1e3", "abc", "12a",
                                           "- 1", "0x-1", "$G", "2147483648", "-2147483649", "99999999999",
                                           "$100000000", "$FFFFFFFFF", "\t7"));

// --- The locale's separator ------------------------------------------------------------------------------

// Runs DecimalSeparatorOfLocale with LC_ALL set to the locale name, restoring the environment.
char SeparatorUnderLocale(const char* name)
{
    const char* previous = std::getenv("LC_ALL");
    // Copied before setenv runs, because the pointer from getenv may no longer refer to the old
    // text once the variable is changed.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("LC_ALL", name, 1);
    const char separator = DecimalSeparatorOfLocale();
    // The pointer is tested instead of the saved text, so that a variable which was set but empty
    // is set to empty again and not removed.
    if (previous != nullptr)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    return separator;
}

TEST(DecimalSeparatorOfLocale, IsTheFullStopInTheCLocale)
{
    EXPECT_EQ(SeparatorUnderLocale("C"), '.');
    // The process itself must stay in the C locale: a comma taken over into LC_NUMERIC would
    // change what printf and strtod write and read everywhere else.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

// Uses the first locale of the list that loads on this machine and then returns, so a single
// installed comma locale is enough. With none of them, the test is skipped and does not fail.
TEST(DecimalSeparatorOfLocale, ReadsACommaAndLeavesNumbersInTheCLocale)
{
    // The result is ignored on purpose of the loop below: if the German locale cannot be made, a
    // French one may still load. When it was compiled, LOCPATH stays set for this process.
    testing::CompileGermanLocale(); // on machines without a German locale installed
    for (const char* commaLocale : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
        if (std::setlocale(LC_ALL, commaLocale) == nullptr)
            continue;
        // The probe above has switched the whole process to the comma locale. Going back to C
        // first ensures that the check of LC_NUMERIC below shows what DecimalSeparatorOfLocale
        // left behind and not the effect of the probe.
        std::setlocale(LC_ALL, "C");
        EXPECT_EQ(SeparatorUnderLocale(commaLocale), ',') << commaLocale;
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        std::setlocale(LC_ALL, "C");
        return;
    }
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no locale with a decimal comma is installed";
}

// --- Formatters: the documented cases --------------------------------------------------------------------

struct Formatted {
    double value;
    const char* expected;
};

class FormatGeneral15Writes : public ::testing::TestWithParam<Formatted> {};

TEST_P(FormatGeneral15Writes, TheText)
{
    EXPECT_EQ(FormatGeneral15(GetParam().value, '.'), GetParam().expected) << std::hexfloat << GetParam().value;
}

// Trailing zeros are dropped and the exponent carries neither a plus nor padding. The notation
// depends on the rounded value: 999999999999999.9 becomes 1000000000000000 at 15 digits, which is
// no longer below 10^15, so "1E15" is expected. 0.1 + 0.2 is stored as 0.30000000000000004 and
// shows as "0.3", because the stray digit lies beyond the fifteenth. Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatGeneral15Writes,
    ::testing::Values(Formatted{0.0, "0"}, Formatted{-0.0, "0"}, Formatted{2, "2"}, Formatted{-10, "-10"},
                      Formatted{0.01, "0.01"}, Formatted{0.0001, "0.0001"}, Formatted{1000, "1000"},
                      Formatted{0.000001, "1E-6"}, Formatted{0.00001, "1E-5"}, Formatted{1.5e20, "1.5E20"},
                      Formatted{0.1, "0.1"}, Formatted{1e15, "1E15"}, Formatted{999999999999999.0, "999999999999999"},
                      Formatted{1e14, "100000000000000"}, Formatted{0.1 + 0.2, "0.3"},
                      Formatted{1.0 / 3.0, "0.333333333333333"}, Formatted{2.0 / 3.0, "0.666666666666667"},
                      Formatted{-123456.789, "-123456.789"}, Formatted{3.14159, "3.14159"},
                      Formatted{2.67519e8, "267519000"}, Formatted{0.00012345, "0.00012345"},
                      // Rounds up into the next decade, which changes the notation.
                      Formatted{999999999999999.9, "1E15"}, Formatted{0.00009999999999999999, "0.0001"},
                      Formatted{-1.5e-7, "-1.5E-7"}, Formatted{12345678901234567890.0, "1.23456789012346E19"},
                      Formatted{1e100, "1E100"}, Formatted{1.7976931348623157e308, "1.79769313486232E308"},
                      Formatted{5e-324, "4.94065645841247E-324"},
                      // A subnormal keeps fewer digits: the double nearest 1e-310 is 9.99999999999996986e-311.
                      Formatted{1e-310, "9.99999999999997E-311"},
                      // The exact value is 1746.1494399556549979...: its 18 digits end in 500, and the cut to
                      // 15 digits then rounds up, where one rounding of the exact value would not.
                      Formatted{1746.149439955655, "1746.14943995566"},
                      // 1 + 2^-18 = 1.000003814697265625 exactly.
                      Formatted{1.000003814697265625, "1.00000381469727"}));

class FormatExponent5Writes : public ::testing::TestWithParam<Formatted> {};

TEST_P(FormatExponent5Writes, TheText)
{
    EXPECT_EQ(FormatExponent5(GetParam().value, '.'), GetParam().expected) << std::hexfloat << GetParam().value;
}

// Five significant digits are written, and the exponent has a sign and at least two digits, or
// three where it needs them. In 99999.5 the dropped part is exactly half, so it rounds up to
// 100000 and the carry moves the exponent from 4 to 5: "1.0000E+05".
INSTANTIATE_TEST_SUITE_P(
    Values, FormatExponent5Writes,
    ::testing::Values(Formatted{0.0, "0.0000E+00"}, Formatted{-0.0, "0.0000E+00"}, Formatted{1234.5, "1.2345E+03"},
                      Formatted{-0.00123, "-1.2300E-03"}, Formatted{5, "5.0000E+00"}, Formatted{1.23456, "1.2346E+00"},
                      Formatted{99999.5, "1.0000E+05"}, Formatted{-9.99996, "-1.0000E+01"},
                      Formatted{1e-300, "1.0000E-300"}, Formatted{1e300, "1.0000E+300"},
                      Formatted{5e-324, "4.9407E-324"}, Formatted{0.1, "1.0000E-01"},
                      // 2.41465e-5 is 2.41464999999999999677...e-5: 18 digits give ...465000..., cut up.
                      Formatted{2.41465e-5, "2.4147E-05"}));

class FormatFixed2Writes : public ::testing::TestWithParam<Formatted> {};

TEST_P(FormatFixed2Writes, TheText)
{
    EXPECT_EQ(FormatFixed2(GetParam().value, '.'), GetParam().expected) << std::hexfloat << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values, FormatFixed2Writes,
                         ::testing::Values(Formatted{99.4, "99.00"}, Formatted{99.6, "1E02"},
                                           Formatted{12.345, "12.00"}, Formatted{2.345, "2.30"}, Formatted{-8, "-8.00"},
                                           Formatted{0.5, "0.50"}, Formatted{150, "1.5E02"}, Formatted{100, "1E02"},
                                           Formatted{-250, "-2.5E02"}, Formatted{0.1, "0.10"}, Formatted{0.0, "0.00"},
                                           Formatted{-0.0, "0.00"}, Formatted{-0.001, "0.00"}, Formatted{0.004, "0.00"},
                                           Formatted{0.005, "0.01"}, Formatted{-0.005, "-0.01"},
                                           Formatted{0.0123, "0.01"}, Formatted{0.125, "0.13"},
                                           Formatted{9.96, "10.00"}, Formatted{-99.95, "-1E02"},
                                           Formatted{1234, "1.2E03"}, Formatted{1e6, "1E06"}, Formatted{1e100, "1E100"},
                                           Formatted{1.5e-5, "0.00"}, Formatted{0.095, "0.10"},
                                           Formatted{-2.5, "-2.50"}));

TEST(Formatters, WriteTheLocaleSeparator)
{
    EXPECT_EQ(FormatGeneral15(1.5, ','), "1,5");
    EXPECT_EQ(FormatGeneral15(-0.0001, ','), "-0,0001");
    EXPECT_EQ(FormatGeneral15(1.5e20, ','), "1,5E20");
    EXPECT_EQ(FormatExponent5(1234.5, ','), "1,2345E+03");
    EXPECT_EQ(FormatExponent5(0.0, ','), "0,0000E+00");
    EXPECT_EQ(FormatFixed2(2.345, ','), "2,30");
    EXPECT_EQ(FormatFixed2(150, ','), "1,5E02");
}

TEST(Formatters, WriteInfinitiesAndNotANumber)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (auto format : {FormatGeneral15, FormatExponent5, FormatFixed2}) {
        EXPECT_EQ(format(inf, '.'), "INF");
        EXPECT_EQ(format(-inf, '.'), "-INF");
        EXPECT_EQ(format(nan, '.'), "NAN");
    }
}

// A sweep keeps kLongestExponent5Text characters of each number: the extremes of the double range,
// with either sign, reach it and go no further.
TEST(FormatExponent5, NoTextIsLongerThanItsBound)
{
    // The values near 1e-99 sit where the exponent changes between two and three digits:
    // 9.99995e-100 lies on the border between 9.9999E-100 and 1.0000E-99. The largest and smallest
    // magnitudes supply the three-digit exponents.
    const double extremes[] = {std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::denorm_min(),
                               9.99995e-100,
                               1e-99,
                               0.0,
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    std::size_t longest = 0;
    for (double magnitude : extremes)
        for (double value : {magnitude, -magnitude})
            for (char separator : {'.', ','}) {
                const std::size_t length = FormatExponent5(value, separator).size();
                EXPECT_LE(length, kLongestExponent5Text) << FormatExponent5(value, separator);
                longest = std::max(longest, length);
            }
    // Requiring equality also catches a bound that is too generous, which the check in the loop
    // would let pass. The text in the message has 12 characters: minus, five digits, point, E,
    // sign and three exponent digits.
    EXPECT_EQ(longest, kLongestExponent5Text) << "-2.2251E-308 takes every character";
}

TEST(Formatters, ToFormsWriteTheSameTextIntoTheBuffer)
{
    char buffer[kMaxNumberTextLength + 1];
    // The filler makes each written character visible. As the character right after the text must
    // still be a '#', the To forms may not add a terminating zero, and callers have to use the
    // returned length.
    std::memset(buffer, '#', sizeof buffer);
    const std::size_t length = FormatExponent5To(buffer, -0.00123, '.');
    EXPECT_EQ(std::string(buffer, length), "-1.2300E-03");
    EXPECT_EQ(buffer[length], '#') << "nothing written past the text";
    // The formatter is an argument of the string constructor, so it has filled the buffer before
    // the constructor copies from it. Leftovers of the longer text before do not matter, since
    // only the returned length is copied.
    EXPECT_EQ(std::string(buffer, FormatGeneral15To(buffer, -1.5e-7, '.')), "-1.5E-7");
    EXPECT_EQ(std::string(buffer, FormatFixed2To(buffer, 2.345, '.')), "2.30");
}

// --- Properties over many values -------------------------------------------------------------------------

// Doubles spread over the whole range: random bit patterns (all exponents, subnormals included)
// and values of ordinary size, both signs.
std::vector<double> RandomDoubles(std::size_t count, unsigned seed)
{
    std::mt19937_64 random(seed);
    // The range of powers of ten reaches past both ends of the fixed notation of FormatGeneral15,
    // 0.0001 and 10^15, so these values exercise both notations and the change between them.
    std::uniform_real_distribution<double> decades(-6.0, 17.0);
    std::vector<double> values;
    while (values.size() < count) {
        double value;
        if (values.size() % 2 == 0) {
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            // Infinities and NaN are drawn again. The size has not grown, so the next pass is
            // still an even one and tries another bit pattern, which keeps the two kinds of values
            // alternating.
            if (!std::isfinite(value))
                continue;
        } else {
            value = std::pow(10.0, decades(random)) * ((random() & 1) ? -1.0 : 1.0);
        }
        values.push_back(value);
    }
    return values;
}

TEST(FormatGeneral15, TextReadBackAndWrittenAgainIsTheSame)
{
    for (const char separator : {'.', ','}) {
        for (const double value : RandomDoubles(20000, 15)) {
            const std::string text = FormatGeneral15(value, separator);
            ASSERT_LE(text.size(), kMaxNumberTextLength);
            // The parser returns an extended number, so it has to be narrowed to a double before
            // it can be formatted again. The test asks for the same text and not the same double,
            // because 15 digits do not identify every double.
            const double readBack = StoreRealInDouble(ParseReal(text, separator));
            ASSERT_EQ(FormatGeneral15(readBack, separator), text) << std::hexfloat << value;
            // Fifteen significant digits: within one unit of the 15th digit of the value.
            if (std::fabs(value) >= std::numeric_limits<double>::min()) {
                ASSERT_LE(std::fabs(readBack - value), 1e-14 * std::fabs(value)) << text;
            }
        }
    }
}

// The 18 digits of the widened value from the C library (an independent route), as an integer
// d1..d18 and the exponent of d1.
struct EighteenDigitOracle {
    std::uint64_t digits = 0;
    int exponent = 0;
};

// The magnitude must be finite and not negative: the loop ends only at the 'e' of the exponent,
// which the text of an infinity lacks, and a minus would be skipped unseen. Widening to long
// double is exact, so the digits are those of the double itself.
EighteenDigitOracle OracleDigits(double magnitude)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17Le", static_cast<long double>(magnitude));
    EighteenDigitOracle oracle;
    const char* p = text;
    for (; *p != 'e'; ++p) {
        // Testing for digits steps over the decimal separator. All 18 digits fit, since a 64-bit
        // unsigned integer holds every number of 19 digits.
        if (*p >= '0' && *p <= '9')
            oracle.digits = oracle.digits * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    // The text behind the 'e' starts with its sign, which atoi reads, so "+03" gives 3 and "-310"
    // gives -310.
    oracle.exponent = std::atoi(p + 1);
    return oracle;
}

TEST(FormatExponent5, AgreesWithAnIndependentRoundingOfTheCLibraryDigits)
{
    constexpr std::uint64_t kDropped = 10000000000000ull; // the 13 digits that the cut to 5 removes
    for (const double value : RandomDoubles(5000, 5)) {
        char expected[64];
        if (value == 0) {
            std::snprintf(expected, sizeof expected, "0.0000E+00");
        } else {
            EighteenDigitOracle oracle = OracleDigits(std::fabs(value));
            // For 1234.5 the digits are 123450000000000000 with exponent 3. Dividing by 10^13
            // keeps 12345 with nothing left over, which is then written as "1.2345E+03".
            std::uint64_t kept = oracle.digits / kDropped;
            if (oracle.digits % kDropped >= kDropped / 2)
                ++kept;
            // A carry out of the top digit leaves six digits: 99999.5 keeps 99999, the remainder
            // is exactly half, and 100000 results. It is brought back to five digits by raising
            // the exponent from 4 to 5.
            if (kept == 100000) {
                kept = 10000;
                ++oracle.exponent;
            }
            // The first kept digit goes before the point and the other four behind it. The padding
            // to four places matters for a number such as 10203, which would otherwise lose the
            // zero after its point.
            std::snprintf(expected, sizeof expected, "%s%d.%04dE%c%02d", value < 0 ? "-" : "",
                          static_cast<int>(kept / 10000), static_cast<int>(kept % 10000),
                          oracle.exponent < 0 ? '-' : '+', std::abs(oracle.exponent));
        }
        ASSERT_EQ(FormatExponent5(value, '.'), expected) << std::hexfloat << value;
    }
}

TEST(FormatGeneral15, DigitsAndNotationAgreeWithAnIndependentRoundingOfTheCLibraryDigits)
{
    constexpr std::uint64_t kDropped = 1000; // the 3 digits that the cut to 15 removes
    for (const double value : RandomDoubles(5000, 7)) {
        if (value == 0)
            continue;
        EighteenDigitOracle oracle = OracleDigits(std::fabs(value));
        std::uint64_t kept = oracle.digits / kDropped;
        if (oracle.digits % kDropped >= kDropped / 2)
            ++kept;
        char expectedNumber[64];
        // The kept digits are written as an integer of 15 digits, so the exponent of the first
        // digit is lowered by 14: 0.5 becomes 500000000000000e-15. A carry to 10^15 needs no
        // correction here, because only the value of the text is used.
        std::snprintf(expectedNumber, sizeof expectedNumber, "%s%" PRIu64 "e%d", value < 0 ? "-" : "", kept,
                      oracle.exponent - 14);
        const long double expected = std::strtold(expectedNumber, nullptr);

        const std::string text = FormatGeneral15(value, '.');
        // Both texts go through strtold and are compared as numbers, so the choice of notation
        // does not affect this check. The checks below cover the notation separately.
        EXPECT_EQ(std::strtold(text.c_str(), nullptr), expected) << text << " for " << expectedNumber;
        // Fixed notation exactly from 0.0001 up to below 10^15, after rounding.
        const bool fixedExpected = std::fabs(expected) >= 0.0001L && std::fabs(expected) < 1e15L;
        // The expected notation follows from the rounded number and not from the original value,
        // since rounding can carry a value just below 10^15 up to it.
        EXPECT_EQ(text.find('E') == std::string::npos, fixedExpected) << text;
        EXPECT_EQ(text.find("E+"), std::string::npos) << text;
    }
}

TEST(FormatFixed2, NeverWritesMoreThanTwoSignificantDigitsOrAMinusBeforeZero)
{
    for (const double value : RandomDoubles(5000, 11)) {
        const std::string text = FormatFixed2(value, '.');
        if (text.find('E') != std::string::npos) {
            // 99.5 is the border because it is the smallest magnitude that rounds to 100 at two
            // significant digits. The fixed branch below checks the same border from the other
            // side.
            EXPECT_GE(std::fabs(value), 99.5) << text;
            continue;
        }
        const double shown = std::strtod(text.c_str(), nullptr);
        EXPECT_LT(std::fabs(value), 99.5) << text;
        // Counted from the point to the end, the three characters are the point and two decimals.
        EXPECT_EQ(text.size() - text.find('.'), 3u) << text;
        // Negative zero also compares equal to 0, so a text of "-0.00" would enter this branch and
        // fail.
        if (shown == 0) {
            EXPECT_EQ(text, "0.00");
        }
        std::string digits;
        for (char c : text)
            if (c >= '0' && c <= '9' && (!digits.empty() || c != '0'))
                digits += c;
        // Zeros at either end only hold places and are not significant: "10.00" is reduced to "1",
        // "0.05" to "5" and "2.30" to "23".
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        EXPECT_LE(digits.size(), 2u) << text;
        // The tolerance adds the errors of both roundings. Half a unit of the second significant
        // digit is at most 5 percent of the value, reached near 1.0, and the cut to two decimals
        // adds at most 0.005.
        EXPECT_LE(std::fabs(shown - value), std::fabs(value) * 0.05 + 0.005) << text;
    }
}

// --- Texts of results ---------------------------------------------------------------------------------------

TEST(ResultTexts, AValueIsShownToTheSecondDigitOfItsError)
{
    // The second significant digit of the error sets the last place of both numbers: an error of
    // 0.0021 ends in the fourth decimal, so 5.0123456 is cut to 5.0123. In exponent form each
    // number has its own exponent, so 1e-6 with an error of 1.2e-8 needs three decimals to reach
    // 1e-9. An error of zero gives no such place, and NaN is replaced by a remark.
    const struct {
        double value, error;
        char separator;
        const char* text;
    } cases[] = {
        {5.0123456, 0.0021, '.', "5.0123 \u00b1 0.0021"},
        {10, 0.5, '.', "10.00 \u00b1 0.50"},
        {-2.6, 0.013, ',', "-2,600 \u00b1 0,013"},
        {1234.5, 27, '.', "1234 \u00b1 27"},
        {0.001, 0.00001234, '.', "0.001000 \u00b1 0.000012"},
        {1e-6, 1.2e-8, '.', "1.000e-06 \u00b1 1.2e-08"},
        {2.5e7, 3e5, ',', "2,500e+07 \u00b1 3,0e+05"},
        {0, 0.02, '.', "0.000 \u00b1 0.020"},
        {7.5, 0, ',', "7,5 \u00b1 0"},
        {3.25, std::nan(""), '.', "3.25 (no error)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatValueWithError(c.value, c.error, c.separator), c.text) << c.value << " " << c.error;
}

TEST(ResultTexts, SignificantDigitsInTheSeparatorGiven)
{
    // Here the digits count from the first nonzero one and trailing zeros are dropped, so -2.5e12
    // at four digits stays "-2,5e+12". The exponent is written with a small e and a sign, unlike
    // in FormatGeneral15.
    EXPECT_EQ(FormatSignificant(1234.5678, 6, ','), "1234,57");
    EXPECT_EQ(FormatSignificant(0.000012345, 3, '.'), "1.23e-05");
    EXPECT_EQ(FormatSignificant(-2.5e12, 4, ','), "-2,5e+12");
}

TEST(ResultTexts, TheShortestTextReadsBackToTheSameDouble)
{
    // The values include neighbours that a shorter text would merge, such as 0.30000000000000004
    // beside 0.3, and both ends of the double range. The comparison cannot see the sign of -0.0,
    // so its text is checked separately below, as is that of NaN, which equals nothing.
    for (const double value : {0.1, -1e-300, 5e-324, 1.7976931348623157e308, 0.30000000000000004, 1e21, -0.0})
        EXPECT_EQ(std::strtod(FormatShortest(value).c_str(), nullptr), value) << FormatShortest(value);
    EXPECT_EQ(FormatShortest(0.1), "0.1");
    EXPECT_EQ(FormatShortest(-0.0), "-0");
    EXPECT_EQ(FormatShortest(std::numeric_limits<double>::quiet_NaN()), "nan");
}

} // namespace
} // namespace velq
