#pragma once
// The "Series" page of the Compare and Fit window: spectra of one compound at several temperatures
// fitted together (fit/Series.h). A table of the spectra with their temperatures, the role of each
// fittable parameter (fixed, one value for the series, or one per spectrum) with optional bounds,
// the Eyring form, the fit on a worker thread with progress and Cancel, and the results: a table per
// temperature, the activation parameters, an Eyring plot and the measured and fitted spectrum at
// each temperature. The start values are the main window's fields, read when the fit starts. While
// the fit runs, what it read cannot be edited; a cancelled fit shows where it stood, not a result.
// Spectra are added several at once, through the dialog or dropped onto the page; each temperature
// comes from its file (##TEMPERATURE, ##$TE, acqus TE), the list, or is typed, in kelvin or with C,
// and the table says which. The study is modified from any change until it is saved or opened.
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fit/Series.h"
#include "gui/FitParameterTable.h"
#include "gui/FitSettings.h"
#include "gui/MessageBoxes.h"

class QCheckBox;
class QCustomPlot;
class QDragEnterEvent;
class QDropEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace velq {

class FileDialogs;
class FitRunPanel;
class MainWindow;
struct JobReply;

class SeriesView : public QWidget {
    Q_OBJECT

public:
    // The columns of the spectra table and the choices of a parameter's role, in the combo's order.
    enum SpectrumColumn {
        kFileColumn,
        kTemperatureColumn,
        kTemperatureSourceColumn, // where the temperature comes from
        kPointsColumn,
        kSpectrumColumnCount
    };
    // The source column's word for a temperature typed into the table.
    static constexpr const char* kTypedTemperature = "typed";
    enum Role {
        kFixed = FitParameterTable::kFixed,
        kShared = FitParameterTable::kVaried,
        kPerSpectrum = FitParameterTable::kPerSpectrum
    };

    SeriesView(MainWindow& main, HandlerGuard& guard, FileDialogs* dialogs, QWidget* parent = nullptr);
    ~SeriesView() override;

    void SetFileDialogs(FileDialogs* dialogs) { fileDialogs_ = dialogs; }

    // True from Fit Series until its result or its error is shown.
    bool FitRunning() const;
    // The last finished fit, if still shown (a change of the spectra clears it).
    const SeriesResult* LastResult() const { return result_.get(); }
    std::size_t SpectrumCount() const { return spectra_.size(); }
    QCustomPlot* EyringPlot() const { return eyringPlot_; }
    QCustomPlot* OverlayPlot() const { return overlayPlot_; }

    // The study (spectra, temperatures, roles, bounds, ranges, the Eyring box, Tc) changed since it
    // was last saved or opened, and holds a spectrum.
    bool Modified() const { return modified_ && !spectra_.empty(); }
    // Save Series: asks for the file and writes the list; false when the user cancelled. Throws
    // for a text of the page that cannot be read, before anything is written.
    bool SaveSeries();
    // Reads every spectrum at the paths (files or folders), then adds them in that order; a spectrum
    // that cannot be read adds none.
    void AddSpectra(const std::vector<std::string>& paths);

public slots:
    void AddClick();
    void RemoveClick();
    void MoveUpClick();
    void MoveDownClick();
    void FitClick();
    void CancelClick();
    void ExportClick();
    void ExportPlotClick();
    void SaveSeriesClick();
    void OpenSeriesClick();
    // Orders the rows by temperature, coldest first; rows without one go last in their order.
    void SortByTemperatureClick();

signals:
    // The study became modified, or was saved or opened.
    void ModifiedChanged(bool modified);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // One spectrum as read, its temperature in the table (typed or from its file).
    struct Spectrum {
        std::string path;
        std::vector<MeasuredPoint> measured;
        // The list's values of this spectrum's own ("RT", 0.02), kept as the list gave them.
        std::vector<std::pair<std::string, double>> own;
    };

    void BuildControls();
    void BuildParameterTable();
    void BuildPlots();
    void AddRow(const std::string& path, std::vector<MeasuredPoint> measured, std::optional<double> temperature,
                const std::string& temperatureSource);
    void MoveRow(int from, int to);
    // The row's temperature in kelvin, none when its cell is empty. Throws FitError naming the row
    // for a text that is not a temperature.
    std::optional<double> TemperatureOfRow(int row) const;
    void SetModified(bool modified);
    SeriesRequest BuildRequest() const;
    void ShowResult(const JobReply& reply);
    // A result that is the fit's: not one that was cancelled on its way.
    bool FinalResult() const;
    void ShowResultTable();
    void ShowSummary();
    void ShowEyringPlot();
    void ShowOverlays();
    void ClearResult();
    void LockChoices(bool running);
    void UpdateButtons();

    MainWindow& main_;
    HandlerGuard& guard_;
    const char separator_;
    FileDialogs* fileDialogs_;

    std::vector<Spectrum> spectra_;
    std::shared_ptr<const SeriesResult> result_;
    FitSettings* settings_ = nullptr;
    FitRunPanel* fitRun_ = nullptr;
    bool modified_ = false;
    bool announcedModified_ = false; // what ModifiedChanged last said

    QTableWidget* spectraTable_ = nullptr;
    FitParameterTable* parameterTable_ = nullptr;
    QCheckBox* eyringBox_ = nullptr;
    QLineEdit* rangesEdit_ = nullptr;
    QLineEdit* coalescenceEdit_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* upButton_ = nullptr;
    QPushButton* downButton_ = nullptr;
    QPushButton* sortButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* exportPlotButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QTableWidget* resultTable_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QCustomPlot* eyringPlot_ = nullptr;
    QCustomPlot* overlayPlot_ = nullptr;
};

} // namespace velq
