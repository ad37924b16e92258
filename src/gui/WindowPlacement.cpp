#include "gui/WindowPlacement.h"

#include <algorithm>

namespace velq {

namespace {

enum class Side { Right, Left, Below, Above };

// The part of available on that side of mainFrame.
QRect RoomOn(Side side, const QRect& available, const QRect& main)
{
    switch (side) {
    case Side::Right:
        return QRect(QPoint(main.right() + 1, available.top()), available.bottomRight());
    case Side::Left:
        return QRect(available.topLeft(), QPoint(main.left() - 1, available.bottom()));
    case Side::Below:
        return QRect(QPoint(available.left(), main.bottom() + 1), available.bottomRight());
    case Side::Above:
        return QRect(available.topLeft(), QPoint(available.right(), main.top() - 1));
    }
    return {};
}

// A start within [low, high - length] as close to wanted as the room allows.
int Clamped(int wanted, int low, int high, int length)
{
    return std::max(low, std::min(wanted, high - length + 1));
}

// The window in the room against the main window, lined up with its top or left edge.
QRect PlacedIn(Side side, const QRect& room, const QRect& main, const QSize& size)
{
    const int x = Clamped(main.left(), room.left(), room.right(), size.width());
    const int y = Clamped(main.top(), room.top(), room.bottom(), size.height());
    switch (side) {
    case Side::Right:
        return QRect(QPoint(room.left(), y), size);
    case Side::Left:
        return QRect(QPoint(room.right() - size.width() + 1, y), size);
    case Side::Below:
        return QRect(QPoint(x, room.top()), size);
    case Side::Above:
        return QRect(QPoint(x, room.bottom() - size.height() + 1), size);
    }
    return {};
}

} // namespace

QRect FrameBeside(const QRect& available, const QRect& mainFrame, const QSize& preferred, const QSize& smallest)
{
    QRect best, roomiest;
    long long bestArea = 0, roomiestArea = -1;
    Side roomiestSide = Side::Right;
    for (const Side side : {Side::Right, Side::Below, Side::Left, Side::Above}) {
        const QRect room = RoomOn(side, available, mainFrame);
        if (!room.isValid())
            continue;
        const QSize size = preferred.boundedTo(room.size());
        const long long area = static_cast<long long>(size.width()) * size.height();
        if (size.width() >= smallest.width() && size.height() >= smallest.height() && area > bestArea) {
            bestArea = area;
            best = PlacedIn(side, room, mainFrame, size);
        }
        const long long roomArea = static_cast<long long>(room.width()) * room.height();
        if (roomArea > roomiestArea) {
            roomiestArea = roomArea;
            roomiest = room;
            roomiestSide = side;
        }
    }
    if (bestArea > 0)
        return best;
    // No side holds it: the roomiest side at the smallest size it needs there, moved back into the
    // screen, so that it covers the main window only by what the room lacks.
    const QSize size = preferred.boundedTo(roomiest.size()).expandedTo(smallest).boundedTo(available.size());
    QRect frame = PlacedIn(roomiestSide, roomiest, mainFrame, size);
    frame.moveLeft(Clamped(frame.left(), available.left(), available.right(), size.width()));
    frame.moveTop(Clamped(frame.top(), available.top(), available.bottom(), size.height()));
    return frame;
}

QMargins FrameMargins(const QRect& frame, const QRect& inside)
{
    return QMargins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                    frame.bottom() - inside.bottom());
}

} // namespace velq
