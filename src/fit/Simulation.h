#pragma once
// The model's spectrum at any list of frequencies (a measured grid): by the same equations and the
// same solver as the Calculate sweep, point for point; or, for the many spectra a fit computes, as a
// sum of poles with its exact derivatives by the parameters.
#include <span>
#include <vector>

#include "calc/CalculationState.h"
#include "fit/PoleForm.h"
#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

namespace velq {

// What one simulation works on: the derived quantities and the bordered matrix with its working
// copy. Each simulation running at the same time needs a state of its own (about 5 KB).
struct SimulationState {
    DerivedQuantities derived;
    BorderedMatrix EquationMatrix{};
    BorderedMatrix WorkMatrix{};
};

// The frequency-independent part, as Calculate builds it before its sweep: derived quantities,
// cleared matrices, static entries and the observation row. Throws FloatingPointError as Calculate
// does. This and SimulatePoint run in the caller's floating-point environment, which must be the
// model's (UseModelFloatingPointEnvironment, ModelFloatingPointScope).
void PrepareSimulation(const SimulationParameters& parameters, const CheckBoxStates& boxes, SimulationState& state);

// The signal at one frequency (Hz) after PrepareSimulation with the same parameters: what Calculate
// stores in SpectrumIntensity when its sweep walk passes this frequency. Throws FloatingPointError.
double SimulatePoint(double frequency, const SimulationParameters& parameters, SimulationState& state);

// The signal at every frequency, in the model's floating-point environment whatever the caller's;
// intensities has the size of frequencies.
void SimulateSpectrum(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                      std::span<const double> frequencies, std::span<double> intensities, SimulationState& state);

// The spectrum of one parameter set at many frequencies, with its derivatives along chosen directions
// of the parameters. Where the pole form is accurate (PoleForm.h) the signal is its sum of poles,
// within about 1e-10 of the elimination, and the derivatives come from the same eigenbasis; where it
// is not, each signal is the elimination's (what Calculate stores, bit for bit) and the derivatives
// come from the adjoint of the solve: with x = M^-1 b and l^T = c^T M^-1 (the same factors,
// transposed), dS = dd - dc.x - l.db + l.dM.x. Like SimulatePoint, it runs in the caller's
// floating-point environment, which must be the model's. About 10 KB: one per thread.
class SpectrumEvaluator {
public:
    // Where the values come from: the sum of poles where its guards let it, or the elimination always
    // (what Calculate would give, with the adjoint's derivatives: a fit's final report).
    enum class Path { PolesWhereAccurate, Elimination };

    // The frequency-independent part (PrepareSimulation; throws FloatingPointError as Calculate does)
    // and the pole form, for frequencies up to largestFrequency in magnitude (Hz). Forgets the
    // directions.
    void Prepare(const SimulationParameters& parameters, const CheckBoxStates& boxes, double largestFrequency,
                 Path path = Path::PolesWhereAccurate);

    // Adds a direction: the change of each parameter per unit of an unknown. False, adding nothing,
    // where the derivative along it is not finite (MatrixDerivatives.h).
    bool AddDirection(const SimulationParameters& direction);
    int DirectionCount() const { return directionCount_; }

    // The signal at a frequency (Hz) and, with derivatives not null, its derivative along each
    // direction. A point where the sum of poles is not finite is computed by the elimination, which
    // throws FloatingPointError where Calculate would fail.
    double At(double frequency, double* derivatives);

    // Whether the pole form was accurate for the parameters of the last Prepare along
    // PolesWhereAccurate, and if not, why.
    PoleForm::Outcome PoleOutcome() const { return outcome_; }
    bool ValuesByPoles() const { return valuesByPoles_; }
    bool DerivativesByPoles() const { return derivativesByPoles_; }
    const PoleForm& Poles() const { return poles_; }

private:
    void Adjoint(double frequency, double* derivatives);

    SimulationParameters parameters_;
    CheckBoxStates boxes_;
    SimulationState state_;
    PoleForm poles_;
    long double twoPi_ = 0;
    PoleForm::Outcome outcome_ = PoleForm::Outcome::PolesIllConditioned;
    bool valuesByPoles_ = false;
    bool derivativesByPoles_ = false;
    int directionCount_ = 0;
    std::vector<PoleDerivative> poleDirections_;
    // Each direction's derivative of the bordered matrix, as its entries that are not zero.
    struct Entry {
        int row, column;
        double value;
    };
    std::vector<std::vector<Entry>> matrixDirections_;
};

} // namespace velq
