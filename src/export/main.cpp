// velq-plot-export: the --plot runs of velq-batch, which hands them over with the same arguments.
// The same Calculate as velq-batch, then the plot drawn with Qt: the plot window's picture as PNG or
// the printed page as PDF. Qt runs on its offscreen platform unless told otherwise, so the export
// needs no display and works on a headless server.
//
// velq-batch --fit --plot does the fit itself and hands over only its points, in the table that
// --residual writes (a temporary file velq-batch removes afterwards):
//
//     velq-plot-export --fit-overlay TABLE --plot FILE.png|FILE.pdf [--size WxH] [--title TEXT]
//
// which draws the measured spectrum, the fitted curve and the residual.
//
// A fitted temperature series is handed over in the two data files velq-batch --series --plot writes
// beside the plot (OUT-eyring.tsv, OUT-spectra.tsv):
//
//     velq-plot-export --series-overlay EYRING.tsv SPECTRA.tsv --plot FILE.pdf [--title TEXT]
//
// which draws the Eyring plot on the first page and each spectrum's overlay on a page of its own.
#include <QGuiApplication>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/BatchArguments.h"
#include "batch/BatchRun.h"
#include "batch/FitTable.h"
#include "files/SafeFile.h"
#include "paint/PlotPainting.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

// Qt's own messages still reach standard error, except its note that a headless session has no
// runtime folder: harmless for a plot export, and noise in every script's output.
void PassQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    qtDefaultHandler(type, context, message);
}

// The table of a fit with its --plot, --size and --title; nothing (the error printed) when the
// arguments are not what velq-batch hands over.
struct OverlayArguments {
    std::string table;
    velq::PlotRequest plot;
    std::string title;
};

// Far above the table of the largest measured spectrum that can be read.
constexpr std::size_t kMaxFitTableBytes = std::size_t{2} << 30;

std::optional<OverlayArguments> ParseOverlayArguments(const std::vector<std::string>& arguments)
{
    OverlayArguments overlay;
    std::optional<std::string> plotFile, size;
    std::string error;
    for (std::size_t i = 0; i + 1 < arguments.size() && error.empty(); i += 2) {
        const std::string& option = arguments[i];
        const std::string& value = arguments[i + 1];
        if (option == "--fit-overlay")
            overlay.table = value;
        else if (option == "--plot")
            plotFile = value;
        else if (option == "--size")
            size = value;
        else if (option == "--title")
            overlay.title = value;
        else
            error = "unknown argument '" + option + "'";
    }
    if (error.empty() && arguments.size() % 2 != 0)
        error = arguments.back() + " needs a value";
    if (error.empty() && (overlay.table.empty() || !plotFile))
        error = "--fit-overlay needs a table and --plot a file";
    if (error.empty())
        velq::ParsePlotRequest(*plotFile, size, overlay.plot, error);
    if (!error.empty()) {
        std::fprintf(stderr, "velq-plot-export: %s\n", error.c_str());
        return std::nullopt;
    }
    return overlay;
}

void StartOffscreenQt()
{
    qtDefaultHandler = qInstallMessageHandler(PassQtMessage);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

int DrawFitOverlay(const OverlayArguments& overlay, char separator)
{
    try {
        const std::vector<velq::OverlayPoint> points =
            velq::ParseFitTable(velq::ReadRegularFile(overlay.table, kMaxFitTableBytes), overlay.table);
        velq::OverlayPage page;
        page.W = overlay.plot.width;
        page.H = overlay.plot.height;
        page.decimalSeparator = separator;
        page.title = overlay.title;
        if (overlay.plot.format == velq::PlotFormat::Png)
            velq::WriteFitOverlayPng(points, page, overlay.plot.file);
        else
            velq::WriteFitOverlayPdf(points, page, overlay.plot.file);
    } catch (const velq::VelqError& error) {
        std::fprintf(stderr, "%s\n", velq::ErrorBoxText(error.what()).c_str());
        return velq::kCalculationError;
    }
    return velq::kCompleted;
}

// The lines of a tab-separated table after its header, each split at its tabs; a line with another
// number of fields is an error naming the file and the line.
std::vector<std::vector<std::string>> TableRows(const std::string& path, std::size_t fields)
{
    const std::string content = velq::ReadRegularFile(path, kMaxFitTableBytes);
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0, line = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string_view text(content.data() + start, end - start);
        start = end + 1;
        if (++line == 1 || text.empty())
            continue;
        if (text.back() == '\r')
            text.remove_suffix(1);
        std::vector<std::string> row;
        std::size_t from = 0;
        for (std::size_t tab = text.find('\t'); tab != std::string_view::npos; tab = text.find('\t', from)) {
            row.emplace_back(text.substr(from, tab - from));
            from = tab + 1;
        }
        row.emplace_back(text.substr(from));
        if (row.size() != fields)
            throw velq::VelqError("'" + path + "' line " + std::to_string(line) + ": " + std::to_string(fields) +
                                  " tab-separated fields expected, " + std::to_string(row.size()) + " found");
        rows.push_back(std::move(row));
    }
    return rows;
}

// A number as velq-batch writes it: "." decimals, "nan" for none.
double TableNumber(const std::string& text, const std::string& path)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw velq::VelqError("'" + path + "': '" + text + "' is not a number");
    return value;
}

