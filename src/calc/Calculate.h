#pragma once
// The Calculate command: from the field texts to the spectrum arrays (and the diagnostic files when
// asked), ending with the information box that reports the number of points.
#include <string>

#include "calc/VelqState.h"
#include "shell/CheckBoxStates.h"
#include "shell/Messages.h"

namespace velq {

// Which message ended the command; the batch tool turns it into its exit status.
enum class SweepOutcome { Completed, TooManyPoints, TooFewPoints };

// Runs one Calculate exactly as the Calculate button does. Errors (conversion, floating point, file)
// are thrown after closing any diagnostic file; what was stored before the error stays stored.
// outputFolder is where NMR.CSV and NMR.LOG go when boxes.specDump is set (DiagnosticFolder() in
// the program).
SweepOutcome Calculate(VelqState& state, const FieldTexts& texts, const CheckBoxStates& boxes, Messages& messages,
                       const std::string& outputFolder);

// The message after a completed sweep: "Calculation Finished\r\nSolved 16 ...".
std::string CompletionMessage(std::int32_t pointCount);

} // namespace velq
