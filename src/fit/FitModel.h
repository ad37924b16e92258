#pragma once
// What every fit of the model to measured spectra shares, whether one spectrum or a series of them:
// a vector of nonlinear unknowns, a rule that turns it into the parameters of each spectrum, the
// spectra computed on every core, each spectrum's scale and baseline solved in closed form (variable
// projection), and the residuals with their Jacobian.
//
// The Jacobian is exact by default: the spectra are sums of poles with their derivatives from the
// same eigenbasis (PoleForm.h), or the elimination with the adjoint of its solve where the poles are
// not accurate, and the rule from the unknowns to the parameters is differentiated by central
// differences (it is cheap; for a plain unknown the quotient is exactly 1). Central differences of
// the elimination, the spectra Calculate would give, remain as the check (Derivatives::Central).
// Either way the residuals a fit reports come from the elimination (ReportedResiduals).
//
// A spectrum's residuals depend on the unknowns its parameters depend on and on nothing else: the
// layout may say which (a series: the shared unknowns and the spectrum's own), and the Jacobian is
// kept as one block per spectrum over those unknowns, so that memory and time grow with the spectra.
//
// A fit of one spectrum is one case (Fit.h); a temperature series with shared and per-spectrum
// unknowns, or an exchange time computed from activation parameters, is another rule in the same
// layout.
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

namespace velq {

// One measured spectrum as a fit uses it: the points inside the fit ranges and how its signal is
// observed.
struct SpectrumToFit {
    std::vector<double> frequencies; // Hz
    std::vector<double> intensities;
    CheckBoxStates boxes;
    // Each point's weight, the inverse variance of its intensity, where the points have standard
    // deviations of their own; empty: every point weighs 1. The residuals are then the weighted
    // ones, (measured - fitted) / sigma.
    std::vector<double> weights;
};

// One nonlinear unknown.
struct FitUnknown {
    std::string name;
    // The size of a value that matters for this unknown; the differentiation step is 1e-6 of it when
    // the value itself is smaller (a shift of 0 Hz still needs a step of a micro-hertz).
    double typicalScale = 1;
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
    // A bound that is the parameter's physical domain rather than one the user gave.
    bool lowerFromDomain = false;
    bool upperFromDomain = false;
};

// Sets all parameters of spectrum `spectrum` from the unknowns. It runs on several threads at once,
// so it must not write anything but `parameters`; it may throw VelqError (FloatingPointError) for
// unknowns where the parameters cannot be computed, which counts as a model failure.
using ParametersOfSpectrum =
    std::function<void(std::span<const double> unknowns, std::size_t spectrum, SimulationParameters& parameters)>;

struct FitLayout {
    std::vector<SpectrumToFit> spectra;
    std::vector<FitUnknown> unknowns;
    ParametersOfSpectrum parametersOf;
    // The unknowns each spectrum's parameters depend on, in increasing order, one list per spectrum;
    // empty: every spectrum depends on every unknown.
    std::vector<std::vector<std::size_t>> unknownsOfSpectrum;
};

// How the Jacobian is computed: exactly (the default), or by central differences of the elimination.
enum class Derivatives { Exact, Central };

// measured ~ scale * simulated + baseline, for one spectrum.
struct LinearPart {
    double scale = 0;
    double baseline = 0;
};

// The least-squares scale and baseline of a simulation against the measured points, in closed form,
// each point weighted by its weight (none: all 1). False when the simulation is flat over the points
// (its spread is below 1e-10 of its largest magnitude, or it is not finite), where they are not
// determined.
bool SolveLinearPart(std::span<const double> simulated, std::span<const double> measured, LinearPart& part,
                     std::span<const double> weights = {});

// The relative differentiation step: 1e-6 of max(|value|, typical scale). The truncation error of
// the central difference goes as the step squared (1e-12) and the rounding error of the model's
// results (about 1e-16 of the signal) is magnified by 1/step (1e-10): both far below the noise of
// any measured spectrum.
inline constexpr double kRelativeStep = 1e-6;

// The threads a fit uses: `requested` when not 0 (at most kMostThreads), else the count the
// environment variable VELQ_THREADS gives (ParseThreadCount), else `hardware` (at least 1, at most
// kMostThreads).
unsigned ResolveThreadCount(unsigned requested, const char* environmentValue, unsigned hardware);
// The same with this process's VELQ_THREADS and std::thread::hardware_concurrency().
unsigned FitThreadCount(unsigned requested);

// Why the model could not be evaluated.
struct FitFailure {
    std::string message; // the model's error ("Floating point division by zero"), or the flat spectrum's
    int unknown = -1;    // -1 at the unknowns themselves, else the unknown whose step failed
    std::size_t spectrum = 0;
    bool flat = false; // the simulation was flat: no scale and baseline
};

class SpectrumEvaluator;

class FitModel {
public:
    // A model of a copy of the layout, or of one it shares (a long spectrum's points are not copied).
    FitModel(const FitLayout& layout, unsigned threads, Derivatives derivatives = Derivatives::Exact);
    FitModel(std::shared_ptr<const FitLayout> layout, unsigned threads, Derivatives derivatives = Derivatives::Exact);
    ~FitModel();
    FitModel(const FitModel&) = delete;
    FitModel& operator=(const FitModel&) = delete;

