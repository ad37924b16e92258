// The Print command: the printer dialog first, then the check before printing, then one page;
// a cancelled dialog prints nothing and a frame error starts no job.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "RecordingBoxes.h"
#include "plot/QtPrintDialog.h"
#include "plot/Unit2.h"
#include "shell/Unit1.h"

namespace velq::test {
namespace {

using ::testing::ElementsAre;

// Answers the print dialog at once: a PDF file as the printer, or cancel.
class AnsweringPrintDialog final : public PrinterSelection {
public:
    explicit AnsweringPrintDialog(const QString& pdfFile)
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfFile);
    }
    QPrinter* ChoosePrinter(QWidget*) override
    {
        ++asked;
        return cancel ? nullptr : &printer;
    }

    QPrinter printer{QPrinter::HighResolution};
    bool cancel = false;
    int asked = 0;
};

// The page objects of a PDF file (not the page tree, /Type /Pages).
int CountPdfPages(const QString& file)
{
    QFile pdf(file);
    if (!pdf.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(pdf.readAll());
    return static_cast<int>(text.count(QRegularExpression("/Type\\s*/Page(?![A-Za-z])")));
}

class PrintCommandTest : public ::testing::Test {
public:
    PrintCommandTest()
        : state_(std::make_unique<VelqState>()), guard_(boxes_), window_(*state_, guard_),
          pdfFile_(folder_.filePath("page.pdf")), dialog_(pdfFile_)
    {
        window_.SetPrintDialog(&dialog_);
        window_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    void Click(const char* name)
    {
        auto* button = window_.findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        window_.findChild<QTabWidget*>("PageControl1")->setCurrentWidget(button->parentWidget());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::unique_ptr<VelqState> state_;
    RecordingBoxes boxes_;
    HandlerGuard guard_;
    TForm1 window_;
    QTemporaryDir folder_;
    QString pdfFile_;
    AnsweringPrintDialog dialog_;
};

TEST_F(PrintCommandTest, WithoutACalculationTheMessageComesAfterTheDialog)
{
    Click("PrintButton");
    EXPECT_EQ(dialog_.asked, 1);
    EXPECT_THAT(boxes_.shown, ElementsAre(Information("Do CALCULATE first")));
    EXPECT_FALSE(QFile::exists(pdfFile_));
}

TEST_F(PrintCommandTest, ACancelledDialogEndsTheCommandSilently)
{
    dialog_.cancel = true;
    Click("PrintButton");
    EXPECT_TRUE(boxes_.shown.empty()) << "not even Do CALCULATE first";

    Click("Calculate");
    boxes_.shown.clear();
    Click("PrintButton");
    EXPECT_EQ(dialog_.asked, 2);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_FALSE(QFile::exists(pdfFile_));
}

TEST_F(PrintCommandTest, PrintsOnePageWithOrWithoutTheListing)
{
    Click("Calculate");
    boxes_.shown.clear();
    Click("PrintButton");
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(CountPdfPages(pdfFile_), 1);
    const qint64 plotOnly = QFile(pdfFile_).size();

    Click("PrintParamsCheckBox");
    Click("PrintButton");
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(CountPdfPages(pdfFile_), 1);
    EXPECT_GT(QFile(pdfFile_).size(), plotOnly) << "the thirteen listing lines are on the page too";
}

TEST_F(PrintCommandTest, AFrameErrorShowsTheErrorAndPrintsNoPage)
{
    for (int j = 0; j <= 10; ++j) {
        state_->SpectrumFrequency[j] = j;
        state_->SpectrumIntensity[j] = 0;
    }
    state_->PointCount = 10;
    state_->CalculationDone = true;
    Click("NormaliseCheckBox");

    Click("PrintButton");
    EXPECT_THAT(boxes_.shown, ElementsAre(Error("Invalid floating point operation.")));
    EXPECT_FALSE(QFile::exists(pdfFile_)) << "no job, no page";
}

TEST(QtPrintDialog, OpensWithOneCopyAndCancelChoosesNoPrinter)
{
    QtPrintDialog chooser;
    int seenCopies = 0;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no print dialog is up";
        seen = true;
        seenCopies = dialog->printer()->copyCount();
        dialog->reject();
    });
    EXPECT_EQ(chooser.ChoosePrinter(nullptr), nullptr);
    EXPECT_TRUE(seen);
    EXPECT_EQ(seenCopies, 1);
}

} // namespace
} // namespace velq::test
