#pragma once
// The computed spectrum as a JCAMP-DX 5.01 file, for other NMR programs and for comparing with
// measured spectra. The file begins:
//
//     ##TITLE=AB quartet
//     ##JCAMP-DX=5.01
//     ##DATA TYPE=NMR SPECTRUM
//     ##DATA CLASS=XYDATA
//     ##ORIGIN=VELQ
//     ##OWNER=
//     $$ FNORM = 1
//     ... (the 17 parameters the spectrum was computed with)
//     ##XUNITS=HZ
//     ##YUNITS=ARBITRARY UNITS
//     ##XFACTOR=1
//     ##YFACTOR=4.2847e-14
//     ##FIRSTX=-10
//     ##LASTX=10
//     ##DELTAX=0.01
//     ##NPOINTS=2001
//     ##FIRSTY=8.5691e-05
//     ##XYDATA=(X++(Y..Y))
//     -10 1999975341 2000001130 ...
//     ##END=
//
// The ordinates are integers (AFFN) that YFACTOR turns back into intensities: YFACTOR is the largest
// magnitude over 2e9, so each value keeps about nine and a half significant digits of the largest and
// stays within a 32-bit integer, which every reader takes. Each line starts with the frequency of its
// first point (XFACTOR 1) and is at most 80 characters long. Every real number is written with '.'
// and the fewest digits that read back to the same double. Points are in sweep order, so a sweep with
// a negative FINC has FIRSTX > LASTX.
#include <span>
#include <string>

#include "calc/CalculationState.h"
#include "input/Parameters.h"

namespace velq {

// The largest magnitude of an ordinate in the file.
inline constexpr double kJcampOrdinateRange = 2e9;
inline constexpr std::size_t kJcampLineLength = 80;

// The file's text. The title is written on one line (line breaks become blanks; an empty title
// becomes "VELQ spectrum"). Throws std::invalid_argument for spans of different or zero length, or a
// value that is not finite (a completed Calculate stores only finite ones).
std::string JcampSpectrumText(std::span<const double> frequency, std::span<const double> intensity,
                              const SimulationParameters& parameters, const std::string& title);

// The points 0 to calc.PointCount of the last completed Calculate, with the parameters it read,
// written with WriteFileAtomically: throws FileAccessError.
void WriteJcampSpectrum(const std::string& path, const CalculationState& calc, const SimulationParameters& parameters,
                        const std::string& title);

} // namespace velq
