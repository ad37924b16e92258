#include "batch/BatchArguments.h"

#include <string_view>

namespace velq {

const char* const kBatchUsage =
    "usage: velq-batch [--out DIR] [--select LIST] [NAME=TEXT ...]\n"
    "  Runs one Calculate on the given field texts; fields not named keep the window's default texts.\n"
    "  NAME: FNORM WO AJB DELTA FMIN FMAX FINC RFF PHASE DV FA COREL ASYM RT QA RJQ DIPOLE\n"
    "        PENSIZE FONTTITLE FONTAXIS FONTSCALE XOFFSET YOFFSET\n"
    "  --select LIST  observe the density-matrix components in LIST (comma-separated: P11 P22 P33 P44\n"
    "                 P12Im P13Im P24Im P34Im P12Re P13Re P24Re P34Re P14Re P14Im P23Re P23Im), or none\n"
    "  --out DIR      write DIR/NMR.CSV and DIR/NMR.LOG (DIR must exist); without it the spectrum\n"
    "                 lines go to standard output\n"
    "  exit status: 0 completed, 1 an error ended the calculation, 2 bad usage, 3 sweep refused\n";

namespace {

bool AssignField(FieldTexts& texts, std::string_view name, std::string_view text)
{
    for (const ParameterInfo& info : kParameterTable)
        if (name == info.name) {
            texts[info.id] = text;
            return true;
        }
    for (const SettingInfo& info : kSettingTable)
        if (name == info.name) {
            texts[info.id] = text;
            return true;
        }
    return false;
}

bool SelectComponents(CheckBoxStates& boxes, std::string_view list, std::string& error)
{
    boxes.densityMatrixSelect = true;
    boxes.density.fill(false);
    if (list == "none")
        return true;
    if (list.empty()) {
        error = "--select needs a list of components, or none";
        return false;
    }
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        bool found = false;
        for (int k = 0; k < kDensityComponentCount; ++k)
            if (name == kDensityComponentNames[k]) {
                boxes.density[k] = true;
                found = true;
            }
        if (!found) {
            error = "unknown density-matrix component '" + std::string(name) + "'";
            return false;
        }
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

} // namespace

BatchParseResult ParseBatchArguments(const std::vector<std::string>& arguments)
{
    BatchParseResult result;
    BatchRequest request;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            request.help = true;
            continue;
        }
        if (argument == "--out" || argument == "--select") {
            if (i + 1 >= arguments.size()) {
                result.error = argument + " needs a value";
                return result;
            }
            const std::string& value = arguments[++i];
            if (argument == "--out") {
                if (value.empty()) {
                    result.error = "--out needs a folder";
                    return result;
                }
                request.outDir = value;
            } else if (!SelectComponents(request.boxes, value, result.error)) {
                return result;
            }
            continue;
        }
        const std::size_t equals = argument.find('=');
        if (argument.starts_with("-") || equals == std::string::npos || equals == 0) {
            result.error = "unknown argument '" + argument + "'";
            return result;
        }
        const std::string_view name = std::string_view(argument).substr(0, equals);
        if (!AssignField(request.texts, name, std::string_view(argument).substr(equals + 1))) {
            result.error = "unknown name '" + std::string(name) + "'";
            return result;
        }
    }
    request.boxes.specDump = request.outDir.has_value();
    result.request = std::move(request);
    return result;
}

} // namespace velq
