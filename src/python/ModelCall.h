#pragma once
// What every function of the module does around its call of the model: the Python objects are read
// first, with the interpreter's lock held; the model then runs without the lock, so that other
// Python threads go on meanwhile, and in its own floating-point environment; and its results become
// Python objects once the lock is back.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cfenv>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/CheckBoxStates.h"
#include "text/FloatingPointChecks.h"

namespace velq::python {

// The caller's whole floating-point environment, status flags included, given back at the end of
// the scope: the model reads its errors from the flags and leaves them as its last step raised
// them, which is no business of the Python code around it.
class CallerFloatingPointEnvironment {
public:
    CallerFloatingPointEnvironment() { std::fegetenv(&caller_); }
    ~CallerFloatingPointEnvironment() { std::fesetenv(&caller_); }
    CallerFloatingPointEnvironment(const CallerFloatingPointEnvironment&) = delete;
    CallerFloatingPointEnvironment& operator=(const CallerFloatingPointEnvironment&) = delete;

private:
    std::fenv_t caller_;
};

// Runs work() without the interpreter's lock, in the model's floating-point environment, and gives
// the caller's environment back however the work ends. work() must not touch a Python object.
template <class Work> decltype(auto) CallModel(Work&& work)
{
    const pybind11::gil_scoped_release withoutLock;
    const CallerFloatingPointEnvironment callers;
    const ModelFloatingPointScope model;
    return work();
}

// A numpy array of the given shape over the vector's storage, which the array's base owns: the
// numbers are not copied.
inline pybind11::array_t<double> ArrayOwning(std::vector<double>&& values, std::vector<pybind11::ssize_t> shape)
{
    auto owned = std::make_unique<std::vector<double>>(std::move(values));
    const pybind11::capsule owner(owned.get(), [](void* vector) { delete static_cast<std::vector<double>*>(vector); });
    std::vector<double>* storage = owned.release();
    return pybind11::array_t<double>(std::move(shape), storage->data(), owner);
}

inline pybind11::array_t<double> ArrayOwning(std::vector<double>&& values)
{
    const auto size = static_cast<pybind11::ssize_t>(values.size());
    return ArrayOwning(std::move(values), {size});
}

// The program's texts are UTF-8 but may hold any byte a file held. A text crosses into Python with
// such bytes as lone surrogates and comes back as the same bytes, so a parameter text read from a
// set is written again unchanged.
pybind11::str TextToPython(std::string_view text);
std::string TextFromPython(pybind11::handle text);

// A file's name from a str, bytes or os.PathLike (pathlib.Path); TypeError for anything else.
std::string PathFromPython(pybind11::handle path);

// select=: the density-matrix components to observe, as velq-batch's --select: a list of names, or
// a str with the names separated by commas, or "none"; an empty list observes none. None keeps the
// boxes as they are. TypeError or ValueError, naming `function`, for anything else.
void SelectObservation(pybind11::handle select, CheckBoxStates& boxes, const char* function);

} // namespace velq::python
