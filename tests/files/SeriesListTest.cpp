// Series lists: every file name and the whole study read back as written, lists of spectra only
// (version 1) read by their own rules, and each fault with its line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CalcFixtures.h"
#include "files/FileErrors.h"
#include "files/SeriesList.h"

namespace velq {
namespace {

// Parses with a fixed list name, which the messages quote, and the fixed folder "/data", against
// which relative file names are resolved.
SeriesList Parse(const std::string& text, char separator = '.')
{
    return ParseSeriesList(text, "vt.txt", "/data", separator);
}

// Gives the message of a refused list, or a fixed note when it was accepted, so that a missing
// error shows as a mismatch in the comparison.
std::string ErrorOf(const std::string& text)
{
    try {
        Parse(text);
    } catch (const FileFormatError& error) {
        return error.what();
    }
    return "(read without error)";
}

// Names a file system allows and a list must give back to the byte: quotes alone, doubled, at either
// end; blanks, tabs, '#', '=', line breaks of both kinds, a keyword of the study, bytes above 127.
const std::vector<std::string> kAwkwardNames = {
    "/data/vt/ab-250.dx",
    "ab 260.dx",
    "say \"cheese\".txt",
    "\"",
    "\"\"",
    "\"starts and ends\"",
    "tab\there",
    "# not a comment",
    "RT=0.5",
    "range",
    "two\nlines",
    "crlf\r\nend\r",
    "trailing blank ",
    " leading blank",
    "caf\xc3\xa9 \xe2\x80\x94 25\xc2\xb0"
    "C.jdx",
};

// The names go through writing and reading with and without a study, since the two kinds of list
// are read by different rules. The literal of the last name is split after \xb0 because the C that
// follows is a hex digit and would be taken into the escape.
TEST(SeriesList, EveryFileNameReadsBackAsWritten)
{
    for (const bool withStudy : {false, true}) {
        SeriesList list;
        // Raised by 10 before each use, so the first entry gets 260 and no two entries share a
        // temperature; a mix-up of entries would show.
        double temperature = 250;
        for (const std::string& name : kAwkwardNames)
            list.entries.push_back({name, "", 0, temperature += 10, {{"RT", 0.1}}, std::nullopt});
        // One entry without a temperature and one without values of its own: a missing field must
        // stay missing and not shift the fields after it.
        list.entries[1].temperature.reset();
        list.entries[2].own.clear();
        if (withStudy)
            list.study = SeriesStudy{};
        const SeriesList back = ParseSeriesList(SeriesListText(list), "vt.txt", "", '.');
        // Must hold before the loop, which indexes both lists by the same k.
        ASSERT_EQ(back.entries.size(), list.entries.size());
        for (std::size_t k = 0; k < list.entries.size(); ++k) {
            EXPECT_EQ(back.entries[k].file, list.entries[k].file) << k;
            EXPECT_EQ(back.entries[k].temperature, list.entries[k].temperature) << k;
            EXPECT_EQ(back.entries[k].own, list.entries[k].own) << k;
        }
        // An empty study must come back as a study, and a list without one must not gain one.
        EXPECT_EQ(back.study.has_value(), withStudy);
    }
}

TEST(SeriesList, TheStudyReadsBackAsWritten)
{
    SeriesList list;
    // The first entry has all its optional fields and the second has neither own values nor an
    // uncertainty.
    list.entries = {{"a.txt", "", 0, 270.15, {{"RT", 0.3}, {"DELTA", 7.5}}, 0.5},
                    {"b.txt", "", 0, 280, {}, std::nullopt}};
    SeriesStudy study;
    // Covers the three roles with no bound, a lower one and both. A lower bound of 0.0 is a bound
    // and must not be read as none. The value 0.30000000000000004 differs from 0.3 only in its
    // 17th digit, so it comes back equal only if the numbers are written with full precision.
    study.parameters = {{"AJB", SeriesRole::Shared, {}, {}},
                        {"RT", SeriesRole::PerSpectrum, 0.0, {}},
                        {"DV", SeriesRole::Fixed, 0.01, 0.30000000000000004}};
    // The second range runs from high to low, and the ends must come back in that order, not
    // sorted.
    study.ranges = {{-40, -5.5}, {40, 5}};
    study.eyring = true;
    study.coalescenceTemperature = 292.65;
    // The start set uses ',' and is read below once with '.' and once with ',', so both the
    // converted and the unconverted path are tested.
    ParameterSet start = DefaultParameterSet(',');
    start.texts[ParameterId::AJB] = "0,5";
    start.texts[ParameterId::FINC] = "not a number, kept";
    // The '#' and the line break could each cut the title short in a list line, so both must
    // survive.
    start.plotTexts[0] = "VT series # 3\nsecond line";
    start.boxes.densityMatrixSelect = true;
    study.start = start;
    list.study = study;

    const std::string text = SeriesListText(list);
    EXPECT_EQ(text.substr(0, text.find('\n')), kSeriesListFirstLine);
    // Opened on a desktop with the other separator: the set's numbers take its separator.
    const SeriesList back = ParseSeriesList(text, "vt.txt", "", '.');
    ASSERT_TRUE(back.study);
    // Stops the test on a wrong count, before the loop reaches for three parameters.
    ASSERT_EQ(back.study->parameters.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(back.study->parameters[k].name, study.parameters[k].name);
        EXPECT_EQ(back.study->parameters[k].role, study.parameters[k].role);
        EXPECT_EQ(back.study->parameters[k].lower, study.parameters[k].lower);
        EXPECT_EQ(back.study->parameters[k].upper, study.parameters[k].upper);
    }
    EXPECT_EQ(back.study->ranges, study.ranges);
    EXPECT_TRUE(back.study->eyring);
    // Compared exactly, without a tolerance: a written number must read back as the same double.
    EXPECT_EQ(back.study->coalescenceTemperature, 292.65);
    ASSERT_TRUE(back.study->start);
    EXPECT_EQ(back.study->start->texts[ParameterId::AJB], "0.5");
    EXPECT_EQ(back.study->start->texts[ParameterId::FINC], "not a number, kept");
    // DELTA was left at its default for ',', so after conversion it must equal the default for
    // '.'.
    EXPECT_EQ(back.study->start->texts[ParameterId::DELTA], DefaultFieldTexts('.')[ParameterId::DELTA]);
    EXPECT_EQ(back.study->start->plotTexts[0], start.plotTexts[0]);
    EXPECT_TRUE(back.study->start->boxes.densityMatrixSelect);
    EXPECT_EQ(back.entries[0].own, list.entries[0].own);
    // And on one with the same separator, as typed.
    EXPECT_EQ(ParseSeriesList(text, "vt.txt", "", ',').study->start->texts[ParameterId::AJB], "0,5");
}

// Without the "VELQ series list 2" line the study's keywords have no meaning, so "range" and
// "eyring" at the start of a line are plain file names here.
TEST(SeriesList, AListOfSpectraOnlyIsReadAsVersionOne)
{
    // Mixes what such a list allows: a comma or a point in numbers, a tab between fields, a unit
    // apart from its number or attached to it, a comment after the fields, and a carriage return
    // at the line end.
    const SeriesList list = Parse("# variable-temperature series\n"
                                  "a.txt 250 RT=0,3 DELTA=7.5\n"
                                  "\n"
                                  "  \"b 2.txt\"\t-13.15 C   # in degrees Celsius\n"
                                  "/abs/warm.jdx\n"
                                  "range 300K\r\n"
                                  "eyring 20c RT=0.01\n");
    EXPECT_FALSE(list.study);
    const struct {
        const char* file;
        const char* path;
        std::size_t line;
        std::optional<double> temperature;
    } expected[] = {{"a.txt", "/data/a.txt", 2, 250},
                    {"b 2.txt", "/data/b 2.txt", 4, 260},
                    {"/abs/warm.jdx", "/abs/warm.jdx", 5, std::nullopt},
                    {"range", "/data/range", 6, 300},
                    {"eyring", "/data/eyring", 7, 293.15}};
    ASSERT_EQ(list.entries.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(list.entries[k].file, expected[k].file);
        EXPECT_EQ(list.entries[k].path, expected[k].path);
        EXPECT_EQ(list.entries[k].line, expected[k].line);
        // An assertion, because the values are dereferenced next; a missing one must end the test
        // first.
        ASSERT_EQ(list.entries[k].temperature.has_value(), expected[k].temperature.has_value()) << k;
        if (expected[k].temperature) {
            // Celsius values are the result of an addition, such as -13.15 + 273.15 = 260, so they
            // are compared within a small tolerance.
            EXPECT_NEAR(*list.entries[k].temperature, *expected[k].temperature, 1e-9) << k;
        }
    }
    // The values are kept as a list of pairs, so their order in the line matters for this
    // comparison.
    const std::vector<std::pair<std::string, double>> own = {{"RT", 0.3}, {"DELTA", 7.5}};
    EXPECT_EQ(list.entries[0].own, own);
}

TEST(SeriesList, AStudyLineNeedsNoOrder)
{
    // Study lines stand before, between and after the spectra. The quotes decide: "range" in
    // quotes is a file name, while range without them starts a frequency range.
    const SeriesList list = Parse("VELQ series list 2\n"
                                  "set FNORM=2.0\n"
                                  "\"range\" 250\n"
                                  "range 5,5:-3\n"
                                  "\"b.txt\" 260\n");
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].file, "range");
    ASSERT_TRUE(list.study);
    // The comma in "5,5" is a decimal separator although the reader's is '.', and the range keeps
    // its order from 5.5 down to -3.
    EXPECT_EQ(list.study->ranges, (std::vector<std::pair<double, double>>{{5.5, -3}}));
    EXPECT_FALSE(list.study->eyring);
    EXPECT_FALSE(list.study->coalescenceTemperature);
    EXPECT_TRUE(list.study->parameters.empty());
    // A single set line is enough to create the start set, whereas a study without one leaves it
    // empty, as the last check shows.
    ASSERT_TRUE(list.study->start);
    EXPECT_EQ(list.study->start->texts[ParameterId::FNORM], "2.0");
    EXPECT_FALSE(Parse("VELQ series list 2\na.txt 250\n").study->start) << "no set: the window's fields";
}

