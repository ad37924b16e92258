#pragma once
// The main window: five tabs of parameter and plot-setting fields, the density-matrix check boxes,
// the Print, Calculate and Plot buttons and the File and Help menus. It turns widget events into
// calls of the model and holds no arithmetic of its own.
#include <QHash>
#include <QMainWindow>
#include <memory>
#include <string>

#include "calc/CalculationState.h"
#include "input/CheckBoxStates.h"
#include "input/Parameters.h"
#include "gui/MessageBoxes.h"

class QLineEdit;

namespace velq {

class PlotWindow;
class PrinterSelection;
struct FieldHandler;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds every control with its default text and state. No field handler runs while building.
    // The window keeps `inputs` in step with its fields and fills `calc` at every Calculate; every
    // number text uses decimalSeparator.
    MainWindow(StoredInputs& inputs, CalculationState& calc, char decimalSeparator, HandlerGuard& guard,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The plot window that the Plot command shows.
    void SetPlotWindow(PlotWindow* plotWindow) { plotWindow_ = plotWindow; }
    // The printer dialog that the Print command opens: Qt's print dialog unless a test answers it.
    void SetPrintDialog(PrinterSelection* dialog) { PrintDialog1 = dialog; }
    // Where Calculate writes NMR.CSV and NMR.LOG (kDiagnosticFolder unless a test chooses another).
    void SetDiagnosticFolder(const std::string& folder);

    // The fields and boxes as a command reads them at the moment it runs.
    FieldTexts CurrentFieldTexts() const;
    CheckBoxStates CurrentCheckBoxStates() const;

    // The texts shown by Help, About and by ticking "Output Spectrum to csv file".
    static std::string AboutText();
    static std::string HelpText();
    std::string OutputFolderWarning() const;

public slots:
    void CalculateClick();
    void PlotButtonClick();
    void PrintButtonClick();
    void SpecDumpCheckBoxClick(bool checked);
    void About1Click();
    void Help2Click();
    void Exit1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildMenu();
    void ConnectFieldHandlers();
    void ApplyFieldTexts(const FieldTexts& texts);
    void ApplyCheckBoxStates(const CheckBoxStates& boxes);
    bool RunFieldHandler(const FieldHandler& handler, const QLineEdit& field);
    void FieldLeft(const FieldHandler& handler, const QLineEdit& field, Qt::FocusReason reason);

    template <class Widget> Widget* Control(const char* name) const;

    StoredInputs& inputs_;
    CalculationState& calc_;
    const char separator_;
    HandlerGuard& guard_;
    PlotWindow* plotWindow_ = nullptr;
    std::unique_ptr<PrinterSelection> ownPrintDialog_;
    PrinterSelection* PrintDialog1 = nullptr;
    std::string diagnosticFolder_;
    QHash<const QObject*, const FieldHandler*> leaveHandlers_;
    // Set when a leave handler failed on the mouse press that moved the focus: the press itself
    // must then not reach the button, as the click that moved the focus has been refused.
    bool dropPendingPress_ = false;
};

} // namespace velq
