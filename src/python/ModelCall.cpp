#include "python/ModelCall.h"

namespace velq::python {

namespace py = pybind11;

py::str TextToPython(std::string_view text)
{
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (decoded == nullptr)
        throw py::error_already_set();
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
    if (py::isinstance<py::bytes>(name))
        return std::string(py::reinterpret_borrow<py::bytes>(name));
    return TextFromPython(name);
}

} // namespace velq::python
