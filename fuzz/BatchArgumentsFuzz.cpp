// velq-batch's command line: the fuzz input split at NUL bytes is the argument list. The parse must
// agree with a second reading of the rules (the file options only recorded, no file read); an accepted request whose
// sweep is short (or refused before any point is computed) then runs one Calculate without files, which must end with
// its message or a VelqError and leave the state within its bounds, and the spectrum is drawn as the plot window and
// the printed page draw it (on a recording surface), with the fuzzed settings.
#include <array>
#include <cctype>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CalcFixtures.h"
#include "FuzzCheck.h"
#include "RecordingSurface.h"
#include "batch/BatchArguments.h"
#include "batch/BatchRun.h"
#include "calc/Calculate.h"
#include "plot/ParameterListing.h"
#include "plot/PlotFrame.h"

#include "text/Errors.h"
#include "text/NumberText.h"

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
    bool normalise = false;
    bool printParams = false;
    std::optional<std::string> outDir;
    std::optional<std::string> selectList;
    std::optional<std::string> plotFile;
    std::optional<std::string> size;
    velq::FieldTexts texts = velq::DefaultFieldTexts();
    std::array<std::optional<std::string>, velq::kPlotTextTable.size()> plotTexts;
    std::vector<std::pair<std::string, std::string>> fieldArguments;
    std::optional<std::string> paramsFile, saveParamsFile, jcampFile, readFile;
    velq::PlotFormat format = velq::PlotFormat::Png;
    int width = velq::kDefaultPlotWidth;
    int height = velq::kDefaultPlotHeight;
};

bool HasEnding(const std::string& file, const char* ending)
{
    const std::size_t n = std::strlen(ending);
    if (file.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(file[file.size() - n + i])) != ending[i])
            return false;
    return true;
}

// A side of 1 to 10000 pixels in decimal digits only, leading zeros allowed.
std::optional<int> Side(std::string_view text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const std::size_t first = text.find_first_not_of('0');
    const std::string_view digits = first == std::string_view::npos ? "0" : text.substr(first);
    if (digits.size() > 5)
        return std::nullopt;
    const int side = std::stoi(std::string(digits));
    if (side < 1 || side > velq::kLargestPlotSide)
        return std::nullopt;
    return side;
}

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

std::optional<std::string>* PlotTextNamed(Expectation& e, std::string_view name)
{
    for (const velq::PlotTextInfo& info : velq::kPlotTextTable)
        if (name == info.name)
            return &e.plotTexts[static_cast<int>(info.id)];
    return nullptr;
}

// The rules that join the plot options, after the whole list has been read.
void CheckPlotOptions(Expectation& e)
{
    if (!e.plotFile) {
        if (e.size || e.normalise || e.printParams)
            e.accepted = false;
        return;
    }
    if (HasEnding(*e.plotFile, ".png"))
        e.format = velq::PlotFormat::Png;
    else if (HasEnding(*e.plotFile, ".pdf"))
        e.format = velq::PlotFormat::Pdf;
    else
        e.accepted = false;
    if (e.size) {
        const std::size_t x = e.size->find('x');
        const std::string_view size = *e.size;
        const auto width = x == std::string::npos ? std::nullopt : Side(size.substr(0, x));
        const auto height = x == std::string::npos ? std::nullopt : Side(size.substr(x + 1));
        if (e.format != velq::PlotFormat::Png || !width || !height) {
            e.accepted = false;
        } else {
            e.width = *width;
            e.height = *height;
        }
    }
    if (e.printParams && e.format != velq::PlotFormat::Pdf)
        e.accepted = false;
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
        } else if (a == "--normalise") {
            e.normalise = true;
        } else if (a == "--print-params") {
            e.printParams = true;
        } else if (a == "--params" || a == "--save-params" || a == "--jcamp" || a == "--read") {
            // A file name, which must not be empty; the parse records it and reads nothing.
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                e.accepted = false;
            else
                (a == "--params"        ? e.paramsFile
                 : a == "--save-params" ? e.saveParamsFile
                 : a == "--jcamp"       ? e.jcampFile
                                        : e.readFile) = arguments[++i];
        } else if (a == "--plot" || a == "--size") {
            if (i + 1 == arguments.size())
                e.accepted = false;
            else
                (a == "--plot" ? e.plotFile : e.size) = arguments[++i];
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
            const bool named = equals != std::string::npos && a[0] != '-';
            std::string* field = named ? FieldNamed(e.texts, a.substr(0, equals)) : nullptr;
            std::optional<std::string>* plotText = named ? PlotTextNamed(e, a.substr(0, equals)) : nullptr;
            if (field != nullptr) {
                *field = a.substr(equals + 1);
                e.fieldArguments.emplace_back(a.substr(0, equals), a.substr(equals + 1));
            } else if (plotText != nullptr)
                *plotText = a.substr(equals + 1);
            else
                e.accepted = false;
        }
    }
    // --read computes nothing and takes no other argument (but --help still answers).
    if (e.readFile && !e.help && arguments.size() != 2)
        e.accepted = false;
    if (e.accepted)
        CheckPlotOptions(e);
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