// A faulty list and the complete message expected for it; the name becomes part of the test's name
// and must be unique in the table.
struct ListFault {
    const char* name;
    const char* list;
    const char* message;
};

const ListFault kListFaults[] = {
    {"TemperatureNotANumber", "a.txt warm\n",
     "'vt.txt' line 1: 'warm' is not a temperature (a number in kelvin, or in degrees Celsius with C after it)"},
    {"OwnValueNotANumber", "a.txt 300 RT=fast\n",
     "'vt.txt' line 1: 'RT=fast' is not a value of the spectrum's own (NAME=NUMBER)"},
    {"UnclosedQuote", "a.txt 290\n\"b 2.txt 300\nc.txt 310\n",
     "'vt.txt' line 2: the quoted file name has no closing quote"},
    {"TextAfterTheClosingQuote", "\"a\"b 300\n", "'vt.txt' line 1: a blank must follow the closing quote"},
    {"EmptyName", "\"\" 300\n", "'vt.txt' line 1: the file name is empty"},
    {"NoSpectrum", "# nothing yet\n\n", "'vt.txt': the list names no spectrum"},
    {"NoSpectrumButAStudy", "VELQ series list 2\neyring yes\n", "'vt.txt': the list names no spectrum"},
    {"NewerVersion", "VELQ series list 3\na.txt 300\n",
     "'vt.txt' line 1: written by a newer VELQ (series list version 3); this VELQ reads version 2"},
    {"UncertaintyNotANumber", "a.txt 300 +-warm\n",
     "'vt.txt' line 1: '+-warm' is not the temperature's uncertainty (+-KELVIN, 0 or more)"},
    {"NegativeUncertainty", "a.txt 300 K +--1\n",
     "'vt.txt' line 1: '+--1' is not the temperature's uncertainty (+-KELVIN, 0 or more)"},
    {"UncertaintyOfNoTemperature", "a.txt +-0.5\n", "'vt.txt' line 1: '+-0.5' is an uncertainty of no temperature"},
    {"UnknownParameter", "VELQ series list 2\na.txt 300\nparameter SHIFT shared - -\n",
     "'vt.txt' line 3: unknown parameter 'SHIFT'"},
    {"ParameterTwice", "VELQ series list 2\na.txt 300\nparameter RT shared - -\nparameter RT fixed - -\n",
     "'vt.txt' line 4: RT is given twice"},
    {"UnknownRole", "VELQ series list 2\na.txt 300\nparameter RT varied - -\n",
     "'vt.txt' line 3: 'varied' is not a role (fixed, shared or per-spectrum)"},
    {"MissingBounds", "VELQ series list 2\na.txt 300\nparameter RT shared\n",
     "'vt.txt' line 3: expected parameter NAME ROLE LOWER UPPER (a bound '-' for none)"},
    {"BoundNotANumber", "VELQ series list 2\na.txt 300\nparameter RT shared 0 inf\n",
     "'vt.txt' line 3: 'inf' is not a bound"},
    {"RangeWithoutColon", "VELQ series list 2\na.txt 300\n\nrange 5\n",
     "'vt.txt' line 4: '5' is not a frequency range LO:HI in Hz"},
    {"EyringMaybe", "VELQ series list 2\na.txt 300\neyring maybe\n",
     "'vt.txt' line 3: expected eyring yes or eyring no, not 'maybe'"},
    {"CoalescenceNotANumber", "VELQ series list 2\na.txt 300\ncoalescence warm\n",
     "'vt.txt' line 3: 'warm' is not a temperature in kelvin"},
    // The set's faults name the list's line, as the parameter set names its own.
    {"UnknownSetName", "VELQ series list 2\na.txt 300\nset AJB=1\n# a comment\n\nset FNROM=1\n",
     "'vt.txt' line 6: unknown name 'FNROM'"},
    {"SetNameTwice", "VELQ series list 2\nset AJB=1\na.txt 300\nset AJB=2\n",
     "'vt.txt' line 4: AJB given twice (first on line 2)"},
};

