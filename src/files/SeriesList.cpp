/*
 * Turns the text of a series list into entries and an optional study, and turns them back into
 * text. ListVersion looks at the first line and decides whether keyword lines count. One
 * ListReader then walks the text with a single cursor, so a record has to be read to its line end
 * before the next one is asked for. A record goes either to StudyReader, which gathers the study
 * over the whole list, or to EntryOf, which makes one spectrum from its fields. The writing half
 * uses the same keywords, quoting and "-" for a missing bound, so a change to one half needs its
 * match in the other.
 */
#include "files/SeriesList.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"
#include "files/NumberFields.h"
#include "files/SafeFile.h"
#include "text/Blanks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// Ends in a blank so that what follows it is the bare version number. The writer takes its first
// line from kSeriesListFirstLine, so that constant has to stay equal to this text followed by
// kVersion.
constexpr std::string_view kFirstLineStart = "VELQ series list ";
constexpr int kVersion = 2;
constexpr std::string_view kNoBound = "-";

// The keywords of the study's lines.
constexpr std::string_view kParameterWord = "parameter";
constexpr std::string_view kRangeWord = "range";
constexpr std::string_view kEyringWord = "eyring";
constexpr std::string_view kCoalescenceWord = "coalescence";
constexpr std::string_view kSetWord = "set";

// The roles in the order of SeriesRole.
constexpr std::array<SeriesRole, 3> kRoles = {SeriesRole::Fixed, SeriesRole::Shared, SeriesRole::PerSpectrum};
// SeriesRoleWord indexes this by the value of the enum, so the words must keep the order in which
// SeriesRole declares its members.
constexpr std::array<const char*, 3> kRoleWords = {"fixed", "shared", "per-spectrum"};

struct Field {
    // The content without its enclosing quotes, doubled quotes already made single.
    std::string text;
    // Tells a file named "range" in quotes from the keyword range.
    bool quoted = false;
};

// Walks the list's text field by field. A quoted field runs to the next lone double quote (two in a
// row stand for one) and may hold anything, line breaks too; outside quotes blanks and tabs separate
// the fields, a line ends at LF (a CR before it is dropped), and '#' where a field could start ends
// the line.
class ListReader {
public:
    // Keeps a view of the content and a reference to the name, so both must outlive the reader.
    ListReader(std::string_view content, const std::string& listName) : text_(content), listName_(listName) {}

    // Moves to the first field of the next line that has one; false at the end of the text.
    bool NextRecord()
    {
        while (true) {
            SkipBlanks();
            if (at_ == text_.size())
                return false;
            if (text_[at_] == '#') {
                SkipToLineEnd();
            } else if (!AtLineEnd()) {
                // Remembered apart from line_, because a quoted name with line breaks moves line_
                // on while messages should name the line where the record began.
                recordLine_ = line_;
                return true;
            }
            // Passes a blank or comment line. At the end of the text nothing moves, and the size
            // check ends the loop on the next round.
            EndLine();
        }
    }

    std::size_t RecordLine() const { return recordLine_; }

