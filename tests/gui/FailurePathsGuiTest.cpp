// Plot and Print after a Calculate that did not complete: a refused sweep, and a Calculate that
// failed before its first point. The window draws what is stored, or shows the frame's error once
// and can still be closed; the printed page likewise.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "GuiFixtures.h"

namespace velq::test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

class FailurePathsGuiTest : public PlotWindowFixture {
public:
    FailurePathsGuiTest()
    {
        window_.SetPrintDialog(&dialog_);
        ShowWindow();
    }

    // Puts texts into fields as Calculate will read them; the default texts elsewhere. No field
    // keeps the focus, so that no leave handler meets the texts before Calculate does.
    void SetFields(std::initializer_list<std::pair<const char*, const char*>> fields)
    {
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        for (const auto& [name, text] : fields) {
            auto* field = window_.findChild<QLineEdit*>(QString::fromLatin1(name) + "t");
            ASSERT_NE(field, nullptr) << name;
            field->setText(QString::fromLatin1(text));
        }
    }

    // Calculate stopped on a field puts the focus in it; the user comes back from another window
    // with the focus on Plot, so the field is not left and its text not stored on the way.
    void FocusPlotWithoutLeaving(const char* field)
    {
        EXPECT_EQ(QApplication::focusWidget(), window_.findChild<QLineEdit*>(QString::fromLatin1(field) + "t"))
            << "Calculate shows the field it stopped on";
        window_.findChild<QWidget*>("PlotButton")->setFocus(Qt::ActiveWindowFocusReason);
    }

    // What the plot window showed during one Plot command.
    struct PlotSeen {
        bool opened = false;
        int curvePixels = 0;      // at the first paint
        int curvePixelsLater = 0; // after a resize and a repaint
        std::size_t boxesAfterFirstPaint = 0;
    };

    // Clicks Plot; while the window is open, paints it, waits for an error box the paint may have
    // queued, paints it again at another size, then closes it as the user would.
    PlotSeen PlotAndWatch()
    {
        PlotSeen seen;
        seen.opened = PlotAndClose([&] {
            seen.curvePixels =
                CountPixels(plotWindow_.grab().toImage().convertToFormat(QImage::Format_RGB32), kCurveBlue);
            // A frame error opens its box once the paint has ended, by a call the paint posts to the
            // window: delivered here, whether or not there is one.
            QCoreApplication::sendPostedEvents(&plotWindow_, QEvent::MetaCall);
            seen.boxesAfterFirstPaint = boxes_.shown.size();
            plotWindow_.showNormal();
            plotWindow_.resize(500, 400);
            seen.curvePixelsLater =
                CountPixels(plotWindow_.grab().toImage().convertToFormat(QImage::Format_RGB32), kCurveBlue);
            plotWindow_.repaint();
            QCoreApplication::processEvents();
        });
        return seen;
    }

    PdfPrintDialog dialog_;
};

struct Refusal {
    const char* what;
    std::initializer_list<std::pair<const char*, const char*>> fields;
    const char* message;
};

const Refusal kRefusals[] = {
    {"too many points", {{"FMAX", "30000"}, {"FINC", "1"}}, "Too many data points 30011 \r\n"},
    {"too few points", {{"FMIN", "100"}, {"FMAX", "0"}, {"FINC", "1"}}, "Too few data points -99 \r\n"},
};

TEST_F(FailurePathsGuiTest, RefusedFirstSweepThenPlotShowsTheFrameErrorOnceAndPrintPrintsNoPage)
{
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(refusal.what);
        boxes_.shown.clear();
        SetFields(refusal.fields);
        Click("Calculate");
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_EQ(boxes_.shown[0].kind, RecordedBox::Information);
        EXPECT_THAT(boxes_.shown[0].text, StartsWith(refusal.message));
        EXPECT_TRUE(state_->calc.CalculationDone) << "Plot and Print are open now";
        EXPECT_EQ(state_->calc.PointCount, 0) << "the refused count is not kept";

        // One stored point at 0 Hz: the frequency span is zero.
        const PlotSeen seen = PlotAndWatch();
        EXPECT_TRUE(seen.opened);
        EXPECT_EQ(seen.curvePixels, 0);
        EXPECT_EQ(seen.curvePixelsLater, 0) << "later paints draw nothing";
        EXPECT_EQ(seen.boxesAfterFirstPaint, 2u);
        EXPECT_EQ(boxes_.shown.size(), 2u) << "the error once, whatever the repaints";
        EXPECT_EQ(boxes_.shown.back(), Error("Floating point division by zero."));

        const int askedBefore = dialog_.asked;
        Click("PrintButton");
        EXPECT_EQ(dialog_.asked, askedBefore + 1);
        EXPECT_EQ(boxes_.shown.size(), 3u);
        EXPECT_EQ(boxes_.shown.back(), Error("Floating point division by zero."));
        EXPECT_EQ(CountPdfPages(dialog_.file), 0) << "no page";
    }
}

