#include "calc/DerivedQuantities.h"

#include <cmath>

#include "text/FloatingPointChecks.h"

namespace velq {

namespace {
// The five-decimal value of pi that every conversion between Hz and rad/s uses.
constexpr double kPi = 3.14159;
// Proton gyromagnetic ratio, rad s^-1 T^-1.
constexpr double kGamma = 2.67519e8;
constexpr double kEquilibriumScale = 100;
constexpr double kTraceWeight = 1.0;
// nT to T.
constexpr long double kNanoTesla = 1e-9L;
} // namespace

void ComputeDerivedQuantities(const SimulationParameters& p, DerivedQuantities& d)
{
    ClearFloatingPointFlags();
    d.EquilibriumScale = kEquilibriumScale;
    d.TraceWeight = kTraceWeight;
    d.PI = kPi;
    d.GAMA = kGamma;

    // Each formula is evaluated in extended precision, grouped as written, and rounded once when it
    // is stored; StoreChecked stops at the first formula that divides by zero, overflows or is invalid,
    // so the quantities before it are new and the later ones keep their previous values.
    using Extended = long double; // the x87 format: a 64-bit significand
    d.HALFDELTA = StoreChecked(Extended(p.DELTA) / 2);
    d.NUA = StoreChecked(Extended(p.WO) + d.HALFDELTA);
    d.NUB = StoreChecked(Extended(p.WO) - d.HALFDELTA);
    d.DISWT = StoreChecked((Extended(p.PHASE) * p.FNORM) / 100);
    d.ABSWT = StoreChecked(Extended(p.FNORM) - d.DISWT);
    d.FA2 = StoreChecked(Extended(p.FA) * p.FA);
    // The asymmetry relates the two random fields: FB2 = FA2 (1 - ASYM) / (1 + ASYM).
    d.FB2 = StoreChecked(((-Extended(d.FA2)) * (Extended(p.ASYM) - 1)) / (Extended(p.ASYM) + 1));
    d.FB = StoreChecked(std::sqrt(Extended(d.FB2)));
    // FB is never negative, so the cross rate carries the sign of FA.
    d.FAB = StoreChecked((Extended(p.FA) * d.FB) * p.COREL);
    d.QA2 = StoreChecked(Extended(p.QA) * p.QA);
    d.QB = StoreChecked(Extended(p.QA) * p.RJQ);
    d.QB2 = StoreChecked(Extended(d.QB) * d.QB);
    d.QAB = StoreChecked(Extended(p.QA) * d.QB);
    // Twice the RF field, from nanotesla to tesla.
    d.RFT = StoreChecked((2 * Extended(p.RFF)) * kNanoTesla);
    d.DVPI = StoreChecked(Extended(d.PI) * p.DV);
    d.KEX = StoreChecked(1 / Extended(p.RT));
    d.SweepStart = p.FMIN;
    d.SweepEnd = p.FMAX;
    d.SweepStep = p.FINC;
}

} // namespace velq