    // The next field of the line, or none at its end (the line end is then passed).
    std::optional<Field> NextField()
    {
        SkipBlanks();
        if (at_ == text_.size())
            return std::nullopt;
        // A comment after the last field is skipped here, so it ends the record just as a bare
        // line end does. A caller must stop at the first empty result: another call would read
        // from the following line.
        if (text_[at_] == '#')
            SkipToLineEnd();
        if (AtLineEnd()) {
            EndLine();
            return std::nullopt;
        }
        Field field;
        // Inside an unquoted field '#' and '"' are ordinary characters, so a#b is one field; they
        // have their special meaning only as a field's first character.
        if (text_[at_] != '"') {
            while (at_ < text_.size() && !IsBlank(text_[at_]) && !AtLineEnd())
                field.text += text_[at_++];
            return field;
        }
        field.quoted = true;
        for (++at_;; ++at_) {
            // Reports the record's first line, since the search for the closing quote has by now
            // run through the rest of the list.
            if (at_ == text_.size())
                ThrowFileFormatError(listName_, recordLine_, "the quoted file name has no closing quote");
            if (text_[at_] == '"') {
                // For "a""b" the first inner quote adds one quote to the text and steps onto the
                // second; the loop's own increment then passes that, giving a"b.
                if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
                    field.text += '"';
                    ++at_;
                    continue;
                }
                break;
            }
            // Line breaks inside quotes are counted here because EndLine does not see them;
            // without this the numbers of all later lines would be too low.
            if (text_[at_] == '\n')
                ++line_;
            field.text += text_[at_];
        }
        ++at_;
        // Refuses "a"b, which would otherwise fall apart into two fields with nothing between
        // them.
        if (at_ < text_.size() && !IsBlank(text_[at_]) && !AtLineEnd())
            ThrowFileFormatError(listName_, line_, "a blank must follow the closing quote");
        return field;
    }

    // The rest of the line as it stands, from its next field on, and the line end passed.
    std::string_view RestOfLine()
    {
        // Does not look for '#' or quotes, so the text of a set line comes through unchanged apart
        // from its leading blanks. The result is a view into the list's text, not a copy.
        SkipBlanks();
        const std::size_t start = at_;
        SkipToLineEnd();
        const std::string_view rest = text_.substr(start, at_ - start);
        EndLine();
        return rest;
    }

private:
    void SkipBlanks()
    {
        while (at_ < text_.size() && IsBlank(text_[at_]))
            ++at_;
    }
    bool AtLineEnd() const
    {
        // A CR counts as a line end only before an LF or as the last character of the text;
        // elsewhere it is part of a field.
        return at_ == text_.size() || text_[at_] == '\n' ||
               (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ||
               (text_[at_] == '\r' && at_ + 1 == text_.size());
    }
    void SkipToLineEnd()
    {
        while (!AtLineEnd())
            ++at_;
    }
    // Passes the line end the reader stands at.
    void EndLine()
    {
        // Expects AtLineEnd to hold, so a CR here belongs to the line end. Handles LF, CR LF, a
        // final CR and the end of the text, and counts a line only for an LF.
        if (at_ < text_.size() && text_[at_] == '\r')
            ++at_;
        if (at_ < text_.size() && text_[at_] == '\n') {
            ++at_;
            ++line_;
        }
    }

    std::string_view text_;
    const std::string& listName_;
    // Index of the next unread character; it equals text_.size() once all is read.
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t recordLine_ = 0;
};

// A number with '.' or ',' as its decimal mark, finite; false for anything else.
bool ParseListNumber(std::string_view text, double& value)
{
    // Commas become points in a copy, so a comma is not a thousands mark: "1,250" reads as 1.25.
    std::string digits(text);
    std::replace(digits.begin(), digits.end(), ',', '.');
    return ReadFileNumber(digits, value) == NumberReading::Number;
}

bool IsUnit(std::string_view text, char unit)
{
    // The unit is passed as a capital and matches in either case: for 'C' the second test is 'C' -
    // 'A' + 'a', which is 'c'.
    return text.size() == 1 && (text[0] == unit || text[0] == unit - 'A' + 'a');
}

bool IsTemperatureUnit(std::string_view text)
{
    return IsUnit(text, 'C') || IsUnit(text, 'K');
}

// The standard uncertainty of a temperature: "+-0.5" or "\u00b10.5", in kelvin.
constexpr std::string_view kPlusMinus = "+-";
constexpr std::string_view kPlusMinusSign = "\xC2\xB1";

bool IsUncertainty(std::string_view text)
{
    return text.starts_with(kPlusMinus) || text.starts_with(kPlusMinusSign);
}

