/*
 * Keeps a page on which spectra taken at several temperatures are gathered, fitted together and
 * shown with their results. Row k of the spectra table and spectra_[k] describe the same spectrum,
 * so adding, removing, moving, sorting and opening change both in step. A fit starts from
 * BuildRequest, which copies the table, the page's choices and the main window's fields into a
 * request for the run panel; the panel's end signal brings the reply to ShowResult, which stores
 * it in result_ and fills the table, the summary and the plots from there. Changing the spectra,
 * their temperatures or the parameter choices drops result_ through ClearResult. Code that writes
 * table cells itself blocks the table's signals first, because the change handler takes an edit of
 * a temperature cell for the user's typing.
 */
#include "gui/SeriesView.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "files/MeasuredSpectrum.h"
#include "files/SafeFile.h"
#include "files/SeriesList.h"
#include "fit/FitError.h"
#include "fit/FitTexts.h"
#include "fit/SeriesTable.h"
#include "gui/FileDialogs.h"
#include "gui/FitRunPanel.h"
#include "gui/MainWindow.h"
#include "paint/PlotPainting.h"
#include "text/NumberText.h"

namespace velq {

namespace {

constexpr const char* kListFilter = "Series lists (*.txt *.lst);;All files (*)";
constexpr const char* kTableFilter = "Tab-separated text (*.tsv *.txt);;All files (*)";
constexpr const char* kPdfFilter = "PDF (*.pdf);;All files (*)";
constexpr double kJoulesPerKilojoule = 1000;
// The overlays: two panels a row, each this high.
constexpr int kOverlayColumns = 2;
constexpr int kOverlayPanelHeight = 190;
// Significant digits of the temperatures, residuals and chi-square the results show.
constexpr int kShownDigits = 6;

const QColor kMeasuredColour(0, 0, 0);
const QColor kFittedColour(0, 0, 255);

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// Leaves out Qt::ItemIsEditable but keeps the cell selectable, so that a click on it still selects
// its row. The caller hands the item to a table with setItem, which then owns it.
QTableWidgetItem* ReadOnlyItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Pairs the two arrays by index. The loop runs over the frequencies, so intensity must be at least
// as long as frequency.
std::vector<MeasuredPoint> PointsOf(const MeasuredSpectrum& spectrum)
{
    std::vector<MeasuredPoint> points;
    for (std::size_t k = 0; k < spectrum.frequency.size(); ++k)
        points.push_back(MeasuredPoint{spectrum.frequency[k], spectrum.intensity[k]});
    return points;
}

// The local files and folders a drag carries; empty when it carries anything else.
std::vector<std::string> DroppedPaths(const QMimeData* mime)
{
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        // One foreign address refuses the whole drag: three local files together with one web link
        // give an empty list, not three paths.
        if (!url.isLocalFile())
            return {};
        paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

} // namespace

SeriesView::SeriesView(MainWindow& main, HandlerGuard& guard, FileDialogs* dialogs, QWidget* parent)
    : QWidget(parent), main_(main), guard_(guard), separator_(main.DecimalSeparator()), fileDialogs_(dialogs)
{
    setObjectName("SeriesView");
    // Spectra dropped from the desktop's file manager are added as Add adds them.
    setAcceptDrops(true);
    BuildControls();
    // The signal connected next tells of later changes, so the values the main window holds
    // already are fetched once here. BuildControls must have run before, since it creates
    // parameterTable_.
    parameterTable_->ShowCurrentValues(main_.CurrentFieldTexts());
    connect(&main_, &MainWindow::InputsChanged, this,
            [this] { guard_.Run([&] { parameterTable_->ShowCurrentValues(main_.CurrentFieldTexts()); }); });
    UpdateButtons();
}

SeriesView::~SeriesView()
{
    // The fit under way stops at its next iteration before the widgets it reports to go.
    delete fitRun_;
}

bool SeriesView::FitRunning() const
{
    return fitRun_->Running();
}

void SeriesView::BuildControls()
{
    spectraTable_ = new QTableWidget(0, kSpectrumColumnCount);
    spectraTable_->setObjectName("SeriesSpectraTable");
    spectraTable_->setHorizontalHeaderLabels({"File", "Temperature (K)", "T from", "Points"});
    spectraTable_->horizontalHeaderItem(kTemperatureColumn)
        ->setToolTip("In kelvin, or in degrees Celsius with C after it (26.85C), as a series list takes it");
    spectraTable_->horizontalHeaderItem(kTemperatureSourceColumn)
        ->setToolTip("Where the temperature comes from: the file's ##TEMPERATURE or ##$TE, Bruker's acqus TE, the "
                     "series list, or typed");
    spectraTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    spectraTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    spectraTable_->horizontalHeader()->setSectionResizeMode(kFileColumn, QHeaderView::Stretch);
    spectraTable_->verticalHeader()->setVisible(false);
    connect(spectraTable_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // A new temperature makes the results shown those of another series, and is the user's.
        if (item->column() != kTemperatureColumn)
            return;
        guard_.Run([&] {
            {
                // Writing the source cell raises itemChanged as well; the blocker keeps that from
                // entering this handler again. Typing 26.85C sets the source to kTypedTemperature,
                // by which SaveSeries later knows to write the temperature into the list; emptying
                // the cell empties the source too.
                const QSignalBlocker blocker(spectraTable_);
                spectraTable_->item(item->row(), kTemperatureSourceColumn)
                    ->setText(item->text().trimmed().isEmpty() ? QString() : QString::fromLatin1(kTypedTemperature));
            }
            ClearResult();
            SetModified(true);
        });
    });
    connect(spectraTable_, &QTableWidget::itemSelectionChanged, this, [this] { guard_.Run([&] { UpdateButtons(); }); });

