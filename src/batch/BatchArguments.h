#pragma once
// The command line of velq-batch: which fields hold which texts, which boxes are checked, and where
// the output goes. Parsing never exits or prints, so it can be tested and fuzzed on its own.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/CommandLine.h"
#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

namespace velq {

// --plot FILE: the plot drawn into FILE; the format follows the name's ending.
enum class PlotFormat {
    Png, // the screen plot on an image of Width by Height pixels
    Pdf  // the printed page on A4
};
inline constexpr int kDefaultPlotWidth = 1024;
inline constexpr int kDefaultPlotHeight = 768;
inline constexpr int kLargestPlotSide = 10000; // pixels, either side of a PNG

struct PlotRequest {
    std::string file;
    PlotFormat format = PlotFormat::Png;
    int width = kDefaultPlotWidth; // --size WxH
    int height = kDefaultPlotHeight;
};

struct BatchRequest {
    bool help = false;
    FieldTexts texts = DefaultFieldTexts();
    CheckBoxStates boxes;              // default observation mode unless --select is given
    std::optional<std::string> outDir; // --out: the diagnostic files go there
    std::optional<PlotRequest> plot;   // --plot; --normalise and --print-params tick their boxes
    // TITLE=, XLABEL=, YLABEL=: the plot texts as if the user had typed them, indexed by PlotTextId.
    // A text not given stays empty, as in the window before its field is changed.
    std::array<std::optional<std::string>, kPlotTextTable.size()> plotTexts;

    // --params FILE: start from a saved parameter set (its field texts, plot texts and boxes); the
    // NAME=TEXT arguments, wherever they stand, and --select override it. Read by the run, not here.
    std::optional<std::string> paramsFile;
    // The NAME=TEXT arguments of fields in the order given, to lay over the set of --params. (texts
    // above already holds them over the default texts.)
    std::vector<std::pair<std::string, std::string>> fieldArguments;
    std::optional<std::string> saveParamsFile; // --save-params FILE: the set used, after the overrides
    std::optional<std::string> jcampFile;      // --jcamp FILE: the computed spectrum as JCAMP-DX
    // --read FILE: no Calculate; the measured spectrum in FILE is printed. Takes no other argument.
    std::optional<std::string> readFile;
};

using BatchParseResult = ParseResult<BatchRequest>;

// The default texts of the fields not named are those the window shows with decimalSeparator.
// Reads no file: the names of --params, --read and the rest are only recorded.
BatchParseResult ParseBatchArguments(const std::vector<std::string>& arguments, char decimalSeparator);

// What the modes of the command line share. --select LIST: the boxes of the components in LIST (or
// none) ticked, "Density Matrix Select" on; false with the error for an unknown component.
bool SelectComponents(CheckBoxStates& boxes, std::string_view list, std::string& error);
// --plot FILE with its --size WxH: the format from the name's ending (.png or .pdf, any case), the
// size only for a PNG; false with the error.
bool ParsePlotRequest(const std::string& file, const std::optional<std::string>& size, PlotRequest& plot,
                      std::string& error);

} // namespace velq
