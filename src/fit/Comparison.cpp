/*
 * Puts measured points in ascending frequency, runs the model at exactly those frequencies, and
 * scales the result onto the measured intensities. Index k means the same point in every vector,
 * from the sorted spectrum through to the residual.
 */
#include "fit/Comparison.h"

#include <algorithm>
#include <numeric>

#include "files/MeasuredSpectrum.h"
#include "fit/Simulation.h"
#include "text/Errors.h"

namespace velq {

SortedSpectrum SortByFrequency(const MeasuredSpectrum& spectrum)
{
    const std::size_t n = spectrum.frequency.size();
    // Indices are sorted instead of values, so one order serves all columns: frequencies 30, 10,
    // 20 give 1, 2, 0.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return spectrum.frequency[a] < spectrum.frequency[b]; });
    SortedSpectrum sorted;
    sorted.frequency.reserve(n);
    sorted.intensity.reserve(n);
    for (std::size_t k : order) {
        sorted.frequency.push_back(spectrum.frequency[k]);
        sorted.intensity.push_back(spectrum.intensity[k]);
        if (!spectrum.sigma.empty())
            sorted.sigma.push_back(spectrum.sigma[k]);
    }
    return sorted;
}

SimulatedCurve SimulateCurve(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                             const SortedSpectrum& measured)
{
    SimulatedCurve curve;
    std::vector<double> simulated(measured.frequency.size());
    try {
        SimulationState state;
        SimulateSpectrum(parameters, boxes, measured.frequency, simulated, state);
    } catch (const VelqError& error) {
        curve.error = error.what();
        return curve;
    }
    return CurveOfSimulation(simulated, measured);
}

SimulatedCurve CurveOfSimulation(const std::vector<double>& simulated, const SortedSpectrum& measured)
{
    SimulatedCurve curve;
    curve.scaled = SolveLinearPart(simulated, measured.intensity, curve.linear);
    // Resetting to 1 and 0 lets the loop below run unchanged, with shown equal to simulated.
    if (!curve.scaled)
        curve.linear = LinearPart{1, 0};
    curve.shown.resize(simulated.size());
    curve.residual.resize(simulated.size());
    // With scale 2 and baseline 1, a simulated 3 is shown as 7, and a measured 7.5 leaves 0.5.
    for (std::size_t k = 0; k < simulated.size(); ++k) {
        curve.shown[k] = curve.linear.scale * simulated[k] + curve.linear.baseline;
        curve.residual[k] = measured.intensity[k] - curve.shown[k];
    }
    return curve;
}

} // namespace velq