    // The object name identifies the button independently of its caption. The slots connected here
    // are plain members that receive no guard from this helper, so each of them opens guard_.Run
    // itself.
    const auto button = [this](const char* text, const char* name, void (SeriesView::*slot)()) {
        auto* b = new QPushButton(QString::fromUtf8(text));
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    addButton_ = button("Add\u2026", "SeriesAddButton", &SeriesView::AddClick);
    removeButton_ = button("Remove", "SeriesRemoveButton", &SeriesView::RemoveClick);
    upButton_ = button("Move Up", "SeriesUpButton", &SeriesView::MoveUpClick);
    downButton_ = button("Move Down", "SeriesDownButton", &SeriesView::MoveDownClick);
    sortButton_ = button("Sort by T", "SeriesSortButton", &SeriesView::SortByTemperatureClick);
    sortButton_->setToolTip("Order the spectra by temperature, coldest first");
    openButton_ = button("Open Series\u2026", "SeriesOpenButton", &SeriesView::OpenSeriesClick);
    saveButton_ = button("Save Series\u2026", "SeriesSaveButton", &SeriesView::SaveSeriesClick);
    exportButton_ = button("Export Results\u2026", "SeriesExportButton", &SeriesView::ExportClick);
    exportPlotButton_ = button("Export Plot PDF\u2026", "SeriesExportPlotButton", &SeriesView::ExportPlotClick);

    auto* listButtons = new QHBoxLayout;
    for (QPushButton* b : {addButton_, removeButton_, upButton_, downButton_, sortButton_})
        listButtons->addWidget(b);
    listButtons->addStretch(1);
    listButtons->addWidget(openButton_);
    listButtons->addWidget(saveButton_);

    // The three choices stand in the order of FitParameterTable::Role. SaveSeries indexes
    // kRoleOfIndex with the same numbers, so a role added or moved here has to be added or moved
    // there too.
    parameterTable_ = new FitParameterTable("Role", {"fixed", "shared", "per spectrum"}, "SeriesRole", separator_);
    parameterTable_->setObjectName("SeriesParameterTable");
    // The usual series: the coupling and the shift difference one for all, the exchange time
    // (bounded below by zero) one per temperature.
    parameterTable_->SetRole(ParameterId::AJB, FitParameterTable::kVaried);
    parameterTable_->SetRole(ParameterId::DELTA, FitParameterTable::kVaried);
    parameterTable_->SetRole(ParameterId::RT, FitParameterTable::kPerSpectrum);
    parameterTable_->SetBounds(ParameterId::RT, "0", "");
    // Connected after the preset roles and bounds above, so that filling in the defaults does not
    // count as a change by the user.
    connect(parameterTable_, &FitParameterTable::ChoicesChanged, this, [this] {
        guard_.Run([&] {
            ClearResult();
            SetModified(true);
        });
    });
    eyringBox_ = new QCheckBox(QString::fromUtf8("Eyring form (fit \u0394H\u2021, \u0394S\u2021)"));
    eyringBox_->setObjectName("SeriesEyringBox");
    eyringBox_->setToolTip("RT at each temperature from the activation enthalpy and entropy, which are fitted "
                           "instead; RT's role is then ignored");
    rangesEdit_ = new QLineEdit;
    rangesEdit_->setObjectName("SeriesRangesEdit");
    rangesEdit_->setPlaceholderText("all points; e.g. -40:-5 5:40");
    rangesEdit_->setToolTip("Fit only the points in these frequency ranges, low:high in Hz, separated by blanks");
    auto* rangesRow = new QHBoxLayout;
    rangesRow->addWidget(new QLabel("Fit ranges (Hz):"));
    rangesRow->addWidget(rangesEdit_, 1);
    coalescenceEdit_ = new QLineEdit;
    coalescenceEdit_->setObjectName("SeriesCoalescenceEdit");
    coalescenceEdit_->setPlaceholderText("estimated");
    coalescenceEdit_->setToolTip(QString::fromUtf8(
        "Where \u0394G\u2021 is reported besides 298.15 K, in kelvin; empty: where k = \u03c0 |DELTA| / \u221a2"));
    coalescenceEdit_->setMaximumWidth(110);
    // The rest of the study: each edit makes it differ from the list it was saved to.
    connect(eyringBox_, &QCheckBox::toggled, this, [this] { SetModified(true); });
    connect(rangesEdit_, &QLineEdit::textChanged, this, [this] { SetModified(true); });
    connect(coalescenceEdit_, &QLineEdit::textChanged, this, [this] { SetModified(true); });
    rangesRow->addWidget(new QLabel("Tc (K):"));
    rangesRow->addWidget(coalescenceEdit_);

    settings_ = new FitSettings("Series", false);
    fitRun_ = new FitRunPanel("Series", separator_);
    fitRun_->AddButton(exportButton_);
    fitRun_->AddButton(exportPlotButton_);
    // The three signals of a run: FitClicked builds and starts the fit, RunningChanged locks the
    // inputs while it runs and frees them afterwards, and Ended hands over the reply. ShowResult
    // is called inside the guard, so an error raised while the reply is taken out or shown ends in
    // the error box and not in Qt's event loop.
    connect(fitRun_, &FitRunPanel::FitClicked, this, &SeriesView::FitClick);
    connect(fitRun_, &FitRunPanel::Ended, this,
            [this](const JobReply& reply) { guard_.Run([&] { ShowResult(reply); }); });
    connect(fitRun_, &FitRunPanel::RunningChanged, this, &SeriesView::LockChoices);

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel("Spectra:"));
    // The stretch factors 2 and 3 share the spare height between the two tables: of 100 extra
    // pixels about 40 go to the spectra and 60 to the parameters, while the rows of controls keep
    // their height.
    leftLayout->addWidget(spectraTable_, 2);
    leftLayout->addLayout(listButtons);
    leftLayout->addWidget(parameterTable_, 3);
    leftLayout->addWidget(eyringBox_);
    leftLayout->addLayout(rangesRow);
    leftLayout->addWidget(settings_);
    leftLayout->addWidget(fitRun_);

    resultTable_ = new QTableWidget;
    resultTable_->setObjectName("SeriesResultTable");
    resultTable_->verticalHeader()->setVisible(false);
    resultTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    summary_ = new QPlainTextEdit;
    summary_->setObjectName("SeriesSummary");
    summary_->setReadOnly(true);
    auto* resultsPage = new QSplitter(Qt::Vertical);
    resultsPage->addWidget(resultTable_);
    resultsPage->addWidget(summary_);

    // Creates eyringPlot_ and overlayPlot_, which the scroll area and the tabs below take in, so
    // it has to come before them.
    BuildPlots();
    auto* overlayScroll = new QScrollArea;
    // The plot follows the width and height of the visible area but does not shrink below its
    // minimum height. ShowOverlays raises that minimum with the number of panel rows, and this is
    // what makes the page scroll.
    overlayScroll->setWidgetResizable(true);
    overlayScroll->setWidget(overlayPlot_);

