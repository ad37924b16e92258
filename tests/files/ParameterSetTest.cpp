// Parameter sets: the file's text, reading it back (also on a desktop with the other decimal
// separator), and each fault with its line.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CalcFixtures.h"
#include "files/FileErrors.h"
#include "files/ParameterSet.h"

namespace velq {
namespace {

using testing::ReadWholeFile;
using testing::ScratchFolder;

// A set where every input differs from its default, with texts that need escaping or are no number.
ParameterSet UnusualSet(char separator)
{
    // Starts from the defaults, so a field not set below, such as FNORM, keeps its default in the
    // form of the given separator: "1.0" or "1,0".
    ParameterSet set = DefaultParameterSet(separator);
    // Gives "1.5" or "1,5", a number under the set's own separator, so a reader with the other
    // separator has something to convert.
    const std::string half = std::string("1") + separator + "5";
    set.texts[ParameterId::AJB] = half;
    set.texts[ParameterId::DELTA] = " 7" + std::string(1, separator) + "25 "; // blanks kept
    set.texts[ParameterId::FINC] = "abc";                                     // not a number: kept as typed
    set.texts[ParameterId::RT] = "";
    set.texts[SettingId::PENSIZE] = "$10";
    // Holds the three characters that need an escape: a line break, a backslash and a carriage
    // return. Written raw, the line break would end the TITLE line early.
    set.plotTexts[0] = "AB quartet: J = 2 Hz\nsecond line \\ with backslash\r";
    set.plotTexts[1] = "";
    set.plotTexts[2] = "x=y # not a comment";
    set.boxes.densityMatrixSelect = true;
    // Clearing all components first leaves just the two below switched on, so a box written under
    // a wrong name shows up when the arrays are compared.
    set.boxes.density.fill(false);
    set.boxes[DensityComponent::P23Im] = true;
    set.boxes[DensityComponent::P11] = true;
    set.boxes.printParams = true;
    set.boxes.specDump = true;
    set.boxes.normalise = true;
    return set;
}

// Compares what the user entered, field by field. The line numbers a parsed set also carries are
// not compared, so a set built in code can match one read from text.
void ExpectSameSet(const ParameterSet& a, const ParameterSet& b)
{
    EXPECT_EQ(a.texts.parameters, b.texts.parameters);
    EXPECT_EQ(a.texts.settings, b.texts.settings);
    EXPECT_EQ(a.plotTexts, b.plotTexts);
    EXPECT_EQ(a.boxes.densityMatrixSelect, b.boxes.densityMatrixSelect);
    EXPECT_EQ(a.boxes.density, b.boxes.density);
    EXPECT_EQ(a.boxes.printParams, b.boxes.printParams);
    EXPECT_EQ(a.boxes.specDump, b.boxes.specDump);
    EXPECT_EQ(a.boxes.normalise, b.boxes.normalise);
    EXPECT_EQ(a.decimalSeparator, b.decimalSeparator);
}

TEST(ParameterSet, DefaultsAreTheWindowsInputsAtStart)
{
    const ParameterSet set = DefaultParameterSet(',');
    EXPECT_EQ(set.texts[ParameterId::FINC], "0,01");
    EXPECT_EQ(set.texts[SettingId::FONTTITLE], "14");
    EXPECT_EQ(set.plotTexts[0], "Title for Plot");
    EXPECT_EQ(set.plotTexts[2], "Y axis label (Intensity)");
    EXPECT_FALSE(set.boxes.densityMatrixSelect);
    EXPECT_TRUE(set.boxes[DensityComponent::P34Im]);
    EXPECT_FALSE(set.boxes[DensityComponent::P12Re]);
    EXPECT_EQ(set.decimalSeparator, ',');
}

// Each expected line is searched with a line break on both sides, so it must match a whole line
// and not the end of a longer one. The first line has no break before it and is checked apart. The
// line count at the end, 50 in all, also requires a break after the last line; a new field or box
// changes it.
TEST(ParameterSet, TextOfTheDefaultSet)
{
    const std::string text = ParameterSetText(DefaultParameterSet('.'));
    EXPECT_EQ(text.substr(0, text.find('\n')), "VELQ parameter set 1");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    for (const char* line :
         {"\nDECIMAL=.\n", "\nFNORM=1.0\n", "\nFINC=0.01\n", "\nDIPOLE=0.0\n", "\nPENSIZE=2\n", "\nYOFFSET=5\n",
          "\nTITLE=Title for Plot\n", "\nXLABEL=X axis label (Frequency)\n", "\nDensityMatrixSelect=0\n", "\nP12Im=1\n",
          "\nP34Im=1\n", "\nP12Re=0\n", "\nP23Im=0\n", "\nPrintParams=0\n", "\nSpecDump=0\n", "\nNormalise=0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // 1 first line, 2 comment lines, DECIMAL, 17 + 6 fields, 3 plot texts, 20 boxes.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2 + 1 + 17 + 6 + 3 + 20);
}

TEST(ParameterSet, EscapesKeepEveryTextOnItsLine)
{
    const std::string text = ParameterSetText(UnusualSet('.'));
    // In the C++ literal "\\n" is a backslash and the letter n, while the "\n" at either end is a
    // real line break. The written title therefore stays on one line.
    EXPECT_NE(text.find("\nTITLE=AB quartet: J = 2 Hz\\nsecond line \\\\ with backslash\\r\n"), std::string::npos);
    // The blanks on both sides of the number are part of the text and must reach the file.
    EXPECT_NE(text.find("\nDELTA= 7.25 \n"), std::string::npos);
    EXPECT_NE(text.find("\nRT=\n"), std::string::npos);
}

TEST(ParameterSet, SetToTextToSetUnderEachSeparator)
{
    for (const char separator : {'.', ','}) {
        const ParameterSet set = UnusualSet(separator);
        // Writer and reader use the same separator here, so no number is converted and the sets
        // must match as typed.
        ExpectSameSet(ParseParameterSet(ParameterSetText(set), "a.velq", separator), set);
    }
}

TEST(ParameterSet, SetToFileToSet)
{
    ScratchFolder folder;
    const ParameterSet set = UnusualSet('.');
    WriteParameterSet(folder / "a.velq", set);
    // The file holds the same bytes as ParameterSetText gives, so the tests on that text hold for
    // saved files too.
    EXPECT_EQ(ReadWholeFile(folder / "a.velq"), ParameterSetText(set));
    ExpectSameSet(ReadParameterSet(folder / "a.velq", '.'), set);
}

// A set saved on a German desktop opens on an English one with '.' in its number texts; texts that
// were not numbers there stay as typed.
TEST(ParameterSet, NumberTextsTakeTheReadersSeparator)
{
    // The text of this set says DECIMAL=, and the reader below asks for '.', which is what starts
    // the conversion.
    const ParameterSet german = UnusualSet(',');
    const ParameterSet read = ParseParameterSet(ParameterSetText(german), "de.velq", '.');
    EXPECT_EQ(read.texts[ParameterId::AJB], "1.5");
    // Only the separator changes: " 7,25 " becomes " 7.25 " with its blanks still there.
    EXPECT_EQ(read.texts[ParameterId::DELTA], " 7.25 ");
    EXPECT_EQ(read.texts[ParameterId::FNORM], "1.0");
    EXPECT_EQ(read.texts[ParameterId::FINC], "abc");
    EXPECT_EQ(read.texts[ParameterId::RT], "");
    EXPECT_EQ(read.texts[SettingId::PENSIZE], "$10");
    // The set takes the reader's separator, not the one named in the file. Otherwise its converted
    // texts would be written again under DECIMAL=, and misread.
    EXPECT_EQ(read.decimalSeparator, '.');

    // And back: an English set on a German desktop.
    const ParameterSet english = ParseParameterSet(ParameterSetText(UnusualSet('.')), "en.velq", ',');
    EXPECT_EQ(english.texts[ParameterId::AJB], "1,5");
    EXPECT_EQ(english.texts[ParameterId::FINC], "abc");
}

TEST(ParameterSet, ATextThatIsANumberOnlyUnderTheReadersSeparatorStays)
{
    // "1.5" typed on a German desktop was no number there; it is not converted, and now reads as 1.5.
    const ParameterSet set = ParseParameterSet("VELQ parameter set 1\nDECIMAL=,\nAJB=1.5\nDELTA=2,5\n", "a", '.');
    EXPECT_EQ(set.texts[ParameterId::AJB], "1.5");
    // Each text is judged by itself under the file's DECIMAL: "2,5" is a number with a comma and
    // is converted, while "1.5" on the line before is not.
    EXPECT_EQ(set.texts[ParameterId::DELTA], "2.5");
}

TEST(ParameterSet, MissingNamesKeepTheDefaultsOfTheReader)
{
    // The carriage return goes with the line end, or AJB would read " 3,0\r". Blanks around the
    // name are dropped, and the comment and the empty line set nothing.
    const ParameterSet set = ParseParameterSet("VELQ parameter set 1\r\n# only one\r\n\r\n  AJB = 3,0\r\n", "a", ',');
    // The defaults are those for ',', so FINC, which the text does not name, must read "0,01".
    ParameterSet expected = DefaultParameterSet(',');
    expected.texts[ParameterId::AJB] = " 3,0"; // blanks after '=' belong to the text
    ExpectSameSet(set, expected);
}

TEST(ParameterSet, ByteOrderMarkBeforeTheFirstLine)
{
    // The mark is three bytes of UTF-8. If it were not skipped, the first line would not equal the
    // expected one and the set would be refused.
    const ParameterSet set = ParseParameterSet("\xEF\xBB\xBFVELQ parameter set 1\nWO=3\n", "a", '.');
    EXPECT_EQ(set.texts[ParameterId::WO], "3");
}

// One faulty text and the complete message it must give. The text ends at its first NUL, so a
// fault with a NUL inside needs a test of its own.
struct FaultCase {
    // Becomes the end of the test's name, so it must be unique in its table and made of letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    const char* text;
    const char* message;
};

const FaultCase kFaults[] = {
    {"Empty", "", "'a.velq' line 1: not a VELQ parameter set (the first line must be 'VELQ parameter set 1', not '')"},
    {"NotOurs", "FNORM=1\n",
     "'a.velq' line 1: not a VELQ parameter set (the first line must be 'VELQ parameter set 1', not 'FNORM=1')"},
    {"VersionZero", "VELQ parameter set 0\n",
     "'a.velq' line 1: not a VELQ parameter set (the first line must be 'VELQ parameter set 1', not 'VELQ parameter "
     "set 0')"},
    {"NewerVersion", "VELQ parameter set 2\nFNORM=1\n",
     "'a.velq' line 1: written by a newer VELQ (format version 2); this VELQ reads version 1"},
    {"UnknownName", "VELQ parameter set 1\n# c\nFNROM=1\n", "'a.velq' line 3: unknown name 'FNROM'"},
    {"NamesAreCaseSensitive", "VELQ parameter set 1\nfnorm=1\n", "'a.velq' line 2: unknown name 'fnorm'"},
    {"MissingEquals", "VELQ parameter set 1\nFNORM 1.0\n",
     "'a.velq' line 2: a line must be NAME=TEXT, not 'FNORM 1.0'"},
    {"BoxNotZeroOrOne", "VELQ parameter set 1\nP11=yes\n", "'a.velq' line 2: P11 must be 0 or 1, not 'yes'"},
    {"BoxWithBlank", "VELQ parameter set 1\nNormalise=1 \n", "'a.velq' line 2: Normalise must be 0 or 1, not '1 '"},
    {"BadDecimal", "VELQ parameter set 1\nDECIMAL=;\n", "'a.velq' line 2: DECIMAL must be '.' or ',', not ';'"},
    {"GivenTwice", "VELQ parameter set 1\nAJB=1\nWO=2\nAJB=3\n", "'a.velq' line 4: AJB given twice (first on line 2)"},
    {"UnknownEscape", "VELQ parameter set 1\nTITLE=C:\\temp\n",
     "'a.velq' line 2: TITLE: '\\t' is not an escape of the set (a backslash is written \\\\, a line break \\n, a "
     "carriage return \\r)"},
    {"BackslashAtTheEnd", "VELQ parameter set 1\nTITLE=a\\\n",
     "'a.velq' line 2: TITLE: a backslash at the end of the text (a backslash is written \\\\, a line break \\n, a "
     "carriage return \\r)"},
};

class ParameterSetFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ParameterSetFaults, RefusedWithFileLineAndWhatIsWrong)
{
    try {
        ParseParameterSet(GetParam().text, "a.velq", '.');
        // Reached when the parser accepts the faulty text; without it such a case would pass
        // unnoticed.
        ADD_FAILURE() << "read without error";
    } catch (const FileFormatError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ParameterSetFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the given call and returns the message of its FileFormatError. Exceptions of another type
// pass through and fail the test. The message is copied into a string because what() points into
// the exception, which is gone after the handler.
std::string FormatErrorOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const FileFormatError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(ParameterSet, ANulAfterABackslashDoesNotCutTheMessage)
{
    // The NUL is added as a single character: inside a plain literal it would end the string
    // there, and the "b" would be lost. In the message it appears as '?', so what() can be read to
    // its end as a C string.
    const std::string text = std::string("VELQ parameter set 1\nTITLE=a\\") + '\0' + "b\n";
    EXPECT_EQ(FormatErrorOf([&] { ParseParameterSet(text, "a.velq", '.'); }),
              "'a.velq' line 2: TITLE: '\\?' is not an escape of the set (a backslash is written \\\\, a line break "
              "\\n, a carriage return \\r)");
}

TEST(ParameterSet, EachTextKnowsItsLine)
{
    const ParameterSet set = ParseParameterSet("VELQ parameter set 1\n# note\nAJB=2\n\nPENSIZE=3\n", "a", '.');
    EXPECT_EQ(set.parameterLines[static_cast<int>(ParameterId::AJB)], 3u);
    EXPECT_EQ(set.parameterLines[static_cast<int>(ParameterId::WO)], 0u);
    EXPECT_EQ(set.settingLines[static_cast<int>(SettingId::PENSIZE)], 5u);
}

// A value the file holds that Calculate would refuse, named with the file and its line before any
// Calculate runs.
struct ValueCase {
    const char* name;
    std::string lines; // after the first line
    const char* message;
};

const ValueCase kValues[] = {
    {"Overflow", "DECIMAL=.\nFNORM=1.0\nWO=2\nAJB=1e400\n", "'set.velq' line 5: AJB: '1e400': Floating point overflow"},
    {"NotANumber", "RT=fast\n", "'set.velq' line 2: RT: 'fast' is not a valid floating point value"},
    {"NulInTheText", std::string("DELTA=1") + '\0' + "5\n",
     "'set.velq' line 2: DELTA: '1?5' is not a valid floating point value"},
    {"EmptyText", "QA=\n", "'set.velq' line 2: QA: '' is not a valid floating point value"},
    {"SettingNotAnInteger", "PENSIZE=2.5\n", "'set.velq' line 2: PENSIZE: '2.5' is not a valid integer value"},
    {"TheFirstInCalculatesOrder", "PENSIZE=x\nDIPOLE=y\nWO=z\n",
     "'set.velq' line 4: WO: 'z' is not a valid floating point value"},
    {"AllValid", "AJB=2\nPENSIZE=$10\n", "(no error)"},
};

class ParameterSetValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ParameterSetValues, RefusedWithFileLineAndName)
{
    // Parsing accepts values that are no valid numbers, such as "1e400". It stands outside
    // FormatErrorOf, so an error thrown here fails the test and cannot pass for one from the value
    // check.
    const ParameterSet set = ParseParameterSet("VELQ parameter set 1\n" + GetParam().lines, "set.velq", '.');
    EXPECT_EQ(FormatErrorOf([&] { CheckParameterSetValues(set, set.texts, "set.velq"); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, ParameterSetValues, ::testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParameterSet, AValueGivenAgainIsNotTheFiles)
{
    const ParameterSet set = ParseParameterSet("VELQ parameter set 1\nAJB=1e400\n", "set.velq", '.');
    FieldTexts used = set.texts;
    used[ParameterId::AJB] = "2";
    // The check judges the texts handed to it, not those stored in the set: the file's "1e400" is
    // harmless once "2" takes its place.
    EXPECT_NO_THROW(CheckParameterSetValues(set, used, "set.velq"));
}

TEST(ParameterSet, WritingNeedsAKnownSeparator)
{
    // The writer refuses the separator that the parser refuses in BadDecimal, so no text is made
    // that could not be read back.
    ParameterSet set;
    set.decimalSeparator = ';';
    EXPECT_THROW(ParameterSetText(set), std::invalid_argument);
}

} // namespace
} // namespace velq
