// One paint of the largest sweep's plot on a 1920 by 1080 image, against the least any plot of those
// points costs: one QPainter polyline through the same pixels with the same pen.
//
//   Paint/Plot       ComputePlotFrame and DrawSpectrumPlot on a QPainter surface over the image
//   Paint/Replay     the drawing operations of Paint/Plot, recorded once, replayed on the surface:
//                    what the paint costs in Qt, without the model's arithmetic
//   Paint/Polyline   one drawPolyline through the curve's pixels with the curve's pen
#include <benchmark/benchmark.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>

#include <memory>
#include <vector>

#include "SweepFixtures.h"
#include "plot/PlotFrame.h"
#include "paint/PainterSurface.h"
#include "RecordingSurface.h"

namespace {

using namespace velq::bench;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Texts need Qt's font database, which needs an application object; without a display, the
// offscreen platform serves. It lives until the program ends.
void EnsureGuiApplication()
{
    if (QGuiApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "velq_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// The plot of the largest sweep, its image, and its drawing operations recorded once.
class PaintFixture {
public:
    PaintFixture()
        : state_((EnsureGuiApplication(), CalculatedLargestSweep())), image_(kWidth, kHeight, QImage::Format_RGB32)
    {
        image_.fill(Qt::white);
        const velq::PlotFrame frame = velq::ComputePlotFrame(*state_, kWidth, kHeight, false);
        velq::DrawSpectrumPlot(recording_, *state_, frame, velq::ScreenPlotDetails());
    }

protected:
    std::unique_ptr<velq::testing::ModelState> state_;
    QImage image_;
    velq::RecordingSurface recording_;
};

class PaintPlot : public PaintFixture {
public:
    void operator()()
    {
        QPainter painter(&image_);
        const velq::PlotFrame frame = velq::ComputePlotFrame(*state_, kWidth, kHeight, false);
        velq::PainterSurface surface(painter);
        velq::DrawSpectrumPlot(surface, *state_, frame, velq::ScreenPlotDetails());
    }
};

class PaintReplay : public PaintFixture {
public:
    void operator()()
    {
        QPainter painter(&image_);
        velq::PainterSurface surface(painter);
        for (const velq::DrawOperation& operation : recording_.Operations()) {
            using Kind = velq::DrawOperation::Kind;
            switch (operation.kind) {
            case Kind::SetFontSize:
                surface.SetFontSize(operation.x);
                break;
            case Kind::DrawText:
                surface.DrawText(operation.x, operation.y, operation.text);
                break;
            case Kind::SetPenColour:
                surface.SetPenColour(operation.colour);
                break;
            case Kind::SetPenWidth:
                surface.SetPenWidth(operation.x);
                break;
            case Kind::MoveTo:
                surface.MoveTo(operation.x, operation.y);
                break;
            case Kind::LineTo:
                surface.LineTo(operation.x, operation.y);
                break;
            case Kind::PolylineTo:
                surface.PolylineTo(operation.points.data(), operation.points.size());
                break;
            }
        }
    }
};

class PaintPolyline : public PaintFixture {
public:
    PaintPolyline()
    {
        // The curve's pixels (from its MoveTo on) and the pen width it is drawn with.
        for (const velq::DrawOperation& operation : recording_.Operations()) {
            if (operation.kind == velq::DrawOperation::Kind::SetPenWidth)
                width_ = operation.x;
            if (operation.kind == velq::DrawOperation::Kind::MoveTo)
                points_.assign(1, QPoint(operation.x, operation.y));
            if (operation.kind == velq::DrawOperation::Kind::PolylineTo)
                for (const velq::Point& p : operation.points)
                    points_.emplace_back(p.x, p.y);
        }
    }
    void operator()()
    {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(0, 0, 255), width_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPolyline(points_.data(), static_cast<int>(points_.size()));
    }
    std::size_t Points() const { return points_.size(); }

private:
    std::vector<QPoint> points_;
    int width_ = 1;
};

void BM_PaintPlot(benchmark::State& run)
{
    PaintPlot task;
    RunTask(run, task);
}
BENCHMARK(BM_PaintPlot)->Name("Paint/Plot")->Unit(benchmark::kMillisecond);

void BM_PaintReplay(benchmark::State& run)
{
    PaintReplay task;
    RunTask(run, task);
}
BENCHMARK(BM_PaintReplay)->Name("Paint/Replay")->Unit(benchmark::kMillisecond);

void BM_PaintPolyline(benchmark::State& run)
{
    PaintPolyline task;
    RunTask(run, task);
    run.counters["points"] = static_cast<double>(task.Points());
}
BENCHMARK(BM_PaintPolyline)->Name("Paint/Polyline")->Unit(benchmark::kMillisecond);

void BM_RatioPlot(benchmark::State& run)
{
    PaintPlot plot;
    PaintPolyline polyline;
    RunPaired(run, plot, polyline);
}
BENCHMARK(BM_RatioPlot)->Name("Ratio/PaintPlot:Polyline")->Unit(benchmark::kMillisecond);

void BM_RatioReplay(benchmark::State& run)
{
    PaintReplay replay;
    PaintPolyline polyline;
    RunPaired(run, replay, polyline);
}
BENCHMARK(BM_RatioReplay)->Name("Ratio/PaintReplay:Polyline")->Unit(benchmark::kMillisecond);

} // namespace