struct SeriesOverlayArguments {
    std::string eyringTable;
    std::string spectraTable;
    std::string plotFile;
    std::string title = "Eyring plot";
};

std::optional<SeriesOverlayArguments> ParseSeriesOverlayArguments(const std::vector<std::string>& arguments)
{
    SeriesOverlayArguments overlay;
    std::string error;
    std::size_t i = 0;
    if (arguments.size() < 3)
        error = "--series-overlay needs the Eyring table and the spectra table";
    else {
        overlay.eyringTable = arguments[1];
        overlay.spectraTable = arguments[2];
        i = 3;
    }
    for (; error.empty() && i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size()) {
            error = arguments[i] + " needs a value";
            break;
        }
        if (arguments[i] == "--plot")
            overlay.plotFile = arguments[i + 1];
        else if (arguments[i] == "--title")
            overlay.title = arguments[i + 1];
        else
            error = "unknown argument '" + arguments[i] + "'";
    }
    if (error.empty() && overlay.plotFile.empty())
        error = "--series-overlay needs --plot a file";
    if (!error.empty()) {
        std::fprintf(stderr, "velq-plot-export: %s\n", error.c_str());
        return std::nullopt;
    }
    return overlay;
}

int DrawSeriesOverlay(const SeriesOverlayArguments& overlay, char separator)
{
    try {
        // temperature_K, inverse_temperature_per_K, ln_k_h_over_kB_T, ln_error, line
        std::vector<velq::EyringPlotPoint> eyring;
        for (const auto& row : TableRows(overlay.eyringTable, 5))
            eyring.push_back({TableNumber(row[1], overlay.eyringTable), TableNumber(row[2], overlay.eyringTable),
                              TableNumber(row[3], overlay.eyringTable), TableNumber(row[4], overlay.eyringTable)});
        // file, temperature_K, frequency, measured, fitted, residual, used: a page per spectrum, in
        // the table's order.
        std::vector<velq::SeriesOverlayPage> spectra;
        std::string current;
        for (const auto& row : TableRows(overlay.spectraTable, 7)) {
            const std::string key = row[0] + "\t" + row[1];
            if (spectra.empty() || key != current) {
                current = key;
                spectra.push_back({row[0] + ", " + row[1] + " K", {}});
            }
            const std::string& path = overlay.spectraTable;
            spectra.back().points.push_back({TableNumber(row[2], path), TableNumber(row[3], path),
                                             TableNumber(row[4], path), TableNumber(row[5], path), row[6] == "1"});
        }
        velq::OverlayPage page;
        page.decimalSeparator = separator;
        page.title = overlay.title;
        velq::WriteSeriesPlotPdf(eyring, spectra, page, overlay.plotFile);
    } catch (const velq::VelqError& error) {
        std::fprintf(stderr, "%s\n", velq::ErrorBoxText(error.what()).c_str());
        return velq::kCalculationError;
    }
    return velq::kCompleted;
}

} // namespace

int main(int argc, char** argv)
{
    const char separator = velq::DecimalSeparatorOfLocale();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Qt sees none of the arguments: they are velq-batch's, and some could look like Qt options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    if (!arguments.empty() && arguments[0] == "--fit-overlay") {
        const std::optional<OverlayArguments> overlay = ParseOverlayArguments(arguments);
        if (!overlay)
            return velq::kUsageError;
        StartOffscreenQt();
        QGuiApplication application(qtArgc, qtArgv);
        return DrawFitOverlay(*overlay, separator);
    }

    if (!arguments.empty() && arguments[0] == "--series-overlay") {
        const std::optional<SeriesOverlayArguments> overlay = ParseSeriesOverlayArguments(arguments);
        if (!overlay)
            return velq::kUsageError;
        StartOffscreenQt();
        QGuiApplication application(qtArgc, qtArgv);
        return DrawSeriesOverlay(*overlay, separator);
    }

    const velq::BatchParseResult parsed = velq::ParseBatchArguments(arguments, separator);
    if (const auto status = velq::AnswerUsageOrHelp(parsed))
        return *status;
    const velq::BatchRequest& request = *parsed.request;

    auto inputs = std::make_unique<velq::StoredInputs>();
    auto calc = std::make_unique<velq::CalculationState>();
    const int calculated = velq::RunBatchCalculation(request, *inputs, *calc, separator);
    if (calculated != velq::kCompleted || !request.plot)
        return calculated;
    velq::ApplyPlotTexts(request, inputs->plotSettings);
    const velq::PlotSource source{*calc, inputs->parameters, inputs->plotSettings, separator};

    StartOffscreenQt();
    QGuiApplication application(qtArgc, qtArgv);

    const velq::PlotRequest& plot = *request.plot;
    try {
        if (plot.format == velq::PlotFormat::Png)
            velq::WriteScreenPlotPng(source, plot.file, plot.width, plot.height, request.boxes.normalise);
        else
            velq::WritePrintedPagePdf(source, plot.file, request.boxes.normalise, request.boxes.printParams);
    } catch (const velq::VelqError& error) {
        std::fprintf(stderr, "%s\n", velq::ErrorBoxText(error.what()).c_str());
        return velq::kCalculationError;
    }
    return velq::kCompleted;
}
