#pragma once
// A drawing surface that draws nothing and keeps every operation, in order, as a value that tests
// can compare: a whole plot becomes a list whose differences gtest prints readably.
#include <ostream>
#include <string>
#include <vector>

#include "plot/DrawingSurface.h"

namespace velq {

struct DrawOperation {
    enum class Kind { SetFontSize, DrawText, SetPenColour, SetPenWidth, MoveTo, LineTo, PolylineTo };

    Kind kind = Kind::MoveTo;
    int x = 0; // font size and pen width are kept in x
    int y = 0;
    std::string text;
    RgbColour colour;
    std::vector<Point> points; // PolylineTo only

    friend bool operator==(const DrawOperation&, const DrawOperation&) = default;

    static DrawOperation FontSize(int points);
    static DrawOperation Text(int x, int y, std::string text);
    static DrawOperation PenColour(RgbColour colour);
    static DrawOperation PenWidth(int pixels);
    static DrawOperation Move(int x, int y);
    static DrawOperation Line(int x, int y);
    static DrawOperation Polyline(std::vector<Point> points);
};

// "LineTo 12 40", "DrawText 30 80 \"0.30\"", "PolylineTo 3 (70 71) (120 15) (170 54)"
std::string ToString(const DrawOperation& operation);
void PrintTo(const DrawOperation& operation, std::ostream* os); // gtest's printer

class RecordingSurface : public DrawingSurface {
public:
    void SetFontSize(int points) override;
    void DrawText(int x, int y, std::string_view text) override;
    void SetPenColour(RgbColour colour) override;
    void SetPenWidth(int pixels) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    // Kept as one operation, so a test sees that the bulk path was taken.
    void PolylineTo(const Point* points, std::size_t count) override;

    const std::vector<DrawOperation>& Operations() const { return operations_; }
    // The operations with every PolylineTo written out as the LineTo calls it stands for.
    std::vector<DrawOperation> WithPolylinesAsLines() const;
    void Clear() { operations_.clear(); }

private:
    std::vector<DrawOperation> operations_;
};

} // namespace velq
