// velq-batch --plot: the PNG of the screen plot and the PDF of the printed page, drawn by the export
// program that velq-batch hands the run to, and its errors; the pictures of --fit and --series; and
// how every one of them is saved: whole or not at all, over a link rather than through it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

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
using testing::RunBatchIn;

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
        EXPECT_EQ(run.err.substr(run.err.rfind("seconds\n") + 8),
                  "Cannot save '" + std::string(file) + "': No such file or directory.\n");
    }
}

// The pages of a PDF: its page objects, not its page tree (/Type /Pages).
int PdfPages(const std::string& file)
{
    const std::string pdf = ReadWholeFile(file);
    const std::regex pageObject("/Type\\s*/Page(?![A-Za-z])");
    return static_cast<int>(
        std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), pageObject), std::sregex_iterator()));
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Every way velq-batch draws a picture: the plain run's plot, the fit's overlay and the series' pages,
// each as PNG and as PDF.
struct DrawingRun {
    const char* name;
    const char* arguments; // DATA stands for the folder of the measured spectra
    const char* file;      // the picture's name
};

void PrintTo(const DrawingRun& run, std::ostream* os)
{
    *os << run.name;
}

const DrawingRun kDrawingRuns[] = {
    {"PlotPng", "", "plot.png"},
    {"PlotPdf", "--print-params", "plot.pdf"},
    {"FitPng", "--fit DATA/quartet.csv --vary DELTA AJB=4 DELTA=6.3 FA=0.5 DV=0.05", "fit.png"},
    {"FitPdf", "--fit DATA/quartet.csv --vary DELTA AJB=4 DELTA=6.3 FA=0.5 DV=0.05", "fit.pdf"},
    {"SeriesPng", "--series DATA/vt.txt FA=0.3 DV=0.05", "series.png"},
    {"SeriesPdf", "--series DATA/vt.txt FA=0.3 DV=0.05", "series.pdf"},
};

// The measured spectra, made once by velq-batch itself: an AB quartet for the fit, and a series at
// three temperatures with its list.
class PlotFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        data_ = new ScratchFolder;
        MakeSpectrum("quartet.csv", "AJB=4 DELTA=6 FA=0.5 DV=0.05 FMIN=-12 FMAX=12 FINC=0.2");
        std::string list;
        for (const auto& [temperature, RT] : {std::pair{"270", "0.5"}, {"285", "0.15"}, {"300", "0.05"}}) {
            const std::string name = std::string("ab-") + temperature + ".csv";
            MakeSpectrum(name, std::string("AJB=0.5 DELTA=8 FA=0.3 DV=0.05 FMIN=-15 FMAX=15 FINC=0.25 RT=") + RT);
            list += name + " " + temperature + " RT=" + RT + "\n";
        }
        std::ofstream(*data_ / "vt.txt") << list;
    }
    static void TearDownTestSuite() { delete data_; }

    static void MakeSpectrum(const std::string& name, const std::string& arguments)
    {
        const BatchRun run = RunBatch(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        std::ofstream(*data_ / name) << run.out;
    }

    // The run's arguments with --plot OUT, under the shell's settings before it (a limit, a trap).
    BatchRun Draw(const DrawingRun& run, const std::string& out, const std::string& settings = "")
    {
        std::string arguments = run.arguments;
        const std::size_t data = arguments.find("DATA");
        if (data != std::string::npos)
            arguments.replace(data, 4, data_->path());
        return RunBatchIn(settings + "LC_ALL=C", arguments + " --plot " + out);
    }

    static ScratchFolder* data_;
    ScratchFolder folder;
};

ScratchFolder* PlotFiles::data_ = nullptr;

class EveryPicture : public PlotFiles, public ::testing::WithParamInterface<DrawingRun> {};

INSTANTIATE_TEST_SUITE_P(Runs, EveryPicture, ::testing::ValuesIn(kDrawingRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// A full disk, as a file-size limit gives it: the run fails and says so, the old picture stays whole,
// and nothing else is left beside it.
TEST_P(EveryPicture, AFullDiskLeavesTheOldPictureAndFails)
{
    const std::string out = folder / GetParam().file;
    std::ofstream(out) << "old picture";
    // 4 KB, below every picture and above the reports; the write then fails instead of ending the
    // process with SIGXFSZ.
    const BatchRun run = Draw(GetParam(), out, "trap '' XFSZ; ulimit -f 8; ");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Cannot save '" + out + "': File too large.\n"), std::string::npos) << run.err;
    EXPECT_EQ(ReadWholeFile(out), "old picture");
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{GetParam().file});
}

// A link at the name is replaced by the picture; the file it points to, a set-user-ID program here,
// keeps its content and mode, and the picture does not take the set-user-ID bit.
TEST_P(EveryPicture, ALinkAtTheNameIsReplacedAndItsTargetUntouched)
{
    std::filesystem::create_directory(folder / "victims");
    const std::string victim = folder / "victims/program";
    std::ofstream(victim) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(victim.c_str(), 04755), 0);
    const std::string out = folder / GetParam().file;
    std::filesystem::create_symlink(victim, out);

    const BatchRun run = Draw(GetParam(), out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(S_ISREG(ModeOf(out)));
    EXPECT_EQ(ModeOf(out) & 07777, 0755u);
    EXPECT_GT(ReadWholeFile(out).size(), 1000u);
    EXPECT_EQ(ReadWholeFile(victim), "#!/bin/sh\n");
    EXPECT_EQ(ModeOf(victim) & 07777, 04755u);
}

// A series' PNG is a PNG: its first page, the Eyring plot (the rates as squares and the line in blue).
TEST_F(PlotFiles, ASeriesAsPngIsTheEyringPlot)
{
    const std::string out = folder / "series.png";
    const BatchRun run = Draw(kDrawingRuns[4], out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWholeFile(out).substr(0, 8), "\x89PNG\r\n\x1a\n");
    const QImage image(QString::fromStdString(out), "PNG");
    ASSERT_EQ(image.size(), QSize(1024, 768));
    EXPECT_GT(CountPixels(image.convertToFormat(QImage::Format_RGB32), kCurveBlue), 300) << "the Eyring line";
}

// With RT held fixed the series has no rates: the spectra are drawn, without the Eyring page, and the
// run succeeds; nothing is left beside the plot or in the temporary folder.
TEST_F(PlotFiles, ASeriesWithRtHeldFixedDrawsItsSpectraWithoutTheEyringPage)
{
    ScratchFolder temporary;
    const BatchRun fixed = RunBatchIn("LC_ALL=C TMPDIR=" + temporary.path(),
                                      "--series " + (*data_ / "vt.txt") + " FA=0.3 DV=0.05 --shared AJB,DELTA --plot " +
                                          (folder / "fixed.pdf"));
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(PdfPages(folder / "fixed.pdf"), 3);
    const BatchRun fitted = Draw(kDrawingRuns[5], folder / "fitted.pdf", "TMPDIR=" + temporary.path() + " ");
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    EXPECT_EQ(PdfPages(folder / "fitted.pdf"), 1 + 3);
    EXPECT_EQ(FolderEntries(folder.path()), (std::vector<std::string>{"fitted.pdf", "fixed.pdf"}));
    for (const std::string& name : FolderEntries(temporary.path()))
        EXPECT_EQ(name.rfind("runtime-", 0), 0u) << name << ": only Qt's runtime folder";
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
