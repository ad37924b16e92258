/*
 * Turns the leftovers of a fit, its residuals and the correlations of its values, into statistics
 * and readable warnings. FillStatistics writes the noise, chi-square, information criteria and
 * runs test into a FitSummary, and ResidualWarning then only reads the run fields, so the summary
 * must be filled first. NoiseOfRange estimates a noise level from measured points alone, in the
 * form FillStatistics accepts as a given noise. CorrelationWarnings works apart from the summary:
 * it groups tied values and, for a pair, asks PowerProduct to name the combination that is still
 * determined. Nothing is kept between calls.
 */
#include "fit/FitDiagnostics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "fit/FitError.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// Correlations beyond this in magnitude leave two values determined only together.
constexpr double kCorrelationLimit = 0.99;
// Runs this many standard deviations fewer than noise would have are a misfit beyond doubt.
constexpr double kRunsLimit = -4;
// The straight line in NoiseOfRange uses up two degrees of freedom, so eight points still leave
// six for the variance.
constexpr std::size_t kFewestNoisePoints = 8;

// chi2(0.95; k) for k = 1 to 30.
constexpr std::array<double, 30> kChiSquare95 = {
    3.841458820694124,  5.991464547107979,  7.814727903251178,  9.487729036781154,  11.070497693516351,
    12.591587243743977, 14.067140449340169, 15.507313055865453, 16.918977604620448, 18.307038053275146,
    19.67513757268249,  21.02606981748307,  22.362032494826934, 23.684791304840576, 24.995790139728616,
    26.29622760486423,  27.58711163827534,  28.869299430392623, 30.14352720564616,  31.410432844230918,
    32.670573340917315, 33.92443847144381,  35.17246162690806,  36.41502850180731,  37.65248413348277,
    38.885138659830055, 40.11327206941359,  41.33713815142739,  42.55696780429269,  43.77297182574219};

// "DELTA^2 RT", "RT/DELTA", from the exponents of the two names, or empty when they are not small
// whole numbers.
std::string PowerProduct(const std::string& first, double a, const std::string& second, double b)
{
    // Written as negated comparisons so that an exponent that is not a number is refused along
    // with zero, before the division by the smaller one.
    if (!(std::fabs(a) > 0) || !(std::fabs(b) > 0))
        return "";
    // The smaller exponent one; the other then a whole number up to 3, or nothing.
    const double small = std::min(std::fabs(a), std::fabs(b));
    a /= small;
    b /= small;
    const double larger = std::max(std::fabs(a), std::fabs(b));
    const double whole = std::round(larger);
    // The tolerance grows with the power: 1.9 passes as 2 (off by 0.1, allowed 0.3), while 1.4
    // (off by 0.4 from 1, allowed 0.15) and 2.5 (off by 0.5 from 3, allowed 0.45) give no product.
    if (whole > 3 || std::fabs(larger - whole) > 0.15 * whole)
        return "";
    // Prints the magnitude only; the sign is expressed by which side of the fraction the name is
    // put on.
    auto power = [](const std::string& name, double e) {
        const int n = static_cast<int>(std::round(std::fabs(e)));
        return n == 1 ? name : name + "^" + std::to_string(n);
    };
    // The larger power first, as the physics writes DELTA^2 RT; a negative one below the line.
    struct Term {
        std::string name;
        double exponent;
    };
    Term x{first, a}, y{second, b};
    if (std::fabs(y.exponent) > std::fabs(x.exponent))
        std::swap(x, y);
    // Two negative exponents read like two positive ones, since a spectrum that fixes a product
    // fixes its reciprocal as well: -1 and -2 give the second name squared times the first.
    if ((x.exponent > 0) == (y.exponent > 0))
        return power(x.name, x.exponent) + " " + power(y.name, y.exponent);
    const Term& up = x.exponent > 0 ? x : y;
    const Term& down = x.exponent > 0 ? y : x;
    return power(up.name, up.exponent) + "/" + power(down.name, down.exponent);
}

} // namespace