    auto* results = new QTabWidget;
    results->setObjectName("SeriesResultTabs");
    results->addTab(resultsPage, "Results");
    results->addTab(eyringPlot_, "Eyring Plot");
    results->addTab(overlayScroll, "Spectra");

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(left);
    splitter->addWidget(results);
    splitter->setSizes({520, 700});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
}

// The order of creation matters, because ShowEyringPlot fetches the parts by index. The plottables
// are the points (0), the error bars (1) and the line (2); error bars are no graph, so among the
// graphs the points are 0 and the line is 1.
void SeriesView::BuildPlots()
{
    eyringPlot_ = new QCustomPlot;
    eyringPlot_->setObjectName("EyringPlot");
    eyringPlot_->setMinimumSize(320, 260);
    eyringPlot_->xAxis->setLabel("1/T (1/K)");
    eyringPlot_->yAxis->setLabel("ln(k h / (kB T))");
    QCPGraph* points = eyringPlot_->addGraph();
    points->setName("Rates");
    points->setLineStyle(QCPGraph::lsNone);
    points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, Qt::black, Qt::white, 7));
    auto* bars = new QCPErrorBars(eyringPlot_->xAxis, eyringPlot_->yAxis);
    bars->setName("Rate errors");
    // The bars carry error sizes alone and take their positions from the points with the same
    // index, so both need data of the same length and order.
    bars->setDataPlottable(points);
    bars->removeFromLegend();
    QCPGraph* line = eyringPlot_->addGraph();
    line->setName("Eyring line");
    line->setPen(QPen(kFittedColour, 1.5));
    eyringPlot_->legend->setVisible(true);
    eyringPlot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);

    overlayPlot_ = new QCustomPlot;
    overlayPlot_->setObjectName("SeriesOverlayPlot");
    // Removes the default axis rectangle, since ShowOverlays makes one per spectrum. The plot's
    // own xAxis and yAxis go with it, so code that draws here has to use the axes of its panel's
    // rectangle.
    overlayPlot_->plotLayout()->clear();
}

// AddSpectra opens the guard a second time inside this run. The guard counts its depth, so it
// still reports a running handler until the outer run ends, and an error in reading is shown once,
// by the inner one. An empty choice adds nothing.
void SeriesView::AddClick()
{
    guard_.Run([&] { AddSpectra(fileDialogs_->ChooseSpectraToOpen(this, "Add Spectra to the Series", true)); });
}

// Has its own guard because dropEvent calls it without one. The check for a running fit is
// repeated here, so that both ways in, the button and the drop, are covered.
void SeriesView::AddSpectra(const std::vector<std::string>& paths)
{
    guard_.Run([&] {
        if (fitRun_->Running())
            return;
        // Every spectrum read before the table changes: one that fails adds none (its message names it).
        std::vector<MeasuredSpectrum> read;
        for (const std::string& path : paths)
            read.push_back(ReadMeasuredSpectrum(path));
        for (std::size_t k = 0; k < read.size(); ++k) {
            const std::optional<Temperature>& temperature = read[k].meta.temperature;
            AddRow(paths[k], PointsOf(read[k]),
                   temperature ? std::optional<double>(temperature->InKelvin()) : std::nullopt,
                   temperature ? temperature->source : std::string());
        }
    });
}

void SeriesView::dragEnterEvent(QDragEnterEvent* event)
{
    // Without acceptance here Qt sends no drop for this drag, so the pointer already shows that
    // nothing can be added while a fit runs.
    if (!DroppedPaths(event->mimeData()).empty() && !fitRun_->Running())
        event->acceptProposedAction();
}

void SeriesView::dropEvent(QDropEvent* event)
{
    const std::vector<std::string> paths = DroppedPaths(event->mimeData());
    if (paths.empty())
        return;
    event->acceptProposedAction();
    AddSpectra(paths);
}

// Appends one table row and one element of spectra_, which keeps their indices equal. The new
// element has no values in own; OpenSeriesClick fills those in after the call. Without a
// temperature the source cell stays empty, whatever temperatureSource says.
void SeriesView::AddRow(const std::string& path, std::vector<MeasuredPoint> measured, std::optional<double> temperature,
                        const std::string& temperatureSource)
{
    const int row = spectraTable_->rowCount();
    // Setting an item raises itemChanged. Unblocked, the temperature cell would run the handler
    // that marks it as typed, and that handler writes to the source cell, which does not exist yet
    // at that moment.
    const QSignalBlocker blocker(spectraTable_);
    spectraTable_->insertRow(row);
    auto* file = ReadOnlyItem(QFileInfo(Text(path)).fileName());
    file->setToolTip(Text(path));
    spectraTable_->setItem(row, kFileColumn, file);
    auto* t = new QTableWidgetItem(temperature ? Text(FormatGeneral15(*temperature, separator_)) : QString());
    if (!temperature)
        t->setToolTip("The file gives no temperature: type it in kelvin, or in degrees Celsius with C after it");
    spectraTable_->setItem(row, kTemperatureColumn, t);
    spectraTable_->setItem(row, kTemperatureSourceColumn,
                           ReadOnlyItem(temperature ? Text(temperatureSource) : QString()));
    spectraTable_->setItem(row, kPointsColumn, ReadOnlyItem(QString::number(measured.size())));
    spectra_.push_back(Spectrum{path, std::move(measured), {}});
    ClearResult();
    SetModified(true);
    UpdateButtons();
}

// Tells an empty cell from an unreadable one: empty gives nullopt, unreadable text throws a
// FitError that names the row counted from 1 and its file. What a missing temperature means is
// left to the callers: BuildRequest refuses it, the sort puts it last and SaveSeries writes none.
std::optional<double> SeriesView::TemperatureOfRow(int row) const
{
    const std::string text = spectraTable_->item(row, kTemperatureColumn)->text().trimmed().toStdString();
    if (text.empty())
        return std::nullopt;
    // The rule of the series list, so that what the table takes the list takes too.
    const std::optional<double> kelvin = ParseSeriesTemperature(text);
    if (!kelvin)
        throw FitError("Spectrum " + std::to_string(row + 1) + " (" +
                       spectraTable_->item(row, kFileColumn)->text().toStdString() + "): '" + text +
                       "' is not a temperature (" + std::string(kSeriesTemperatureForm) + ")");
    return kelvin;
}

// Call this after spectra_ has been changed, because it asks Modified() afresh and compares the
// answer with the one last announced. Setting the same state twice emits nothing.
void SeriesView::SetModified(bool modified)
{
    modified_ = modified;
    // Told once per change of what Modified() says, the last spectrum's removal too.
    if (Modified() != announcedModified_) {
        // Stored before the signal goes out, so that a slot which comes back into SetModified
        // finds the new state and does not announce it again.
        announcedModified_ = Modified();
        emit ModifiedChanged(announcedModified_);
    }
}

