#pragma once
// velq.Spectrum: a measured spectrum as read from its file, for scripts to look at and, through the
// module's other functions, to compare and fit.
#include <vector>

#include "files/MeasuredSpectrum.h"

namespace velq::python {

struct Spectrum {
    MeasuredSpectrum measured;
    std::vector<double> ppm; // the spectrometer's shift of every point; empty where the file gives no scale
};

} // namespace velq::python
