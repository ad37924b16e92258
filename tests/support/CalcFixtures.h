#pragma once
// Small pieces shared by the model tests: a message recorder, the model's state as the program
// holds it, field texts with overrides, and a scratch folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "calc/Calculate.h"
#include "input/Parameters.h"
#include "plot/ParameterListing.h"
#include "plot/PlotFrame.h"

namespace velq::testing {

class RecordingMessages final : public Messages {
public:
    void ShowInformation(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// Everything the program keeps between commands: the values behind the fields, the calculation's
// state, one set of plot arrays and the decimal separator.
struct ModelState {
    StoredInputs inputs;
    CalculationState calc;
    PlotArrays arrays;
    char separator = '.';

    PlotSource Source() const { return PlotSource{calc, inputs.parameters, inputs.plotSettings, separator}; }
};

// The state at program start, with the decimal separator of the user's locale.
inline std::unique_ptr<ModelState> FreshState(char separator = '.')
{
    auto state = std::make_unique<ModelState>();
    state->separator = separator;
    return state;
}

// The model's stages as one command of the window runs them on the whole state.
inline SweepOutcome Calculate(ModelState& state, const FieldTexts& texts, const CheckBoxStates& boxes,
                              Messages& messages, const std::string& folder)
{
    return velq::Calculate(state.inputs, state.calc, texts, boxes, CalculateContext{messages, folder, state.separator});
}
inline PlotFrame ComputePlotFrame(ModelState& state, int W, int H, bool normalise)
{
    return velq::ComputePlotFrame(state.Source(), W, H, normalise, state.arrays);
}
inline void DrawSpectrumPlot(DrawingSurface& surface, const ModelState& state, const PlotFrame& frame,
                             const PlotDetails& details)
{
    velq::DrawSpectrumPlot(surface, state.Source(), state.arrays, frame, details);
}
inline ParameterListing ParameterListingLines(const ModelState& state)
{
    return velq::ParameterListingLines(state.inputs.parameters, state.calc.derived, state.separator);
}
inline void DrawPrintedPage(DrawingSurface& surface, const ModelState& state, const PlotFrame& frame,
                            bool printParameters)
{
    velq::DrawPrintedPage(surface, state.Source(), state.arrays, frame, printParameters);
}

// Fields named as the batch tool names them, with their texts.
using FieldOverrides = std::initializer_list<std::pair<const char*, const char*>>;

// The default field texts with some fields replaced.
inline FieldTexts TextsWith(FieldOverrides overrides, char decimalSeparator = '.')
{
    FieldTexts texts = DefaultFieldTexts(decimalSeparator);
    for (const auto& [name, text] : overrides)
        if (!AssignFieldText(texts, name, text))
            std::abort();
    return texts;
}

// Without RF field and window, anticorrelated random fields (COREL -2 with FA 0.5, exact in binary)
// cancel the double-quantum decay rate: 2 FA2 + 2 FB2 + 2 FAB = 0. At the double-quantum resonance
// (0 Hz, the third point of this sweep) rows 13 and 14 of the equations vanish and the elimination
// meets a zero pivot.
inline constexpr FieldOverrides kUndampedDoubleQuantum = {{"FMIN", "-2"}, {"FMAX", "2"}, {"FINC", "1"},  {"RFF", "0"},
                                                          {"DV", "0"},    {"FA", "0.5"}, {"COREL", "-2"}};

// The check boxes at start with "Output Spectrum to csv file" ticked.
inline CheckBoxStates Dumping()
{
    CheckBoxStates boxes;
    boxes.specDump = true;
    return boxes;
}

// Descriptors open in this process: a command that failed must leave none of its files open.
inline int OpenFileCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A folder of its own under the system's temporary folder, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velq-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines split at CR LF; a missing CR before a LF is kept visible as a trailing "\n" in the line.
inline std::vector<std::string> CrLfLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace velq::testing
