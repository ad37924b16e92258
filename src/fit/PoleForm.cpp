#include "fit/PoleForm.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velq {

namespace {

using Extended = long double; // the x87 format: a 64-bit significand
using Complex = std::complex<double>;

constexpr int F = kSweptUnknownCount;
constexpr int G = kStaticUnknownCount;

// Rows and columns of the bordered matrix: the swept unknowns in the order of K, the static ones in
// the order of the eliminated block, and the right-hand side and observation row.
constexpr std::array<int, F> kSwept = {1, 2, 3, 4, 5, 6, 7, 8, 13, 14};
constexpr std::array<int, G> kStatic = {9, 10, 11, 12, 15, 16};
constexpr int kBorder = kOrder;
// The diagonal E that OMEGA multiplies: 1 on the single-quantum rows, 2 on the double-quantum ones
// (P14 precesses at twice the sweep frequency).
constexpr std::array<double, F> kOmegaWeight = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

using StaticBlock = Eigen::Matrix<Extended, G, G>;
using KMatrix = Eigen::Matrix<double, F, F>;
using EigenComplexMatrix = Eigen::Matrix<Complex, F, F>;

template <typename Matrix> auto OneNorm(const Matrix& m)
{
    return m.cwiseAbs().colwise().sum().maxCoeff();
}

} // namespace

PoleForm::Outcome PoleForm::Reduce(const BorderedMatrix& a)
{
    // The six-by-six block of the populations and the zero-quantum coherence, inverted in extended
    // precision: its inverse is explicit, small, and what the Schur complement and its derivatives use.
    StaticBlock block;
    for (int i = 0; i < G; ++i)
        for (int j = 0; j < G; ++j)
            block(i, j) = a[kStatic[i]][kStatic[j]];
    const Eigen::PartialPivLU<StaticBlock> lu(block);
    const StaticBlock inverse = lu.inverse();
    staticCondition_ = OneNorm(block) * OneNorm(inverse);
    if (!std::isfinite(staticCondition_) || !(staticCondition_ <= kStaticBlockConditionLimit))
        return Outcome::StaticBlockIllConditioned;

    // Z = G^-1 B_GF, z = G^-1 b_G, Y = B_FG G^-1, y^T = c_G^T G^-1.
    Eigen::Matrix<Extended, G, F> Z;
    Eigen::Matrix<Extended, G, 1> z, y;
    Eigen::Matrix<Extended, F, G> Y;
    {
        Eigen::Matrix<Extended, G, F> BGF;
        Eigen::Matrix<Extended, F, G> BFG;
        Eigen::Matrix<Extended, G, 1> bG, cG;
        for (int i = 0; i < G; ++i) {
            for (int j = 0; j < F; ++j) {
                BGF(i, j) = a[kStatic[i]][kSwept[j]];
                BFG(j, i) = a[kSwept[j]][kStatic[i]];
            }
            bG(i) = a[kStatic[i]][kBorder];
            cG(i) = a[kBorder][kStatic[i]];
        }
        Z = inverse * BGF;
        z = inverse * bG;
        Y = BFG * inverse;
        y = inverse.transpose() * cG;
    }

    // The Schur complement, the reduced right-hand side, observation row and corner; then the two
    // double-quantum rows halved, so that OMEGA enters as OMEGA I.
    KMatrix K;
    Eigen::Matrix<double, F, 1> b, c;
    Extended corner = a[kBorder][kBorder];
    for (int i = 0; i < G; ++i)
        corner -= Extended(a[kBorder][kStatic[i]]) * z(i);
    for (int i = 0; i < F; ++i) {
        const int r = kSwept[i];
        for (int j = 0; j < F; ++j) {
            Extended entry = a[r][kSwept[j]];
            for (int t = 0; t < G; ++t)
                entry -= Extended(a[r][kStatic[t]]) * Z(t, j);
            K(i, j) = static_cast<double>(entry / kOmegaWeight[i]);
        }
        Extended right = a[r][kBorder];
        Extended observed = a[kBorder][r];
        for (int t = 0; t < G; ++t) {
            right -= Extended(a[r][kStatic[t]]) * z(t);
            observed -= y(t) * a[kStatic[t]][r];
        }
        b(i) = static_cast<double>(right / kOmegaWeight[i]);
        c(i) = static_cast<double>(observed);
    }
    constant_ = static_cast<double>(corner);
    for (int i = 0; i < G; ++i) {
        for (int j = 0; j < F; ++j) {
            Z_[i][j] = static_cast<double>(Z(i, j));
            Y_[j][i] = static_cast<double>(Y(j, i));
        }
        z_[i] = static_cast<double>(z(i));
        y_[i] = static_cast<double>(y(i));
    }

    // K = V diag(lambda) V^-1. Eigen normalises each eigenvector to unit length, so ||V|| ||V^-1||
    // measures how far from defective K is.
    const Eigen::EigenSolver<KMatrix> solver(K, true);
    if (solver.info() != Eigen::Success)
        return Outcome::PolesIllConditioned;
    const EigenComplexMatrix V = solver.eigenvectors();
    const Eigen::PartialPivLU<EigenComplexMatrix> vectorLu(V);
    const EigenComplexMatrix W = vectorLu.inverse();
    eigenvectorCondition_ = OneNorm(V) * OneNorm(W);
    double narrowest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < F; ++k)
        narrowest = std::min(narrowest, std::fabs(solver.eigenvalues()(k).imag()));
    roundingEstimate_ = 0x1p-53 * OneNorm(K) * eigenvectorCondition_ / narrowest;
    if (!std::isfinite(roundingEstimate_) || !(roundingEstimate_ <= kPoleRoundingLimit))
        return Outcome::PolesIllConditioned;

    const Eigen::Matrix<Complex, F, 1> cHat = V.transpose() * c.cast<Complex>();
    const Eigen::Matrix<Complex, F, 1> bHat = W * b.cast<Complex>();
    int above = 0, below = 0;
    poleCount_ = 0;
    for (int k = 0; k < F; ++k) {
        lambda_[k] = solver.eigenvalues()(k);
        cHat_[k] = cHat(k);
        bHat_[k] = bHat(k);
        for (int j = 0; j < F; ++j) {
            V_[k][j] = V(k, j);
            W_[k][j] = W(k, j);
        }
        // A real K gives real eigenvalues with an imaginary part of exactly zero (from the 1 by 1
        // blocks of its real Schur form) and the others in conjugate pairs.
        const double imaginary = lambda_[k].imag();
        if (imaginary < 0) {
            ++below;
            continue;
        }
        above += imaginary > 0;
        const double w = imaginary > 0 ? 2 : 1;
        const Complex residue = w * cHat_[k] * bHat_[k];
        poleIndex_[poleCount_] = k;
        weight_[poleCount_] = w;
        poleRe_[poleCount_] = lambda_[k].real();
        poleIm_[poleCount_] = imaginary;
        residueRe_[poleCount_] = residue.real();
        residueIm_[poleCount_] = residue.imag();
        ++poleCount_;
    }
    if (above != below)
        return Outcome::PolesIllConditioned;
    return Outcome::Reduced;
}