TEST_F(FailurePathsGuiTest, RefusedSweepAfterACompletedOnePlotsAndPrintsTheEarlierSpectrum)
{
    Click("Calculate");
    ASSERT_EQ(state_->calc.PointCount, 2000);
    const SpectrumArray earlier = state_->calc.SpectrumIntensity;
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(refusal.what);
        boxes_.shown.clear();
        SetFields(refusal.fields);
        Click("Calculate");
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_THAT(boxes_.shown[0].text, StartsWith(refusal.message));
        EXPECT_EQ(state_->calc.PointCount, 2000);
        EXPECT_EQ(state_->calc.SpectrumIntensity, earlier);

        const PlotSeen seen = PlotAndWatch();
        EXPECT_TRUE(seen.opened);
        EXPECT_GT(seen.curvePixels, 100) << "the earlier spectrum is drawn";
        EXPECT_GT(seen.curvePixelsLater, 100);
        EXPECT_EQ(boxes_.shown.size(), 1u) << "no error";

        QFile::remove(dialog_.file);
        Click("PrintButton");
        EXPECT_EQ(boxes_.shown.size(), 1u) << "no error";
        EXPECT_EQ(CountPdfPages(dialog_.file), 1);
        SetFields({{"FMIN", "-10.0"}, {"FMAX", "10.0"}, {"FINC", "0.01"}});
    }
}

struct EarlyFailure {
    const char* what;
    std::initializer_list<std::pair<const char*, const char*>> fields;
    const char* error;
    const char* unreadable; // the field Calculate could not read, or nullptr
};

const EarlyFailure kEarlyFailures[] = {
    {"no number in a field", {{"FNORM", "abc"}}, "'abc' is not a valid floating point value.", "FNORM"},
    {"exchange time zero", {{"RT", "0"}}, "Floating point division by zero.", nullptr},
    {"zero increment", {{"FINC", "0"}}, "Floating point division by zero.", nullptr},
};

TEST_F(FailurePathsGuiTest, CalculateFailedBeforeItsFirstPointThenPlotShowsEachErrorOnceAndCloses)
{
    for (const EarlyFailure& failure : kEarlyFailures) {
        SCOPED_TRACE(failure.what);
        boxes_.shown.clear();
        SetFields(failure.fields);
        Click("Calculate");
        EXPECT_THAT(boxes_.shown, ElementsAre(Error(failure.error))) << "the Calculate's error, once";
        EXPECT_TRUE(state_->calc.CalculationDone);
        if (failure.unreadable)
            FocusPlotWithoutLeaving(failure.unreadable);

        // Nothing was ever computed: a single point at 0 Hz.
        const PlotSeen seen = PlotAndWatch();
        EXPECT_TRUE(seen.opened);
        EXPECT_EQ(seen.curvePixels + seen.curvePixelsLater, 0);
        EXPECT_THAT(boxes_.shown, ElementsAre(Error(failure.error), Error("Floating point division by zero.")));

        // The window can be opened again, and shows the frame's error once more.
        const PlotSeen again = PlotAndWatch();
        EXPECT_TRUE(again.opened);
        EXPECT_EQ(boxes_.shown.size(), 3u);
        SetFields({{"FNORM", "1.0"}, {"RT", "1000.0"}, {"FINC", "0.01"}});
    }
}

TEST_F(FailurePathsGuiTest, CalculateFailedAfterACompletedOneStillPlotsTheEarlierSpectrum)
{
    Click("Calculate");
    const SpectrumArray earlier = state_->calc.SpectrumIntensity;
    for (const EarlyFailure& failure : kEarlyFailures) {
        SCOPED_TRACE(failure.what);
        boxes_.shown.clear();
        SetFields(failure.fields);
        Click("Calculate");
        EXPECT_THAT(boxes_.shown, ElementsAre(Error(failure.error)));
        if (failure.unreadable)
            FocusPlotWithoutLeaving(failure.unreadable);
        EXPECT_EQ(state_->calc.PointCount, 2000);
        EXPECT_EQ(state_->calc.SpectrumIntensity, earlier);

        const PlotSeen seen = PlotAndWatch();
        EXPECT_TRUE(seen.opened);
        EXPECT_GT(seen.curvePixels, 100);
        EXPECT_EQ(boxes_.shown.size(), 1u) << "no frame error";
        SetFields({{"FNORM", "1.0"}, {"RT", "1000.0"}, {"FINC", "0.01"}});
    }
}

} // namespace
} // namespace velq::test
