#pragma once
// JCAMP-DX 1D NMR spectra (versions 4.24, 5.x and the 6.0 files current programs write).
//
// What is read:
// - Labels compared the JCAMP way: case, blanks, '-', '/' and '_' ignored, so "##JCAMPDX=" is
//   "##JCAMP-DX=" and "##DATA TYPE" is "##DATATYPE". "$$" starts a comment anywhere.
// - ##XYDATA=(X++(Y..Y)) in AFFN (plain numbers, PAC signs as separators) and in compressed ASDF:
//   SQZ (@, A-I, a-i: a digit with its sign), DIF (%, J-R, j-r: a difference to the value before),
//   DUP (S-Z, s: how often the value or difference before occurs). A line that ends in DIF form is
//   followed by a line whose first ordinate repeats its last one (the Y check): it is verified, a
//   mismatch is an error naming the line, and the repeat is dropped.
// - ##XYPOINTS=(XY..XY): explicit pairs.
// - ##NTUPLES: the page whose variable is the real part (VAR_NAME .../REAL, or the symbol R), with
//   the columns' FACTOR, FIRST, LAST, UNITS and VAR_DIM.
// - Compound files (##DATA TYPE=LINK or ##BLOCKS): the first block with spectrum data; peak tables
//   are skipped. A ##TITLE inside a block that is not compound begins the next block (its writer
//   left out the ##END=); compound blocks nest at most 4 deep.
// - The axis of XYDATA is built from FIRSTX, LASTX and the number of values read,
//   x_i = FIRSTX + i (LASTX - FIRSTX)/(n - 1): some writers put point numbers, not abscissas, at the
//   line starts, so those are read but not trusted, and a warning says so when they are point numbers.
//   Y values are multiplied by YFACTOR.
// - X units HZ or PPM; PPM becomes Hz with ##.OBSERVE FREQUENCY (MHz): Hz = ppm * MHz.
// - The chemical-shift scale (meta.ppmScale), wherever the observe frequency is given: the point and
//   shift of ##.SHIFT REFERENCE=(kind, compound, point number, shift), else Bruker's ##$OFFSET (the
//   shift of the highest-frequency point), else the file's ppm, else Hz / MHz.
//
// Every reading takes time in proportion to the file's size, whatever its blocks, pages and columns.
//
// Refused, each with a message naming the file (and the line where there is one): an NMR FID (a free
// induction decay, not a spectrum), a 2D or other multidimensional spectrum (##NUMDIM above 1 or a
// data type "nD ..."; told from its labels, its data not decoded), a file holding only a peak table
// (a stick list, not a line shape), other X units, PPM without an observe frequency, a malformed
// number or compressed token, a failed Y check, an NPOINTS more than one off from the values read
// (quoted as the file writes it), a factor of 0, XY pairs all at one X, fewer than 2 or more than
// kMaxSpectrumPoints points. Mended with a warning: NPOINTS one off or written as a real number
// ("16385.000000000"), a private label line without '=' ("##$CONTENT", skipped), a missing ##END=,
// point numbers at the line starts, a shift reference that names no point of the spectrum, a missing
// NPOINTS or YFACTOR, an unknown version. A UTF-8 byte-order mark in front is skipped.
#include <string>
#include <string_view>

#include "files/MeasuredSpectrum.h"

namespace velq {

// Throws FileFormatError.
MeasuredSpectrum ParseJcampSpectrum(std::string_view content, const std::string& fileName);

} // namespace velq
