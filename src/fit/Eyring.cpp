#include "fit/Eyring.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "fit/FitError.h"
#include "text/FloatingPointChecks.h"

namespace velq {

namespace {

using Extended = long double;

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// The bracket in which a coalescence temperature is looked for: from far below any liquid to far
// above any molecule.
constexpr double kLowestTemperature = 1e-3;
constexpr double kHighestTemperature = 1e7;

// ln(kB T / h) + dS/R - dH/(R T): the logarithm of the Eyring rate, in extended precision, so that the
// exponent (dH/RT is 20 to 40 for the rates NMR sees) keeps every bit of the double arguments.
Extended LogRate(double enthalpy, double entropy, double temperature)
{
    const Extended T = temperature;
    return std::log(Extended(kBoltzmann) * T / Extended(kPlanck)) + Extended(entropy) / Extended(kGasConstant) -
           Extended(enthalpy) / (Extended(kGasConstant) * T);
}

// g^T C g for a gradient (gH, gS) by dH and dS.
double PropagatedError(const ActivationParameters& a, double gH, double gS)
{
    const double variance = gH * gH * a.enthalpyVariance + 2 * gH * gS * a.covariance + gS * gS * a.entropyVariance;
    // Rounding can leave a tiny negative variance where the true one is zero.
    return std::sqrt(std::fmax(variance, 0.0));
}

} // namespace

double EyringRate(double enthalpy, double entropy, double temperature)
{
    ClearFloatingPointFlags();
    return StoreChecked(std::exp(LogRate(enthalpy, entropy, temperature)));
}

double EyringResidenceTime(double enthalpy, double entropy, double temperature)
{
    ClearFloatingPointFlags();
    return StoreChecked(std::exp(-LogRate(enthalpy, entropy, temperature)));
}

double ActivationParameters::EnthalpyError() const
{
    return std::sqrt(enthalpyVariance);
}

double ActivationParameters::EntropyError() const
{
    return std::sqrt(entropyVariance);
}

DerivedValue LogEyringRate(const ActivationParameters& activation, double temperature)
{
    const double R = kGasConstant;
    return {static_cast<double>(LogRate(activation.enthalpy, activation.entropy, temperature)),
            PropagatedError(activation, -1 / (R * temperature), 1 / R)};
}

DerivedValue GibbsEnergyOfActivation(const ActivationParameters& activation, double temperature)
{
    return {activation.enthalpy - temperature * activation.entropy, PropagatedError(activation, 1, -temperature)};
}

double CoalescenceRate(double shiftDifference)
{
    // The rate at which two lines of equal weight merge is a property of the lines, not of the
    // model's sweep: pi itself, not the five-decimal value the model's frequency conversions use.
    return std::numbers::pi * std::fabs(shiftDifference) / std::numbers::sqrt2;
}

std::optional<CoalescenceEstimate> EstimateCoalescence(const ActivationParameters& activation, double rate)
{
    const double H = activation.enthalpy, S = activation.entropy, R = kGasConstant;
    if (!(H > 0) || !(rate > 0) || !std::isfinite(rate) || !std::isfinite(S))
        return std::nullopt;
    // f(T) = ln k(T) - ln rate rises with T when dH > 0 (f'(T) = 1/T + dH/(R T^2)), so it has one root;
    // bisection on ln T finds it to the last bit without caring how steep f is.
    const Extended logRate = std::log(Extended(rate));
    auto f = [&](double T) { return LogRate(H, S, T) - logRate; };
    double low = kLowestTemperature, high = kHighestTemperature;
    if (!(f(low) < 0) || !(f(high) > 0))
        return std::nullopt;
    for (int i = 0; i < 200 && high - low > 0; ++i) {
        const double middle = std::sqrt(low * high);
        if (middle <= low || middle >= high)
            break;
        (f(middle) < 0 ? low : high) = middle;
    }
    const double Tc = f(high) < -f(low) ? high : low;

    // The root moves with dH and dS: dTc = -(df/ddH ddH + df/ddS ddS) / f'(Tc), with df/ddH = -1/(R Tc)
    // and df/ddS = 1/R. dG(Tc) = dH - Tc dS then changes through Tc as well.
    const double slope = 1 / Tc + H / (R * Tc * Tc);
    const double tH = 1 / (R * Tc * slope), tS = -1 / (R * slope);
    CoalescenceEstimate estimate;
    estimate.rate = rate;
    estimate.temperature = {Tc, PropagatedError(activation, tH, tS)};
    estimate.gibbsEnergy = {H - Tc * S, PropagatedError(activation, 1 - S * tH, -Tc - S * tS)};
    return estimate;
}

double EyringLine::ReducedChiSquare() const
{
    return degreesOfFreedom > 0 ? chiSquare / static_cast<double>(degreesOfFreedom) : kNotANumber;
}

EyringLine FitEyringLine(std::span<const EyringPoint> points)
{
    if (points.size() < 2)
        throw FitError("The Eyring line needs rates at two temperatures at least");
    for (std::size_t i = 0; i < points.size(); ++i) {
        const EyringPoint& p = points[i];
        const std::string which = " at point " + std::to_string(i + 1) + " of the Eyring line";
        if (!(p.temperature > 0) || !std::isfinite(p.temperature))
            throw FitError("The temperature" + which + " is not above 0 K");
        if (!(p.rate > 0) || !std::isfinite(p.rate))
            throw FitError("The rate" + which + " is not a positive number");
        if (!(p.rateError > 0) || !std::isfinite(p.rateError))
            throw FitError("The rate" + which + " has no standard error, so it cannot be weighted");
    }
    // Centred sums in extended precision: 1/T spreads over a few parts in a hundred of its mean.
    std::vector<Extended> x(points.size()), y(points.size()), w(points.size());
    bool temperatureErrors = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const EyringPoint& p = points[i];
        x[i] = 1 / Extended(p.temperature);
        y[i] = std::log(Extended(p.rate) * Extended(kPlanck) / (Extended(kBoltzmann) * p.temperature));
        const Extended logError = Extended(p.rateError) / p.rate; // d ln k = dk / k
        w[i] = 1 / (logError * logError);
        if (!(p.temperatureError >= 0) || !std::isfinite(p.temperatureError))
            throw FitError("The temperature uncertainty at point " + std::to_string(i + 1) +
                           " of the Eyring line is not a number of kelvin, 0 or more");
        temperatureErrors = temperatureErrors || p.temperatureError > 0;
    }
    Extended sumW = 0, meanX = 0, meanY = 0, sxx = 0, sxy = 0, slope = 0, intercept = 0;
    auto fitLine = [&] {
        sumW = 0;
        Extended sumX = 0, sumY = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            sumW += w[i];
            sumX += w[i] * x[i];
            sumY += w[i] * y[i];
        }
        meanX = sumX / sumW;
        meanY = sumY / sumW;
        sxx = 0;
        sxy = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            sxx += w[i] * (x[i] - meanX) * (x[i] - meanX);
            sxy += w[i] * (x[i] - meanX) * (y[i] - meanY);
        }
        if (!(sxx > 0) || !std::isfinite(sxx) || !std::isfinite(sxy))
            throw FitError("The Eyring line needs rates at two different temperatures at least");
        slope = sxy / sxx;
        intercept = meanY - slope * meanX;
    };
    fitLine();
    // The effective variance depends on the slope: a few rounds settle it to far below its error.
    constexpr int kEffectiveVarianceRounds = 4;
    for (int round = 0; temperatureErrors && round < kEffectiveVarianceRounds; ++round) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            const EyringPoint& p = points[i];
            const Extended logError = Extended(p.rateError) / p.rate;
            const Extended T = p.temperature, dT = p.temperatureError;
            const Extended drdT = (slope / T - 1) / T;
            w[i] = 1 / (logError * logError + drdT * drdT * dT * dT);
        }
        fitLine();
    }

    EyringLine line;
    line.slope = static_cast<double>(slope);
    line.intercept = static_cast<double>(intercept);
    // var b = 1/Sxx, var a = 1/Sw + mean^2/Sxx, cov(a, b) = -mean/Sxx (centred weighted sums).
    const Extended R = kGasConstant;
    ActivationParameters& a = line.activation;
    a.enthalpy = static_cast<double>(-R * slope);
    a.entropy = static_cast<double>(R * intercept);
    a.enthalpyVariance = static_cast<double>(R * R / sxx);
    a.entropyVariance = static_cast<double>(R * R * (1 / sumW + meanX * meanX / sxx));
    a.covariance = static_cast<double>(R * R * meanX / sxx); // cov(-R b, R a) = -R^2 cov(a, b)
    Extended chi = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Extended r = y[i] - (intercept + slope * x[i]);
        chi += w[i] * r * r;
    }
    line.chiSquare = static_cast<double>(chi);
    line.degreesOfFreedom = points.size() - 2;
    return line;
}

} // namespace velq