// A temperature field, with the unit field after it when the unit stands apart, in kelvin.
double TemperatureOf(const std::vector<Field>& fields, std::size_t& k, const std::string& listName, std::size_t line)
{
    std::string text = fields[k].text;
    // Joins the next field only if this one does not already end in a unit. "-13.15" and "C"
    // become "-13.15 C", whereas after "250K" a separate "C" stays behind and is refused as an own
    // value. The test for empty text comes first because size() - 1 would wrap.
    if (!text.empty() && !IsTemperatureUnit(text.substr(text.size() - 1)) && k + 1 < fields.size() &&
        IsTemperatureUnit(fields[k + 1].text))
        text += " " + fields[++k].text;
    const std::optional<double> kelvin = ParseSeriesTemperature(text);
    if (!kelvin)
        ThrowFileFormatError(listName, line,
                             QuotedExcerpt(text) + " is not a temperature (" + std::string(kSeriesTemperatureForm) +
                                 ")");
    // Leaves k at the first field after the temperature; a separate unit field was already counted
    // when it was joined.
    ++k;
    return *kelvin;
}

SeriesListEntry EntryOf(const std::vector<Field>& fields, std::size_t line, const std::string& listName,
                        const std::string& folder)
{
    SeriesListEntry entry;
    entry.line = line;
    // The caller passes at least one field. The order is fixed: file, temperature, uncertainty,
    // own values, all but the file optional.
    entry.file = fields[0].text;
    if (entry.file.empty())
        ThrowFileFormatError(listName, line, "the file name is empty");
    // With folder "/data", "vt/ab.dx" gives "/data/vt/ab.dx"; an absolute name, or any name when
    // there is no folder, is taken as it stands.
    entry.path = folder.empty() || std::filesystem::path(entry.file).is_absolute()
                     ? entry.file
                     : (std::filesystem::path(folder) / entry.file).string();
    std::size_t k = 1;
    // A second field that is neither NAME=NUMBER nor an uncertainty must be a temperature, so a
    // mistyped one is reported as such. "+-0.5" is excluded here so that it reaches the check
    // below, which can say that its temperature is missing.
    if (k < fields.size() && fields[k].text.find('=') == std::string::npos && !IsUncertainty(fields[k].text))
        entry.temperature = TemperatureOf(fields, k, listName, line);
    if (k < fields.size() && IsUncertainty(fields[k].text)) {
        const std::string& text = fields[k].text;
        double kelvin = 0;
        const std::size_t sign = text.starts_with(kPlusMinus) ? kPlusMinus.size() : kPlusMinusSign.size();
        // Cuts the sign and reads the rest, so "+-0,5" gives 0.5. A missing temperature, a bad
        // number and a negative one are all refused here; the message tells the first from the
        // other two.
        if (!entry.temperature || !ParseListNumber(std::string_view(text).substr(sign), kelvin) || kelvin < 0)
            ThrowFileFormatError(listName, line,
                                 QuotedExcerpt(text) +
                                     (entry.temperature ? " is not the temperature's uncertainty (+-KELVIN, 0 or more)"
                                                        : " is an uncertainty of no temperature"));
        entry.temperatureError = kelvin;
        ++k;
    }
    for (; k < fields.size(); ++k) {
        const std::string& text = fields[k].text;
        const std::size_t equals = text.find('=');
        double value = 0;
        // The position is tested before equals + 1 is used, and equals == 0 refuses an empty name.
        // "RT=0.3" is kept as RT with 0.3, in the order written.
        if (equals == std::string::npos || equals == 0 ||
            !ParseListNumber(std::string_view(text).substr(equals + 1), value))
            ThrowFileFormatError(listName, line,
                                 QuotedExcerpt(text) + " is not a value of the spectrum's own (NAME=NUMBER)");
        entry.own.emplace_back(text.substr(0, equals), value);
    }
    return entry;
}

