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
//     ##.OBSERVE FREQUENCY=400.13        (for a spectrum made for a measured one)
//     ##.SHIFT REFERENCE=INTERNAL, , 1, 7.4996   (the measured spectrum's ppm at the first point)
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
// first point (XFACTOR 1) and is at most 80 characters long. Every real number is written with '.';
// the parameters and YFACTOR with the fewest digits that read back to the same double; the axis
// (FIRSTX, LASTX, the line starts) with the fewest digits within kJcampAxisTolerance of a point
// spacing, so that a sweep's repeated additions (1829.9999999998638) show as the sweep was typed
// (1830), and DELTAX within 1e-12 of itself. Points are in sweep order, so a sweep with a negative
// FINC has FIRSTX > LASTX. The title is the plot's title; its field's placeholder "Title for Plot"
// and an empty title give "VELQ spectrum".
#include <optional>
#include <span>
#include <string>

#include "calc/CalculationState.h"
#include "files/MeasuredSpectrum.h"
#include "input/Parameters.h"

namespace velq {

// The largest magnitude of an ordinate in the file.
inline constexpr double kJcampOrdinateRange = 2e9;
inline constexpr std::size_t kJcampLineLength = 80;
// How far an axis number may lie from the computed frequency, as a fraction of the point spacing: far
// below anything a spectrum resolves, far above a sweep's rounding.
inline constexpr double kJcampAxisTolerance = 1e-6;

// The file's text. The title is written on one line (line breaks become blanks; an empty title or the
// placeholder becomes "VELQ spectrum"). A spectrum made for a measured one passes the measured
// spectrum's ppm scale: its observe frequency and the shift of the first point are written as
// ##.OBSERVE FREQUENCY and ##.SHIFT REFERENCE, so that other programs overlay the two. Throws
// std::invalid_argument for spans of different or zero length, or a value that is not finite (a
// completed Calculate stores only finite ones).
std::string JcampSpectrumText(std::span<const double> frequency, std::span<const double> intensity,
                              const SimulationParameters& parameters, const std::string& title,
                              const std::optional<PpmScale>& measuredScale = std::nullopt);

// The points 0 to calc.PointCount of the last completed Calculate, with the parameters it read,
// written with WriteFileAtomically: throws FileAccessError.
void WriteJcampSpectrum(const std::string& path, const CalculationState& calc, const SimulationParameters& parameters,
                        const std::string& title, const std::optional<PpmScale>& measuredScale = std::nullopt);

} // namespace velq
