#include "gui/CompareWindow.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "calc/CalculationState.h"
#include "fit/FitError.h"
#include "gui/CompareWorkers.h"
#include "gui/FileDialogs.h"
#include "gui/FitRunPanel.h"
#include "gui/MainWindow.h"
#include "gui/SeriesView.h"
#include "gui/WindowPlacement.h"
#include "text/NumberText.h"

namespace velq {

namespace {

constexpr const char* kCaption = "Compare and Fit";
// The size the window would like, and the smallest at which the plot and the table still serve.
constexpr int kInitialWidth = 1240, kInitialHeight = 780;
constexpr int kPlotMinimumWidth = 320, kPlotMinimumHeight = 170;
constexpr int kTextBoxMinimumHeight = 48;

// The curves: the measurement in black as recorded, the model in blue as in the plot window, the
// fit in red, and the residual in a strip of its own.
const QColor kMeasuredColour(0, 0, 0);
const QColor kSimulationColour(0, 0, 255);
const QColor kFitColour(220, 0, 0);
const QColor kResidualColour(0, 110, 0);
// The fourth number is the opacity, 90 of 255, so the grid stays visible through the shading.
const QColor kFitRangeColour(255, 220, 120, 90);

// Significant digits of the cursor readout, the summaries' figures and the measured range.
constexpr int kReadoutDigits = 6;
// Correlations in the summary, and the strength from which they are listed.
constexpr int kCorrelationDigits = 3;
constexpr double kStrongCorrelation = 0.9;
constexpr int kIntervalDigits = 4; // the ends of an interval in the results

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// A frequency on the axis: Hz, or its shift on the spectrometer's scale.
double AxisKey(double hz, const std::optional<PpmScale>& scale)
{
    return scale ? scale->PpmOf(hz) : hz;
}

QVector<double> Keys(const std::vector<double>& frequencies, const std::optional<PpmScale>& scale)
{
    QVector<double> keys(static_cast<qsizetype>(frequencies.size()));
    for (std::size_t k = 0; k < frequencies.size(); ++k)
        keys[static_cast<qsizetype>(k)] = AxisKey(frequencies[k], scale);
    return keys;
}

// The one local file or folder a drag carries, if it carries exactly one.
std::optional<std::string> OneDroppedPath(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1 || !mime->urls().front().isLocalFile())
        return std::nullopt;
    return mime->urls().front().toLocalFile().toStdString();
}

QVector<double> Values(const std::vector<double>& values)
{
    return QVector<double>(values.begin(), values.end());
}

// Keeps the sorted keys with only the values that are numbers: a fitted point where the model could
// not be computed is a gap, not a NaN the plot would have to skip.
void SetCurve(QCPGraph& graph, const QVector<double>& keys, const std::vector<double>& values)
{
    // A curve that could not be computed arrives empty, so its length differs from that of the
    // keys; the graph is emptied rather than left showing the previous curve.
    if (values.size() != static_cast<std::size_t>(keys.size())) {
        graph.data()->clear();
        return;
    }
    // The last argument promises that the keys are already ascending, so QCustomPlot skips its own
    // sort. Unsorted keys passed here would be drawn and searched wrongly.
    graph.setData(keys, Values(values), true);
}

// The inputs a simulation reads, as the window last followed them.
bool SameInputs(const FieldTexts& a, const CheckBoxStates& boxesA, const FieldTexts& b, const CheckBoxStates& boxesB)
{
    return a.parameters == b.parameters && boxesA.densityMatrixSelect == boxesB.densityMatrixSelect &&
           boxesA.density == boxesB.density;
}

} // namespace

CompareWindow::CompareWindow(MainWindow& main, HandlerGuard& guard, QWidget* parent)
    : QWidget(parent, Qt::Window), main_(main), guard_(guard), separator_(main.DecimalSeparator()),
      ownFileDialogs_(std::make_unique<SystemFileDialogs>()), fileDialogs_(ownFileDialogs_.get())
{
    setObjectName("CompareWindow");
    setWindowTitle(QString::fromLatin1(kCaption));
    // A companion of the main window: closing the main window ends the program even while this
    // one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(kInitialWidth, kInitialHeight);

    live_ = new Worker(this);
    connect(live_, &Worker::Finished, this,
            [this](const JobReply& reply) { guard_.Run([&] { ShowSimulation(reply); }); });
    connect(&main_, &MainWindow::InputsChanged, this, &CompareWindow::MainInputsChanged);

    BuildControls();
    followedTexts_ = main_.CurrentFieldTexts();
    followedBoxes_ = main_.CurrentCheckBoxStates();
    table_->ShowCurrentValues(followedTexts_);
    ShowFileInfo();
    UpdateButtons();

    // The main window opens this window, asks it before closing or opening another set whether work
    // would be lost, exports for its measured spectrum, and lends it its parameter-file commands
    // with their shortcuts.
    main_.SetCompanion(this);
    addActions(main_.ParameterFileActions());
    // A spectrum dropped from the desktop's file manager opens as Open does.
    setAcceptDrops(true);
}