class SeriesListFault : public ::testing::TestWithParam<ListFault> {};

TEST_P(SeriesListFault, NamesTheLine)
{
    // Compares the whole message, so a change of wording in the parser needs the same change in
    // the table.
    EXPECT_EQ(ErrorOf(GetParam().list), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeriesListFault, ::testing::ValuesIn(kListFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The temperature rule the list and the window's series table share: the same texts, the same kelvin,
// whether the unit stands in the field or apart.
TEST(SeriesList, TemperaturesInKelvinOrCelsius)
{
    // No value means the text is not a temperature. A blank may stand around the number or before
    // its unit, but not inside the number, so "300 k" is 300 while "30 0" is refused.
    const struct {
        const char* text;
        std::optional<double> kelvin;
    } cases[] = {
        {"300", 300.0},
        {"300K", 300.0},
        {"300 k", 300.0},
        {"26.85C", 26.85 + 273.15},
        {"26,85 c", 26.85 + 273.15},
        {"-13.15C", -13.15 + 273.15},
        {" 250 ", 250.0},
        {"warm", std::nullopt},
        {"C", std::nullopt},
        {"300 F", std::nullopt},
        {"", std::nullopt},
        {"30 0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The expected Celsius values are written as the same sum, 26.85 + 273.15, so they can be
        // compared exactly.
        EXPECT_EQ(ParseSeriesTemperature(c.text), c.kelvin);
        const std::string line = std::string("a.txt ") + c.text + "\n";
        // Only valid temperatures are tried in a list line as well. A text like "warm" would make
        // Parse throw, and an empty one would leave a spectrum without a temperature, which a list
        // allows.
        if (c.kelvin && std::string(c.text).find_first_not_of(' ') != std::string::npos) {
            const SeriesList list = Parse(line);
            ASSERT_EQ(list.entries.size(), 1u);
            EXPECT_EQ(list.entries[0].temperature, c.kelvin);
        }
    }
}

// A temperature's standard uncertainty follows it in a field of its own, in kelvin, written "+-" or
// with the plus-minus sign; the list as VELQ writes it reads back the same.
TEST(SeriesList, TemperaturesWithTheirUncertainty)
{
    // The second uncertainty uses the UTF-8 plus-minus sign and a decimal comma. Its literal is
    // split because the 0 after \xB1 is a hex digit and would be read into the escape.
    const SeriesList list = Parse("a.txt 300 +-0.5 RT=0.1\nb.txt 26.85 C \xC2\xB1"
                                  "0,25\nc.txt 310\n");
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].temperatureError, 0.5);
    // Only RT counts as an own value; the uncertainty before it must not end up among them.
    EXPECT_EQ(list.entries[0].own.size(), 1u);
    EXPECT_EQ(list.entries[1].temperature, 26.85 + 273.15);
    EXPECT_EQ(list.entries[1].temperatureError, 0.25);
    EXPECT_FALSE(list.entries[2].temperatureError);
    // Reads the list as SeriesListText writes it, so 26.85 C must come back as the same kelvin
    // value whatever unit the first text used.
    const SeriesList again = Parse(SeriesListText(list));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again.entries[i].temperature, list.entries[i].temperature) << i;
        EXPECT_EQ(again.entries[i].temperatureError, list.entries[i].temperatureError) << i;
    }
}

TEST(SeriesList, WrittenAndReadFromAFile)
{
    const testing::ScratchFolder folder;
    SeriesList list;
    // A relative name with a folder and a blank in it. The test creates no such spectrum, so
    // reading the list must work without opening the files it names.
    list.entries = {{"spectra/a b.txt", "", 0, 300, {}, std::nullopt}};
    list.study = SeriesStudy{};
    WriteSeriesList(folder / "vt.txt", list);
    const SeriesList back = ReadSeriesList(folder / "vt.txt", '.');
    ASSERT_EQ(back.entries.size(), 1u);
    // The folder comes from the path given to ReadSeriesList, not from the process's working
    // folder, so a list can be moved together with its spectra.
    EXPECT_EQ(back.entries[0].path, folder / "spectra/a b.txt") << "relative to the list's folder";
    EXPECT_TRUE(back.study);
}

} // namespace
} // namespace velq
