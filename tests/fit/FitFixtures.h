#pragma once
// Synthetic measured spectra for the fit tests: the model's own spectrum (or any function of the
// frequency) on an even grid, scaled, shifted and with Gaussian noise from a fixed seed.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "CalcFixtures.h"
#include "ReferenceCases.h"
#include "fit/Fit.h"
#include "fit/Simulation.h"

namespace velq::testing {

// The parameters as Calculate reads the default fields with some of them replaced.
inline SimulationParameters ParametersWith(FieldOverrides overrides)
{
    SimulationParameters parameters;
    PlotSettings settings;
    ReadParameterFields(parameters, settings, TextsWith(overrides), '.');
    return parameters;
}

inline std::vector<double> EvenGrid(double first, double last, int count)
{
    std::vector<double> grid;
    for (int i = 0; i < count; ++i)
        grid.push_back(first + (last - first) * i / (count - 1));
    return grid;
}

// Standard normal deviates by Box-Muller from a 64-bit Mersenne twister: the same sequence with every
// standard library, which std::normal_distribution is not.
class GaussianNoise {
public:
    explicit GaussianNoise(std::uint64_t seed) : engine_(seed) {}
    double Next()
    {
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        // Uniform in (0, 1]: 53 random bits, plus one so the logarithm never sees 0.
        const double u1 = (static_cast<double>(engine_() >> 11) + 1) * 0x1p-53;
        const double u2 = static_cast<double>(engine_() >> 11) * 0x1p-53;
        const double radius = std::sqrt(-2 * std::log(u1));
        const double angle = 2 * std::numbers::pi * u2;
        spare_ = radius * std::sin(angle);
        haveSpare_ = true;
        return radius * std::cos(angle);
    }

private:
    std::mt19937_64 engine_;
    double spare_ = 0;
    bool haveSpare_ = false;
};

inline std::vector<double> Simulated(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                                     const std::vector<double>& frequencies)
{
    std::vector<double> intensities(frequencies.size());
    SimulationState state;
    SimulateSpectrum(parameters, boxes, frequencies, intensities, state);
    return intensities;
}

inline double LargestMagnitude(const std::vector<double>& values)
{
    double largest = 0;
    for (double v : values)
        largest = std::max(largest, std::fabs(v));
    return largest;
}

// scale * curve + baseline + noise, the noise's standard deviation `noise` times the curve's largest
// magnitude times |scale|.
inline std::vector<MeasuredPoint> Measured(const std::vector<double>& frequencies, const std::vector<double>& curve,
                                           double scale, double baseline, double noise, std::uint64_t seed)
{
    GaussianNoise gauss(seed);
    const double sigma = noise * std::fabs(scale) * LargestMagnitude(curve);
    std::vector<MeasuredPoint> points;
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        points.push_back({frequencies[i], scale * curve[i] + baseline + sigma * gauss.Next()});
    return points;
}

// The Gutowsky-Holm / McConnell absorption of two equally populated sites at -+shift/2 exchanging at
// the rate k (s^-1), each line of width inverseT2 (s^-1) without exchange: the closed form the model
// without coupling is checked against (ExchangeLineshapeTest.cpp, where the formula is derived).
inline double TwoSiteAbsorption(double nu, double shift, double k, double inverseT2)
{
    using Complex = std::complex<double>;
    const Complex aA(inverseT2, 2 * std::numbers::pi * (nu + shift / 2));
    const Complex aB(inverseT2, 2 * std::numbers::pi * (nu - shift / 2));
    return ((aA + aB + 4 * k) / (2.0 * (aA * aB + k * (aA + aB)))).real();
}

// The absorption of a strongly coupled AB pair under mutual exchange of its sites (A <-> B), lines of
// width `width` Hz (full width at half height) without exchange, sites at nuA and nuB Hz, coupling J Hz
// and exchange rate k s^-1: the closed form of the two coupled modified Bloch equations for each pair
// of transitions, as D. W. Brown, T. T. Tyson and J. A. Weil, J. Chem. Educ. 75, 1632 (1998) give it,
// with the sign of their coupling terms corrected. Up to a scale and a baseline it is the model's
// spectrum at small RF field with 1/T2 = 2 FA^2 + pi DV, to a few parts in 10^4 of the peak.
inline double CoupledAbExchange(double nu, double nuA, double nuB, double J, double k, double width)
{
    const double pi = std::numbers::pi;
    const double centre = (nuA + nuB) / 2, tau = 1 / k, tau2 = 1 / (pi * width);
    const double a1p = 4 * pi * pi * (centre - nu + J / 2) * (centre - nu + J / 2);
    const double a1m = 4 * pi * pi * (centre - nu - J / 2) * (centre - nu - J / 2);
    const double a2 = -((1 / tau + 1 / tau2) * (1 / tau + 1 / tau2));
    const double a3 = -pi * pi * (nuA - nuB) * (nuA - nuB);
    const double a4 = -pi * pi * J * J + 1 / (tau * tau);
    const double ap = a1p + a2 + a3 + a4, am = a1m + a2 + a3 + a4;
    const double bp = 4 * pi * (centre - nu + J / 2) * (1 / tau + 1 / tau2) - 2 * pi * J / tau;
    const double bm = 4 * pi * (centre - nu - J / 2) * (1 / tau + 1 / tau2) + 2 * pi * J / tau;
    const double rp = 2 * pi * (centre - nu + J), rm = 2 * pi * (centre - nu - J);
    const double s = 2 / tau + 1 / tau2;
    return (rp * bp - s * ap) / (ap * ap + bp * bp) + (rm * bm - s * am) / (am * am + bm * bm);
}

} // namespace velq::testing