double ChiSquare95(std::size_t degrees)
{
    if (degrees == 0)
        return 0;
    // The table starts at one degree of freedom, hence the shift by one; zero has to be caught
    // before it, or the index would wrap around.
    if (degrees <= kChiSquare95.size())
        return kChiSquare95[degrees - 1];
    // z is the 95 % quantile of the standard normal distribution. For 31 degrees c is about
    // 1.1321, and 31 times its cube gives about 44.98, which continues the table's 43.77 at 30.
    const double k = static_cast<double>(degrees), z = 1.6448536269514722;
    const double c = 1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k));
    return k * c * c * c;
}

double NoiseOfRange(const std::vector<MeasuredPoint>& measured, const FrequencyRange& range, char decimalSeparator)
{
    // The ends may be given in either order, and both count as inside.
    const double low = std::min(range.low, range.high), high = std::max(range.low, range.high);
    long double n = 0, sx = 0, sy = 0;
    for (const MeasuredPoint& p : measured)
        if (p.frequency >= low && p.frequency <= high) {
            ++n;
            sx += p.frequency;
            sy += p.intensity;
        }
    if (n < kFewestNoisePoints)
        throw FitError("The noise range " + FormatGeneral15(low, decimalSeparator) + " to " +
                       FormatGeneral15(high, decimalSeparator) + " Hz holds " +
                       std::to_string(static_cast<std::size_t>(n)) + " measured points: a noise level needs " +
                       std::to_string(kFewestNoisePoints) + " at least");
    // Taking frequencies and intensities about their means makes the slope a plain ratio of sums
    // and avoids the cancellation that large frequencies with small spacings would bring.
    const long double mx = sx / n, my = sy / n;
    long double sxx = 0, sxy = 0;
    for (const MeasuredPoint& p : measured)
        if (p.frequency >= low && p.frequency <= high) {
            sxx += (p.frequency - mx) * (p.frequency - mx);
            sxy += (p.frequency - mx) * (p.intensity - my);
        }
    // Points that all share one frequency define no slope; the scatter is then taken about the
    // mean.
    const long double slope = sxx > 0 ? sxy / sxx : 0;
    long double squares = 0;
    for (const MeasuredPoint& p : measured)
        if (p.frequency >= low && p.frequency <= high) {
            const long double r = p.intensity - my - slope * (p.frequency - mx);
            squares += r * r;
        }
    // Divided by n - 2 because the mean and the slope were both taken from the same points.
    return static_cast<double>(std::sqrt(squares / (n - 2)));
}

