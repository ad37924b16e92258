// The Python module velq: the model, the file readers and writers of VELQ for scripts and notebooks.
// It wraps the C++ libraries and computes nothing of its own.
#include <pybind11/pybind11.h>

#include "python/Bindings.h"

namespace py = pybind11;

PYBIND11_MODULE(velq, module)
{
    // The docstrings begin with their own signature lines, which name the keyword arguments.
    py::options options;
    options.disable_function_signatures();
    module.doc() = R"doc(VELQ from Python: the slow-passage NMR spectrum of a strongly coupled AB spin system.

calculate(**texts)            one Calculate from field texts, as velq-batch NAME=TEXT
simulate(frequencies, **p)    the model at given frequencies from numbers
read_spectrum(path)           a measured spectrum (JCAMP-DX, two columns, Bruker, NMRPipe)
read_parameters(path)         a parameter set (.velq) as a dict
write_parameters(path, texts) a parameter set written
fit(spectrum, vary, ...)      the fit of velq-batch --fit: values, errors, intervals, warnings
fit_series(entries, ...)      the temperature series of velq-batch --series: rates, dH, dS, dG

Arrays are numpy float64; frequencies are in Hz. Errors raise velq.Error (or one of its subclasses)
with the program's own message.)doc";
    module.attr("__version__") = VELQ_VERSION;
    velq::python::BindErrors(module);
    velq::python::BindCalculation(module);
    velq::python::BindFiles(module);
    velq::python::BindFits(module);
}
