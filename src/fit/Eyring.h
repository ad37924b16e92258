#pragma once
// Activation parameters of an exchange from its rates at several temperatures, by transition-state
// theory (H. Eyring, J. Chem. Phys. 3, 107 (1935)), with a transmission coefficient of one:
//
//     k(T) = (kB T / h) exp(dS/R) exp(-dH / (R T)),
//     ln(k h / (kB T)) = dS/R - (dH/R) (1/T),
//
// a straight line in 1/T whose slope gives the activation enthalpy dH and whose intercept gives the
// activation entropy dS; the free energy of activation at T is dG = dH - T dS. Units: J/mol for dH
// and dG, J/(mol K) for dS, kelvin, rates in s^-1 (the model's k = 1/RT, the rate at which a nucleus
// leaves its site).
#include <cstddef>
#include <optional>
#include <span>

namespace velq {

// The SI defining constants (CODATA 2018, exact by definition since the 2019 redefinition).
inline constexpr double kBoltzmann = 1.380649e-23;             // J/K
inline constexpr double kPlanck = 6.62607015e-34;              // J s
inline constexpr double kAvogadro = 6.02214076e23;             // 1/mol
inline constexpr double kGasConstant = kAvogadro * kBoltzmann; // J/(mol K), 8.314462618...
// The temperature at which free energies of activation are usually compared.
inline constexpr double kStandardTemperature = 298.15; // K

// k(T) in s^-1. Throws FloatingPointError when the rate overflows or underflows to zero, or when
// the temperature is not above zero.
double EyringRate(double enthalpy, double entropy, double temperature);

// 1/k(T), the model's RT, computed as (h / (kB T)) exp(dH/(R T) - dS/R) in extended precision and
// rounded once. Throws FloatingPointError as EyringRate does: a fit's trial point far off then
// counts as a point where the model cannot be computed.
double EyringResidenceTime(double enthalpy, double entropy, double temperature);

// The activation enthalpy and entropy with their covariance (J/mol, J/(mol K)).
struct ActivationParameters {
    double enthalpy = 0;
    double entropy = 0;
    double enthalpyVariance = 0;
    double entropyVariance = 0;
    double covariance = 0; // of enthalpy and entropy: a correlation near +1 over a narrow range of T

    double EnthalpyError() const;
    double EntropyError() const;
};

// A quantity derived from dH and dS, with its standard error propagated through their covariance:
// error^2 = g^T C g for the gradient g of the quantity by (dH, dS).
struct DerivedValue {
    double value = 0;
    double error = 0;
};

// ln k at T with its error, from the activation parameters.
DerivedValue LogEyringRate(const ActivationParameters& activation, double temperature);

// dG(T) = dH - T dS (J/mol). Its error includes the dH-dS covariance: at the weighted centre of
// the measured 1/T it is far smaller than the errors of dH and T dS together.
DerivedValue GibbsEnergyOfActivation(const ActivationParameters& activation, double temperature);

// The rate at which the two lines of equally populated sites dv Hz apart coalesce into one,
// k = pi dv / sqrt 2 (Gutowsky and Holm), for uncoupled sites; |dv| is used.
double CoalescenceRate(double shiftDifference);

// The temperature where k(T) equals `rate`, from the activation parameters, and dG there.
struct CoalescenceEstimate {
    double rate = 0;          // s^-1
    DerivedValue temperature; // K
    DerivedValue gibbsEnergy; // J/mol, dG at that temperature, error through the temperature too
};
// Nothing when dH is not positive (k(T) then need not cross the rate once) or no temperature
// between 1e-3 K and 1e7 K has it.
std::optional<CoalescenceEstimate> EstimateCoalescence(const ActivationParameters& activation, double rate);

// One temperature's rate and its standard error, for the straight line.
struct EyringPoint {
    double temperature = 0; // K
    double rate = 0;        // s^-1
    double rateError = 0;
    double temperatureError = 0; // K
};

// The weighted straight line y = a + b x through x = 1/T, y = ln(k h / (kB T)), each point weighted by
// 1 / (d ln k)^2 = (k / dk)^2, or, where the temperature has an uncertainty dT, by the inverse of the
// effective variance (d ln k)^2 + (dr/dT dT)^2 of the residual r = y - a - b x, dr/dT = (b/T - 1)/T
// (D. York, Can. J. Phys. 44, 1079 (1966)), refined with the slope it gives. dH = -R b, dS = R a, with the covariance
// of a and b from the weighted fit, (X^T W X)^-1: the weights are the rates' own standard errors, so it is not scaled
// again by the line's chi-square, which is reported so that a scatter larger than the errors shows.
struct EyringLine {
    double slope = 0;     // K
    double intercept = 0; // ln(k h / (kB T)) at 1/T = 0
    ActivationParameters activation;
    double chiSquare = 0;             // sum of the squared weighted residuals
    std::size_t degreesOfFreedom = 0; // points - 2

    double ReducedChiSquare() const;
};

// Throws FitError for fewer than two points, fewer than two different temperatures, a temperature
// or rate that is not positive, or a rate error that is not a positive finite number.
EyringLine FitEyringLine(std::span<const EyringPoint> points);

} // namespace velq
