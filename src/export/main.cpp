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
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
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
