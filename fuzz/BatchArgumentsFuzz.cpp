// velq-batch's command line: the fuzz input split at NUL bytes is the argument list. The parse must
// agree with a second reading of the rules; an accepted request whose sweep is short (or refused
// before any point is computed) then runs one Calculate without files, which must end with its
// message or a VelqError and leave the state within its bounds.
#include <cfenv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "batch/BatchArguments.h"
#include "calc/Calculate.h"
#include "shell/Errors.h"
#include "shell/NumberText.h"

namespace {

using velq::fuzz::Printable;

std::vector<std::string> SplitAtNul(std::string_view input)
{
    std::vector<std::string> arguments;
    while (true) {
        const std::size_t nul = input.find('\0');
        arguments.emplace_back(input.substr(0, nul));
        if (nul == std::string_view::npos)
            return arguments;
        input.remove_prefix(nul + 1);
    }
}

std::string Describe(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments)
        text += " [" + Printable(argument) + "]";
    return text;
}

// The rules once more, for the parts a test can see from outside: which text each field ends up
// with, whether --help, --out or --select was given, and whether the list is accepted at all.
struct Expectation {
    bool accepted = true;
    bool help = false;
    std::optional<std::string> outDir;
    std::optional<std::string> selectList;
    velq::FieldTexts texts = velq::DefaultFieldTexts();
};

bool IsComponentList(std::string_view list)
{
    if (list == "none")
        return true;
    while (true) {
        const std::size_t comma = list.find(',');
        bool known = false;
        for (const char* name : velq::kDensityComponentNames)
            known = known || list.substr(0, comma) == name;
        if (!known)
            return false;
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

std::string* FieldNamed(velq::FieldTexts& texts, std::string_view name)
{
    for (const velq::ParameterInfo& info : velq::kParameterTable)
        if (name == info.name)
            return &texts[info.id];
    for (const velq::SettingInfo& info : velq::kSettingTable)
        if (name == info.name)
            return &texts[info.id];
    return nullptr;
}

Expectation Expect(const std::vector<std::string>& arguments)
{
    Expectation e;
    for (std::size_t i = 0; i < arguments.size() && e.accepted; ++i) {
        const std::string& a = arguments[i];
        if (a == "--help" || a == "-h") {
            e.help = true;
        } else if (a == "--out" || a == "--select") {
            if (i + 1 == arguments.size() || (a == "--out" && arguments[i + 1].empty()) ||
                (a == "--select" && !IsComponentList(arguments[i + 1]))) {
                e.accepted = false;
            } else if (a == "--out") {
                e.outDir = arguments[++i];
            } else {
                e.selectList = arguments[++i];
            }
        } else {
            const std::size_t equals = a.find('=');
            std::string* field =
                equals == std::string::npos || a[0] == '-' ? nullptr : FieldNamed(e.texts, a.substr(0, equals));
            if (field == nullptr)
                e.accepted = false;
            else
                *field = a.substr(equals + 1);
        }
    }
    return e;
}

class CountingMessages final : public velq::Messages {
public:
    void ShowInformation(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// Whether Calculate is quick on these texts: it fails before the sweep, refuses the sweep, or has
// few points. Long sweeps only repeat what a short one does and would slow the fuzzer down.
bool QuickToCalculate(const velq::FieldTexts& texts)
{
    constexpr long double kMostPoints = 64;
    try {
        const auto read = [&](velq::ParameterId id) {
            return velq::StoreRealInDouble(velq::ParseReal(texts[id], '.'));
        };
        const long double fmin = read(velq::ParameterId::FMIN);
        const long double fmax = read(velq::ParameterId::FMAX);
        const long double finc = read(velq::ParameterId::FINC);
        if (finc == 0)
            return true;
        const long double quotient = (fmax - fmin) / finc;
        std::feclearexcept(FE_ALL_EXCEPT);
        return !(quotient > kMostPoints && quotient <= velq::kMaxPointCount);
    } catch (const velq::VelqError&) {
        return true; // Calculate fails in the same place, before any point
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> arguments = SplitAtNul(velq::fuzz::AsText(data, size));
    const std::string context = "arguments" + Describe(arguments);
    const velq::BatchParseResult parsed = velq::ParseBatchArguments(arguments);
    const Expectation expected = Expect(arguments);

    VELQ_FUZZ_CHECK(parsed.request.has_value() == expected.accepted, context);
    VELQ_FUZZ_CHECK(parsed.request.has_value() == parsed.error.empty(), context + ": error '" + parsed.error + "'");
    if (!parsed.request)
        return 0;
    const velq::BatchRequest& request = *parsed.request;
    VELQ_FUZZ_CHECK(request.help == expected.help, context);
    VELQ_FUZZ_CHECK(request.outDir == expected.outDir, context);
    VELQ_FUZZ_CHECK(request.boxes.specDump == request.outDir.has_value(), context);
    VELQ_FUZZ_CHECK(request.boxes.densityMatrixSelect == expected.selectList.has_value(), context);
    VELQ_FUZZ_CHECK(request.texts.parameters == expected.texts.parameters, context);
    VELQ_FUZZ_CHECK(request.texts.settings == expected.texts.settings, context);

    if (request.help || !QuickToCalculate(request.texts))
        return 0;
    // The batch tool's Calculate, without the diagnostic files.
    velq::CheckBoxStates boxes = request.boxes;
    boxes.specDump = false;
    auto state = std::make_unique<velq::VelqState>();
    CountingMessages messages;
    std::optional<velq::SweepOutcome> outcome;
    try {
        outcome = velq::Calculate(*state, request.texts, boxes, messages, "");
    } catch (const velq::VelqError& error) {
        VELQ_FUZZ_CHECK(!std::string(error.what()).empty(), context);
    }
    VELQ_FUZZ_CHECK(state->CalculationDone, context);
    VELQ_FUZZ_CHECK(state->PointCount >= 0 && state->PointCount <= velq::kMaxPointCount,
                    context + ": PointCount " + std::to_string(state->PointCount));
    VELQ_FUZZ_CHECK(messages.shown.size() == (outcome ? 1u : 0u), context);
    if (outcome == velq::SweepOutcome::Completed) {
        VELQ_FUZZ_CHECK(messages.shown[0] == velq::CompletionMessage(state->PointCount), context);
        // The floating-point errors end the command first: a completed sweep stores only numbers.
        for (std::int32_t k = 0; k <= state->PointCount; ++k)
            VELQ_FUZZ_CHECK(std::isfinite(state->SpectrumFrequency[k]) && std::isfinite(state->SpectrumIntensity[k]),
                            context + ": point " + std::to_string(k));
    } else if (outcome) {
        VELQ_FUZZ_CHECK(messages.shown[0].rfind("Too ", 0) == 0, context + ": " + messages.shown[0]);
        VELQ_FUZZ_CHECK(state->PointCount == 0, context + ": a refusal keeps the earlier count");
    }
    return 0;
}
