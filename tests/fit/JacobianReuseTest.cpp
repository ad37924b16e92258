// The model keeps the simulations of its last evaluation: asked again at the same unknowns (Ceres
// asks for the Jacobian where it has just evaluated the residuals, and within bounds its projected
// line search asks for the Jacobian twice at the point it steps to) it computes only what it does
// not have yet, and gives the same bits. With central differences what it keeps is the simulations
// of every step; with exact derivatives, each spectrum's prepared pole form, so that the Jacobian
// where the residuals were just evaluated costs only the rule's steps for the directions.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "FitFixtures.h"
#include "fit/FitModel.h"

namespace velq {
namespace {

constexpr std::size_t kPoints = 100;
constexpr std::size_t kSpectra = 2;
constexpr std::size_t kUnknowns = 3;

// Two spectra with DELTA shared and RT of each, on one thread, so that every simulation of one
// spectrum of one set is one call of the parameters' rule; the layout says which unknowns each
// spectrum depends on, or leaves it open.
struct CountedModel {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<FitModel> model;

    explicit CountedModel(Derivatives derivatives, bool blocks = false)
    {
        const SimulationParameters truth = testing::ParametersWith({{"FA", "0.3"}, {"DV", "0.05"}, {"RT", "0.05"}});
        const std::vector<double> grid = testing::EvenGrid(-10, 10, kPoints);
        FitLayout layout;
        for (std::size_t s = 0; s < kSpectra; ++s) {
            SpectrumToFit spectrum;
            spectrum.frequencies = grid;
            for (const MeasuredPoint& point :
                 testing::Measured(grid, testing::Simulated(truth, CheckBoxStates{}, grid), 1, 0, 0.01, 3 + s))
                spectrum.intensities.push_back(point.intensity);
            layout.spectra.push_back(spectrum);
        }
        layout.unknowns = {{"DELTA", 1}, {"RT", 1e-6, 0}, {"RT", 1e-6, 0}};
        layout.parametersOf = [truth, calls = calls](std::span<const double> u, std::size_t s,
                                                     SimulationParameters& p) {
            ++*calls;
            p = truth;
            p.DELTA = u[0];
            p.RT = u[1 + s];
        };
        if (blocks)
            layout.unknownsOfSpectrum = {{0, 1}, {0, 2}};
        model = std::make_unique<FitModel>(layout, 1, derivatives);
    }

    // The residuals (and the Jacobian) at the unknowns, and the simulations it took.
    int Evaluate(const std::vector<double>& unknowns, bool withJacobian, std::vector<double>& residuals,
                 std::vector<double>& jacobian)
    {
        const int before = calls->load();
        residuals.assign(kSpectra * kPoints, 0);
        jacobian.assign(kSpectra * kPoints * kUnknowns, 0);
        EXPECT_TRUE(model->ProjectedResiduals(unknowns, residuals, withJacobian ? jacobian.data() : nullptr));
        return calls->load() - before;
    }
};

bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
            return false;
    return true;
}

TEST(JacobianReuse, CentralDifferencesSimulateOnlyWhatTheyDoNotHave)
{
    CountedModel counted(Derivatives::Central);
    const std::vector<double> here = {5.1, 0.045, 0.06}, there = {5.2, 0.045, 0.06};
    const int allSets = static_cast<int>((1 + 2 * kUnknowns) * kSpectra);
    std::vector<double> residuals, jacobian, residuals2, jacobian2;

    EXPECT_EQ(counted.Evaluate(here, false, residuals, jacobian), static_cast<int>(kSpectra));
    // The Jacobian where the residuals were just evaluated: the step sets only.
    EXPECT_EQ(counted.Evaluate(here, true, residuals, jacobian), allSets - static_cast<int>(kSpectra));
    // Again at the same point, with and without the Jacobian: nothing, and the same bits.
    EXPECT_EQ(counted.Evaluate(here, true, residuals2, jacobian2), 0);
    EXPECT_TRUE(SameBits(residuals, residuals2));
    EXPECT_TRUE(SameBits(jacobian, jacobian2));
    EXPECT_EQ(counted.Evaluate(here, false, residuals2, jacobian2), 0);
    EXPECT_TRUE(SameBits(residuals, residuals2));

    // Elsewhere: everything, and back: everything again, to the same bits as the first time.
    EXPECT_EQ(counted.Evaluate(there, true, residuals2, jacobian2), allSets);
    EXPECT_FALSE(SameBits(jacobian, jacobian2));
    EXPECT_EQ(counted.Evaluate(here, true, residuals2, jacobian2), allSets);
    EXPECT_TRUE(SameBits(residuals, residuals2));
    EXPECT_TRUE(SameBits(jacobian, jacobian2));

    // A fresh model computes the same Jacobian at once.
    CountedModel fresh(Derivatives::Central);
    EXPECT_EQ(fresh.Evaluate(here, true, residuals2, jacobian2), allSets);
    EXPECT_TRUE(SameBits(jacobian, jacobian2));
}

TEST(JacobianReuse, ExactDerivativesPrepareEachSpectrumOnce)
{
    const std::vector<double> here = {5.1, 0.045, 0.06}, there = {5.2, 0.045, 0.06};
    for (const bool blocks : {false, true}) {
        CountedModel counted(Derivatives::Exact, blocks);
        // The rule at both steps of each unknown a spectrum depends on: all three, or DELTA and its RT.
        const int steps = static_cast<int>(kSpectra) * 2 * (blocks ? 2 : static_cast<int>(kUnknowns));
        std::vector<double> residuals, jacobian, residuals2, jacobian2;
        EXPECT_EQ(counted.Evaluate(here, false, residuals, jacobian), static_cast<int>(kSpectra));
        EXPECT_EQ(counted.Evaluate(here, true, residuals2, jacobian), steps);
        EXPECT_TRUE(SameBits(residuals, residuals2)); // with the Jacobian or without, the same residuals
        EXPECT_EQ(counted.Evaluate(here, true, residuals2, jacobian2), 0);
        EXPECT_TRUE(SameBits(jacobian, jacobian2));
        EXPECT_EQ(counted.Evaluate(there, true, residuals2, jacobian2), static_cast<int>(kSpectra) + steps);
        EXPECT_EQ(counted.Evaluate(here, true, residuals2, jacobian2), static_cast<int>(kSpectra) + steps);
        EXPECT_TRUE(SameBits(residuals, residuals2));
        EXPECT_TRUE(SameBits(jacobian, jacobian2));
        // A spectrum's rows have no entries for another spectrum's exchange time.
        for (std::size_t i = 0; i < kPoints; ++i) {
            EXPECT_EQ(jacobian[i * kUnknowns + 2], 0.0) << i;
            EXPECT_EQ(jacobian[(kPoints + i) * kUnknowns + 1], 0.0) << i;
            EXPECT_NE(jacobian[i * kUnknowns + 1], 0.0) << i;
        }
    }
}

} // namespace
} // namespace velq