CompareWindow::~CompareWindow()
{
    main_.SetCompanion(nullptr);
    // The workers end before the widgets they report to: each job under way stops at its next look
    // at its stop flag.
    delete fitRun_;
    delete live_;
}

void CompareWindow::ShowBesideMainWindow()
{
    if (!isVisible()) {
        // Its smallest size with the fonts and style it will be shown in.
        ensurePolished();
        layout()->activate();
        const QScreen* screen = main_.screen();
        const QMargins frame = FrameMargins(main_.frameGeometry(), main_.geometry());
        const QSize framed(frame.left() + frame.right(), frame.top() + frame.bottom());
        const QRect placed = FrameBeside(screen->availableGeometry(), main_.frameGeometry(),
                                         QSize(kInitialWidth, kInitialHeight) + framed, minimumSizeHint() + framed);
        // The size without the frame, the place with it (as move() takes a window's place).
        resize(placed.marginsRemoved(frame).size());
        move(placed.topLeft());
    }
    show();
    raise();
    activateWindow();
}

// Replaces the dialogs for both pages, so that the spectrum page and the series page do not end up
// asking through different objects. The pointer is stored without taking ownership; the caller
// must keep the object alive while the window uses it.
void CompareWindow::SetFileDialogs(FileDialogs* dialogs)
{
    fileDialogs_ = dialogs;
    series_->SetFileDialogs(dialogs);
}

bool CompareWindow::FitRunning() const
{
    return fitRun_->Running();
}

bool CompareWindow::AnyFitRunning() const
{
    return FitRunning() || series_->FitRunning();
}

bool CompareWindow::PpmAxis() const
{
    return ppmBox_->isChecked();
}

bool CompareWindow::SeriesModified() const
{
    return series_->Modified();
}

bool CompareWindow::SaveSeries()
{
    return series_->SaveSeries();
}

std::optional<PpmScale> CompareWindow::MeasuredScale() const
{
    if (!spectrum_)
        return std::nullopt;
    return spectrum_->meta.ppmScale;
}

