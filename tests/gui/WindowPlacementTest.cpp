// Where the Compare and Fit window goes beside the main window: never over it where the screen has
// room, within the screen, as large as that room allows up to its preferred size.
#include <QRect>

#include <gtest/gtest.h>

#include <string>

#include "gui/WindowPlacement.h"

namespace velq::test {
namespace {

// The main window as the program places it (193, 111), with a 30-pixel title bar and 4-pixel
// borders; the compare window's preferred and smallest sizes with the same frame.
const QRect kMainFrame(189, 81, 586, 450);
const QSize kPreferred(1248, 814);
const QSize kSmallest(760, 420);

TEST(WindowPlacement, BesideTheMainWindowWithinTheScreenOnEveryCommonDesktop)
{
    const struct {
        QRect available;
        QSize expected; // the frame's size
    } cases[] = {
        // 1280 x 1024: below the main window, the screen's width and the rest of its height.
        {QRect(0, 0, 1280, 1024), QSize(1248, 493)},
        // The same under a 32-pixel panel.
        {QRect(0, 32, 1280, 992), QSize(1248, 493)},
        // 1920 x 1080: to the right, at its preferred size.
        {QRect(0, 0, 1920, 1080), QSize(1145, 814)},
        // 2560 x 1440: room for all of it.
        {QRect(0, 0, 2560, 1440), kPreferred},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.available.width()) + "x" + std::to_string(c.available.height()));
        const QRect frame = FrameBeside(c.available, kMainFrame, kPreferred, kSmallest);
        EXPECT_TRUE(c.available.contains(frame));
        EXPECT_FALSE(frame.intersects(kMainFrame));
        EXPECT_EQ(frame.size(), c.expected);
    }
}

// Where no side has room for the smallest size, the window takes the roomiest side at the smallest
// size it needs there, within the screen: it covers the main window only by what that room lacks.
TEST(WindowPlacement, WithoutRoomBesideTheWindowCoversAsLittleAsItCan)
{
    const QRect screen(0, 0, 1024, 768);
    const QRect frame = FrameBeside(screen, kMainFrame, kPreferred, kSmallest);
    EXPECT_TRUE(screen.contains(frame));
    EXPECT_EQ(frame, QRect(0, 768 - 420, 1024, 420)) << "below, as high as it must be, at the screen's foot";

    const QRect wide(0, 0, 1600, 700);
    const QRect left = FrameBeside(wide, QRect(700, 100, 586, 450), kPreferred, kSmallest);
    EXPECT_EQ(left, QRect(0, 0, 760, 700)) << "left of the main window, 60 pixels over it";
}

TEST(WindowPlacement, FrameMarginsAreTheDistancesBetweenFrameAndInside)
{
    EXPECT_EQ(FrameMargins(QRect(10, 20, 100, 80), QRect(14, 50, 92, 46)), QMargins(4, 30, 4, 4));
}

} // namespace
} // namespace velq::test