// Sorts pairs of temperature and old row, then rebuilds the table and spectra_ in that order. With
// 320 K, no temperature and 280 K in rows 0, 1 and 2 the order becomes 2, 0, 1: coldest first and
// the unknown one last.
void SeriesView::SortByTemperatureClick()
{
    guard_.Run([&] {
        if (fitRun_->Running())
            return;
        const int count = static_cast<int>(spectra_.size());
        std::vector<std::pair<std::optional<double>, int>> order;
        // All temperatures are read before a cell moves, so an unreadable one throws while the
        // table and spectra_ are still untouched.
        for (int row = 0; row < count; ++row)
            order.emplace_back(TemperatureOfRow(row), row);
        // A missing temperature is never less than another and each known one is less than a
        // missing one, which makes a valid ordering. Two missing or two equal temperatures count
        // as equal, and the stable sort leaves them in their present order.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first && (!b.first || *a.first < *b.first); });
        bool moved = false;
        std::vector<std::vector<QTableWidgetItem*>> rows(static_cast<std::size_t>(count));
        std::vector<Spectrum> spectra;
        const QSignalBlocker blocker(spectraTable_);
        // The whole table is emptied first, because setItem deletes the item it finds in a cell.
        // Filling row 0 while the old items were still in place would destroy some that are needed
        // further down. Between takeItem and setItem the pointers in rows are the sole hold on the
        // items.
        for (int row = 0; row < count; ++row)
            for (int column = 0; column < kSpectrumColumnCount; ++column)
                rows[static_cast<std::size_t>(row)].push_back(spectraTable_->takeItem(row, column));
        for (int row = 0; row < count; ++row) {
            const int from = order[static_cast<std::size_t>(row)].second;
            // Becomes true once a row comes from another place. Sorting a series that is already
            // in order therefore keeps the fit's result and does not mark the series as changed.
            moved = moved || from != row;
            for (int column = 0; column < kSpectrumColumnCount; ++column)
                spectraTable_->setItem(row, column,
                                       rows[static_cast<std::size_t>(from)][static_cast<std::size_t>(column)]);
            // Each old index occurs once in order, so each element is moved from once.
            spectra.push_back(std::move(spectra_[static_cast<std::size_t>(from)]));
        }
        spectra_ = std::move(spectra);
        if (moved) {
            ClearResult();
            SetModified(true);
        }
        UpdateButtons();
    });
}

// The table's signals are not blocked here, so removing the row may call UpdateButtons while
// spectra_ still holds the old count. The call at the end, after the erase, sets the buttons to
// the final state. With no current row the index is -1 and nothing happens.
void SeriesView::RemoveClick()
{
    guard_.Run([&] {
        const int row = spectraTable_->currentRow();
        if (row < 0 || row >= static_cast<int>(spectra_.size()))
            return;
        spectraTable_->removeRow(row);
        spectra_.erase(spectra_.begin() + row);
        ClearResult();
        SetModified(true);
        UpdateButtons();
    });
}

// MoveRow checks the range. At the top row the target is -1, and with no current row the call is
// from -1 to -2; both are refused without a message.
void SeriesView::MoveUpClick()
{
    guard_.Run([&] { MoveRow(spectraTable_->currentRow(), spectraTable_->currentRow() - 1); });
}

void SeriesView::MoveDownClick()
{
    guard_.Run([&] { MoveRow(spectraTable_->currentRow(), spectraTable_->currentRow() + 1); });
}

// Exchanges two rows, cells and data alike; an index outside the series makes it do nothing. The
// current cell follows the moved spectrum, so that repeated clicks carry the same one further.
void SeriesView::MoveRow(int from, int to)
{
    const int count = static_cast<int>(spectra_.size());
    if (from < 0 || to < 0 || from >= count || to >= count)
        return;
    const QSignalBlocker blocker(spectraTable_);
    for (int column = 0; column < kSpectrumColumnCount; ++column) {
        // Both items are taken out before either is put back, since setItem deletes an item still
        // in its cell.
        QTableWidgetItem* a = spectraTable_->takeItem(from, column);
        QTableWidgetItem* b = spectraTable_->takeItem(to, column);
        spectraTable_->setItem(from, column, b);
        spectraTable_->setItem(to, column, a);
    }
    std::swap(spectra_[static_cast<std::size_t>(from)], spectra_[static_cast<std::size_t>(to)]);
    // The blocker is still in force, so this raises no itemSelectionChanged; the buttons are
    // brought up to date by the UpdateButtons call below.
    spectraTable_->setCurrentCell(to, kFileColumn);
    ClearResult();
    SetModified(true);
    UpdateButtons();
}

// Collects everything the fit needs into one value and changes nothing on the page. An empty
// series, a missing or unreadable temperature or a text that cannot be parsed throws, and the
// guard around FitClick shows the message.
SeriesRequest SeriesView::BuildRequest() const
{
    if (spectra_.empty())
        throw FitError("Add the spectra of the series before fitting");
    SeriesRequest request;
    for (std::size_t s = 0; s < spectra_.size(); ++s) {
        const int row = static_cast<int>(s);
        SeriesSpectrum spectrum;
        spectrum.name = spectraTable_->item(row, kFileColumn)->text().toStdString();
        const std::optional<double> temperature = TemperatureOfRow(row);
        if (!temperature)
            throw FitError("Spectrum " + std::to_string(s + 1) + " (" + spectrum.name +
                           ") has no temperature: type it in kelvin into the table before fitting");
        spectrum.temperature = *temperature;
        spectrum.temperatureSource = spectraTable_->item(row, kTemperatureSourceColumn)->text().toStdString();
        // Copied and not moved, because spectra_ has to keep the points for the next fit.
        spectrum.measured = spectra_[s].measured;
        spectrum.own = spectra_[s].own;
        request.spectra.push_back(std::move(spectrum));
    }
    request.start = ParametersOfFields(main_.CurrentFieldTexts(), separator_);
    request.boxes = main_.CurrentCheckBoxStates();
    request.eyring = eyringBox_->isChecked();
    // Fixed parameters go into neither list and are represented by their start value alone. With
    // the roles preset in BuildControls, AJB and DELTA go to shared and RT to perSpectrum;
    // checking the Eyring box leaves RT out whatever its role.
    for (int row = 0; row < parameterTable_->rowCount(); ++row) {
        const FitParameterTable::Role role = parameterTable_->RoleOf(row);
        // In the Eyring form RT follows from the activation parameters.
        if (role == FitParameterTable::kFixed || (request.eyring && FitParameterTable::IdOfRow(row) == ParameterId::RT))
            continue;
        (role == FitParameterTable::kVaried ? request.shared : request.perSpectrum)
            .push_back(parameterTable_->Varied(row));
    }
    request.ranges = ParseFitRanges(rangesEdit_->text().toStdString(), separator_);
    // An empty field leaves the request's coalescence temperature unset, which is the case the
    // field's placeholder calls estimated.
    const std::string coalescence = coalescenceEdit_->text().trimmed().toStdString();
    if (!coalescence.empty())
        request.coalescenceTemperature = static_cast<double>(ParseReal(coalescence, separator_));
    request.decimalSeparator = separator_;
    settings_->ApplyTo(request.control);
    // Here rather than on the worker: a typing slip in the table shows at once.
    CheckSeriesTemperatures(request);
    return request;
}