// The version of a list from its first line: 2 for ours, 1 for a list of spectra only. A later
// version is refused: this VELQ cannot know what its lines mean.
int ListVersion(std::string_view content, const std::string& listName)
{
    if (content.starts_with("\xEF\xBB\xBF"))
        content.remove_prefix(3);
    // Without any LF find gives npos, and substr then takes the whole content as the first line.
    std::string_view first = content.substr(0, content.find('\n'));
    if (!first.empty() && first.back() == '\r')
        first.remove_suffix(1);
    first = Trimmed(first);
    if (!first.starts_with(kFirstLineStart))
        return 1;
    const std::string_view version = first.substr(kFirstLineStart.size());
    if (version == std::to_string(kVersion))
        return kVersion;
    // Only a text made of digits counts as another version. Anything else after the start words is
    // no version line, and the list is read as one of spectra.
    if (!version.empty() && std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; }))
        ThrowFileFormatError(listName, 1,
                             "written by a newer VELQ (series list version " + std::string(version) +
                                 "); this VELQ reads version " + std::to_string(kVersion));
    return 1;
}

// Reads the study's lines into the study; the set's lines are gathered and read as one parameter set.
class StudyReader {
public:
    StudyReader(const std::string& listName, char localeSeparator)
        : listName_(listName), localeSeparator_(localeSeparator)
    {
    }

    bool IsKeyword(const Field& field) const
    {
        return !field.quoted && (field.text == kParameterWord || field.text == kRangeWord ||
                                 field.text == kEyringWord || field.text == kCoalescenceWord || field.text == kSetWord);
    }

    // The line of a keyword, its first field already read.
    void ReadLine(const std::string& keyword, ListReader& reader)
    {
        line_ = reader.RecordLine();
        // Handled before the fields are split, because the text of a set line is passed on whole,
        // blanks and '#' included.
        if (keyword == kSetWord) {
            // Blank lines keep the set's line numbers those of the list, for its messages.
            setText_.append(line_ - setLine_ - 1, '\n');
            setText_ += reader.RestOfLine();
            setText_ += '\n';
            setLine_ = line_;
            return;
        }
        std::vector<std::string> values;
        while (const std::optional<Field> field = reader.NextField())
            values.push_back(field->text);
        // IsKeyword admits five words and set has returned above, so the last branch can only be
        // coalescence.
        if (keyword == kParameterWord)
            ReadParameter(values);
        else if (keyword == kRangeWord)
            ReadRange(values);
        else if (keyword == kEyringWord)
            ReadEyring(values);
        else
            ReadCoalescence(values);
    }

    SeriesStudy Finish()
    {
        if (setLine_ > 1)
            study_.start = ParseParameterSet(setText_, listName_, localeSeparator_);
        return study_;
    }

private:
    // Uses the line stored by ReadLine, which therefore has to run before any of the readers
    // below.
    [[noreturn]] void Fail(const std::string& what) const { ThrowFileFormatError(listName_, line_, what); }

    void ExpectCount(const std::vector<std::string>& values, std::size_t count, const char* form) const
    {
        if (values.size() != count)
            Fail(std::string("expected ") + form);
    }

    double Number(const std::string& text, const char* what) const
    {
        double value = 0;
        if (!ParseListNumber(text, value))
            Fail(QuotedExcerpt(text) + " is not " + what);
        return value;
    }

    void ReadParameter(const std::vector<std::string>& values)
    {
        // Checked first, because the code below indexes values[0] to values[3].
        ExpectCount(values, 4, "parameter NAME ROLE LOWER UPPER (a bound '-' for none)");
        SeriesParameterChoice choice;
        choice.name = values[0];
        if (std::none_of(kParameterTable.begin(), kParameterTable.end(),
                         [&](const ParameterInfo& info) { return choice.name == info.name; }))
            Fail("unknown parameter " + QuotedExcerpt(choice.name));
        if (std::any_of(study_.parameters.begin(), study_.parameters.end(),
                        [&](const SeriesParameterChoice& earlier) { return earlier.name == choice.name; }))
            Fail(choice.name + " is given twice");
        const auto role =
            std::find_if(kRoles.begin(), kRoles.end(), [&](SeriesRole r) { return values[1] == SeriesRoleWord(r); });
        if (role == kRoles.end())
            Fail(QuotedExcerpt(values[1]) + " is not a role (fixed, shared or per-spectrum)");
        choice.role = *role;
        // Side 0 is the lower bound from values[2], side 1 the upper from values[3]. With "0 -"
        // the lower bound becomes 0 and the upper stays empty.
        for (int side = 0; side < 2; ++side)
            if (values[2 + side] != kNoBound)
                (side == 0 ? choice.lower : choice.upper) = Number(values[2 + side], "a bound");
        study_.parameters.push_back(choice);
    }

