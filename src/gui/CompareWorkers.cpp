#include "gui/CompareWorkers.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "fit/Simulation.h"
#include "gui/MessageBoxes.h"

namespace velq {

std::optional<SimulatedCurve> SimulateCurveUnlessStopped(const SimulationParameters& parameters,
                                                         const CheckBoxStates& boxes, const SortedSpectrum& measured,
                                                         const std::function<bool()>& stopRequested)
{
    const std::span<const double> frequencies(measured.frequency);
    std::vector<double> simulated(frequencies.size());
    SimulationState state;
    for (std::size_t first = 0; first < frequencies.size(); first += kPointsBetweenStopChecks) {
        if (stopRequested())
            return std::nullopt;
        const std::size_t count = std::min(kPointsBetweenStopChecks, frequencies.size() - first);
        SimulateSpectrum(parameters, boxes, frequencies.subspan(first, count),
                         std::span<double>(simulated).subspan(first, count), state);
    }
    // Brought to the measured scale by the closed-form least-squares scale and baseline; a flat
    // simulation, which no scale fits, is drawn as computed.
    SimulatedCurve curve;
    curve.scaled = SolveLinearPart(simulated, measured.intensity, curve.linear);
    const LinearPart part = curve.scaled ? curve.linear : LinearPart{1, 0};
    curve.linear = part;
    curve.shown.reserve(simulated.size());
    curve.residual.reserve(simulated.size());
    for (std::size_t k = 0; k < simulated.size(); ++k) {
        const double shown = part.scale * simulated[k] + part.baseline;
        curve.shown.push_back(shown);
        curve.residual.push_back(measured.intensity[k] - shown);
    }
    return curve;
}

Job LiveSimulationJob(SimulationRequest request)
{
    return [request = std::move(request)](JobControl& control) -> std::any {
        auto reply = std::make_shared<SimulationReply>();
        reply->generation = request.generation;
        reply->measured = request.measured;
        try {
            std::optional<SimulatedCurve> curve = SimulateCurveUnlessStopped(
                request.parameters, request.boxes, *request.measured, [&] { return control.StopRequested(); });
            if (!curve)
                return {};
            reply->curve = std::move(*curve);
        } catch (...) {
            // The model's error at these parameters, and any other (memory exhausted, a library
            // fault): the window says so under the plot and goes on.
            reply->curve = SimulatedCurve{};
            reply->curve.error = ExceptionText(std::current_exception());
        }
        return std::shared_ptr<const SimulationReply>(std::move(reply));
    };
}

} // namespace velq