void SeriesView::FitClick()
{
    guard_.Run([&] {
        if (fitRun_->Running())
            return;
        // Built before the old result is cleared, so that a slip in the input shows its error and
        // leaves the previous result on the page.
        SeriesRequest request = BuildRequest();
        ClearResult();
        // Reported at every iteration of each stage (an Eyring fit first fits the rates per spectrum).
        fitRun_->StartFit(std::move(request), &FitSeries);
        UpdateButtons();
    });
}

// Requests the stop and leaves the page alone. A reply whose termination is Cancelled passes
// through ShowResult like any other, which shows where the fit stood.
void SeriesView::CancelClick()
{
    guard_.Run([&] { fitRun_->Cancel(); });
}

void SeriesView::ShowResult(const JobReply& reply)
{
    // Has to come first, since the Show methods below read result_. If taking the result throws,
    // the assignment does not happen and the page stays cleared, as FitClick left it.
    result_ = fitRun_->TakeResult<SeriesResult>(reply);
    parameterTable_->ShowFittedValues(FinalResult() ? result_->shared : std::vector<FittedValue>{});
    ShowResultTable();
    ShowSummary();
    ShowEyringPlot();
    ShowOverlays();
    UpdateButtons();
}

// False both without a result and with a cancelled one; any other way of ending counts as final.
// The exports, the error values, the fitted column and the Eyring line depend on it, while the
// result table and the overlays show a cancelled fit too.
bool SeriesView::FinalResult() const
{
    return result_ && result_->termination != FitTermination::Cancelled;
}

// Runs at the start and at the end of a fit. The text fields become read-only and not disabled, so
// that their contents can still be selected and copied during the run.
void SeriesView::LockChoices(bool running)
{
    const bool editable = !running;
    parameterTable_->SetChoicesEditable(editable);
    eyringBox_->setEnabled(editable);
    rangesEdit_->setReadOnly(running);
    coalescenceEdit_->setReadOnly(running);
    settings_->SetEditable(editable);
    // Changing an item's flags raises itemChanged too. Without the blocker, starting a fit would
    // mark the temperatures as typed by the user and the series as modified.
    const QSignalBlocker blocker(spectraTable_);
    for (int row = 0; row < spectraTable_->rowCount(); ++row) {
        QTableWidgetItem* temperature = spectraTable_->item(row, kTemperatureColumn);
        temperature->setFlags(editable ? temperature->flags() | Qt::ItemIsEditable
                                       : temperature->flags() & ~Qt::ItemIsEditable);
    }
    UpdateButtons();
}

