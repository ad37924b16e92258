/*
 * Sets the plot window's title and its geometry for when it is not maximised.
 */
#include "plot/Unit2.h"

namespace velq {

namespace {
constexpr const char* kCaption = "NMR PLot";
constexpr int kLeft = 192, kTop = 107;
constexpr int kClientWidth = 688, kClientHeight = 446;
} // namespace

// Qt::Window keeps this a top-level window even with a parent; state and guard must outlive it.
TForm2::TForm2(VelqState& state, HandlerGuard& guard, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), guard_(guard)
{
    setObjectName("Form2");
    setWindowTitle(QString::fromLatin1(kCaption));
    move(kLeft, kTop);
    resize(kClientWidth, kClientHeight);
}

} // namespace velq
