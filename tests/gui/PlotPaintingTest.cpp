// The plot files of the window and of the plot export, drawn with Qt in memory and then saved: a
// series without rates still gives its spectra, figures that cannot be drawn leave the old file, a
// print to a PDF file replaces a link at its name, and the exported page is the print dialog's page.
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CalcFixtures.h"
#include "GuiFixtures.h"
#include "calc/Calculate.h"
#include "paint/PlotPainting.h"
#include "text/Errors.h"

namespace velq::test {
namespace {

using testing::ReadWholeFile;
using testing::ScratchFolder;

std::vector<OverlayPoint> LinePoints()
{
    std::vector<OverlayPoint> points;
    for (int i = 0; i <= 40; ++i) {
        const double f = -10 + 0.5 * i;
        points.push_back({f, 1 / (1 + f * f), 0.9 / (1 + f * f), 0.1 / (1 + f * f), true});
    }
    return points;
}

int Pages(const std::string& file)
{
    return CountPdfPages(QString::fromStdString(file));
}

// The window's series export with RT held fixed has no rate: the spectra are drawn all the same.
TEST(PlotPainting, ASeriesWithoutRatesGivesItsSpectraPages)
{
    ScratchFolder folder;
    const std::vector<SeriesOverlayPage> spectra = {{"a.txt, 270 K", LinePoints()}, {"b.txt, 280 K", LinePoints()}};
    OverlayPage page;
    page.title = "Eyring plot";
    WriteSeriesPlotPdf({}, spectra, page, folder / "fixed.pdf");
    EXPECT_EQ(Pages(folder / "fixed.pdf"), 2);
    const std::vector<EyringPlotPoint> rates = {{1.0 / 270, -28, 0.1, -28}, {1.0 / 280, -27.5, 0.1, -27.5}};
    WriteSeriesPlotPdf(rates, spectra, page, folder / "fitted.pdf");
    EXPECT_EQ(Pages(folder / "fitted.pdf"), 1 + 2);
}

// Every figure is laid out before anything is drawn: one that cannot be drawn leaves the old file.
TEST(PlotPainting, FiguresThatCannotBeDrawnLeaveTheOldFile)
{
    ScratchFolder folder;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Figure> figures = {{FigureKind::FitOverlay, "good", "", LinePoints(), {}},
                                         {FigureKind::FitOverlay, "no point", "", {{nan, 1, 1, 0, true}}, {}}};
    std::ofstream(folder / "figures.pdf") << "old";
    EXPECT_THROW(WriteFiguresPdf(figures, '.', folder / "figures.pdf"), VelqError);
    EXPECT_EQ(ReadWholeFile(folder / "figures.pdf"), "old");
    std::ofstream(folder / "figure.png") << "old";
    EXPECT_THROW(WriteFigurePng(figures[1], 640, 480, '.', folder / "figure.png"), VelqError);
    EXPECT_EQ(ReadWholeFile(folder / "figure.png"), "old");
    EXPECT_THROW(WriteFiguresPdf({}, '.', folder / "none.pdf"), VelqError);
    EXPECT_FALSE(std::filesystem::exists(folder / "none.pdf"));
}

// The print dialog's "Print to File" is saved as the exports are: a link at the file's name is
// replaced, and the file it points to keeps its content.
TEST(PlotPainting, PrintingToAPdfFileReplacesALinkAtItsName)
{
    auto state = testing::FreshState();
    testing::RecordingMessages messages;
    ASSERT_EQ(Calculate(*state, DefaultFieldTexts(), CheckBoxStates{}, messages, ""), SweepOutcome::Completed);
    ScratchFolder folder;
    std::ofstream(folder / "victim") << "victim";
    std::filesystem::create_symlink(folder / "victim", folder / "page.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(folder / "page.pdf"));
    PrintSpectrumPage(printer, state->Source(), false, true);
    struct stat status;
    ASSERT_EQ(lstat((folder / "page.pdf").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(Pages(folder / "page.pdf"), 1);
    EXPECT_EQ(ReadWholeFile(folder / "victim"), "victim");
}

// The PDF export draws on the page the print dialog's PDF printer has: the same printable area in
// the same dots.
TEST(PlotPainting, TheExportedPageIsThePrintersPage)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(printer.resolution());
    writer.setPageLayout(printer.pageLayout());
    EXPECT_EQ(writer.width(), printer.width());
    EXPECT_EQ(writer.height(), printer.height());
}

} // namespace
} // namespace velq::test
