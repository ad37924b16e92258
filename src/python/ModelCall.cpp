/*
 * Carries texts, file names and the component selection from Python objects to C++ strings and
 * boxes, and texts back again. Both text directions use UTF-8 with Python's surrogateescape
 * handler, and the path and selection readers go through the same conversion. Python failures
 * leave as C++ exceptions, so callers need the interpreter's lock throughout.
 */
#include "python/ModelCall.h"

#include "batch/BatchArguments.h"

namespace velq::python {

namespace py = pybind11;

py::str TextToPython(std::string_view text)
{
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    // A null result means Python's error indicator is set; error_already_set takes that error over
    // and carries it.
    if (decoded == nullptr)
        throw py::error_already_set();
    // The decoder returned a new reference, so it is stolen; borrowing would leak one string per
    // call.
    return py::reinterpret_steal<py::str>(decoded);
}

std::string TextFromPython(py::handle text)
{
    PyObject* encoded = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
    if (encoded == nullptr)
        throw py::error_already_set();
    const auto bytes = py::reinterpret_steal<py::bytes>(encoded);
    return std::string(bytes);
}

std::string PathFromPython(py::handle path)
{
    const py::object name = py::module_::import("os").attr("fspath")(path);
    // os.fspath returns str or bytes; bytes are already the file's name and need no encoding.
    if (py::isinstance<py::bytes>(name))
        return std::string(py::reinterpret_borrow<py::bytes>(name));
    return TextFromPython(name);
}

// select=: the density-matrix components to observe, as velq-batch's --select: a list of names, or
// a str with the names separated by commas, or "none"; an empty list observes none. None keeps the
// boxes as they are.
void SelectObservation(pybind11::handle select, CheckBoxStates& boxes, const char* function)
{
    if (select.is_none())
        return;
    std::string list;
    if (pybind11::isinstance<pybind11::str>(select)) {
        list = TextFromPython(select);
    } else {
        for (const pybind11::handle name : pybind11::iter(select)) {
            if (!pybind11::isinstance<pybind11::str>(name))
                throw pybind11::type_error(std::string(function) + "(): select must hold the components' names as str");
            const std::string text = TextFromPython(name);
            // A comma inside one element would turn into two names after joining, so "P11,P22" is
            // refused as a list element.
            if (text.empty() || text.find(',') != std::string::npos)
                throw pybind11::value_error(std::string(function) + "(): unknown density-matrix component '" + text +
                                            "'");
            list += (list.empty() ? "" : ",") + text;
        }
        if (list.empty())
            list = "none";
    }
    std::string error;
    if (!SelectComponents(boxes, list, error))
        throw pybind11::value_error(std::string(function) + "(): " + error);
}

} // namespace velq::python
