#include "batch/FitArguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "fit/FitTexts.h"
#include "text/Errors.h"

namespace velq {

namespace {

bool IsFittable(std::string_view name)
{
    return std::any_of(kFittableParameters.begin(), kFittableParameters.end(), [&](const FittableParameter& p) {
        return name == kParameterTable[static_cast<int>(p.id)].name;
    });
}

std::string FittableNames()
{
    std::string names;
    for (const FittableParameter& p : kFittableParameters)
        names += (names.empty() ? "" : " ") + std::string(kParameterTable[static_cast<int>(p.id)].name);
    return names;
}

// An empty bound is no bound; anything else must be a number, read as the window reads a bound.
bool ParseVariedBound(std::string_view text, std::string_view item, const std::string& name,
                      std::optional<double>& bound, std::string& error)
{
    try {
        bound = ParseBound(text, name.c_str(), kCommandLineSeparator);
        return true;
    } catch (const VelqError&) {
        error = "--vary " + std::string(item) + ": the bound '" + std::string(text) + "' is not a finite number";
        return false;
    }
}

// One item of --vary: NAME, or NAME:LO:HI with either bound empty.
bool ParseVaried(std::string_view item, std::vector<VariedParameter>& varied, std::string& error)
{
    VariedParameter parameter;
    const std::size_t first = item.find(':');
    parameter.name = std::string(item.substr(0, first));
    if (!IsFittable(parameter.name)) {
        error = parameter.name.empty()
                    ? "--vary needs the names of the parameters to fit"
                    : "'" + parameter.name + "' cannot be fitted: the fitted parameters are " + FittableNames();
        return false;
    }
    if (first != std::string_view::npos) {
        const std::string_view bounds = item.substr(first + 1);
        const std::size_t second = bounds.find(':');
        if (second == std::string_view::npos || bounds.find(':', second + 1) != std::string_view::npos) {
            error = "--vary " + std::string(item) + ": bounds are given as NAME:LO:HI, either of them may be empty";
            return false;
        }
        if (!ParseVariedBound(bounds.substr(0, second), item, parameter.name, parameter.lower, error) ||
            !ParseVariedBound(bounds.substr(second + 1), item, parameter.name, parameter.upper, error))
            return false;
        if (parameter.lower && parameter.upper && !(*parameter.lower < *parameter.upper)) {
            error = "--vary " + std::string(item) + ": the lower bound of " + parameter.name +
                    " must lie below its upper bound";
            return false;
        }
    }
    if (std::any_of(varied.begin(), varied.end(), [&](const VariedParameter& v) { return v.name == parameter.name; })) {
        error = parameter.name + " is varied twice";
        return false;
    }
    varied.push_back(std::move(parameter));
    return true;
}

bool ParseVaryList(std::string_view list, std::vector<VariedParameter>& varied, std::string& error)
{
    while (true) {
        const std::size_t comma = list.find(',');
        if (!ParseVaried(list.substr(0, comma), varied, error))
            return false;
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

// A whole number of iterations, 1 to kMostFitIterations, in decimal digits only.
bool ParseIterations(std::string_view text, int& iterations)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), iterations);
    return error == std::errc() && end == text.data() + text.size() && iterations >= 1 &&
           iterations <= kMostFitIterations;
}

bool TakesValue(const std::string& argument)
{
    for (const char* option : {"--fit", "--vary", "--range", "--select", "--max-iterations", "--plot", "--size",
                               "--params", "--save-params", "--residual"})
        if (argument == option)
            return true;
    return false;
}

// The options of the Calculate that a fit has no use for.
bool IsCalculateOnly(const std::string& argument)
{
    return argument == "--out" || argument == "--jcamp" || argument == "--read" || argument == "--normalise" ||
           argument == "--print-params";
}

} // namespace

bool ParseCommandLineRanges(std::string_view text, std::vector<FrequencyRange>& ranges, std::string& error)
{
    try {
        const std::vector<FrequencyRange> given = ParseFitRanges(text, kCommandLineSeparator);
        if (!given.empty()) {
            ranges.insert(ranges.end(), given.begin(), given.end());
            return true;
        }
    } catch (const VelqError&) {
    }
    error = "--range needs LO:HI, two finite numbers in Hz, not '" + std::string(text) + "'";
    return false;
}

bool IsFitCommand(const std::vector<std::string>& arguments)
{
    return std::find(arguments.begin(), arguments.end(), kFitOption) != arguments.end();
}

FitParseResult ParseFitArguments(const std::vector<std::string>& arguments)
{
    FitParseResult result;
    FitCommandRequest request;
    bool fitGiven = false;
    std::optional<std::string> plotFile, size;
    std::string& error = result.error;
    FieldTexts scratch; // only to check the names of NAME=TEXT
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            request.help = true;
            continue;
        }
        if (IsCalculateOnly(argument)) {
            error = argument + " does not apply to --fit";
            return result;
        }
        if (TakesValue(argument)) {
            if (i + 1 >= arguments.size()) {
                error = argument == kFitOption ? "--fit needs the file of the measured spectrum"
                                               : argument + " needs a value";
                return result;
            }
            const std::string& value = arguments[i + 1];
            if (argument == kFitOption) {
                if (fitGiven) {
                    error = "--fit is given twice";
                    return result;
                }
                fitGiven = true;
                request.measuredFile = value;
                if (value.empty()) {
                    error = "--fit needs the file of the measured spectrum";
                    return result;
                }
            } else if (argument == "--vary") {
                if (!ParseVaryList(value, request.varied, error))
                    return result;
            } else if (argument == "--range") {
                if (!ParseCommandLineRanges(value, request.ranges, error))
                    return result;
            } else if (argument == "--select") {
                if (!SelectComponents(request.boxes, value, error))
                    return result;
            } else if (argument == "--max-iterations") {
                if (!ParseIterations(value, request.maxIterations)) {
                    error = "--max-iterations needs a whole number from 1 to " + std::to_string(kMostFitIterations) +
                            ", not '" + value + "'";
                    return result;
                }
            } else if (argument == "--plot" || argument == "--size") {
                (argument == "--plot" ? plotFile : size) = value;
            } else {
                if (value.empty()) {
                    error = argument + " needs a file";
                    return result;
                }
                (argument == "--params"        ? request.paramsFile
                 : argument == "--save-params" ? request.saveParamsFile
                                               : request.residualFile) = value;
            }
            ++i;
            continue;
        }
        const std::size_t equals = argument.find('=');
        if (argument.starts_with("-") || equals == std::string::npos || equals == 0) {
            error = "unknown argument '" + argument + "'";
            return result;
        }
        const std::string_view name = std::string_view(argument).substr(0, equals);
        if (!AssignFieldText(scratch, name, "")) {
            error = "unknown name '" + std::string(name) + "'";
            return result;
        }
        request.fieldArguments.emplace_back(name, std::string_view(argument).substr(equals + 1));
    }
    if (!fitGiven) {
        error = "--fit needs the file of the measured spectrum";
        return result;
    }
    if (!request.help && request.varied.empty()) {
        error = "--fit needs --vary with the parameters to fit";
        return result;
    }
    if (plotFile) {
        PlotRequest plot;
        if (!ParsePlotRequest(*plotFile, size, plot, error))
            return result;
        request.plot = std::move(plot);
    } else if (size) {
        error = "--size needs --plot";
        return result;
    }
    result.request = std::move(request);
    return result;
}

} // namespace velq
