// The model against the classic closed form of two-site exchange, and the fit against it.
//
// Two uncoupled singlets (AJB = 0) at +-DELTA/2 exchanging their sites are the Gutowsky-Holm case:
// H. S. Gutowsky and C. H. Holm, J. Chem. Phys. 25, 1228 (1956); in the form of the modified Bloch
// equations of H. M. McConnell, J. Chem. Phys. 28, 430 (1958), for equal populations, the absorption
// at frequency nu is
//
//     g(nu) = Re[ (a_A + a_B + 4k) / (2 (a_A a_B + k (a_A + a_B))) ],
//     a_j = 1/T2 + i 2 pi (nu - nu_j),   nu_A = -DELTA/2, nu_B = +DELTA/2,
//
// with k the rate at which a nucleus leaves its site: the sum over both sites of (1, 1) A^-1 (1/2, 1/2)
// for A = [[a_A + k, -k], [-k, a_B + k]].
//
// How the model's parameters map onto it. RT is the mean residence time of a nucleus in a site, and
// the model's exchange rate KEX = 1/RT enters each single-quantum coherence as a loss and as a gain
// from its exchange partner: k = 1/RT exactly (Gutowsky and Holm's tau, the harmonic combination
// tau_A tau_B / (tau_A + tau_B), is RT / 2). With J = 0 the two B transitions (P12, P34) and the two
// A transitions (P13, P24) each precess at one frequency, and the sum of each pair decays at
// KEX + FA^2 + 2 FB^2 - FA^2 + pi DV (auto-relaxation less cross-relaxation): with ASYM = 0, FB = FA,
// so 1/T2 = 2 FA^2 + pi DV. What the closed form leaves out is the RF saturation (at RFF = 0.001
// nT a few parts in 10^8 of the peak) and the model's five-decimal pi (3.14159, which puts every line
// 8.4e-7 of its frequency off the closed form's): together below 1e-6 of the peak. The tolerances
// below are ten times that; the mapping k = 2/RT instead would miss by a third of the peak.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "FitFixtures.h"
#include "fit/Fit.h"

namespace velq {
namespace {

using testing::TwoSiteAbsorption;
constexpr double kPi = std::numbers::pi;

struct ExchangeCase {
    const char* name;
    const char* RT;
};

// The fit's cases first: far beyond coalescence the line fixes only DELTA^2 RT, so the last case is
// compared with the model but not fitted.
const ExchangeCase kExchangeCases[] = {
    {"Slow", "0.5"},         // two lines, broadened by 2 s^-1
    {"Coalescence", "0.05"}, // k = 20 s^-1, about pi DELTA / sqrt 2
    {"PastCoalescence", "0.03"},
    {"VeryFast", "0.005"}, // one narrow line
};
constexpr int kFittedCases = 3;

constexpr double kShift = 8; // Hz

class TwoSiteExchange : public ::testing::TestWithParam<ExchangeCase> {
protected:
    SimulationParameters Model() const
    {
        return testing::ParametersWith(
            {{"AJB", "0"}, {"DELTA", "8"}, {"RT", GetParam().RT}, {"FA", "0.3"}, {"DV", "0.01"}, {"RFF", "0.001"}});
    }
    std::vector<double> ClosedForm(const std::vector<double>& grid) const
    {
        const SimulationParameters p = Model();
        const double inverseT2 = 2 * p.FA * p.FA + kPi * p.DV;
        std::vector<double> absorption;
        for (double nu : grid)
            absorption.push_back(TwoSiteAbsorption(nu, kShift, 1 / p.RT, inverseT2));
        return absorption;
    }
    const std::vector<double> grid_ = testing::EvenGrid(-15, 15, 601);
};

TEST_P(TwoSiteExchange, ModelWithoutCouplingIsTheClosedForm)
{
    ASSERT_EQ(Model().AJB, 0.0); // read by ReadParameterFields: no near-zero rule
    const std::vector<double> model = testing::Simulated(Model(), CheckBoxStates{}, grid_);
    const std::vector<double> closed = ClosedForm(grid_);
    // The model's intensity is in its own units (and sign): compare after the best common factor.
    double product = 0, square = 0;
    for (std::size_t i = 0; i < grid_.size(); ++i) {
        product += model[i] * closed[i];
        square += closed[i] * closed[i];
    }
    const double factor = product / square;
    double worst = 0;
    for (std::size_t i = 0; i < grid_.size(); ++i)
        worst = std::max(worst, std::fabs(model[i] - factor * closed[i]));
    EXPECT_LT(worst, 1e-5 * testing::LargestMagnitude(model));
}

class TwoSiteExchangeFit : public TwoSiteExchange {};

TEST_P(TwoSiteExchangeFit, FindsTheClosedFormsLifetimeAndShift)
{
    const std::vector<double> closed = ClosedForm(grid_);
    FitRequest request;
    for (std::size_t i = 0; i < grid_.size(); ++i)
        request.measured.push_back({grid_[i], closed[i]});
    request.start = Model();
    const double lifetime = request.start.RT;
    request.start.RT = 1.2 * lifetime;
    request.start.DELTA = 7.5;
    request.varied = {{"RT", {}, {}}, {"DELTA", {}, {}}};
    const FitResult result = FitSpectrum(request);
    ASSERT_TRUE(result.converged) << result.solverMessage;
    // Observed: 1e-6 of RT and 1e-7 of DELTA, the model's pi and RF saturation.
    EXPECT_NEAR(result.Value("RT").value / lifetime, 1, 1e-5);
    EXPECT_NEAR(result.Value("DELTA").value / kShift, 1, 1e-5);
    EXPECT_LT(result.rmsResidual, 1e-6 * testing::LargestMagnitude(closed));
}

std::string CaseName(const ::testing::TestParamInfo<ExchangeCase>& info)
{
    return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(Cases, TwoSiteExchange, ::testing::ValuesIn(kExchangeCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Cases, TwoSiteExchangeFit, ::testing::ValuesIn(kExchangeCases, kExchangeCases + kFittedCases),
                         CaseName);

} // namespace
} // namespace velq
