#pragma once
// A measured spectrum read from a file, to be shown beside the computed one and fitted: points in
// the file's order, frequencies in Hz, and what the file says about the measurement.
//
// ReadMeasuredSpectrum is the one entry for every format, told apart by content, not by the name:
// - a folder: a Bruker experiment folder or its pdata/N folder; a file named 1r: Bruker's processed
//   spectrum (see BrukerReader.h); a zip archive: a zipped Bruker experiment;
// - an NMRPipe 1D spectrum (its header's byte-order mark), see NmrPipeReader.h;
// - JCAMP-DX (a line "##LABEL=..."): 1D NMR spectra of versions 4.24, 5.x and 6.0, see JcampReader.h;
// - two-column text: frequency (Hz) and intensity on each line, see TwoColumnReader.h.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velq {

// A refused spectrum beyond this many points says so; it is far beyond any NMR spectrum.
inline constexpr std::size_t kMaxSpectrumPoints = 10'000'000;
// A file larger than this is refused before it is read (a JCAMP-DX file of kMaxSpectrumPoints in
// plain AFFN with wide columns is about this large).
inline constexpr std::size_t kMaxSpectrumFileBytes = std::size_t{512} << 20;

// The spectrometer's chemical-shift scale of a spectrum whose axis is in Hz:
//     ppm = referencePpm + (Hz - referenceHz) / observeFrequencyMHz,
// one point of the axis whose shift the file states, and the observe frequency for the rest. A file
// in Hz need not count its Hz from 0 ppm (a Bruker JCAMP-DX export counts from its last point), so
// Hz / MHz alone would put every line off by the same amount.
struct PpmScale {
    double observeFrequencyMHz = 0; // above 0
    double referenceHz = 0;
    double referencePpm = 0;
    // Where the scale comes from, for the file summary: "##.SHIFT REFERENCE: point 1 at 9.007667 ppm".
    std::string source;

    double PpmOf(double hz) const { return referencePpm + (hz - referenceHz) / observeFrequencyMHz; }
    double HzOf(double ppm) const { return referenceHz + (ppm - referencePpm) * observeFrequencyMHz; }
};

// The sample temperature as the file gives it: the number and its unit as written, and where in the
// file it stands ("##TEMPERATURE", "##$TE", "acqus TE"), for a series report to say.
struct Temperature {
    enum class Unit { Kelvin, Celsius };
    double value = 0;
    Unit unit = Unit::Kelvin;
    std::string source;

    double InKelvin() const { return unit == Unit::Kelvin ? value : value + 273.15; }
};

struct SpectrumMetadata {
    std::string title;                         // ##TITLE; empty for a two-column file
    std::string nucleus;                       // ##.OBSERVE NUCLEUS, "^1H"
    std::optional<double> observeFrequencyMHz; // ##.OBSERVE FREQUENCY
    std::optional<PpmScale> ppmScale;          // wherever the observe frequency is known
    std::optional<Temperature> temperature;    // ##TEMPERATURE (degrees C) or Bruker's ##$TE (K)
    std::string origin;                        // ##ORIGIN
    std::string owner;                         // ##OWNER
    std::string dataType;                      // ##DATA TYPE, "NMR SPECTRUM"
    std::string xUnits;                        // the file's X units as written: "HZ", "PPM"; "HZ" for two columns
    std::string sourceFile;                    // the path the spectrum was read from
    std::string format;                        // "JCAMP-DX", "Bruker processed 1D (1r)", "NMRPipe", "two columns"
};

struct MeasuredSpectrum {
    std::vector<double> frequency; // Hz, in the file's order (a decreasing axis stays decreasing)
    std::vector<double> intensity; // same length, at least 2 points, all finite
    // The standard deviation of each intensity where the file gives one (a third column of a
    // two-column file), all positive; empty where it gives none.
    std::vector<double> sigma;
    SpectrumMetadata meta;
    // What the file got wrong in a way the reading could mend, for the user to see: a point count
    // one off, a missing ##END, ...
    std::vector<std::string> warnings;
};

// Whether the text is JCAMP-DX: some line starts (after blanks) with "##" and has an '='.
bool LooksLikeJcamp(std::string_view content);

// Reads the file's text as JCAMP-DX or two-column text, whichever it looks like; fileName names the
// file in the messages and in meta.sourceFile. Throws FileFormatError.
MeasuredSpectrum ParseMeasuredSpectrum(std::string_view content, const std::string& fileName);

// Any of the formats above from the path a user gives: a folder, a 1r, a zip, an NMRPipe file, a
// JCAMP-DX or a two-column file. Every file is read without blocking (ReadRegularFile) and within its
// limit (kMaxSpectrumFileBytes for a file or zip, the spectrum's size for each entry of a zip).
// Throws FileAccessError or FileFormatError, each naming the file.
MeasuredSpectrum ReadMeasuredSpectrum(const std::string& path);

// Where the spectrum's ppm axis comes from and the shifts of its first and last points, for the file
// summaries of the window and of velq-batch --read: "##.SHIFT REFERENCE: point 1 at 9.007667 ppm; from
// 9.007667 ppm to -2.98 ppm", each shift the shortest text that reads back to its double, with
// decimalSeparator. Empty for a spectrum without a ppm scale.
std::string PpmScaleText(const MeasuredSpectrum& spectrum, char decimalSeparator);

// The formats the readers know, with the file patterns that name them, for an open dialog's filter.
// A Bruker experiment folder has no pattern: a dialog that opens folders too is needed for it.
struct SpectrumFileFormat {
    std::string name;                  // "JCAMP-DX"
    std::vector<std::string> patterns; // "*.jdx", "1r"
};
const std::vector<SpectrumFileFormat>& SpectrumFileFormats();

// The table as a file dialog's filter: "Spectra (*.jdx ... *.dat);;JCAMP-DX (*.jdx *.dx *.jcamp);;...;;All
// files (*)" (Qt's syntax, which most dialogs share).
std::string SpectrumFileFilter();

} // namespace velq
