#pragma once
// What the fit of one spectrum and the fit of a series share on either side of the solver, as they
// share the FitLayout in between: the checks of what is asked (the names, bounds and start values of
// the varied parameters, the measured points and the fit ranges of each spectrum) and the assembly
// of the answer (each fitted value with its standard error, every measured point at the fitted
// values, the summary of the fit). Each refusal is said of the whole fit ("The start value ...") or
// of one spectrum of a series ("'vt.txt' line 4: the start value ...").
#include <cstddef>
#include <string>
#include <vector>

#include "fit/Fit.h"
#include "fit/FitError.h"
#include "fit/FitSolver.h"

namespace velq {

// Where a refusal applies: empty for the whole fit, or one spectrum of a series ("'vt.txt' line 4",
// "Spectrum 2").
struct RequestPlace {
    std::string spectrum;

    // "<spectrum>: <what>", or <what> with a capital first letter for the whole fit.
    FitError Refusal(const std::string& what) const;
};

// The fittable parameter of a varied name; throws FitError "'<name>' cannot be fitted: the fitted
// parameters are WO, AJB, ...".
const FittableParameter& CheckedFittable(std::string_view name);

// The unknown of a varied parameter (its name, typical scale and bounds); throws FitError for bounds
// that are not finite or not in order.
FitUnknown CheckedUnknown(const VariedParameter& varied, char decimalSeparator);

// Throws the place's refusal when the start value lies outside the unknown's bounds.
void CheckStartValue(double start, const FitUnknown& unknown, const RequestPlace& place, char decimalSeparator);

// One measured spectrum as the fit takes it: every point a pair of finite numbers, the points inside
// the ranges (all without ranges; used[i] says which), more of them than the values that are this
// spectrum's own (ownValues, which ownValuesText describes for the message), not all of the same
// intensity (CheckMeasuredNotFlat). Throws the place's refusal.
SpectrumToFit CheckedSpectrum(const std::vector<MeasuredPoint>& measured, const std::vector<FrequencyRange>& ranges,
                              const CheckBoxStates& boxes, std::size_t ownValues, const std::string& ownValuesText,
                              const RequestPlace& place, std::vector<bool>& used);

// Throws the place's refusal "the spectrum is flat: ..." when every measured point inside the ranges
// has the same intensity (an all-zero spectrum, a constant one): the scale then fits as 0 with any
// parameters, and nothing about the lines can be learnt. Points that are not finite, or no point in
// the ranges, are left to CheckedSpectrum to refuse.
void CheckMeasuredNotFlat(const std::vector<MeasuredPoint>& measured, const std::vector<FrequencyRange>& ranges,
                          const RequestPlace& place);

// Fitted value k of the outcome (an unknown, then each spectrum's scale and baseline) under its name,
// with its standard error (not a number without a covariance) and the note of a bound it ended on.
FittedValue FittedValueOf(const std::string& name, const FitOutcome& outcome, std::size_t k);

// Every measured point of a spectrum at the fitted parameters, the unused ones too; a point where the
// model cannot be computed gets no fitted value.
std::vector<FittedPoint> FittedPointsOf(const std::vector<MeasuredPoint>& measured, const std::vector<bool>& used,
                                        const SimulationParameters& parameters, const CheckBoxStates& boxes,
                                        const LinearPart& linear);

// The summary every fit reports, from the solver's outcome. A fit whose values, scales, baselines,
// statistics or (where there are errors) covariance hold a number that is not finite has not
// converged, whatever the solver says: it is reported as failed, the solver message saying which.
FitSummary SummaryOf(const FitOutcome& outcome);

// The same judgement for what a caller derives from the outcome (an activation enthalpy, a rate):
// when value is not finite, or error is infinite (an error that is not a number means there is none,
// which the summary says already), a converged summary becomes a failed one naming what.
void RefuseNonFinite(FitSummary& summary, const std::string& what, double value, double error);

} // namespace velq
