#pragma once
// The Calculate command: from the field texts to the spectrum arrays (and the diagnostic files when
// asked), ending with the information box that reports the number of points.
#include <cstdint>
#include <string>

#include "calc/CalculationState.h"
#include "input/CheckBoxStates.h"
#include "input/Messages.h"
#include "input/Parameters.h"

namespace velq {

// Which message ended the command; the batch tool turns it into its exit status.
enum class SweepOutcome { Completed, TooManyPoints, TooFewPoints };

// Where the command's outside effects go: the information box, and the folder that receives
// NMR.CSV and NMR.LOG while "Output Spectrum to csv file" is ticked (DiagnosticFolder() in the
// program), and the decimal separator of every number text. The sweep runs on `threads` threads
// when that is positive (1: the sweep on the calling thread alone); with 0, on as many as the
// environment variable VELQ_THREADS says, or else as the machine has cores, large sweeps only. The
// results are the same to the last bit on any number of threads. With spectrumLines, the lines of
// NMR.CSV (CR LF after each) are appended to it as the points are stored, whether the file is
// written or not: what velq-batch prints. The sweep's threads format the lines of their points; the
// calling thread writes them in sweep order.
struct CalculateContext {
    Messages& messages;
    std::string outputFolder;
    char decimalSeparator = '.';
    int threads = 0;
    std::string* spectrumLines = nullptr;
};

// Runs one Calculate exactly as the Calculate button does: reads every field into `inputs`, then
// fills `calc`. Errors (conversion, floating point, file) are thrown after closing any diagnostic
// file; what was stored before the error stays stored.
SweepOutcome Calculate(StoredInputs& inputs, CalculationState& calc, const FieldTexts& texts,
                       const CheckBoxStates& boxes, const CalculateContext& context);

// The message after a completed sweep: "Calculation Finished\r\nSolved 16 ...".
std::string CompletionMessage(std::int32_t pointCount);

// The frequencies of a sweep by repeated addition, not as start + k * step: point 0 at
// SweepStart - SweepStep + SweepStep, each next one the one before plus SweepStep, added in extended
// precision and rounded to double each time. The rounding builds up along the sweep, so the last
// point may lie a little off FMAX; the spectrum files and the reference spectra hold exactly these
// frequencies.
class SweepWalk {
public:
    explicit SweepWalk(const DerivedQuantities& derived);
    double Next();

private:
    double current_;
    double step_;
};

} // namespace velq
