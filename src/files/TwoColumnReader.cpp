#include "files/TwoColumnReader.h"

#include <algorithm>
#include <array>
#include <optional>

#include "files/FileErrors.h"
#include "files/NumberFields.h"
#include "files/TextEncoding.h"
#include "text/Blanks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// How the two numbers of a line are separated; fixed by the first data line.
enum class Layout { Semicolon, Comma, Blanks };

const char* LayoutName(Layout layout)
{
    switch (layout) {
    case Layout::Semicolon:
        return "a semicolon";
    case Layout::Comma:
        return "a comma";
    case Layout::Blanks:
        return "blanks or tabs";
    }
    return "";
}

// One field as a number: blanks and a pair of double quotes around it (some spreadsheets quote every
// field) are dropped; with commaDecimal a ',' is read as the decimal mark.
NumberReading FieldValue(std::string_view field, bool commaDecimal, double& value)
{
    field = Trimmed(field);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
        field = Trimmed(field.substr(1, field.size() - 2));
    if (!commaDecimal || field.find(',') == std::string_view::npos)
        return ReadFileNumber(field, value);
    std::string copy(field);
    // Every comma is replaced, so "-1,0000E+01" becomes "-1.0000E+01" and reads as -10, while
    // "1,234,5" ends up with two marks and is not a number.
    for (char& c : copy)
        if (c == ',')
            c = '.';
    return ReadFileNumber(copy, value);
}

struct LineReading {
    NumberReading status = NumberReading::NotNumber;
    std::array<double, 3> values{};
    std::size_t count = 0; // 2, or 3 with the intensity's standard deviation
};

// The line's fields in the layout, if it has two or three (empty fields at the end of a separated
// line, as spreadsheets write for empty columns, do not count).
struct LineFields {
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
};
std::optional<LineFields> SplitFields(std::string_view line, Layout layout)
{
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
    if (layout == Layout::Blanks) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && IsBlank(line[i]))
                ++i;
            if (i == line.size())
                break;
            const std::size_t start = i;
            while (i < line.size() && !IsBlank(line[i]))
                ++i;
            if (count == 3)
                return std::nullopt;
            fields[count++] = line.substr(start, i - start);
        }
    } else {
        const char separator = layout == Layout::Semicolon ? ';' : ',';
        while (!line.empty() && (IsBlank(line.back()) || line.back() == separator))
            line.remove_suffix(1);
        std::size_t start = 0;
        while (true) {
            const std::size_t end = line.find(separator, start);
            if (count == 3)
                return std::nullopt;
            fields[count++] = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
    }
    if (count < 2)
        return std::nullopt;
    return LineFields{fields, count};
}

LineReading ReadLine(std::string_view line, Layout layout)
{
    LineReading reading;
    const auto fields = SplitFields(line, layout);
    if (!fields)
        return reading;
    const bool commaDecimal = layout != Layout::Comma;
    reading.count = fields->count;
    for (std::size_t k = 0; k < fields->count; ++k) {
        reading.status = FieldValue(fields->fields[k], commaDecimal, reading.values[k]);
        if (reading.status != NumberReading::Number)
            return reading;
    }
    return reading;
}

// The layout a first data line is written in: a semicolon wins; then a comma that leaves two
// numbers; otherwise blanks (where a comma can only be a decimal mark).
Layout GuessLayout(std::string_view line)
{
    if (line.find(';') != std::string_view::npos)
        return Layout::Semicolon;
    // "10,5" reads as 10 and 5 and gives Comma. "1,5 2,5" splits into three fields at its commas,
    // so it falls to Blanks and reads as 1.5 and 2.5. TooLarge also counts as a match, so that
    // such a line ends in the range error.
    if (line.find(',') != std::string_view::npos && ReadLine(line, Layout::Comma).status != NumberReading::NotNumber)
        return Layout::Comma;
    return Layout::Blanks;
}

} // namespace

