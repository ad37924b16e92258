#include "text/FloatingPointChecks.h"

#include "text/Errors.h"

namespace velq {

void RaiseFloatingPointErrors()
{
    const int raised = std::fetestexcept(kTrappedExceptions);
    if (raised == 0)
        return;
    std::feclearexcept(FE_ALL_EXCEPT);
    if (raised & FE_DIVBYZERO)
        throw FloatingPointError(kDivisionByZeroMessage);
    if (raised & FE_OVERFLOW)
        throw FloatingPointError(kOverflowMessage);
    throw FloatingPointError(kInvalidOperationMessage);
}

double StoreChecked(long double value)
{
    const double stored = static_cast<double>(value);
    RaiseFloatingPointErrors();
    return stored;
}

} // namespace velq
