/*
 * Turns a set of window inputs into NAME=TEXT lines and back. One ordered list of names,
 * Entries(), serves both directions: the writer walks it to emit lines, and the parser looks each
 * name up in it and uses the position found to detect repeats. The parser stores texts together
 * with the line they came from and converts decimal separators once all lines are read.
 * CheckParameterSetValues works on such a parsed set afterwards and uses those line numbers to
 * name the faulty line. The file functions at the end only join this to reading and writing on
 * disk.
 */
#include "files/ParameterSet.h"
#include "text/Blanks.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "files/FileErrors.h"
#include "files/SafeFile.h"
#include "files/TextEncoding.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// The four boxes that are not density-matrix components, by the names the file gives them.
struct BoxInfo {
    const char* name;
    // Pointer to the bool inside CheckBoxStates, so that writer and parser reach the box through
    // one table instead of a case per name.
    bool CheckBoxStates::*member;
};
// The order matters: AllEntries places the first box ahead of the density components and the
// remaining ones after them.
constexpr std::array<BoxInfo, 4> kOtherBoxes = {{
    {"DensityMatrixSelect", &CheckBoxStates::densityMatrixSelect},
    {"PrintParams", &CheckBoxStates::printParams},
    {"SpecDump", &CheckBoxStates::specDump},
    {"Normalise", &CheckBoxStates::normalise},
}};

constexpr std::string_view kDecimalName = "DECIMAL";
// Ends with the blank, so that what follows it in a first line is the version alone. It has to
// stay a prefix of kParameterSetFirstLine.
constexpr std::string_view kFirstLineStart = "VELQ parameter set ";

// Every name a line may carry, in the order the file is written.
enum class Kind { Decimal, Parameter, Setting, PlotText, Density, OtherBox };
// One name a line may carry and where its value lives: kind selects the array or table, index the
// element in it (0 for DECIMAL, which has no array).
struct Entry {
    Kind kind;
    int index;
    // A view, not a copy: the tables the names come from must live as long as the list.
    std::string_view name;
};

std::vector<Entry> AllEntries()
{
    std::vector<Entry> entries;
    entries.push_back({Kind::Decimal, 0, kDecimalName});
    for (int i = 0; i < kParameterCount; ++i)
        entries.push_back({Kind::Parameter, i, kParameterTable[i].name});
    for (int i = 0; i < kSettingCount; ++i)
        entries.push_back({Kind::Setting, i, kSettingTable[i].name});
    for (int i = 0; i < static_cast<int>(kPlotTextTable.size()); ++i)
        entries.push_back({Kind::PlotText, i, kPlotTextTable[i].name});
    // DensityMatrixSelect is written just before the components, so it is added here alone and the
    // loop over the other boxes starts at 1.
    entries.push_back({Kind::OtherBox, 0, kOtherBoxes[0].name});
    for (int i = 0; i < kDensityComponentCount; ++i)
        entries.push_back({Kind::Density, i, kDensityComponentNames[i]});
    for (int i = 1; i < static_cast<int>(kOtherBoxes.size()); ++i)
        entries.push_back({Kind::OtherBox, i, kOtherBoxes[i].name});
    return entries;
}

const std::vector<Entry>& Entries()
{
    // Built on the first call and then unchanged, so positions and references into it stay valid
    // throughout a parse.
    static const std::vector<Entry> entries = AllEntries();
    return entries;
}

// The backslash itself must be escaped as well: a typed backslash followed by the letter n would
// otherwise come back as a line break. A bare carriage return at the end of a text would be lost,
// because NextLine drops it as part of the line end.
std::string Escaped(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    return escaped;
}

// Returns nothing and sets fault at the first bad escape. Scanning from left to right pairs the
// backslashes correctly: two backslashes and an n give one backslash and an n, not a line break.
std::optional<std::string> Unescaped(std::string_view text, std::string& fault)
{
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        // At the end of the text NUL takes the place of the missing character; it matches no
        // escape, so this case reaches the error branch too, where the length test tells it from a
        // real NUL.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '\\' || next == 'n' || next == 'r') {
            plain += next == '\\' ? '\\' : next == 'n' ? '\n' : '\r';
            // Steps over the escaped character, which must not be taken as the start of another
            // escape.
            ++i;
        } else {
            // Quoted as a message shows any text: a NUL after the backslash must not end the message.
            fault = i + 1 < text.size() ? QuotedExcerpt("\\" + std::string(1, next)) + " is not an escape of the set"
                                        : std::string("a backslash at the end of the text");
            fault += " (a backslash is written \\\\, a line break \\n, a carriage return \\r)";
            return std::nullopt;
        }
    }
    return plain;
}