void CompareWindow::BuildControls()
{
    openButton_ = new QPushButton("Open Measured Spectrum\u2026");
    openButton_->setObjectName("OpenButton");
    resetButton_ = new QPushButton("Reset View");
    resetButton_->setObjectName("ResetViewButton");
    ppmBox_ = new QCheckBox("ppm axis");
    ppmBox_->setObjectName("PpmAxisBox");
    ppmBox_->setEnabled(false);
    ppmBox_->setToolTip("Chemical shift in ppm on the spectrometer's scale (the file's shift reference, or Hz / "
                        "observe frequency), high to low; needs a file that gives its observe frequency");
    readout_ = new QLabel;
    readout_->setObjectName("CursorReadout");
    readout_->setMinimumWidth(260);
    readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* top = new QHBoxLayout;
    top->addWidget(openButton_);
    top->addWidget(resetButton_);
    top->addWidget(ppmBox_);
    top->addStretch(1);
    top->addWidget(readout_);

    BuildPlot();
    simulationStatus_ = new QLabel;
    simulationStatus_->setObjectName("SimulationStatus");
    simulationStatus_->setWordWrap(true);

    auto* plotSide = new QWidget;
    auto* plotLayout = new QVBoxLayout(plotSide);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->addLayout(top);
    plotLayout->addWidget(plot_, 1);
    plotLayout->addWidget(simulationStatus_);

    fileInfo_ = new QPlainTextEdit;
    fileInfo_->setObjectName("FileInfo");
    fileInfo_->setReadOnly(true);
    fileInfo_->setMaximumHeight(110);
    fileInfo_->setMinimumHeight(kTextBoxMinimumHeight);

    table_ = new FitParameterTable("Vary", {}, {}, separator_);
    table_->setObjectName("ParameterTable");

    rangesEdit_ = new QLineEdit;
    rangesEdit_->setObjectName("RangesEdit");
    rangesEdit_->setPlaceholderText("all points; e.g. -40:-5 5:40");
    rangesEdit_->setToolTip("Fit only the points in these frequency ranges, low:high in the axis unit (Hz or ppm), "
                            "separated by blanks");
    rangesLabel_ = new QLabel("Fit ranges (Hz):");
    rangesLabel_->setObjectName("RangesLabel");
    auto* rangesRow = new QHBoxLayout;
    rangesRow->addWidget(rangesLabel_);
    rangesRow->addWidget(rangesEdit_, 1);
    connect(rangesEdit_, &QLineEdit::textChanged, this, [this] { guard_.Run([&] { ShowFitRanges(); }); });

    settings_ = new FitSettings(QString(), true);
    fitRun_ = new FitRunPanel(QString(), separator_);
    useButton_ = new QPushButton("Use Fitted Values");
    useButton_->setObjectName("UseFittedButton");
    useButton_->setToolTip("Put the fitted values into the main window's fields");
    fitRun_->AddButton(useButton_);
    connect(fitRun_, &FitRunPanel::FitClicked, this, &CompareWindow::FitClick);
    connect(fitRun_, &FitRunPanel::Ended, this,
            [this](const JobReply& reply) { guard_.Run([&] { ShowFitResult(reply); }); });
    connect(fitRun_, &FitRunPanel::RunningChanged, this, &CompareWindow::LockChoices);

    results_ = new QPlainTextEdit;
    results_->setObjectName("FitResults");
    results_->setReadOnly(true);
    results_->setMinimumHeight(kTextBoxMinimumHeight);
    warnings_ = new QPlainTextEdit;
    warnings_->setObjectName("FitWarnings");
    warnings_->setReadOnly(true);
    warnings_->setMinimumHeight(kTextBoxMinimumHeight);
    warnings_->setToolTip("What the fit warns of: values the spectrum does not determine, or not apart, values on "
                          "a bound, residuals that are not noise");
    warnings_->setStyleSheet("QPlainTextEdit { color: #8a4b00; }");
    warnings_->hide();

    auto* panel = new QWidget;
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(new QLabel("Measured spectrum:"));
    panelLayout->addWidget(fileInfo_);
    panelLayout->addWidget(table_, 3);
    panelLayout->addLayout(rangesRow);
    panelLayout->addWidget(settings_);
    panelLayout->addWidget(fitRun_);
    auto* resultsRow = new QHBoxLayout;
    resultsRow->addWidget(results_, 3);
    resultsRow->addWidget(warnings_, 2);
    panelLayout->addLayout(resultsRow, 2);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(plotSide);
    splitter->addWidget(panel);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({680, 540});
    // The single spectrum on one page, a temperature series on the other.
    series_ = new SeriesView(main_, guard_, fileDialogs_);
    auto* pages = new QTabWidget;
    pages->setObjectName("CompareTabs");
    pages->addTab(splitter, "Spectrum");
    const int seriesPage = pages->addTab(series_, "Series");
    // A study not saved yet is marked on its tab, as a modified document is in its title.
    connect(series_, &SeriesView::ModifiedChanged, pages,
            [pages, seriesPage](bool modified) { pages->setTabText(seriesPage, modified ? "Series*" : "Series"); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);

    connect(openButton_, &QPushButton::clicked, this, &CompareWindow::OpenClick);
    connect(resetButton_, &QPushButton::clicked, this, &CompareWindow::ResetViewClick);
    connect(ppmBox_, &QCheckBox::clicked, this, &CompareWindow::PpmAxisClick);
    connect(useButton_, &QPushButton::clicked, this, &CompareWindow::UseFittedClick);
}

void CompareWindow::BuildPlot()
{
    plot_ = new QCustomPlot;
    plot_->setObjectName("ComparePlot");
    plot_->setMinimumSize(kPlotMinimumWidth, kPlotMinimumHeight);
    QCPAxisRect* spectrumRect = plot_->axisRect();
    residualRect_ = new QCPAxisRect(plot_);
    plot_->plotLayout()->addElement(1, 0, residualRect_);
    plot_->plotLayout()->setRowStretchFactors({3, 1});
    plot_->plotLayout()->setRowSpacing(0);
    // The two strips share their left and right margins, so their frequency axes line up.
    auto* margins = new QCPMarginGroup(plot_);
    spectrumRect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    residualRect_->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    spectrumRect->setAutoMargins(QCP::msLeft | QCP::msRight | QCP::msTop);
    spectrumRect->setMargins(QMargins(0, 0, 0, 4));
    plot_->xAxis->setTickLabels(false);
    plot_->yAxis->setLabel("Intensity");
    residualRect_->axis(QCPAxis::atLeft)->setLabel("Residual");
    residualRect_->axis(QCPAxis::atLeft)->ticker()->setTickCount(3);

    // The residual strip's frequency axis follows the spectrum's, and the other way round (a
    // range set to the one it already has changes nothing, so the two do not echo forever).
    QCPAxis* residualX = residualRect_->axis(QCPAxis::atBottom);
    connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), residualX,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    connect(residualX, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot_->xAxis,
            qOverload<const QCPRange&>(&QCPAxis::setRange));

    const auto addGraph = [this](QCPAxisRect* rect, const char* name, const QColor& colour, double width) {
        QCPGraph* graph = plot_->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        graph->setName(QString::fromLatin1(name));
        QPen pen(colour);
        pen.setWidthF(width);
        graph->setPen(pen);
        return graph;
    };
    measuredGraph_ = addGraph(spectrumRect, "Measured", kMeasuredColour, 1);
    simulationGraph_ = addGraph(spectrumRect, "Simulation", kSimulationColour, 1.5);
    fitGraph_ = addGraph(spectrumRect, "Fit", kFitColour, 1.5);
    fitGraph_->setPen(QPen(kFitColour, 1.5, Qt::DashLine));
    residualGraph_ = addGraph(residualRect_, "Residual", kResidualColour, 1);
    residualGraph_->removeFromLegend();
    fitGraph_->removeFromLegend();
    plot_->legend->setVisible(true);
    spectrumRect->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);

    // Drag pans, the wheel zooms about the cursor, a drag with the right button (or with Ctrl)
    // draws a rectangle to zoom into.
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    for (QCPAxisRect* rect : {spectrumRect, residualRect_}) {
        rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
        rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    }
    plot_->selectionRect()->setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    plot_->selectionRect()->setBrush(QColor(0, 0, 255, 30));
    connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
        const bool zoomRectangle = event->button() == Qt::RightButton || (event->modifiers() & Qt::ControlModifier);
        plot_->setSelectionRectMode(zoomRectangle ? QCP::srmZoom : QCP::srmNone);
    });
    connect(plot_, &QCustomPlot::mouseMove, this, &CompareWindow::ShowCursorReadout);
    plot_->setToolTip("Drag: pan; wheel: zoom; right-button drag or Ctrl+drag: zoom into a rectangle");
    residualRect_->axis(QCPAxis::atBottom)->setLabel("Frequency (Hz)");
}

void CompareWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    guard_.Run([&] {
        if (simulationStale_)
            RequestSimulation();
        FollowMainWindow();
    });
}

// Coming back to this window picks up what was typed in the main window meanwhile.
void CompareWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        guard_.Run([&] { FollowMainWindow(); });
}

void CompareWindow::OpenClick()
{
    guard_.Run([&] {
        const std::vector<std::string> paths = fileDialogs_->ChooseSpectraToOpen(this, "Open Measured Spectrum", false);
        if (!paths.empty())
            OpenSpectrum(paths.front());
    });
}

void CompareWindow::OpenSpectrum(const std::string& path)
{
    guard_.Run([&] {
        if (fitRun_->Running())
            return;
        // Read in full before anything changes: a file that fails leaves the window as it was.
        MeasuredSpectrum spectrum = ReadMeasuredSpectrum(path);
        auto sorted = std::make_shared<const SortedSpectrum>(SortByFrequency(spectrum));
        spectrum_ = std::move(spectrum);
        sorted_ = std::move(sorted);
        simulation_ = SimulatedCurve{};
        ClearFit();
        // A spectrometer's spectrum is read on its own shift scale, as its program shows it.
        const bool ppm = spectrum_->meta.observeFrequencyMHz && spectrum_->meta.ppmScale;
        ppmBox_->setEnabled(ppm);
        ppmBox_->setChecked(ppm);
        ShowFileInfo();
        ApplyAxisUnit();
        ResetViewClick();
        resetViewOnCurve_ = true;
        RequestSimulation();
        UpdateButtons();
    });
}

void CompareWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (OneDroppedPath(event->mimeData()) && !fitRun_->Running())
        event->acceptProposedAction();
}

void CompareWindow::dropEvent(QDropEvent* event)
{
    const std::optional<std::string> path = OneDroppedPath(event->mimeData());
    if (!path)
        return;
    event->acceptProposedAction();
    OpenSpectrum(*path);
}

void CompareWindow::MainInputsChanged()
{
    guard_.Run([&] {
        followedTexts_ = main_.CurrentFieldTexts();
        followedBoxes_ = main_.CurrentCheckBoxStates();
        table_->ShowCurrentValues(followedTexts_);
        if (isVisible())
            RequestSimulation();
        else
            simulationStale_ = true;
    });
}

void CompareWindow::FollowMainWindow()
{
    const FieldTexts texts = main_.CurrentFieldTexts();
    const CheckBoxStates boxes = main_.CurrentCheckBoxStates();
    if (SameInputs(texts, boxes, followedTexts_, followedBoxes_))
        return;
    followedTexts_ = texts;
    followedBoxes_ = boxes;
    table_->ShowCurrentValues(followedTexts_);
    RequestSimulation();
}

// Asks for the simulation at the parameters the fields hold now. A field that cannot be read is
// reported under the plot rather than in a box: the window follows the main window on its own, and
// the main window reports its own fields.
void CompareWindow::RequestSimulation()
{
    simulationStale_ = false;
    if (!sorted_)
        return;
    SimulationRequest request;
    request.generation = ++requestedGeneration_;
    try {
        request.parameters = ParametersOfFields(followedTexts_, separator_);
    } catch (const VelqError& error) {
        // Any reply under way is for older inputs; nothing is simulated for these.
        shownGeneration_ = requestedGeneration_;
        simulation_ = SimulatedCurve{};
        simulation_.error = error.what();
        SetGraphData();
        simulationStatus_->setText("No simulation: " + Text(ErrorBoxText(error.what())));
        emit SimulationShown();
        return;
    }
    request.boxes = followedBoxes_;
    request.measured = sorted_;
    live_->Run(LiveSimulationJob(std::move(request)));
    simulationStatus_->setText("Simulating\u2026");
}

