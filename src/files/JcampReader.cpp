/*
 * Reads one 1D NMR spectrum out of JCAMP-DX text. The text is first cut into nested blocks of
 * labelled records, which hold views and byte ranges of the content instead of copies. Each block
 * is then classed by its labels alone, and the first that holds a spectrum is decoded: metadata,
 * then intensities and axis, then the conversion to Hz, and last the ppm scale, each step relying
 * on what the earlier ones stored. Labels are looked up outwards through the enclosing blocks.
 * What would spoil the spectrum throws an error with the line, and what can be tolerated becomes a
 * warning in the result.
 */
#include "files/JcampReader.h"
#include "text/Blanks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "files/FileErrors.h"
#include "files/NumberFields.h"
#include "files/TextEncoding.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// ---------------------------------------------------------------------------------------------
// Lines, labels and blocks

// One labelled data record, "##LABEL= value", with the lines that follow it up to the next label.
struct Record {
    std::string label;                      // normalised: upper case, without blanks, '-', '/', '_'
    std::string_view value;                 // the text after '=' on the label's line, trimmed, without a "$$" comment
    std::size_t line = 0;                   // the label's line number
    // The two are equal until a line without "##" follows; each such line then moves restEnd past
    // itself, so a label with nothing after it has an empty range.
    std::size_t restBegin = 0, restEnd = 0; // byte range of the following lines
    std::size_t restLine = 0;               // line number of the first of them
};

// A block runs from ##TITLE to ##END; a compound (LINK) block holds others.
struct Block {
    std::vector<Record> records;
    // An index into blocks_, -1 at the top. An index stays right while blocks_ grows, where a
    // pointer to a block would not.
    int parent = -1;
    int depth = 0;         // 0 for a block at the top of the file
    std::size_t line = 0;  // of its ##TITLE
    bool compound = false; // ##DATA TYPE=LINK or ##BLOCKS: a block that holds blocks
    // The first of the records that say what the block holds (indices into records, -1 for none),
    // so that telling the kind of every block costs no search through a compound parent's records.
    int dataType = -1, tuples = -1, dimensions = -1;
    // Set by labels in this block itself, not by those of its parent or its inner blocks. KindOf
    // looks at data first, so a block with both a spectrum and a peak table counts as a spectrum.
    bool data = false, peaks = false;
};

// What a block holds, told from its labels before any data is decoded.
enum class BlockKind { NoData, Spectrum, Fid, Multidimensional, PeakTable };

// A compound block holds spectrum blocks; the standard nests no further, and a file nesting deeper
// than this is not one of its compound files.
constexpr int kDeepestBlock = 4;

// A count a file declares (##NPOINTS, ##VAR_DIM): the value, at most kMaxSpectrumPoints * 10, and the
// text as the file writes it, for the messages.
struct DeclaredCount {
    // A clamped value is ten times the most points a spectrum may have, so it can never equal the
    // number of points read and pass for a match.
    std::size_t value = 0;
    std::string_view text;
};

// Where the ordinates of an (X++(Y..Y)) table start their lines: the X value each line begins with,
// compared with the number of the point it stands for, so that a writer's point numbers in place of
// X values can be told.
struct LineStarts {
    std::size_t lines = 0;
    bool countFromZero = true; // every X equals the index of its point, counted from 0
    bool countFromOne = true;  // ... counted from 1
    // Example: lines that start with 100, 90 and 80 at the point indices 0, 10 and 20 all give the
    // sum 100, which marks a count running down.
    bool countDown = true;     // every X plus the index of its point is the same whole number
    double firstSum = 0;       // that number for the first line
    double lastX = 0;
    std::size_t lastIndex = 0;
};

// Makes the spellings of one label compare equal: ".Observe Frequency" and ".OBSERVE_FREQUENCY"
// both give ".OBSERVEFREQUENCY". It also serves for units, data types and table forms, so '.',
// '$', '+' and parentheses must pass through unchanged.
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

std::string_view WithoutComment(std::string_view text)
{
    // Without a "$$" find returns npos, and substr then keeps the whole text.
    return text.substr(0, text.find("$$"));
}

// Walks the lines of a range of the text; LF, CR LF and CR all end a line.
class LineWalker {
public:
    LineWalker(std::string_view text, std::size_t begin, std::size_t end, std::size_t firstLine)
        : text_(text), position_(begin), end_(end), lineNumber_(firstLine)
    {
    }
    // Returns false once the range is used up and leaves the outputs as they were. The line comes
    // without its ending, and an ending at the very end of the range does not produce an extra
    // empty line.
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
        // CR LF is one ending of two bytes. A last line without an ending leaves position_ at end_
        // + 1, which is why position() clamps it.
        position_ = stop + (stop + 1 < end_ && text_[stop] == '\r' && text_[stop + 1] == '\n' ? 2 : 1);
        return true;
    }
    std::size_t position() const { return std::min(position_, end_); }

private:
    std::string_view text_;
    std::size_t position_, end_, lineNumber_;
};

// Holds the state of reading one file. The content and the file name are only referred to, so both
// must outlive the object. SplitIntoBlocks has to run first, since all lookups go through blocks_;
// the record pointers that Find and KindOf return stay valid because blocks_ does not change after
// that.
class JcampFile {
public:
    JcampFile(std::string_view content, const std::string& fileName) : content_(content), fileName_(fileName) {}

    MeasuredSpectrum Read();

private:
    [[noreturn]] void Fail(std::size_t line, const std::string& what) const
    {
        ThrowFileFormatError(fileName_, line, what);
    }

    void SplitIntoBlocks();
    void OpenBlock(int& open, std::size_t line);
    const Record* Find(int block, std::string_view label) const;
    std::string Text(int block, std::string_view label) const;
    BlockKind KindOf(int block, const Record*& cause) const;
    [[noreturn]] void RefuseMultidimensional(const Record& cause) const;

    double Number(const Record& record) const;
    std::optional<double> OptionalNumber(int block, std::string_view label) const;
    std::optional<double> Factor(int block, std::string_view label) const;
    DeclaredCount Count(std::string_view text, std::size_t line, std::string_view what,
                        MeasuredSpectrum& spectrum) const;
    std::vector<std::string_view> List(const Record& record) const;

    MeasuredSpectrum ReadBlock(int block);
    void ReadXyData(int block, const Record& data, MeasuredSpectrum& spectrum);
    void ReadXyPoints(int block, const Record& data, MeasuredSpectrum& spectrum);
    void ReadNtuples(int block, MeasuredSpectrum& spectrum);

