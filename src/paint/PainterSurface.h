#pragma once
// The drawing surface over a QPainter: the plot window's client area, a printer page or PDF, an image.
// Positions are the painter's device pixels; font sizes are points at the device's own resolution, so
// 10 points are 10/72 inch on paper at whatever resolution the printer runs, and the usual size on a
// 96-dpi screen.
#include <QPainter>
#include <QPen>
#include <QPoint>

#include <vector>

#include "plot/DrawingSurface.h"

namespace velq {

class PainterSurface final : public DrawingSurface {
public:
    // The painter must be active on its device for as long as the surface draws. Lines are aliased,
    // texts black and transparent, and the font face is the one the painter starts with.
    explicit PainterSurface(QPainter& painter);

    void SetFontSize(int points) override;
    void DrawText(int x, int y, std::string_view text) override;
    void SetPenColour(RgbColour colour) override;
    void SetPenWidth(int pixels) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    // One drawPolyline from the current position through all the points, without the per-line cost
    // on a 25001-point curve. It covers every pixel of the separate lines and adds only at the
    // corners: the corner pixel, which Qt's thin steep lines can leave out, and for wider pens the
    // mitre that fills the notch between two flat line ends.
    void PolylineTo(const Point* points, std::size_t count) override;

private:
    QPainter& painter_;
    QPen pen_;
    int defaultPointSize_;
    QPoint current_;
    std::vector<QPoint> polyline_; // kept between curves, so a repaint allocates nothing
};

} // namespace velq
