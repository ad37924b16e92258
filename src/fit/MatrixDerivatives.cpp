#include "fit/MatrixDerivatives.h"

#include <array>
#include <cmath>
#include <vector>

#include "calc/DerivedQuantities.h"
#include "calc/EquationMatrix.h"
#include "calc/ObservationRow.h"

namespace velq {

namespace {

// The rates, each a parameter or a derived quantity as the assembly reads it.
enum Rate { AJB, DIPOLE, NUA, NUB, FA2, FB2, FAB, QA2, QB2, QAB, RFT, DVPI, KEX, ABSWT, DISWT, kRateCount };

struct RateSource {
    double SimulationParameters::*parameter;
    double DerivedQuantities::*derived;
};
constexpr std::array<RateSource, kRateCount> kRateSources = {{
    {&SimulationParameters::AJB, nullptr},
    {&SimulationParameters::DIPOLE, nullptr},
    {nullptr, &DerivedQuantities::NUA},
    {nullptr, &DerivedQuantities::NUB},
    {nullptr, &DerivedQuantities::FA2},
    {nullptr, &DerivedQuantities::FB2},
    {nullptr, &DerivedQuantities::FAB},
    {nullptr, &DerivedQuantities::QA2},
    {nullptr, &DerivedQuantities::QB2},
    {nullptr, &DerivedQuantities::QAB},
    {nullptr, &DerivedQuantities::RFT},
    {nullptr, &DerivedQuantities::DVPI},
    {nullptr, &DerivedQuantities::KEX},
    {nullptr, &DerivedQuantities::ABSWT},
    {nullptr, &DerivedQuantities::DISWT},
}};

struct Entry {
    int row, column;
    double value;
};
using Coefficients = std::array<std::vector<Entry>, kRateCount>;

// The parameters and derived quantities with every rate 0 and the constants as every Calculate sets
// them.
void RatesAtZero(SimulationParameters& p, DerivedQuantities& d)
{
    p = SimulationParameters{};
    p.RT = 1;
    ComputeDerivedQuantities(p, d);
    for (const RateSource& source : kRateSources)
        if (source.parameter != nullptr)
            p.*source.parameter = 0;
        else
            d.*source.derived = 0;
}

void SetRate(SimulationParameters& p, DerivedQuantities& d, int rate, double value)
{
    const RateSource& source = kRateSources[static_cast<std::size_t>(rate)];
    if (source.parameter != nullptr)
        p.*source.parameter = value;
    else
        d.*source.derived = value;
}

// The entries where two matrices differ, with the difference.
void AppendDifference(const BorderedMatrix& with, const BorderedMatrix& without, std::vector<Entry>& entries)
{
    for (int i = 1; i <= kOrder; ++i)
        for (int j = 1; j <= kOrder; ++j)
            if (with[i][j] != without[i][j])
                entries.push_back({i, j, with[i][j] - without[i][j]});
}

// The equations' coefficient of each rate (rows 1 to 16 with the frequency entries at OMEGA = 0), the
// same for every parameter set: assembled once.
const Coefficients& EquationCoefficients()
{
    static const Coefficients coefficients = [] {
        auto assemble = [](const SimulationParameters& p, const DerivedQuantities& d) {
            BorderedMatrix m{};
            AssembleStaticEntries(p, d, m);
            SetFrequencyEntries(0.0, p, d, m);
            return m;
        };
        SimulationParameters p;
        DerivedQuantities d;
        RatesAtZero(p, d);
        const BorderedMatrix base = assemble(p, d);
        Coefficients all;
        for (int rate = 0; rate < kRateCount; ++rate) {
            SetRate(p, d, rate, 1);
            AppendDifference(assemble(p, d), base, all[static_cast<std::size_t>(rate)]);
            SetRate(p, d, rate, 0);
        }
        return all;
    }();
    return coefficients;
}

// The observation row's coefficient of each rate, for one observation.
Coefficients ObservationCoefficients(const CheckBoxStates& boxes)
{
    SimulationParameters p;
    DerivedQuantities d;
    RatesAtZero(p, d);
    BorderedMatrix base{};
    SetObservationRow(boxes, d, base);
    Coefficients all;
    for (const int rate : {ABSWT, DISWT}) {
        SetRate(p, d, rate, 1);
        BorderedMatrix with{};
        SetObservationRow(boxes, d, with);
        AppendDifference(with, base, all[static_cast<std::size_t>(rate)]);
        SetRate(p, d, rate, 0);
    }
    return all;
}

// The rates' changes along a change `dp` of the parameters at p, by the formulas of the derived
// quantities.
bool RateChanges(const SimulationParameters& p, const DerivedQuantities& d, const SimulationParameters& dp,
                 std::array<double, kRateCount>& dr)
{
    dr[AJB] = dp.AJB;
    dr[DIPOLE] = dp.DIPOLE;
    // NUA, NUB = WO +- DELTA / 2
    dr[NUA] = dp.WO + dp.DELTA / 2;
    dr[NUB] = dp.WO - dp.DELTA / 2;
    // DISWT = PHASE FNORM / 100, ABSWT = FNORM - DISWT
    dr[DISWT] = (dp.PHASE * p.FNORM + p.PHASE * dp.FNORM) / 100;
    dr[ABSWT] = dp.FNORM - dr[DISWT];
    // FA2 = FA^2, FB2 = FA2 (1 - ASYM) / (1 + ASYM)
    const double onePlus = 1 + p.ASYM;
    dr[FA2] = 2 * p.FA * dp.FA;
    dr[FB2] = dr[FA2] * (1 - p.ASYM) / onePlus - 2 * d.FA2 * dp.ASYM / (onePlus * onePlus);
    // FAB = FA FB COREL with FB = |FA| s, s = sqrt((1 - ASYM) / (1 + ASYM)): FA dFB/dFA = FB, so
    // dFAB = COREL (2 FB dFA + FA |FA| s' dASYM) + FA FB dCOREL, s' = -1 / (s (1 + ASYM)^2).
    double asymmetryTerm = 0;
    if (dp.ASYM != 0 && p.FA * p.COREL != 0) {
        const double s = std::sqrt((1 - p.ASYM) / onePlus);
        asymmetryTerm = p.FA * std::fabs(p.FA) * (-1 / (s * onePlus * onePlus)) * dp.ASYM;
    }
    dr[FAB] = p.COREL * (2 * d.FB * dp.FA + asymmetryTerm) + p.FA * d.FB * dp.COREL;
    // QA2 = QA^2, QB = QA RJQ, QB2 = QB^2, QAB = QA QB
    const double dQB = dp.QA * p.RJQ + p.QA * dp.RJQ;
    dr[QA2] = 2 * p.QA * dp.QA;
    dr[QB2] = 2 * d.QB * dQB;
    dr[QAB] = dp.QA * d.QB + p.QA * dQB;
    // RFT = 2 RFF 1e-9, DVPI = PI DV, KEX = 1 / RT
    dr[RFT] = 2e-9 * dp.RFF;
    dr[DVPI] = d.PI * dp.DV;
    dr[KEX] = -dp.RT / (p.RT * p.RT);
    for (double change : dr)
        if (!std::isfinite(change))
            return false;
    return true;
}

} // namespace

bool DifferentiateBorderedMatrix(const SimulationParameters& at, const DerivedQuantities& derived,
                                 const CheckBoxStates& boxes, const SimulationParameters& direction,
                                 BorderedMatrix& derivative)
{
    std::array<double, kRateCount> dr;
    if (!RateChanges(at, derived, direction, dr))
        return false;
    const Coefficients& equations = EquationCoefficients();
    const Coefficients observation = ObservationCoefficients(boxes);
    for (auto& row : derivative)
        row.fill(0.0);
    for (int rate = 0; rate < kRateCount; ++rate) {
        const double change = dr[static_cast<std::size_t>(rate)];
        if (change == 0)
            continue;
        for (const Coefficients* table : {&equations, &observation})
            for (const Entry& e : (*table)[static_cast<std::size_t>(rate)])
                derivative[e.row][e.column] += e.value * change;
    }
    return true;
}

} // namespace velq
