/*
 * Writes the points of a fit as CSV text and reads such text back. Both directions share the
 * header constant and the field order frequency, measured, fitted, residual, used, so a change to
 * one side must be made on the other. The reader throws at the first bad line and never returns
 * part of a table.
 */
#include "batch/FitTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "files/FileErrors.h"
#include "text/NumberText.h"

namespace velq {

namespace {

bool ReadNumber(std::string_view field, double& value)
{
    // std::from_chars stops at the first character it cannot use, so "1.5x" would pass as 1.5
    // without the test that end reached the end of the field.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return !field.empty() && error == std::errc() && end == field.data() + field.size();
}

} // namespace

std::string FitTableText(std::span<const OverlayPoint> points)
{
    std::string text(kFitTableHeader);
    text += '\n';
    text.reserve(text.size() + points.size() * 80);
    for (const OverlayPoint& point : points) {
        for (double value : {point.frequency, point.measured, point.fitted, point.residual}) {
            text += FormatShortest(value);
            text += ',';
        }
        text += point.used ? "1\n" : "0\n";
    }
    return text;
}

std::vector<OverlayPoint> ParseFitTable(std::string_view text, const std::string& fileName)
{
    std::vector<OverlayPoint> points;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line end is accepted. A carriage return stays part of the line, so
        // text with CR LF ends already fails at the header.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (lineNumber == 1) {
            if (line != kFitTableHeader)
                ThrowFileFormatError(fileName, 1, "the first line must be '" + std::string(kFitTableHeader) + "'");
            continue;
        }
        // Exactly four commas guarantee that the split below fills all five fields. An empty line
        // has none and is refused as well.
        if (std::count(line.begin(), line.end(), ',') != 4)
            ThrowFileFormatError(fileName, lineNumber, "expected five fields separated by commas");
        std::string_view fields[5];
        for (std::string_view& field : fields) {
            const std::size_t comma = line.find(',');
            field = line.substr(0, comma);
            line.remove_prefix(comma == std::string_view::npos ? line.size() : comma + 1);
        }
        OverlayPoint point;
        double* values[] = {&point.frequency, &point.measured, &point.fitted, &point.residual};
        for (int k = 0; k < 4; ++k)
            if (!ReadNumber(fields[k], *values[k]))
                ThrowFileFormatError(fileName, lineNumber, QuotedExcerpt(fields[k]) + " is not a number");
        // std::from_chars also accepts "nan" and "inf". The fitted value and the residual may be
        // such.
        if (!std::isfinite(point.frequency) || !std::isfinite(point.measured))
            ThrowFileFormatError(fileName, lineNumber, "the frequency and the measured value must be finite");
        if (fields[4] != "0" && fields[4] != "1")
            ThrowFileFormatError(fileName, lineNumber, "used must be 0 or 1");
        point.used = fields[4] == "1";
        points.push_back(point);
    }
    // Reached by an empty text or a lone header.
    if (points.empty())
        ThrowFileFormatError(fileName, 0, "no points");
    return points;
}

} // namespace velq
