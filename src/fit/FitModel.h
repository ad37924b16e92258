#pragma once
// What every fit of the model to measured spectra shares, whether one spectrum or a series of them:
// a vector of nonlinear unknowns, a rule that turns it into the parameters of each spectrum, the
// simulations of all spectra spread over the cores, each spectrum's scale and baseline solved in
// closed form (variable projection), and the residuals with their Jacobian by central differences.
//
// A fit of one spectrum is one case (Fit.h); a temperature series with shared and per-spectrum
// unknowns, or an exchange time computed from activation parameters, is another rule in the same
// layout.
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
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
};

// One nonlinear unknown.
struct FitUnknown {
    std::string name;
    // The size of a value that matters for this unknown; the differentiation step is 1e-6 of it when
    // the value itself is smaller (a shift of 0 Hz still needs a step of a micro-hertz).
    double typicalScale = 1;
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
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
};

// measured ~ scale * simulated + baseline, for one spectrum.
struct LinearPart {
    double scale = 0;
    double baseline = 0;
};

// The least-squares scale and baseline of a simulation against the measured points, in closed form.
// False when the simulation is flat over the points (its spread is below 1e-10 of its largest
// magnitude, or it is not finite), where they are not determined.
bool SolveLinearPart(std::span<const double> simulated, std::span<const double> measured, LinearPart& part);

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

class FitModel {
public:
    FitModel(const FitLayout& layout, unsigned threads);

    std::size_t UnknownCount() const { return layout_.unknowns.size(); }
    std::size_t SpectrumCount() const { return layout_.spectra.size(); }
    // The residuals of all spectra, one after another: the sum of the spectra's points.
    std::size_t ResidualCount() const { return offsets_.back(); }
    // Where spectrum s starts among the residuals.
    std::size_t Offset(std::size_t s) const { return offsets_[s]; }
    const FitLayout& Layout() const { return layout_; }

    // The projected residuals measured - (scale simulated + baseline), with each spectrum's scale and
    // baseline in closed form, and with jacobian not null their derivatives by the unknowns
    // (row-major, ResidualCount() by UnknownCount()) by central differences, the scale and baseline
    // solved again at every step (one-sided where the model cannot be computed on one side). False
    // when the model cannot be computed at the unknowns or on both sides of one (LastFailure() says
    // why); Failures() counts those evaluations.
    bool ProjectedResiduals(std::span<const double> unknowns, std::span<double> residuals, double* jacobian);

    // The simulated spectra at the unknowns and, with derivatives not null, their derivatives by the
    // unknowns (row-major, ResidualCount() by UnknownCount()), by the same central differences: the
    // Jacobian of the residuals measured - (scale simulated + baseline) with scale and baseline held.
    bool SimulatedSpectra(std::span<const double> unknowns, std::span<double> simulated, double* derivatives);

    // Scale and baseline of each spectrum at the unknowns of the last successful ProjectedResiduals.
    const std::vector<LinearPart>& LinearParts() const { return linearParts_; }
    const FitFailure& LastFailure() const { return failure_; }
    std::size_t Failures() const { return failures_; }

    // The differentiation points of unknown j around value: value -+ step, moved inside the
    // unknown's bounds when one would lie outside them.
    void StepPoints(std::size_t j, double value, double& below, double& above) const;

private:
    // Simulates the spectra at the unknowns (set 0) and, with steps, at the two points of each
    // unknown (sets 1 + 2j and 2 + 2j), into simulated_; the set-0 spectra of the last call are
    // reused when the unknowns are the same to the bit.
    bool SimulateSets(std::span<const double> unknowns, bool steps);
    // The sets of unknown j's difference and the distance between their values of it; false (a
    // failure) when the model could be computed at neither.
    bool DifferencePoints(std::size_t j, std::size_t& lowSet, std::size_t& highSet, double& width);
    // Scale, baseline and residuals of spectrum s from one simulated set; the failure's text, or null.
    const char* ProjectSpectrum(const double* simulated, std::size_t s, LinearPart& part, double* residuals) const;

    FitLayout layout_;
    unsigned threads_;
    std::vector<std::size_t> offsets_; // spectrum s holds residuals offsets_[s] to offsets_[s + 1]
    // The unknowns of each simulated set, set after set, and the simulations, ResidualCount() per set.
    std::vector<double> setUnknowns_;
    std::vector<double> simulated_;
    std::vector<bool> setFailed_; // of the last simulation
    std::vector<FitFailure> setFailures_;
    std::vector<double> cachedUnknowns_;
    bool cacheValid_ = false;
    bool cachedSteps_ = false; // the cached sets include the differentiation steps
    std::vector<LinearPart> linearParts_;
    std::vector<LinearPart> stepParts_;
    std::vector<double> stepResiduals_;
    FitFailure failure_;
    std::size_t failures_ = 0;
};

} // namespace velq
