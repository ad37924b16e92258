#include "calc/Calculate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include "calc/BorderedSolver.h"
#include "calc/DerivedQuantities.h"
#include "calc/DiagnosticFiles.h"
#include "calc/EquationMatrix.h"
#include "calc/ObservationRow.h"
#include "calc/SweepWorkers.h"
#include "text/Errors.h"
#include "text/FloatingPointChecks.h"
#include "text/SpectrumLine.h"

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

// What most lines take with their CR LF ("-1.0000E+01,1.2345E-04"): a first guess at the text's size.
constexpr std::size_t kTypicalLineLength = 24;

// Where each stored point's line goes: the spectrum file, when the writer writes it, then the
// caller's text (velq-batch's standard output). One line, formatted once, serves both.
struct SpectrumLineOutput {
    DiagnosticWriter& writer;
    std::string* text;
    char separator;

    bool Wanted() const { return text != nullptr || writer.WritesSpectrumRows(); }
    // The line of a point (kSpectrumLineLength chars), without its line end.
    std::size_t Format(char* line, double frequency, double intensity) const
    {
        return FormatSpectrumLineTo(line, frequency, intensity, separator);
    }
    // A failed write of the file throws before the text gets the line.
    void Write(const char* line, std::size_t length) const
    {
        writer.WriteSpectrumLine(line, length);
        if (text != nullptr) {
            text->append(line, length);
            text->append("\r\n", 2);
        }
    }
    void WritePoint(double frequency, double intensity) const
    {
        if (!Wanted())
            return;
        char line[kSpectrumLineLength];
        Write(line, Format(line, frequency, intensity));
    }
};

// One sweep point as the sweep in order computes it, on the calculation's own matrices: the
// frequency entries, the matrix dump at the first point (before its solve), the solve, the stored
// point and its spectrum line. Whatever fails leaves the state as far as it got.
struct SweepPointInPlace {
    const SimulationParameters& parameters;
    CalculationState& calc;
    DiagnosticWriter& writer;
    const SpectrumLineOutput& lines;
    Extended twoPi;

    void operator()(std::int32_t k, double frequency) const
    {
        calc.OMEGA = SetFrequencyEntries(frequency, parameters, calc.derived, calc.EquationMatrix);
        if (k == 0)
            writer.WriteMatrixDump(calc.EquationMatrix);
        const double signal = SolveBorderedMatrix(calc.EquationMatrix, calc.WorkMatrix);
        calc.SpectrumFrequency[k] = static_cast<double>(Extended(calc.OMEGA) / twoPi);
        calc.SpectrumIntensity[k] = signal;
        lines.WritePoint(calc.SpectrumFrequency[k], signal);
    }

    // The same on the matrices and OMEGA alone, for a point already stored and written elsewhere.
    void Recompute(double frequency) const
    {
        calc.OMEGA = SetFrequencyEntries(frequency, parameters, calc.derived, calc.EquationMatrix);
        SolveBorderedMatrix(calc.EquationMatrix, calc.WorkMatrix);
    }
};

// The frequencies of points 0 to count - 1, exactly as SweepWalk gives them, but with the flags read
// once at the end instead of after every addition (the check costs more than the addition). An
// overflow on the way is found by walking again step by step, which stops at the same point with
// the same error. Returns the number of frequencies walked, and the error that ended the walk early.
std::int32_t WalkSweep(const DerivedQuantities& d, double* frequencies, std::int32_t count, std::exception_ptr& error)
{
    double current = static_cast<double>(Extended(d.SweepStart) - d.SweepStep);
    for (std::int32_t k = 0; k < count; ++k) {
        current = static_cast<double>(Extended(current) + d.SweepStep);
        frequencies[k] = current;
    }
    if (std::fetestexcept(kTrappedExceptions) == 0)
        return count;
    ClearFloatingPointFlags();
    std::int32_t walked = 0;
    try {
        SweepWalk walk(d);
        for (; walked < count; ++walked)
            frequencies[walked] = walk.Next();
    } catch (const FloatingPointError&) {
        error = std::current_exception();
    }
    return walked;
}

// What the threads share and what each has of its own, allocated once per sweep.
struct SweepBuffers {
    struct Result {
        double frequency;
        double intensity;
    };
    // Only the characters a line can take: a fresh page of memory costs more than the line itself.
    struct Line {
        char text[kLongestSpectrumLine];
        std::uint8_t length;
    };
    // A cache line or more apart, so that two threads never write to the same line.
    struct alignas(64) WorkerMatrices {
        BorderedMatrix equation; // the assembled matrix, with this thread's frequency entries
        BorderedMatrix work;
    };

    // The lines only when they are written somewhere.
    SweepBuffers(std::int32_t pointCount, int threads, bool withLines)
        : frequencies(new (std::nothrow) double[static_cast<std::size_t>(pointCount)]),
          results(new (std::nothrow) Result[static_cast<std::size_t>(pointCount)]),
          lines(withLines ? new (std::nothrow) Line[static_cast<std::size_t>(pointCount)] : nullptr),
          matrices(new (std::nothrow) WorkerMatrices[static_cast<std::size_t>(threads)]), withLines_(withLines)
    {
    }
    bool Allocated() const { return frequencies && results && (lines || !withLines_) && matrices; }

    std::unique_ptr<double[]> frequencies;
    std::unique_ptr<Result[]> results;
    std::unique_ptr<Line[]> lines;
    std::unique_ptr<WorkerMatrices[]> matrices;

private:
    bool withLines_;
};