void FillStatistics(FitSummary& summary, double rss, std::span<const double> residuals, std::size_t fittedValues,
                    std::optional<double> noise, const std::string& noiseSource)
{
    const std::size_t n = residuals.size();
    // Summed afresh instead of using rss, so that the autocorrelation below divides two sums over
    // the same residuals.
    long double squares = 0;
    for (double r : residuals)
        squares += static_cast<long double>(r) * r;
    // Kept at one or more so that the divisions below stay defined when there are no more points
    // than fitted values; 100 points and 6 values leave 94.
    const double degrees = n > fittedValues ? static_cast<double>(n - fittedValues) : 1;
    summary.fittedValues = fittedValues;
    summary.usedPoints = n;
    summary.rmsResidual = n > 0 ? std::sqrt(rss / static_cast<double>(n)) : 0;
    summary.noiseGiven = noise.has_value();
    summary.noise = noise ? *noise : std::sqrt(rss / degrees);
    summary.noiseSource = noise ? noiseSource : "the residuals";
    const double nn = static_cast<double>(n), k = static_cast<double>(fittedValues);
    if (noise) {
        summary.chiSquare = rss / (*noise * *noise);
        summary.reducedChiSquare = summary.chiSquare / degrees;
        // With a known noise, chi-square is minus twice the log-likelihood up to a constant. The
        // branch without noise uses another form, so criteria compare only between fits of the
        // same points with the noise treated the same way.
        summary.aic = summary.chiSquare + 2 * k;
        summary.bic = summary.chiSquare + k * std::log(nn);
    } else {
        // Unit weights: the reduced chi-square is the residuals' variance, the noise the errors assume.
        summary.chiSquare = degrees;
        summary.reducedChiSquare = rss / degrees;
        // Minus twice the log-likelihood of normal noise whose variance is itself estimated as rss
        // / n, less terms that depend on n alone.
        const double logLikelihood = nn * std::log(rss / nn);
        summary.aic = logLikelihood + 2 * k;
        summary.bic = logLikelihood + k * std::log(nn);
    }

    long double lagged = 0;
    for (std::size_t i = 1; i < n; ++i)
        lagged += static_cast<long double>(residuals[i - 1]) * residuals[i];
    // Near 0 for independent residuals and towards 1 when neighbours follow each other, which is
    // why they must come in frequency order.
    summary.residualAutocorrelation = squares > 0 ? static_cast<double>(lagged / squares) : 0;
    std::size_t positive = 0, negative = 0, runs = 0;
    int last = 0;
    for (double r : residuals) {
        const int sign = r > 0 ? 1 : r < 0 ? -1 : 0;
        // A zero residual neither counts nor ends a run, because last keeps the sign before it: +
        // + 0 + - - + has 4 positive, 2 negative and 3 runs.
        if (sign == 0)
            continue;
        (sign > 0 ? positive : negative) += 1;
        if (sign != last)
            ++runs;
        last = sign;
    }
    summary.runs = runs;
    const double np = static_cast<double>(positive), nm = static_cast<double>(negative), total = np + nm;
    if (positive > 0 && negative > 0) {
        // Mean and variance of the runs test for random order. With 4 positive, 2 negative and 3
        // runs, 3.67 are expected with variance 0.89, a deviation of about -0.71. One residual of
        // each sign gives variance 0, and the deviation is set to 0.
        summary.expectedRuns = 2 * np * nm / total + 1;
        const double variance = 2 * np * nm * (2 * np * nm - total) / (total * total * (total - 1));
        summary.runsDeviation =
            variance > 0 ? (static_cast<double>(runs) - summary.expectedRuns) / std::sqrt(variance) : 0;
    } else {
        // With a single sign the test has nothing to compare, so the deviation of 0 keeps
        // ResidualWarning silent.
        summary.expectedRuns = static_cast<double>(runs);
        summary.runsDeviation = 0;
    }
}

