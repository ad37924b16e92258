#pragma once
// The plot window "NMR PLot": created hidden at start and shown, maximised and modal, by the Plot
// command. Every paint draws the last computed spectrum over the whole client area.
#include <QWidget>

#include <exception>
#include <memory>

#include "gui/MessageBoxes.h"
#include "plot/PlotFrame.h"

class QEventLoop;

namespace velq {

class PlotWindow : public QWidget {
    Q_OBJECT

public:
    // Every paint draws what `source` holds at that moment.
    PlotWindow(const PlotSource& source, HandlerGuard& guard, QWidget* parent = nullptr);
    ~PlotWindow() override;

    // Opens the window maximised and modal and returns when the user has closed it. The normalise
    // choice holds for every paint until then.
    void ShowModal(bool normalise);
    // The normalise choice of the Plot command that opened the window.
    bool Normalised() const { return normalise_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The paint handler: the frame for the current client size, then the plot with the screen details.
    void FormPaint();
    void ShowFrameError(std::exception_ptr error);

    PlotSource source_;
    HandlerGuard& guard_;
    std::unique_ptr<PlotArrays> arrays_;
    bool normalise_ = false;
    QEventLoop* modalLoop_ = nullptr;
    // Set when the frame failed during this Plot command: the error has been shown once, and later
    // paints draw nothing, so that the user can close the window instead of meeting the error box
    // at every repaint. The next Plot command tries again.
    bool frameFailed_ = false;
};

} // namespace velq