// The points between the first and the last computed on several threads, each with its own copy of
// the equation matrix (static entries and observation row as assembled) and its own working
// matrix, into a buffer, with the point's line formatted there when lines are written; the calling
// thread then stores them and writes their lines in order. A failed write leaves the calculation's
// matrices and OMEGA as that point left them on one thread.
class SweepOnThreads final : public SweepPoints {
public:
    SweepOnThreads(const SweepPointInPlace& inPlace, SweepBuffers& buffers, int threads)
        : inPlace_(inPlace), buffers_(buffers)
    {
        for (int worker = 0; worker < threads; ++worker)
            buffers.matrices[worker].equation = inPlace.calc.EquationMatrix;
    }

    void Compute(int worker, std::int32_t k) override
    {
        SweepBuffers::WorkerMatrices& m = buffers_.matrices[worker];
        const double OMEGA =
            SetFrequencyEntries(buffers_.frequencies[k], inPlace_.parameters, inPlace_.calc.derived, m.equation);
        SweepBuffers::Result& result = buffers_.results[k];
        result.intensity = SolveBorderedMatrix(m.equation, m.work);
        result.frequency = static_cast<double>(Extended(OMEGA) / inPlace_.twoPi);
        if (buffers_.lines) {
            char text[kSpectrumLineLength];
            const std::size_t length =
                std::min(inPlace_.lines.Format(text, result.frequency, result.intensity), kLongestSpectrumLine);
            SweepBuffers::Line& line = buffers_.lines[k];
            std::memcpy(line.text, text, length);
            line.length = static_cast<std::uint8_t>(length);
        }
    }

    void Deliver(std::int32_t k) override
    {
        const SweepBuffers::Result& result = buffers_.results[k];
        inPlace_.calc.SpectrumFrequency[k] = result.frequency;
        inPlace_.calc.SpectrumIntensity[k] = result.intensity;
        if (!buffers_.lines)
            return;
        try {
            const SweepBuffers::Line& line = buffers_.lines[k];
            inPlace_.lines.Write(line.text, line.length);
        } catch (...) {
            inPlace_.Recompute(buffers_.frequencies[k]);
            throw;
        }
    }

private:
    const SweepPointInPlace& inPlace_;
    SweepBuffers& buffers_;
};

// The sweep on `threads` threads, with the outcome of the sweep on one: the frequencies are walked
// first, in order; point 0 is computed here (its matrix goes to the log before its solve); the points
// after it are shared out, stored and written in order; and the last point, or the first that
// failed, is computed here on the calculation's own matrices, which leaves them, and raises the
// error, as the sweep on one thread does. A failing point may leave some of the matrices and OMEGA
// as the point before it left them (the frequency entries fail before OMEGA is stored), so that point
// is recomputed here first. A failure of the walk at point k counts after the points before it, as it
// would have come in the sweep. Returns false, having done nothing, when there is no memory for the
// buffers.
bool SweepOnSeveralThreads(const SweepPointInPlace& pointInPlace, int threads)
{
    const std::int32_t pointCount = pointInPlace.calc.PointCount + 1;
    SweepBuffers buffers(pointCount, threads, pointInPlace.lines.Wanted());
    if (!buffers.Allocated())
        return false;
    std::exception_ptr walkError;
    const std::int32_t walked = WalkSweep(pointInPlace.calc.derived, buffers.frequencies.get(), pointCount, walkError);

    const double* frequencies = buffers.frequencies.get();
    std::int32_t next = 0;
    if (walked > 2) {
        pointInPlace(0, frequencies[0]);
        SweepOnThreads sweep(pointInPlace, buffers, threads);
        next = ComputeSweepPoints(sweep, 1, walked - 1, threads);
        if (next > 1 && next < walked - 1)
            pointInPlace.Recompute(frequencies[next - 1]);
    }
    for (std::int32_t k = next; k < walked; ++k)
        pointInPlace(k, frequencies[k]);
    if (walkError)
        std::rethrow_exception(walkError);
    return true;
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
    // Rounding to nearest with 64-bit significands, on this thread as on every thread of the sweep,
    // whatever the caller has set.
    const ModelFloatingPointScope modelEnvironment;
    calc.CalculationDone = true;
    calc.AllPopulationsFlag = false;

    const char separator = context.decimalSeparator;
    // The diagnostic files while the box is ticked, otherwise a writer that writes nothing. Either
    // way, an error that ends the command closes whatever was opened, so the next Calculate can
    // create the files again.
    const std::unique_ptr<DiagnosticWriter> writer =
        boxes.specDump ? OpenDiagnosticFiles(context.outputFolder, separator) : std::make_unique<DiagnosticWriter>();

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
    const int threads = SweepThreadCount(calc.PointCount + 1, context.threads, std::getenv(kThreadCountVariable),
                                         [] { return std::thread::hardware_concurrency(); });
    const SpectrumLineOutput lines{*writer, context.spectrumLines, separator};
    if (context.spectrumLines != nullptr)
        context.spectrumLines->reserve(context.spectrumLines->size() +
                                       static_cast<std::size_t>(calc.PointCount + 1) * kTypicalLineLength);
    const SweepPointInPlace pointInPlace{inputs.parameters, calc, *writer, lines, 2 * Extended(d.PI)};
    if (threads <= 1 || !SweepOnSeveralThreads(pointInPlace, threads)) {
        SweepWalk walk(d);
        for (std::int32_t k = 0; k <= calc.PointCount; ++k)
            pointInPlace(k, walk.Next());
    }
    writer->Close();
    context.messages.ShowInformation(CompletionMessage(calc.PointCount));
    return SweepOutcome::Completed;
}

} // namespace velq
