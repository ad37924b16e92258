#include "paint/PlotPainting.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QString>

#include <cmath>
#include <memory>
#include <string_view>

#include "files/SafeFile.h"
#include "paint/PainterSurface.h"
#include "plot/ParameterListing.h"
#include "plot/PlotFrame.h"
#include "text/Errors.h"

namespace velq {

namespace {

// The figures' pages: A4 lying, with a margin of 12 mm.
constexpr double kFigureMarginMillimetres = 12;

[[noreturn]] void CannotDraw(const std::string& file)
{
    throw VelqError("The plot for '" + file + "' could not be drawn");
}

void SaveBytes(const std::string& file, const QByteArray& bytes)
{
    WriteFileAtomically(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// A PDF document made in memory and saved only once it is complete: the one set-up of every PDF the
// program writes.
class PdfInMemory {
public:
    PdfInMemory(const QPageLayout& layout, int dotsPerInch, const std::string& title, const std::string& file)
        : file_(file), writer_(&buffer_)
    {
        buffer_.open(QIODevice::WriteOnly);
        writer_.setResolution(dotsPerInch);
        writer_.setPageLayout(layout);
        writer_.setTitle(QString::fromStdString(title));
        writer_.setCreator(QStringLiteral("VELQ"));
    }

    // The page's area inside its margins, in dots.
    int Width() const { return writer_.width(); }
    int Height() const { return writer_.height(); }

    QPainter& Begin()
    {
        if (!painter_.begin(&writer_))
            CannotDraw(file_);
        return painter_;
    }

    void NewPage()
    {
        if (!writer_.newPage())
            CannotDraw(file_);
    }

    // Ends the document and saves it in one step.
    void Save()
    {
        if (!painter_.end() || buffer_.data().isEmpty())
            CannotDraw(file_);
        SaveBytes(file_, buffer_.data());
    }

private:
    std::string file_;
    QBuffer buffer_;
    QPdfWriter writer_;
    QPainter painter_; // ends first, while the writer and the buffer are still there
};

// A white image of W by H pixels whose font points are those of a 96-dpi screen, whatever screen (if
// any) the program runs on.
QImage ExportImage(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    if (image.isNull())
        throw VelqError("No memory for an image of " + std::to_string(W) + " by " + std::to_string(H) + " pixels");
    const int dotsPerMeter = static_cast<int>(std::lround(kExportImageDotsPerInch / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    return image;
}

void SavePng(const QImage& image, const std::string& file)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        CannotDraw(file);
    SaveBytes(file, buffer.data());
}

// The printed page worked out before anything is started: a started job cannot be taken back (Qt's
// PDF and CUPS printing ignore an abort and would put out a blank page).
struct PreparedPage {
    std::unique_ptr<PlotArrays> arrays = std::make_unique<PlotArrays>();
    PlotFrame frame;
};

PreparedPage PreparePrintedPage(const PlotSource& source, int W, int H, bool normalise, bool printParameters)
{
    PreparedPage page;
    page.frame = ComputePlotFrame(source, W, H, normalise, *page.arrays);
    if (printParameters)
        ParameterListingLines(source.parameters, source.calc.derived, source.decimalSeparator);
    return page;
}

// The printed page on a PDF of the given page layout and resolution.
void SavePrintedPage(const QPageLayout& layout, int dotsPerInch, const std::string& title, const PlotSource& source,
                     bool normalise, bool printParameters, const std::string& file)
{
    PdfInMemory pdf(layout, dotsPerInch, title, file);
    const PreparedPage page = PreparePrintedPage(source, pdf.Width(), pdf.Height(), normalise, printParameters);
    PainterSurface surface(pdf.Begin());
    DrawPrintedPage(surface, source, *page.arrays, page.frame, printParameters);
    pdf.Save();
}

} // namespace

void DrawScreenPlot(QPainter& painter, const PlotSource& source, PlotArrays& arrays, int W, int H, bool normalise)
{
    const PlotFrame frame = ComputePlotFrame(source, W, H, normalise, arrays);
    PainterSurface surface(painter);
    DrawSpectrumPlot(surface, source, arrays, frame, ScreenPlotDetails());
}

void PrintSpectrumPage(QPrinter& printer, const PlotSource& source, bool normalise, bool printParameters)
{
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        SavePrintedPage(printer.pageLayout(), printer.resolution(), printer.docName().toStdString(), source, normalise,
                        printParameters, printer.outputFileName().toStdString());
        return;
    }
    // The printable area in printer dots, the same before the job starts as on its page.
    const PreparedPage page = PreparePrintedPage(source, printer.width(), printer.height(), normalise, printParameters);
    QPainter painter;
    if (!painter.begin(&printer))
        throw VelqError("Printing to " + printer.printerName().toStdString() + " could not start");
    try {
        PainterSurface surface(painter);
        DrawPrintedPage(surface, source, *page.arrays, page.frame, printParameters);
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
    QImage image = ExportImage(W, H);
    {
        QPainter painter(&image);
        const auto arrays = std::make_unique<PlotArrays>();
        DrawScreenPlot(painter, source, *arrays, W, H, normalise);
    }
    SavePng(image, file);
}

void WritePrintedPagePdf(const PlotSource& source, const std::string& file, bool normalise, bool printParameters)
{
    // The page of the print dialog's PDF printer, so that the export and a print to a file are alike.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    SavePrintedPage(printer.pageLayout(), printer.resolution(), "VELQ", source, normalise, printParameters, file);
}

void WriteFiguresPdf(std::span<const Figure> figures, char decimalSeparator, const std::string& file)
{
    if (figures.empty())
        throw VelqError("The plot for '" + file + "' has no page to draw");
    const QMarginsF margins(kFigureMarginMillimetres, kFigureMarginMillimetres, kFigureMarginMillimetres,
                            kFigureMarginMillimetres);
    PdfInMemory pdf(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, margins, QPageLayout::Millimeter),
                    kFigurePdfDotsPerInch, figures.front().title, file);
    OverlayPage page;
    page.W = pdf.Width();
    page.H = pdf.Height();
    page.dotsPerInch = kFigurePdfDotsPerInch;
    page.decimalSeparator = decimalSeparator;
    for (const Figure& figure : figures)
        CheckFigure(figure, page);
    PainterSurface surface(pdf.Begin());
    for (std::size_t i = 0; i < figures.size(); ++i) {
        if (i > 0)
            pdf.NewPage();
        DrawFigure(surface, figures[i], page);
    }
    pdf.Save();
}

void WriteFigurePng(const Figure& figure, int W, int H, char decimalSeparator, const std::string& file)
{
    OverlayPage page;
    page.W = W;
    page.H = H;
    page.dotsPerInch = kExportImageDotsPerInch;
    page.decimalSeparator = decimalSeparator;
    CheckFigure(figure, page);
    QImage image = ExportImage(W, H);
    {
        QPainter painter(&image);
        PainterSurface surface(painter);
        DrawFigure(surface, figure, page);
    }
    SavePng(image, file);
}

void WriteSeriesPlotPdf(std::span<const EyringPlotPoint> eyring, std::span<const SeriesOverlayPage> spectra,
                        OverlayPage page, const std::string& file)
{
    std::vector<Figure> pages;
    for (const SeriesOverlayPage& spectrum : spectra)
        pages.push_back({FigureKind::FitOverlay, spectrum.title, "", spectrum.points, {}});
    const std::vector<Figure> figures = SeriesFigures(std::vector<EyringPlotPoint>(eyring.begin(), eyring.end()),
                                                      page.title, std::move(pages), "the series has no rate to draw");
    WriteFiguresPdf(figures, page.decimalSeparator, file);
}

} // namespace velq
