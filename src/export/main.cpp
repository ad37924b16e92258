// velq-plot-export: the --plot runs of velq-batch, which hands them over with the same arguments.
// The same Calculate as velq-batch, then the plot drawn with Qt: the plot window's picture as PNG or
// the printed page as PDF. Qt runs on its offscreen platform unless told otherwise, so the export
// needs no display and works on a headless server.
//
// velq-batch --fit --plot and --series --plot do the fitting themselves and hand over only the
// figures to draw, as a table on standard input (batch/PlotHandOver.h):
//
//     velq-plot-export --figures --plot FILE.pdf|FILE.png [--size WxH]  < TABLE
//
// which draws every figure on a PDF page of its own, or the first on a PNG.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/BatchArguments.h"
#include "batch/BatchRun.h"
#include "batch/PlotHandOver.h"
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

// Far above the table of the largest measured spectrum that can be read.
constexpr std::size_t kMaxFiguresTableBytes = std::size_t{2} << 30;

// --plot FILE [--size WxH] after --figures; nothing (the error printed) when the arguments are not
// what velq-batch hands over.
std::optional<velq::PlotRequest> ParseFiguresArguments(const std::vector<std::string>& arguments)
{
    std::optional<std::string> plotFile, size;
    std::string error;
    for (std::size_t i = 1; i < arguments.size() && error.empty(); i += 2) {
        const std::string& option = arguments[i];
        std::optional<std::string>* value = option == "--plot" ? &plotFile : option == "--size" ? &size : nullptr;
        if (value == nullptr)
            error = "unknown argument '" + option + "'";
        else if (i + 1 >= arguments.size())
            error = option + " needs a value";
        else if (*value)
            error = option + " given twice";
        else
            *value = arguments[i + 1];
    }
    if (error.empty() && !plotFile)
        error = std::string(velq::kFiguresOption) + " needs --plot a file";
    velq::PlotRequest plot;
    if (error.empty())
        velq::ParsePlotRequest(*plotFile, size, plot, error);
    if (!error.empty()) {
        std::fprintf(stderr, "velq-plot-export: %s\n", error.c_str());
        return std::nullopt;
    }
    return plot;
}

void StartOffscreenQt()
{
    qtDefaultHandler = qInstallMessageHandler(PassQtMessage);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

int DrawFigures(const velq::PlotRequest& plot, char separator)
{
    try {
        const std::vector<velq::Figure> figures =
            velq::ParseFiguresTable(velq::ReadStandardInput(kMaxFiguresTableBytes), "standard input");
        if (plot.format == velq::PlotFormat::Png)
            velq::WriteFigurePng(figures.front(), plot.width, plot.height, separator, plot.file);
        else
            velq::WriteFiguresPdf(figures, separator, plot.file);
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

    if (!arguments.empty() && arguments[0] == velq::kFiguresOption) {
        const std::optional<velq::PlotRequest> plot = ParseFiguresArguments(arguments);
        if (!plot)
            return velq::kUsageError;
        StartOffscreenQt();
        QGuiApplication application(qtArgc, qtArgv);
        return DrawFigures(*plot, separator);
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