void CompareWindow::ShowSimulation(const JobReply& job)
{
    // A simulation stopped for a newer request has no reply.
    if (!job.result.has_value())
        return;
    const auto reply = job.As<std::shared_ptr<const SimulationReply>>();
    // An older request's curve never covers a newer one's.
    if (reply->generation != requestedGeneration_ || reply->measured != sorted_)
        return;
    shownGeneration_ = reply->generation;
    simulation_ = reply->curve;
    const SimulatedCurve& curve = simulation_;
    if (!curve.error.empty())
        simulationStatus_->setText("No simulation at the main window's parameters: " + Text(ErrorBoxText(curve.error)));
    else if (!curve.scaled)
        simulationStatus_->setText("Blue: the simulation at the main window's parameters, as computed (it is flat, "
                                   "so no scale fits the measured spectrum).");
    else
        simulationStatus_->setText(Text(
            "Blue: the simulation at the main window's parameters, scaled by " +
            FormatSignificant(curve.linear.scale, kReadoutDigits, separator_) + " and shifted by " +
            FormatSignificant(curve.linear.baseline, kReadoutDigits, separator_) + " to fit the measured spectrum."));
    SetGraphData();
    if (resetViewOnCurve_) {
        resetViewOnCurve_ = false;
        ResetViewClick();
    }
    emit SimulationShown();
}

