#pragma once
// NMRPipe 1D spectra: a header of 512 32-bit floats, then the data as 32-bit floats.
//
// The header is read by its word numbers (NMRPipe's fdatap.h): FDFLTORDER (2) holds 2.345 in the
// file's byte order, which tells little from big endian; FDDIMCOUNT (9) must be 1; FDSIZE (99) is
// the number of points; FDQUADFLAG (106) is 1 for real data, 0 for complex data, whose real points
// come first; FDF2FTFLAG (220) is 1 in the frequency domain; FDF2SW (100) is the spectral width in
// Hz, FDF2OBS (119) the observe frequency in MHz, FDF2ORIG (101) the frequency of the last point in
// Hz, counted from 0 ppm; FDF2LABEL (16, 8 characters) names the nucleus. Point i of n lies at
//     Hz[i] = FDF2ORIG + (n - 1 - i) FDF2SW / n,   ppm = Hz / FDF2OBS.
//
// Refused naming the file: not an NMRPipe header, 2D and higher data, time-domain data, a width or
// frequency not above 0, a size that disagrees with the file's, a value that is not finite.
#include <string>
#include <string_view>

#include "files/MeasuredSpectrum.h"

namespace velq {

inline constexpr std::size_t kNmrPipeHeaderBytes = 512 * 4;

// Whether the bytes begin with an NMRPipe header (FDMAGIC 0 and FDFLTORDER 2.345, either byte order).
bool LooksLikeNmrPipe(std::string_view bytes);

// Throws FileFormatError naming fileName.
MeasuredSpectrum ParseNmrPipeSpectrum(std::string_view bytes, const std::string& fileName);

} // namespace velq
