/*
 * Turns the text of a JCAMP-DX file into one MeasuredSpectrum with its axis in Hz, or throws a
 * FileFormatError. JcampFile::Read first splits the text into blocks of labelled records, then
 * reads the first block that holds spectrum data and is not an FID, as XYDATA, XYPOINTS or
 * NTUPLES. Records keep views and byte ranges into the content, and the tables are decoded later
 * from those ranges. Within a table the order is fixed: decode the values, check their count,
 * spread the axis, convert its units. Doubtful but readable input leaves warnings on the spectrum.
 */
#include "files/JcampReader.h"
#include "text/Blanks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "files/FileErrors.h"
#include "files/NumberFields.h"

namespace velq {

namespace {

// ---------------------------------------------------------------------------------------------
// Lines, labels and blocks

// One labelled data record, "##LABEL= value", with the lines that follow it up to the next label.
struct Record {
    std::string label;                      // normalised: upper case, without blanks, '-', '/', '_'
    std::string_view value;                 // the text after '=' on the label's line, trimmed, without a "$$" comment
    std::size_t line = 0;                   // the label's line number
    // SplitIntoBlocks moves restEnd forward as lines follow; equal ends mean that nothing follows
    // the label's line.
    std::size_t restBegin = 0, restEnd = 0; // byte range of the following lines
    std::size_t restLine = 0;               // line number of the first of them
};

// A block runs from ##TITLE to ##END; a compound (LINK) block holds others.
struct Block {
    std::vector<Record> records;
    // An index into JcampFile::blocks_, or -1 for an outermost block. An index stays valid while
    // blocks_ grows, which a pointer would not.
    int parent = -1;
    std::size_t line = 0; // of its ##TITLE
};

// Makes the spellings of one label equal, so that lookups can compare plain strings: "Data Type"
// and "DATA-TYPE" both give "DATATYPE". Dots, '$', '+' and parentheses stay, which the table forms
// and labels such as ".OBSERVEFREQUENCY" and "$TE" depend on.
std::string NormalisedLabel(std::string_view label)
{
    std::string normal;
    for (const char c : label) {
        if (c == ' ' || c == '\t' || c == '-' || c == '/' || c == '_')
            continue;
        normal += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return normal;
}

// Without a "$$", find gives npos and substr then returns the whole text.
std::string_view WithoutComment(std::string_view text)
{
    return text.substr(0, text.find("$$"));
}

// Walks the lines of a range of the text; LF, CR LF and CR all end a line.
class LineWalker {
public:
    // The range must begin at the start of a line, and firstLine is that line's number in the
    // file, so a message from a table deep in the file names the right line.
    LineWalker(std::string_view text, std::size_t begin, std::size_t end, std::size_t firstLine)
        : text_(text), position_(begin), end_(end), lineNumber_(firstLine)
    {
    }
    bool Next(std::string_view& line, std::size_t& lineNumber, std::size_t& lineStart)
    {
        if (position_ >= end_)
            return false;
        std::size_t stop = position_;
        while (stop < end_ && text_[stop] != '\n' && text_[stop] != '\r')
            ++stop;
        line = text_.substr(position_, stop - position_);
        lineNumber = lineNumber_++;
        lineStart = position_;
        // CR LF is skipped as one line end of two bytes, a lone LF or CR as one byte. After a last
        // line without a line end this lands one past end_, which position() caps.
        position_ = stop + (stop + 1 < end_ && text_[stop] == '\r' && text_[stop + 1] == '\n' ? 2 : 1);
        return true;
    }
    std::size_t position() const { return std::min(position_, end_); }

private:
    std::string_view text_;
    std::size_t position_, end_, lineNumber_;
};

class JcampFile {
public:
    // Keeps a view of the content and a reference to the name, so both must outlive the object.
    JcampFile(std::string_view content, const std::string& fileName) : content_(content), fileName_(fileName) {}

    MeasuredSpectrum Read();

private:
    [[noreturn]] void Fail(std::size_t line, const std::string& what) const
    {
        ThrowFileFormatError(fileName_, line, what);
    }

    void SplitIntoBlocks();
    const Record* Find(int block, std::string_view label) const;
    bool Has(int block, std::string_view label) const { return Find(block, label) != nullptr; }
    std::string Text(int block, std::string_view label) const;
    bool IsFid(int block) const;

    double Number(const Record& record) const;
    std::optional<double> OptionalNumber(int block, std::string_view label) const;
    std::size_t Count(std::string_view text, std::size_t line, std::string_view what) const;
    std::vector<std::string_view> List(const Record& record) const;

    MeasuredSpectrum ReadBlock(int block);
    void ReadXyData(int block, const Record& data, MeasuredSpectrum& spectrum);
    void ReadXyPoints(int block, const Record& data, MeasuredSpectrum& spectrum);
    void ReadNtuples(int block, MeasuredSpectrum& spectrum);

    std::vector<double> DecodeXyData(const Record& data, double yFactor) const;
    void ReadPairs(const Record& data, double xFactor, double yFactor, MeasuredSpectrum& spectrum) const;
    void CheckPointCount(std::optional<std::size_t> declared, std::size_t read, std::size_t line,
                         MeasuredSpectrum& spectrum) const;
    void SpreadAxis(double first, double last, std::size_t line, MeasuredSpectrum& spectrum) const;
    void ConvertUnits(int block, std::string_view units, std::size_t line, MeasuredSpectrum& spectrum) const;
    void FillMetadata(int block, MeasuredSpectrum& spectrum) const;

    std::string_view content_;
    const std::string& fileName_;
    // Filled by SplitIntoBlocks and not changed afterwards; the Record pointers that Find hands
    // out rely on that.
    std::vector<Block> blocks_;
    // Remarks on the file as a whole; Read puts them in front of the spectrum's own warnings.
    std::vector<std::string> warnings_;
};

// One pass over the lines opens a block at ##TITLE and goes back to its parent at ##END. The
// labels TITLE, TITLE, END, END give block 0 with parent -1 and block 1 with parent 0, so a parent
// is stored before its children.
void JcampFile::SplitIntoBlocks()
{
    int open = -1;
    // The record that takes the lines up to the next label. It points into a vector that may move
    // its elements when it grows, so it is cleared at a new label and set again only after the
    // push.
    Record* last = nullptr;
    LineWalker walker(content_, 0, content_.size(), 1);
    std::string_view line;
    std::size_t number = 0, start = 0;
    while (walker.Next(line, number, start)) {
        const std::string_view text = Trimmed(line);
        if (!text.starts_with("##")) {
            // Lines before the first label, after a "##=" comment or after ##END= belong to no
            // record and are dropped.
            if (last != nullptr)
                last->restEnd = walker.position();
            continue;
        }
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            Fail(number, "a label line must be ##LABEL=value, not " + QuotedExcerpt(text));
        Record record;
        record.label = NormalisedLabel(text.substr(2, equals - 2));
        record.value = Trimmed(WithoutComment(text.substr(equals + 1)));
        record.line = number;
        record.restBegin = record.restEnd = walker.position();
        record.restLine = number + 1;
        last = nullptr;
        if (record.label.empty())
            continue; // "##=": a comment
        if (record.label == "TITLE") {
            // The new block becomes the open one first, and the title then goes on to be stored
            // below as the block's own first record, where Text finds it.
            Block block;
            block.parent = open;
            block.line = number;
            blocks_.push_back(std::move(block));
            open = static_cast<int>(blocks_.size()) - 1;
        } else if (open < 0 && record.label == "END" && !blocks_.empty()) {
            continue; // one ##END= too many after the last block: nothing is lost
        } else if (open < 0) {
            Fail(number, "expected ##TITLE= to begin a block, not ##" + std::string(text.substr(2, equals - 2)));
        }
        if (record.label == "END") {
            open = blocks_[open].parent;
            continue;
        }
        blocks_[open].records.push_back(std::move(record));
        last = &blocks_[open].records.back();
    }
    if (blocks_.empty())
        Fail(0, "no ##TITLE= label: not a JCAMP-DX file");
    // Only a warning, since the table may still be whole; CheckPointCount later compares the
    // values read with the declared number.
    if (open >= 0)
        warnings_.push_back("the file ends without ##END= (it may have been cut short)");
}

// Looks in the block and then outward through its parents, so an inner block inherits what the
// compound block states once, and its own record wins over an inherited one. Of a label repeated
// within a block, the first record counts. Returns null when no level has it. The label must be
// given in the form NormalisedLabel produces.
const Record* JcampFile::Find(int block, std::string_view label) const
{
    for (; block >= 0; block = blocks_[block].parent)
        for (const Record& record : blocks_[block].records)
            if (record.label == label)
                return &record;
    return nullptr;
}

// A missing label and one with an empty value both give an empty string.
std::string JcampFile::Text(int block, std::string_view label) const
{
    const Record* record = Find(block, label);
    return record ? std::string(record->value) : std::string();
}

// The value is normalised before the search, so "nmr fid" becomes "NMRFID" and matches. A data
// type inherited from an outer block counts too.
bool JcampFile::IsFid(int block) const
{
    for (const char* label : {"DATATYPE", "NTUPLES"})
        if (NormalisedLabel(Text(block, label)).find("FID") != std::string::npos)
            return true;
    return false;
}

// Returns a finite value or throws, so callers need no check of their own. An infinity or NaN
// falls through to the message for numbers that are too large.
double JcampFile::Number(const Record& record) const
{
    double value = 0;
    switch (ReadFileNumber(record.value, value)) {
    case NumberReading::Number:
        if (std::isfinite(value))
            return value;
        [[fallthrough]];
    case NumberReading::TooLarge:
        Fail(record.line, "##" + record.label + " is beyond the range of the program's numbers");
    case NumberReading::NotNumber:
        break;
    }
    Fail(record.line, "##" + record.label + " must be a number, not " + QuotedExcerpt(record.value));
}

// Only a missing label gives nullopt. A label that is there but holds no number throws, so a
// caller's default of 1 cannot hide a bad value.
std::optional<double> JcampFile::OptionalNumber(int block, std::string_view label) const
{
    const Record* record = Find(block, label);
    if (!record)
        return std::nullopt;
    return Number(*record);
}

std::size_t JcampFile::Count(std::string_view text, std::size_t line, std::string_view what) const
{
    text = Trimmed(text);
    std::size_t count = 0;
    // Digits only: an empty text, a sign or a decimal point is refused, so "1024.0" is not a
    // count.
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
        Fail(line, std::string(what) + " must be a count, not " + QuotedExcerpt(text));
    // The cap is applied at each digit, so a long run of digits stays at ten times
    // kMaxSpectrumPoints instead of wrapping round to a small number. The readers accept no table
    // that large, so a capped count still disagrees with the data.
    for (const char c : text)
        count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(c - '0'), kMaxSpectrumPoints * 10);
    return count;
}

// "a, b,, c": the items of a table label, trimmed; empty ones kept.
std::vector<std::string_view> JcampFile::List(const Record& record) const
{
    std::vector<std::string_view> items;
    std::string_view rest = record.value;
    // Empty items are kept because the position carries the meaning: the k-th item of each NTUPLES
    // label describes the k-th column. In "a,,b" the b stays at index 2, and an empty value gives
    // one empty item.
    while (true) {
        const std::size_t comma = rest.find(',');
        items.push_back(Trimmed(rest.substr(0, comma)));
        if (comma == std::string_view::npos)
            return items;
        rest.remove_prefix(comma + 1);
    }
}

// The columns of a data table, from "(X++(Y..Y))" (an abscissa per line, then ordinates) or
// "(XY..XY)" (pairs); anything after the closing parenthesis (", XYDATA") is not part of it.
struct TableForm {
    std::string x, y; // the symbols of the columns
    bool pairs = false;
};

// Works on normalised text, so blanks and case do not matter, and leaves form untouched when it
// returns false. "(X++(R..R)), XYDATA" is cut after its last ')' and gives x = "X" and y = "R";
// "(XY..XY)" gives "X" and "Y" with pairs set.
bool ReadTableForm(std::string_view value, TableForm& form)
{
    const std::size_t close = value.rfind(')');
    if (close == std::string_view::npos)
        return false;
    const std::string text = NormalisedLabel(value.substr(0, close + 1));
    const std::size_t plus = text.find("++(");
    if (text.starts_with("(") && text.ends_with("))") && plus != std::string::npos && plus > 1) {
        // The 5 takes off the three characters of "++(" and the closing "))". For "(X++(Y..Y))"
        // the size is 11 and plus is 2, which leaves the 4 characters "Y..Y". The test plus > 1
        // above demands at least one character for the X symbol.
        const std::string inner = text.substr(plus + 3, text.size() - plus - 5);
        const std::size_t dots = inner.find("..");
        if (dots == std::string::npos || dots == 0 || inner.substr(0, dots) != inner.substr(dots + 2))
            return false;
        form = {text.substr(1, plus - 1), inner.substr(0, dots), false};
        return true;
    }
    // Nothing separates the two symbols in this form, so each must be a single character, which
    // fixes the size at 8.
    if (text.size() == 8 && text[0] == '(' && text[7] == ')' && text.substr(3, 2) == ".." &&
        text.substr(1, 2) == text.substr(5, 2)) {
        form = {text.substr(1, 1), text.substr(2, 1), true};
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Compressed ordinates

// A value in a message: the shortest text that reads back to it.
std::string Shown(double value)
{
    // std::to_chars writes no terminating zero, so the string is built from the end pointer it
    // returns.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, error == std::errc() ? end : buffer);
}

// Absolute covers plain and SQZ numbers alike; once read they are treated the same.
enum class TokenKind { Absolute, Difference, Duplicate };

bool IsSqz(char c)
{
    return c == '@' || (c >= 'A' && c <= 'I') || (c >= 'a' && c <= 'i');
}
bool IsDif(char c)
{
    return c == '%' || (c >= 'J' && c <= 'R') || (c >= 'j' && c <= 'r');
}
bool IsDup(char c)
{
    return (c >= 'S' && c <= 'Z') || c == 's';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The signed digit a pseudo-digit stands for: SQZ '@' 0, 'A'..'I' 1..9, 'a'..'i' -1..-9; DIF '%' 0,
// 'J'..'R' 1..9, 'j'..'r' -1..-9; DUP 'S'..'Z' 1..8, 's' 9.
int PseudoDigit(char c)
{
    if (c == '@' || c == '%')
        return 0;
    if (c >= 'A' && c <= 'I')
        return c - 'A' + 1;
    if (c >= 'a' && c <= 'i')
        return -(c - 'a' + 1);
    if (c >= 'J' && c <= 'R')
        return c - 'J' + 1;
    if (c >= 'j' && c <= 'r')
        return -(c - 'j' + 1);
    if (c >= 'S' && c <= 'Z')
        return c - 'S' + 1;
    // The caller must have tested c with IsSqz, IsDif or IsDup, since any other character would
    // also come out as 9.
    return 9; // 's'
}

// Whether a data table uses the compressed forms anywhere. Then 'E' and 'e' are the SQZ digits 5 and
// -5; in a table of plain numbers they mark an exponent.
bool UsesCompression(std::string_view text, std::size_t begin, std::size_t end)
{
    // No message comes from this walk, so its line numbers may start at 0. Comments are cut off
    // first, because ordinary words in them would pass for pseudo-digits.
    LineWalker walker(text, begin, end, 0);
    std::string_view line;
    std::size_t number = 0, start = 0;
    while (walker.Next(line, number, start))
        for (const char c : WithoutComment(line))
            if ((IsSqz(c) || IsDif(c) || IsDup(c) || c == '?') && c != 'E' && c != 'e')
                return true;
    return false;
}

// The ordinates of an (X++(Y..Y)) table in the order written, each line's X value read and checked
// for form but not used.
class OrdinateDecoder {
public:
    // Appends to the caller's vector, which must outlive the decoder, as must the file name. One
    // decoder serves one table, with its lines given in file order, because the last value and the
    // Y check carry over from line to line.
    OrdinateDecoder(const std::string& fileName, bool compressed, std::vector<double>& values)
        : fileName_(fileName), compressed_(compressed), values_(values)
    {
    }

    void Line(std::string_view line, std::size_t lineNumber);

private:
    struct Token {
        TokenKind kind;
        double value = 0;      // the number, or the difference
        std::size_t count = 0; // a DUP's count
    };

    [[noreturn]] void Fail(const std::string& what) const { ThrowFileFormatError(fileName_, lineNumber_, what); }
    bool NextToken(Token& token);
    void Emit(double value);

    const std::string& fileName_;
    bool compressed_;
    std::vector<double>& values_;

    std::string_view line_;
    std::size_t position_ = 0;
    std::size_t lineNumber_ = 0;
    // The current number as plain text, its pseudo-digit written out as a sign and a digit, ready
    // for ReadFileNumber.
    std::string digits_;

    // True when the last data line ended in a DIF, or in a DUP that repeats one. The next data
    // line then begins with a check value, not with a new point.
    bool lastLineEndedInDifference_ = false;
    bool checkPending_ = false;
    // Set with the first stored value; until then last_ is no ordinate and a difference has
    // nothing to build on.
    bool haveLast_ = false;
    double last_ = 0;
    // The line that ended with last_, kept for the message of a failed Y check.
    std::size_t checkLine_ = 0;
};

// Reads the token at position_ and moves past it, or returns false at the end of the line. A
// pseudo-digit both begins a token and supplies its first digit, so tokens need no blank between
// them: "A23k5T" gives the value 123, the difference -25 and the repeat count 2.
bool OrdinateDecoder::NextToken(Token& token)
{
    while (position_ < line_.size() && (IsBlank(line_[position_]) || line_[position_] == ','))
        ++position_;
    if (position_ == line_.size())
        return false;
    const char c = line_[position_];
    digits_.clear();
    if (c == '?')
        Fail("'?' marks a value that is missing; a spectrum needs every value");
    if (IsDup(c)) {
        ++position_;
        std::size_t count = static_cast<std::size_t>(PseudoDigit(c));
        // Digits after the letter extend the count, so "T5" is 25. The cap keeps a long run of
        // digits from wrapping round, and at one above the limit it is still large enough for Line
        // to refuse it.
        while (position_ < line_.size() && IsDigit(line_[position_]))
            count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(line_[position_++] - '0'),
                                          kMaxSpectrumPoints + 1);
        token = {TokenKind::Duplicate, 0, count};
        return true;
    }
    if (IsSqz(c) || IsDif(c)) {
        const int digit = PseudoDigit(c);
        ++position_;
        // The sign goes in front of the text because it covers the digits that follow as well:
        // "b5" is -25, made of the digit 2 for 'b', the 5 after it and one sign.
        if (digit < 0)
            digits_ += '-';
        digits_ += static_cast<char>('0' + (digit < 0 ? -digit : digit));
        while (position_ < line_.size() && (IsDigit(line_[position_]) || line_[position_] == '.'))
            digits_ += line_[position_++];
        token.kind = IsSqz(c) ? TokenKind::Absolute : TokenKind::Difference;
    } else if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
        // AFFN; a sign after a number starts the next one (PAC).
        if (c == '+' || c == '-')
            digits_ += line_[position_++];
        while (position_ < line_.size() && (IsDigit(line_[position_]) || line_[position_] == '.'))
            digits_ += line_[position_++];
        // An exponent is taken only in a table of plain numbers, and only if a digit follows the
        // 'E' or its sign. position_ stays where it is until that is certain; in "1.5E+3" next
        // then stands on the 3 and "E+" is copied in one go.
        if (!compressed_ && position_ < line_.size() && (line_[position_] == 'E' || line_[position_] == 'e')) {
            std::size_t next = position_ + 1;
            if (next < line_.size() && (line_[next] == '+' || line_[next] == '-'))
                ++next;
            if (next < line_.size() && IsDigit(line_[next])) {
                digits_.append(line_.substr(position_, next - position_));
                position_ = next;
                while (position_ < line_.size() && IsDigit(line_[position_]))
                    digits_ += line_[position_++];
            }
        }
        token.kind = TokenKind::Absolute;
    } else {
        Fail("unexpected character " + QuotedExcerpt(line_.substr(position_, 1)) +
             " in the data (expected a number or a compressed ASDF digit)");
    }
    double value = 0;
    const NumberReading reading = ReadFileNumber(digits_, value);
    if (reading == NumberReading::TooLarge)
        Fail("a value beyond the range of the program's numbers");
    if (reading != NumberReading::Number)
        Fail("malformed number " + QuotedExcerpt(digits_));
    token.value = value;
    return true;
}

// Takes one ordinate, which is either a check value, compared and then dropped, or a new point.
// last_ takes the value in both cases, so a following difference builds on it.
void OrdinateDecoder::Emit(double value)
{
    if (!std::isfinite(value))
        Fail("the values add up beyond the range of the program's numbers");
    if (checkPending_) {
        // The Y check: the first ordinate after a DIF line repeats that line's last one.
        checkPending_ = false;
        // The tolerance grows with the values, leaving room for the rounding of summed decimal
        // differences: near 1,000,000 a gap of 0.001 is about the most that passes.
        const double tolerance = 1e-9 * std::max(std::abs(value), std::abs(last_));
        if (std::abs(value - last_) > tolerance) {
            Fail("the Y check fails: the line starts with " + Shown(value) + ", but the line before (" +
                 std::to_string(checkLine_) + ") ended with " + Shown(last_));
        }
        last_ = value;
        return;
    }
    // Tested after the check value is dealt with, so a table that is already full may still end
    // with a line holding only its check.
    if (values_.size() == kMaxSpectrumPoints)
        Fail("more than " + std::to_string(kMaxSpectrumPoints) + " points, the most a spectrum may have");
    values_.push_back(value);
    last_ = value;
    haveLast_ = true;
}

// Decodes one line of the table. "1A00KT" has the X value 1, then 100, a difference of 2 giving
// 102, and a repeat count of 2 that applies the difference once more, so 100, 102 and 104 are
// stored. As the line ended in a difference, the next one must start its ordinates with 104, for
// example "4A04", and that value is not stored again.
void OrdinateDecoder::Line(std::string_view line, std::size_t lineNumber)
{
    line_ = WithoutComment(line);
    position_ = 0;
    lineNumber_ = lineNumber;
    Token token;
    if (!NextToken(token))
        return; // a blank line
    // The X value is read to get past it; the points get their place from SpreadAxis.
    if (token.kind != TokenKind::Absolute)
        Fail("a data line must start with its X value");
    // Reached only for a line with data. A blank or comment line returns above without touching
    // lastLineEndedInDifference_, so the check waits for the next data line.
    checkPending_ = lastLineEndedInDifference_;
    bool any = false;
    std::optional<TokenKind> previous; // of this line's ordinates; DUP repeats it
    double difference = 0;
    while (NextToken(token)) {
        switch (token.kind) {
        case TokenKind::Absolute:
            Emit(token.value);
            previous = TokenKind::Absolute;
            break;
        case TokenKind::Difference:
            if (!haveLast_ && !checkPending_)
                Fail("a difference (DIF) with no value before it");
            difference = token.value;
            Emit(last_ + difference);
            previous = TokenKind::Difference;
            break;
        case TokenKind::Duplicate:
            if (!previous)
                Fail("a repeat count (DUP) with no value before it on the line");
            if (token.count == 0)
                Fail("a repeat count (DUP) of 0");
            // The count includes the value already given, so a repeat adds count - 1 points, hence
            // the + 1. With room for 2 more points a count of 3 fits and 4 does not. Testing first
            // refuses a huge count before anything is repeated.
            if (token.count > kMaxSpectrumPoints - values_.size() + 1)
                Fail("more than " + std::to_string(kMaxSpectrumPoints) + " points, the most a spectrum may have");
            // After a difference the step is repeated, not the value: with last_ at 102, a
            // difference of 2 and a count of 3, the new points are 104 and 106. The loop starts at
            // 1 because the first of the count is already in.
            for (std::size_t k = 1; k < token.count; ++k)
                Emit(*previous == TokenKind::Difference ? last_ + difference : last_);
            break;
        }
        any = true;
    }
    if (!any)
        Fail("no Y values after the X value");
    // A DUP leaves previous as it was, so a line ending in a difference and its repeat still calls
    // for a check on the next line.
    lastLineEndedInDifference_ = previous == TokenKind::Difference;
    checkLine_ = lineNumber;
}

// ---------------------------------------------------------------------------------------------
// The spectrum

std::vector<double> JcampFile::DecodeXyData(const Record& data, double yFactor) const
{
    std::vector<double> values;
    // The whole table is scanned before the first line is decoded, because the meaning of an 'E'
    // depends on whether pseudo-digits occur anywhere in it.
    OrdinateDecoder decoder(fileName_, UsesCompression(content_, data.restBegin, data.restEnd), values);
    LineWalker walker(content_, data.restBegin, data.restEnd, data.restLine);
    std::string_view line;
    std::size_t number = 0, start = 0;
    while (walker.Next(line, number, start))
        decoder.Line(line, number);
    // The factor comes last, since the differences and the Y check work on the numbers as they are
    // written.
    for (double& value : values) {
        value *= yFactor;
        if (!std::isfinite(value))
            Fail(data.line, "a value times the Y factor is beyond the range of the program's numbers");
    }
    return values;
}

// Takes the fields of all the lines as one run of alternating X and Y values, so a pair may be
// split over two lines. Blanks, commas and semicolons separate alike: "1,2; 3,4" gives the points
// (1, 2) and (3, 4). X and Y are stored together, which keeps the two vectors the same length.
void JcampFile::ReadPairs(const Record& data, double xFactor, double yFactor, MeasuredSpectrum& spectrum) const
{
    LineWalker walker(content_, data.restBegin, data.restEnd, data.restLine);
    std::string_view line;
    std::size_t number = 0, start = 0;
    bool haveX = false;
    double x = 0;
    while (walker.Next(line, number, start)) {
        line = WithoutComment(line);
        std::size_t i = 0;
        while (true) {
            while (i < line.size() && (IsBlank(line[i]) || line[i] == ',' || line[i] == ';'))
                ++i;
            if (i == line.size())
                break;
            const std::size_t begin = i;
            while (i < line.size() && !(IsBlank(line[i]) || line[i] == ',' || line[i] == ';'))
                ++i;
            const std::string_view field = line.substr(begin, i - begin);
            double value = 0;
            const NumberReading reading = ReadFileNumber(field, value);
            // Looked at before the result of the reading, so that a missing value gets a message
            // of its own.
            if (field == "?")
                ThrowFileFormatError(fileName_, number,
                                     "'?' marks a value that is missing; a spectrum needs every value");
            if (reading == NumberReading::TooLarge)
                ThrowFileFormatError(fileName_, number, "a value beyond the range of the program's numbers");
            if (reading != NumberReading::Number)
                ThrowFileFormatError(fileName_, number,
                                     "expected a number of an X,Y pair, not " + QuotedExcerpt(field));
            if (!haveX) {
                x = value * xFactor;
                haveX = true;
                continue;
            }
            const double y = value * yFactor;
            // The X is tested only here, together with its Y, so an X out of range is reported on
            // the line of its Y.
            if (!std::isfinite(x) || !std::isfinite(y))
                ThrowFileFormatError(fileName_, number,
                                     "a value times its factor is beyond the range of the program's numbers");
            if (spectrum.frequency.size() == kMaxSpectrumPoints)
                ThrowFileFormatError(fileName_, number,
                                     "more than " + std::to_string(kMaxSpectrumPoints) +
                                         " points, the most a spectrum may have");
            spectrum.frequency.push_back(x);
            spectrum.intensity.push_back(y);
            haveX = false;
        }
    }
    // An odd number of fields leaves an X waiting here.
    if (haveX)
        ThrowFileFormatError(fileName_, data.line, "the last X value has no Y value");
}

// Must run before SpreadAxis, which divides by the number of points less one; fewer than two
// values are refused here. A missing count, or one that is off by one, only gives a warning: 1024
// declared passes with 1025 values read and fails with 1026. The number of values read is what
// counts from then on, not the declared one.
void JcampFile::CheckPointCount(std::optional<std::size_t> declared, std::size_t read, std::size_t line,
                                MeasuredSpectrum& spectrum) const
{
    if (read < 2)
        Fail(line, read == 0 ? "no data values" : "only one value; a spectrum needs at least two");
    const std::string readText = std::to_string(read);
    if (!declared) {
        spectrum.warnings.push_back("no ##NPOINTS; the " + readText + " values in the data are read");
        return;
    }
    if (*declared == read)
        return;
    const std::string declaredText = std::to_string(*declared);
    // Two sums instead of a difference, which in unsigned arithmetic would wrap round when the
    // smaller number comes first.
    if (*declared + 1 == read || read + 1 == *declared) {
        // A writer's known slip; the values themselves are complete.
        spectrum.warnings.push_back("##NPOINTS=" + declaredText + " but the data hold " + readText + " values; the " +
                                    readText + " values are read, spread from the first X to the last");
        return;
    }
    Fail(line, "##NPOINTS=" + declaredText + " but the data hold " + readText + " values");
}

// Places the points at equal steps with both ends included: from 100 to 0 with five points the
// axis is 100, 75, 50, 25, 0. A falling axis stays falling. The intensities must already be there,
// at least two of them, because their number sets the length of the axis.
void JcampFile::SpreadAxis(double first, double last, std::size_t line, MeasuredSpectrum& spectrum) const
{
    const std::size_t n = spectrum.intensity.size();
    if (first == last)
        Fail(line, "the first and the last X are the same, so the points have no axis");
    spectrum.frequency.resize(n);
    // long double loses less to rounding, and where it is wider than double the span between two
    // huge ends does not overflow.
    const long double span = static_cast<long double>(last) - first;
    for (std::size_t i = 0; i < n; ++i)
        spectrum.frequency[i] = static_cast<double>(first + span * static_cast<long double>(i) / (n - 1));
    // Puts the last point exactly on the stated end, whatever rounding the formula left.
    spectrum.frequency[n - 1] = last;
}

// Scales the axis in place, so it must be filled by then. The metadata keep the units as the file
// writes them, even though the axis ends up in Hz: with PPM and 400 MHz, a point at 7.2 becomes
// 2880. Units other than these two are refused.
void JcampFile::ConvertUnits(int block, std::string_view units, std::size_t line, MeasuredSpectrum& spectrum) const
{
    spectrum.meta.xUnits = std::string(units);
    const std::string normal = NormalisedLabel(units);
    if (normal == "HZ")
        return;
    if (normal != "PPM")
        Fail(line, "the X units are " + QuotedExcerpt(units) + "; an NMR spectrum in HZ or PPM is expected");
    const std::optional<double> megahertz = OptionalNumber(block, ".OBSERVEFREQUENCY");
    if (!megahertz)
        Fail(line, "the X units are PPM, but there is no ##.OBSERVE FREQUENCY to turn them into Hz");
    // Find cannot give null here, as OptionalNumber has just found the same label.
    if (!(*megahertz > 0))
        Fail(Find(block, ".OBSERVEFREQUENCY")->line, "##.OBSERVE FREQUENCY must be above 0 MHz");
    for (double& x : spectrum.frequency) {
        x *= *megahertz; // ppm of the spectrometer frequency in MHz is Hz
        if (!std::isfinite(x))
            Fail(line, "a frequency is beyond the range of the program's numbers");
    }
}

// Labels are looked up outward too, so an inner block may take its origin or owner from the
// compound block. A bad observe frequency throws, even when the axis is in Hz and does not need
// it, while a bad temperature only gives a warning.
void JcampFile::FillMetadata(int block, MeasuredSpectrum& spectrum) const
{
    SpectrumMetadata& meta = spectrum.meta;
    meta.title = Text(block, "TITLE");
    meta.nucleus = Text(block, ".OBSERVENUCLEUS");
    meta.origin = Text(block, "ORIGIN");
    meta.owner = Text(block, "OWNER");
    meta.dataType = Text(block, "DATATYPE");
    meta.sourceFile = fileName_;
    if (const Record* record = Find(block, ".OBSERVEFREQUENCY"))
        meta.observeFrequencyMHz = Number(*record);
    // ##TEMPERATURE is the JCAMP core label, in degrees Celsius; Bruker writes its $TE in kelvin.
    for (const auto& [label, unit] :
         {std::pair{"TEMPERATURE", Temperature::Unit::Celsius}, std::pair{"$TE", Temperature::Unit::Kelvin}}) {
        // The first label with a readable number wins, so ##$TE matters only when ##TEMPERATURE is
        // missing or cannot be read.
        const Record* record = Find(block, label);
        if (!record || meta.temperature)
            continue;
        double value = 0;
        if (ReadFileNumber(record->value, value) == NumberReading::Number)
            meta.temperature = Temperature{value, unit};
        else
            spectrum.warnings.push_back("##" + std::string(label) + "=" + std::string(record->value) +
                                        " is not a number; no temperature is given");
    }
}

// The axis comes wholly from ##FIRSTX, ##LASTX and the number of values read. The X values inside
// the table are not used, and no X factor is looked up.
void JcampFile::ReadXyData(int block, const Record& data, MeasuredSpectrum& spectrum)
{
    TableForm form;
    if (!ReadTableForm(data.value, form) || form.pairs)
        Fail(data.line, "##XYDATA=" + std::string(data.value) + " is not the form (X++(Y..Y))");
    const Record* units = Find(block, "XUNITS");
    const Record* first = Find(block, "FIRSTX");
    const Record* last = Find(block, "LASTX");
    if (!units || !first || !last)
        Fail(data.line, std::string("no ##") +
                            (!units   ? "XUNITS"
                             : !first ? "FIRSTX"
                                      : "LASTX") +
                            " before the data: the points cannot be placed on a frequency axis");
    std::optional<double> yFactor = OptionalNumber(block, "YFACTOR");
    if (!yFactor) {
        spectrum.warnings.push_back("no ##YFACTOR; the values are read as they are written");
        yFactor = 1;
    }
    const Record* count = Find(block, "NPOINTS");
    std::optional<std::size_t> declared;
    if (count)
        declared = Count(count->value, count->line, "##NPOINTS");
    spectrum.intensity = DecodeXyData(data, *yFactor);
    // This order is needed: the count check assures SpreadAxis of two values or more, and the
    // conversion needs the finished axis.
    CheckPointCount(declared, spectrum.intensity.size(), data.line, spectrum);
    SpreadAxis(Number(*first), Number(*last), data.line, spectrum);
    ConvertUnits(block, units->value, units->line, spectrum);
}

// Each point brings its own X, so neither ##FIRSTX nor ##LASTX is asked for. Missing factors count
// as 1 without a warning, unlike ##YFACTOR for ##XYDATA. Nothing may follow the form after its
// closing parenthesis here.
void JcampFile::ReadXyPoints(int block, const Record& data, MeasuredSpectrum& spectrum)
{
    if (NormalisedLabel(data.value) != "(XY..XY)")
        Fail(data.line, "##XYPOINTS=" + std::string(data.value) + " is not the form (XY..XY)");
    const Record* units = Find(block, "XUNITS");
    if (!units)
        Fail(data.line, "no ##XUNITS before the data");
    const Record* count = Find(block, "NPOINTS");
    std::optional<std::size_t> declared;
    if (count)
        declared = Count(count->value, count->line, "##NPOINTS");
    ReadPairs(data, OptionalNumber(block, "XFACTOR").value_or(1), OptionalNumber(block, "YFACTOR").value_or(1),
              spectrum);
    CheckPointCount(declared, spectrum.intensity.size(), data.line, spectrum);
    ConvertUnits(block, units->value, units->line, spectrum);
}

// Here labels such as ##UNITS and ##FACTOR hold lists with one item per column. The pages are
// gathered, the one with the real part is chosen, and the symbols in its table form are looked up
// in ##SYMBOL to get the column numbers that pick the items from the other lists. After that the
// data take the same path as ##XYPOINTS or ##XYDATA.
void JcampFile::ReadNtuples(int block, MeasuredSpectrum& spectrum)
{
    const std::vector<Record>& records = blocks_[block].records;
    const Record* symbols = Find(block, "SYMBOL");
    const Record* names = Find(block, "VARNAME");
    // Read and ReadBlock lead here only for a block with an ##NTUPLES record of its own, so Find
    // has a line to give.
    if (!symbols)
        Fail(Find(block, "NTUPLES")->line, "an ##NTUPLES table needs ##SYMBOL to name its columns");
    const std::vector<std::string_view> symbolList = List(*symbols);
    const auto column = [&](std::string_view symbol) -> std::optional<std::size_t> {
        for (std::size_t k = 0; k < symbolList.size(); ++k)
            if (NormalisedLabel(symbolList[k]) == NormalisedLabel(symbol))
                return k;
        return std::nullopt;
    };
    // Gives the whole record, not the item, so that the caller has its line for a message. When it
    // is not null, List(*record)[k] exists and is not empty, and callers index it without a
    // further test.
    const auto item = [&](std::string_view label, std::size_t k) -> const Record* {
        const Record* record = Find(block, label);
        return record && k < List(*record).size() && !List(*record)[k].empty() ? record : nullptr;
    };

    // The pages: ##PAGE= starts one, its ##DATA TABLE= holds the data.
    struct Page {
        const Record* table = nullptr;
        const Record* points = nullptr; // a page's own ##NPOINTS (6.0 files)
        TableForm form;
    };
    std::vector<Page> pages;
    bool inPage = false;
    // Only the block's own records are walked, since the order of the labels decides which page
    // they belong to. An ##NPOINTS outside a page is passed over, and a page without a ##DATA
    // TABLE keeps a null table and is skipped below.
    for (const Record& record : records) {
        if (record.label == "PAGE") {
            pages.emplace_back();
            inPage = true;
        } else if (record.label == "ENDNTUPLES") {
            inPage = false;
        } else if (inPage && record.label == "NPOINTS") {
            pages.back().points = &record;
        } else if (inPage && record.label == "DATATABLE") {
            Page& page = pages.back();
            page.table = &record;
            if (!ReadTableForm(record.value, page.form))
                Fail(record.line, "##DATA TABLE=" + std::string(record.value) + " is not a form this reader knows");
        }
    }
    // The real part's page: its variable is named .../REAL, or its symbol is R.
    const Page* chosen = nullptr;
    for (const Page& page : pages) {
        if (!page.table)
            continue;
        const auto k = column(page.form.y);
        const std::string name =
            k && names && *k < List(*names).size() ? NormalisedLabel(List(*names)[*k]) : std::string();
        if (name.find("REAL") != std::string::npos || (name.empty() && page.form.y == "R")) {
            chosen = &page;
            break;
        }
        // The fallback is the first page not marked as imaginary; the search goes on, and a page
        // that is clearly the real part still replaces it.
        if (!chosen && name.find("IMAG") == std::string::npos && page.form.y != "I")
            chosen = &page;
    }
    if (!chosen)
        Fail(Find(block, "NTUPLES")->line, "no page of the ##NTUPLES table holds the real part of a spectrum");
    const Page& page = *chosen;
    const auto xColumn = column(page.form.x);
    const auto yColumn = column(page.form.y);
    if (!xColumn || !yColumn)
        Fail(page.table->line,
             "the columns " + page.form.x + " and " + page.form.y + " of the table are not among ##SYMBOL");
    // Number gets a copy of the record with its value cut down to the one item, so its messages
    // name the right label and line. A missing or empty item gives nullopt and leaves the choice
    // of a default to the caller.
    const auto numberAt = [&](std::string_view label, std::size_t k) -> std::optional<double> {
        const Record* record = item(label, k);
        if (!record)
            return std::nullopt;
        Record one = *record;
        one.value = List(*record)[k];
        return Number(one);
    };
    const Record* units = item("UNITS", *xColumn);
    if (!units)
        Fail(page.table->line, "no ##UNITS for the X column " + page.form.x);
    const std::string_view unitText = List(*units)[*xColumn];

    std::optional<std::size_t> declared;
    // The page's own count goes before ##VAR_DIM, of which the Y column's item is taken because
    // the values counted are ordinates. With neither, CheckPointCount only warns.
    if (page.points)
        declared = Count(page.points->value, page.points->line, "##NPOINTS");
    else if (const Record* dims = item("VARDIM", *yColumn))
        declared = Count(List(*dims)[*yColumn], dims->line, "##VAR_DIM");

    const double yFactor = numberAt("FACTOR", *yColumn).value_or(1);
    // Pairs carry their X values, so only they need the X factor; the other form needs ##FIRST and
    // ##LAST to spread its axis.
    if (page.form.pairs) {
        ReadPairs(*page.table, numberAt("FACTOR", *xColumn).value_or(1), yFactor, spectrum);
        CheckPointCount(declared, spectrum.intensity.size(), page.table->line, spectrum);
    } else {
        const std::optional<double> first = numberAt("FIRST", *xColumn);
        const std::optional<double> last = numberAt("LAST", *xColumn);
        if (!first || !last)
            Fail(page.table->line, "no ##FIRST and ##LAST for the X column " + page.form.x +
                                       ": the points cannot be placed on a frequency axis");
        spectrum.intensity = DecodeXyData(*page.table, yFactor);
        CheckPointCount(declared, spectrum.intensity.size(), page.table->line, spectrum);
        SpreadAxis(*first, *last, page.table->line, spectrum);
    }
    ConvertUnits(block, unitText, units->line, spectrum);
}

// The metadata go in first, so their warnings stand before those of the data. The last branch
// needs no test, because Read calls this only for a block in which it saw one of the three data
// labels.
MeasuredSpectrum JcampFile::ReadBlock(int block)
{
    MeasuredSpectrum spectrum;
    FillMetadata(block, spectrum);
    if (const Record* data = Find(block, "XYDATA"))
        ReadXyData(block, *data, spectrum);
    else if (const Record* points = Find(block, "XYPOINTS"))
        ReadXyPoints(block, *points, spectrum);
    else
        ReadNtuples(block, spectrum);
    return spectrum;
}

// Takes the blocks in file order and returns the first one with spectrum data that is not an FID;
// a fault in that block throws and no later block is tried. FIDs and peak tables met on the way
// are only remembered, to tell the user at the end why nothing could be opened.
MeasuredSpectrum JcampFile::Read()
{
    SplitIntoBlocks();
    bool sawFid = false, sawPeaks = false;
    for (int block = 0; block < static_cast<int>(blocks_.size()); ++block) {
        bool data = false, peaks = false;
        for (const Record& record : blocks_[block].records) {
            data = data || record.label == "XYDATA" || record.label == "XYPOINTS" || record.label == "NTUPLES";
            peaks = peaks || record.label == "PEAKTABLE" || record.label == "PEAKASSIGNMENTS";
        }
        if (data && IsFid(block)) {
            sawFid = true;
        } else if (data) {
            MeasuredSpectrum spectrum = ReadBlock(block);

            const Record* version = Find(block, "JCAMPDX");
            double number = 0;
            // The number is what stands before the first blank, so a remark after "5.01" does no
            // harm. A missing or unknown version gives a warning and does not stop the reading.
            const std::string_view versionText = version ? version->value.substr(0, version->value.find(' ')) : "";
            if (!version)
                warnings_.push_back("no ##JCAMP-DX version label");
            else if (ReadFileNumber(versionText, number) != NumberReading::Number || number < 4 || number >= 7)
                warnings_.push_back("JCAMP-DX version " + std::string(version->value) +
                                    " is not one this reader knows (4.24, 5.x, 6.0); read as those are");
            spectrum.warnings.insert(spectrum.warnings.begin(), warnings_.begin(), warnings_.end());
            return spectrum;
        } else {
            sawPeaks = sawPeaks || peaks;
        }
    }
    if (sawFid)
        Fail(0, "this is an NMR FID (a free induction decay, the signal in time), not a spectrum; "
                "open the spectrum transformed from it");
    if (sawPeaks)
        Fail(0, "this file holds only a peak table, a list of lines, not a spectrum's line shape");
    Fail(0, "no spectrum data (##XYDATA, ##XYPOINTS or ##NTUPLES) in the file");
}

} // namespace

// The reader only refers to its two arguments, which last through this call. The title and the
// other metadata texts come from Text as copies, so they do not depend on the content afterwards.
MeasuredSpectrum ParseJcampSpectrum(std::string_view content, const std::string& fileName)
{
    return JcampFile(content, fileName).Read();
}

} // namespace velq
