#pragma once
// The Python module velq, one binding file per area of the program; VelqModule.cpp puts them
// together. Each Bind* adds its functions and classes to the module.
#include <pybind11/pybind11.h>

namespace velq::python {

// velq.Error and its subclasses, and the translation of the model's exceptions into them.
void BindErrors(pybind11::module_& module);
// velq.calculate (one Calculate from field texts) and velq.simulate (the model at given frequencies).
void BindCalculation(pybind11::module_& module);
// velq.read_spectrum and velq.Spectrum, velq.read_parameters and velq.write_parameters.
void BindFiles(pybind11::module_& module);
// velq.fit and velq.FitResult, velq.fit_series and velq.SeriesResult.
void BindFits(pybind11::module_& module);

} // namespace velq::python
