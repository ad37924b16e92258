#pragma once
// A synthetic temperature series for the series tests: spectra of an exchanging AB pair made by the
// model at five temperatures, each with a scale, a baseline and Gaussian noise of its own, the rates
// from known activation parameters by the Eyring equation written out here with the exact constants
// (not the code's EyringRate).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FitFixtures.h"
#include "fit/Series.h"

namespace velq::testing {

// k from 2.9 s^-1 at 270 K to 59 s^-1 at 310 K: two lines at the coldest, one at the warmest, and
// coalescence (pi DELTA / sqrt 2 = 17.8 s^-1) between 290 K and 300 K.
inline constexpr double kSeriesEnthalpy = 50000; // J/mol
inline constexpr double kSeriesEntropy = -50;    // J/(mol K)
inline const std::vector<double> kSeriesTemperatures = {270, 280, 290, 300, 310};
// The starts of RT: a guess per spectrum, off the truth by 20 to 30 % either way.
inline const std::vector<double> kStartFactors = {1.3, 0.8, 1.25, 0.75, 1.2};
inline constexpr std::uint64_t kSeriesSeed = 5;

// k = (kB T / h) exp(dS / R) exp(-dH / (R T)), kB, h and NA exact since the 2019 SI.
inline double EyringRateOf(double enthalpy, double entropy, double T)
{
    constexpr double kB = 1.380649e-23, h = 6.62607015e-34, NA = 6.02214076e23;
    const double R = NA * kB;
    return kB * T / h * std::exp(entropy / R - enthalpy / (R * T));
}

inline double TrueRate(double T)
{
    return EyringRateOf(kSeriesEnthalpy, kSeriesEntropy, T);
}

// Each spectrum's own scale and baseline.
inline double SeriesScale(std::size_t s)
{
    return 2 + 0.3 * static_cast<double>(s);
}
inline double SeriesBaseline(std::size_t s)
{
    return 0.1 * static_cast<double>(s) - 0.2;
}

struct SeriesTruth {
    int points = 300;
    std::uint64_t seed = kSeriesSeed;
    // Each spectrum's parameters besides the rate (a centre frequency that drifts with temperature).
    std::function<void(std::size_t spectrum, SimulationParameters&)> ownParameters;
    std::optional<double> sameExchangeTime; // one RT at every temperature instead of the Eyring rates
    double noise = 0.01;
};

inline SimulationParameters SeriesParameters()
{
    return ParametersWith({{"AJB", "0.5"}, {"DELTA", "8"}, {"FA", "0.3"}, {"DV", "0.05"}});
}

// The series as a list "vt.txt" would give it, one spectrum per line from line 2 on, each with its
// start RT of its own; AJB and DELTA shared and starting a little off, RT per spectrum (bounded below
// by 0).
inline SeriesRequest SyntheticSeries(const SeriesTruth& truth = {})
{
    const SimulationParameters base = SeriesParameters();
    const std::vector<double> grid = EvenGrid(-15, 15, truth.points);
    SeriesRequest request;
    request.listName = "vt.txt";
    for (std::size_t s = 0; s < kSeriesTemperatures.size(); ++s) {
        SimulationParameters p = base;
        p.RT = truth.sameExchangeTime.value_or(1 / TrueRate(kSeriesTemperatures[s]));
        if (truth.ownParameters)
            truth.ownParameters(s, p);
        SeriesSpectrum spectrum;
        spectrum.name = "ab-" + std::to_string(static_cast<int>(kSeriesTemperatures[s])) + ".dx";
        spectrum.line = s + 2;
        spectrum.temperature = kSeriesTemperatures[s];
        spectrum.measured = Measured(grid, Simulated(p, request.boxes, grid), SeriesScale(s), SeriesBaseline(s),
                                     truth.noise, truth.seed + s);
        spectrum.own = {{"RT", kStartFactors[s] * p.RT}};
        request.spectra.push_back(spectrum);
    }
    request.start = base;
    request.start.DELTA = 7.6;
    request.start.AJB = 0.6;
    request.shared = {{"AJB", {}, {}}, {"DELTA", {}, {}}};
    request.perSpectrum = {{"RT", 0.0, {}}};
    return request;
}

inline void ExpectWithinThreeErrors(double value, double error, double truth, const std::string& what)
{
    EXPECT_TRUE(std::isfinite(error) && error > 0) << what;
    EXPECT_LT(std::fabs(value - truth), 3 * error) << what << ": " << value << " +- " << error << ", truth " << truth;
}

} // namespace velq::testing
