#pragma once
// Floating-point errors of the calculation. The model is defined with traps for invalid operation,
// division by zero and overflow enabled; here the same events are read from the status flags after
// each guarded step and raised as FloatingPointError with the program's messages. Underflow, denormal
// and inexact results stay silent.
#include <cfenv>

namespace velq {

inline constexpr const char* kInvalidOperationMessage = "Invalid floating point operation";
inline constexpr const char* kDivisionByZeroMessage = "Floating point division by zero";
inline constexpr const char* kOverflowMessage = "Floating point overflow";

inline constexpr int kTrappedExceptions = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

inline void ClearFloatingPointFlags()
{
    std::feclearexcept(FE_ALL_EXCEPT);
}

// Throws for the first trapped event among the raised flags, then leaves the flags clear.
// Within one guarded step a division by zero always comes first (the pivot's reciprocal, or the
// division inside one formula), and an invalid operation can only follow an overflow (infinity
// times zero), so this order names the event a trap would have caught.
[[gnu::noinline]] void RaiseFloatingPointErrors();

// The one rounding from the extended-precision value of a formula to the double that is stored,
// checked: the computation has happened before the call (it is the argument), and the flags it
// raised, together with an overflow of the rounding itself, are reported here.
[[gnu::noinline]] double StoreChecked(long double value);

// The floating-point environment the model is defined in, set on the calling thread: rounding to
// nearest, the x87 unit carrying a 64-bit significand (the Linux default on x86-64, which is what
// gives the model's long double intermediates their precision), every exception masked (errors are
// read from the flags, never trapped), subnormal numbers kept (no flush to zero), and the flags
// clear. The flags and the control words belong to each thread, so every thread that computes part
// of the model sets this first.
void UseModelFloatingPointEnvironment();

// The model's environment for the lifetime of the object: the caller's rounding, precision and
// masks come back at the end, and the flags stay as the model left them (as if the model had run
// in the caller's environment, which is the model's on an unchanged Linux process).
class ModelFloatingPointScope {
public:
    ModelFloatingPointScope();
    ~ModelFloatingPointScope();
    ModelFloatingPointScope(const ModelFloatingPointScope&) = delete;
    ModelFloatingPointScope& operator=(const ModelFloatingPointScope&) = delete;

private:
    std::fenv_t caller_;
};

} // namespace velq
