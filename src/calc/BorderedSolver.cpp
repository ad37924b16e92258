#include "calc/BorderedSolver.h"

#include <cmath>
#include <utility>

#include "calc/FloatingPoint.h"

namespace velq {

namespace {

using L = long double;

// Gaussian elimination of columns 1 to n-1 on the working copy. Pivots are searched among rows k to
// n-2 only (steps 1 to n-3), the later row winning ties, so the last equation and the observation
// row are never moved. Each update's product and difference are carried in extended precision and
// rounded once to double. With checkEachStep the floating-point flags are read after every step,
// so the error raised is the first one a trap would have caught.
double Eliminate(const BorderedMatrix& a, BorderedMatrix& w, bool checkEachStep)
{
    constexpr int n = kOrder;
    w = a;
    for (int k = 1; k <= n - 1; ++k) {
        if (k <= n - 3) {
            int p = k;
            for (int i = k + 1; i <= n - 2; ++i)
                if (std::fabs(w[i][k]) >= std::fabs(w[p][k]))
                    p = i;
            if (p != k)
                for (int j = k; j <= n; ++j)
                    std::swap(w[k][j], w[p][j]);
        }
        const double r = static_cast<double>(1 / L(w[k][k]));
        for (int j = k + 1; j <= n; ++j) {
            const double f = static_cast<double>(L(w[k][j]) * r);
            for (int i = k + 1; i <= n; ++i)
                w[i][j] = static_cast<double>(L(w[i][j]) - L(w[i][k]) * f);
        }
        if (checkEachStep)
            RaiseFloatingPointErrors();
    }
    return w[n][n];
}

} // namespace

double SolveBorderedMatrix(const BorderedMatrix& equation, BorderedMatrix& work)
{
    ClearFloatingPointFlags();
    const double signal = Eliminate(equation, work, false);
    if (std::fetestexcept(kTrappedExceptions) != 0) {
        // Something failed: run the same elimination again step by step to name the first event.
        ClearFloatingPointFlags();
        Eliminate(equation, work, true);
    }
    return signal;
}

} // namespace velq
