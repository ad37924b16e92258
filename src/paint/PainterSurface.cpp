#include "paint/PainterSurface.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <algorithm>
#include <cstdint>

namespace velq {

namespace {

// Sizes are taken from the settings without a range check. Beyond these the surface holds the size
// at the limit: a 1000-point letter is already taller than a page, and Qt draws no wider pen than
// this (more than a page at 1200 dpi is wide).
constexpr int kLargestPointSize = 1000;
constexpr int kWidestPen = (1 << 15) - 1;

} // namespace

PainterSurface::PainterSurface(QPainter& painter) : painter_(painter), defaultPointSize_(painter.font().pointSize())
{
    // A line covers its start pixel and not its end pixel: flat ends do that for wide pens, and Qt
    // leaves out the last pixel of a one-pixel line with a flat end. Where a polyline turns, a mitred
    // corner joins the two flat ends.
    pen_ = QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setBrush(Qt::NoBrush);
    painter_.setPen(pen_);
}

void PainterSurface::SetFontSize(int points)
{
    // Zero asks for the surface's ordinary size; a negative size, as a character height, stands for
    // the size of its magnitude.
    const std::int64_t magnitude = points < 0 ? -std::int64_t{points} : std::int64_t{points};
    int size =
        magnitude == 0 ? defaultPointSize_ : static_cast<int>(std::min<std::int64_t>(magnitude, kLargestPointSize));
    if (size <= 0) // a painter whose font was set in pixels has no point size of its own
        size = QFont().pointSize();
    QFont font = painter_.font();
    font.setPointSize(size);
    painter_.setFont(font); // the painter resolves points against its device's resolution
}

void PainterSurface::DrawText(int x, int y, std::string_view text)
{
    if (text.empty())
        return;
    // Qt places a text by its baseline; the top of the character cell lies one ascent above it.
    // Texts are drawn with the font's colour, black, whatever the pen of the lines.
    const int ascent = painter_.fontMetrics().ascent();
    painter_.setPen(QPen(Qt::black));
    painter_.drawText(QPoint(x, y + ascent), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    painter_.setPen(pen_);
}

void PainterSurface::SetPenColour(RgbColour colour)
{
    pen_.setColor(QColor(colour.red, colour.green, colour.blue));
    painter_.setPen(pen_);
}

void PainterSurface::SetPenWidth(int pixels)
{
    // Width 0 (or less) is Qt's one-pixel pen, the thinnest line the device can draw.
    pen_.setWidth(std::clamp(pixels, 0, kWidestPen));
    painter_.setPen(pen_);
}

void PainterSurface::MoveTo(int x, int y)
{
    current_ = QPoint(x, y);
}

void PainterSurface::LineTo(int x, int y)
{
    const QPoint end(x, y);
    painter_.drawLine(current_, end);
    current_ = end;
}

void PainterSurface::PolylineTo(const Point* points, std::size_t count)
{
    if (count == 0)
        return;
    polyline_.clear();
    polyline_.reserve(count + 1);
    polyline_.push_back(current_);
    for (std::size_t i = 0; i < count; ++i)
        polyline_.emplace_back(points[i].x, points[i].y);
    painter_.drawPolyline(polyline_.data(), static_cast<int>(polyline_.size()));
    current_ = polyline_.back();
}

} // namespace velq