    std::vector<double> DecodeXyData(const Record& data, double yFactor, LineStarts& starts) const;
    void ReadPairs(const Record& data, double xFactor, double yFactor, MeasuredSpectrum& spectrum) const;
    void CheckPointCount(std::optional<DeclaredCount> declared, std::size_t read, std::size_t line,
                         MeasuredSpectrum& spectrum) const;
    void SpreadAxis(double first, double last, std::size_t line, MeasuredSpectrum& spectrum) const;
    void CheckLineStarts(const LineStarts& starts, double xFactor, MeasuredSpectrum& spectrum) const;
    void ConvertUnits(int block, std::string_view units, std::size_t line, MeasuredSpectrum& spectrum) const;
    void FillMetadata(int block, MeasuredSpectrum& spectrum) const;
    void PlaceOnShiftScale(int block, MeasuredSpectrum& spectrum) const;

    std::string_view content_;
    const std::string& fileName_;
    std::vector<Block> blocks_;
    // Warnings about the file as a whole, gathered while it is split; Read puts them ahead of the
    // warnings of the spectrum it returns.
    std::vector<std::string> warnings_;
    // The first of the blocks that end without ##END= (the next ##TITLE ends them), and how many.
    std::size_t unendedLine_ = 0, unended_ = 0;
    // The first of the private label lines without '=' (skipped), and how many.
    std::size_t bareLabelLine_ = 0, bareLabels_ = 0;
    std::string bareLabel_;
};

// Adds a block inside the open one, or at the top when open is -1, and makes it the open one. The
// depth is taken after an unended block has been closed, so a file that lacks every ##END= gives a
// row of siblings and not an ever deeper chain.
void JcampFile::OpenBlock(int& open, std::size_t line)
{
    // A ##TITLE inside a block that holds no blocks begins the next block: the writer left out the
    // ##END= of the one before, which ends here.
    if (open >= 0 && !blocks_[open].compound) {
        // The line kept is that of the ##TITLE= that came too early, not that of the block it
        // ends.
        if (unended_++ == 0)
            unendedLine_ = line;
        // One step up is enough: a block becomes a parent only when it is compound, so the parent
        // reached here can take the new block.
        open = blocks_[open].parent;
    }
    Block block;
    block.parent = open;
    block.depth = open < 0 ? 0 : blocks_[open].depth + 1;
    block.line = line;
    if (block.depth > kDeepestBlock)
        Fail(line, "blocks nested more than " + std::to_string(kDeepestBlock) +
                       " deep; a compound file holds spectrum blocks in one ##DATA TYPE=LINK block");
    blocks_.push_back(std::move(block));
    open = static_cast<int>(blocks_.size()) - 1;
}

// Walks the content once. open is the index of the innermost unfinished block, and last is the
// record that collects the data lines now being passed, or null when such lines belong to nothing
// that is kept.
void JcampFile::SplitIntoBlocks()
{
    int open = -1;
    Record* last = nullptr;
    LineWalker walker(content_, 0, content_.size(), 1);
    std::string_view line;
    std::size_t number = 0, start = 0;
    while (walker.Next(line, number, start)) {
        const std::string_view text = Trimmed(line);
        if (!text.starts_with("##")) {
            // Lines before the first label, after an ##END= or after a skipped label have no
            // record to go to and are dropped.
            if (last != nullptr)
                last->restEnd = walker.position();
            continue;
        }
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            // A private label (##$...) without '=' is a writer's note of its own ("##$CONTENT"); it
            // holds nothing the spectrum needs.
            const std::string label = NormalisedLabel(WithoutComment(text.substr(2)));
            if (!label.starts_with("$"))
                Fail(number, "a label line must be ##LABEL=value, not " + QuotedExcerpt(text));
            if (bareLabels_++ == 0) {
                bareLabelLine_ = number;
                bareLabel_ = std::string(Trimmed(WithoutComment(text)));
            }
            // Without this, the lines after the skipped label would be added to the record before
            // it and be decoded as its data.
            last = nullptr;
            continue;
        }
        Record record;
        // The label ends at the first '=', so the value may contain others.
        record.label = NormalisedLabel(text.substr(2, equals - 2));
        record.value = Trimmed(WithoutComment(text.substr(equals + 1)));
        record.line = number;
        record.restBegin = record.restEnd = walker.position();
        record.restLine = number + 1;
        // Cleared before the branches below, some of which leave without storing a record. The old
        // pointer would also dangle if storing the new record moved the block's records.
        last = nullptr;
        if (record.label.empty())
            continue; // "##=": a comment
        // The title's record is not finished here: it goes on to be stored below as the first
        // record of the block just opened.
        if (record.label == "TITLE") {
            OpenBlock(open, number);
        } else if (open < 0 && record.label == "END" && !blocks_.empty()) {
            continue; // one ##END= too many after the last block: nothing is lost
        } else if (open < 0) {
            Fail(number, "expected ##TITLE= to begin a block, not ##" + std::string(text.substr(2, equals - 2)));
        }
        if (record.label == "END") {
            // Goes back to the enclosing block, so labels that follow an inner block belong to the
            // compound one again, or to -1 after a block at the top.
            open = blocks_[open].parent;
            continue;
        }
        // Taken only now, because OpenBlock may have moved the blocks and changed open.
        Block& block = blocks_[open];
        const int index = static_cast<int>(block.records.size());
        // Only the first record of each label is noted, in agreement with Find, which also returns
        // the first match.
        for (auto [label, first] : {std::pair{"DATATYPE", &block.dataType}, std::pair{"NTUPLES", &block.tuples},
                                    std::pair{"NUMDIM", &block.dimensions}})
            if (*first < 0 && record.label == label)
                *first = index;
        // Decided as the labels arrive: ##DATA TYPE=LINK or ##BLOCKS must stand before the first
        // inner ##TITLE=, since OpenBlock closes a block that is not yet known to be compound.
        block.compound = block.compound || record.label == "BLOCKS" ||
                         (record.label == "DATATYPE" && NormalisedLabel(record.value) == "LINK");
        block.data = block.data || record.label == "XYDATA" || record.label == "XYPOINTS" || record.label == "NTUPLES";
        block.peaks = block.peaks || record.label == "PEAKTABLE" || record.label == "PEAKASSIGNMENTS";
        block.records.push_back(std::move(record));
        last = &block.records.back();
    }
    if (blocks_.empty())
        Fail(0, "no ##TITLE= label: not a JCAMP-DX file");
    // The records read so far are still used. A table that was cut short shows later, when
    // CheckPointCount compares its values with the declared number.
    if (open >= 0)
        warnings_.push_back("the file ends without ##END= (it may have been cut short)");
    // The count includes the case the message already describes: 3 adds "(and 2 more such lines)",
    // and 1 adds nothing.
    const auto more = [](std::size_t count, const char* what) {
        return count > 1 ? " (and " + std::to_string(count - 1) + " more " + what + ")" : std::string();
    };
    if (unended_ > 0)
        warnings_.push_back("line " + std::to_string(unendedLine_) +
                            ": a ##TITLE= before the ##END= of the block before it; that block is read as "
                            "ended there" +
                            more(unended_, "such blocks"));
    if (bareLabels_ > 0)
        warnings_.push_back("line " + std::to_string(bareLabelLine_) + ": the label line " + QuotedExcerpt(bareLabel_) +
                            " has no '=' and is skipped" + more(bareLabels_, "such lines"));
}

