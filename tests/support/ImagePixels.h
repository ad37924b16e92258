#pragma once
// Counts of pixels of the plot's colours in a picture, for the tests that look at what Qt drew (the
// window tests and the plot export). Header only: only the test programs that link Qt include it.
#include <QImage>
#include <QRect>

namespace velq::testing {

inline const QRgb kAxisRed = qRgb(255, 0, 0);
inline const QRgb kCurveBlue = qRgb(0, 0, 255);
inline const QRgb kWhite = qRgb(255, 255, 255);

// The pixels of exactly this colour within the area (its part inside the image).
inline int CountPixels(const QImage& image, QRect area, QRgb colour)
{
    int count = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

inline int CountPixels(const QImage& image, QRgb colour)
{
    return CountPixels(image, image.rect(), colour);
}

inline int CountNotWhite(const QImage& image, QRect area)
{
    const QRect inside = area.intersected(image.rect());
    return inside.width() * inside.height() - CountPixels(image, inside, kWhite);
}

} // namespace velq::testing
