#pragma once
// The plot window: created hidden at start, shown by the Plot command. Until the plot is drawn here
// it is an empty window with its caption and size.
#include <QWidget>

#include "calc/VelqState.h"
#include "shell/QtMessageBoxes.h"

namespace velq {

class TForm2 : public QWidget {
    Q_OBJECT

public:
    TForm2(VelqState& state, HandlerGuard& guard, QWidget* parent = nullptr);

private:
    // The spectrum to draw and the guard its handlers run in, for the plot to come.
    [[maybe_unused]] VelqState& state_;
    [[maybe_unused]] HandlerGuard& guard_;
};

} // namespace velq
