#include "calc/Calculate.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "calc/BorderedSolver.h"
#include "calc/DerivedQuantities.h"
#include "calc/DiagnosticFiles.h"
#include "calc/EquationMatrix.h"
#include "calc/FloatingPoint.h"
#include "calc/ObservationRow.h"
#include "shell/Errors.h"
#include "shell/Parameters.h"

namespace velq {

namespace {

using L = long double;

// Trunc((SweepEnd - SweepStart) / SweepStep) + 1, with the difference and the quotient in extended
// precision: for the default -10 to 10 by 0.01 the quotient lies just below 2000 (0.01 is stored a
// little above a hundredth), giving 2000, where a double quotient would round to exactly 2000 and
// count one point more. A zero step divides by zero; a quotient too large for a 64-bit integer is
// an invalid conversion, as on the processor that truncates it.
std::int64_t CountSweepPoints(const DerivedQuantities& d)
{
    ClearFloatingPointFlags();
    const L difference = L(d.SweepEnd) - L(d.SweepStart);
    const L quotient = difference / L(d.SweepStep);
    RaiseFloatingPointErrors();
    constexpr L kLimit = 9223372036854775807.0L; // 2^63 - 1 is exact in 64 bits
    if (!(std::fabs(quotient) < kLimit))
        throw FloatingPointError(kInvalidOperationMessage);
    return static_cast<std::int64_t>(quotient) + 1;
}

std::string RefusalMessage(std::int64_t count)
{
    if (count > 0)
        return "Too many data points " + std::to_string(count) +
               " \r\nMax 25001 - increase frequency increment or reduce range";
    return "Too few data points " + std::to_string(count) +
           " \r\nFMAX must lie beyond FMIN in the direction of the frequency increment";
}

} // namespace

std::string CompletionMessage(std::int32_t pointCount)
{
    // The seconds a 1970s mainframe took: half a second per point, truncated toward zero.
    return "Calculation Finished\r\nSolved 16 simultaneous equations at each of " + std::to_string(pointCount) +
           " points\r\nNow Plot or Print\r\n\r\nOriginal ZOLB ICL 1905E mainframe calculation time  " +
           std::to_string(pointCount / 2) + "  seconds";
}

SweepOutcome Calculate(VelqState& state, const FieldTexts& texts, const CheckBoxStates& boxes, Messages& messages,
                       const std::string& outputFolder)
{
    state.CalculationDone = true;
    state.AllPopulationsFlag = false;

    const char separator = state.decimalSeparator;
    const bool dump = boxes.specDump;
    // Closes both files quietly if an error ends the command, so the next Calculate can create them.
    DiagnosticFiles files;
    if (dump)
        files.OpenDiagnosticFiles(outputFolder);

    ReadParameterFields(state.parameters, state.plotSettings, texts, separator);
    DerivedQuantities& d = state.derived;
    ComputeDerivedQuantities(state.parameters, d);
    if (dump)
        files.WriteParameterLog(state.parameters, separator);

    ClearMatrices(state.EquationMatrix, state.WorkMatrix);
    AssembleStaticEntries(state.parameters, d, state.EquationMatrix);
    state.AllPopulationsFlag = SetObservationRow(boxes, d, state.EquationMatrix);

    // A refused count leaves PointCount and the arrays as the last sweep left them, so a plot never
    // reads beyond the arrays or from a negative index.
    const std::int64_t count = CountSweepPoints(d);
    if (count > kMaxPointCount || count < 0) {
        messages.ShowInformation(RefusalMessage(count));
        if (dump)
            files.CloseDiagnosticFiles();
        return count > 0 ? SweepOutcome::TooManyPoints : SweepOutcome::TooFewPoints;
    }
    state.PointCount = static_cast<std::int32_t>(count);

    // The frequency is accumulated by repeated addition, as the sweep has always done, so rounding
    // builds up along it; point 0 lies at FMIN up to the rounding of FMIN - FINC + FINC.
    const L twoPi = 2 * L(d.PI);
    double currentFrequency = StoreChecked(L(d.SweepStart) - d.SweepStep);
    for (std::int32_t k = 0; k <= state.PointCount; ++k) {
        currentFrequency = StoreChecked(L(currentFrequency) + d.SweepStep);
        state.OMEGA = SetFrequencyEntries(currentFrequency, state.parameters, d, state.EquationMatrix);
        if (k == 0 && dump)
            files.WriteMatrixDump(state.EquationMatrix, separator);
        const double signal = SolveBorderedMatrix(state.EquationMatrix, state.WorkMatrix);
        state.SpectrumFrequency[k] = static_cast<double>(L(state.OMEGA) / twoPi);
        state.SpectrumIntensity[k] = signal;
        if (dump)
            files.WriteSpectrumRow(state.SpectrumFrequency[k], signal, separator);
    }
    if (dump)
        files.CloseDiagnosticFiles();
    messages.ShowInformation(CompletionMessage(state.PointCount));
    return SweepOutcome::Completed;
}

} // namespace velq
