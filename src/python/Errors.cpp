/*
 * Turns C++ exceptions that leave a bound function into Python exceptions of the module.
 * BindErrors creates the classes, stores them in one process-wide struct and then registers the
 * translator, which reads that struct whenever pybind11 hands it an exception. The translator
 * picks a class by the exception's type and sets the Python error with the message's text.
 * RaiseError takes the other way in: it sets velq.Error itself and throws pybind11's marker for an
 * error already set. BindErrors must therefore have run before either path is used.
 */
#include "python/Errors.h"

#include <exception>
#include <string>

#include "files/FileErrors.h"
#include "python/Bindings.h"
#include "text/Errors.h"

namespace velq::python {

namespace py = pybind11;

namespace {

// The exception classes, created once with the module and kept for the life of the process (a
// module is never unloaded).
struct ErrorClasses {
    PyObject* error = nullptr;
    PyObject* conversion = nullptr;
    PyObject* floatingPoint = nullptr;
    PyObject* fileAccess = nullptr;
    PyObject* fileFormat = nullptr;
};
// Null until BindErrors has filled it; the translator and RaiseError read it without a check.
ErrorClasses errorClasses;

// Creates the class velq.NAME under the given base and publishes it in the module. The returned
// pointer carries the reference PyErr_NewExceptionWithDoc made, which is kept on purpose so that
// errorClasses stays valid.
PyObject* AddClass(py::module_& module, const char* name, const char* doc, PyObject* base)
{
    const std::string qualified = std::string("velq.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
    if (type == nullptr)
        throw py::error_already_set();
    // Borrowing adds a reference for the module, apart from the one errorClasses keeps; stealing
    // here would leave both sharing a single one.
    module.add_object(name, py::reinterpret_borrow<py::object>(type));
    return type;
}

// A message may quote bytes of a file that are not UTF-8; they are shown as \xNN.
void SetError(PyObject* type, std::string_view message)
{
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace");
    if (text == nullptr)
        return; // the decoding's own error is set instead
    // PyErr_SetObject takes its own reference to the text, so ours is given back right after.
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

// The model's exceptions as velq's; pybind11's own (a wrong argument type, an error already set in
// Python) go on to pybind11's translation.
void TranslateModelErrors(std::exception_ptr raised)
{
    // The handlers are tried from the top, so the order matters: pybind11's own exceptions also
    // derive from std::exception and would end as velq.Error if they came later, and the
    // particular file errors must stand before FileError.
    try {
        std::rethrow_exception(raised);
    } catch (const py::builtin_exception&) {
        throw;
    } catch (const py::error_already_set&) {
        throw;
    } catch (const ConversionError& error) {
        SetError(errorClasses.conversion, ErrorBoxText(error.what()));
    } catch (const FloatingPointError& error) {
        SetError(errorClasses.floatingPoint, ErrorBoxText(error.what()));
    } catch (const FileFormatError& error) {
        SetError(errorClasses.fileFormat, ErrorBoxText(error.what()));
    } catch (const FileAccessError& error) {
        SetError(errorClasses.fileAccess, ErrorBoxText(error.what()));
    } catch (const FileError& error) {
        // A file error that is neither of the two kinds above is reported as a FileAccessError
        // too.
        SetError(errorClasses.fileAccess, ErrorBoxText(error.what()));
    } catch (const VelqError& error) {
        SetError(errorClasses.error, ErrorBoxText(error.what()));
    } catch (const std::exception& error) {
        // Other standard exceptions still become velq.Error, with their text unchanged. Something
        // not derived from std::exception leaves this function and goes to the next translator.
        SetError(errorClasses.error, error.what());
    }
}

} // namespace

void RaiseError(std::string_view message)
{
    SetError(errorClasses.error, message);
    // error_already_set picks up the Python error that is pending when it is constructed, so
    // SetError has to come first.
    throw py::error_already_set();
}

void BindErrors(py::module_& module)
{
    // Created first, because the four classes below take it as their base; that is what lets
    // "except velq.Error" catch them as well.
    errorClasses.error =
        AddClass(module, "Error",
                 "An error of VELQ. str(error) is the program's own message, as its error box shows it; a file's "
                 "error names the file, and the line where there is one.",
                 PyExc_Exception);
    errorClasses.conversion = AddClass(
        module, "ConversionError", "A field text that is not a number: \"'abc' is not a valid floating point value.\"",
        errorClasses.error);
    errorClasses.floatingPoint =
        AddClass(module, "FloatingPointError",
                 "An invalid operation, a division by zero or an overflow in the model's arithmetic "
                 "(\"Floating point division by zero.\").",
                 errorClasses.error);
    errorClasses.fileAccess = AddClass(
        module, "FileAccessError",
        "A file that could not be opened, read or written: \"Cannot open 'a.velq': No such file or directory.\"",
        errorClasses.error);
    errorClasses.fileFormat =
        AddClass(module, "FileFormatError",
                 "A file whose content is not what its format says, with the line and what was expected: "
                 "\"'a.velq' line 3: unknown name 'FNROM'.\"",
                 errorClasses.error);
    // Registered last, when the classes it uses exist. pybind11 asks the newest translator first,
    // so this one sees an exception before pybind11's built-in translation.
    py::register_exception_translator(TranslateModelErrors);
}

} // namespace velq::python
