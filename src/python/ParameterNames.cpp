/*
 * Ties the names of a parameter set's entries to the fields that hold them. Reading walks the name
 * tables and fills a dict; writing looks the name up among the texts first, then among the boxes,
 * and checks the value's Python type before storing it. Both directions use the same tables, so an
 * entry read under a name can be assigned under that name.
 */
#include "python/ParameterNames.h"

#include <array>
#include <string>

#include "python/ModelCall.h"

namespace velq::python {

namespace py = pybind11;

namespace {

// The boxes beside the 16 density-matrix components, named as the set's file names them.
struct BoxName {
    const char* name;
    // A pointer to member lets one table serve both reading from a const set and writing to a
    // mutable one.
    bool CheckBoxStates::*member;
};
constexpr BoxName kSelectBox = {"DensityMatrixSelect", &CheckBoxStates::densityMatrixSelect};
constexpr std::array<BoxName, 3> kOutputBoxes = {{
    {"PrintParams", &CheckBoxStates::printParams},
    {"SpecDump", &CheckBoxStates::specDump},
    {"Normalise", &CheckBoxStates::normalise},
}};

// Returns a pointer into the set itself, valid only while the set lives, or null when no text has
// this name. Parameters and settings share one array of texts, while plot texts have their own.
std::string* TextEntry(ParameterSet& set, std::string_view name)
{
    for (const ParameterInfo& info : kParameterTable)
        if (name == info.name)
            return &set.texts[info.id];
    for (const SettingInfo& info : kSettingTable)
        if (name == info.name)
            return &set.texts[info.id];
    for (const PlotTextInfo& info : kPlotTextTable)
        if (name == info.name)
            return &set.plotTexts[static_cast<int>(info.id)];
    return nullptr;
}

// Compares names exactly, case included, and returns null when no box matches.
bool* BoxEntry(CheckBoxStates& boxes, std::string_view name)
{
    if (name == kSelectBox.name)
        return &(boxes.*kSelectBox.member);
    for (int k = 0; k < kDensityComponentCount; ++k)
        if (name == kDensityComponentNames[k])
            return &boxes.density[k];
    for (const BoxName& box : kOutputBoxes)
        if (name == box.name)
            return &(boxes.*box.member);
    return nullptr;
}

// Names the value's Python type in the message: a float given for WO ends in "not float".
[[noreturn]] void WrongType(const char* function, std::string_view name, const char* wanted, py::handle value)
{
    throw py::type_error(std::string(function) + "(): " + std::string(name) + " must be " + wanted + ", not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
}

} // namespace

// Written out by hand, so it must be changed together with the tables it lists.
const char* const kParameterSetNamesText =
    "FNORM WO AJB DELTA FMIN FMAX FINC RFF PHASE DV FA COREL ASYM RT QA RJQ DIPOLE (parameters), PENSIZE "
    "FONTTITLE FONTAXIS FONTSCALE XOFFSET YOFFSET (settings), TITLE XLABEL YLABEL (plot texts), "
    "DensityMatrixSelect P12Im P13Im P24Im P34Im P12Re P13Re P24Re P34Re P11 P22 P33 P44 P14Re P14Im P23Re "
    "P23Im PrintParams SpecDump Normalise (boxes)";

// Python dicts keep insertion order, so the order of these loops is the order a script sees.
py::dict DictOfParameterSet(const ParameterSet& set)
{
    py::dict entries;
    for (const ParameterInfo& info : kParameterTable)
        entries[info.name] = TextToPython(set.texts[info.id]);
    for (const SettingInfo& info : kSettingTable)
        entries[info.name] = TextToPython(set.texts[info.id]);
    for (const PlotTextInfo& info : kPlotTextTable)
        entries[info.name] = TextToPython(set.plotTexts[static_cast<int>(info.id)]);
    entries[kSelectBox.name] = py::bool_(set.boxes.*kSelectBox.member);
    for (int k = 0; k < kDensityComponentCount; ++k)
        entries[kDensityComponentNames[k]] = py::bool_(set.boxes.density[k]);
    for (const BoxName& box : kOutputBoxes)
        entries[box.name] = py::bool_(set.boxes.*box.member);
    return entries;
}

bool AssignParameterSetEntry(ParameterSet& set, std::string_view name, py::handle value, const char* function)
{
    if (std::string* text = TextEntry(set, name)) {
        // Numbers are not converted: 1.5 is refused where "1.5" is accepted. The check and the
        // conversion come before the assignment, so a failure leaves the old text in place.
        if (!py::isinstance<py::str>(value))
            WrongType(function, name, "a str (the field's text as typed)", value);
        *text = TextFromPython(value);
        return true;
    }
    if (bool* box = BoxEntry(set.boxes, name)) {
        // Only True and False pass; the integer 1 is refused.
        if (!py::isinstance<py::bool_>(value))
            WrongType(function, name, "a bool (the box ticked or not)", value);
        *box = value.cast<bool>();
        return true;
    }
    return false;
}

} // namespace velq::python