void CompareWindow::SetGraphData()
{
    if (!sorted_) {
        for (QCPGraph* graph : {measuredGraph_, simulationGraph_, fitGraph_, residualGraph_})
            graph->data()->clear();
        plot_->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const QVector<double> keys = Keys(sorted_->frequency, axisScale_);
    SetCurve(*measuredGraph_, keys, sorted_->intensity);
    SetCurve(*simulationGraph_, keys, simulation_.shown);
    if (fit_) {
        std::vector<double> fitted, residual;
        for (const FittedPoint& point : fit_->points) {
            fitted.push_back(point.fitted);
            residual.push_back(point.residual);
        }
        SetCurve(*fitGraph_, keys, fitted);
        SetCurve(*residualGraph_, keys, residual);
        residualRect_->axis(QCPAxis::atLeft)->setLabel("Measured \u2212 fit");
    } else {
        fitGraph_->data()->clear();
        SetCurve(*residualGraph_, keys, simulation_.residual);
        residualRect_->axis(QCPAxis::atLeft)->setLabel("Measured \u2212 blue");
    }
    ShowFitRanges();
}

// The fit ranges as typed, shaded behind the curves; none while the text cannot be read (the Fit
// command says why).
void CompareWindow::ShowFitRanges()
{
    std::vector<FrequencyRange> ranges;
    try {
        ranges = FitRangesInHz();
    } catch (const VelqError&) {
    }
    for (QCPItemRect* item : rangeItems_)
        plot_->removeItem(item);
    rangeItems_.clear();
    for (const FrequencyRange& range : ranges) {
        auto* item = new QCPItemRect(plot_);
        item->setClipAxisRect(plot_->axisRect());
        item->setLayer("grid");
        item->setPen(Qt::NoPen);
        item->setBrush(kFitRangeColour);
        item->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
        item->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
        item->topLeft->setCoords(KeyOf(range.low), 0);
        item->bottomRight->setCoords(KeyOf(range.high), 1);
        rangeItems_.push_back(item);
    }
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

std::optional<PpmScale> CompareWindow::ChosenAxisScale() const
{
    if (!ppmBox_->isChecked() || !spectrum_)
        return std::nullopt;
    return spectrum_->meta.ppmScale;
}

double CompareWindow::KeyOf(double hz) const
{
    return AxisKey(hz, axisScale_);
}

double CompareWindow::HzOfKey(double key) const
{
    return axisScale_ ? axisScale_->HzOf(key) : key;
}

std::vector<FrequencyRange> CompareWindow::FitRangesInHz() const
{
    std::vector<FrequencyRange> ranges;
    try {
        ranges = ParseFitRanges(rangesEdit_->text().toStdString(), separator_);
    } catch (const ConversionError& error) {
        // The reading says "in Hz"; typed on the ppm axis, the ranges are in ppm.
        std::string message = error.what();
        constexpr std::string_view kInHz = " in Hz";
        if (axisScale_ && std::string_view(message).ends_with(kInHz))
            message.replace(message.size() - kInHz.size(), kInHz.size(), " in ppm");
        throw ConversionError(message);
    }
    for (FrequencyRange& range : ranges)
        range = FrequencyRange{HzOfKey(range.low), HzOfKey(range.high)};
    return ranges;
}

void CompareWindow::ResetViewClick()
{
    guard_.Run([&] {
        // Fits the axes of both strips to their curves; the vertical ranges are then widened about
        // their centres. A range of 0 to 100 scaled by 1.08 about 50 becomes -4 to 104, and a
        // residual range of -10 to 10 scaled by 1.15 becomes -11.5 to 11.5.
        plot_->rescaleAxes();
        // A little room above and below the curves, none at the ends of the frequency axis.
        plot_->yAxis->scaleRange(1.08, plot_->yAxis->range().center());
        QCPAxis* residualY = residualRect_->axis(QCPAxis::atLeft);
        residualY->scaleRange(1.15, residualY->range().center());
        plot_->replot(QCustomPlot::rpQueuedReplot);
    });
}

// The argument is unused because AxisUnitInHz reads the box itself.
void CompareWindow::PpmAxisClick(bool)
{
    guard_.Run([&] { ApplyAxisUnit(); });
}

void CompareWindow::ApplyAxisUnit()
{
    // The range shown stays where it was on the spectrum, now in the new unit. So do the fit ranges
    // typed when the unit changes between Hz and ppm (ranges that cannot be read stay as typed, for
    // the Fit command to name); ppm ranges stay ppm for the next file on its own scale.
    const QCPRange shown = plot_->xAxis->range();
    const double lowHz = HzOfKey(shown.lower), highHz = HzOfKey(shown.upper);
    const std::optional<PpmScale> chosen = ChosenAxisScale();
    std::optional<std::vector<FrequencyRange>> rangesHz;
    try {
        if (chosen.has_value() != axisScale_.has_value())
            rangesHz = FitRangesInHz();
    } catch (const VelqError&) {
    }
    axisScale_ = chosen;
    const bool ppm = axisScale_.has_value();
    if (rangesHz && !rangesHz->empty()) {
        // Ten digits hold a range far finer than any point spacing.
        constexpr int kRangeDigits = 10;
        std::string text;
        for (const FrequencyRange& range : *rangesHz)
            text += (text.empty() ? "" : " ") + FormatSignificant(KeyOf(range.low), kRangeDigits, separator_) + ":" +
                    FormatSignificant(KeyOf(range.high), kRangeDigits, separator_);
        const QSignalBlocker blocker(rangesEdit_);
        rangesEdit_->setText(Text(text));
    }
    rangesLabel_->setText(ppm ? "Fit ranges (ppm):" : "Fit ranges (Hz):");
    rangesEdit_->setPlaceholderText(ppm ? "all points; e.g. 3.4:3.2 1.6:1.4" : "all points; e.g. -40:-5 5:40");
    // The shift is drawn from high to low, as NMR spectra are.
    QCPAxis* residualX = residualRect_->axis(QCPAxis::atBottom);
    plot_->xAxis->setRangeReversed(ppm);
    residualX->setRangeReversed(ppm);
    residualX->setLabel(ppm ? "\u03b4 (ppm)" : "Frequency (Hz)");
    plot_->xAxis->setRange(KeyOf(lowHz), KeyOf(highHz));
    SetGraphData();
}

void CompareWindow::ShowCursorReadout(QMouseEvent* event)
{
    QCPAxisRect* rect = plot_->axisRectAt(event->position());
    if (!rect) {
        readout_->clear();
        return;
    }
    const double x = rect->axis(QCPAxis::atBottom)->pixelToCoord(event->position().x());
    const double y = rect->axis(QCPAxis::atLeft)->pixelToCoord(event->position().y());
    const bool ppm = axisScale_.has_value();
    readout_->setText(Text(FormatSignificant(x, kReadoutDigits, separator_) + (ppm ? " ppm" : " Hz") +
                           (rect == residualRect_ ? "   residual " : "   intensity ") +
                           FormatSignificant(y, kReadoutDigits, separator_)));
}

void CompareWindow::ShowFileInfo()
{
    if (!spectrum_) {
        fileInfo_->setPlainText("No measured spectrum: open one, or drop it here from the file manager: a JCAMP-DX "
                                "file, a Bruker experiment folder (or its pdata/N, 1r or a zip of it), an NMRPipe "
                                "1D file, or two columns of text (frequency in Hz, intensity).");
        return;
    }
    const SpectrumMetadata& meta = spectrum_->meta;
    const auto number = [&](double value) { return FormatSignificant(value, 10, separator_); };
    std::string text = "File: " + meta.sourceFile + "\n";
    if (!meta.format.empty())
        text += "Format: " + meta.format + "\n";
    if (!meta.title.empty())
        text += "Title: " + meta.title + "\n";
    if (!meta.nucleus.empty() || meta.observeFrequencyMHz) {
        text += "Observed:";
        if (!meta.nucleus.empty())
            text += " " + meta.nucleus;
        if (meta.observeFrequencyMHz)
            text += " at " + number(*meta.observeFrequencyMHz) + " MHz";
        text += "\n";
    }
    if (meta.temperature)
        text += "Temperature: " + number(meta.temperature->value) +
                (meta.temperature->unit == Temperature::Unit::Kelvin ? " K\n" : " \u00b0C\n");
    if (!meta.origin.empty() || !meta.owner.empty())
        text += "Origin: " + meta.origin + (meta.owner.empty() ? "" : ", owner: " + meta.owner) + "\n";
    text += std::to_string(sorted_->frequency.size()) + " points from " + number(sorted_->frequency.front()) + " to " +
            number(sorted_->frequency.back()) + " Hz";
    if (!meta.xUnits.empty())
        text += " (the file's axis in " + meta.xUnits + ")";
    // Where the ppm axis stands, in the words velq-batch --read uses.
    if (meta.ppmScale)
        text += "\nppm scale: " + PpmScaleText(*spectrum_, separator_);
    for (const std::string& warning : spectrum_->warnings)
        text += "\nWarning: " + warning;
    fileInfo_->setPlainText(Text(text));
}

FitRequest CompareWindow::BuildFitRequest() const
{
    if (!sorted_)
        throw FitError("Open a measured spectrum before fitting");
    FitRequest request;
    for (std::size_t k = 0; k < sorted_->frequency.size(); ++k)
        request.measured.push_back(MeasuredPoint{sorted_->frequency[k], sorted_->intensity[k],
                                                 sorted_->sigma.empty() ? 0 : sorted_->sigma[k]});
    request.start = ParametersOfFields(main_.CurrentFieldTexts(), separator_);
    request.boxes = main_.CurrentCheckBoxStates();
    for (int row = 0; row < table_->rowCount(); ++row)
        if (table_->RoleOf(row) != FitParameterTable::kFixed)
            request.varied.push_back(table_->Varied(row));
    request.ranges = FitRangesInHz();
    request.decimalSeparator = separator_;
    settings_->ApplyTo(request);
    return request;
}

void CompareWindow::FitClick()
{
    guard_.Run([&] {
        if (fitRun_->Running())
            return;
        FitRequest request = BuildFitRequest();
        // The last fit's values are not this one's: they go, so that nothing shows them as such
        // while it runs.
        ClearFit();
        SetGraphData();
        fitRun_->StartFit(std::move(request), &FitSpectrum);
        UpdateButtons();
    });
}

void CompareWindow::CancelClick()
{
    guard_.Run([&] { fitRun_->Cancel(); });
}

void CompareWindow::ShowFitResult(const JobReply& reply)
{
    // The main window's fields as they are now: edits typed there while the fit ran are in the
    // Current column and under the blue curve.
    FollowMainWindow();
    fit_ = fitRun_->TakeResult<FitResult>(reply);
    table_->ShowFittedValues(fit_->values);
    fitGraph_->addToLegend();
    ShowFitSummary();
    SetGraphData();
    // The strip held the residual of the blue curve, often many times the fit's: scale it to the
    // fit's residual, which is what the user now looks at, and leave the spectrum's view as it is.
    QCPAxis* residualY = residualRect_->axis(QCPAxis::atLeft);
    residualGraph_->rescaleValueAxis(false, true);
    residualY->scaleRange(1.15, residualY->range().center());
    plot_->replot(QCustomPlot::rpQueuedReplot);
    UpdateButtons();
}

void CompareWindow::LockChoices(bool running)
{
    table_->SetChoicesEditable(!running);
    rangesEdit_->setReadOnly(running);
    settings_->SetEditable(!running);
    UpdateButtons();
}

void CompareWindow::ShowFitSummary()
{
    const FitResult& fit = *fit_;
    const auto number = [&](double value) { return FormatSignificant(value, kReadoutDigits, separator_); };
    std::string text = EndOfFitLine(fit.termination, fit.iterations, fit.solverMessage, separator_) + "\n";
    text += "RMS residual " + number(fit.rmsResidual) + " over " + std::to_string(fit.usedPoints) + " points\n";
    const auto end = [&](double value) { return FormatSignificant(value, kIntervalDigits, separator_); };
    const auto interval = [&](const ValueInterval& i) {
        return i.low && i.high ? end(*i.low) + " to " + end(*i.high)
               : i.low         ? "above " + end(*i.low)
               : i.high        ? "below " + end(*i.high)
                               : std::string("open");
    };
    for (const FittedValue& value : fit.values) {
        text += value.name + " = " + FormatValueWithError(value.value, value.error, separator_) + "\n";
        if (value.intervalsAvailable && fit.errorMethod != ErrorMethod::Covariance)
            text += "    68 %: " + interval(value.interval68) + ", 95 %: " + interval(value.interval95) + "\n";
        if (!value.note.empty())
            text += "    " + value.note + "\n";
    }
    if (fit.errorMethod != ErrorMethod::Covariance)
        text +=
            std::string("Intervals from ") +
            (fit.errorMethod == ErrorMethod::Profile ? "the profile of the cost"
                                                     : "Monte Carlo refits (seed " + std::to_string(fit.seed) + ")") +
            "\n";
    text += "Reduced chi-square " + number(fit.reducedChiSquare) + ", noise " + number(fit.noise) + " (from " +
            fit.noiseSource + ")\n";
    if (fit.localFits > 1)
        text += std::to_string(fit.localFits) + " local fits from a search of " + std::to_string(fit.searchPoints) +
                " points\n";
    if (!fit.errorsAvailable)
        text += fit.errorsNote + "\n";
    if (fit.rejectedSteps > 0)
        text += std::to_string(fit.rejectedSteps) + " trial steps where the model could not be computed were "
                                                    "rejected\n";
    // The strong correlations, which say which values the spectrum cannot tell apart.
    for (std::size_t i = 0; fit.errorsAvailable && i < fit.values.size(); ++i)
        for (std::size_t j = i + 1; j < fit.values.size(); ++j)
            if (std::fabs(fit.Correlation(i, j)) >= kStrongCorrelation)
                text += "Correlation of " + fit.values[i].name + " and " + fit.values[j].name + ": " +
                        FormatSignificant(fit.Correlation(i, j), kCorrelationDigits, separator_) + "\n";
    results_->setPlainText(Text(text));
    std::string warnings;
    for (const std::string& warning : fit.warnings)
        warnings += (warnings.empty() ? "" : "\n") + warning;
    warnings_->setPlainText(Text(warnings));
    warnings_->setVisible(!fit.warnings.empty());
}

void CompareWindow::ClearFit()
{
    fit_.reset();
    fitGraph_->removeFromLegend();
    table_->ShowFittedValues({});
    results_->clear();
    warnings_->clear();
    warnings_->hide();
    fitRun_->ProgressLine()->clear();
}

void CompareWindow::UseFittedClick()
{
    guard_.Run([&] {
        if (!fit_)
            return;
        // A value a warning is about is typed in only when the user says so, having read why.
        std::string warned;
        for (const FittedValue& value : fit_->values)
            if (value.warned)
                warned += (warned.empty() ? "" : ", ") + value.name;
        if (!warned.empty()) {
            std::string question = "The fit warns about " + warned + ":\n";
            for (const std::string& warning : fit_->warnings)
                question += "\n" + warning;
            question += "\n\nType the fitted values into the main window all the same?";
            if (!guard_.Boxes().AskYesNo(question))
                return;
        }
        std::vector<std::pair<ParameterId, std::string>> texts;
        for (const FittedValue& value : fit_->values)
            for (const ParameterInfo& info : kParameterTable)
                if (value.name == info.name)
                    texts.emplace_back(info.id, FormatGeneral15(value.value, separator_));
        main_.EnterParameterTexts(texts);
        OfferMeasuredSweep();
    });
}

// The sweep FMIN..FMAX is what Calculate and Plot show; fitted far from it (a centre frequency of
// 1750 Hz under the default -10..10 Hz), they would show a flat line.
void CompareWindow::OfferMeasuredSweep()
{
    if (!sorted_)
        return;
    SimulationParameters sweep;
    try {
        sweep = ParametersOfFields(main_.CurrentFieldTexts(), separator_);
    } catch (const VelqError&) {
        // A field Calculate cannot read: the main window says which when Calculate runs.
        return;
    }
    const double low = sorted_->frequency.front(), high = sorted_->frequency.back();
    if (sweep.FMIN <= low && sweep.FMAX >= high)
        return;
    const auto number = [&](double value) { return FormatSignificant(value, kReadoutDigits, separator_); };
    if (!guard_.Boxes().AskYesNo("The sweep from FMIN " + number(sweep.FMIN) + " to FMAX " + number(sweep.FMAX) +
                                 " Hz does not cover the measured spectrum (" + number(low) + " to " + number(high) +
                                 " Hz).\nSet the sweep to the measured range?"))
        return;
    std::vector<std::pair<ParameterId, std::string>> texts = {{ParameterId::FMIN, FormatGeneral15(low, separator_)},
                                                              {ParameterId::FMAX, FormatGeneral15(high, separator_)}};
    // The increment stays unless the range would hold more points than a sweep may: then half the
    // largest sweep, well clear of the limit whatever the rounding of the texts.
    constexpr double kPointsOfAWideSweep = kMaxPointCount / 2;
    if (!(sweep.FINC > 0) || (high - low) / sweep.FINC > kMaxPointCount)
        texts.emplace_back(ParameterId::FINC, FormatGeneral15((high - low) / kPointsOfAWideSweep, separator_));
    main_.EnterParameterTexts(texts);
}

void CompareWindow::UpdateButtons()
{
    const bool fitting = fitRun_->Running();
    openButton_->setEnabled(!fitting);
    fitRun_->SetReady(sorted_ != nullptr);
    useButton_->setEnabled(!fitting && fit_ != nullptr);
}

} // namespace velq
