#pragma once
// Bruker processed 1D spectra: what TopSpin (and XWIN-NMR before it) stores in an experiment folder.
//
//     20/acqus            acquisition parameters: TE (sample temperature, K), SFO1, BF1, NUC1
//     20/fid              the raw signal (not read: a spectrum must be processed first)
//     20/pdata/1/procs    processing parameters: SI, SF, OFFSET, SW_p, NC_proc, BYTORDP, DTYPP, STSR, STSI, AXNUC
//     20/pdata/1/1r       the real part of the spectrum, binary
//     20/pdata/1/title    the title, text
//
// Opened as the experiment folder (its lowest-numbered pdata/N holding a 1r), a pdata/N folder, the 1r
// file itself, or a zip archive of one experiment folder (at any depth inside; macOS's __MACOSX
// copies are passed over).
//
// The 1r holds SI values (or STSI of them where a strip STSR..STSR+STSI-1 of the transform was
// stored): 32-bit integers (DTYPP 0) or 64-bit reals (DTYPP 2), little-endian (BYTORDP 0) or big-endian
// (BYTORDP 1), each to be multiplied by 2^NC_proc. The axis in ppm is
//     ppm[i] = OFFSET - i SW_p / (SF SI),
// OFFSET being a status parameter, the shift of the first point stored (for a stored strip, read as
// the strip's first point, with the spacing SW_p / SI of the whole transform), and Hz = ppm SF: the Hz
// count from 0 ppm.
//
// Refused with the file and the reason: raw data only (an fid or ser, no 1r: "process the spectrum
// first"), 2D data (2rr, proc2s, acqu2s, ser), a 1r whose size disagrees with SI (or STSI) and DTYPP,
// a missing or broken procs, a folder or zip that holds no experiment or several.
#include <optional>
#include <string>
#include <string_view>

#include "files/MeasuredSpectrum.h"

namespace velq {

// The bytes of one processed experiment, as read from a folder or a zip archive, with the names the
// messages give them.
struct BrukerProcessedFiles {
    std::string source;    // what the user opened: the folder, the 1r, the zip
    std::string procsName; // "coffee/20/pdata/1/procs"
    std::string procs;
    std::string dataName; // "coffee/20/pdata/1/1r"
    std::string data;
    std::string acqusName;
    std::optional<std::string> acqus; // missing: no temperature
    std::optional<std::string> title;
};

// Decodes the spectrum from the files' bytes. Throws FileFormatError naming the file at fault.
MeasuredSpectrum ParseBrukerProcessed(const BrukerProcessedFiles& files);

// An experiment folder or one of its pdata/N folders. Throws FileAccessError or FileFormatError.
MeasuredSpectrum ReadBrukerFolder(const std::string& path);

// The 1r file of a pdata/N folder, with the procs beside it and the acqus two folders up.
MeasuredSpectrum ReadBruker1r(const std::string& path);

// A zip archive of one experiment folder, its bytes read already; path names it.
MeasuredSpectrum ParseBrukerZip(std::string_view bytes, const std::string& path);

// Whether the bytes begin as a zip archive does (a local file header or an empty archive's end record).
bool LooksLikeZip(std::string_view bytes);

// Whether the folder is a Bruker experiment folder or one of its pdata/N folders.
bool IsBrukerFolder(const std::string& path);

} // namespace velq
