#pragma once
// The spectrum of one parameter set as a sum of poles, and its derivatives in the same form.
//
// The sweep frequency enters the bordered matrix only on its diagonal: OMEGA in rows 1 to 8 (the
// single-quantum coherences) and 2 OMEGA in rows 13 and 14 (the double-quantum coherence). The
// populations and the zero-quantum coherence (rows 9 to 12, 15 and 16) do not precess in the frame
// rotating at the sweep frequency. Eliminating those six unknowns once (the Schur complement of
// their block) leaves ten equations (A + OMEGA E) x = b with E = diag(1, ..., 1, 2, 2); halving the
// two double-quantum rows gives (K + OMEGA I) x = b', and with K = V diag(lambda) V^-1 the signal
//     S(OMEGA) = d' - c'^T (K + OMEGA I)^-1 b' = d' - sum_k r_k / (lambda_k + OMEGA),
//     r_k = (c'^T V)_k (V^-1 b')_k,
// costs a few complex divisions per frequency instead of an elimination of sixteen unknowns. K is
// real, so its poles come in complex-conjugate pairs with conjugate residues: each pair is summed
// once, as twice the real part of one of its terms.
//
// A parameter q changes K, b', c' and d' (never E); with g_k = 1 / (lambda_k + OMEGA) and the
// derivative of the resolvent, -(K + OMEGA I)^-1 K_q (K + OMEGA I)^-1, the double sum over pairs of
// poles falls apart by partial fractions, g_k g_l = (g_k - g_l) / (lambda_l - lambda_k), into
//     dS/dq = d'_q - sum_k alpha_k g_k + sum_k beta_k g_k^2,
// whose coefficients are computed once per parameter set and direction.
//
// The form is exact in exact arithmetic; in floating point it is guarded: Reduce refuses a parameter
// set whose six-by-six block or whose eigenvectors are too ill-conditioned for the sum to stay within
// about 1e-9 of the elimination, and PolesSeparated one whose poles lie too close together for the
// partial fractions. The caller then uses the elimination (Simulation.h).
#include <array>
#include <complex>

#include "calc/CalculationState.h"

namespace velq {

// The unknowns whose equations carry the sweep frequency (rows and columns 1 to 8, 13, 14) and those
// whose do not (9 to 12, 15, 16).
inline constexpr int kSweptUnknownCount = 10;
inline constexpr int kStaticUnknownCount = 6;

// The reduction refuses a six-by-six block whose condition number (1-norm) exceeds this. The block is
// inverted with a 64-bit significand (5.4e-20), so below 1e10 the reduced matrix keeps about 5e-10 of
// relative accuracy before it is rounded to double. A block that singular means that a population or
// the zero-quantum coherence is barely relaxed and barely precesses (shift difference and relaxation
// near zero together).
inline constexpr long double kStaticBlockConditionLimit = 1e10L;
// The sum of poles is refused where its estimated relative rounding exceeds this. The
// eigendecomposition in double moves each pole by about 2^-53 ||K|| cond(V) (cond(V) = ||V|| ||V^-1||
// of unit-length eigenvectors: how far from defective K is), and a pole moved by a part of its line's
// half width |Im lambda| changes the spectrum near that line by that part. So the estimate is
// 2^-53 ||K|| cond(V) / min |Im lambda|. Measured against the elimination, the error stays below
// twice the estimate: 2e-13 at the default fields, 4e-10 in exchange a hundred thousand times
// faster than the lines are wide, 1e-10 a part in 10^12 from the exceptional point of two-site
// exchange (cond(V) 3e6), where K is defective and two poles merge. So below 1e-8 the sum keeps
// about 1e-9 of the spectrum. An undamped line (|Im lambda| = 0) always goes to the elimination.
inline constexpr double kPoleRoundingLimit = 1e-8;
// The partial fractions need the poles apart: their rounding grows as |lambda + OMEGA| over the
// distance of the two poles, so two poles closer than this part of the largest |lambda + OMEGA| would
// cost more than 1e-8 of a derivative.
inline constexpr double kPoleSeparationLimit = 1e-8;

// The derivative of the signal along one direction of the parameters, as coefficients of the poles:
// dS(OMEGA) = constant - sum_k Re(first_k g_k) + sum_k Re(second_k g_k^2), over the same poles as the
// signal (each conjugate pair once, its weight of 2 included).
struct PoleDerivative {
    double constant = 0;
    std::array<std::complex<double>, kSweptUnknownCount> first{};
    std::array<std::complex<double>, kSweptUnknownCount> second{};
};

class PoleForm {
public:
    enum class Outcome { Reduced, StaticBlockIllConditioned, PolesIllConditioned };

    // Reduces the bordered matrix with the frequency entries of OMEGA = 0 (SetFrequencyEntries(0)):
    // Reduced, or why the sum of poles would not be accurate here (the form is then unusable).
    Outcome Reduce(const BorderedMatrix& atZeroFrequency);

    // The signal at angular frequency omega (rad/s). Infinite or not a number only on an undamped
    // pole, where the elimination divides by zero too.
    double Signal(double omega) const;

    // Whether the partial fractions of the derivatives are accurate for |OMEGA| up to largestOmega.
    bool PolesSeparated(double largestOmega) const;

    // The coefficients of the derivative along a direction, from the derivative of the bordered
    // matrix along it (rows and columns 1 to 17; the frequency entries' derivatives, OMEGA E held).
    void Derivative(const BorderedMatrix& matrixDerivative, PoleDerivative& derivative) const;

    // The signal at omega and, for each of the count directions, its derivative into derivatives.
    double SignalAndDerivatives(double omega, const PoleDerivative* directions, int count, double* derivatives) const;

    // The measures the guards compare (for the tests and the benchmarks).
    long double StaticBlockCondition() const { return staticCondition_; }
    double EigenvectorCondition() const { return eigenvectorCondition_; }
    double RoundingEstimate() const { return roundingEstimate_; }
    int PoleCount() const { return poleCount_; }

private:
    using Complex = std::complex<double>;
    using ComplexMatrix = std::array<std::array<Complex, kSweptUnknownCount>, kSweptUnknownCount>;
    using RealMatrix = std::array<std::array<double, kSweptUnknownCount>, kSweptUnknownCount>;

    // The reduction's pieces that its derivative needs, rounded to double: Z = G^-1 B_GF (6 by 10),
    // Y = B_FG G^-1 (10 by 6), z = G^-1 b_G, y = G^-T c_G for the six-by-six block G.
    std::array<std::array<double, kSweptUnknownCount>, kStaticUnknownCount> Z_{};
    std::array<std::array<double, kStaticUnknownCount>, kSweptUnknownCount> Y_{};
    std::array<double, kStaticUnknownCount> z_{}, y_{};

    // K's eigenvalues, eigenvectors V (columns) and W = V^-1, and c'^T V, V^-1 b'.
    std::array<Complex, kSweptUnknownCount> lambda_{};
    ComplexMatrix V_{}, W_{};
    std::array<Complex, kSweptUnknownCount> cHat_{}, bHat_{};

    // The poles summed: one of each conjugate pair (weight 2) and the real ones (weight 1), with their
    // weighted residues, split into parts for the per-frequency loop.
    int poleCount_ = 0;
    std::array<int, kSweptUnknownCount> poleIndex_{};
    std::array<double, kSweptUnknownCount> weight_{};
    std::array<double, kSweptUnknownCount> poleRe_{}, poleIm_{}, residueRe_{}, residueIm_{};
    double constant_ = 0;

    long double staticCondition_ = 0;
    double eigenvectorCondition_ = 0;
    double roundingEstimate_ = 0;
};

} // namespace velq
