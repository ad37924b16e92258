#pragma once
// Ceres Solver reports through Google's logging library, which, never set up, writes every warning
// and error to standard error ("WARNING: Logging before InitGoogleLogging() ...", then "E... Terminating:
// Residual and Jacobian evaluation failed."). Every such event reaches VELQ's caller as the fit's own
// result or message already, so for a program whose standard error is its messages these lines are
// noise. Only a fatal one, which ends the program, still gets through.

namespace velq {

// Call once at program start, before any fit.
void QuietenSolverLog();

} // namespace velq
