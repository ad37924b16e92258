/*
 * Parses labelled parameter text into a map from label to value and line number, then answers
 * typed questions about it. The constructor does all the parsing in one pass over the lines;
 * afterwards the map is only read, and the lookups convert the stored text when asked. String
 * works on the result of Text, Integer on that of Number, and the Required forms turn a missing
 * label into an error. Keeping the line beside each value lets a failed conversion name the place
 * it came from.
 */
#include "files/BrukerParameters.h"

#include <cmath>

#include "files/FileErrors.h"
#include "files/NumberFields.h"
#include "files/TextEncoding.h"
#include "text/Blanks.h"

namespace velq {

namespace {

// The text of a line before its "$$" comment; a "$$" inside a string between angle brackets is text.
std::string_view BeforeComment(std::string_view line)
{
    // For "##$X= <a$$b> $$ note" the first pair lies inside the brackets and is kept, so the cut
    // falls before the second.
    bool inString = false;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == '<')
            inString = true;
        else if (line[i] == '>')
            inString = false;
        else if (!inString && line[i] == '$' && line[i + 1] == '$')
            return line.substr(0, i);
    }
    return line;
}

// Adds one piece of a value with a single blank between pieces: "(0..3)" followed by a line "1 2 3
// 4" becomes "(0..3) 1 2 3 4". An empty piece adds nothing, not even the blank.
void AppendWords(std::string& value, std::string_view text)
{
    text = Trimmed(text);
    if (text.empty())
        return;
    if (!value.empty())
        value += ' ';
    value += text;
}

} // namespace

BrukerParameters::BrukerParameters(std::string_view content, std::string fileName) : fileName_(std::move(fileName))
{
    // The views below point into this string, so it must live as long as the loop; the entries
    // hold copies.
    const std::string text = Utf8FromUtf8OrLatin1(WithoutByteOrderMark(content));
    std::string_view rest = text;
    // Points into the map across later insertions, which is valid because an unordered_map never
    // moves its elements. Null means that continuation lines are dropped.
    Entry* current = nullptr;
    bool sawTitle = false;
    for (std::size_t lineNumber = 1; !rest.empty(); ++lineNumber) {
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != '\n' && rest[end] != '\r')
            ++end;
        const std::string_view line = Trimmed(BeforeComment(rest.substr(0, end)));
        // A CR LF pair is removed as one line end, so the line number advances once. The std::min
        // covers a last line without a line end, where end + 1 would pass the end of the view.
        rest.remove_prefix(end < rest.size() && rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n'
                               ? end + 2
                               : std::min(end + 1, rest.size()));
        const auto notOurs = [&] {
            ThrowFileFormatError(fileName_, lineNumber,
                                 "not a Bruker parameter file (it must begin with ##TITLE=, not " +
                                     QuotedExcerpt(line) + ")");
        };
        // Blank and comment-only lines may come before the title, since both are empty here.
        if (!sawTitle && !line.empty() && !line.starts_with("##"))
            notOurs();
        if (!line.starts_with("##")) {
            // The values of an array, or a string that runs on, continue the label before.
            if (current != nullptr)
                AppendWords(current->value, line);
            continue;
        }
        // Cleared before the tests below, so the lines after a skipped label (no value, no "$", or
        // a repeat) are not added to the parameter before it.
        current = nullptr;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue; // a label without a value holds nothing to read
        // In "##$SI= 32768" the equals sign is at 5, so three characters from 2 give "$SI". The
        // line starts with "##", so equals is at least 2 and the length cannot wrap.
        const std::string_view label = Trimmed(line.substr(2, equals - 2));
        if (!sawTitle && label != "TITLE")
            notOurs();
        sawTitle = true;
        if (label == "END")
            break;
        if (!label.starts_with("$"))
            continue; // the JCAMP-DX labels of the file itself: title, origin, owner, ...
        // The first of a label given twice counts, as for every label of a JCAMP-DX file.
        const auto [entry, added] = entries_.try_emplace(std::string(label.substr(1)));
        if (!added)
            continue;
        entry->second.line = lineNumber;
        AppendWords(entry->second.value, line.substr(equals + 1));
        current = &entry->second;
    }
    // Reached when the text is empty or holds only blank lines, comments and labels without a
    // value.
    if (!sawTitle)
        ThrowFileFormatError(fileName_, 0, "not a Bruker parameter file (no ##TITLE= label)");
}

// The returned pointer refers to the map's own entry and is valid while this object lives; null
// means no such label.
const BrukerParameters::Entry* BrukerParameters::Find(std::string_view name) const
{
    const auto found = entries_.find(std::string(name));
    return found == entries_.end() ? nullptr : &found->second;
}

void BrukerParameters::Fail(const Entry& entry, std::string_view name, const std::string& what) const
{
    ThrowFileFormatError(fileName_, entry.line,
                         "##$" + std::string(name) + "= must be " + what + ", not " + QuotedExcerpt(entry.value));
}

// Also works for a label that is absent: the line is then 0 and the quoted value empty.
void BrukerParameters::Refuse(std::string_view name, const std::string& what) const
{
    const Entry* entry = Find(name);
    ThrowFileFormatError(fileName_, entry ? entry->line : 0,
                         "##$" + std::string(name) + "= is " + QuotedExcerpt(entry ? entry->value : std::string()) +
                             "; " + what);
}

std::optional<std::string> BrukerParameters::Text(std::string_view name) const
{
    const Entry* entry = Find(name);
    return entry ? std::optional<std::string>(entry->value) : std::nullopt;
}

std::optional<std::string> BrukerParameters::String(std::string_view name) const
{
    // A value "<>" gives an empty string, which differs from the nullopt of a missing label.
    std::optional<std::string> text = Text(name);
    if (text && text->size() >= 2 && text->front() == '<' && text->back() == '>')
        text = std::string(Trimmed(std::string_view(*text).substr(1, text->size() - 2)));
    return text;
}

std::optional<double> BrukerParameters::Number(std::string_view name) const
{
    const Entry* entry = Find(name);
    if (!entry)
        return std::nullopt;
    double value = 0;
    // Infinities and NaN are refused here, so callers of Number need only check the range they
    // want.
    if (ReadFileNumber(entry->value, value) != NumberReading::Number || !std::isfinite(value))
        Fail(*entry, name, "a number");
    return value;
}

std::optional<long long> BrukerParameters::Integer(std::string_view name, long long low, long long high) const
{
    const std::optional<double> value = Number(name);
    if (!value)
        return std::nullopt;
    // Tested before the cast below, because converting a double outside the range of long long is
    // undefined. A value of 2.5 fails the floor test, 2.0 passes.
    if (!(*value >= static_cast<double>(low) && *value <= static_cast<double>(high)) || *value != std::floor(*value))
        Fail(*Find(name), name, "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<long long>(*value);
}

double BrukerParameters::RequiredNumber(std::string_view name, std::string_view meaning) const
{
    const std::optional<double> value = Number(name);
    if (!value)
        ThrowFileFormatError(fileName_, 0,
                             "no ##$" + std::string(name) + "= (" + std::string(meaning) +
                                 "); the parameter file is incomplete");
    return *value;
}

long long BrukerParameters::RequiredInteger(std::string_view name, std::string_view meaning, long long low,
                                            long long high) const
{
    // Called only for its error on a missing label; after it Integer either throws or returns a
    // value, so the dereference holds.
    RequiredNumber(name, meaning);
    return *Integer(name, low, high);
}

} // namespace velq
