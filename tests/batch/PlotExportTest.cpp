// velq-batch --plot: the PNG of the screen plot and the PDF of the printed page, drawn by the export
// program that velq-batch hands the run to, and its errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "CalcFixtures.h"
#include "RunBatch.h"

#ifdef VELQ_PLOT_EXPORT
#include <QImage>

#include "ImagePixels.h"
#endif

namespace velq {
namespace {

using testing::BatchRun;
using testing::ReadWholeFile;
using testing::RunBatch;
using testing::ScratchFolder;

#ifdef VELQ_PLOT_EXPORT

using testing::CountNotWhite;
using testing::CountPixels;
using testing::kAxisRed;
using testing::kCurveBlue;
using testing::kWhite;

// The arguments go on the command line after --plot; the width and height are what the image must
// then measure, so the row without --size pins the default of 1024 by 768.
struct PngCase {
    const char* arguments;
    int width, height;
};

class PngExport : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngExport, HasTheRequestedSizeWithAxesAndCurveOnWhite)
{
    const PngCase& c = GetParam();
    ScratchFolder folder;
    const BatchRun run = RunBatch("--plot " + (folder / "plot.png") + " " + c.arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "") << "the plot takes the place of the spectrum lines";

    // Every image is brought to one 32-bit format, so the exact colour comparisons below don't
    // depend on how the PNG was stored.
    const QImage image = QImage(QString::fromStdString(folder / "plot.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(c.width, c.height));
    // The vertical axis stands at 5 % of the width in whole pixels: 1024 gives 51, 640 gives 32
    // and 300 gives 15.
    const int x0 = 5 * c.width / 100;
    EXPECT_EQ(image.pixel(x0, c.height / 2), kAxisRed) << "the vertical axis at x0";
    // A curve drawn across the plot colours at least one pixel in each column it crosses, so a
    // count above half the width rules out a stray mark or a stub.
    EXPECT_GT(CountPixels(image, image.rect(), kCurveBlue), c.width / 2);
    EXPECT_EQ(image.pixel(c.width - 1, 0), kWhite);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngExport,
                         ::testing::Values(PngCase{"", 1024, 768}, PngCase{"--size 300x200 PENSIZE=1", 300, 200},
                                           PngCase{"--normalise PHASE=100 --size 640x480", 640, 480}));

TEST(PlotExport, PlotTextsAppearAsTyped)
{
    ScratchFolder folder;
    ASSERT_EQ(RunBatch("--plot " + (folder / "bare.png")).status, 0);
    // The single quotes are for the shell that runs the command: without them 'TITLE=AB quartet'
    // would arrive as two arguments.
    ASSERT_EQ(RunBatch("--plot " + (folder / "titled.png") + " 'TITLE=AB quartet' 'YLABEL=Intensity'").status, 0);
    const QImage bare(QString::fromStdString(folder / "bare.png"));
    const QImage titled(QString::fromStdString(folder / "titled.png"));
    // The title at (W div 3, 10) and the vertical-axis label at (2 x0, H div 10), in 14 points.
    const QRect titleArea(1024 / 3, 10, 200, 25);
    // 51 is x0 for the default width of 1024, so the label is looked for from x = 102 and y = 76.
    const QRect labelArea(2 * 51, 768 / 10, 150, 25);
    // The plot without texts is the control: both areas are blank there, so ink in the titled plot
    // can only come from the typed texts.
    EXPECT_EQ(CountNotWhite(bare, titleArea), 0) << "no title until one is typed";
    EXPECT_EQ(CountNotWhite(bare, labelArea), 0);
    EXPECT_GT(CountNotWhite(titled, titleArea), 50);
    EXPECT_GT(CountNotWhite(titled, labelArea), 50);
}

TEST(PlotExport, PdfIsOneA4Page)
{
    ScratchFolder folder;
    const BatchRun run = RunBatch("--plot " + (folder / "page.pdf") + " --print-params --normalise TITLE=Page");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string pdf = ReadWholeFile(folder / "page.pdf");
    // The lookahead keeps the page tree's /Type /Pages from counting as a page.
    const std::regex pageObject("/Type\\s*/Page(?![A-Za-z])");
    EXPECT_EQ(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), pageObject), std::sregex_iterator()), 1);
    const std::regex a4("/MediaBox \\[0 0 595(\\.0*)? 842(\\.0*)?\\]");
    EXPECT_TRUE(std::regex_search(pdf, a4)) << "A4 is 595 by 842 points";
}

// One row is run for both file formats, so its status and message have to hold for PNG and PDF
// alike.
struct FailureCase {
    const char* arguments;
    int status;
    const char* errorEnd; // standard error ends with this
};

class PlotExportFailure : public ::testing::TestWithParam<FailureCase> {};

// Nothing is written when the calculation, the sweep or the frame fails.
TEST_P(PlotExportFailure, StatusMessageAndNoFile)
{
    const FailureCase& c = GetParam();
    ScratchFolder folder;
    for (const char* file : {"plot.png", "plot.pdf"}) {
        const BatchRun run = RunBatch("--plot " + (folder / file) + " " + c.arguments);
        EXPECT_EQ(run.status, c.status) << file << " " << c.arguments;
        const std::string end = c.errorEnd;
        // The size is compared first because the subtraction is unsigned and would wrap on a
        // shorter output. Only the end is compared, since other output may come before the
        // message.
        EXPECT_TRUE(run.err.size() >= end.size() && run.err.compare(run.err.size() - end.size(), end.size(), end) == 0)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder / file)) << file << " " << c.arguments;
    }
}

// The third row asks for some 30000 points where a sweep allows 25001; such a refusal has status
// 3, while the errors have status 1.
INSTANTIATE_TEST_SUITE_P(Table, PlotExportFailure,
                         ::testing::Values(
                             // An all-zero spectrum normalised: 0 divided by 0 in the frame.
                             FailureCase{"--normalise RFF=0", 1, "Invalid floating point operation.\n"},
                             FailureCase{"AJB=x", 1, "'x' is not a valid floating point value.\n"},
                             FailureCase{"FMAX=30000 FINC=1", 3, "reduce range\n"}));

TEST(PlotExport, AFileThatCannotBeWrittenIsAnError)
{
    for (const char* file : {"/no/such/folder/plot.png", "/no/such/folder/plot.pdf"}) {
        const BatchRun run = RunBatch(std::string("--plot ") + file);
        EXPECT_EQ(run.status, 1) << file;
        // 8 is the length of "seconds\n", the end of the completion message. What follows it must
        // be the write error alone, which also shows that the calculation had finished before the
        // file was tried.
        EXPECT_EQ(run.err.substr(run.err.rfind("seconds\n") + 8), "Cannot write " + std::string(file) + ".\n");
    }
}

#else

// The run must fail and name the program it needs, not end with status 0 and no picture.
TEST(PlotExport, WithoutTheQtBuildThePlotIsAnError)
{
    ScratchFolder folder;
    const BatchRun run = RunBatch("--plot " + (folder / "plot.png"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("velq-plot-export"), std::string::npos) << run.err;
}

#endif

} // namespace
} // namespace velq
