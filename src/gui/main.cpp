// Program start: the application titled "VELQ", the main window with its first tab in front, the
// hidden plot window and compare-and-fit window, and the event loop until the main window closes.
#include <QApplication>

#include <memory>

#include "gui/Application.h"
#include "gui/CompareWindow.h"
#include "gui/MainWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/PlotWindow.h"
#include "text/NumberText.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    velq::SetUpApplication(application);

    // The values behind the fields and the calculation's state, for the whole run; the calculation's
    // arrays take about 400 KB, so on the heap.
    auto inputs = std::make_unique<velq::StoredInputs>();
    auto calc = std::make_unique<velq::CalculationState>();
    // Every number text uses the user's decimal separator, read once here.
    const char separator = velq::DecimalSeparatorOfLocale();

    velq::QtMessageBoxes boxes;
    velq::HandlerGuard guard(boxes);
    velq::MainWindow mainWindow(*inputs, *calc, separator, guard);
    velq::PlotWindow plotWindow(velq::PlotSource{*calc, inputs->parameters, inputs->plotSettings, separator}, guard);
    mainWindow.SetPlotWindow(&plotWindow);
    // Made after the main window, so destroyed before it: it follows the main window's inputs and
    // is what its "Compare with Measured Spectrum..." opens.
    velq::CompareWindow compareWindow(mainWindow, guard);

    mainWindow.show();
    return QApplication::exec();
}
