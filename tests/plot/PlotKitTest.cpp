// The pieces every picture of a fit and a series is built from: a note under the title that moves the
// panels down by its line and nothing else, bottom ticks that leave room for their labels, and a
// legend whose width is what it draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "RecordingSurface.h"
#include "plot/EyringPlot.h"
#include "plot/FitOverlay.h"
#include "plot/PlotKit.h"

namespace velq {
namespace {

using Op = DrawOperation;

std::vector<OverlayPoint> LinePoints()
{
    std::vector<OverlayPoint> points;
    for (int i = 0; i <= 80; ++i) {
        const double f = -10 + 0.25 * i;
        const double measured = 1 / (1 + f * f);
        points.push_back({f, measured, 0.9 * measured, 0.1 * measured, true});
    }
    return points;
}

OverlayPage Page(std::string note)
{
    OverlayPage page;
    page.W = 900;
    page.H = 650;
    page.title = "ab-270.txt, 270 K";
    page.note = std::move(note);
    return page;
}

// Every operation with its rows moved down by `rows` (texts and lines alike).
std::vector<Op> MovedDown(std::vector<Op> ops, int rows)
{
    for (Op& op : ops) {
        if (op.kind == Op::Kind::MoveTo || op.kind == Op::Kind::LineTo || op.kind == Op::Kind::DrawText)
            op.y += rows;
        for (Point& p : op.points)
            p.y += rows;
    }
    return ops;
}

TEST(PlotKit, ANoteStandsUnderTheTitleAndTheRestKeepsItsShape)
{
    const std::vector<OverlayPoint> points = LinePoints();
    const std::string note = "No Eyring plot: RT is not fitted";
    const PageMetrics m = MetricsOf(Page(note));
    EXPECT_EQ(m.noteLine, m.line);
    EXPECT_EQ(MetricsOf(Page("")).noteLine, 0);

    // With the page's height grown by the note's line, everything below the heading is the same
    // picture one line lower.
    OverlayPage withNote = Page(note);
    withNote.H += m.line;
    RecordingSurface plain, noted;
    DrawFitOverlay(plain, points, Page(""));
    DrawFitOverlay(noted, points, withNote);

    const std::vector<Op>& ops = noted.Operations();
    const auto noteText = std::find_if(ops.begin(), ops.end(), [&](const Op& op) { return op.text == note; });
    ASSERT_NE(noteText, ops.end());
    const FitOverlayLayout layout = ComputeFitOverlayLayout(points, withNote);
    EXPECT_EQ(noteText->x, layout.spectrum.left);
    EXPECT_EQ(noteText->y, m.pad + m.titleLine);
    EXPECT_EQ((noteText - 1)->kind, Op::Kind::SetFontSize) << "the note in the label font";
    EXPECT_EQ((noteText - 1)->x, kOverlayLabelPoints);

    std::vector<Op> withoutNote(ops.begin(), noteText);
    withoutNote.insert(withoutNote.end(), noteText + 1, ops.end());
    const std::vector<Op> expected = MovedDown(plain.Operations(), m.line);
    ASSERT_EQ(withoutNote.size(), expected.size());
    // The title stays where it was; everything after it moves down by the note's line.
    EXPECT_EQ(withoutNote[2], plain.Operations()[2]);
    EXPECT_TRUE(std::equal(withoutNote.begin() + 4, withoutNote.end(), expected.begin() + 4));
}

TEST(PlotKit, BottomTicksLeaveRoomForTheirLabels)
{
    const PageMetrics m = MetricsOf(Page(""));
    for (int width : {1, 40, 120, 300, 700, 2000}) {
        double step = 0;
        const std::vector<double> ticks = TicksAcross(-1234.5, 1234.5, width, 10, m, '.', step);
        ASSERT_FALSE(ticks.empty()) << width;
        const double room = static_cast<double>(ticks.size()) *
                            (static_cast<double>(LongestTickLabel(ticks, step, '.')) * m.charWidth + 2 * m.em);
        // As many as fit, or the fewest there can be.
        double fewestStep = 0;
        EXPECT_TRUE(room <= width || ticks == RoundTicks(-1234.5, 1234.5, 1, fewestStep)) << width;
        if (width >= 700) {
            EXPECT_GE(ticks.size(), 5u) << width;
        }
    }
}

TEST(PlotKit, TheLegendIsAsWideAsWhatItDraws)
{
    const PageMetrics m = MetricsOf(Page(""));
    const LegendEntry entries[] = {{kBlack, "rates", 3}, {kBlue, "Eyring line"}};
    RecordingSurface surface;
    const int x = 100;
    DrawLegend(surface, x, 20, entries, m);
    int rightmost = 0;
    for (const Op& op : surface.Operations())
        if (op.kind == Op::Kind::DrawText)
            rightmost = std::max(rightmost, op.x + m.TextWidth(op.text));
    EXPECT_EQ(rightmost, x + LegendWidth(entries, m));
    // The square of the first entry around the middle of its mark, as a point of the plot is drawn.
    RecordingSurface square;
    DrawSquare(square, x + m.em, 20 + m.line / 2, 3);
    const std::vector<Op>& ops = surface.Operations();
    EXPECT_TRUE(std::search(ops.begin(), ops.end(), square.Operations().begin(), square.Operations().end()) !=
                ops.end());
}

} // namespace
} // namespace velq
