#pragma once
// velq-batch --fit: the start values from the field texts, the measured spectrum from its file, the
// fit, the report on standard output and the files the command line asks for.
#include <optional>
#include <string>
#include <vector>

#include "batch/FitArguments.h"
#include "batch/ReportJson.h"
#include "files/MeasuredSpectrum.h"
#include "files/ParameterSet.h"
#include "fit/Fit.h"
#include "plot/FitOverlay.h"

namespace velq {

// The start set: the set of --params (or the window's defaults), the NAME=TEXT arguments over its
// texts, and --select's observation over its boxes. Reads --params: throws FileAccessError or
// FileFormatError.
ParameterSet StartParameterSet(const FitCommandRequest& request, char decimalSeparator);

// The report on standard output: the table of the varied values with their start, fitted value and
// standard error, the scale and the baseline, a '*' and a note for a value on a bound; the points,
// the RMS residual, the reduced chi-square, iterations, rejected steps and the termination; the
// correlation matrix of all fitted values. Numbers with "." whatever the locale.
std::string FitReportText(const FitResult& result, const SimulationParameters& start, const std::string& measuredFile);

// The fit a command asks for, of a spectrum already read: the start values as Calculate reads the
// start set's fields, the measured points (refused when flat, naming the file, or "The measured
// spectrum" without one), the observation, the varied parameters and the choices. Throws VelqError.
FitRequest FitRequestOf(const FitCommandRequest& request, const ParameterSet& startSet,
                        const MeasuredSpectrum& spectrum, char decimalSeparator);

// What the JSON report says the fit was asked: the files with their digests, the texts of the start
// set, the varied parameters, ranges and choices.
ReportInputs FitReportInputs(const FitCommandRequest& request, const ParameterSet& startSet);

// The start set with the fitted values as its texts (FormatGeneral15 with the set's separator, so
// the window and --params read the same numbers).
ParameterSet FittedParameterSet(ParameterSet start, const FitResult& result);

std::vector<OverlayPoint> OverlayPointsOf(const FitResult& result);

// The whole command. With --plot the fit's overlay is handed to velq-plot-export (plotExportProgram,
// PlotHandOver.h), which draws it; velq-batch itself stays free of Qt. Returns kCompleted for a
// fit that converged, kFitNotConverged for one that did not (its results are still printed and
// written), kCalculationError (the message on standard error) when the fit cannot start, a file
// cannot be read or written, or the picture cannot be drawn.
int RunFitCommand(const FitCommandRequest& request, char decimalSeparator, const std::string& plotExportProgram);

} // namespace velq
