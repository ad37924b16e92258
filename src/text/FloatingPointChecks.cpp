#include "text/FloatingPointChecks.h"

#include "text/Errors.h"

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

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

void UseModelFloatingPointEnvironment()
{
    // The default environment masks every exception, rounds to nearest and clears the flags, in the
    // x87 unit and in SSE (whose flush-to-zero and denormals-are-zero bits it clears as well).
    std::fesetenv(FE_DFL_ENV);
#if defined(__i386__) || defined(__x86_64__)
    // On x86-64 Linux that default already carries 64 significand bits; say so rather than rely on it.
    fpu_control_t control;
    _FPU_GETCW(control);
    control = (control & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED | _FPU_RC_NEAREST;
    _FPU_SETCW(control);
#endif
}

ModelFloatingPointScope::ModelFloatingPointScope()
{
    std::fegetenv(&caller_);
    UseModelFloatingPointEnvironment();
}

ModelFloatingPointScope::~ModelFloatingPointScope()
{
    std::fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    std::fesetenv(&caller_);
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
}

} // namespace velq
