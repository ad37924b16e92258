/*
 * Builds a grid of trial unknowns around a start, scores each point with the model, and picks
 * well-separated low points as starts for a local fit. A point is known by one index, which the
 * two helpers convert to and from positions on the axes. EvaluateSearchGrid fills the points first
 * and then lets threads draw indices from a shared counter. PromisingStarts must be given the same
 * axes as the grid, since it finds neighbours by index arithmetic alone.
 */
#include "fit/FitSearch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace velq {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The grid's points by a mixed-radix number: index -> the position on each axis, the last axis
// fastest.
std::vector<std::size_t> PositionsOf(std::size_t index, const std::vector<SearchAxis>& axes)
{
    std::vector<std::size_t> positions(axes.size());
    // The last axis is the lowest digit, so it is split off first: with axes of 3 and 4 values,
    // index 7 gives 7 % 4 = 3, then 7 / 4 = 1, so positions (1, 3).
    for (std::size_t a = axes.size(); a-- > 0;) {
        positions[a] = index % axes[a].values.size();
        index /= axes[a].values.size();
    }
    return positions;
}

std::size_t IndexOf(const std::vector<std::size_t>& positions, const std::vector<SearchAxis>& axes)
{
    // Inverse of PositionsOf: positions (1, 3) on axes of 3 and 4 values give 1 * 4 + 3 = 7.
    std::size_t index = 0;
    for (std::size_t a = 0; a < axes.size(); ++a)
        index = index * axes[a].values.size() + positions[a];
    return index;
}

double HalfSumOfSquares(std::span<const double> residuals)
{
    long double sum = 0;
    for (double r : residuals)
        sum += static_cast<long double>(r) * r;
    return static_cast<double>(sum / 2);
}

} // namespace

std::vector<double> LogarithmicAxis(double low, double high, std::size_t count)
{
    std::vector<double> values;
    // A single value is the geometric mean, the middle in the logarithm: 1 and 100 give 10.
    if (count == 1)
        return {std::sqrt(low * high)};
    const double from = std::log(low), to = std::log(high);
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(i + 1 == count ? high : std::exp(from + (to - from) * static_cast<double>(i) / (count - 1)));
    // Both ends are set directly, since exp(log(x)) may round to a value just outside the range.
    values.front() = low;
    return values;
}

std::vector<SearchPoint> EvaluateSearchGrid(const FitLayout& layout, std::span<const double> start,
                                            const std::vector<SearchAxis>& axes, unsigned threads,
                                            const SearchProgress& progress)
{
    // Without axes the product stays 1, and the grid is the start alone.
    std::size_t total = 1;
    for (const SearchAxis& axis : axes)
        total *= axis.values.size();
    std::vector<SearchPoint> grid(total);
    for (std::size_t i = 0; i < total; ++i) {
        grid[i].unknowns.assign(start.begin(), start.end());
        const std::vector<std::size_t> positions = PositionsOf(i, axes);
        for (std::size_t a = 0; a < axes.size(); ++a)
            grid[i].unknowns[axes[a].unknown] = axes[a].values[positions[a]];
    }

    // Each thread a model of its own over the shared layout, one thread each: the points are many and
    // short, so they are shared out whole.
    const std::shared_ptr<const FitLayout> shared(&layout, [](const FitLayout*) {});
    // Each index is drawn by one thread only, so costs are written without a lock.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::exception_ptr fatal;
    auto work = [&] {
        try {
            FitModel model(shared, 1);
            for (std::size_t i; !stop && (i = next++) < total;)
                grid[i].cost =
                    model.Evaluate(grid[i].unknowns, false) ? HalfSumOfSquares(model.Residuals()) : kInfinity;
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept here
            // and rethrown by the caller after the joins.
            const std::lock_guard lock(mutex);
            fatal = std::current_exception();
            stop = true;
        }
    };
    // The count includes the calling thread, so it is at least 1 even for zero threads.
    const unsigned count = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(total)));
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < count; ++t)
        workers.emplace_back(work);
    // The calling thread works too, and asks now and then whether to go on.
    try {
        FitModel model(shared, 1);
        for (std::size_t i; !stop && (i = next++) < total;) {
            grid[i].cost = model.Evaluate(grid[i].unknowns, false) ? HalfSumOfSquares(model.Residuals()) : kInfinity;
            // Only this thread calls progress, and only when it happens to draw a multiple of 16.
            if (progress && i % 16 == 0 && !progress())
                stop = true;
        }
    } catch (...) {
        const std::lock_guard lock(mutex);
        fatal = std::current_exception();
        stop = true;
    }
    for (std::thread& worker : workers)
        worker.join();
    // Checked before stop, which an error sets too; otherwise a failure would look like a cancel.
    if (fatal)
        std::rethrow_exception(fatal);
    // Points not reached still have cost 0 and would pass for perfect fits, so no partial grid is
    // returned.
    if (stop)
        return {};
    return grid;
}

std::vector<std::vector<double>> PromisingStarts(const std::vector<SearchPoint>& grid,
                                                 const std::vector<SearchAxis>& axes, std::size_t count)
{
    auto neighbours = [&](std::size_t i, auto&& visit) {
        std::vector<std::size_t> positions = PositionsOf(i, axes);
        for (std::size_t a = 0; a < axes.size(); ++a)
            for (int side : {-1, 1}) {
                const std::size_t at = positions[a];
                if ((side < 0 && at == 0) || (side > 0 && at + 1 == axes[a].values.size()))
                    continue;
                positions[a] = side < 0 ? at - 1 : at + 1;
                visit(IndexOf(positions, axes));
                // Restored so that the next neighbour differs from the point along one axis only.
                positions[a] = at;
            }
    };
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (std::isfinite(grid[i].cost))
            order.push_back(i);
    // Stable, so equal costs keep the grid's order and the choice is repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return grid[a].cost < grid[b].cost; });

    std::vector<std::size_t> chosen;
    std::vector<bool> taken(grid.size(), false);
    auto choose = [&](std::size_t i) {
        chosen.push_back(i);
        taken[i] = true;
        neighbours(i, [&](std::size_t j) { taken[j] = true; });
    };
    for (std::size_t i : order) {
        if (chosen.size() == count)
            break;
        bool lowest = true;
        // Equal neighbours both count as lowest; choosing the first marks the other as taken.
        neighbours(i, [&](std::size_t j) { lowest = lowest && !(grid[j].cost < grid[i].cost); });
        if (lowest && !taken[i])
            choose(i);
    }
    // Fills up what the minima left: costs 1, 2, 3, 4 on one axis have one minimum, point 0, which
    // takes point 1, so point 2 comes next. Fewer than count may result.
    for (std::size_t i : order) {
        if (chosen.size() == count)
            break;
        if (!taken[i])
            choose(i);
    }
    std::vector<std::vector<double>> starts;
    for (std::size_t i : chosen)
        starts.push_back(grid[i].unknowns);
    return starts;
}

} // namespace velq
