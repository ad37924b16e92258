#include "fit/Simulation.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

#include "calc/BorderedSolver.h"
#include "calc/DerivedQuantities.h"
#include "calc/EquationMatrix.h"
#include "calc/ObservationRow.h"
#include "fit/MatrixDerivatives.h"
#include "text/FloatingPointChecks.h"

namespace velq {

void PrepareSimulation(const SimulationParameters& parameters, const CheckBoxStates& boxes, SimulationState& state)
{
    // ComputeDerivedQuantities clears the floating-point flags first, so whatever arithmetic the
    // caller did before cannot be blamed on the model.
    ComputeDerivedQuantities(parameters, state.derived);
    // Clearing comes before assembly so that a reused state carries no entries over from earlier
    // parameters.
    ClearMatrices(state.EquationMatrix, state.WorkMatrix);
    AssembleStaticEntries(parameters, state.derived, state.EquationMatrix);
    SetObservationRow(boxes, state.derived, state.EquationMatrix);
}

double SimulatePoint(double frequency, const SimulationParameters& parameters, SimulationState& state)
{
    SetFrequencyEntries(frequency, parameters, state.derived, state.EquationMatrix);
    return SolveBorderedMatrix(state.EquationMatrix, state.WorkMatrix);
}

void SimulateSpectrum(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                      std::span<const double> frequencies, std::span<double> intensities, SimulationState& state)
{
    assert(frequencies.size() == intensities.size());
    // Constructed before the preparation and alive until the return, so both the setup and every
    // point run inside it.
    const ModelFloatingPointScope modelEnvironment;
    PrepareSimulation(parameters, boxes, state);
    for (std::size_t k = 0; k < frequencies.size(); ++k)
        intensities[k] = SimulatePoint(frequencies[k], parameters, state);
}

void SpectrumEvaluator::Prepare(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                                double largestFrequency, Path path)
{
    parameters_ = parameters;
    boxes_ = boxes;
    directionCount_ = 0;
    PrepareSimulation(parameters, boxes, state_);
    twoPi_ = 2 * static_cast<long double>(state_.derived.PI);
    valuesByPoles_ = derivativesByPoles_ = false;
    if (path == Path::Elimination)
        return;
    // The frequency entries at OMEGA = 0: the sweep adds OMEGA E to them.
    BorderedMatrix atZero = state_.EquationMatrix;
    SetFrequencyEntries(0.0, parameters, state_.derived, atZero);
    outcome_ = poles_.Reduce(atZero);
    valuesByPoles_ = outcome_ == PoleForm::Outcome::Reduced;
    derivativesByPoles_ =
        valuesByPoles_ && poles_.PolesSeparated(static_cast<double>(twoPi_ * std::fabs(largestFrequency)));
    // A singular block or a pole on the grid raises flags that are not the model's errors: the
    // elimination reports its own.
    ClearFloatingPointFlags();
}

bool SpectrumEvaluator::AddDirection(const SimulationParameters& direction)
{
    BorderedMatrix derivative;
    if (!DifferentiateBorderedMatrix(parameters_, state_.derived, boxes_, direction, derivative))
        return false;
    const auto u = static_cast<std::size_t>(directionCount_);
    if (matrixDirections_.size() <= u) {
        matrixDirections_.resize(u + 1);
        poleDirections_.resize(u + 1);
    }
    // The matrix's derivative is kept for the adjoint, which also serves a point where the poles'
    // sum is not finite.
    std::vector<Entry>& entries = matrixDirections_[u];
    entries.clear();
    for (int i = 1; i <= kOrder; ++i)
        for (int j = 1; j <= kOrder; ++j)
            if (derivative[i][j] != 0)
                entries.push_back({i, j, derivative[i][j]});
    if (derivativesByPoles_)
        poles_.Derivative(derivative, poleDirections_[u]);
    ++directionCount_;
    return true;
}

double SpectrumEvaluator::At(double frequency, double* derivatives)
{
    double signal = std::numeric_limits<double>::quiet_NaN();
    bool derivativesDone = derivatives == nullptr;
    if (valuesByPoles_) {
        // OMEGA as the sweep forms it, (2 PI) F rounded to double.
        const double omega = static_cast<double>(twoPi_ * frequency);
        if (!derivativesDone && derivativesByPoles_) {
            signal = poles_.SignalAndDerivatives(omega, poleDirections_.data(), directionCount_, derivatives);
            derivativesDone = std::all_of(derivatives, derivatives + directionCount_,
                                          [](double value) { return std::isfinite(value); });
        } else {
            signal = poles_.Signal(omega);
        }
    }
    if (std::isfinite(signal) && derivativesDone)
        return signal;
    // The elimination, for this point or its derivatives, reads the flags: those of the sum of poles
    // are not its own.
    ClearFloatingPointFlags();
    if (!std::isfinite(signal))
        signal = SimulatePoint(frequency, parameters_, state_);
    if (!derivativesDone)
        Adjoint(frequency, derivatives);
    return signal;
}

void SpectrumEvaluator::Adjoint(double frequency, double* derivatives)
{
    // The bordered system at this frequency, solved once in extended precision for x = M^-1 b and
    // once, with the same factors transposed, for l = M^-T c. With X = (x, -1) and L = (l, -1) the
    // derivative along a direction is sum over i, j of L_i dB_ij X_j: dd - dc.x - l.db + l.dM.x.
    using Extended = long double;
    constexpr int n = kOrder - 1;
    SetFrequencyEntries(frequency, parameters_, state_.derived, state_.EquationMatrix);
    const BorderedMatrix& a = state_.EquationMatrix;
    Eigen::Matrix<Extended, n, n> M;
    Eigen::Matrix<Extended, n, 1> b, c;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            M(i, j) = a[i + 1][j + 1];
        b(i) = a[i + 1][kOrder];
        c(i) = a[kOrder][i + 1];
    }
    const Eigen::PartialPivLU<Eigen::Matrix<Extended, n, n>> lu(M);
    const Eigen::Matrix<Extended, n, 1> x = lu.solve(b);
    const Eigen::Matrix<Extended, n, 1> l = lu.transpose().solve(c);
    std::array<Extended, kOrder + 1> X, L;
    for (int i = 0; i < n; ++i) {
        X[static_cast<std::size_t>(i + 1)] = x(i);
        L[static_cast<std::size_t>(i + 1)] = l(i);
    }
    X[kOrder] = L[kOrder] = -1;
    for (int u = 0; u < directionCount_; ++u) {
        Extended sum = 0;
        for (const Entry& e : matrixDirections_[static_cast<std::size_t>(u)])
            sum += L[static_cast<std::size_t>(e.row)] * e.value * X[static_cast<std::size_t>(e.column)];
        derivatives[u] = static_cast<double>(sum);
    }
}

} // namespace velq
