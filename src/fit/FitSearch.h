#pragma once
// Finding the minimum from a rough start. A local least-squares fit goes downhill from where it is
// started, and the cost of a lineshape fit has several valleys: an exchange time a decade off lands
// in the wrong one (a negative exchange time, the shift difference pulled to fit a coalesced line).
// So the cost is first evaluated on a grid of the unknowns that shape the spectrum most (the exchange
// time over several decades on a logarithmic grid, the shift difference and the coupling around their
// start), each point cheap (the sum of poles, scale and baseline in closed form) and the grid shared
// among the cores; the best distinct points of the grid and the start itself are then refined by the
// local fit.
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "fit/FitModel.h"

namespace velq {

// The values one unknown takes on the grid; an unknown without an axis keeps its start value.
struct SearchAxis {
    std::size_t unknown = 0;
    std::vector<double> values;
};

// One point of the grid and half its sum of squared residuals (infinite where the model cannot be
// computed there).
struct SearchPoint {
    std::vector<double> unknowns;
    double cost = 0;
};

// Called now and then during the search; false cancels it.
using SearchProgress = std::function<bool()>;

// The cost at every point of the grid spanned by the axes around `start`, on `threads` threads (the
// result does not depend on their number), in the grid's order (the last axis fastest). Nothing when
// cancelled.
std::vector<SearchPoint> EvaluateSearchGrid(const FitLayout& layout, std::span<const double> start,
                                            const std::vector<SearchAxis>& axes, unsigned threads,
                                            const SearchProgress& progress);

// Up to `count` starts for the local fit from the grid, the most promising first: the grid's local
// minima (no neighbour along an axis lower) by their cost, then the lowest other points that are not
// a neighbour of one already chosen. Points where the model cannot be computed are never chosen.
std::vector<std::vector<double>> PromisingStarts(const std::vector<SearchPoint>& grid,
                                                 const std::vector<SearchAxis>& axes, std::size_t count);

// `count` values from low to high evenly in their logarithm (both positive), ends included.
std::vector<double> LogarithmicAxis(double low, double high, std::size_t count);

} // namespace velq
