#pragma once
// The main window: five tabs of parameter and plot-setting fields, the density-matrix check boxes,
// the Print, Calculate and Plot buttons and the File and Help menus. It turns widget events into
// calls of the model and holds no arithmetic of its own.
#include <QHash>
#include <QList>
#include <QMainWindow>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calc/CalculationState.h"
#include "files/MeasuredSpectrum.h"
#include "gui/MessageBoxes.h"
#include "input/CheckBoxStates.h"
#include "input/Parameters.h"

class QAction;
class QLineEdit;

namespace velq {

class PlotWindow;
class PrinterSelection;
class FileDialogs;
struct FieldHandler;

// What the compare-and-fit window holds that the main window's commands must know of: the work that
// closing the program or opening another set would lose, and the measured spectrum an exported
// simulation is made for. The main window alone decides what to ask.
class CompanionWork {
public:
    virtual ~CompanionWork() = default;
    // Shows the companion window: what "Compare with Measured Spectrum..." does.
    virtual void ShowCompanion() = 0;
    // A single fit or a series fit runs; closing the program ends it.
    virtual bool AnyFitRunning() const = 0;
    // The series study (its spectra, temperatures, roles, bounds, ranges) changed since it was last
    // saved or opened.
    virtual bool SeriesModified() const = 0;
    // Saves the series study as Save Series does; false when the user cancelled. Throws as the
    // command does.
    virtual bool SaveSeries() = 0;
    // The ppm scale of the measured spectrum shown, if any.
    virtual std::optional<PpmScale> MeasuredScale() const = 0;
};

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

    // The file dialogs of the File menu: Qt's unless a test answers them.
    void SetFileDialogs(FileDialogs* dialogs) { fileDialogs_ = dialogs; }
    // The compare-and-fit window sets itself here while it exists (nullptr: none).
    void SetCompanion(CompanionWork* companion) { companion_ = companion; }
    // Open, Save and Save As with their shortcuts, for the program's other windows to offer too.
    QList<QAction*> ParameterFileActions() const;

    // The fields and boxes as a command reads them at the moment it runs.
    FieldTexts CurrentFieldTexts() const;
    CheckBoxStates CurrentCheckBoxStates() const;
    // The three plot texts as the fields show them.
    std::array<std::string, 3> CurrentPlotFieldTexts() const;
    // The values the field handlers have stored so far.
    const StoredInputs& Inputs() const { return inputs_; }
    char DecimalSeparator() const { return separator_; }

    // Puts each text into its parameter field and runs the field's handler as if the user had typed
    // it and left the field, so the near-zero rule and the error box behave as for typing.
    void EnterParameterTexts(const std::vector<std::pair<ParameterId, std::string>>& texts);
    // The window's fields, plot texts and boxes as a whole: set without any box's own message, then
    // each field handler runs once, as if the user had typed the value.
    void ApplyInputs(const FieldTexts& texts, const std::array<std::string, 3>& plotTexts, const CheckBoxStates& boxes);

    // Whether the Series page may take another study: asks, as closing does, when its study has not
    // been saved.
    bool MayReplaceSeries();

    // The parameter-set file the window was last opened from or saved to, and whether the inputs
    // changed since then.
    const std::string& ParameterFile() const { return parameterFile_; }
    bool InputsModified() const { return modified_; }

    // The texts shown by Help, About, How to Use VELQ and by ticking "Output Spectrum to csv file".
    static std::string AboutText();
    static std::string HelpText();
    static std::string GuideText();
    std::string OutputFolderWarning() const;

public slots:
    void CalculateClick();
    void PlotButtonClick();
    void PrintButtonClick();
    void SpecDumpCheckBoxClick(bool checked);
    void About1Click();
    void Help2Click();
    void GuideClick();
    void Exit1Click();
    void OpenParametersClick();
    void SaveParametersClick();
    void SaveParametersAsClick();
    void ExportSpectrumClick();
    void CompareClick();

signals:
    // A field handler stored a value, or a box changed: whatever follows the inputs live recomputes.
    void InputsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing the window or File > Exit: asks first when work would be lost.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BuildMenu();
    void ConnectFieldHandlers();
    void ApplyFieldTexts(const FieldTexts& texts);
    // Puts the texts into every field, none of their handlers running.
    void SetFieldTexts(const FieldTexts& texts, const std::array<std::string, 3>& plotTexts);
    void ApplyCheckBoxStates(const CheckBoxStates& boxes);
    bool RunFieldHandler(const FieldHandler& handler, const QLineEdit& field);
    void FieldLeft(const FieldHandler& handler, const QLineEdit& field, Qt::FocusReason reason);

    void SetModified(bool modified);
    void UpdateTitle();
    // The one place where the window takes a file as its parameter set: named in the title, the
    // inputs now equal to it.
    void SetCurrentFile(const std::string& file);

    // What is about to go: the window's inputs (Open), the Series page's study (Open Series), or the
    // program (closing).
    enum class Leaving { ForAnotherSet, ForAnotherSeries, Program };
    // Whether it may go: asks when the parameters or the series study changed since they were saved
    // (one question, Save / Discard / Cancel, naming what changed), and on closing when a fit runs;
    // Save saves each first. False when the user cancelled or a save did not happen.
    bool MaybeSave(Leaving leaving);
    // Each returns whether the set was saved; a field Calculate would refuse keeps it from saving.
    bool SaveParameters();
    bool SaveParametersAs();
    bool SaveParametersTo(const std::string& file);
    // Throws, naming the field, when a field holds a text Calculate would refuse, after bringing
    // that field's tab to the front and the focus into it.
    void RefuseUnreadableField(const std::string& command);
    // Shows the field's tab and puts the focus in it.
    void ShowField(const char* name);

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

    std::unique_ptr<FileDialogs> ownFileDialogs_;
    FileDialogs* fileDialogs_ = nullptr;
    CompanionWork* companion_ = nullptr;
    std::string parameterFile_;
    bool modified_ = false;
};

} // namespace velq