    std::size_t UnknownCount() const { return layout_->unknowns.size(); }
    std::size_t SpectrumCount() const { return layout_->spectra.size(); }
    // The residuals of all spectra, one after another: the sum of the spectra's points.
    std::size_t ResidualCount() const { return offsets_.back(); }
    // Where spectrum s starts among the residuals.
    std::size_t Offset(std::size_t s) const { return offsets_[s]; }
    // The unknowns spectrum s depends on, in increasing order: the columns of its Jacobian block.
    const std::vector<std::size_t>& UnknownsOf(std::size_t s) const { return unknownsOf_[s]; }
    Derivatives DerivativesUsed() const { return derivativeMethod_; }
    const FitLayout& Layout() const { return *layout_; }

    // The projected residuals measured - (scale simulated + baseline) at the unknowns, each
    // spectrum's scale and baseline in closed form, and with jacobian their derivatives by the
    // unknowns, the scale and baseline moving with them. False when the model cannot be computed at
    // the unknowns (or, for the Jacobian, on both sides of an unknown's step through the rule):
    // LastFailure() says why, Failures() counts those evaluations. The spectra are the pole form's
    // with Derivatives::Exact (the elimination's where the pole form is not accurate), else the
    // elimination's. The results stay until the next evaluation: Residuals(), JacobianRows(...),
    // Simulated(s), SimulatedDerivatives(s), LinearParts(). An evaluation at the unknowns of the last
    // one reuses whatever it can.
    bool Evaluate(std::span<const double> unknowns, bool jacobian);
    // The same with every spectrum from the elimination, each point what Calculate stores: what a fit
    // reports. The Jacobian, when asked, comes from the adjoint of the elimination's solve (or its
    // central differences).
    bool EvaluateAsReported(std::span<const double> unknowns, bool jacobian);

    std::span<const double> Residuals() const { return residuals_; }
    // Rows begin to end of spectrum s's Jacobian of the residuals, the columns at the given places of
    // UnknownsOf(s), row-major into out. With exact derivatives they are formed here from the simulated
    // derivatives, so that the model keeps one copy of the Jacobian's size, not two.
    void JacobianRows(std::size_t s, std::size_t begin, std::size_t end, std::span<const std::size_t> columns,
                      double* out) const;
    // Spectrum s's simulated points and their derivatives over UnknownsOf(s), row-major.
    std::span<const double> Simulated(std::size_t s) const;
    std::span<const double> SimulatedDerivatives(std::size_t s) const;
    // Scale and baseline of each spectrum at the unknowns of the last successful evaluation.
    const std::vector<LinearPart>& LinearParts() const { return linearParts_; }
    const FitFailure& LastFailure() const { return failure_; }
    std::size_t Failures() const { return failures_; }

    // Evaluate, with the residuals and the Jacobian (row-major, ResidualCount() by UnknownCount(),
    // zero where a spectrum does not depend on an unknown) copied out.
    bool ProjectedResiduals(std::span<const double> unknowns, std::span<double> residuals, double* jacobian);
    // Evaluate, with the simulated spectra and their derivatives (row-major, ResidualCount() by
    // UnknownCount()) copied out.
    bool SimulatedSpectra(std::span<const double> unknowns, std::span<double> simulated, double* derivatives);
    // EvaluateAsReported without the Jacobian, the residuals copied out.
    bool ReportedResiduals(std::span<const double> unknowns, std::span<double> residuals);

