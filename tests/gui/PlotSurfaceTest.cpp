// The QPainter drawing surface: the pixel rule of lines, the one-call curve, texts by their top-left
// corner in black, and font points that follow the device's resolution.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "paint/PainterSurface.h"

namespace velq::test {
namespace {

QImage WhiteImage(int width, int height, int dotsPerInch = 96)
{
    QImage image(width, height, QImage::Format_RGB32);
    const int dotsPerMeter = static_cast<int>(std::lround(dotsPerInch / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    return image;
}

std::vector<QPoint> PixelsOf(const QImage& image, QRgb colour)
{
    std::vector<QPoint> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                pixels.emplace_back(x, y);
    return pixels;
}

QRect BoundsOf(const std::vector<QPoint>& pixels)
{
    QRect bounds;
    for (const QPoint& p : pixels)
        bounds |= QRect(p, QSize(1, 1));
    return bounds;
}

template <class Draw> QImage Drawn(int width, int height, Draw draw, int dotsPerInch = 96)
{
    QImage image = WhiteImage(width, height, dotsPerInch);
    QPainter painter(&image);
    PainterSurface surface(painter);
    draw(surface);
    return image;
}

TEST(PainterSurface, ALineCoversItsStartPixelAndNotItsEndPixel)
{
    const QRgb red = qRgb(255, 0, 0);
    for (int width : {0, 1}) {
        const QImage image = Drawn(20, 20, [&](DrawingSurface& s) {
            s.SetPenColour(kRed);
            s.SetPenWidth(width);
            s.MoveTo(3, 5);
            s.LineTo(11, 5);
        });
        EXPECT_EQ(BoundsOf(PixelsOf(image, red)), QRect(QPoint(3, 5), QPoint(10, 5))) << "pen width " << width;
    }
    // The axis pen, two pixels wide: the row (or column) of the line and the one before it.
    const QImage wide = Drawn(20, 20, [](DrawingSurface& s) {
        s.SetPenColour(kRed);
        s.SetPenWidth(2);
        s.MoveTo(6, 2);
        s.LineTo(6, 12);
        s.MoveTo(6, 15);
        s.LineTo(6, 15); // zero length: nothing
    });
    EXPECT_EQ(BoundsOf(PixelsOf(wide, red)), QRect(QPoint(5, 2), QPoint(6, 11)));
}

// The curve is one drawPolyline. It covers every pixel of the separate lines; what it adds lies at
// the corners: the corner pixel itself, which Qt's thin steep lines can leave out although a line
// covers its start pixel, and for the two-pixel pen the mitre that fills the notch between two flat
// line ends. (Pens of three pixels and more also differ by a stray edge pixel here and there.)
TEST(PainterSurface, APolylineCoversTheSeparateLinesAndAddsOnlyCorners)
{
    const std::vector<Point> zigzag = {{10, 40}, {14, 3}, {20, 35}, {30, 36}, {31, 10}, {45, 12}};
    const QRgb blue = qRgb(0, 0, 255);
    for (int width : {0, 1, 2}) {
        const auto draw = [&](bool asPolyline) {
            return Drawn(50, 50, [&](DrawingSurface& s) {
                s.SetPenColour(kBlue);
                s.SetPenWidth(width);
                s.MoveTo(5, 20);
                if (asPolyline)
                    s.PolylineTo(zigzag.data(), zigzag.size());
                else
                    for (const Point& p : zigzag)
                        s.LineTo(p.x, p.y);
                s.LineTo(48, 48); // continues from the polyline's last point
            });
        };
        const QImage lines = draw(false), polyline = draw(true);
        for (const QPoint& p : PixelsOf(lines, blue))
            EXPECT_EQ(polyline.pixel(p), blue) << "width " << width << " pixel " << p.x() << "," << p.y();
        int added = 0;
        for (const QPoint& p : PixelsOf(polyline, blue)) {
            if (lines.pixel(p) == blue)
                continue;
            ++added;
            const int reach = width <= 1 ? 0 : width + 1;
            const bool atCorner = std::any_of(zigzag.begin(), zigzag.end(), [&](const Point& c) {
                return std::abs(c.x - p.x()) <= reach && std::abs(c.y - p.y()) <= reach;
            });
            EXPECT_TRUE(atCorner) << "width " << width << " added pixel " << p.x() << "," << p.y();
        }
        EXPECT_LE(added, 4 * static_cast<int>(zigzag.size())) << "width " << width;
    }
}

TEST(PainterSurface, TextsStandBelowAndRightOfTheirPointInBlackWhateverThePen)
{
    const QImage image = Drawn(200, 80, [](DrawingSurface& s) {
        s.SetPenColour(kBlue);
        s.SetFontSize(14);
        s.DrawText(30, 20, "MH");
        s.DrawText(100, 20, ""); // nothing
    });
    std::vector<QPoint> dark;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                dark.emplace_back(x, y);
    ASSERT_FALSE(dark.empty());
    const QRect text = BoundsOf(dark);
    EXPECT_GE(text.left(), 30);
    EXPECT_LE(text.left(), 34);
    EXPECT_GE(text.top(), 20) << "the text hangs from its point";
    EXPECT_LE(text.top(), 20 + 8) << "by its top, not its baseline";
    EXPECT_LT(text.right(), 100);
    EXPECT_TRUE(PixelsOf(image, qRgb(0, 0, 255)).empty()) << "texts are black, not in the pen's colour";
}

// Points are points of the device: the same size is twice as many pixels at twice the resolution
// (a printer at 1200 dpi draws 10-point letters 10/72 inch high, as on a 96-dpi screen).
TEST(PainterSurface, FontPointsFollowTheDeviceResolution)
{
    const auto textHeight = [](int dotsPerInch, int points) {
        const QImage image = Drawn(
            400, 200,
            [&](DrawingSurface& s) {
                s.SetFontSize(points);
                s.DrawText(5, 5, "H");
            },
            dotsPerInch);
        std::vector<QPoint> dark;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    dark.emplace_back(x, y);
        return BoundsOf(dark).height();
    };
    const int at96 = textHeight(96, 20);
    EXPECT_NEAR(at96, 20 * 96 / 72 * 0.72, 4) << "a capital H is about 0.72 em high";
    EXPECT_NEAR(textHeight(192, 20), 2 * at96, 2);
    EXPECT_NEAR(textHeight(96, 40), 2 * at96, 2);
    // Zero is the surface's own size; a negative size stands for its magnitude.
    EXPECT_GT(textHeight(96, 0), 0);
    EXPECT_EQ(textHeight(96, -20), at96);
}

} // namespace
} // namespace velq::test
