#include "gui/CompareWorkers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "fit/Simulation.h"
#include "gui/MessageBoxes.h"
#include "text/FloatingPointChecks.h"

namespace velq {

std::optional<SimulatedCurve> SimulateCurveUnlessStopped(const SimulationParameters& parameters,
                                                         const CheckBoxStates& boxes, const SortedSpectrum& measured,
                                                         const std::function<bool()>& stopRequested)
{
    const std::vector<double>& frequencies = measured.frequency;
    std::vector<double> simulated(frequencies.size());
    if (stopRequested())
        return std::nullopt;
    if (!frequencies.empty()) {
        // The pole form and the elimination it falls back to run in the model's floating-point
        // environment; the scale and baseline below in the caller's, as SimulateCurve has them.
        const ModelFloatingPointScope modelEnvironment;
        const auto evaluator = std::make_unique<SpectrumEvaluator>();
        // The grid is sorted: its ends are the largest frequencies in magnitude.
        evaluator->Prepare(parameters, boxes, std::max(std::fabs(frequencies.front()), std::fabs(frequencies.back())));
        for (std::size_t first = 0; first < frequencies.size(); first += kPointsBetweenStopChecks) {
            if (first > 0 && stopRequested())
                return std::nullopt;
            const std::size_t end = std::min(first + kPointsBetweenStopChecks, frequencies.size());
            for (std::size_t k = first; k < end; ++k)
                simulated[k] = evaluator->At(frequencies[k], nullptr);
        }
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
