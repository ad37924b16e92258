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
    return CurveOfSimulation(simulated, measured);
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
