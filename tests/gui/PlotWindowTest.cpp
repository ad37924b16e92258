// The Plot command and the plot window: the check before plotting, the modal maximised window that
// draws the spectrum at every paint, and a frame error shown once per Plot command.
#include <QImage>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GuiFixtures.h"

namespace velq::test {
namespace {

using ::testing::ElementsAre;

class PlotWindowTest : public PlotWindowFixture {
public:
    PlotWindowTest() { ShowWindow(); }
};

TEST_F(PlotWindowTest, WithoutACalculationOnlyTheMessageAppears)
{
    EXPECT_FALSE(PlotAndClose([] {}));
    EXPECT_THAT(boxes_.shown, ElementsAre(Information("Do CALCULATE first")));
}

TEST_F(PlotWindowTest, OpensModalAndMaximisedAndEveryPaintDrawsTheSpectrum)
{
    Click("Calculate");
    ASSERT_TRUE(state_->calc.CalculationDone);
    Click("NormaliseCheckBox");

    const bool opened = PlotAndClose([&] {
        EXPECT_TRUE(plotWindow_.isModal());
        EXPECT_TRUE(plotWindow_.windowState() & Qt::WindowMaximized);
        EXPECT_TRUE(plotWindow_.Normalised()) << "taken from the box by the Plot command";

        const QImage image = plotWindow_.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int W = image.width(), H = image.height();
        EXPECT_EQ(QSize(W, H), plotWindow_.size());
        // The vertical axis, two pixels wide, at x0 = 5 % of the width; the curve in blue.
        const int x0 = 5 * W / 100;
        EXPECT_EQ(image.pixel(x0, H / 2), kAxisRed);
        EXPECT_EQ(image.pixel(x0 - 1, H / 2), kAxisRed);
        EXPECT_GT(CountPixels(image, kCurveBlue), W / 2) << "the curve runs across the window";
        EXPECT_EQ(image.pixel(W - 1, 0), plotWindow_.palette().color(QPalette::Button).rgb())
            << "the button-face background";

        // A smaller client area gets the frame for its own size.
        plotWindow_.showNormal();
        plotWindow_.resize(400, 300);
        const QImage small = plotWindow_.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(small.size(), QSize(400, 300));
        EXPECT_EQ(small.pixel(5 * 400 / 100, 150), kAxisRed);
        EXPECT_GT(CountPixels(small, kCurveBlue), 0);
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(boxes_.shown.size(), 1u) << "the completion message only";
}

TEST_F(PlotWindowTest, AFrameErrorIsShownOncePerPlotCommandAndLaterPaintsDrawNothing)
{
    StoreFlatZeroSpectrum();
    Click("NormaliseCheckBox");

    for (int command = 1; command <= 2; ++command) {
        const bool opened = PlotAndClose([&] {
            plotWindow_.grab();
            EXPECT_TRUE(QTest::qWaitFor([&] { return boxes_.shown.size() == static_cast<std::size_t>(command); }));
            // Repaints after the error: at a new size and once more as it is.
            plotWindow_.showNormal();
            plotWindow_.resize(500, 400);
            const QImage image = plotWindow_.grab().toImage().convertToFormat(QImage::Format_RGB32);
            plotWindow_.repaint();
            QCoreApplication::processEvents();
            EXPECT_EQ(CountPixels(image, kAxisRed), 0);
            EXPECT_EQ(CountPixels(image, kCurveBlue), 0);
        });
        EXPECT_TRUE(opened);
        ASSERT_EQ(boxes_.shown.size(), static_cast<std::size_t>(command)) << "Plot command " << command;
        EXPECT_EQ(boxes_.shown.back(), Error("Invalid floating point operation."));
    }
}

} // namespace
} // namespace velq::test
