#include "fit/FitTexts.h"

#include <string>

#include "text/Blanks.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace velq {

double ReadNumberText(std::string_view text, char decimalSeparator)
{
    return StoreRealInDouble(ParseReal(text, decimalSeparator));
}

SimulationParameters ParametersOfFields(const FieldTexts& texts, char decimalSeparator)
{
    // The same reading as Calculate's (ParseReal, stored to double, no near-zero rule), one field at
    // a time so that a failure can name its field.
    SimulationParameters parameters;
    for (const ParameterInfo& info : kParameterTable) {
        try {
            parameters.*info.member = ReadNumberText(texts[info.id], decimalSeparator);
        } catch (const ConversionError& error) {
            throw ConversionError(std::string(info.name) + ": " + error.what());
        } catch (const FloatingPointError& error) {
            throw FloatingPointError(std::string(info.name) + ": " + error.what());
        }
    }
    return parameters;
}

std::vector<FrequencyRange> ParseFitRanges(std::string_view text, char decimalSeparator)
{
    std::vector<FrequencyRange> ranges;
    std::size_t start = 0;
    while (start < text.size()) {
        if (IsBlank(text[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < text.size() && !IsBlank(text[end]))
            ++end;
        const std::string_view pair = text.substr(start, end - start);
        const std::size_t colon = pair.find(':');
        const auto refused = [&] {
            return ConversionError("'" + std::string(pair) + "' is not a frequency range low:high in Hz");
        };
        if (colon == std::string_view::npos || pair.find(':', colon + 1) != std::string_view::npos)
            throw refused();
        try {
            ranges.push_back(FrequencyRange{ReadNumberText(pair.substr(0, colon), decimalSeparator),
                                            ReadNumberText(pair.substr(colon + 1), decimalSeparator)});
        } catch (const VelqError&) {
            throw refused();
        }
        start = end;
    }
    return ranges;
}

std::optional<double> ParseBound(std::string_view text, const char* parameter, char decimalSeparator)
{
    text = Trimmed(text);
    if (text.empty())
        return std::nullopt;
    try {
        return ReadNumberText(text, decimalSeparator);
    } catch (const VelqError& error) {
        throw ConversionError(std::string("Bound of ") + parameter + ": " + error.what());
    }
}

// Declared in Fit.h beside their table, defined here: the command line checks the names of --vary
// with them, and a program that only reads a command line must not need the solver's libraries.
const FittableParameter* FindFittable(std::string_view name)
{
    for (const FittableParameter& fittable : kFittableParameters)
        if (name == kParameterTable[static_cast<int>(fittable.id)].name)
            return &fittable;
    return nullptr;
}

std::string FittableNames()
{
    std::string names;
    for (const FittableParameter& fittable : kFittableParameters)
        names += (names.empty() ? "" : ", ") + std::string(kParameterTable[static_cast<int>(fittable.id)].name);
    return names;
}

} // namespace velq
