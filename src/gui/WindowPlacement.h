#pragma once
// Where a second window goes so that it hides nothing of the main window: beside it, on whichever
// side of the screen's free room gives it the most area, at most its preferred size and at least
// its smallest usable one.
#include <QMargins>
#include <QRect>
#include <QSize>

namespace velq {

// The frame rectangle (title bar and borders included) for the new window. available is the
// screen's room for windows, mainFrame the main window's frame, preferred and smallest the new
// window's sizes with its frame. When no side has room for the smallest size, the window goes to the
// roomiest side at the smallest size it needs there, within the screen, so that it covers the main
// window only by what that room lacks.
QRect FrameBeside(const QRect& available, const QRect& mainFrame, const QSize& preferred, const QSize& smallest);

// The frame's thickness on each side of a window that is shown, for one that is not shown yet.
QMargins FrameMargins(const QRect& frame, const QRect& inside);

} // namespace velq
