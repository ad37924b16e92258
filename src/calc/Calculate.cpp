#include "calc/Calculate.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "calc/BorderedSolver.h"
#include "calc/DerivedQuantities.h"
#include "calc/DiagnosticFiles.h"
#include "calc/EquationMatrix.h"
#include "calc/ObservationRow.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"

namespace velq {

namespace {

using Extended = long double; // the x87 format: a 64-bit significand

// Trunc((SweepEnd - SweepStart) / SweepStep) + 1, with the difference and the quotient in extended
// precision: for the default -10 to 10 by 0.01 the quotient lies just below 2000 (0.01 is stored a
// little above a hundredth), giving 2000, where a double quotient would round to exactly 2000 and
// count one point more. A zero step divides by zero; a quotient too large for a 64-bit integer is
// an invalid conversion, as on the processor that truncates it.
std::int64_t CountSweepPoints(const DerivedQuantities& d)
{
    ClearFloatingPointFlags();
    const Extended difference = Extended(d.SweepEnd) - Extended(d.SweepStart);
    const Extended quotient = difference / Extended(d.SweepStep);
    RaiseFloatingPointErrors();
    constexpr Extended kLimit = 9223372036854775807.0L; // 2^63 - 1 is exact in 64 bits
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

SweepWalk::SweepWalk(const DerivedQuantities& d)
    : current_(StoreChecked(Extended(d.SweepStart) - d.SweepStep)), step_(d.SweepStep)
{
}

double SweepWalk::Next()
{
    current_ = StoreChecked(Extended(current_) + step_);
    return current_;
}

SweepOutcome Calculate(StoredInputs& inputs, CalculationState& calc, const FieldTexts& texts,
                       const CheckBoxStates& boxes, const CalculateContext& context)
{
    calc.CalculationDone = true;
    calc.AllPopulationsFlag = false;

    const char separator = context.decimalSeparator;
    // The diagnostic files while the box is ticked, otherwise a writer that writes nothing. Either
    // way, an error that ends the command closes whatever was opened, so the next Calculate can
    // create the files again.
    const std::unique_ptr<DiagnosticWriter> writer = boxes.specDump
                                                         ? OpenDiagnosticFiles(context.outputFolder, separator)
                                                         : std::make_unique<DiagnosticWriter>();

    ReadParameterFields(inputs.parameters, inputs.plotSettings, texts, separator);
    DerivedQuantities& d = calc.derived;
    ComputeDerivedQuantities(inputs.parameters, d);
    writer->WriteParameterLog(inputs.parameters);

    ClearMatrices(calc.EquationMatrix, calc.WorkMatrix);
    AssembleStaticEntries(inputs.parameters, d, calc.EquationMatrix);
    calc.AllPopulationsFlag = SetObservationRow(boxes, d, calc.EquationMatrix);

    // A refused count leaves PointCount and the arrays as the last sweep left them, so a plot never
    // reads beyond the arrays or from a negative index.
    const std::int64_t count = CountSweepPoints(d);
    if (count > kMaxPointCount || count < 0) {
        context.messages.ShowInformation(RefusalMessage(count));
        writer->Close();
        return count > 0 ? SweepOutcome::TooManyPoints : SweepOutcome::TooFewPoints;
    }
    calc.PointCount = static_cast<std::int32_t>(count);

    // The frequency is accumulated by repeated addition, so rounding builds up along the sweep;
    // point 0 lies at FMIN up to the rounding of FMIN - FINC + FINC.
    const Extended twoPi = 2 * Extended(d.PI);
    SweepWalk walk(d);
    for (std::int32_t k = 0; k <= calc.PointCount; ++k) {
        calc.OMEGA = SetFrequencyEntries(walk.Next(), inputs.parameters, d, calc.EquationMatrix);
        if (k == 0)
            writer->WriteMatrixDump(calc.EquationMatrix);
        const double signal = SolveBorderedMatrix(calc.EquationMatrix, calc.WorkMatrix);
        calc.SpectrumFrequency[k] = static_cast<double>(Extended(calc.OMEGA) / twoPi);
        calc.SpectrumIntensity[k] = signal;
        writer->WriteSpectrumRow(calc.SpectrumFrequency[k], signal);
    }
    writer->Close();
    context.messages.ShowInformation(CompletionMessage(calc.PointCount));
    return SweepOutcome::Completed;
}

} // namespace velq
