#pragma once
// A parameter set as Python sees it: a dict with the names the set's file and velq-batch use, the
// 17 parameter texts, the six setting texts and the three plot texts as str, and the 20 boxes as
// bool, in the order of the file. The same names are calculate's keyword arguments.
#include <pybind11/pybind11.h>

#include <string_view>

#include "files/ParameterSet.h"

namespace velq::python {

pybind11::dict DictOfParameterSet(const ParameterSet& set);

// Sets the set's entry `name` to `value`: a str for a text, a bool for a box. Returns false for a
// name that is not an entry of a set; raises TypeError, naming `function`, for a value of the wrong
// type.
bool AssignParameterSetEntry(ParameterSet& set, std::string_view name, pybind11::handle value, const char* function);

// The names, for the message about a name that is none of them.
extern const char* const kParameterSetNamesText;

} // namespace velq::python