// The line's text from its start to the LF (excluded), without one CR before the LF.
std::string_view NextLine(std::string_view& rest)
{
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without an LF the whole rest was the line and nothing remains; after a final LF the rest is
    // empty too, so the caller's loop sees no extra line.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Checks the first line: ours, or a later version of ours, or something else.
void CheckFirstLine(std::string_view line, const std::string& fileName)
{
    // An editor on another system may have put a byte-order mark in front.
    line = WithoutByteOrderMark(line);
    if (line == kParameterSetFirstLine)
        return;
    // "VELQ parameter set 2": a later VELQ's format, which this one cannot know how to read.
    if (line.starts_with(kFirstLineStart)) {
        const std::string_view version = line.substr(kFirstLineStart.size());
        // Digits only and no leading zero: "2" is reported as a newer format, whereas "02" or "2b"
        // gets the general message below.
        const bool isVersion = !version.empty() && version.front() != '0' &&
                               std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (isVersion)
            ThrowFileFormatError(fileName, 1,
                                 "written by a newer VELQ (format version " + std::string(version) +
                                     "); this VELQ reads version " + std::to_string(kParameterSetVersion));
    }
    ThrowFileFormatError(fileName, 1,
                         "not a VELQ parameter set (the first line must be '" + std::string(kParameterSetFirstLine) +
                             "', not " + QuotedExcerpt(line) + ")");
}

// A parameter text that is a number with the recorded separator, given the reader's separator.
std::string WithSeparator(const std::string& text, char recorded, char wanted)
{
    if (recorded == wanted)
        return text;
    // ParseReal serves only as a test here; its result is dropped and the text itself is
    // converted, which keeps the digits as typed.
    try {
        ParseReal(text, recorded);
    } catch (const VelqError&) {
        return text; // not a number where it was typed: it stays as typed
    }
    std::string converted = text;
    std::replace(converted.begin(), converted.end(), recorded, wanted);
    return converted;
}

} // namespace

// Plot texts, boxes and line numbers keep their member defaults. The texts and decimalSeparator
// must be set from the same character, since later reading of the texts relies on it.
ParameterSet DefaultParameterSet(char decimalSeparator)
{
    ParameterSet set;
    set.texts = DefaultFieldTexts(decimalSeparator);
    set.decimalSeparator = decimalSeparator;
    return set;
}

std::string ParameterSetText(const ParameterSet& set)
{
    if (set.decimalSeparator != '.' && set.decimalSeparator != ',')
        throw std::invalid_argument("a parameter set's decimal separator is '.' or ','");
    std::string text;
    text += kParameterSetFirstLine;
    text += "\n# Every input of the VELQ main window, as typed. NAME=TEXT; in TEXT \\\\ is a backslash,\n"
            "# \\n a line break, \\r a carriage return. Boxes: 1 ticked, 0 not.\n";
    // Every entry is written, even one that still holds its default, so a saved set does not
    // depend on the defaults of whoever opens it.
    for (const Entry& entry : Entries()) {
        std::string value;
        switch (entry.kind) {
        case Kind::Decimal:
            value = std::string(1, set.decimalSeparator);
            break;
        case Kind::Parameter:
            value = Escaped(set.texts.parameters[entry.index]);
            break;
        case Kind::Setting:
            value = Escaped(set.texts.settings[entry.index]);
            break;
        case Kind::PlotText:
            value = Escaped(set.plotTexts[entry.index]);
            break;
        case Kind::Density:
            value = set.boxes.density[entry.index] ? "1" : "0";
            break;
        case Kind::OtherBox:
            value = set.boxes.*kOtherBoxes[entry.index].member ? "1" : "0";
            break;
        }
        text += entry.name;
        text += '=';
        text += value;
        text += '\n';
    }
    return text;
}

