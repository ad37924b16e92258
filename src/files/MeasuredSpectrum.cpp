/*
 * Chooses the reader for a path or a text and hands back the spectrum that reader makes. A path is
 * judged as a folder first, then by file name, then by content, with two-column text as the
 * fallback for whatever no test claimed. The remaining functions work on finished data: one
 * describes a spectrum's ppm scale, the others turn a constant table of formats into a dialog
 * filter.
 */
#include "files/MeasuredSpectrum.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "files/BrukerReader.h"
#include "files/FileErrors.h"
#include "files/JcampReader.h"
#include "files/NmrPipeReader.h"
#include "files/SafeFile.h"
#include "files/TextEncoding.h"
#include "files/TwoColumnReader.h"
#include "text/NumberText.h"

namespace velq {

namespace {

namespace fs = std::filesystem;

// The files of a Bruker experiment other than the 1r, by name: opened, each says what it is.
void RefuseBrukerFileByName(const std::string& path, const std::string& name)
{
    // The match is exact and case-sensitive: "fid.txt" goes on to the content tests.
    if (name == "fid")
        ThrowFileFormatError(path, 0,
                             "raw data only (an fid is the signal before processing): process the spectrum first, "
                             "then open the experiment folder or its pdata/N/1r");
    if (name == "ser" || name == "2rr" || name == "2ri" || name == "2ir" || name == "2ii")
        ThrowFileFormatError(path, 0, "this is 2D data (" + name + "), and VELQ reads 1D spectra");
}

} // namespace

bool LooksLikeJcamp(std::string_view content)
{
    // Any line, not only the first: some writers put blank lines or "$$" comments in front.
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = WithoutByteOrderMark(content.substr(start, end - start));
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // The '=' is required so that a plain "##" heading above two columns does not count as a
        // label.
        if (line.starts_with("##") && line.find('=') != std::string_view::npos)
            return true;
        // With CR LF endings this lands on the LF and yields one empty line, which matches
        // nothing.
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
    // A folder is a Bruker experiment (status does not open anything, so a FIFO cannot block here).
    std::error_code error;
    // The error_code overload reports a missing path as a status instead of throwing, so such a
    // path falls through to the read below.
    if (fs::is_directory(fs::status(path, error)))
        return ReadBrukerFolder(path);
    const std::string name = fs::path(path).filename().string();
    if (fs::is_regular_file(fs::status(path, error)))
        RefuseBrukerFileByName(path, name);
    if (name == "1r")
        return ReadBruker1r(path);
    const std::string content = ReadRegularFile(path, kMaxSpectrumFileBytes);
    if (LooksLikeZip(content))
        return ParseBrukerZip(content, path);
    // Both binary tests must precede the text parser, which turns nothing away: what is not
    // JCAMP-DX goes to the two-column reader.
    if (LooksLikeNmrPipe(content))
        return ParseNmrPipeSpectrum(content, path);
    return ParseMeasuredSpectrum(content, path);
}

std::string PpmScaleText(const MeasuredSpectrum& spectrum, char decimalSeparator)
{
    const std::optional<PpmScale>& scale = spectrum.meta.ppmScale;
    // An empty axis has to leave here, since front() and back() below need a point.
    if (!scale || spectrum.frequency.empty())
        return {};
    // Every digit the double needs, as --read prints its numbers for other programs to read back.
    const auto shift = [&](double hz) {
        std::string text = FormatShortest(scale->PpmOf(hz));
        // Only the numbers change: with ',' a shift of 9.007667 becomes "9,007667", while the
        // source text keeps its '.'.
        std::replace(text.begin(), text.end(), '.', decimalSeparator);
        return text;
    };
    return scale->source + "; from " + shift(spectrum.frequency.front()) + " ppm to " +
           shift(spectrum.frequency.back()) + " ppm";
}

const std::vector<SpectrumFileFormat>& SpectrumFileFormats()
{
    static const std::vector<SpectrumFileFormat> formats = {
        {"JCAMP-DX", {"*.jdx", "*.dx", "*.jcamp"}},
        {"Bruker processed 1D", {"1r", "*.zip"}},
        {"NMRPipe 1D", {"*.ft", "*.ft1", "*.ft2"}},
        {"Two columns", {"*.csv", "*.txt", "*.tsv", "*.dat"}},
    };
    return formats;
}

std::string SpectrumFileFilter()
{
    std::string all, each;
    for (const SpectrumFileFormat& format : SpectrumFileFormats()) {
        std::string patterns;
        for (const std::string& pattern : format.patterns) {
            patterns += (patterns.empty() ? "" : " ") + pattern;
            all += (all.empty() ? "" : " ") + pattern;
        }
        // The separator goes in front, so the entries can follow the combined one directly: the
        // second format adds ";;Bruker processed 1D (1r *.zip)".
        each += ";;" + format.name + " (" + patterns + ")";
    }
    return "Spectra (" + all + ")" + each + ";;All files (*)";
}

} // namespace velq
