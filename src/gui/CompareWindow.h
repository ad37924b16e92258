#pragma once
// The "Compare and Fit" window: a measured spectrum (any form the readers know, opened through the
// dialog or dropped onto the window) under the simulation at the main window's parameters, which follows every stored
// edit live; a least-squares fit of chosen parameters within optional bounds and frequency ranges, with progress and
// Cancel; and the fitted values put back into the main window's fields on request, with the sweep moved to the measured
// range if the user agrees. Nothing else here changes the main window, and every handler runs in the
// program's guard, so an error shows in the error box.
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/MeasuredSpectrum.h"
#include "fit/Comparison.h"
#include "fit/FitTexts.h"
#include "gui/FitParameterTable.h"
#include "gui/FitSettings.h"
#include "gui/MainWindow.h"
#include "gui/MessageBoxes.h"
#include "text/NumberText.h"

class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QCPAxisRect;
class QCPItemRect;
class QCPGraph;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;

namespace velq {

class FileDialogs;
class FitRunPanel;
class SeriesView;
class Worker;
struct JobReply;

class CompareWindow : public QWidget, private CompanionWork {
    Q_OBJECT

public:
    // The columns of the parameter table; the role column is the "Vary" box.
    static constexpr int kNameColumn = FitParameterTable::kNameColumn;
    static constexpr int kCurrentColumn = FitParameterTable::kCurrentColumn;
    static constexpr int kVaryColumn = FitParameterTable::kRoleColumn;
    static constexpr int kLowerColumn = FitParameterTable::kLowerColumn;
    static constexpr int kUpperColumn = FitParameterTable::kUpperColumn;
    static constexpr int kFittedColumn = FitParameterTable::kFittedColumn;

    // A window of its own (not closing the program when the main window closes, nor kept open by
    // it), following `main`'s inputs: what `main`'s "Compare with Measured Spectrum..." opens, with
    // `main`'s parameter-file commands and their shortcuts.
    CompareWindow(MainWindow& main, HandlerGuard& guard, QWidget* parent = nullptr);
    ~CompareWindow() override;

    // Shows the window beside the main window, as large as the screen's room there allows, or
    // raises it where it is when it is open already.
    void ShowBesideMainWindow();

    // The dialog that "Open Measured Spectrum..." asks: Qt's unless a test answers it.
    void SetFileDialogs(FileDialogs* dialogs);

    // The measured spectrum shown, if any.
    const std::optional<MeasuredSpectrum>& Spectrum() const { return spectrum_; }
    // True from a recompute request until its curve (or its failure) is shown.
    bool SimulationPending() const { return shownGeneration_ != requestedGeneration_; }
    // True from Fit until its result or its error is shown.
    bool FitRunning() const;
    // A single fit or a series fit runs.
    bool AnyFitRunning() const override;
    // The last finished fit, if it is still shown (a new file clears it).
    const FitResult* LastFit() const { return fit_.get(); }
    // Whether the frequency axis is in ppm (the spectrometer's scale, from the file).
    bool PpmAxis() const;
    // Reads the spectrum at path (a file or a folder) and shows it, as Open and a drop do; a file
    // that cannot be read leaves the window as it was.
    void OpenSpectrum(const std::string& path);
    QCustomPlot* Plot() const { return plot_; }
    // The "Series" page: spectra at several temperatures fitted together.
    SeriesView* Series() const { return series_; }

public slots:
    void OpenClick();
    void FitClick();
    void CancelClick();
    void UseFittedClick();
    void ResetViewClick();
    void PpmAxisClick(bool checked);
    // The main window stored a value or a box changed.
    void MainInputsChanged();

signals:
    // A new simulated curve (or the failure of the newest request) is shown.
    void SimulationShown();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // One file or folder dropped onto the window opens it, as Open does.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // What the main window asks of this window (CompanionWork).
    void ShowCompanion() override { ShowBesideMainWindow(); }
    bool SeriesModified() const override;
    bool SaveSeries() override;
    std::optional<PpmScale> MeasuredScale() const override;

    void BuildControls();
    void BuildPlot();

    // Reads the main window's fields and boxes again and recomputes when they differ from what the
    // window shows: an edit typed there but not yet stored is picked up too.
    void FollowMainWindow();
    void RequestSimulation();
    void ShowSimulation(const JobReply& reply);
    void ShowFitResult(const JobReply& reply);
    // After Use Fitted Values: asks to set the sweep to the measured range when it does not cover it.
    void OfferMeasuredSweep();
    void ShowFileInfo();
    void ShowFitSummary();
    void ClearFit();
    void LockChoices(bool running);
    // Puts every curve into its graph with the keys in the axis unit (Hz or ppm).
    void SetGraphData();
    void ShowFitRanges();
    // Sets the frequency axis to the unit the ppm box chooses, keeping the range shown and the fit
    // ranges typed.
    void ApplyAxisUnit();
    void ShowCursorReadout(QMouseEvent* event);
    void UpdateButtons();
    FitRequest BuildFitRequest() const;
    // The scale the ppm box chooses: the file's, when ticked; none for Hz.
    std::optional<PpmScale> ChosenAxisScale() const;
    // A frequency in the axis unit the graphs hold now, and back.
    double KeyOf(double hz) const;
    double HzOfKey(double key) const;
    // The fit ranges as typed, in the axis unit, converted to Hz. Throws ConversionError.
    std::vector<FrequencyRange> FitRangesInHz() const;

    MainWindow& main_;
    HandlerGuard& guard_;
    const char separator_;
    std::unique_ptr<FileDialogs> ownFileDialogs_;
    FileDialogs* fileDialogs_ = nullptr;

    std::optional<MeasuredSpectrum> spectrum_;
    std::shared_ptr<const SortedSpectrum> sorted_;
    SimulatedCurve simulation_;
    std::shared_ptr<const FitResult> fit_;

    Worker* live_ = nullptr;
    quint64 requestedGeneration_ = 0;
    quint64 shownGeneration_ = 0;
    // The inputs changed while the window was hidden: recompute when it is shown again.
    bool simulationStale_ = false;
    // The main window's fields and boxes as the window last read them.
    FieldTexts followedTexts_;
    CheckBoxStates followedBoxes_;
    // The ppm scale of the frequency axis as the graphs and the fit ranges hold it now; none: Hz.
    std::optional<PpmScale> axisScale_;
    // The view is set to the data once the first curve of a new file is there.
    bool resetViewOnCurve_ = false;

    QPushButton* openButton_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QCheckBox* ppmBox_ = nullptr;
    QLabel* readout_ = nullptr;
    QPlainTextEdit* fileInfo_ = nullptr;
    QCustomPlot* plot_ = nullptr;
    QCPAxisRect* residualRect_ = nullptr;
    QCPGraph* measuredGraph_ = nullptr;
    QCPGraph* simulationGraph_ = nullptr;
    QCPGraph* fitGraph_ = nullptr;
    QCPGraph* residualGraph_ = nullptr;
    QList<QCPItemRect*> rangeItems_;
    QLabel* simulationStatus_ = nullptr;
    FitParameterTable* table_ = nullptr;
    QLineEdit* rangesEdit_ = nullptr;
    QLabel* rangesLabel_ = nullptr;
    FitSettings* settings_ = nullptr;
    FitRunPanel* fitRun_ = nullptr;
    QPushButton* useButton_ = nullptr;
    QPlainTextEdit* results_ = nullptr;
    QPlainTextEdit* warnings_ = nullptr; // what the fit warns of, beside its results
    SeriesView* series_ = nullptr;
};

} // namespace velq
