#pragma once
// What a fit says about itself besides its values: the noise it assumes, the chi-square and the
// information criteria that compare models, whether its residuals look like noise, and warnings that
// name what the spectrum does not determine.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fit/Fit.h"

namespace velq {

// The quantile of the chi-square distribution with `degrees` degrees of freedom below which 95 % of it
// lies (1 to 30 from the table, beyond by Wilson and Hilferty's cube-root approximation).
double ChiSquare95(std::size_t degrees);

// The standard deviation of the measured intensities inside the range about their least-squares
// straight line (a sloping baseline is not noise). Throws FitError when the range holds fewer than
// 8 points.
double NoiseOfRange(const std::vector<MeasuredPoint>& measured, const FrequencyRange& range, char decimalSeparator);

// Fills the statistics of the summary from the sum of the squared residuals (as the solver summed
// them), the residuals of the used points in frequency order, the count of fitted values and, when
// given, the noise; without it the noise is the residuals' own (the square root of the reduced
// chi-square of unit weights).
void FillStatistics(FitSummary& summary, double rss, std::span<const double> residuals, std::size_t fittedValues,
                    std::optional<double> noise, const std::string& noiseSource);

// A fitted value as the warnings see it.
struct WarnedValue {
    std::string name;
    double value = 0;
    double error = 0;
    // Its size rather than its sign counts (a time, a width, a coupling, the scale): a combination of
    // two of them is a product of powers.
    bool multiplicative = false;
    bool fixable = true; // a varied parameter, not the scale or the baseline, which are always fitted
};

// "RT and DELTA are not determined apart by this spectrum: only DELTA^2 RT is; fix one of them", for
// each group of values tied by correlations beyond 0.99 in magnitude; `correlation` row-major over
// the values.
std::vector<std::string> CorrelationWarnings(const std::vector<WarnedValue>& values,
                                             const std::vector<double>& correlation);

// The warning for residuals with far fewer runs of one sign than noise has, or empty.
std::string ResidualWarning(const FitSummary& summary);

} // namespace velq
