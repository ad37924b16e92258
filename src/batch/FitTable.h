#pragma once
// The points of a fit as one CSV table: what --residual writes, and its reader, which reads it back
// to the bit.
//
//     frequency,measured,fitted,residual,used
//     -12,0.30012,0.29987,0.00025,1
//
// Numbers are the shortest texts that read back to the same double ("." decimals, "nan" where the
// model could not be computed); used is 1 for a point inside the fit ranges, else 0; lines end in LF.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plot/FitOverlay.h"

namespace velq {

inline constexpr std::string_view kFitTableHeader = "frequency,measured,fitted,residual,used";

std::string FitTableText(std::span<const OverlayPoint> points);

// Reads the text of FitTableText back; fileName is for the messages. Throws FileFormatError naming
// the line for a header that is not ours, a line without five fields, a field that is not a number
// (or 0 or 1 for used), a frequency or measured value that is not finite, or no point at all.
std::vector<OverlayPoint> ParseFitTable(std::string_view text, const std::string& fileName);

} // namespace velq
