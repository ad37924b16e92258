#include "gui/PlotWindow.h"

#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include "paint/PlotPainting.h"

namespace velq {

namespace {
constexpr const char* kCaption = "NMR PLot";
constexpr int kLeft = 192, kTop = 107;
constexpr int kClientWidth = 688, kClientHeight = 446;
} // namespace

PlotWindow::PlotWindow(const PlotSource& source, HandlerGuard& guard, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(source), guard_(guard), arrays_(std::make_unique<PlotArrays>())
{
    setObjectName("Form2");
    setWindowTitle(QString::fromLatin1(kCaption));
    move(kLeft, kTop);
    resize(kClientWidth, kClientHeight);
    // The plot stands on the system's button-face colour, as the window's other surfaces do.
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Button));
    setPalette(background);
    setAutoFillBackground(true);
    setWindowModality(Qt::ApplicationModal);
}

PlotWindow::~PlotWindow() = default;

void PlotWindow::ShowModal(bool normalise)
{
    normalise_ = normalise;
    frameFailed_ = false;
    QEventLoop loop;
    modalLoop_ = &loop;
    showMaximized();
    activateWindow();
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
}

void PlotWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (modalLoop_)
        modalLoop_->quit();
}

void PlotWindow::paintEvent(QPaintEvent*)
{
    FormPaint();
}

void PlotWindow::FormPaint()
{
    if (frameFailed_)
        return;
    QPainter painter(this);
    try {
        DrawScreenPlot(painter, source_, *arrays_, width(), height(), normalise_);
    } catch (const std::exception&) {
        frameFailed_ = true;
        // The error box opens once this paint has ended: a modal box would otherwise run the event
        // loop while the window's painter is still active.
        QTimer::singleShot(0, this, [this, error = std::current_exception()] { ShowFrameError(error); });
    }
}

void PlotWindow::ShowFrameError(std::exception_ptr error)
{
    guard_.Run([&] { std::rethrow_exception(error); });
}

} // namespace velq
