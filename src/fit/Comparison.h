#pragma once
// The measured spectrum and the simulation over it before any fit: the points in ascending
// frequency, and the model at those frequencies brought to the measured scale. Free of Qt, so that a
// window can compute it on a worker thread and a test can check it on its own.
#include <string>
#include <vector>

#include "fit/FitModel.h"
#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

namespace velq {

struct MeasuredSpectrum;

// The measured points sorted by ascending frequency (points of equal frequency keep the file's
// order): a plot needs sorted keys, and a file whose axis runs from high to low is common.
struct SortedSpectrum {
    std::vector<double> frequency; // Hz
    std::vector<double> intensity;
    std::vector<double> sigma; // the intensities' standard deviations, empty where the file gives none
};
SortedSpectrum SortByFrequency(const MeasuredSpectrum& spectrum);

// The simulation drawn over the measured points: the model at the measured frequencies, brought to
// the measured scale by the least-squares scale and baseline (the closed form a fit uses too), so
// that the two curves can be compared before any fit.
struct SimulatedCurve {
    std::vector<double> shown;    // scale * simulation + baseline at each measured frequency
    std::vector<double> residual; // measured - shown
    LinearPart linear;            // scale 1 and baseline 0 when the simulation is flat
    bool scaled = false;          // false: the simulation is flat, so no scale fits; drawn as computed
    std::string error;            // the model's error at these parameters; the curve is empty then
};
SimulatedCurve SimulateCurve(const SimulationParameters& parameters, const CheckBoxStates& boxes,
                             const SortedSpectrum& measured);
// The curve of a simulation already computed at the measured frequencies: brought to the measured
// scale as SimulateCurve does (a flat simulation, which no scale fits, is drawn as computed).
SimulatedCurve CurveOfSimulation(const std::vector<double>& simulated, const SortedSpectrum& measured);

} // namespace velq
