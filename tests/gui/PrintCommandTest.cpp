// The Print command: the printer dialog first, then the check before printing, then one page;
// a cancelled dialog prints nothing and a frame error starts no job.
#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GuiFixtures.h"

namespace velq::test {
namespace {

using ::testing::ElementsAre;

// The fixture hands the window a pointer to dialog_ before showing it, so a click on Print meets
// this dialog and the tests need no user. The window has to be done with that pointer when the
// derived fixture's members are destroyed.
class PrintCommandTest : public MainWindowFixture {
public:
    PrintCommandTest()
    {
        window_.SetPrintDialog(&dialog_);
        ShowWindow();
    }

    PdfPrintDialog dialog_;
};

TEST_F(PrintCommandTest, WithoutACalculationTheMessageComesAfterTheDialog)
{
    Click("PrintButton");
    EXPECT_EQ(dialog_.asked, 1);
    EXPECT_THAT(boxes_.shown, ElementsAre(Information("Do CALCULATE first")));
    EXPECT_FALSE(QFile::exists(dialog_.file));
}

TEST_F(PrintCommandTest, ACancelledDialogEndsTheCommandSilently)
{
    dialog_.cancel = true;
    Click("PrintButton");
    EXPECT_TRUE(boxes_.shown.empty()) << "not even Do CALCULATE first";

    // A finished calculation adds its own message, hence the clearing below. The count of 2 covers
    // both clicks, so the dialog came up each time.
    Click("Calculate");
    boxes_.shown.clear();
    Click("PrintButton");
    EXPECT_EQ(dialog_.asked, 2);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_FALSE(QFile::exists(dialog_.file));
}

TEST_F(PrintCommandTest, PrintsOnePageWithOrWithoutTheListing)
{
    Click("Calculate");
    boxes_.shown.clear();
    Click("PrintButton");
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(CountPdfPages(dialog_.file), 1);
    // The size is taken now because the second print goes to the same path. One page there
    // afterwards also shows that the output was replaced, not appended.
    const qint64 plotOnly = QFile(dialog_.file).size();

    Click("PrintParamsCheckBox");
    Click("PrintButton");
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(CountPdfPages(dialog_.file), 1);
    EXPECT_GT(QFile(dialog_.file).size(), plotOnly) << "the thirteen listing lines are on the page too";
}

TEST_F(PrintCommandTest, AFrameErrorShowsTheErrorAndPrintsNoPage)
{
    // This stored spectrum replaces a click on Calculate, so no completion message joins the one
    // expected box.
    StoreFlatZeroSpectrum();
    Click("NormaliseCheckBox");

    Click("PrintButton");
    EXPECT_THAT(boxes_.shown, ElementsAre(Error("Invalid floating point operation.")));
    EXPECT_FALSE(QFile::exists(dialog_.file)) << "no job, no page";
}

TEST(SystemPrintDialog, OpensWithOneCopyAndCancelChoosesNoPrinter)
{
    SystemPrintDialog chooser;
    int seenCopies = 0;
    bool seen = false;
    // The timer is queued before ChoosePrinter, whose modal dialog runs an event loop of its own
    // until it is closed; the callback fires inside that loop and ends it with reject.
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