    void ReadRange(const std::vector<std::string>& values)
    {
        // One field is required, so blanks around the colon are refused. "-40:-5" splits at index
        // 3 into -40 and -5, and the ends keep the order written.
        ExpectCount(values, 1, "range LO:HI in Hz");
        const std::size_t colon = values[0].find(':');
        double low = 0, high = 0;
        if (colon == std::string::npos || !ParseListNumber(std::string_view(values[0]).substr(0, colon), low) ||
            !ParseListNumber(std::string_view(values[0]).substr(colon + 1), high))
            Fail(QuotedExcerpt(values[0]) + " is not a frequency range LO:HI in Hz");
        study_.ranges.emplace_back(low, high);
    }

    void ReadEyring(const std::vector<std::string>& values)
    {
        ExpectCount(values, 1, "eyring yes or eyring no");
        if (values[0] != "yes" && values[0] != "no")
            Fail("expected eyring yes or eyring no, not " + QuotedExcerpt(values[0]));
        // A later eyring line replaces an earlier one.
        study_.eyring = values[0] == "yes";
    }

    void ReadCoalescence(const std::vector<std::string>& values)
    {
        ExpectCount(values, 1, "coalescence KELVIN");
        // Read as a plain number, not through ParseSeriesTemperature, so no Celsius value is
        // converted here.
        study_.coalescenceTemperature = Number(values[0], "a temperature in kelvin");
    }

    const std::string& listName_;
    char localeSeparator_;
    SeriesStudy study_;
    std::size_t line_ = 0;
    std::string setText_ = std::string(kParameterSetFirstLine) + "\n";
    std::size_t setLine_ = 1; // the list's line the set's text has reached
};

// The reverse of what NextField does with a quoted field: a"b becomes "a""b". Line breaks go out
// as they are.
std::string QuotedName(const std::string& name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string BoundText(const std::optional<double>& bound)
{
    return bound ? FormatShortest(*bound) : std::string(kNoBound);
}

void AppendStudy(const SeriesStudy& study, std::string& text)
{
    // Starts with '#', so the reader skips it as a comment.
    text += "# how the series is fitted: roles and bounds, fit ranges (Hz), the Eyring form, Tc (K), the start set\n";
    for (const SeriesParameterChoice& choice : study.parameters)
        text += std::string(kParameterWord) + "\t" + choice.name + "\t" + SeriesRoleWord(choice.role) + "\t" +
                BoundText(choice.lower) + "\t" + BoundText(choice.upper) + "\n";
    for (const auto& [low, high] : study.ranges)
        text += std::string(kRangeWord) + "\t" + FormatShortest(low) + ":" + FormatShortest(high) + "\n";
    text += std::string(kEyringWord) + "\t" + (study.eyring ? "yes" : "no") + "\n";
    if (study.coalescenceTemperature)
        text += std::string(kCoalescenceWord) + "\t" + FormatShortest(*study.coalescenceTemperature) + "\n";
    if (!study.start)
        return;
    // The set's own lines but its first and its comments.
    const std::string set = ParameterSetText(*study.start);
    // Starts after the first LF to leave out the first line, which StudyReader supplies itself.
    // The walk needs an LF at the end of the last line too: without one, end would be npos and end
    // + 1 would wrap to 0.
    for (std::size_t start = set.find('\n') + 1; start < set.size();) {
        const std::size_t end = set.find('\n', start);
        const std::string_view line = std::string_view(set).substr(start, end - start);
        if (!line.starts_with("#"))
            text += std::string(kSetWord) + "\t" + std::string(line) + "\n";
        start = end + 1;
    }
}

} // namespace

