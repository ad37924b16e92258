// The real boxes and the guard that every handler runs in.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <utility>

#include "RecordingBoxes.h"

namespace velq::test {
namespace {

// Opens real modal message boxes and answers them from within their own event loop, then runs
// failing handlers under HandlerGuard with recorded boxes in place of real ones. Showing a real
// box blocks until a button is pressed, so AnswerNextBox has to be called first: it queues a
// callback that fills a SeenBox and clicks, which lets the blocked call return. The checks come
// after the box has closed, so they work on the values copied into SeenBox.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QPoint centre;
    QPoint screenCentre;
};

// Reads the box that the next call opens, then presses the button with the given text (the first
// one when none is given).
void AnswerNextBox(SeenBox& seen, const QString& press = QString())
{
    // The callback runs after this function has returned. The SeenBox is held by reference and
    // must outlive the box, while the button name is copied because the argument may be a
    // temporary.
    QTimer::singleShot(0, [&seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "no modal box is up";
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (const QAbstractButton* button : box->buttons())
            seen.buttons << button->text();
        // The frame is included in the position, and the screen's available area leaves out space
        // reserved by the desktop.
        seen.centre = box->frameGeometry().center();
        seen.screenCentre = box->screen()->availableGeometry().center();
        // Qt may put an & into a caption to mark its shortcut key, so it is removed from a copy
        // before comparing. The loop ends at the first click, since that closes the box.
        for (QAbstractButton* button : box->buttons())
            if (press.isEmpty() || button->text().remove('&') == press) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << press.toStdString();
    });
}

QStringList Sorted(QStringList list)
{
    // Button order and shortcut marks differ between platforms and styles, so both are evened out
    // before a comparison. The list is taken by value and the caller's stays as it was.
    for (QString& text : list)
        text.remove('&');
    list.sort();
    return list;
}

TEST(QtMessageBoxes, InformationBoxIsTitledWithoutIconOneOkCentredAndBreaksAtCrLf)
{
    QtMessageBoxes boxes;
    SeenBox seen;
    AnswerNextBox(seen);
    boxes.ShowInformation("\r\nfirst line\r\nsecond line");
    EXPECT_EQ(seen.title, "VELQ");
    // Each CR LF reaches the box as a single line feed, and the leading break is kept as an empty
    // first line.
    EXPECT_EQ(seen.text, "\nfirst line\nsecond line");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
    // The distance is the horizontal and vertical offsets added together, so a centre one pixel
    // off in both directions, from rounding odd sizes, still passes.
    EXPECT_LE((seen.centre - seen.screenCentre).manhattanLength(), 2);
}

TEST(QtMessageBoxes, ErrorBoxIsTitledWithTheErrorIconAndOneOk)
{
    QtMessageBoxes boxes;
    SeenBox seen;
    AnswerNextBox(seen);
    boxes.ShowError("Invalid filename.");
    EXPECT_EQ(seen.title, "VELQ");
    EXPECT_EQ(seen.text, "Invalid filename.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
}

// The questions asked before work would be lost: each button gives its answer.
TEST(QtMessageBoxes, TheSaveQuestionOffersSaveDiscardAndCancel)
{
    const std::pair<QString, SaveAnswer> presses[] = {
        {"Save", SaveAnswer::Save}, {"Discard", SaveAnswer::Discard}, {"Cancel", SaveAnswer::Cancel}};
    for (const auto& [press, answer] : presses) {
        QtMessageBoxes boxes;
        // Must be new in each round: the button captions are appended, so a reused one would hold
        // six names after the second press.
        SeenBox seen;
        AnswerNextBox(seen, press);
        EXPECT_EQ(boxes.AskToSave("The parameters have changed."), answer) << press.toStdString();
        EXPECT_EQ(seen.title, "VELQ");
        EXPECT_EQ(seen.text, "The parameters have changed.");
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(Sorted(seen.buttons), (QStringList{"Cancel", "Discard", "Save"}));
    }
    for (const auto& [press, answer] : {std::pair{"Yes", true}, std::pair{"No", false}}) {
        QtMessageBoxes boxes;
        SeenBox seen;
        AnswerNextBox(seen, press);
        EXPECT_EQ(boxes.AskYesNo("Set the sweep?"), answer) << press;
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        EXPECT_EQ(Sorted(seen.buttons), (QStringList{"No", "Yes"}));
    }
}

// Every handler's error ends that handler only: the guard shows it with the full-stop rule and
// returns; nothing escapes into Qt's event loop.
TEST(HandlerGuard, ShowsTheErrorOfAHandlerWithOneFullStopAndReturns)
{
    struct Case {
        std::function<void()> handler;
        const char* shown;
    };
    // The rows cover the full-stop rule, added to "Invalid filename" but not doubled after "ends
    // with a stop.", and the kinds of throw: the program's own errors, a standard exception,
    // bad_alloc with a fixed text of its own, and an int, which has no message to show.
    const Case cases[] = {
        {[] { throw VelqError("Invalid filename"); }, "Invalid filename."},
        {[] { throw ConversionError("'1,0' is not a valid floating point value"); },
         "'1,0' is not a valid floating point value."},
        {[] { throw VelqError("ends with a stop."); }, "ends with a stop."},
        {[] { throw std::runtime_error("not from the model"); }, "not from the model."},
        {[] { throw std::bad_alloc(); }, "Not enough memory."},
        {[] { throw 42; }, "An error the program does not know of."},
    };
    for (const Case& c : cases) {
        RecordingBoxes boxes;
        HandlerGuard guard(boxes);
        bool runningWhileShown = false;
        // Sampled while the box is up, because Running() is false again once Run returns.
        boxes.whileShown = [&] { runningWhileShown = guard.Running(); };
        EXPECT_FALSE(guard.Run(c.handler));
        EXPECT_EQ(boxes.shown, std::vector<RecordedBox>{Error(c.shown)});
        EXPECT_TRUE(runningWhileShown) << "the error box counts as part of the handler";
        EXPECT_FALSE(guard.Running());
    }

    // The counterpart to the failing cases: a handler that ends normally runs once, makes Run
    // return true and shows nothing.
    RecordingBoxes boxes;
    HandlerGuard guard(boxes);
    int runs = 0;
    EXPECT_TRUE(guard.Run([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(boxes.shown.empty());
}

} // namespace
} // namespace velq::test
