// Program start: the application titled "VELQ", the main window with its first tab in front, the
// hidden plot window, and the event loop until the main window closes.
#include <QApplication>

#include <memory>

#include "calc/VelqState.h"
#include "plot/Unit2.h"
#include "shell/NumberText.h"
#include "shell/QtApplication.h"
#include "shell/QtMessageBoxes.h"
#include "shell/Unit1.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    velq::SetUpApplication(application);

    // All state for the whole run, in one place; about 800 KB, so on the heap.
    auto state = std::make_unique<velq::VelqState>();
    // Every number text uses the user's decimal separator, read once here.
    state->decimalSeparator = velq::DecimalSeparatorOfLocale();

    velq::QtMessageBoxes boxes;
    velq::HandlerGuard guard(boxes);
    velq::TForm1 mainWindow(*state, guard);
    velq::TForm2 plotWindow(*state, guard);
    mainWindow.SetPlotWindow(&plotWindow);

    mainWindow.show();
    return QApplication::exec();
}