// For "26.85 C" the unit is cut, the rest trimmed to "26.85" and converted to 300 K. A "K" is cut
// without a conversion, and a unit alone leaves an empty text, which gives none.
std::optional<double> ParseSeriesTemperature(std::string_view text)
{
    text = Trimmed(text);
    bool celsius = false;
    if (!text.empty() && IsTemperatureUnit(text.substr(text.size() - 1))) {
        celsius = IsUnit(text.substr(text.size() - 1), 'C');
        text = Trimmed(text.substr(0, text.size() - 1));
    }
    double value = 0;
    if (text.empty() || !ParseListNumber(text, value))
        return std::nullopt;
    return celsius ? Temperature{value, Temperature::Unit::Celsius, {}}.InKelvin() : value;
}

const char* SeriesRoleWord(SeriesRole role)
{
    return kRoleWords[static_cast<std::size_t>(role)];
}

SeriesList ParseSeriesList(std::string_view content, const std::string& listName, const std::string& folder,
                           char localeSeparator)
{
    const int version = ListVersion(content, listName);
    SeriesList list;
    ListReader reader(content, listName);
    if (version == kVersion) {
        // ListVersion has recognised the first line, so the first record is that line; it must be
        // passed, or it would be read as a spectrum.
        reader.NextRecord();
        reader.RestOfLine(); // the first line, read above
    }
    StudyReader study(listName, localeSeparator);
    while (reader.NextRecord()) {
        // Dereferenced without a check because NextRecord returns true only where a field starts,
        // neither at a comment nor at a line end.
        std::vector<Field> fields = {*reader.NextField()}; // a record has a field
        // Keywords count only in version 2, so a version 1 list may name a file set or range
        // without quotes.
        if (version == kVersion && study.IsKeyword(fields[0])) {
            study.ReadLine(fields[0].text, reader);
            continue;
        }
        // Reads up to the line end; fields left over would be taken by NextRecord for a new
        // record.
        while (std::optional<Field> field = reader.NextField())
            fields.push_back(std::move(*field));
        list.entries.push_back(EntryOf(fields, reader.RecordLine(), listName, folder));
    }
    if (list.entries.empty())
        ThrowFileFormatError(listName, 0, "the list names no spectrum");
    // Done after the last record, because set lines may stand anywhere among the others. A version
    // 2 list gets a study even if it has no keyword line.
    if (version == kVersion)
        list.study = study.Finish();
    return list;
}

SeriesList ReadSeriesList(const std::string& path, char localeSeparator)
{
    // For a bare name such as "list.txt" the parent path is empty, and the entries' names are then
    // used as they stand.
    return ParseSeriesList(ReadRegularFile(path, kMaxSeriesListBytes), path,
                           std::filesystem::path(path).parent_path().string(), localeSeparator);
}

std::string SeriesListText(const SeriesList& list)
{
    std::string text;
    // Without a study the first line is left out, so the text reads back as a list of spectra
    // only.
    if (list.study)
        text += std::string(kSeriesListFirstLine) + "\n";
    text += "# file\ttemperature (K)\town values\n";
    for (const SeriesListEntry& entry : list.entries) {
        text += QuotedName(entry.file);
        // Written in kelvin without a unit, even if the list that was read gave degrees Celsius.
        if (entry.temperature)
            text += "\t" + FormatShortest(*entry.temperature);
        // An uncertainty without a temperature is left out, since EntryOf would refuse it on
        // reading.
        if (entry.temperature && entry.temperatureError)
            text += "\t+-" + FormatShortest(*entry.temperatureError);
        for (const auto& [name, value] : entry.own)
            text += "\t" + name + "=" + FormatShortest(value);
        text += "\n";
    }
    if (list.study)
        AppendStudy(*list.study, text);
    return text;
}

void WriteSeriesList(const std::string& path, const SeriesList& list)
{
    // The whole text is built before the save begins, so an exception from SeriesListText leaves
    // the old file as it was.
    WriteFileAtomically(path, SeriesListText(list));
}

} // namespace velq
