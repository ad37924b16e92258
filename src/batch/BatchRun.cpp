#include "batch/BatchRun.h"

#include <cstdio>
#include <string>

#include "calc/Calculate.h"
#include "shell/Errors.h"
#include "shell/NumberText.h"

namespace velq {

namespace {

// The information box of the window becomes a message on standard error, CR LF as line breaks.
class StandardErrorMessages final : public Messages {
public:
    void ShowInformation(const std::string& text) override
    {
        std::string shown;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                shown += text[i];
        std::fputs(shown.c_str(), stderr);
        std::fputc('\n', stderr);
    }
};

// The same lines as NMR.CSV.
bool WriteSpectrum(const VelqState& state, std::FILE* out)
{
    char line[2 * kMaxNumberTextLength + 4];
    for (std::int32_t k = 0; k <= state.PointCount; ++k) {
        std::size_t length = FormatExponent5To(line, state.SpectrumFrequency[k], state.decimalSeparator);
        line[length++] = ',';
        length += FormatExponent5To(line + length, state.SpectrumIntensity[k], state.decimalSeparator);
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

int RunBatchCalculation(const BatchRequest& request, VelqState& state)
{
    StandardErrorMessages messages;
    SweepOutcome outcome;
    try {
        outcome = Calculate(state, request.texts, request.boxes, messages, request.outDir.value_or(""));
    } catch (const VelqError& error) {
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    }
    if (outcome != SweepOutcome::Completed)
        return kSweepRefused;
    if (!request.outDir && !request.plot && !WriteSpectrum(state, stdout)) {
        std::fputs("velq-batch: could not write the spectrum to standard output\n", stderr);
        return kCalculationError;
    }
    return kCompleted;
}

void ApplyPlotTexts(const BatchRequest& request, VelqState& state)
{
    for (const PlotTextInfo& info : kPlotTextTable)
        if (const auto& text = request.plotTexts[static_cast<int>(info.id)])
            CopyPlotText(state.plotSettings, info.id, *text);
}

} // namespace velq