MeasuredSpectrum ParseTwoColumnSpectrum(std::string_view content, const std::string& fileName)
{
    // A byte-order mark in front of the first line would make it a header line, and its point lost.
    content = WithoutByteOrderMark(content);
    MeasuredSpectrum spectrum;
    spectrum.meta.xUnits = "HZ";
    spectrum.meta.sourceFile = fileName;
    spectrum.meta.format = "two columns";
    std::optional<Layout> layout;
    std::size_t firstDataLine = 0;
    std::size_t columns = 0; // of the first data line: 2, or 3 with standard deviations

    std::size_t lineNumber = 0;
    std::size_t position = 0;
    while (position < content.size()) {
        ++lineNumber;
        std::size_t end = position;
        while (end < content.size() && content[end] != '\n' && content[end] != '\r')
            ++end;
        const std::string_view line = Trimmed(content.substr(position, end - position));
        position = end + (end + 1 < content.size() && content[end] == '\r' && content[end + 1] == '\n' ? 2 : 1);

        if (line.empty() || line.front() == '#')
            continue;
        const Layout used = layout.value_or(GuessLayout(line));
        const LineReading reading = ReadLine(line, used);
        if (reading.status == NumberReading::TooLarge)
            ThrowFileFormatError(fileName, lineNumber, "a number beyond the range of the program's numbers");
        if (reading.status == NumberReading::NotNumber) {
            if (!layout)
                continue; // a header line before the data
            ThrowFileFormatError(fileName, lineNumber,
                                 std::string("expected two numbers (frequency in Hz and intensity) separated by ") +
                                     LayoutName(*layout) + ", not " + QuotedExcerpt(line));
        }
        layout = used;
        if (firstDataLine == 0) {
            firstDataLine = lineNumber;
            columns = reading.count;
        } else if (reading.count != columns) {
            ThrowFileFormatError(fileName, lineNumber,
                                 columns == 3 ? "expected three numbers (frequency in Hz, intensity and its standard "
                                                "deviation), as the first data line has, not " +
                                                    QuotedExcerpt(line)
                                              : "expected two numbers (frequency in Hz and intensity), as the first "
                                                "data line has, not " +
                                                    QuotedExcerpt(line));
        }
        if (reading.count == 3 && !(reading.values[2] > 0))
            ThrowFileFormatError(fileName, lineNumber,
                                 "the standard deviation of the intensity (the third number) must be above 0, not " +
                                     FormatShortest(reading.values[2]));
        if (spectrum.frequency.size() == kMaxSpectrumPoints)
            ThrowFileFormatError(fileName, lineNumber,
                                 "more than " + std::to_string(kMaxSpectrumPoints) +
                                     " points, the most a spectrum may have");
        spectrum.frequency.push_back(reading.values[0]);
        spectrum.intensity.push_back(reading.values[1]);
        if (reading.count == 3)
            spectrum.sigma.push_back(reading.values[2]);
    }
    if (spectrum.frequency.size() < 2)
        ThrowFileFormatError(fileName, 0,
                             spectrum.frequency.empty() ? "no line with two numbers (frequency in Hz and intensity)"
                                                        : "only one point; a spectrum needs at least two");

    // Points that all lie at one frequency are no spectrum (a column of a repeated value, or the
    // wrong column taken for the frequency); there is no axis to draw or fit them on.
    const auto& frequency = spectrum.frequency;
    if (std::all_of(frequency.begin(), frequency.end(), [&](double f) { return f == frequency.front(); }))
        ThrowFileFormatError(fileName, firstDataLine,
                             "every point at one frequency (" + FormatShortest(frequency.front()) +
                                 " Hz), so the points have no frequency axis");

    bool increasing = true, decreasing = true;
    for (std::size_t i = 1; i < spectrum.frequency.size(); ++i) {
        increasing = increasing && spectrum.frequency[i] > spectrum.frequency[i - 1];
        decreasing = decreasing && spectrum.frequency[i] < spectrum.frequency[i - 1];
    }
    if (!increasing && !decreasing)
        spectrum.warnings.push_back("the frequencies neither only increase nor only decrease");
    return spectrum;
}

} // namespace velq
