#pragma once
// What the plot needs from whatever it is drawn on: the plot window's client area, a printer page,
// an image file, or a recording for the tests. All positions are device pixels with the origin at
// the top-left corner, x to the right and y downward.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velq {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct RgbColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const RgbColour&, const RgbColour&) = default;
};

inline constexpr RgbColour kRed{255, 0, 0};  // the axis pen
inline constexpr RgbColour kBlue{0, 0, 255}; // the curve pen
inline constexpr RgbColour kBlack{0, 0, 0};  // the printed curve's first point

class DrawingSurface {
public:
    virtual ~DrawingSurface() = default;

    // Only the size is ever set; the face is the surface's default. Sizes are passed on as the
    // settings hold them, zero and negative values included: the surface decides what they mean.
    virtual void SetFontSize(int points) = 0;
    // The text's top-left corner at (x, y). The text is UTF-8; an empty text draws nothing visible.
    virtual void DrawText(int x, int y, std::string_view text) = 0;
    virtual void SetPenColour(RgbColour colour) = 0;
    virtual void SetPenWidth(int pixels) = 0;
    // The current position, where the next line starts.
    virtual void MoveTo(int x, int y) = 0;
    // A straight line from the current position to (x, y), covering its start pixel and not its end
    // pixel; (x, y) becomes the current position.
    virtual void LineTo(int x, int y) = 0;

    // The same as LineTo for each point in turn. A curve of up to 25001 points is redrawn at every
    // resize of the plot window; a surface that can draw the whole run at once (one polyline)
    // overrides this to save the per-segment overhead. Its pixels may differ from the separate
    // segments only at the joins, where a polyline also fills the corner.
    virtual void PolylineTo(const Point* points, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            LineTo(points[i].x, points[i].y);
    }
};

} // namespace velq
