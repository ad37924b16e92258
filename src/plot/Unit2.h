#pragma once
// The plot window "NMR PLot": created hidden at start and shown, maximised and modal, by the Plot
// command. Every paint draws the last computed spectrum over the whole client area.
#include <QWidget>

#include <exception>

#include "calc/VelqState.h"
#include "shell/QtMessageBoxes.h"

class QEventLoop;

namespace velq {

class TForm2 : public QWidget {
    Q_OBJECT

public:
    TForm2(VelqState& state, HandlerGuard& guard, QWidget* parent = nullptr);

    // Opens the window maximised and modal and returns when the user has closed it.
    void ShowModal();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The paint handler: the frame for the current client size, then the plot with the screen
    // details. (Named, as the window was designed, after the event it was first bound to.)
    void FormCreate();
    void ShowFrameError(std::exception_ptr error);

    VelqState& state_;
    HandlerGuard& guard_;
    QEventLoop* modalLoop_ = nullptr;
    // Set when the frame failed during this Plot command: the error has been shown once, and later
    // paints draw nothing, so that the user can close the window instead of meeting the error box
    // at every repaint. The next Plot command tries again.
    bool frameFailed_ = false;
};

} // namespace velq
