#pragma once
// The least-squares minimisation of a fit layout with Ceres Solver (Levenberg-Marquardt within the
// unknowns' bounds) and the covariance of the result. Any layout: one spectrum or a series.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fit/FitModel.h"

namespace velq {

enum class FitTermination {
    Converged,     // a tolerance on the cost, the gradient or the step was met
    NoConvergence, // the iteration limit was reached first
    Failure,       // the solver could not go on (its message says why)
    Cancelled,     // the progress callback asked to stop
};

// Called after each iteration (0 is the start) with half the sum of the squared residuals; returning
// false cancels the fit, which then ends with the values of the last completed iteration.
using FitProgress = std::function<bool(int iteration, double cost)>;

struct FitControl {
    int maxIterations = 50;
    unsigned threads = 0; // 0: VELQ_THREADS when set, else every core (FitThreadCount)
    // The Jacobian: exact (the pole form's derivatives, or the adjoint's), or central differences of
    // the elimination, the check. The reported values, residuals and errors come from the
    // elimination either way.
    Derivatives derivatives = Derivatives::Exact;
    FitProgress progress;
    // What the end of a fit computes. A fit whose result is reported ends with the elimination's
    // residuals and the covariance; the many short fits of a search, a profile or a Monte Carlo run
    // need only the cost where they end, from the same model as their steps.
    bool reportedEnd = true;
    bool covariance = true;
};

// The covariance of a fit's values where a quantity of the fit can need it: among the shared unknowns
// (those more than one spectrum depends on), and for each spectrum among its own values (its own
// unknowns, its scale and baseline) and between them and the shared ones. What two different
// spectra's own values share is not kept: it would grow with the square of a series' spectra, and no
// result of one spectrum or of the series needs it. A fit of one spectrum keeps every entry.
class ValueCovariance {
public:
    ValueCovariance() = default;
    // count values, of which `shared` are the shared ones and local[s] the own ones of spectrum s;
    // every kept entry not a number.
    ValueCovariance(std::size_t count, const std::vector<std::size_t>& shared,
                    const std::vector<std::vector<std::size_t>>& local);
    // One block of count values: a fit whose values all belong together.
    static ValueCovariance Dense(std::size_t count);

    std::size_t Size() const { return places_.size(); }
    bool Kept(std::size_t i, std::size_t j) const;
    // Entry (i, j); not a number where it is not kept.
    double operator()(std::size_t i, std::size_t j) const;
    // Sets (i, j) and (j, i); an entry that is not kept is left alone.
    void Set(std::size_t i, std::size_t j, double value);
    void Scale(double factor);
    void Fill(double value);
    // Every kept entry once (i <= j in the block's own order), by visit(i, j, value).
    template <typename Visit> void ForEach(Visit&& visit) const
    {
        for (std::size_t i = 0; i < Size(); ++i)
            for (std::size_t j = i; j < Size(); ++j)
                if (Kept(i, j))
                    visit(i, j, (*this)(i, j));
    }

private:
    struct Place {
        long shared = -1;   // its place among the shared values
        long spectrum = -1; // or its spectrum and its place among that spectrum's own values
        long local = -1;
    };
    double* Entry(std::size_t i, std::size_t j);
    const double* Entry(std::size_t i, std::size_t j) const;

    std::vector<Place> places_;
    std::size_t shared_ = 0;
    std::vector<double> sharedBlock_;             // shared x shared
    std::vector<std::size_t> localSizes_;         // per spectrum
    std::vector<std::vector<double>> localBlock_; // its own x its own
    std::vector<std::vector<double>> crossBlock_; // its own x shared
};

struct FitOutcome {
    std::vector<double> unknowns;        // at the end
    std::vector<LinearPart> linearParts; // each spectrum's scale and baseline at the end
    // The fitted values' covariance, the unknowns first, then scale and baseline of each spectrum in
    // turn (ValueCount() of them); the inverse of J^T J of the residuals with scale and baseline as
    // parameters of their own, times the reduced chi-square. Not a number everywhere when
    // covarianceAvailable is false, and covarianceNote then says why.
    ValueCovariance covariance;
    bool covarianceAvailable = false;
    std::string covarianceNote;
    std::vector<double> residuals; // at the end, the used points of every spectrum in turn
    double cost = 0;               // half the sum of the squared residuals
    double reducedChiSquare = 0;   // 2 cost / (points - fitted values)
    int iterations = 0;
    FitTermination termination = FitTermination::Failure;
    std::string solverMessage;     // Ceres' own account of the termination
    std::size_t modelFailures = 0; // trial points where the model could not be computed (rejected steps)
    std::vector<int> boundSide;    // per unknown: -1 on its lower bound, +1 on its upper, 0 inside

    std::size_t ValueCount() const { return unknowns.size() + 2 * linearParts.size(); }
    double Covariance(std::size_t i, std::size_t j) const { return covariance(i, j); }
};

// Minimises from `start` (one value per unknown). Throws FitError when there are no more points than
// fitted values, a start value lies outside its bounds, the model cannot be computed at the start
// values or on both sides of one of them, or there is not enough memory for the fit; a failure at a
// trial point later on is a rejected step.
FitOutcome SolveFit(const FitLayout& layout, std::span<const double> start, const FitControl& control);

// The text for a FitFailure at the start values, naming the unknown whose step failed.
std::string StartFailureText(const FitFailure& failure, const FitLayout& layout);

} // namespace velq
