/*
 * Decides from the text alone which of two parsers gets a spectrum, and hands the file name on to
 * it. Reading from disk goes through the same choice.
 */
#include "files/MeasuredSpectrum.h"

#include "files/JcampReader.h"
#include "files/SafeFile.h"
#include "files/TwoColumnReader.h"

namespace velq {

bool LooksLikeJcamp(std::string_view content)
{
    // Any line, not only the first: some writers put blank lines or "$$" comments in front.
    std::size_t start = 0;
    while (start < content.size()) {
        // CR LF ends a line twice; the empty line in between matches nothing.
        std::size_t end = content.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = content.substr(start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Both marks must share a line, so a two-column file headed "## run 3" still counts as
        // two-column text.
        if (line.starts_with("##") && line.find('=') != std::string_view::npos)
            return true;
        start = end + 1;
    }
    return false;
}

MeasuredSpectrum ParseMeasuredSpectrum(std::string_view content, const std::string& fileName)
{
    return LooksLikeJcamp(content) ? ParseJcampSpectrum(content, fileName) : ParseTwoColumnSpectrum(content, fileName);
}

MeasuredSpectrum ReadMeasuredSpectrum(const std::string& path)
{
    return ParseMeasuredSpectrum(ReadRegularFile(path, kMaxSpectrumFileBytes), path);
}

} // namespace velq
