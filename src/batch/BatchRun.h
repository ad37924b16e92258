#pragma once
// What velq-batch and its plot export share beyond the argument handling: the answer to a usage
// error or --help, the one Calculate with its messages on standard error and the files around it.
// (The reading of a measured spectrum, --read, is ReadCommand.h.)
#include <optional>
#include <string>

#include "batch/BatchArguments.h"
#include "calc/CalculationState.h"
#include "files/ParameterSet.h"

namespace velq {

// Calculate on the request's texts and boxes, the information box's messages on standard error.
// With --params the set is read first and laid under the request (WithParameterSet); its plot texts
// are stored into inputs.plotSettings. With --save-params the set used is saved before the Calculate,
// with --jcamp the spectrum is written after it. Without --out, --plot and --jcamp the spectrum lines
// go to standard output. Returns kCompleted, kCalculationError (the error's text printed: a
// calculation error, or a file that could not be read or written) or kSweepRefused.
int RunBatchCalculation(const BatchRequest& request, StoredInputs& inputs, CalculationState& calc,
                        char decimalSeparator);

// The plot texts the request names, stored as the window's text fields store a typed text.
void ApplyPlotTexts(const BatchRequest& request, PlotSettings& settings);

// The request with a saved set beneath it: the set's field texts with the request's NAME=TEXT
// arguments over them; the set's density-matrix boxes unless --select was given; Normalise and
// PrintParams ticked when either has them; the set's plot texts where the request names none and
// the set's text is not the field's default text (loading the set into a freshly started window
// changes only those fields, and only a changed field stores its text). paramsFile is cleared.
BatchRequest WithParameterSet(const BatchRequest& request, const ParameterSet& set);

// The set a request uses, as --save-params saves it: plot texts not named are the fields' default
// texts; "Output Spectrum to csv file" is ticked with --out.
ParameterSet ParameterSetOfRequest(const BatchRequest& request, char decimalSeparator);

} // namespace velq
