// velq-batch: one Calculate from the command line, for scripts and parameter studies.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "batch/BatchArguments.h"
#include "calc/Calculate.h"
#include "shell/Errors.h"
#include "shell/NumberText.h"

namespace {

enum ExitStatus { kCompleted = 0, kCalculationError = 1, kUsageError = 2, kSweepRefused = 3 };

// The information box of the window becomes a message on standard error, CR LF as line breaks.
class StandardErrorMessages final : public velq::Messages {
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
bool WriteSpectrum(const velq::VelqState& state, std::FILE* out)
{
    char line[2 * velq::kMaxNumberTextLength + 4];
    for (std::int32_t k = 0; k <= state.PointCount; ++k) {
        std::size_t length = velq::FormatExponent5To(line, state.SpectrumFrequency[k], state.decimalSeparator);
        line[length++] = ',';
        length += velq::FormatExponent5To(line + length, state.SpectrumIntensity[k], state.decimalSeparator);
        line[length++] = '\r';
        line[length++] = '\n';
        std::fwrite(line, 1, length, out);
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}

} // namespace

int main(int argc, char** argv)
{
    const velq::BatchParseResult parsed = velq::ParseBatchArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.request) {
        std::fprintf(stderr, "velq-batch: %s\n%s", parsed.error.c_str(), velq::kBatchUsage);
        return kUsageError;
    }
    const velq::BatchRequest& request = *parsed.request;
    if (request.help) {
        std::fputs(velq::kBatchUsage, stdout);
        return kCompleted;
    }

    auto state = std::make_unique<velq::VelqState>();
    state->decimalSeparator = velq::DecimalSeparatorOfLocale();
    StandardErrorMessages messages;
    velq::SweepOutcome outcome;
    try {
        outcome = velq::Calculate(*state, request.texts, request.boxes, messages, request.outDir.value_or(""));
    } catch (const velq::VelqError& error) {
        std::fprintf(stderr, "%s\n", velq::ErrorBoxText(error.what()).c_str());
        return kCalculationError;
    }
    if (outcome != velq::SweepOutcome::Completed)
        return kSweepRefused;
    if (!request.outDir && !WriteSpectrum(*state, stdout)) {
        std::fputs("velq-batch: could not write the spectrum to standard output\n", stderr);
        return kCalculationError;
    }
    return kCompleted;
}
