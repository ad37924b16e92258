#include "batch/BatchRun.h"

#include <cstdio>
#include <string>

#include "calc/Calculate.h"
#include "text/Errors.h"
#include "text/LineBreaks.h"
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
        std::size_t length = FormatSpectrumLineTo(line, calc.SpectrumFrequency[k], calc.SpectrumIntensity[k], separator);
        line[length++] = '\r';
        line[length++] = '\n';
        std::fwrite(line, 1, length, out);
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}

} // namespace

std::optional<int> AnswerUsageOrHelp(const BatchParseResult& parsed)
{
    if (!parsed.request) {
        std::fprintf(stderr, "velq-batch: %s\n%s", parsed.error.c_str(), kBatchUsage);
        return kUsageError;
    }
    if (parsed.request->help) {
        std::fputs(kBatchUsage, stdout);
        return kCompleted;
    }
    return std::nullopt;
}

int RunBatchCalculation(const BatchRequest& request, StoredInputs& inputs, CalculationState& calc,
                        char decimalSeparator)
{
    StandardErrorMessages messages;
    SweepOutcome outcome;
    try {
        outcome = Calculate(inputs, calc, request.texts, request.boxes,
                            CalculateContext{messages, request.outDir.value_or(""), decimalSeparator});
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    }
    if (outcome != SweepOutcome::Completed)
        return kSweepRefused;
    if (!request.outDir && !request.plot && !WriteSpectrum(calc, decimalSeparator, stdout)) {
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

} // namespace velq