// Searches the block, then its parents outwards, so a label in a compound block serves as the
// default for the blocks inside it. Returns null when none has it. The label must be given in
// normalised form, as in "DATATYPE", or nothing matches.
const Record* JcampFile::Find(int block, std::string_view label) const
{
    for (; block >= 0; block = blocks_[block].parent)
        for (const Record& record : blocks_[block].records)
            if (record.label == label)
                return &record;
    return nullptr;
}

// An absent label and an empty value both give an empty string, so callers that must tell them
// apart use Find.
std::string JcampFile::Text(int block, std::string_view label) const
{
    const Record* record = Find(block, label);
    return record ? std::string(record->value) : std::string();
}

// The order of the tests decides. A block without data labels of its own is settled first, so a
// compound parent is not taken for a spectrum. Dimensions come before FID, so a 2D FID is refused
// as multidimensional. cause is set for Multidimensional alone, to the record that gave it away.
BlockKind JcampFile::KindOf(int block, const Record*& cause) const
{
    if (!blocks_[block].data)
        return blocks_[block].peaks ? BlockKind::PeakTable : BlockKind::NoData;
    // The block's own label, or its compound parent's: a few steps whatever the size of the blocks.
    const auto first = [&](int Block::*which) -> const Record* {
        for (int b = block; b >= 0; b = blocks_[b].parent)
            if (blocks_[b].*which >= 0)
                return &blocks_[b].records[static_cast<std::size_t>(blocks_[b].*which)];
        return nullptr;
    };
    const Record* type = first(&Block::dataType);
    const Record* tuples = first(&Block::tuples);
    if (const Record* dimensions = first(&Block::dimensions)) {
        double count = 0;
        // A ##NUMDIM that is 1 or cannot be read decides nothing, and the names of the data types
        // are tried next.
        if (ReadFileNumber(dimensions->value, count) == NumberReading::Number && count > 1) {
            cause = dimensions;
            return BlockKind::Multidimensional;
        }
    }
    for (const Record* record : {type, tuples}) {
        // "nD NMR SPECTRUM", "nD NMR FID": JCAMP-DX 6.0's data types of two and more dimensions.
        if (record && NormalisedLabel(record->value).starts_with("ND")) {
            cause = record;
            return BlockKind::Multidimensional;
        }
    }
    // Either label is enough. Blanks are gone after normalising, so "NMR FID" is found within
    // "NMRFID".
    for (const Record* record : {type, tuples})
        if (record && NormalisedLabel(record->value).find("FID") != std::string::npos)
            return BlockKind::Fid;
    return BlockKind::Spectrum;
}

void JcampFile::RefuseMultidimensional(const Record& cause) const
{
    const std::string dimensions =
        cause.label == "NUMDIM" ? std::string(cause.value) + "D NMR spectrum" : "multidimensional NMR spectrum";
    Fail(cause.line, "this is a " + dimensions + " (##" +
                         std::string(cause.label == "NUMDIM" ? "NUMDIM" : "DATA TYPE") + "=" +
                         std::string(cause.value) +
                         "), and VELQ reads 1D spectra; export a 1D spectrum (a row, a column or a projection) "
                         "from the spectrometer's program");
}

// The strict reading of a value: it returns a finite number or throws with the label and its line,
// so callers need no check of their own for infinity or NaN.
double JcampFile::Number(const Record& record) const
{
    double value = 0;
    switch (ReadFileNumber(record.value, value)) {
    case NumberReading::Number:
        if (std::isfinite(value))
            return value;
        // A number that was read but is not finite shares the message of one too large to be read.
        [[fallthrough]];
    case NumberReading::TooLarge:
        Fail(record.line, "##" + record.label + " is beyond the range of the program's numbers");
    case NumberReading::NotNumber:
        break;
    }
    Fail(record.line, "##" + record.label + " must be a number, not " + QuotedExcerpt(record.value));
}

// Only absence is optional: a label that is there but holds no valid number still throws.
std::optional<double> JcampFile::OptionalNumber(int block, std::string_view label) const
{
    const Record* record = Find(block, label);
    if (!record)
        return std::nullopt;
    return Number(*record);
}

std::optional<double> JcampFile::Factor(int block, std::string_view label) const
{
    const std::optional<double> factor = OptionalNumber(block, label);
    // Find cannot return null here, as the factor came from the same lookup.
    if (factor && *factor == 0)
        Fail(Find(block, label)->line, "##" + std::string(label) + "=0 would make every value 0; a factor is not 0");
    return factor;
}

// Accepts plain digits silently and a whole number in real form with a warning; anything else
// throws. It takes the text and not a record, because a ##VAR_DIM count is one item of a list.
DeclaredCount JcampFile::Count(std::string_view text, std::size_t line, std::string_view what,
                               MeasuredSpectrum& spectrum) const
{
    text = Trimmed(text);
    const std::size_t largest = kMaxSpectrumPoints * 10;
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        std::size_t count = 0;
        // Clamping at each step keeps the product from overflowing however many digits there are,
        // and once the limit is reached the count stays there.
        for (const char c : text)
            count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(c - '0'), largest);
        return {count, text};
    }
    // "16385.000000000", "1.6385E4": a whole number written as a real one, as some writers do.
    double value = 0;
    if (ReadFileNumber(text, value) == NumberReading::Number && value >= 0 && value == std::floor(value)) {
        // The comparison is made in floating point before the cast, since converting a double that
        // does not fit into size_t is undefined.
        const std::size_t count = value >= static_cast<double>(largest) ? largest : static_cast<std::size_t>(value);
        spectrum.warnings.push_back("line " + std::to_string(line) + ": " + std::string(what) + "=" +
                                    std::string(text) + " is a count written as a real number; read as " +
                                    std::to_string(count));
        return {count, text};
    }
    Fail(line, std::string(what) + " must be a count, not " + QuotedExcerpt(text));
}