double PoleForm::Signal(double omega) const
{
    // r / (lambda + OMEGA) = r conj(z) / |z|^2 with z = lambda + OMEGA; its real part only, formed as
    // SignalAndDerivatives forms it, so that the signal has the same bits with derivatives or without.
    double sum = 0;
    for (int k = 0; k < poleCount_; ++k) {
        const double x = poleRe_[k] + omega, y = poleIm_[k];
        const double inverse = 1 / (x * x + y * y);
        sum += (residueRe_[k] * x + residueIm_[k] * y) * inverse;
    }
    return constant_ - sum;
}

bool PoleForm::PolesSeparated(double largestOmega) const
{
    double scale = 0;
    for (const Complex& l : lambda_)
        scale = std::max(scale, std::abs(l));
    scale += std::fabs(largestOmega);
    for (int k = 0; k < F; ++k)
        for (int l = k + 1; l < F; ++l)
            if (!(std::abs(lambda_[k] - lambda_[l]) >= kPoleSeparationLimit * scale))
                return false;
    return true;
}

void PoleForm::Derivative(const BorderedMatrix& d, PoleDerivative& out) const
{
    // The derivative of the Schur complement A = B_FF - B_FG G^-1 B_GF and of the reduced border:
    //   dA = dB_FF - dB_FG Z - Y (dB_GF - dG Z)
    //   db = db_F - dB_FG z - Y (db_G - dG z)
    //   dc^T = dc_F^T - (dc_G^T - y^T dG) Z - y^T dB_GF
    //   dd = dd - dc_G^T z - y^T (db_G - dG z)
    std::array<std::array<double, F>, G> T{}; // dB_GF - dG Z
    std::array<double, G> t{};                // db_G - dG z
    std::array<double, G> u{};                // dc_G^T - y^T dG
    for (int i = 0; i < G; ++i) {
        const auto& row = d[kStatic[i]];
        for (int j = 0; j < F; ++j) {
            double sum = row[kSwept[j]];
            for (int s = 0; s < G; ++s)
                sum -= row[kStatic[s]] * Z_[s][j];
            T[i][j] = sum;
        }
        double right = row[kBorder];
        double observed = d[kBorder][kStatic[i]];
        for (int s = 0; s < G; ++s) {
            right -= row[kStatic[s]] * z_[s];
            observed -= y_[s] * d[kStatic[s]][kStatic[i]];
        }
        t[i] = right;
        u[i] = observed;
    }
    RealMatrix dK{};
    std::array<double, F> db{}, dc{};
    double dd = d[kBorder][kBorder];
    for (int i = 0; i < G; ++i)
        dd -= d[kBorder][kStatic[i]] * z_[i] + y_[i] * t[i];
    for (int i = 0; i < F; ++i) {
        const auto& row = d[kSwept[i]];
        for (int j = 0; j < F; ++j) {
            double sum = row[kSwept[j]];
            for (int s = 0; s < G; ++s)
                sum -= row[kStatic[s]] * Z_[s][j] + Y_[i][s] * T[s][j];
            dK[i][j] = sum / kOmegaWeight[i];
        }
        double right = row[kBorder];
        double observed = d[kBorder][kSwept[i]];
        for (int s = 0; s < G; ++s) {
            right -= row[kStatic[s]] * z_[s] + Y_[i][s] * t[s];
            observed -= u[s] * Z_[s][i] + y_[s] * d[kStatic[s]][kSwept[i]];
        }
        db[i] = right / kOmegaWeight[i];
        dc[i] = observed;
    }
    out.constant = dd;

    // In the eigenbasis: P = W dK V, and the changes of c'^T V and V^-1 b'.
    ComplexMatrix dKV{}; // dK V
    for (int i = 0; i < F; ++i)
        for (int j = 0; j < F; ++j) {
            Complex sum = 0;
            for (int s = 0; s < F; ++s)
                sum += dK[i][s] * V_[s][j];
            dKV[i][j] = sum;
        }
    ComplexMatrix P{};
    std::array<Complex, F> dcHat{}, dbHat{};
    for (int i = 0; i < F; ++i) {
        Complex observed = 0, right = 0;
        for (int s = 0; s < F; ++s) {
            observed += dc[s] * V_[s][i];
            right += W_[i][s] * db[s];
        }
        dcHat[i] = observed;
        dbHat[i] = right;
        for (int j = 0; j < F; ++j) {
            Complex sum = 0;
            for (int s = 0; s < F; ++s)
                sum += W_[i][s] * dKV[s][j];
            P[i][j] = sum;
        }
    }
    out.first.fill(0);
    out.second.fill(0);
    for (int n = 0; n < poleCount_; ++n) {
        const int k = poleIndex_[n];
        Complex alpha = dcHat[k] * bHat_[k] + cHat_[k] * dbHat[k];
        for (int l = 0; l < F; ++l)
            if (l != k)
                alpha -= (cHat_[k] * P[k][l] * bHat_[l] + cHat_[l] * P[l][k] * bHat_[k]) / (lambda_[l] - lambda_[k]);
        out.first[n] = weight_[n] * alpha;
        out.second[n] = weight_[n] * cHat_[k] * P[k][k] * bHat_[k];
    }
}

