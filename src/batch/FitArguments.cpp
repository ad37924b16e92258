/*
 * Turns the arguments of a --fit command into a FitCommandRequest or an error text.
 * ReadCommandLine parses the options; the code here then refuses combinations that make no fit and
 * fills the request from what is left. The request is put into the result only for help or at the
 * very end, so every refusal returns a result with an error and no request.
 */
#include "batch/FitArguments.h"

#include <algorithm>

namespace velq {

bool IsFitCommand(const std::vector<std::string>& arguments)
{
    return std::find(arguments.begin(), arguments.end(), kFitOption) != arguments.end();
}

FitParseResult ParseFitArguments(const std::vector<std::string>& arguments)
{
    FitParseResult result;
    std::optional<CommandOptions> options = ReadCommandLine(BatchCommand::Fit, arguments, result.error);
    if (!options)
        return result;
    FitCommandRequest request;
    request.help = options->help;
    // Help returns ahead of the checks below, so a missing --vary is no error with it.
    if (request.help) {
        result.request = std::move(request);
        return result;
    }
    if (!options->measuredFile) {
        result.error = "--fit needs the file of the measured spectrum";
        return result;
    }
    if (options->varied.empty()) {
        result.error = "--fit needs --vary with the parameters to fit";
        return result;
    }
    request.measuredFile = *options->measuredFile;
    request.varied = std::move(options->varied);
    request.ranges = std::move(options->ranges);
    request.fieldArguments = std::move(options->assignments);
    request.boxes = options->boxes;
    request.paramsFile = options->paramsFile;
    request.saveParamsFile = options->saveParamsFile;
    request.residualFile = options->residualFile;
    // value_or keeps the default of FitCommandRequest when the option was not given.
    request.maxIterations = options->maxIterations.value_or(request.maxIterations);
    request.starts = options->starts.value_or(request.starts);
    request.errors = options->errors.value_or(request.errors);
    request.replicas = options->replicas;
    request.seed = options->seed;
    request.noiseRange = options->noiseRange;
    request.jsonFile = options->jsonFile;
    // Tests the method after its default is filled in, so --seed without --errors is refused too.
    if (request.seed && request.errors != ErrorMethod::MonteCarlo) {
        result.error = "--seed needs --errors montecarlo:N";
        return result;
    }
    request.derivatives = options->derivatives.value_or(request.derivatives);
    if (options->plotFile) {
        PlotRequest plot;
        // ParsePlotRequest puts its message straight into result.error.
        if (!ParsePlotRequest(*options->plotFile, options->size, plot, result.error))
            return result;
        request.plot = std::move(plot);
    } else if (options->size) {
        result.error = "--size needs --plot";
        return result;
    }
    result.request = std::move(request);
    return result;
}

} // namespace velq