// "a, b,, c": the items of a table label, trimmed; empty ones kept.
std::vector<std::string_view> JcampFile::List(const Record& record) const
{
    // An empty item keeps its place, so that position k means the same column in ##SYMBOL,
    // ##UNITS, ##FACTOR and the other lists. The result has one item more than there are commas,
    // so an empty value gives a single empty item.
    std::vector<std::string_view> items;
    std::string_view rest = record.value;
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

// Recognises the two forms after normalising and returns false for any other. form is written only
// on success, so a caller's earlier content survives a refusal.
bool ReadTableForm(std::string_view value, TableForm& form)
{
    const std::size_t close = value.rfind(')');
    if (close == std::string_view::npos)
        return false;
    const std::string text = NormalisedLabel(value.substr(0, close + 1));
    const std::size_t plus = text.find("++(");
    if (text.starts_with("(") && text.ends_with("))") && plus != std::string::npos && plus > 1) {
        // In "(X++(Y..Y))", 11 characters long, plus is 2, so the inner part is the 4 characters
        // from index 5, "Y..Y". The test for plus > 1 above ensures that the X symbol is not
        // empty.
        const std::string inner = text.substr(plus + 3, text.size() - plus - 5);
        const std::size_t dots = inner.find("..");
        // Both sides of the dots must name the same column: "(X++(R..R))" is accepted and
        // "(X++(R..I))" is not.
        if (dots == std::string::npos || dots == 0 || inner.substr(0, dots) != inner.substr(dots + 2))
            return false;
        form = {text.substr(1, plus - 1), inner.substr(0, dots), false};
        return true;
    }
    // The fixed length of 8 allows one character for each symbol: "(FR..FR)" gives the columns F
    // and R.
    if (text.size() == 8 && text[0] == '(' && text[7] == ')' && text.substr(3, 2) == ".." &&
        text.substr(1, 2) == text.substr(5, 2)) {
        form = {text.substr(1, 1), text.substr(2, 1), true};
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Compressed ordinates

enum class TokenKind { Absolute, Difference, Duplicate };

// The three sets of pseudo-digits do not overlap, so the first character of a token settles its
// kind.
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
    // The caller must have tested c with IsSqz, IsDif or IsDup, because every character not
    // matched below comes out as 9.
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
    return 9; // 's'
}

// Whether a data table uses the compressed forms anywhere. Then 'E' and 'e' are the SQZ digits 5 and
// -5; in a table of plain numbers they mark an exponent.
bool UsesCompression(std::string_view text, std::size_t begin, std::size_t end)
{
    // The whole table is searched, not just its first line, because the answer must hold for all
    // of its lines. An 'E' or 'e' proves nothing by itself and is passed over until some other
    // pseudo-digit or a '?' turns up.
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
    // The decoder appends to values and updates starts, which belong to the caller and must
    // outlive it. One decoder has to see all lines of a table in their order, because differences
    // and the Y check reach across line ends.
    OrdinateDecoder(const std::string& fileName, bool compressed, std::vector<double>& values, LineStarts& starts)
        : fileName_(fileName), compressed_(compressed), values_(values), starts_(starts)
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
    // When set, an 'E' after a number is not an exponent but begins the next token.
    bool compressed_;
    std::vector<double>& values_;
    LineStarts& starts_;

    std::string_view line_;
    std::size_t position_ = 0;
    std::size_t lineNumber_ = 0;
    std::string digits_;

    // Carries the form of the last data line over to the next one, whose first ordinate is then a
    // check value and not a new point.
    bool lastLineEndedInDifference_ = false;
    // True from the start of a line that follows a DIF line until its first ordinate has been
    // compared.
    bool checkPending_ = false;
    bool haveLast_ = false;
    // The ordinate handled last, to which differences are added and which repeats copy. It is kept
    // as written, before the Y factor.
    double last_ = 0;
    // The last line that held data, which the message of a failed Y check names.
    std::size_t checkLine_ = 0;
};

// Reads the token at position_ and moves past it; false means the end of the line. Tokens need no
// blank between them, as a pseudo-digit or a sign starts a new one. Numbers are gathered as text
// in digits_ and then converted in one place for all forms.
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
        // The pseudo-digit is the count's first digit: "S2" is 1, then 2, so 12. The clamp lies
        // one above the point limit, so an excessive count cannot overflow and is still refused in
        // Line.
        while (position_ < line_.size() && IsDigit(line_[position_]))
            count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(line_[position_++] - '0'),
                                          kMaxSpectrumPoints + 1);
        token = {TokenKind::Duplicate, 0, count};
        return true;
    }
    if (IsSqz(c) || IsDif(c)) {
        const int digit = PseudoDigit(c);
        ++position_;
        if (digit < 0)
            digits_ += '-';
        // The pseudo-digit supplies both the sign and the first digit: "j5" becomes "-15", and
        // "B12" becomes "212".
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
        // In a table of plain numbers "1E3" is 1000; in a compressed one it is 1 followed by 53,
        // as 'E' is the SQZ digit 5.
        if (!compressed_ && position_ < line_.size() && (line_[position_] == 'E' || line_[position_] == 'e')) {
            std::size_t next = position_ + 1;
            if (next < line_.size() && (line_[next] == '+' || line_[next] == '-'))
                ++next;
            // The exponent is taken only if a digit follows the letter and its sign; until then
            // position_ has not moved.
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

// Takes one ordinate through the range check and then, if the line follows a DIF line, the Y
// check. A check value is compared and not stored, since its point is already there; any other
// value is appended within the point limit.
void OrdinateDecoder::Emit(double value)
{
    if (!std::isfinite(value))
        Fail("the values add up beyond the range of the program's numbers");
    if (checkPending_) {
        // The Y check: the first ordinate after a DIF line repeats that line's last one.
        checkPending_ = false;
        // Sums of decimal differences are rounded, so an exact match cannot be asked for. The
        // tolerance grows with the values: at 1000000 a gap of up to 0.001 passes.
        const double tolerance = 1e-9 * std::max(std::abs(value), std::abs(last_));
        if (std::abs(value - last_) > tolerance) {
            Fail("the Y check fails: the line starts with " + FormatShortest(value) + ", but the line before (" +
                 std::to_string(checkLine_) + ") ended with " + FormatShortest(last_));
        }
        // The next differences build on the value as the file writes it, so rounding errors do not
        // pile up from line to line.
        last_ = value;
        return;
    }
    if (values_.size() == kMaxSpectrumPoints)
        Fail("more than " + std::to_string(kMaxSpectrumPoints) + " points, the most a spectrum may have");
    values_.push_back(value);
    last_ = value;
    haveLast_ = true;
}

// Decodes one line: an X value, then ordinates in any mix of the forms. The X value only feeds the
// statistics in starts, from which CheckLineStarts later judges whether it was a point number.
void OrdinateDecoder::Line(std::string_view line, std::size_t lineNumber)
{
    line_ = WithoutComment(line);
    position_ = 0;
    lineNumber_ = lineNumber;
    Token token;
    // Returns before any state has changed, so a blank or comment line between two data lines does
    // not cancel a pending Y check.
    if (!NextToken(token))
        return; // a blank line
    // A squeezed X value is fine here, since SQZ tokens are Absolute too.
    if (token.kind != TokenKind::Absolute)
        Fail("a data line must start with its X value");
    // When this is set, at least one value is stored, so the subtraction below cannot wrap. With
    // 10 values stored, the line starts at index 9 after a DIF line and at index 10 otherwise.
    checkPending_ = lastLineEndedInDifference_;
    // The X value belongs to the line's first ordinate, which repeats the last one before it where
    // the line before ended in DIF form.
    const std::size_t index = values_.size() - (checkPending_ ? 1 : 0);
    // The comparisons are exact on purpose, as point numbers are whole. One line that does not fit
    // clears the flag for the rest of the table.
    starts_.countFromZero = starts_.countFromZero && token.value == static_cast<double>(index);
    starts_.countFromOne = starts_.countFromOne && token.value == static_cast<double>(index + 1);
    const double sum = token.value + static_cast<double>(index);
    if (starts_.lines == 0)
        starts_.firstSum = sum;
    starts_.countDown = starts_.countDown && sum == starts_.firstSum;
    starts_.lastX = token.value;
    starts_.lastIndex = index;
    ++starts_.lines;
    bool any = false;
    // Starts empty on each line, so a repeat count cannot refer back to the line before, although
    // a difference can.
    std::optional<TokenKind> previous; // of this line's ordinates; DUP repeats it
    double difference = 0;
    while (NextToken(token)) {
        switch (token.kind) {
        case TokenKind::Absolute:
            Emit(token.value);
            previous = TokenKind::Absolute;
            break;
        case TokenKind::Difference:
            // haveLast_ stays set across lines, so after a line that ended in an absolute value
            // the next may open its ordinates with a difference from it.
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
            // A repeat adds one value fewer than its count, as the first is already stored, hence
            // the + 1. Testing before the loop refuses a huge count at once, and the subtraction
            // cannot wrap because Emit never stores more than the limit.
            if (token.count > kMaxSpectrumPoints - values_.size() + 1)
                Fail("more than " + std::to_string(kMaxSpectrumPoints) + " points, the most a spectrum may have");
            // The count includes the ordinate already emitted: a 7 followed by 'U' (3) gives 7, 7,
            // 7. After a difference it is the step that repeats: from 10, 'J' (1) gives 11 and a
            // following 'T' (2) adds one more step, to 12.
            for (std::size_t k = 1; k < token.count; ++k)
                Emit(*previous == TokenKind::Difference ? last_ + difference : last_);
            break;
        }
        any = true;
    }
    if (!any)
        Fail("no Y values after the X value");
    // A repeat count leaves previous as it was, so a line that ends in a repeated difference also
    // makes the next line begin with a check value.
    lastLineEndedInDifference_ = previous == TokenKind::Difference;
    checkLine_ = lineNumber;
}

// ---------------------------------------------------------------------------------------------
// The spectrum

std::vector<double> JcampFile::DecodeXyData(const Record& data, double yFactor, LineStarts& starts) const
{
    // The values are decoded as written and scaled afterwards, because the differences and the Y
    // check work on the file's own numbers.
    std::vector<double> values;
    OrdinateDecoder decoder(fileName_, UsesCompression(content_, data.restBegin, data.restEnd), values, starts);
    LineWalker walker(content_, data.restBegin, data.restEnd, data.restLine);
    std::string_view line;
    std::size_t number = 0, start = 0;
    while (walker.Next(line, number, start))
        decoder.Line(line, number);
    for (double& value : values) {
        value *= yFactor;
        // The line of the label is reported, since which line a value came from is no longer known
        // at this point.
        if (!std::isfinite(value))
            Fail(data.line, "a value times the Y factor is beyond the range of the program's numbers");
    }
    return values;
}

// Reads plain numbers, with no compressed forms, and appends X and Y together, which keeps the two
// vectors equally long. The X values are scaled by their factor but remain in the file's units
// until ConvertUnits.
void JcampFile::ReadPairs(const Record& data, double xFactor, double yFactor, MeasuredSpectrum& spectrum) const
{
    LineWalker walker(content_, data.restBegin, data.restEnd, data.restLine);
    std::string_view line;
    std::size_t number = 0, start = 0;
    // Kept outside the loop over the lines, so a pair may be split between the end of one line and
    // the start of the next.
    bool haveX = false;
    double x = 0;
    while (walker.Next(line, number, start)) {
        line = WithoutComment(line);
        std::size_t i = 0;
        while (true) {
            // Any run of blanks, commas and semicolons is one separator: "1, 2; 3, 4" gives the
            // pairs 1, 2 and 3, 4.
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
            // Tested before the reading's result, so a missing value gets its own message and not
            // the one for a malformed number.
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
    // An odd number of values in the table ends up here.
    if (haveX)
        ThrowFileFormatError(fileName_, data.line, "the last X value has no Y value");
    const auto& axis = spectrum.frequency;
    // A single point passes this test and is refused by CheckPointCount, which the callers run
    // next.
    if (axis.size() >= 2 && std::all_of(axis.begin(), axis.end(), [&](double value) { return value == axis.front(); }))
        ThrowFileFormatError(fileName_, data.line,
                             "every point has the same X (" + FormatShortest(axis.front()) +
                                 "), so the points have no axis");
}

// Compares the values found with the number declared. Equal counts pass silently, a missing count
// or a difference of one gives a warning, and anything more throws. In each accepted case the
// number of values read is the one used.
void JcampFile::CheckPointCount(std::optional<DeclaredCount> declared, std::size_t read, std::size_t line,
                                MeasuredSpectrum& spectrum) const
{
    // This has to run before SpreadAxis and CheckLineStarts, which divide by the number of points
    // less one.
    if (read < 2)
        Fail(line, read == 0 ? "no data values" : "only one value; a spectrum needs at least two");
    const std::string readText = std::to_string(read);
    if (!declared) {
        spectrum.warnings.push_back("no ##NPOINTS; the " + readText + " values in the data are read");
        return;
    }
    if (declared->value == read)
        return;
    // The count as the file writes it: a count beyond the limit is not the limit.
    const std::string declaredText(declared->text);
    // Written with additions because these counts are unsigned and a subtraction could wrap. With
    // 16385 values, a declared 16384 is accepted and 16383 is not.
    if (declared->value + 1 == read || read + 1 == declared->value) {
        // A writer's known slip; the values themselves are complete.
        spectrum.warnings.push_back("##NPOINTS=" + declaredText + " but the data hold " + readText + " values; the " +
                                    readText + " values are read, spread from the first X to the last");
        return;
    }
    Fail(line, "##NPOINTS=" + declaredText + " but the data hold " + readText + " values");
}

// Sets the axis evenly from first to last, both ends included, for the intensities already stored,
// of which there must be at least two. Five values from 100 to 0 stand at 100, 75, 50, 25 and 0;
// the direction may be either.
void JcampFile::SpreadAxis(double first, double last, std::size_t line, MeasuredSpectrum& spectrum) const
{
    const std::size_t n = spectrum.intensity.size();
    if (first == last)
        Fail(line, "the first and the last X are the same, so the points have no axis");
    spectrum.frequency.resize(n);
    // Where long double is wider than double, the span of two very large ends stays finite and the
    // steps round less.
    const long double span = static_cast<long double>(last) - first;
    // Each point is computed from the first one and not from its neighbour, so rounding does not
    // add up along the axis.
    for (std::size_t i = 0; i < n; ++i)
        spectrum.frequency[i] = static_cast<double>(first + span * static_cast<long double>(i) / (n - 1));
    // Makes the last point exactly the declared value, whatever the division rounded to.
    spectrum.frequency[n - 1] = last;
}

// Must run after SpreadAxis and before ConvertUnits, as it compares the lines' X values with an
// axis that is still in the file's units.
void JcampFile::CheckLineStarts(const LineStarts& starts, double xFactor, MeasuredSpectrum& spectrum) const
{
    // Point numbers where X values belong: harmless, as the axis comes from FIRSTX and LASTX, but the
    // writer may have got the axis wrong as well, so the user hears of it. An axis that itself runs
    // over the point numbers is not that mistake.
    const auto& x = spectrum.frequency;
    const double n = static_cast<double>(x.size());
    std::string counted;
    // The first line starts at index 0, so firstSum is simply its X value. For 100 points, a count
    // down begins at 100 if it ends at 1, or at 99 if it ends at 0.
    if (starts.countFromZero || starts.countFromOne)
        counted = std::string("up from ") + (starts.countFromZero ? "0" : "1");
    else if (starts.countDown && (starts.firstSum == n || starts.firstSum == n - 1))
        counted = "down from " + FormatShortest(starts.firstSum);
    // One line is too little to show a pattern, and the last test guards the index used below.
    if (starts.lines < 2 || counted.empty() || starts.lastIndex >= x.size())
        return;
    const double step = std::abs(x.back() - x.front()) / (n - 1);
    // With 100 points from 0 to 99 the step is 1, and a last line that starts with 90 at index 90
    // agrees with the axis, so nothing is reported.
    if (std::abs(starts.lastX * xFactor - x[starts.lastIndex]) <= step / 2)
        return;
    spectrum.warnings.push_back("the X values at the line starts are point numbers (counting " + counted +
                                "), not X values; the axis is built from ##FIRSTX, ##LASTX and the number of "
                                "values");
}

// Turns the axis into Hz in place. meta.xUnits goes on naming the file's unit, by which
// PlaceOnShiftScale later recognises a file written in ppm.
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
    if (!(*megahertz > 0))
        Fail(Find(block, ".OBSERVEFREQUENCY")->line, "##.OBSERVE FREQUENCY must be above 0 MHz");
    for (double& x : spectrum.frequency) {
        // For example, 7.26 ppm at 400 MHz is 2904 Hz.
        x *= *megahertz; // ppm of the spectrometer frequency in MHz is Hz
        if (!std::isfinite(x))
            Fail(line, "a frequency is beyond the range of the program's numbers");
    }
}

// Runs before the data are read. A malformed observe frequency throws, because the axis and the
// ppm scale depend on it, while a malformed temperature only gives a warning.
void JcampFile::FillMetadata(int block, MeasuredSpectrum& spectrum) const
{
    SpectrumMetadata& meta = spectrum.meta;
    meta.title = Text(block, "TITLE");
    meta.nucleus = Text(block, ".OBSERVENUCLEUS");
    meta.origin = Text(block, "ORIGIN");
    meta.owner = Text(block, "OWNER");
    meta.dataType = Text(block, "DATATYPE");
    meta.sourceFile = fileName_;
    meta.format = "JCAMP-DX";
    if (const Record* record = Find(block, ".OBSERVEFREQUENCY"))
        meta.observeFrequencyMHz = Number(*record);
    // ##TEMPERATURE is the JCAMP core label, in degrees Celsius; Bruker writes its $TE in kelvin.
    for (const auto& [label, unit] :
         {std::pair{"TEMPERATURE", Temperature::Unit::Celsius}, std::pair{"$TE", Temperature::Unit::Kelvin}}) {
        const Record* record = Find(block, label);
        // The first label with a readable number wins, so a ##TEMPERATURE that cannot be read
        // still lets ##$TE supply the value.
        if (!record || meta.temperature)
            continue;
        double value = 0;
        if (ReadFileNumber(record->value, value) == NumberReading::Number)
            meta.temperature = Temperature{value, unit, "##" + std::string(label)};
        else
            spectrum.warnings.push_back("##" + std::string(label) + "=" + std::string(record->value) +
                                        " is not a number; no temperature is given");
    }
}

// Tries the shift reference, then Bruker's offset, then the plain ratio of Hz to MHz. A reference
// that cannot be used gives a warning and the next one is tried. The axis must already be in Hz.
// Without an observe frequency above 0 the spectrum gets no ppm scale.
void JcampFile::PlaceOnShiftScale(int block, MeasuredSpectrum& spectrum) const
{
    const std::optional<double> megahertz = spectrum.meta.observeFrequencyMHz;
    if (!megahertz || !(*megahertz > 0))
        return;
    const std::vector<double>& hz = spectrum.frequency;
    PpmScale scale;
    scale.observeFrequencyMHz = *megahertz;

    // ##.SHIFT REFERENCE=(kind, compound, point number, shift): the shift of one point, numbered
    // from 1 in the order of the data. The JCAMP-DX way, and what a spectrometer's export states.
    if (const Record* reference = Find(block, ".SHIFTREFERENCE")) {
        const std::vector<std::string_view> items = List(*reference);
        double point = 0, shift = 0;
        // Only the third and fourth items are read as numbers; the kind and the compound may hold
        // anything, and items beyond the fourth are ignored.
        const bool form = items.size() >= 4 && ReadFileNumber(items[2], point) == NumberReading::Number &&
                          ReadFileNumber(items[3], shift) == NumberReading::Number && std::isfinite(shift);
        const std::string written = "##.SHIFT REFERENCE=" + std::string(reference->value);
        // The range test that follows is written as a negation, so that a point number that is NaN
        // is refused as well and never reaches the cast to an index.
        if (!form) {
            spectrum.warnings.push_back("line " + std::to_string(reference->line) + ": " + written +
                                        " is not (kind, compound, point number, shift); it is not used");
        } else if (!(point >= 1 && point <= static_cast<double>(hz.size()))) {
            spectrum.warnings.push_back("line " + std::to_string(reference->line) + ": " + written +
                                        " names a point the spectrum does not have (its points are 1 to " +
                                        std::to_string(hz.size()) + "); it is not used");
        } else {
            // A point number with a fraction lies between two points.
            const auto below = static_cast<std::size_t>(point - 1);
            // Point 2.5 gives below = 1 and a fraction of 0.5, which is halfway between hz[1] and
            // hz[2].
            const double fraction = point - 1 - static_cast<double>(below);
            // The last point has no neighbour to interpolate with; its fraction is 0, so its own
            // frequency is exact.
            scale.referenceHz = below + 1 < hz.size() ? hz[below] + fraction * (hz[below + 1] - hz[below]) : hz[below];
            scale.referencePpm = shift;
            scale.source =
                "##.SHIFT REFERENCE: point " + std::string(items[2]) + " at " + std::string(items[3]) + " ppm";
            spectrum.meta.ppmScale = scale;
            return;
        }
    }
    // Bruker's processing parameter OFFSET: the shift of the spectrum's first (highest-frequency) point.
    if (const Record* offset = Find(block, "$OFFSET")) {
        double shift = 0;
        if (ReadFileNumber(offset->value, shift) == NumberReading::Number && std::isfinite(shift)) {
            // The highest frequency is searched for and not taken from the front, because the file
            // may store its points in ascending order.
            scale.referenceHz = *std::max_element(hz.begin(), hz.end());
            scale.referencePpm = shift;
            scale.source = "Bruker's ##$OFFSET: the first point at " + std::string(offset->value) + " ppm";
            spectrum.meta.ppmScale = scale;
            return;
        }
        spectrum.warnings.push_back("line " + std::to_string(offset->line) +
                                    ": ##$OFFSET=" + std::string(offset->value) + " is not a number; it is not used");
    }
    // No reference was usable, so the scale keeps its default reference values and the source text
    // tells the user what the shifts rest on.
    scale.source = NormalisedLabel(spectrum.meta.xUnits) == "PPM"
                       ? "the file's X values in ppm"
                       : "Hz / ##.OBSERVE FREQUENCY (the file gives no reference: 0 Hz is taken as 0 ppm)";
    spectrum.meta.ppmScale = scale;
}

// Reads a table that gives one X value for each line. The axis comes from ##FIRSTX and ##LASTX,
// and the units are converted last, because those two and the line starts are all in the file's
// units.
void JcampFile::ReadXyData(int block, const Record& data, MeasuredSpectrum& spectrum)
{
    TableForm form;
    // A table of pairs has a form that can be read, but it does not belong under ##XYDATA and is
    // refused here.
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
    // Used only to judge the line starts; ##FIRSTX and ##LASTX are taken as they stand, without a
    // factor.
    const double xFactor = Factor(block, "XFACTOR").value_or(1);
    std::optional<double> yFactor = Factor(block, "YFACTOR");
    if (!yFactor) {
        spectrum.warnings.push_back("no ##YFACTOR; the values are read as they are written");
        yFactor = 1;
    }
    const Record* count = Find(block, "NPOINTS");
    std::optional<DeclaredCount> declared;
    if (count)
        declared = Count(count->value, count->line, "##NPOINTS", spectrum);
    // Filled by the decoder as it goes through the lines, then read by CheckLineStarts once the
    // axis exists.
    LineStarts starts;
    spectrum.intensity = DecodeXyData(data, *yFactor, starts);
    CheckPointCount(declared, spectrum.intensity.size(), data.line, spectrum);
    SpreadAxis(Number(*first), Number(*last), data.line, spectrum);
    CheckLineStarts(starts, xFactor, spectrum);
    ConvertUnits(block, units->value, units->line, spectrum);
}

// Every point brings its own X value, so no ##FIRSTX or ##LASTX is needed and both factors are
// applied to the pairs. A missing factor counts as 1 without a warning.
void JcampFile::ReadXyPoints(int block, const Record& data, MeasuredSpectrum& spectrum)
{
    if (NormalisedLabel(data.value) != "(XY..XY)")
        Fail(data.line, "##XYPOINTS=" + std::string(data.value) + " is not the form (XY..XY)");
    const Record* units = Find(block, "XUNITS");
    if (!units)
        Fail(data.line, "no ##XUNITS before the data");
    const Record* count = Find(block, "NPOINTS");
    std::optional<DeclaredCount> declared;
    if (count)
        declared = Count(count->value, count->line, "##NPOINTS", spectrum);
    ReadPairs(data, Factor(block, "XFACTOR").value_or(1), Factor(block, "YFACTOR").value_or(1), spectrum);
    CheckPointCount(declared, spectrum.intensity.size(), data.line, spectrum);
    ConvertUnits(block, units->value, units->line, spectrum);
}

// Here the labels hold lists with one item for each column. The symbols in a page's table form are
// looked up in ##SYMBOL, and the positions found there select the units, factors and ends from the
// other lists.
void JcampFile::ReadNtuples(int block, MeasuredSpectrum& spectrum)
{
    const std::vector<Record>& records = blocks_[block].records;
    const Record* symbols = Find(block, "SYMBOL");
    const Record* names = Find(block, "VARNAME");
    // Find cannot return null for NTUPLES: ReadBlock comes here only for a block with a data label
    // that is neither ##XYDATA nor ##XYPOINTS.
    if (!symbols)
        Fail(Find(block, "NTUPLES")->line, "an ##NTUPLES table needs ##SYMBOL to name its columns");
    // The columns by symbol and their variables' names, each read once: a table may have many
    // columns and many pages.
    std::unordered_map<std::string, std::size_t> columns;
    const std::vector<std::string_view> symbolList = List(*symbols);
    // If a symbol occurs twice, emplace keeps the first column.
    for (std::size_t k = 0; k < symbolList.size(); ++k)
        columns.emplace(NormalisedLabel(symbolList[k]), k);
    const std::vector<std::string_view> nameList = names ? List(*names) : std::vector<std::string_view>();
    const auto column = [&](const std::string& symbol) -> std::optional<std::size_t> {
        const auto found = columns.find(symbol);
        return found == columns.end() ? std::nullopt : std::optional<std::size_t>(found->second);
    };
    // Returns the record only if its item k exists and is not empty, so a list that is too short
    // is treated like a missing label. Callers may then index the list without a further check.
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
    // Tells a page's own ##NPOINTS from one that belongs to the block, and keeps tables after
    // ##END NTUPLES out.
    bool inPage = false;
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
    // A page known to be the real part ends the search. Until one is found, the first page not
    // marked as imaginary is kept as a fallback. The pointer into pages holds, as no page is added
    // any more.
    for (const Page& page : pages) {
        if (!page.table)
            continue;
        const auto k = column(page.form.y);
        // Stays empty when the column has no name in ##VAR_NAME; the symbol alone then decides.
        const std::string name = k && *k < nameList.size() ? NormalisedLabel(nameList[*k]) : std::string();
        if (name.find("REAL") != std::string::npos || (name.empty() && page.form.y == "R")) {
            chosen = &page;
            break;
        }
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
    const auto numberAt = [&](std::string_view label, std::size_t k) -> std::optional<double> {
        const Record* record = item(label, k);
        if (!record)
            return std::nullopt;
        // A copy of the record cut down to the one item, so that Number can be used and an error
        // still gives the right label and line.
        Record one = *record;
        one.value = List(*record)[k];
        return Number(one);
    };
    const Record* units = item("UNITS", *xColumn);
    if (!units)
        Fail(page.table->line, "no ##UNITS for the X column " + page.form.x);
    // The temporary list is gone after this statement, but its items are views into the file's
    // text, which remains.
    const std::string_view unitText = List(*units)[*xColumn];

    std::optional<DeclaredCount> declared;
    // The page's own count is preferred to the ##VAR_DIM entry of the Y column; with neither,
    // CheckPointCount gives a warning.
    if (page.points)
        declared = Count(page.points->value, page.points->line, "##NPOINTS", spectrum);
    else if (const Record* dims = item("VARDIM", *yColumn))
        declared = Count(List(*dims)[*yColumn], dims->line, "##VAR_DIM", spectrum);

    const auto factor = [&](std::size_t k, const std::string& symbol) {
        // An item that is missing or empty means a factor of 1, while a written 0 is refused.
        const std::optional<double> value = numberAt("FACTOR", k);
        if (value && *value == 0)
            Fail(Find(block, "FACTOR")->line,
                 "the ##FACTOR of the column " + symbol + " is 0, which would make every value 0; a factor is not 0");
        return value.value_or(1);
    };
    const double xFactor = factor(*xColumn, page.form.x);
    const double yFactor = factor(*yColumn, page.form.y);
    // Pairs carry their X values, so only the other form needs ##FIRST and ##LAST, and only for
    // pairs does the X factor scale the axis.
    if (page.form.pairs) {
        ReadPairs(*page.table, xFactor, yFactor, spectrum);
        CheckPointCount(declared, spectrum.intensity.size(), page.table->line, spectrum);
    } else {
        const std::optional<double> first = numberAt("FIRST", *xColumn);
        const std::optional<double> last = numberAt("LAST", *xColumn);
        if (!first || !last)
            Fail(page.table->line, "no ##FIRST and ##LAST for the X column " + page.form.x +
                                       ": the points cannot be placed on a frequency axis");
        LineStarts starts;
        spectrum.intensity = DecodeXyData(*page.table, yFactor, starts);
        CheckPointCount(declared, spectrum.intensity.size(), page.table->line, spectrum);
        SpreadAxis(*first, *last, page.table->line, spectrum);
        CheckLineStarts(starts, xFactor, spectrum);
    }
    ConvertUnits(block, unitText, units->line, spectrum);
}

// The order matters: the metadata must be there before PlaceOnShiftScale, which takes the observe
// frequency from them, and the axis must be in Hz by then. If a block has several kinds of data,
// ##XYDATA is preferred to ##XYPOINTS, and both to ##NTUPLES.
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
    PlaceOnShiftScale(block, spectrum);
    return spectrum;
}

// Returns the first block that is a 1D spectrum and looks at none after it. Other kinds are only
// remembered, so that an FID or a peak table ahead of the spectrum does no harm; if no spectrum
// turns up, they supply the reason for the refusal.
MeasuredSpectrum JcampFile::Read()
{
    SplitIntoBlocks();
    bool sawFid = false, sawPeaks = false;
    const Record* multidimensional = nullptr;
    for (int block = 0; block < static_cast<int>(blocks_.size()); ++block) {
        const Record* cause = nullptr;
        switch (KindOf(block, cause)) {
        case BlockKind::NoData:
            break;
        case BlockKind::PeakTable:
            sawPeaks = true;
            break;
        case BlockKind::Fid:
            sawFid = true;
            break;
        case BlockKind::Multidimensional:
            // Keeps the first cause, so the message points to the earliest such block.
            multidimensional = multidimensional ? multidimensional : cause;
            break;
        case BlockKind::Spectrum: {
            MeasuredSpectrum spectrum = ReadBlock(block);
            const Record* version = Find(block, "JCAMPDX");
            double number = 0;
            // Only the text before the first blank is read as the version, so a remark after the
            // number does not spoil it.
            const std::string_view versionText = version ? version->value.substr(0, version->value.find(' ')) : "";
            if (!version)
                warnings_.push_back("no ##JCAMP-DX version label");
            else if (ReadFileNumber(versionText, number) != NumberReading::Number || number < 4 || number >= 7)
                warnings_.push_back("JCAMP-DX version " + std::string(version->value) +
                                    " is not one this reader knows (4.24, 5.x, 6.0); read as those are");
            // The warnings about the file go in front of those that arose while decoding the
            // block.
            spectrum.warnings.insert(spectrum.warnings.begin(), warnings_.begin(), warnings_.end());
            return spectrum;
        }
        }
    }
    // Told apart from the labels alone: a 2D spectrum of many megabytes is refused without decoding it.
    if (multidimensional)
        RefuseMultidimensional(*multidimensional);
    if (sawFid)
        Fail(0, "this is an NMR FID (a free induction decay, the signal in time), not a spectrum; "
                "open the spectrum transformed from it");
    if (sawPeaks)
        Fail(0, "this file holds only a peak table, a list of lines, not a spectrum's line shape");
    Fail(0, "no spectrum data (##XYDATA, ##XYPOINTS or ##NTUPLES) in the file");
}

} // namespace

// A byte order mark would keep the first line from starting with "##", and its ##TITLE= would be
// lost, so it is removed first. The reader only refers to its two arguments, which live until Read
// has returned the finished spectrum.
MeasuredSpectrum ParseJcampSpectrum(std::string_view content, const std::string& fileName)
{
    return JcampFile(WithoutByteOrderMark(content), fileName).Read();
}

} // namespace velq