double PoleForm::SignalAndDerivatives(double omega, const PoleDerivative* directions, int count,
                                      double* derivatives) const
{
    // g = 1 / (lambda + OMEGA) and g^2 for each pole, shared by the signal and every direction.
    std::array<double, F> gRe, gIm, g2Re, g2Im;
    double sum = 0;
    for (int k = 0; k < poleCount_; ++k) {
        const double x = poleRe_[k] + omega, y = poleIm_[k];
        const double inverse = 1 / (x * x + y * y);
        gRe[k] = x * inverse;
        gIm[k] = -y * inverse;
        g2Re[k] = gRe[k] * gRe[k] - gIm[k] * gIm[k];
        g2Im[k] = 2 * gRe[k] * gIm[k];
        sum += (residueRe_[k] * x + residueIm_[k] * y) * inverse;
    }
    for (int u = 0; u < count; ++u) {
        const PoleDerivative& d = directions[u];
        double value = d.constant;
        for (int k = 0; k < poleCount_; ++k)
            value += (d.second[k].real() * g2Re[k] - d.second[k].imag() * g2Im[k]) -
                     (d.first[k].real() * gRe[k] - d.first[k].imag() * gIm[k]);
        derivatives[u] = value;
    }
    return constant_ - sum;
}

} // namespace velq
