/*
 * Turns calls on a drawing surface into values that can be compared. A drawing call builds one
 * DrawOperation through the matching factory and appends it to operations_, so the list keeps the
 * order of the calls. ToString turns an operation into one line of text, and PrintTo hands that
 * text to gtest for its failure messages. WithPolylinesAsLines derives a second list in which the
 * bulk call and single calls look alike.
 */
#include "RecordingSurface.h"

#include <utility>

namespace velq {

DrawOperation DrawOperation::FontSize(int points)
{
    // Fields that a kind does not use keep their defaults. The defaulted operator== compares them
    // too, so a stray value in one would make equal operations differ.
    DrawOperation op;
    op.kind = Kind::SetFontSize;
    op.x = points;
    return op;
}

DrawOperation DrawOperation::Text(int x, int y, std::string text)
{
    DrawOperation op;
    op.kind = Kind::DrawText;
    op.x = x;
    op.y = y;
    op.text = std::move(text);
    return op;
}

DrawOperation DrawOperation::PenColour(RgbColour colour)
{
    DrawOperation op;
    op.kind = Kind::SetPenColour;
    op.colour = colour;
    return op;
}

DrawOperation DrawOperation::PenWidth(int pixels)
{
    DrawOperation op;
    op.kind = Kind::SetPenWidth;
    op.x = pixels;
    return op;
}

DrawOperation DrawOperation::Move(int x, int y)
{
    DrawOperation op;
    op.kind = Kind::MoveTo;
    op.x = x;
    op.y = y;
    return op;
}

DrawOperation DrawOperation::Line(int x, int y)
{
    DrawOperation op;
    op.kind = Kind::LineTo;
    op.x = x;
    op.y = y;
    return op;
}

DrawOperation DrawOperation::Polyline(std::vector<Point> points)
{
    DrawOperation op;
    op.kind = Kind::PolylineTo;
    op.points = std::move(points);
    return op;
}

std::string ToString(const DrawOperation& op)
{
    using Kind = DrawOperation::Kind;
    const auto pair = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    switch (op.kind) {
    case Kind::SetFontSize:
        return "SetFontSize " + std::to_string(op.x);
    case Kind::DrawText:
        return "DrawText " + pair(op.x, op.y) + " \"" + op.text + "\"";
    case Kind::SetPenColour:
        return "SetPenColour " + std::to_string(op.colour.red) + "," + std::to_string(op.colour.green) + "," +
               std::to_string(op.colour.blue);
    case Kind::SetPenWidth:
        return "SetPenWidth " + std::to_string(op.x);
    case Kind::MoveTo:
        return "MoveTo " + pair(op.x, op.y);
    case Kind::LineTo:
        return "LineTo " + pair(op.x, op.y);
    case Kind::PolylineTo: {
        // The count comes before the points, so an empty polyline still prints as "PolylineTo 0".
        std::string text = "PolylineTo " + std::to_string(op.points.size());
        for (const Point& p : op.points)
            text += " (" + pair(p.x, p.y) + ")";
        return text;
    }
    }
    // Reached only when kind holds a value outside the enumeration, since the cases above return
    // for its enumerators.
    return "?";
}

void PrintTo(const DrawOperation& operation, std::ostream* os)
{
    *os << ToString(operation);
}

void RecordingSurface::SetFontSize(int points)
{
    operations_.push_back(DrawOperation::FontSize(points));
}

void RecordingSurface::DrawText(int x, int y, std::string_view text)
{
    // The text is copied because a string_view does not own its characters and the record outlives
    // the call.
    operations_.push_back(DrawOperation::Text(x, y, std::string(text)));
}

void RecordingSurface::SetPenColour(RgbColour colour)
{
    operations_.push_back(DrawOperation::PenColour(colour));
}

void RecordingSurface::SetPenWidth(int pixels)
{
    operations_.push_back(DrawOperation::PenWidth(pixels));
}

void RecordingSurface::MoveTo(int x, int y)
{
    operations_.push_back(DrawOperation::Move(x, y));
}

void RecordingSurface::LineTo(int x, int y)
{
    operations_.push_back(DrawOperation::Line(x, y));
}

void RecordingSurface::PolylineTo(const Point* points, std::size_t count)
{
    // The points are copied for the same reason; a count of 0 is recorded as an operation without
    // points.
    operations_.push_back(DrawOperation::Polyline(std::vector<Point>(points, points + count)));
}

std::vector<DrawOperation> RecordingSurface::WithPolylinesAsLines() const
{
    std::vector<DrawOperation> expanded;
    for (const DrawOperation& op : operations_) {
        // Move, Polyline of two points becomes Move, Line, Line. A polyline without points leaves
        // nothing in the result, and operations_ itself is unchanged.
        if (op.kind != DrawOperation::Kind::PolylineTo) {
            expanded.push_back(op);
            continue;
        }
        for (const Point& p : op.points)
            expanded.push_back(DrawOperation::Line(p.x, p.y));
    }
    return expanded;
}

} // namespace velq
