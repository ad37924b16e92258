#pragma once
// What velq-batch and its plot export share beyond the argument handling: the answer to a usage
// error or --help, and the one Calculate with its messages on standard error.
#include <optional>

#include "batch/BatchArguments.h"
#include "calc/CalculationState.h"

namespace velq {

// The exit status when the run ends with the usage (bad arguments: on standard error, status 2;
// --help: on standard output, status 0); nothing when there is a request to carry out.
std::optional<int> AnswerUsageOrHelp(const BatchParseResult& parsed);

// Calculate on the request's texts and boxes, the information box's messages on standard error.
// Without --out and without --plot the spectrum lines go to standard output. Returns kCompleted,
// kCalculationError (the error's text printed) or kSweepRefused.
int RunBatchCalculation(const BatchRequest& request, StoredInputs& inputs, CalculationState& calc,
                        char decimalSeparator);

// The plot texts the request names, stored as the window's text fields store a typed text.
void ApplyPlotTexts(const BatchRequest& request, PlotSettings& settings);

} // namespace velq
