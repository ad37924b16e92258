#pragma once
// Intervals for fitted values that say what the spectrum determines.
//
// The covariance gives a symmetric band from the curvature of the cost at its minimum; where the cost
// is far from a parabola (an exchange time whose broadening lies under the noise, a coupling the
// spectrum hardly sees) that band means little. The profile of the cost does not assume the parabola:
// for a value t of one unknown the others are fitted again, and the interval holds the t where twice
// the rise of the cost over its minimum, in units of the noise variance, stays below the chi-square
// quantile of one degree of freedom: 1 for 68.27 %, 3.84 for 95 % (the likelihood-ratio interval). It
// may be asymmetric, end on a bound, or stay open where the cost never rises far enough ("RT above
// 200 s").
//
// Monte Carlo intervals refit the fitted curve plus the fit's own residuals drawn again with
// replacement (the residual bootstrap), on every core, and take the spread of the refitted values.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "fit/FitModel.h"
#include "fit/FitSolver.h"

namespace velq {

// Twice the rise of the cost over its minimum, in units of the noise variance, at the ends of the
// intervals of one parameter: the chi-square quantiles of one degree of freedom.
inline constexpr double kProfileLevel68 = 1.0;               // 68.27 %
inline constexpr double kProfileLevel95 = 3.841458820694124; // 95 %

// An interval; an end that is not there is open (the cost did not rise far enough that way).
struct ValueInterval {
    std::optional<double> low, high;
};

// Where the profile of one unknown looks: in the logarithm of the value (a positive quantity that may
// span decades) or in the value, from low to high; an end that is the unknown's bound closes the
// interval there, an end that is only as far as it is worth looking leaves it open.
struct ProfileAxis {
    bool logarithmic = false;
    double low = 0, high = 0;
    bool lowIsBound = false, highIsBound = false;
    double step = 0; // the first step from the best value, in the axis' own measure (its logarithm or its value)
    // The standard error in the same measure, where the covariance gives one (else 0): the rise of
    // the profile it predicts, ((u - best) / error)^2, tells a refit that stuck from one that rose.
    double error = 0;
};

struct ProfileResult {
    std::vector<ValueInterval> interval68, interval95; // per unknown
    std::size_t fits = 0;                              // the fits of the other unknowns it took
    // A point of a profile whose cost lies below the fit's: the fit had not found the minimum.
    bool lowerCostFound = false;
    std::vector<double> lowerUnknowns;
    double lowerCost = 0;
};

// Called between the profile's fits; false cancels (the result is then empty).
using IntervalProgress = std::function<bool()>;

// The profile intervals of every unknown around `best` (where the fit ended), with the noise variance
// that scales the cost; the fits of the other unknowns follow `control` (its threads shared out among
// the profiles' sides).
ProfileResult ProfileIntervals(const FitLayout& layout, std::span<const double> best, double noiseVariance,
                               const std::vector<ProfileAxis>& axes, const FitControl& control,
                               const IntervalProgress& progress);

struct MonteCarloResult {
    std::uint64_t seed = 0;
    std::size_t replicas = 0; // asked for
    std::size_t failed = 0;   // refits that did not converge, left out
    // Each refit's values: the unknowns, then each spectrum's scale and baseline.
    std::vector<std::vector<double>> values;
};

// `replicas` refits of curve + residuals drawn with replacement, spectrum by spectrum, from `best`;
// `fitted` and `residuals` are the fit's at the used points of every spectrum in turn, the residuals
// in units of each point's scale (its standard deviation where the points are weighted, else 1), by
// which a drawn residual is multiplied at the point it is added to. The same seed gives the same
// replicas whatever the number of threads.
MonteCarloResult MonteCarloRefits(const FitLayout& layout, std::span<const double> best, std::span<const double> fitted,
                                  std::span<const double> residuals, std::span<const double> scales,
                                  std::size_t replicas, std::uint64_t seed, const FitControl& control,
                                  const IntervalProgress& progress);

// The standard deviation and the central 68.27 % and 95 % of the values (linear between order
// statistics).
struct SampleSpread {
    double deviation = 0;
    ValueInterval interval68, interval95;
};
SampleSpread SpreadOf(std::vector<double> values);

} // namespace velq