std::vector<std::string> CorrelationWarnings(const std::vector<WarnedValue>& values,
                                             const std::vector<double>& correlation)
{
    std::vector<std::string> warnings;
    const std::size_t n = values.size();
    // A missing matrix, or one that does not match the values, yields no warnings.
    if (correlation.size() != n * n)
        return warnings;
    // A correlation that is not a number compares false and links nothing.
    auto linked = [&](std::size_t i, std::size_t j) { return std::fabs(correlation[i * n + j]) > kCorrelationLimit; };
    // Values tied by such correlations, directly or through others, form one group: a spectrum that
    // fixes one combination of three values has three correlations near 1, and one warning says it.
    std::vector<std::size_t> group(n);
    for (std::size_t i = 0; i < n; ++i)
        group[i] = i;
    // Follows the links to the group's representative, shortening the path on the way.
    auto root = [&](std::size_t i) {
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (linked(i, j))
                group[root(j)] = root(i);
    // Only a representative collects members, so each group is reported once, with its values in
    // their given order.
    for (std::size_t g = 0; g < n; ++g) {
        std::vector<std::size_t> members;
        for (std::size_t i = 0; i < n; ++i)
            if (root(i) == g)
                members.push_back(i);
        if (members.size() < 2)
            continue;
        // The warning is about the varied parameters of the group; the scale and the baseline, which
        // are always fitted, are said to go with them, unless only one varied parameter is there.
        std::vector<std::size_t> subject, others;
        for (std::size_t i : members)
            (values[i].fixable ? subject : others).push_back(i);
        // This covers one varied parameter tied to the scale or baseline, and also those two tied
        // to each other; the latter leaves fixable empty and the warning without advice.
        if (subject.size() < 2) {
            subject = members;
            others.clear();
        }
        auto listOf = [&](const std::vector<std::size_t>& list) {
            std::string names;
            for (std::size_t k = 0; k < list.size(); ++k)
                names += (k == 0 ? "" : k + 1 == list.size() ? " and " : ", ") + values[list[k]].name;
            return names;
        };
        std::vector<std::string> fixable;
        for (std::size_t i : subject)
            if (values[i].fixable)
                fixable.push_back(values[i].name);
        std::string text = listOf(subject) + " are not determined apart by this spectrum (";
        std::string combination;
        if (subject.size() == 2) {
            const WarnedValue &x = values[subject[0]], &y = values[subject[1]];
            // This can lie below the limit when the two are tied only through a third value, such
            // as the scale.
            const double r = correlation[subject[0] * n + subject[1]];
            text += "correlation " + FormatSignificant(r, 4, '.');
            // The combination the spectrum does fix: the direction of the smallest variance, in the
            // logarithms of the two where their sizes count (relative errors).
            if (x.multiplicative && y.multiplicative && x.value != 0 && y.value != 0 && std::isfinite(x.error) &&
                std::isfinite(y.error)) {
                // To first order, a relative error is the standard error of the logarithm, so a
                // direction in these coordinates is a product of powers.
                const double sx = x.error / std::fabs(x.value), sy = y.error / std::fabs(y.value);
                const double cxx = sx * sx, cyy = sy * sy, cxy = r * sx * sy;
                // The eigenvector of the smaller eigenvalue of [[cxx, cxy], [cxy, cyy]].
                const double half = (cxx + cyy) / 2, spread = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
                const double smallest = half - spread;
                // Relative errors 0.1 and 0.2 with r = -1 give cxx 0.01, cyy 0.04, cxy -0.02 and a
                // smallest eigenvalue of 0, so a = -0.02 and b = -0.01: the first value squared
                // times the second.
                double a = cxy, b = smallest - cxx;
                // Both vanish when cxy is 0 and cxx is the smaller variance; the matrix's other
                // row then gives the vector.
                if (std::fabs(a) + std::fabs(b) == 0) {
                    a = smallest - cyy;
                    b = cxy;
                }
                combination = PowerProduct(x.name, a, y.name, b);
            }
        } else {
            text += "correlations above " + FormatSignificant(kCorrelationLimit, 2, '.') + " in magnitude";
        }
        if (!others.empty())
            text += "; " + listOf(others) + (others.size() == 1 ? " goes" : " go") + " with them";
        // The combination stays empty for groups of three or more, for values that are not
        // multiplicative and for powers that are not small whole numbers; the general wording then
        // stands in.
        text += "): only " + (combination.empty() ? "a combination of them is" : combination + " is");
        if (fixable.size() == 1)
            text += "; fix " + fixable.front();
        else if (fixable.size() == 2)
            text += "; fix one of them";
        else if (fixable.size() > 2)
            text += "; fix all of them but one";
        warnings.push_back(text);
    }
    return warnings;
}

std::string ResidualWarning(const FitSummary& summary)
{
    // Only too few runs warn, not too many, and the negated comparison also keeps a deviation that
    // is not a number silent.
    if (!(summary.runsDeviation < kRunsLimit))
        return "";
    return "The residuals are not noise: " + std::to_string(summary.runs) +
           " runs of one sign where noise would give about " + FormatSignificant(summary.expectedRuns, 4, '.') + " (" +
           FormatSignificant(summary.runsDeviation, 3, '.') +
           " standard deviations): part of the spectrum is not described by the model (a fixed parameter, the "
           "baseline, the phase or the observed components)";
}

} // namespace velq