// After any Calculate, finished or not, Plot and Print draw what is stored: the frame fails with a
// floating-point error before anything is drawn, or every coordinate stays within the limit the
// surfaces rely on. AddressSanitizer watches the reads of the plot and spectrum arrays.
void DrawAsThePlotAndThePageDo(velq::testing::ModelState& state, const velq::BatchRequest& request,
                               const std::string& context)
{
    velq::ApplyPlotTexts(request, state.inputs.plotSettings);
    const int width = request.plot ? request.plot->width : velq::kDefaultPlotWidth;
    const int height = request.plot ? request.plot->height : velq::kDefaultPlotHeight;
    velq::RecordingSurface surface;
    try {
        const velq::PlotFrame frame = velq::testing::ComputePlotFrame(state, width, height, request.boxes.normalise);
        VELQ_FUZZ_CHECK(frame.LastIndex >= 0 && frame.LastIndex <= velq::kMaxPointCount, context);
        velq::testing::DrawSpectrumPlot(surface, state, frame, velq::ScreenPlotDetails());
        velq::testing::DrawPrintedPage(surface, state, frame, request.boxes.printParams);
    } catch (const velq::FloatingPointError&) {
    }
    for (const velq::DrawOperation& op : surface.WithPolylinesAsLines())
        if (op.kind == velq::DrawOperation::Kind::MoveTo || op.kind == velq::DrawOperation::Kind::LineTo ||
            op.kind == velq::DrawOperation::Kind::DrawText)
            VELQ_FUZZ_CHECK(std::abs(op.x) <= velq::kCoordinateLimit && std::abs(op.y) <= velq::kCoordinateLimit,
                            context + ": " + velq::ToString(op));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> arguments = SplitAtNul(velq::fuzz::AsText(data, size));
    const std::string context = "arguments" + Describe(arguments);
    const velq::BatchParseResult parsed = velq::ParseBatchArguments(arguments, '.');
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
    VELQ_FUZZ_CHECK(request.plotTexts == expected.plotTexts, context);
    VELQ_FUZZ_CHECK(request.fieldArguments == expected.fieldArguments, context);
    VELQ_FUZZ_CHECK(request.paramsFile == expected.paramsFile && request.saveParamsFile == expected.saveParamsFile &&
                        request.jcampFile == expected.jcampFile && request.readFile == expected.readFile,
                    context);
    VELQ_FUZZ_CHECK(request.boxes.normalise == expected.normalise, context);
    VELQ_FUZZ_CHECK(request.boxes.printParams == expected.printParams, context);
    VELQ_FUZZ_CHECK(request.plot.has_value() == expected.plotFile.has_value(), context);
    if (request.plot) {
        VELQ_FUZZ_CHECK(request.plot->file == *expected.plotFile, context);
        VELQ_FUZZ_CHECK(request.plot->format == expected.format, context);
        VELQ_FUZZ_CHECK(request.plot->width == expected.width && request.plot->height == expected.height,
                        context + ": size " + std::to_string(request.plot->width) + "x" +
                            std::to_string(request.plot->height));
    }

    if (request.help || !QuickToCalculate(request.texts))
        return 0;
    // The batch tool's Calculate, without the diagnostic files.
    velq::CheckBoxStates boxes = request.boxes;
    boxes.specDump = false;
    auto state = std::make_unique<velq::testing::ModelState>();
    CountingMessages messages;
    std::optional<velq::SweepOutcome> outcome;
    try {
        outcome = velq::testing::Calculate(*state, request.texts, boxes, messages, "");
    } catch (const velq::VelqError& error) {
        VELQ_FUZZ_CHECK(!std::string(error.what()).empty(), context);
    }
    VELQ_FUZZ_CHECK(state->calc.CalculationDone, context);
    VELQ_FUZZ_CHECK(state->calc.PointCount >= 0 && state->calc.PointCount <= velq::kMaxPointCount,
                    context + ": PointCount " + std::to_string(state->calc.PointCount));
    VELQ_FUZZ_CHECK(messages.shown.size() == (outcome ? 1u : 0u), context);
    if (outcome == velq::SweepOutcome::Completed) {
        VELQ_FUZZ_CHECK(messages.shown[0] == velq::CompletionMessage(state->calc.PointCount), context);
        // The floating-point errors end the command first: a completed sweep stores only numbers.
        for (std::int32_t k = 0; k <= state->calc.PointCount; ++k)
            VELQ_FUZZ_CHECK(std::isfinite(state->calc.SpectrumFrequency[k]) &&
                                std::isfinite(state->calc.SpectrumIntensity[k]),
                            context + ": point " + std::to_string(k));
    } else if (outcome) {
        VELQ_FUZZ_CHECK(messages.shown[0].rfind("Too ", 0) == 0, context + ": " + messages.shown[0]);
        VELQ_FUZZ_CHECK(state->calc.PointCount == 0, context + ": a refusal keeps the earlier count");
    }
    DrawAsThePlotAndThePageDo(*state, request, context);
    return 0;
}
