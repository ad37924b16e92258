#include "batch/BatchRun.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

#include "calc/Calculate.h"
#include "files/JcampWriter.h"
#include "files/MeasuredSpectrum.h"
#include "files/ParameterSet.h"
#include "text/Errors.h"
#include "text/LineBreaks.h"
#include "text/NumberText.h"
#include "text/SpectrumLine.h"

namespace velq {

namespace {

// The information box of the window becomes a message on standard error, CR LF as line breaks.
class StandardErrorMessages final : public Messages {
public:
    void ShowInformation(const std::string& text) override
    {
        std::fputs(CrLfToLineFeeds(text).c_str(), stderr);
        std::fputc('\n', stderr);
    }
};

// The same lines as NMR.CSV.
bool WriteSpectrum(const CalculationState& calc, char separator, std::FILE* out)
{
    char line[kSpectrumLineLength + 2];
    for (std::int32_t k = 0; k <= calc.PointCount; ++k) {
        std::size_t length =
            FormatSpectrumLineTo(line, calc.SpectrumFrequency[k], calc.SpectrumIntensity[k], separator);
        line[length++] = '\r';
        line[length++] = '\n';
        std::fwrite(line, 1, length, out);
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}

} // namespace

int RunBatchCalculation(const BatchRequest& request, StoredInputs& inputs, CalculationState& calc,
                        char decimalSeparator)
{
    StandardErrorMessages messages;
    BatchRequest used = request;
    SweepOutcome outcome;
    try {
        if (request.paramsFile) {
            const ParameterSet set = ReadParameterSet(*request.paramsFile, decimalSeparator);
            used = WithParameterSet(request, set);
            CheckParameterSetValues(set, used.texts, *request.paramsFile);
        }
        ApplyPlotTexts(used, inputs.plotSettings);
        // Saved before the Calculate, so that a set whose texts fail can be mended and tried again.
        if (request.saveParamsFile)
            WriteParameterSet(*request.saveParamsFile, ParameterSetOfRequest(used, decimalSeparator));
        outcome = Calculate(inputs, calc, used.texts, used.boxes,
                            CalculateContext{messages, used.outDir.value_or(""), decimalSeparator});
        if (outcome == SweepOutcome::Completed && request.jcampFile)
            WriteJcampSpectrum(*request.jcampFile, calc, inputs.parameters, inputs.plotSettings.TitleText);
    } catch (const FileError& error) {
        // The window's message is the design's alone; here it says which of the two files it was.
        const std::string where = error.path().empty() ? "" : "'" + error.path() + "': ";
        std::fprintf(stderr, "%s%s\n", where.c_str(), ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    }
    if (outcome != SweepOutcome::Completed)
        return kSweepRefused;
    if (!request.outDir && !request.plot && !request.jcampFile && !WriteSpectrum(calc, decimalSeparator, stdout)) {
        std::fputs("velq-batch: could not write the spectrum to standard output\n", stderr);
        return kCalculationError;
    }
    return kCompleted;
}

void ApplyPlotTexts(const BatchRequest& request, PlotSettings& settings)
{
    for (const PlotTextInfo& info : kPlotTextTable)
        if (const auto& text = request.plotTexts[static_cast<int>(info.id)])
            CopyPlotText(settings, info.id, *text);
}

BatchRequest WithParameterSet(const BatchRequest& request, const ParameterSet& set)
{
    BatchRequest merged = request;
    merged.paramsFile.reset();
    merged.texts = set.texts;
    for (const auto& [name, text] : request.fieldArguments)
        AssignFieldText(merged.texts, name, text);
    if (!request.boxes.densityMatrixSelect) {
        merged.boxes.densityMatrixSelect = set.boxes.densityMatrixSelect;
        merged.boxes.density = set.boxes.density;
    }
    merged.boxes.normalise = request.boxes.normalise || set.boxes.normalise;
    merged.boxes.printParams = request.boxes.printParams || set.boxes.printParams;
    merged.boxes.specDump = request.outDir.has_value();
    for (const PlotTextInfo& info : kPlotTextTable) {
        const int k = static_cast<int>(info.id);
        if (!request.plotTexts[k] && set.plotTexts[k] != info.defaultText)
            merged.plotTexts[k] = set.plotTexts[k];
    }
    return merged;
}

ParameterSet ParameterSetOfRequest(const BatchRequest& request, char decimalSeparator)
{
    ParameterSet set = DefaultParameterSet(decimalSeparator);
    set.texts = request.texts;
    set.boxes = request.boxes;
    set.boxes.specDump = request.outDir.has_value();
    for (const PlotTextInfo& info : kPlotTextTable)
        set.plotTexts[static_cast<int>(info.id)] =
            request.plotTexts[static_cast<int>(info.id)].value_or(info.defaultText);
    return set;
}

namespace {

// What the file says about the spectrum, one "name: value" line each, the empty ones left out.
void DescribeSpectrum(const MeasuredSpectrum& spectrum, std::FILE* out)
{
    const SpectrumMetadata& meta = spectrum.meta;
    std::fprintf(out, "file: %s\npoints: %zu, from %s Hz to %s Hz\n", meta.sourceFile.c_str(),
                 spectrum.frequency.size(), FormatShortest(spectrum.frequency.front()).c_str(),
                 FormatShortest(spectrum.frequency.back()).c_str());
    const std::pair<const char*, const std::string*> texts[] = {
        {"format", &meta.format}, {"title", &meta.title}, {"data type", &meta.dataType}, {"nucleus", &meta.nucleus},
        {"origin", &meta.origin}, {"owner", &meta.owner}, {"x units", &meta.xUnits}};
    for (const auto& [name, text] : texts)
        if (!text->empty())
            std::fprintf(out, "%s: %s\n", name, text->c_str());
    if (meta.observeFrequencyMHz)
        std::fprintf(out, "observe frequency: %s MHz\n", FormatShortest(*meta.observeFrequencyMHz).c_str());
    if (meta.ppmScale)
        std::fprintf(out, "ppm scale: %s\n", PpmScaleText(spectrum, '.').c_str());
    if (meta.temperature)
        std::fprintf(out, "temperature: %s %s\n", FormatShortest(meta.temperature->value).c_str(),
                     meta.temperature->unit == Temperature::Unit::Kelvin ? "K" : "degrees C");
    for (const std::string& warning : spectrum.warnings)
        std::fprintf(out, "warning: %s\n", warning.c_str());
}

} // namespace

int RunReadSpectrum(const std::string& path)
{
    MeasuredSpectrum spectrum;
    try {
        spectrum = ReadMeasuredSpectrum(path);
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    }
    DescribeSpectrum(spectrum, stderr);
    std::string lines;
    lines.reserve(spectrum.frequency.size() * 40);
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i)
        lines += FormatShortest(spectrum.frequency[i]) + ',' + FormatShortest(spectrum.intensity[i]) + '\n';
    if (std::fwrite(lines.data(), 1, lines.size(), stdout) != lines.size() || std::fflush(stdout) != 0) {
        std::fputs("velq-batch: could not write the spectrum to standard output\n", stderr);
        return kCalculationError;
    }
    return kCompleted;
}

} // namespace velq