// Needs result_ to be set. The columns are the temperature, its source and the rate, then one for
// each value of the first spectrum, then the RMS; two such values make 3 + 2 + 1 = 6 columns.
void SeriesView::ShowResultTable()
{
    const SeriesResult& result = *result_;
    std::vector<std::string> names;
    if (!result.spectra.empty())
        for (const FittedValue& value : result.spectra.front().values)
            names.push_back(value.name);
    QStringList header = {"T (K)", "T from", "k (1/s)"};
    for (const std::string& name : names)
        header << Text(name);
    header << "RMS";
    resultTable_->clear();
    resultTable_->setColumnCount(static_cast<int>(header.size()));
    resultTable_->setHorizontalHeaderLabels(header);
    resultTable_->setRowCount(static_cast<int>(result.spectra.size()));
    for (std::size_t s = 0; s < result.spectra.size(); ++s) {
        const SeriesSpectrumResult& spectrum = result.spectra[s];
        const int row = static_cast<int>(s);
        int column = 0;
        // Writes the next cell and moves one column on, so the calls below must keep to the order
        // of the header.
        const auto set = [&](const std::string& text) {
            resultTable_->setItem(row, column++, ReadOnlyItem(Text(text)));
        };
        // A cancelled fit's values are where it stood, without errors: they are not fitted yet.
        const auto valueText = [&](double value, double error) {
            return FinalResult() ? FormatValueWithError(value, error, separator_)
                                 : FormatSignificant(value, kShownDigits, separator_);
        };
        set(FormatSignificant(spectrum.temperature, kShownDigits, separator_));
        set(spectrum.temperatureSource);
        set(valueText(spectrum.rate.value, spectrum.rate.error));
        // Looked up by name and not by position, so that a value lands under its heading even if
        // another spectrum lists its values in a different order.
        for (const std::string& name : names) {
            const FittedValue& value = spectrum.Value(name);
            set(valueText(value.value, value.error));
        }
        set(FormatSignificant(spectrum.rmsResidual, kShownDigits, separator_));
    }
    resultTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void SeriesView::ShowSummary()
{
    const SeriesResult& result = *result_;
    // Builds one line such as "Tc = value K", the error being part of the formatted value. An
    // empty unit leaves out the blank before it as well.
    const auto valueLine = [&](const std::string& label, double value, double error, const std::string& unit) {
        return label + " = " + FormatValueWithError(value, error, separator_) + (unit.empty() ? "" : " " + unit) + "\n";
    };
    std::string text = EndOfFitLine(result.termination, result.iterations, result.solverMessage, separator_) + "\n";
    // A cancelled fit gets its closing line and this notice and nothing more; the lines after this
    // block may rely on a final result.
    if (!FinalResult()) {
        text += "The values shown are where the fit stood when it was cancelled, not fitted values: no errors, no "
                "activation parameters, nothing to export.\n";
        summary_->setPlainText(Text(text));
        return;
    }
    text += std::string("Rates: ") + RateSourceText(result.rateSource) + "\n";
    if (!result.eyringStart.empty())
        text += "Eyring fit started " + result.eyringStart + "\n";
    // Either the activation parameters are there or, where given, the note that says why not. The
    // coalescence temperature inside the block is treated in the same way.
    if (result.activation) {
        const SeriesActivation& activation = *result.activation;
        const ActivationParameters& a = activation.parameters;
        // Energies are held in J/mol and shown in kJ/mol, with the error divided alike: 52300 with
        // an error of 800 is shown from 52.3 and 0.8. The entropy below stays in J/(mol K).
        text += valueLine("\u0394H\u2021", a.enthalpy / kJoulesPerKilojoule, a.EnthalpyError() / kJoulesPerKilojoule,
                          "kJ/mol");
        text += valueLine("\u0394S\u2021", a.entropy, a.EntropyError(), "J/(mol K)");
        text += valueLine("\u0394G\u2021(" + FormatSignificant(kStandardTemperature, kShownDigits, separator_) + " K)",
                          activation.gibbsAtStandard.value / kJoulesPerKilojoule,
                          activation.gibbsAtStandard.error / kJoulesPerKilojoule, "kJ/mol");
        text += valueLine("\u0394G\u2021(" +
                              FormatSignificant(activation.harmonicMeanTemperature, kShownDigits, separator_) +
                              " K, the harmonic mean of the temperatures)",
                          activation.gibbsAtHarmonicMean.value / kJoulesPerKilojoule,
                          activation.gibbsAtHarmonicMean.error / kJoulesPerKilojoule, "kJ/mol");
        if (activation.coalescence) {
            const CoalescenceResult& c = *activation.coalescence;
            text += valueLine(c.estimated ? "Tc (estimated)" : "Tc", c.temperature.value, c.temperature.error, "K");
            text += valueLine("\u0394G\u2021(Tc)", c.gibbsEnergy.value / kJoulesPerKilojoule,
                              c.gibbsEnergy.error / kJoulesPerKilojoule, "kJ/mol");
        } else if (!activation.coalescenceNote.empty()) {
            text += "No coalescence temperature: " + activation.coalescenceNote + "\n";
        }
    } else if (!result.activationNote.empty()) {
        text += "No activation parameters: " + result.activationNote + "\n";
    }
    text += "\nShared values:\n";
    // The activation enthalpy and entropy can stand among the shared values as well. They are
    // skipped here because they have their own lines above, with units.
    for (const FittedValue& value : result.shared)
        if (value.name != kEnthalpyName && value.name != kEntropyName)
            text += "  " + valueLine(value.name, value.value, value.error, "");
    text += "\nRMS residual " + FormatSignificant(result.rmsResidual, kShownDigits, separator_) + " over " +
            std::to_string(result.usedPoints) + " points, reduced chi-square " +
            FormatSignificant(result.reducedChiSquare, kShownDigits, separator_) + "\n";
    if (!result.errorsAvailable)
        text += result.errorsNote + "\n";
    // The correlation is the covariance divided by the product of the two errors: a covariance of
    // 900 with errors of 1000 and 1 gives 0.9. The condition keeps a zero enthalpy error out of
    // the divisor, and it is false for NaN as well.
    if (result.activation && result.activation->parameters.EnthalpyError() > 0)
        text += "Correlation of \u0394H\u2021 and \u0394S\u2021: " +
                FormatSignificant(
                    result.activation->parameters.covariance /
                        (result.activation->parameters.EnthalpyError() * result.activation->parameters.EntropyError()),
                    4, separator_) +
                "\n";
    if (!result.warnings.empty()) {
        text += "\nWarnings:\n";
        for (const std::string& warning : result.warnings)
            text += "  " + warning + "\n";
    }
    summary_->setPlainText(Text(text));
}

// Draws ln(k h / (kB T)) against 1/T, which makes the Eyring equation a straight line. A rate of
// 1000 1/s at 300 K gives x = 0.00333 and y = ln(1000 x 4.799e-11 / 300), about -22.56. A
// cancelled fit gets its points but no line.
void SeriesView::ShowEyringPlot()
{
    QCPGraph* points = eyringPlot_->graph(0);
    QCPGraph* line = eyringPlot_->graph(1);
    // Index 1 among all plottables, where BuildPlots put the error bars; graph(1) above is the
    // line.
    auto* bars = qobject_cast<QCPErrorBars*>(eyringPlot_->plottable(1));
    QVector<double> x, y, errors;
    for (const EyringPoint& point : EyringPointsOf(*result_)) {
        // The logarithm and 1/T need positive numbers. Written as a negated condition, the test
        // drops NaN too, for which each comparison is false. A skipped point adds to none of the
        // three lists, so x, y and errors stay aligned.
        if (!(point.temperature > 0 && point.rate > 0))
            continue;
        x << 1 / point.temperature;
        y << std::log(point.rate * kPlanck / (kBoltzmann * point.temperature));
        // d ln k = dk / k; a rate without an error is drawn without a bar.
        errors << (std::isfinite(point.rateError) ? point.rateError / point.rate : 0);
    }
    points->setData(x, y);
    if (bars)
        bars->setData(errors);
    line->data()->clear();
    if (FinalResult() && result_->activation && !x.isEmpty()) {
        const ActivationParameters& a = result_->activation->parameters;
        const auto [low, high] = std::minmax_element(x.begin(), x.end());
        // The line reaches 5 % of the points' span beyond them on each side: points from 0.0030 to
        // 0.0035 give a line from 0.002975 to 0.003525. Two ends are enough for a straight line.
        // The check for an empty x above is needed because the extremes are dereferenced.
        const double margin = 0.05 * (*high - *low);
        QVector<double> lineX = {*low - margin, *high + margin}, lineY;
        for (double inverse : lineX)
            lineY << a.entropy / kGasConstant - a.enthalpy / kGasConstant * inverse;
        line->setData(lineX, lineY);
    }
    // First fitted to the data, then widened about the centre, x by a tenth and y by a fifth, so
    // that the outermost points and bars do not touch the frame.
    eyringPlot_->rescaleAxes();
    eyringPlot_->xAxis->scaleRange(1.1);
    eyringPlot_->yAxis->scaleRange(1.2);
    eyringPlot_->replot();
}

// Rebuilds the panels from nothing at each call, one per spectrum of result_. ClearResult also
// calls it, with result_ already empty, to remove them.
void SeriesView::ShowOverlays()
{
    // The graphs belong to the plot and the axis rectangles to its layout, so clearing one does
    // not clear the other. The graphs go first, while the axes they are drawn on still exist.
    overlayPlot_->clearPlottables();
    overlayPlot_->plotLayout()->clear();
    const std::size_t count = result_ ? result_->spectra.size() : 0;
    for (std::size_t s = 0; s < count; ++s) {
        const SeriesSpectrumResult& spectrum = result_->spectra[s];
        auto* rect = new QCPAxisRect(overlayPlot_);
        // Fills the grid row by row: with two columns, spectrum 3 (counted from 0) goes to row 1,
        // column 1.
        overlayPlot_->plotLayout()->addElement(static_cast<int>(s) / kOverlayColumns,
                                               static_cast<int>(s) % kOverlayColumns, rect);
        // The top axis serves as the panel's title: without ticks and numbers its label alone
        // remains.
        QCPAxis* top = rect->axis(QCPAxis::atTop);
        top->setVisible(true);
        top->setTicks(false);
        top->setTickLabels(false);
        top->setLabel(
            Text(spectrum.name + ", " + FormatSignificant(spectrum.temperature, kShownDigits, separator_) + " K"));
        rect->axis(QCPAxis::atBottom)->setLabel("Frequency (Hz)");
        QVector<double> keys, measured, fitted;
        for (const FittedPoint& point : spectrum.points) {
            keys << point.frequency;
            measured << point.measured;
            fitted << point.fitted;
        }
        // The measured curve has to come first. It sets the ranges afresh, and the test on the
        // address of fitted then lets the second curve enlarge them but not shrink them.
        for (const auto& [name, values, colour] :
             {std::tuple{"Measured", &measured, kMeasuredColour}, std::tuple{"Fitted", &fitted, kFittedColour}}) {
            QCPGraph* graph = overlayPlot_->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            graph->setName(QString::fromLatin1(name));
            graph->setPen(QPen(colour, 1));
            graph->setData(keys, *values);
            // The measured curve sets the panel's ranges, the fitted one widens them where it must.
            graph->rescaleAxes(values == &fitted);
        }
    }
    // Rounds up to whole rows: 5 spectra give (5 + 1) / 2 = 3 rows and a minimum height of 570
    // pixels. Without spectra one row's height of 190 remains.
    const int rows = static_cast<int>((count + kOverlayColumns - 1) / kOverlayColumns);
    overlayPlot_->setMinimumHeight(std::max(1, rows) * kOverlayPanelHeight);
    overlayPlot_->replot();
}

// Called after each change that makes the shown result stale. Without a result it returns at once,
// so calling it repeatedly, as AddRow does for each new spectrum, costs nothing.
void SeriesView::ClearResult()
{
    if (!result_)
        return;
    // Emptied before the widgets, because ShowOverlays and UpdateButtons below decide by result_
    // what to show and enable.
    result_.reset();
    parameterTable_->ShowFittedValues({});
    resultTable_->clear();
    resultTable_->setRowCount(0);
    resultTable_->setColumnCount(0);
    summary_->clear();
    // Clears the points and the line. The error bars are no graph and are not visited, but they
    // are drawn at the points' positions and vanish with them.
    for (int i = 0; i < eyringPlot_->graphCount(); ++i)
        eyringPlot_->graph(i)->data()->clear();
    eyringPlot_->replot();
    ShowOverlays();
    UpdateButtons();
}

void SeriesView::ExportClick()
{
    guard_.Run([&] {
        // Tested again although the button is disabled without a final result, because the code
        // below dereferences result_.
        if (!FinalResult())
            return;
        const auto path = fileDialogs_->ChooseFileToSave(this, "Export Series Results", "series.tsv", kTableFilter);
        if (!path)
            return;
        WriteFileAtomically(*path, SeriesTableText(*result_));
    });
}

void SeriesView::ExportPlotClick()
{
    guard_.Run([&] {
        if (!FinalResult())
            return;
        const auto path = fileDialogs_->ChooseFileToSave(this, "Export Series Plot", "series.pdf", kPdfFilter);
        if (!path)
            return;
        // The Eyring plot first, then each temperature's measured, fitted and residual curves.
        std::vector<EyringPlotPoint> eyring;
        for (const EyringPoint& point : EyringPointsOf(*result_)) {
            EyringPlotPoint p;
            // The same quantities as in ShowEyringPlot: 1/T, the logarithm of the rate, and the
            // error of that logarithm as dk / k. A rate of 1000 with an error of 50 gives 0.05.
            p.inverseTemperature = 1 / point.temperature;
            p.y = std::log(point.rate * kPlanck / (kBoltzmann * point.temperature));
            p.error = point.rateError / point.rate;
            // Stays NaN when the fit gave no activation parameters, which marks the point as
            // having no line value.
            p.line = std::numeric_limits<double>::quiet_NaN();
            if (result_->activation) {
                const ActivationParameters& a = result_->activation->parameters;
                // The line's height at this point, the same line that is drawn on the screen: an
                // enthalpy of 60000 J/mol and an entropy of -10 J/(mol K) at 300 K give (-10 -
                // 200) / 8.314, about -25.26.
                p.line = (a.entropy - a.enthalpy / point.temperature) / kGasConstant;
            }
            eyring.push_back(p);
        }
        std::vector<SeriesOverlayPage> spectra;
        for (const SeriesSpectrumResult& spectrum : result_->spectra) {
            SeriesOverlayPage page;
            page.title =
                spectrum.name + ", " + FormatSignificant(spectrum.temperature, kShownDigits, separator_) + " K";
            for (const FittedPoint& point : spectrum.points)
                page.points.push_back({point.frequency, point.measured, point.fitted, point.residual, point.used});
            spectra.push_back(std::move(page));
        }
        OverlayPage page;
        page.decimalSeparator = separator_;
        page.title = "Eyring plot";
        WriteSeriesPlotPdf(eyring, spectra, page, *path);
    });
}

void SeriesView::SaveSeriesClick()
{
    guard_.Run([&] { SaveSeries(); });
}

// Returns true once the list is written, and false when there is nothing to save or the user
// cancels the dialog. It has no guard of its own: unreadable input and a failed write leave it as
// exceptions, so a caller must run it inside one, as SaveSeriesClick does.
bool SeriesView::SaveSeries()
{
    if (spectra_.empty())
        return false;
    // The files by their full paths, so that the list reads back wherever it is kept; the
    // temperatures in kelvin as typed or listed, none where the file gives it (read from the
    // file again, and said so) or the table has none; the study as the page and the main
    // window's fields show it. A text that cannot be read is refused with its error before the
    // dialog asks where to write.
    // The table's roles in the order of FitParameterTable::Role: fixed, shared (varied), per spectrum.
    constexpr SeriesRole kRoleOfIndex[] = {SeriesRole::Fixed, SeriesRole::Shared, SeriesRole::PerSpectrum};
    SeriesList list;
    for (std::size_t s = 0; s < spectra_.size(); ++s) {
        SeriesListEntry entry;
        entry.file = QFileInfo(Text(spectra_[s].path)).absoluteFilePath().toStdString();
        const int row = static_cast<int>(s);
        const QString source = spectraTable_->item(row, kTemperatureSourceColumn)->text();
        if (source == QLatin1String(kTypedTemperature) || source == QLatin1String(kTemperatureOfTheList))
            entry.temperature = TemperatureOfRow(row);
        entry.own = spectra_[s].own;
        list.entries.push_back(std::move(entry));
    }
    SeriesStudy study;
    for (int row = 0; row < parameterTable_->rowCount(); ++row) {
        // Taken for the fixed parameters too, so that their bounds are kept in the list and come
        // back when it is opened.
        const VariedParameter varied = parameterTable_->Varied(row);
        study.parameters.push_back(
            {varied.name, kRoleOfIndex[parameterTable_->RoleOf(row)], varied.lower, varied.upper});
    }
    for (const FrequencyRange& range : ParseFitRanges(rangesEdit_->text().toStdString(), separator_))
        study.ranges.emplace_back(range.low, range.high);
    study.eyring = eyringBox_->isChecked();
    const std::string coalescence = coalescenceEdit_->text().trimmed().toStdString();
    if (!coalescence.empty())
        study.coalescenceTemperature = ReadNumberText(coalescence, separator_);
    // Starts from the defaults and replaces the field texts, the plot texts and the check boxes;
    // whatever else the set holds keeps its default.
    ParameterSet start = DefaultParameterSet(separator_);
    start.texts = main_.CurrentFieldTexts();
    start.plotTexts = main_.CurrentPlotFieldTexts();
    start.boxes = main_.CurrentCheckBoxStates();
    study.start = start;
    list.study = std::move(study);
    const auto path = fileDialogs_->ChooseFileToSave(this, "Save Series", "series.txt", kListFilter);
    if (!path)
        return false;
    WriteSeriesList(*path, list);
    // Reached only when the write did not throw, so after a failure the series still counts as
    // unsaved.
    SetModified(false);
    return true;
}

void SeriesView::OpenSeriesClick()
{
    guard_.Run([&] {
        // The main window decides what to ask before work goes, for every command that drops some.
        if (!main_.MayReplaceSeries())
            return;
        const auto path = fileDialogs_->ChooseFileToOpen(this, "Open Series", kListFilter);
        if (!path)
            return;
        // Read in full before anything changes: a list that fails leaves the page as it was.
        const SeriesList list = ReadSeriesList(*path, separator_);
        std::vector<SeriesSpectrum> series = ReadSeriesSpectra(list, *path);
        // Relative names in a list count from the folder the list is in, not from the working
        // directory: ../a/x in /data/run/series.txt becomes /data/a/x. Absolute names pass through
        // unchanged.
        const QDir folder = QFileInfo(Text(*path)).absoluteDir();
        {
            // Blocked so that removing the rows does not run the selection handler while spectra_
            // still holds the old series. The block ends here; AddRow sets up its own.
            const QSignalBlocker blocker(spectraTable_);
            spectraTable_->setRowCount(0);
        }
        spectra_.clear();
        for (SeriesSpectrum& spectrum : series) {
            AddRow(QDir::cleanPath(folder.absoluteFilePath(Text(spectrum.name))).toStdString(),
                   std::move(spectrum.measured), spectrum.temperature, spectrum.temperatureSource);
            spectra_.back().own = std::move(spectrum.own);
        }
        // A list of spectra only leaves the rest of the page, and the main window, as they are.
        if (list.study) {
            const SeriesStudy& study = *list.study;
            const auto number = [&](const std::optional<double>& value) {
                return value ? Text(FormatGeneral15(*value, separator_)) : QString();
            };
            // Goes through the table's rows and not through the list's entries. A parameter the
            // list does not name therefore becomes fixed without bounds, and no choice of the
            // previous series survives. If a name is given twice, the last entry counts.
            for (int row = 0; row < parameterTable_->rowCount(); ++row) {
                const ParameterId id = FitParameterTable::IdOfRow(row);
                const std::string name = kParameterTable[static_cast<int>(id)].name;
                SeriesParameterChoice choice{name, SeriesRole::Fixed, std::nullopt, std::nullopt};
                for (const SeriesParameterChoice& given : study.parameters)
                    if (given.name == name)
                        choice = given;
                parameterTable_->SetRole(id, choice.role == SeriesRole::Shared        ? FitParameterTable::kVaried
                                             : choice.role == SeriesRole::PerSpectrum ? FitParameterTable::kPerSpectrum
                                                                                      : FitParameterTable::kFixed);
                parameterTable_->SetBounds(id, number(choice.lower), number(choice.upper));
            }
            // Puts the ranges back into the form the field is typed in, for example "-40:-5 5:40",
            // so that ParseFitRanges can read them again.
            std::string ranges;
            for (const auto& [low, high] : study.ranges)
                ranges += (ranges.empty() ? "" : " ") + FormatGeneral15(low, separator_) + ":" +
                          FormatGeneral15(high, separator_);
            rangesEdit_->setText(Text(ranges));
            eyringBox_->setChecked(study.eyring);
            coalescenceEdit_->setText(number(study.coalescenceTemperature));
            // The start values are the main window's fields: those that differ are typed there.
            if (study.start) {
                const FieldTexts current = main_.CurrentFieldTexts();
                std::vector<std::pair<ParameterId, std::string>> changed;
                for (const ParameterInfo& info : kParameterTable)
                    if (study.start->texts[info.id] != current[info.id])
                        changed.emplace_back(info.id, study.start->texts[info.id]);
                main_.EnterParameterTexts(changed);
            }
        }
        // AddRow and the controls filled above have reported their changes by now and set the
        // modified state, which is why it is reset after them and not before.
        ClearResult();
        // What was opened is what is saved.
        SetModified(false);
        UpdateButtons();
    });
}

// Derives each button's state from the run, the current row, the number of spectra and the result.
// It keeps no state itself, so it can be called at any time once the widgets exist, and has to be
// called after changes made while the table's signals were blocked.
void SeriesView::UpdateButtons()
{
    const bool idle = !fitRun_->Running();
    const int row = spectraTable_->currentRow();
    const int count = static_cast<int>(spectra_.size());
    addButton_->setEnabled(idle);
    openButton_->setEnabled(idle);
    // The current row is -1 when there is none, which turns off Remove and both moves. With three
    // spectra, row 0 can move down but not up, and row 2 up but not down.
    removeButton_->setEnabled(idle && row >= 0 && row < count);
    upButton_->setEnabled(idle && row > 0 && row < count);
    downButton_->setEnabled(idle && row >= 0 && row + 1 < count);
    sortButton_->setEnabled(idle && count > 1);
    // Not tied to a running fit, since saving reads the page without changing the spectra or the
    // choices.
    saveButton_->setEnabled(count > 0);
    fitRun_->SetReady(count > 0);
    exportButton_->setEnabled(idle && FinalResult());
    exportPlotButton_->setEnabled(idle && FinalResult());
}

} // namespace velq
