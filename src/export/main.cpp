// velq-plot-export: the --plot runs of velq-batch, which hands them over with the same arguments.
// The same Calculate as velq-batch, then the plot drawn with Qt: the plot window's picture as PNG or
// the printed page as PDF. Qt runs on its offscreen platform unless told otherwise, so the export
// needs no display and works on a headless server.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "batch/BatchArguments.h"
#include "batch/BatchRun.h"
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

} // namespace

int main(int argc, char** argv)
{
    const char separator = velq::DecimalSeparatorOfLocale();
    const velq::BatchParseResult parsed =
        velq::ParseBatchArguments(std::vector<std::string>(argv + 1, argv + argc), separator);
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

    qtDefaultHandler = qInstallMessageHandler(PassQtMessage);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees none of the arguments: they are velq-batch's, and some could look like Qt options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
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