ParameterSet ParseParameterSet(std::string_view content, const std::string& fileName, char localeSeparator)
{
    ParameterSet set = DefaultParameterSet(localeSeparator);
    // Stays empty when the file has no DECIMAL line; the texts are then taken to be in the
    // reader's separator and not converted.
    std::optional<char> recorded;
    std::vector<std::size_t> givenOnLine(Entries().size(), 0);

    std::string_view rest = content;
    CheckFirstLine(NextLine(rest), fileName);
    // Comments and blank lines count as well, so that the number in a message is the one an editor
    // shows.
    for (std::size_t lineNumber = 2; !rest.empty(); ++lineNumber) {
        const std::string_view line = NextLine(rest);
        // The code after each call relies on fail not returning: found and text are dereferenced
        // without a further test.
        const auto fail = [&](const std::string& what) { ThrowFileFormatError(fileName, lineNumber, what); };
        // The empty test comes first, since front() needs a character. Only a '#' in the first
        // column makes a comment.
        if (Trimmed(line).empty() || line.front() == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            fail("a line must be NAME=TEXT, not " + QuotedExcerpt(line));
        const std::string_view name = Trimmed(line.substr(0, equals));
        // Not trimmed, unlike the name: "TITLE = x" gives the text " x", and "P12Im= 1" is refused
        // because " 1" is neither 0 nor 1.
        const std::string_view raw = line.substr(equals + 1);
        const auto found =
            std::find_if(Entries().begin(), Entries().end(), [&](const Entry& entry) { return entry.name == name; });
        if (found == Entries().end())
            fail("unknown name " + QuotedExcerpt(name));
        const Entry& entry = *found;
        std::size_t& given = givenOnLine[static_cast<std::size_t>(found - Entries().begin())];
        if (given != 0)
            fail(std::string(name) + " given twice (first on line " + std::to_string(given) + ")");
        given = lineNumber;

        std::string fault;
        const std::optional<std::string> text = Unescaped(raw, fault);
        if (!text)
            fail(std::string(name) + ": " + fault);
        switch (entry.kind) {
        case Kind::Decimal:
            if (*text != "." && *text != ",")
                fail("DECIMAL must be '.' or ',', not " + QuotedExcerpt(*text));
            // Only noted here: DECIMAL may stand below the parameters it applies to, so conversion
            // waits until the loop is done.
            recorded = text->front();
            break;
        case Kind::Parameter:
            set.texts.parameters[entry.index] = *text;
            set.parameterLines[entry.index] = lineNumber;
            break;
        case Kind::Setting:
            set.texts.settings[entry.index] = *text;
            set.settingLines[entry.index] = lineNumber;
            break;
        case Kind::PlotText:
            set.plotTexts[entry.index] = *text;
            break;
        case Kind::Density:
        case Kind::OtherBox:
            if (*text != "0" && *text != "1")
                fail(std::string(name) + " must be 0 or 1, not " + QuotedExcerpt(*text));
            (entry.kind == Kind::Density ? set.boxes.density[entry.index]
                                         : set.boxes.*kOtherBoxes[entry.index].member) = *text == "1";
            break;
        }
    }

    // Only the texts the file gave were typed with the recorded separator; the defaults are already
    // in the reader's.
    if (recorded)
        for (int i = 0; i < kParameterCount; ++i)
            if (set.parameterLines[i] != 0)
                set.texts.parameters[i] = WithSeparator(set.texts.parameters[i], *recorded, localeSeparator);
    // decimalSeparator still holds localeSeparator here, not the recorded one, which matches the
    // converted texts.
    return set;
}

void CheckParameterSetValues(const ParameterSet& set, const FieldTexts& used, const std::string& fileName)
{
    const auto check = [&](const char* name, std::size_t line, const std::string& text, const std::string& now,
                           const char* kind, auto read) {
        // Skips defaults, which have no line to blame, and texts that have been replaced since the
        // file was read.
        if (line == 0 || text != now)
            return;
        try {
            // Called only for what it throws; the value is dropped.
            read(text);
        } catch (const ConversionError&) {
            ThrowFileFormatError(fileName, line,
                                 std::string(name) + ": " + QuotedExcerpt(text) + " is not a valid " + kind + " value");
        } catch (const VelqError& error) {
            ThrowFileFormatError(fileName, line, std::string(name) + ": " + QuotedExcerpt(text) + ": " + error.what());
        }
    };
    for (const ParameterInfo& info : kParameterTable) {
        // The parser stores by position in the table, this looks up by id, so each id must equal
        // its position. The same holds for the settings.
        const int i = static_cast<int>(info.id);
        check(info.name, set.parameterLines[i], set.texts.parameters[i], used.parameters[i], "floating point",
              [&](const std::string& text) { StoreRealInDouble(ParseReal(text, set.decimalSeparator)); });
    }
    for (const SettingInfo& info : kSettingTable) {
        const int i = static_cast<int>(info.id);
        // Integers have no decimal mark, so neither this check nor the parser's conversion applies
        // a separator to the settings.
        check(info.name, set.settingLines[i], set.texts.settings[i], used.settings[i], "integer",
              [](const std::string& text) { ParseInteger(text); });
    }
}

ParameterSet ReadParameterSet(const std::string& path, char localeSeparator)
{
    return ParseParameterSet(ReadRegularFile(path, kMaxParameterSetBytes), path, localeSeparator);
}

void WriteParameterSet(const std::string& path, const ParameterSet& set)
{
    // The text is complete before the file is touched, so an invalid separator throws and leaves
    // an existing file as it was.
    WriteFileAtomically(path, ParameterSetText(set));
}

} // namespace velq