    // The differentiation points of unknown j around value: value -+ step, moved inside the
    // unknown's bounds when one would lie outside them.
    void StepPoints(std::size_t j, double value, double& below, double& above) const;

private:
    bool Run(std::span<const double> unknowns, bool jacobian, bool reported);
    bool RunExact(std::span<const double> unknowns, bool jacobian, bool reported);
    bool RunCentral(std::span<const double> unknowns, bool jacobian);
    // Spectrum s's parameters at the unknowns and its evaluator prepared for them (the model's errors
    // thrown).
    void PrepareEvaluator(std::span<const double> unknowns, std::size_t s, bool reported,
                          SpectrumEvaluator& evaluator) const;
    // The exact path's stages for spectrum s, each false with the failure on a model error: its
    // parameters and evaluator (when prepare) and its directions (when directions); its points
    // begin to end; its scale, baseline, residuals and Jacobian block.
    bool PrepareSpectrum(std::span<const double> unknowns, std::size_t s, bool directions, bool reported, bool prepare,
                         SpectrumEvaluator& evaluator, FitFailure& failure);
    bool ComputePoints(std::size_t s, std::size_t begin, std::size_t end, bool jacobian, SpectrumEvaluator& evaluator,
                       FitFailure& failure);
    bool ProjectSpectrumBlock(std::span<const double> unknowns, std::size_t s, bool jacobian, bool reported,
                              SpectrumEvaluator& scratch, FitFailure& failure);
    // Spectrum s's simulated points at other unknowns, by the same path: a Jacobian column that cannot
    // be had exactly is differenced from these.
    bool SimulatedAt(std::span<const double> unknowns, std::size_t s, bool reported, SpectrumEvaluator& scratch,
                     std::vector<double>& values, FitFailure& failure);

    // Central differences of the elimination: simulates the spectra at the unknowns (set 0) and, with
    // steps, at the two points of each unknown (sets 1 + 2j and 2 + 2j), into simulated_; the set-0
    // spectra of the last call are reused when the unknowns are the same to the bit.
    bool SimulateSets(std::span<const double> unknowns, bool steps);
    // The sets of unknown j's difference and the distance between their values of it; false (a
    // failure) when the model could be computed at neither.
    bool DifferencePoints(std::size_t j, std::size_t& lowSet, std::size_t& highSet, double& width);
    // Scale, baseline and residuals of spectrum s from one simulated set; the failure's text, or null.
    const char* ProjectSpectrum(const double* simulated, std::size_t s, LinearPart& part, double* residuals) const;
    void Fail(const FitFailure& failure);

    std::shared_ptr<const FitLayout> layout_;
    unsigned threads_;
    Derivatives derivativeMethod_;
    std::vector<std::size_t> offsets_; // spectrum s holds residuals offsets_[s] to offsets_[s + 1]
    std::vector<std::vector<std::size_t>> unknownsOf_;
    std::vector<std::size_t> blockOffsets_; // spectrum s's Jacobian block starts here
    std::vector<double> largestFrequency_;  // of each spectrum, Hz

    // The last evaluation's results.
    std::vector<double> residuals_;
    std::vector<double> points_;           // the simulated spectra
    std::vector<double> pointDerivatives_; // their blocks
    std::vector<LinearPart> linearParts_;
    // The exact Jacobian's pieces: with scale a, the mean of each spectrum's simulated points, and for
    // each column (spectrum s's start at columnOffsets_[s]) the mean of its derivatives and the change
    // of the scale; row i is -(da (s_i - mean s) + a (ds_i - mean ds)).
    std::vector<std::size_t> columnOffsets_;
    std::vector<long double> meanSimulated_, meanDerivative_, scaleChange_;
    // Central differences: the Jacobian as differenced, in blocks.
    std::vector<double> centralJacobian_;
    // What they belong to: the unknowns, the path, with or without the Jacobian.
    std::vector<double> evaluatedUnknowns_;
    bool evaluated_ = false;
    bool evaluatedReported_ = false;
    bool evaluatedJacobian_ = false;
    // The exact path's evaluators, one per spectrum, prepared at preparedUnknowns_ (directions too
    // when preparedDirections_).
    std::vector<std::unique_ptr<SpectrumEvaluator>> evaluators_;
    std::vector<double> preparedUnknowns_;
    bool prepared_ = false;
    bool preparedReported_ = false;
    bool preparedDirections_ = false;
    // Each spectrum's columns that have no finite exact derivative (differenced instead).
    std::vector<std::vector<std::size_t>> differencedColumns_;

    // Central differences: the unknowns of each simulated set, set after set, and the simulations,
    // ResidualCount() per set.
    std::vector<double> setUnknowns_;
    std::vector<double> simulated_;
    std::vector<bool> setFailed_; // of the last simulation
    std::vector<FitFailure> setFailures_;
    std::vector<double> cachedUnknowns_;
    bool cacheValid_ = false;
    bool cachedSteps_ = false; // the cached sets include the differentiation steps
    std::vector<LinearPart> stepParts_;
    std::vector<double> stepResiduals_;

    FitFailure failure_;
    std::size_t failures_ = 0;
};

} // namespace velq
