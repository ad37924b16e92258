#include "paint/PlotPainting.h"

#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QString>

#include <cmath>
#include <exception>
#include <memory>

#include "paint/PainterSurface.h"
#include "plot/ParameterListing.h"
#include "plot/PlotFrame.h"
#include "text/Errors.h"

namespace velq {

void DrawScreenPlot(QPainter& painter, const PlotSource& source, PlotArrays& arrays, int W, int H, bool normalise)
{
    const PlotFrame frame = ComputePlotFrame(source, W, H, normalise, arrays);
    PainterSurface surface(painter);
    DrawSpectrumPlot(surface, source, arrays, frame, ScreenPlotDetails());
}

void PrintSpectrumPage(QPrinter& printer, const PlotSource& source, bool normalise, bool printParameters)
{
    const auto arrays = std::make_unique<PlotArrays>();
    // The printable area in printer dots, the same before the job starts as on its page. The frame
    // and the listing are formed first because a started job cannot be taken back: Qt's PDF and
    // CUPS printing ignore an abort and would put out a blank page.
    const PlotFrame frame = ComputePlotFrame(source, printer.width(), printer.height(), normalise, *arrays);
    if (printParameters)
        ParameterListingLines(source.parameters, source.calc.derived, source.decimalSeparator);

    QPainter painter;
    if (!painter.begin(&printer)) {
        const QString where = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        throw VelqError("Printing to " + where.toStdString() + " could not start");
    }
    try {
        PainterSurface surface(painter);
        DrawPrintedPage(surface, source, *arrays, frame, printParameters);
    } catch (...) {
        printer.abort();
        painter.end();
        throw;
    }
    if (!painter.end())
        throw VelqError("The page could not be finished on the printer");
}

void WriteScreenPlotPng(const PlotSource& source, const std::string& file, int W, int H, bool normalise)
{
    QImage image(W, H, QImage::Format_RGB32);
    if (image.isNull())
        throw VelqError("No memory for an image of " + std::to_string(W) + " by " + std::to_string(H) + " pixels");
    // Font points as on a 96-dpi screen, whatever screen (if any) the program runs on.
    const int dotsPerMeter = static_cast<int>(std::lround(kExportImageDotsPerInch / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        const auto arrays = std::make_unique<PlotArrays>();
        DrawScreenPlot(painter, source, *arrays, W, H, normalise);
    }
    if (!image.save(QString::fromStdString(file), "PNG"))
        throw VelqError("Cannot write " + file);
}

void WritePrintedPagePdf(const PlotSource& source, const std::string& file, bool normalise, bool printParameters)
{
    // Qt's PDF printer reports a file it cannot create only as a failed start, with a warning of its
    // own; looking first gives the message of the PNG export. Nothing is created before the page is
    // known to be drawable.
    const QFileInfo output(QString::fromStdString(file));
    const QFileInfo folder(output.absolutePath());
    if (output.exists() ? !(output.isFile() && output.isWritable()) : !(folder.isDir() && folder.isWritable()))
        throw VelqError("Cannot write " + file);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QStringLiteral("VELQ"));
    PrintSpectrumPage(printer, source, normalise, printParameters);
}

void WriteFitOverlayPng(std::span<const OverlayPoint> points, OverlayPage page, const std::string& file)
{
    page.dotsPerInch = kExportImageDotsPerInch;
    ComputeFitOverlayLayout(points, page); // throws before the image is made
    QImage image(page.W, page.H, QImage::Format_RGB32);
    if (image.isNull())
        throw VelqError("No memory for an image of " + std::to_string(page.W) + " by " + std::to_string(page.H) +
                        " pixels");
    const int dotsPerMeter = static_cast<int>(std::lround(kExportImageDotsPerInch / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PainterSurface surface(painter);
        DrawFitOverlay(surface, points, page);
    }
    if (!image.save(QString::fromStdString(file), "PNG"))
        throw VelqError("Cannot write " + file);
}

void WriteFitOverlayPdf(std::span<const OverlayPoint> points, OverlayPage page, const std::string& file)
{
    // As for the printed page: a file that cannot be made is named before Qt's writer warns about it.
    const QFileInfo output(QString::fromStdString(file));
    const QFileInfo folder(output.absolutePath());
    if (output.exists() ? !(output.isFile() && output.isWritable()) : !(folder.isDir() && folder.isWritable()))
        throw VelqError("Cannot write " + file);

    QPdfWriter writer(QString::fromStdString(file));
    writer.setResolution(kOverlayPdfDotsPerInch);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12, 12, 12, 12),
                                     QPageLayout::Millimeter));
    writer.setTitle(QString::fromStdString(page.title));
    writer.setCreator(QStringLiteral("VELQ"));
    page.W = writer.width();
    page.H = writer.height();
    page.dotsPerInch = kOverlayPdfDotsPerInch;
    ComputeFitOverlayLayout(points, page); // throws before the page is started
    QPainter painter;
    if (!painter.begin(&writer))
        throw VelqError("Cannot write " + file);
    PainterSurface surface(painter);
    DrawFitOverlay(surface, points, page);
    if (!painter.end())
        throw VelqError("Cannot write " + file);
}

void WriteSeriesPlotPdf(std::span<const EyringPlotPoint> eyring, std::span<const SeriesOverlayPage> spectra,
                        OverlayPage page, const std::string& file)
{
    const QFileInfo output(QString::fromStdString(file));
    const QFileInfo folder(output.absolutePath());
    if (output.exists() ? !(output.isFile() && output.isWritable()) : !(folder.isDir() && folder.isWritable()))
        throw VelqError("Cannot write " + file);

    QPdfWriter writer(QString::fromStdString(file));
    writer.setResolution(kOverlayPdfDotsPerInch);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12, 12, 12, 12),
                                     QPageLayout::Millimeter));
    writer.setTitle(QString::fromStdString(page.title));
    writer.setCreator(QStringLiteral("VELQ"));
    page.W = writer.width();
    page.H = writer.height();
    page.dotsPerInch = kOverlayPdfDotsPerInch;
    // Every page's layout throws before the file is started.
    ComputeEyringPlotLayout(eyring, page);
    const auto spectrumPage = [&](const SeriesOverlayPage& spectrum) {
        OverlayPage own = page;
        own.title = spectrum.title;
        return own;
    };
    for (const SeriesOverlayPage& spectrum : spectra)
        ComputeFitOverlayLayout(spectrum.points, spectrumPage(spectrum));
    QPainter painter;
    if (!painter.begin(&writer))
        throw VelqError("Cannot write " + file);
    PainterSurface surface(painter);
    DrawEyringPlot(surface, eyring, page);
    for (const SeriesOverlayPage& spectrum : spectra) {
        if (!writer.newPage())
            throw VelqError("Cannot write " + file);
        DrawFitOverlay(surface, spectrum.points, spectrumPage(spectrum));
    }
    if (!painter.end())
        throw VelqError("Cannot write " + file);
}

} // namespace velq
