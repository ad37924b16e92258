// The compare-and-fit window as a laboratory user meets it: a measured spectrum opened through the
// file dialog, the simulation following the main window's fields on a worker thread (newest edit
// wins), a fit whose values go back into the main window, and the ppm axis. Also the texts the
// window reads and writes (fit ranges, bounds, value and error).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qcustomplot.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../files/BrukerFixtures.h"
#include "../fit/FitFixtures.h"
#include "GuiFixtures.h"
#include "files/MeasuredSpectrum.h"
#include "files/ParameterSet.h"
#include "fit/Comparison.h"
#include "fit/FitTexts.h"
#include "gui/CompareWindow.h"
#include "gui/FileDialogs.h"
#include "gui/FitRunPanel.h"
#include "gui/Worker.h"
#include "text/NumberText.h"

namespace velq::test {
namespace {

using ::testing::HasSubstr;
using velq::testing::FieldOverrides;

// Answers "Open Measured Spectrum..." with a path of the test's choosing.
class AnsweringFileDialogs final : public FileDialogs {
public:
    std::optional<std::string> ChooseFileToOpen(QWidget*, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    std::vector<std::string> ChooseSpectraToOpen(QWidget*, const std::string&, bool several) override
    {
        ++asked;
        askedForSeveral = askedForSeveral || several;
        if (!answer)
            return {};
        return {*answer};
    }
    std::optional<std::string> ChooseFileToSave(QWidget*, const std::string&, const std::string&,
                                                const std::string&) override
    {
        return std::nullopt;
    }
    std::optional<std::string> answer;
    int asked = 0;
    bool askedForSeveral = false;
};

// The shortest decimal text that reads back as exactly the same double, with a point whatever the
// locale: 0.1 gives "0.1". The files written with it therefore lose no bits, which the exact
// comparisons of intensities further down rely on.
std::string Number(double value)
{
    // to_chars writes no terminating null, so the string is built from the start and the returned
    // end pointer. The shortest form of a double takes at most 24 characters, so 32 always
    // suffice.
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A spectrum the model made itself: scale 2.5, baseline 0.3 and Gaussian noise of `noise` times the
// largest magnitude, on `points` frequencies from first to last (last < first: a falling axis, as
// many instruments write).
struct SyntheticSpectrum {
    // Paired by index with `intensity`, in file order, which may be rising or falling.
    std::vector<double> frequency;
    std::vector<double> intensity;
};

// Simulates the model at `truth` on an even grid, then lets the measuring helper apply scale,
// baseline and noise. The check boxes stay in their default state, as they do in
// ExpectedBlueCurve, so both observe the same components.
SyntheticSpectrum MakeSpectrum(FieldOverrides truth, double first, double last, int points, double noise)
{
    const SimulationParameters parameters = testing::ParametersWith(truth);
    SyntheticSpectrum spectrum;
    spectrum.frequency = testing::EvenGrid(first, last, points);
    for (const MeasuredPoint& point :
         testing::Measured(spectrum.frequency, testing::Simulated(parameters, CheckBoxStates{}, spectrum.frequency),
                           2.5, 0.3, noise, 11))
        spectrum.intensity.push_back(point.intensity);
    return spectrum;
}

// Writes one comma-separated pair per line under a comment line, in the order the spectrum holds
// them. Binary mode keeps the line ends as a bare \n on every platform.
void WriteTwoColumns(const std::string& path, const SyntheticSpectrum& spectrum)
{
    std::ofstream out(path, std::ios::binary);
    out << "# frequency (Hz), intensity\n";
    for (std::size_t k = 0; k < spectrum.frequency.size(); ++k)
        out << Number(spectrum.frequency[k]) << "," << Number(spectrum.intensity[k]) << "\n";
}

// Writes the spectrum as one X and Y pair per line, with the limits and the point count taken from
// the data itself. A falling axis simply gives a FIRSTX above LASTX. The spectrum must hold at
// least one point, since front() and back() are taken unconditionally.
void WriteJcamp(const std::string& path, const SyntheticSpectrum& spectrum, double observeMHz)
{
    std::ofstream out(path, std::ios::binary);
    out << "##TITLE=Synthetic AB quartet\n##JCAMP-DX=5.01\n##DATA TYPE=NMR SPECTRUM\n##XUNITS=HZ\n"
        << "##YUNITS=ARBITRARY UNITS\n##.OBSERVE FREQUENCY=" << Number(observeMHz) << "\n"
        << "##.OBSERVE NUCLEUS=^1H\n##FIRSTX=" << Number(spectrum.frequency.front())
        << "\n##LASTX=" << Number(spectrum.frequency.back()) << "\n##NPOINTS=" << spectrum.frequency.size()
        << "\n##XFACTOR=1\n##YFACTOR=1\n##XYDATA=(X++(Y..Y))\n";
    // Both factors in the header are 1, so the ordinates go out as plain values without scaling.
    for (std::size_t k = 0; k < spectrum.frequency.size(); ++k)
        out << Number(spectrum.frequency[k]) << " " << Number(spectrum.intensity[k]) << "\n";
    out << "##END=\n";
}

// Walks all graphs of the plot, whichever axis rectangle they are drawn in, so the residual
// strip's graph is found the same way as those of the spectrum. Returns nullptr when no graph
// bears the name.
QCPGraph* GraphNamed(QCustomPlot& plot, const char* name)
{
    for (int i = 0; i < plot.graphCount(); ++i)
        if (plot.graph(i)->name() == QLatin1String(name))
            return plot.graph(i);
    return nullptr;
}

// Reads the values in the order of the graph's data container, which QCustomPlot keeps sorted by
// key: index 0 is the lowest frequency, not the first point of the file.
std::vector<double> GraphValues(const QCPGraph& graph)
{
    std::vector<double> values;
    for (auto point = graph.data()->constBegin(); point != graph.data()->constEnd(); ++point)
        values.push_back(point->value);
    return values;
}

// Same order as GraphValues, so entry k of both belongs to the same point.
std::vector<double> GraphKeys(const QCPGraph& graph)
{
    std::vector<double> keys;
    for (auto point = graph.data()->constBegin(); point != graph.data()->constEnd(); ++point)
        keys.push_back(point->key);
    return keys;
}

// The blue curve the window should draw: the model at `parameters` on the sorted grid, scaled and
// shifted by least squares to the measured points, computed here without the window.
std::vector<double> ExpectedBlueCurve(const SimulationParameters& parameters, const SyntheticSpectrum& spectrum)
{
    // Sorting comes before simulating, so the model values, the measured intensities and the curve
    // drawn by the window all share one index.
    MeasuredSpectrum measured;
    measured.frequency = spectrum.frequency;
    measured.intensity = spectrum.intensity;
    const SortedSpectrum sorted = SortByFrequency(measured);
    const std::vector<double> simulated = testing::Simulated(parameters, CheckBoxStates{}, sorted.frequency);
    LinearPart linear;
    // A non-fatal check, because the ASSERT macros return without a value and cannot be used in a
    // function that returns a vector.
    EXPECT_TRUE(SolveLinearPart(simulated, sorted.intensity, linear));
    std::vector<double> curve;
    for (double value : simulated)
        curve.push_back(linear.scale * value + linear.baseline);
    return curve;
}

// The window draws the model by its pole form, as a fit's residuals have it, and the blue curve above
// is the elimination's: the two agree to about 1e-13 of the curves' size, within this.
constexpr double kPoleFormTolerance = 1e-10;

// Compares point by point and stops at the first difference. The sizes must agree before the loop,
// as it indexes both vectors. A fatal failure leaves only this helper; the calling test runs on.
void ExpectCurvesNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k)
        ASSERT_NEAR(actual[k], expected[k], tolerance) << "point " << k;
}

class CompareWindowTest : public MainWindowFixture {
public:
    explicit CompareWindowTest(char separator = '.') : MainWindowFixture(separator), compare_(window_, guard_)
    {
        compare_.SetFileDialogs(&dialogs_);
        compare_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&compare_));
    }

    // Looks the widget up by object name and type together, so a right name on a widget of another
    // class also counts as missing and is reported by name.
    template <class Widget> Widget* Find(const char* name)
    {
        Widget* widget = compare_.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // The click is delivered before this returns, so a test may check the state it leaves on the
    // very next line.
    void ClickButton(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }

    // The answer has to be in place before the click, because the dialog is asked while the click
    // is being handled. The simulation may still be pending on return; follow this with
    // WaitForSimulation before reading curves.
    void Open(const std::string& path)
    {
        dialogs_.answer = path;
        ClickButton("OpenButton");
    }

    // Keeps the event loop turning while it waits, so results posted by the worker thread can
    // arrive. Returns at once if nothing is pending, and false after 20 seconds.
    bool WaitForSimulation()
    {
        return QTest::qWaitFor([&] { return !compare_.SimulationPending(); }, 20000);
    }
    // Also returns at once when no fit is running, so it can follow a click that was refused
    // before the fit began. The limit is two minutes.
    bool WaitForFit()
    {
        return QTest::qWaitFor([&] { return !compare_.FitRunning(); }, 120000);
    }

    QCPGraph& Graph(const char* name)
    {
        QCPGraph* graph = GraphNamed(*compare_.Plot(), name);
        EXPECT_NE(graph, nullptr) << name;
        return *graph;
    }

    // Finds the row by the text in the name column, so tests do not depend on the order of the
    // table. After a missing name is reported, row 0 stands in as the index.
    int RowOf(const char* parameter)
    {
        auto* table = Find<QTableWidget>("ParameterTable");
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, CompareWindow::kNameColumn)->text() == QLatin1String(parameter))
                return row;
        ADD_FAILURE() << parameter << " is not in the table";
        return 0;
    }
    // The item belongs to the table. Changing its text or check state through the pointer acts on
    // the table like an edit by the user.
    QTableWidgetItem* Cell(const char* parameter, int column)
    {
        return Find<QTableWidget>("ParameterTable")->item(RowOf(parameter), column);
    }

    // Reads from the main window, not from the compare window: this is where the fitted values
    // must show up after they are handed back.
    std::string FieldText(const char* name)
    {
        return window_.findChild<QLineEdit*>(QString::fromLatin1(name))->text().toStdString();
    }

    // The model's quartet from -10 to 10 Hz, opened and simulated, with DELTA to be fitted.
    SyntheticSpectrum OpenQuartetToFit()
    {
        const SyntheticSpectrum spectrum = MakeSpectrum({{"DELTA", "5.5"}}, -10, 10, 400, 0.01);
        WriteTwoColumns(scratch_ / "quartet.csv", spectrum);
        Open(scratch_ / "quartet.csv");
        EXPECT_TRUE(WaitForSimulation());
        Cell("DELTA", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
        return spectrum;
    }
    // A quartet with DELTA 6.5 Hz, opened to be fitted from 6.1 within an upper bound of 6.3.
    void OpenQuartetWithDeltaBoundBelowItsValue()
    {
        const SyntheticSpectrum spectrum =
            MakeSpectrum({{"DELTA", "6.5"}, {"FA", "0.5"}, {"DV", "0.05"}}, -10, 10, 200, 0.01);
        window_.EnterParameterTexts({{ParameterId::DELTA, "6.1"}, {ParameterId::FA, "0.5"}, {ParameterId::DV, "0.05"}});
        WriteTwoColumns(scratch_ / "quartet.csv", spectrum);
        Open(scratch_ / "quartet.csv");
        ASSERT_TRUE(WaitForSimulation());
        Cell("DELTA", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
        Cell("DELTA", CompareWindow::kUpperColumn)->setText("6.3");
    }
    std::string Results() { return Find<QPlainTextEdit>("FitResults")->toPlainText().toStdString(); }

    // The order of these members matters: the last is destroyed first, so `compare_` is gone
    // before the dialogs object it holds a pointer to.
    testing::ScratchFolder scratch_;
    AnsweringFileDialogs dialogs_;
    CompareWindow compare_;
};

// A quartet J = 2 Hz, 5 Hz apart (the main window's start fields), written from high to low.
const FieldOverrides kStartFields = {};

TEST_F(CompareWindowTest, OpeningAFileShowsTheMeasuredSimulatedAndResidualCurvesOnTheSortedGrid)
{
    const SyntheticSpectrum spectrum = MakeSpectrum(kStartFields, 10, -10, 300, 0.01);
    WriteTwoColumns(scratch_ / "falling.csv", spectrum);
    Open(scratch_ / "falling.csv");
    ASSERT_TRUE(WaitForSimulation());

    EXPECT_EQ(dialogs_.asked, 1);
    EXPECT_TRUE(boxes_.shown.empty());
    ASSERT_TRUE(compare_.Spectrum().has_value());
    EXPECT_EQ(Graph("Measured").dataCount(), 300);
    EXPECT_EQ(Graph("Simulation").dataCount(), 300);
    EXPECT_EQ(Graph("Residual").dataCount(), 300);
    EXPECT_EQ(Graph("Fit").dataCount(), 0);
    // The falling file axis is drawn rising, the intensities moved with their frequencies.
    const std::vector<double> keys = GraphKeys(Graph("Measured"));
    EXPECT_EQ(keys.front(), -10);
    EXPECT_EQ(keys.back(), 10);
    EXPECT_EQ(GraphValues(Graph("Measured")).front(), spectrum.intensity.back());

    const std::vector<double> blue = ExpectedBlueCurve(testing::ParametersWith(kStartFields), spectrum);
    ExpectCurvesNear(GraphValues(Graph("Simulation")), blue, kPoleFormTolerance);
    const std::vector<double> residual = GraphValues(Graph("Residual"));
    const std::vector<double> measured = GraphValues(Graph("Measured"));
    for (std::size_t k = 0; k < residual.size(); ++k)
        ASSERT_NEAR(residual[k], measured[k] - blue[k], kPoleFormTolerance);
    // The model made this spectrum: what is left is the noise, 1 % of the largest magnitude.
    EXPECT_LT(testing::LargestMagnitude(residual), 0.05 * testing::LargestMagnitude(measured));
    EXPECT_THAT(Find<QPlainTextEdit>("FileInfo")->toPlainText().toStdString(),
                HasSubstr("300 points from -10 to 10 Hz"));
    EXPECT_FALSE(Find<QCheckBox>("PpmAxisBox")->isEnabled()) << "a two-column file gives no observe frequency";
}

// One file the window must refuse, with the text its error box must contain.
struct BadFile {
    const char* name;
    const char* content; // nullptr: the file does not exist
    const char* message; // a part of the error box's text
};

// Three stages of failure: the file cannot be opened, a line cannot be parsed, and a file that
// parses holds too little. In the second, two good lines come before the bad one, so points
// already read must not reach the window either.
const BadFile kBadFiles[] = {
    {"missing.csv", nullptr, "No such file or directory"},
    {"broken.csv", "1,2\n2,3\nthree,4\n", "line 3: expected two numbers"},
    {"single.csv", "1,2\n", "only one point"},
};

// Loads a good file first and then tries each bad one on top of it. The loop compares everything
// visible with the state saved here, so damage done by one bad file would also show in the
// following rounds.
TEST_F(CompareWindowTest, AFileThatCannotBeReadShowsItsErrorAndChangesNothing)
{
    const SyntheticSpectrum spectrum = MakeSpectrum(kStartFields, -10, 10, 200, 0.01);
    WriteTwoColumns(scratch_ / "good.csv", spectrum);
    Open(scratch_ / "good.csv");
    ASSERT_TRUE(WaitForSimulation());
    const std::vector<double> blue = GraphValues(Graph("Simulation"));
    const QString info = Find<QPlainTextEdit>("FileInfo")->toPlainText();

    for (const BadFile& bad : kBadFiles) {
        SCOPED_TRACE(bad.name);
        if (bad.content) {
            std::ofstream(scratch_ / bad.name, std::ios::binary) << bad.content;
        }
        // Emptied on each round, so that the count of one below belongs to this file alone.
        boxes_.shown.clear();
        Open(scratch_ / bad.name);
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_EQ(boxes_.shown[0].kind, RecordedBox::Error);
        EXPECT_THAT(boxes_.shown[0].text, HasSubstr(bad.name));
        EXPECT_THAT(boxes_.shown[0].text, HasSubstr(bad.message));
        EXPECT_EQ(compare_.Spectrum()->meta.sourceFile, scratch_ / "good.csv");
        EXPECT_EQ(Graph("Measured").dataCount(), 200);
        EXPECT_EQ(GraphValues(Graph("Simulation")), blue);
        EXPECT_EQ(Find<QPlainTextEdit>("FileInfo")->toPlainText(), info);
        // A refused file must not start a recompute either: the curve on screen still belongs to
        // the spectrum that is loaded.
        EXPECT_FALSE(compare_.SimulationPending());
    }
}

TEST_F(CompareWindowTest, TheBlueCurveFollowsTheMainWindowAndTheNewestEditWins)
{
    const SyntheticSpectrum spectrum = MakeSpectrum({{"DELTA", "7"}}, -10, 10, 400, 0.01);
    WriteTwoColumns(scratch_ / "quartet.csv", spectrum);
    Open(scratch_ / "quartet.csv");
    ASSERT_TRUE(WaitForSimulation());
    const std::vector<double> before = GraphValues(Graph("Simulation"));

    // Four stored edits in a row, faster than the worker: each asks for a recompute at once.
    QSignalSpy shown(&compare_, &CompareWindow::SimulationShown);
    for (const char* delta : {"3", "4", "6", "7.5"})
        window_.EnterParameterTexts({{ParameterId::DELTA, delta}});
    EXPECT_TRUE(compare_.SimulationPending());
    ASSERT_TRUE(WaitForSimulation());
    // The worker replies in the order of the requests, and a simulation stopped for a newer one
    // replies without a curve: whatever is still queued cannot replace the newest curve.
    QCoreApplication::processEvents();

    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(shown.count(), 1) << "only the newest request's curve is shown";
    const std::vector<double> blue = GraphValues(Graph("Simulation"));
    EXPECT_NE(blue, before);
    ExpectCurvesNear(blue, ExpectedBlueCurve(testing::ParametersWith({{"DELTA", "7.5"}}), spectrum),
                     kPoleFormTolerance);
    EXPECT_EQ(Cell("DELTA", CompareWindow::kCurrentColumn)->text(), "7.5");
}

TEST_F(CompareWindowTest, AFieldThatCannotBeReadLeavesNoStaleCurve)
{
    const SyntheticSpectrum spectrum = MakeSpectrum(kStartFields, -10, 10, 200, 0.01);
    WriteTwoColumns(scratch_ / "quartet.csv", spectrum);
    Open(scratch_ / "quartet.csv");
    ASSERT_TRUE(WaitForSimulation());
    // Makes sure that a curve was there to lose; without it the count of 0 below could be met by a
    // window that never drew anything.
    ASSERT_EQ(Graph("Simulation").dataCount(), 200);

    // The handler refuses the text and keeps DELTA; the field still shows it, so a Calculate would
    // fail on it, and there is no simulation to show.
    window_.EnterParameterTexts({{ParameterId::DELTA, "abc"}});
    // A valid edit of another field follows on purpose. It must not bring a curve back while DELTA
    // still shows text that cannot be read.
    window_.EnterParameterTexts({{ParameterId::AJB, "2.5"}});
    ASSERT_TRUE(WaitForSimulation());
    EXPECT_EQ(Graph("Simulation").dataCount(), 0);
    EXPECT_THAT(Find<QLabel>("SimulationStatus")->text().toStdString(),
                HasSubstr("DELTA: 'abc' is not a valid floating point value"));
}

TEST_F(CompareWindowTest, AFitOfDeltaAndCouplingFindsTheTruthAndGoesBackIntoTheMainWindow)
{
    // Truth J = 2.6 Hz, 6.5 Hz apart, lines broadened by the random field; the fit starts from the
    // main window's fields, J = 2.4 Hz and 6.1 Hz apart.
    const FieldOverrides truth = {{"AJB", "2.6"}, {"DELTA", "6.5"}, {"FA", "0.5"}, {"DV", "0.05"}};
    const SyntheticSpectrum spectrum = MakeSpectrum(truth, -10, 10, 300, 0.01);
    // FA and DV are entered at their true values because they are not varied: the fit can reach
    // the truth only if everything it holds fixed already agrees with the data.
    window_.EnterParameterTexts(
        {{ParameterId::AJB, "2.4"}, {ParameterId::DELTA, "6.1"}, {ParameterId::FA, "0.5"}, {ParameterId::DV, "0.05"}});
    WriteTwoColumns(scratch_ / "quartet.csv", spectrum);
    Open(scratch_ / "quartet.csv");
    ASSERT_TRUE(WaitForSimulation());
    Cell("AJB", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    Cell("DELTA", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    Cell("DELTA", CompareWindow::kLowerColumn)->setText("0");

    ClickButton("FitButton");
    // Checked before the event loop turns again: the running state and the buttons must switch
    // within the click itself, or a second click could start another fit.
    EXPECT_TRUE(compare_.FitRunning());
    EXPECT_FALSE(Find<QPushButton>("FitButton")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("CancelButton")->isEnabled());
    ASSERT_TRUE(WaitForFit());

    EXPECT_TRUE(boxes_.shown.empty());
    const FitResult* fit = compare_.LastFit();
    ASSERT_NE(fit, nullptr);
    EXPECT_TRUE(fit->converged) << fit->solverMessage;
    const struct {
        const char* name;
        double truth;
    } truths[] = {{"AJB", 2.6}, {"DELTA", 6.5}};
    for (const auto& [name, truth] : truths) {
        const FittedValue& value = fit->Value(name);
        SCOPED_TRACE(name);
        // The error must be positive and small before it serves as the yardstick below. At its
        // limit of 0.05 the tolerance is 0.15, still less than the 0.2 and 0.4 by which the start
        // values miss the truth.
        EXPECT_GT(value.error, 0);
        EXPECT_LT(value.error, 0.05);
        EXPECT_NEAR(value.value, truth, 3 * value.error);
        EXPECT_EQ(Cell(name, CompareWindow::kFittedColumn)->text().toStdString(),
                  FormatValueWithError(value.value, value.error, '.'));
    }
    EXPECT_EQ(Graph("Fit").dataCount(), 300);
    EXPECT_THAT(Find<QPlainTextEdit>("FitResults")->toPlainText().toStdString(), HasSubstr("RMS residual"));
    EXPECT_FALSE(compare_.FitRunning());
    EXPECT_TRUE(Find<QPushButton>("UseFittedButton")->isEnabled());

    ClickButton("UseFittedButton");
    EXPECT_TRUE(boxes_.shown.empty());
    // Ties each table name to its field in the main window and to the stored parameter, so the
    // value is followed through all three places.
    for (const auto& [name, fieldName, stored] : {std::tuple{"AJB", "AJBt", &state_->inputs.parameters.AJB},
                                                  std::tuple{"DELTA", "DELTAt", &state_->inputs.parameters.DELTA}}) {
        SCOPED_TRACE(name);
        const double fitted = fit->Value(name).value;
        EXPECT_EQ(FieldText(fieldName), FormatGeneral15(fitted, '.'));
        // Stored from the 15 digits of the field, as typing them would store them.
        EXPECT_EQ(*stored, static_cast<double>(ParseReal(FieldText(fieldName), '.')));
        // Rounding to 15 significant digits changes a value by at most 5 parts in 1e15, well
        // inside this relative limit.
        EXPECT_NEAR(*stored, fitted, 1e-13 * std::fabs(fitted));
    }
    // The blue curve follows: it is now the fitted curve.
    ASSERT_TRUE(WaitForSimulation());
    // Looser than the 1e-12 used elsewhere, because this curve is computed from the rounded field
    // values while the fit curve comes from the full ones.
    ExpectCurvesNear(GraphValues(Graph("Simulation")), GraphValues(Graph("Fit")), 1e-9);
}

TEST_F(CompareWindowTest, AValueThatEndsOnItsBoundIsMarked)
{
    ASSERT_NO_FATAL_FAILURE(OpenQuartetWithDeltaBoundBelowItsValue());
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    ASSERT_NE(compare_.LastFit(), nullptr);
    EXPECT_EQ(compare_.LastFit()->Value("DELTA").value, 6.3);
    EXPECT_THAT(Cell("DELTA", CompareWindow::kFittedColumn)->text().toStdString(),
                ::testing::EndsWith("at upper bound"));
    EXPECT_THAT(Find<QPlainTextEdit>("FitResults")->toPlainText().toStdString(),
                HasSubstr("Ended on its upper bound: the standard error does not hold there"));
}

// What the bound means is also a warning, beside the results; Use Fitted Values asks before it types
// a value a warning is about, and types nothing when told not to.
TEST_F(CompareWindowTest, WarningsStandBesideTheResultsAndUseAsksBeforeTypingAWarnedValue)
{
    ASSERT_NO_FATAL_FAILURE(OpenQuartetWithDeltaBoundBelowItsValue());
    auto* warnings = Find<QPlainTextEdit>("FitWarnings");
    EXPECT_FALSE(warnings->isVisible());
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    ASSERT_NE(compare_.LastFit(), nullptr);
    EXPECT_TRUE(warnings->isVisible());
    EXPECT_THAT(warnings->toPlainText().toStdString(), HasSubstr("DELTA ended on its upper bound 6.3"));

    boxes_.yesNoAnswers = {false};
    ClickButton("UseFittedButton");
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_THAT(boxes_.shown[0].text, HasSubstr("The fit warns about DELTA:"));
    EXPECT_THAT(boxes_.shown[0].text, HasSubstr("DELTA ended on its upper bound"));
    EXPECT_EQ(FieldText("DELTAt"), "6.1") << "told not to, it types nothing";

    boxes_.yesNoAnswers = {true, false}; // yes to the fitted values, no to the sweep
    ClickButton("UseFittedButton");
    EXPECT_EQ(FieldText("DELTAt"), FormatGeneral15(6.3, '.'));
}

// The iteration limit, the number of starts and the error method are the window's settings.
TEST_F(CompareWindowTest, TheFitsSettingsAreWhatTheFitDoes)
{
    OpenQuartetToFit();
    Find<QSpinBox>("IterationsBox")->setValue(1);
    Find<QSpinBox>("StartsBox")->setValue(1);
    Find<QComboBox>("ErrorsBox")->setCurrentText("Covariance");
    EXPECT_FALSE(Find<QSpinBox>("ReplicasBox")->isEnabled());
    ClickButton("FitButton");
    EXPECT_FALSE(Find<QSpinBox>("IterationsBox")->isEnabled()) << "locked while the fit runs";
    ASSERT_TRUE(WaitForFit());
    const FitResult* fit = compare_.LastFit();
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->termination, FitTermination::NoConvergence);
    EXPECT_EQ(fit->iterations, 1);
    EXPECT_EQ(fit->localFits, 1);
    EXPECT_EQ(fit->errorMethod, ErrorMethod::Covariance);
    EXPECT_THAT(Results(), ::testing::Not(HasSubstr("68 %")));
    EXPECT_TRUE(Find<QSpinBox>("IterationsBox")->isEnabled());

    Find<QSpinBox>("IterationsBox")->setValue(50);
    Find<QSpinBox>("StartsBox")->setValue(3);
    Find<QComboBox>("ErrorsBox")->setCurrentText("Monte Carlo");
    ASSERT_TRUE(Find<QSpinBox>("ReplicasBox")->isEnabled());
    Find<QSpinBox>("ReplicasBox")->setValue(20);
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    fit = compare_.LastFit();
    ASSERT_NE(fit, nullptr);
    EXPECT_TRUE(fit->converged);
    EXPECT_EQ(fit->errorMethod, ErrorMethod::MonteCarlo);
    EXPECT_EQ(fit->monteCarloReplicas, 20u);
    EXPECT_LE(fit->localFits, 3);
    EXPECT_THAT(Results(), HasSubstr("Intervals from Monte Carlo refits (seed " + std::to_string(fit->seed) + ")"));
    EXPECT_THAT(Results(), HasSubstr("95 %: "));
}

// Before a fit the strip shows the blue curve's residual; after it, the fit's, which may be a
// hundredth of that: the strip is scaled to it, and the spectrum's view stays where the user left it.
TEST_F(CompareWindowTest, TheResidualStripIsScaledToTheFitsResidual)
{
    // Lines ten times as wide as the main window's: the blue curve misses them by far.
    const SyntheticSpectrum spectrum = MakeSpectrum({{"DELTA", "5.5"}, {"DV", "0.5"}}, -10, 10, 400, 0.01);
    WriteTwoColumns(scratch_ / "broad.csv", spectrum);
    Open(scratch_ / "broad.csv");
    ASSERT_TRUE(WaitForSimulation());
    for (const char* name : {"DELTA", "DV"})
        Cell(name, CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    const QCPRange spectrumView(-3, 4);
    compare_.Plot()->xAxis->setRange(spectrumView);
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    const FitResult* fit = compare_.LastFit();
    ASSERT_NE(fit, nullptr);
    double largest = 0;
    for (const FittedPoint& point : fit->points)
        largest = std::max(largest, std::fabs(point.residual));
    const QCPRange strip = Graph("Residual").valueAxis()->range();
    EXPECT_GE(strip.upper, largest);
    EXPECT_LE(-strip.lower, 2 * largest + 1e-300);
    EXPECT_LE(strip.size(), 4 * largest) << "scaled to the fit's residual, not the blue curve's";
    EXPECT_EQ(compare_.Plot()->xAxis->range(), spectrumView);
}

// A cancelled fit says how far it went, not the solver's account of being aborted.
TEST(EndOfFit, ACancelledFitSaysHowFarItWent)
{
    EXPECT_EQ(EndOfFitLine(FitTermination::Cancelled, 3, "User callback returned SOLVER_ABORT.", '.'),
              "Cancelled after 3 iterations");
    EXPECT_EQ(EndOfFitLine(FitTermination::Converged, 12, "Function tolerance reached. 1.5e-09 <= 1e-08", ','),
              "Converged after 12 iterations: Function tolerance reached. 1,5e-09 <= 1e-08");
}

TEST_F(CompareWindowTest, AFitThatCannotStartShowsWhyAndLeavesTheWindowReady)
{
    const SyntheticSpectrum spectrum = MakeSpectrum(kStartFields, -10, 10, 200, 0.01);
    WriteTwoColumns(scratch_ / "quartet.csv", spectrum);
    Open(scratch_ / "quartet.csv");
    ASSERT_TRUE(WaitForSimulation());

    // The cases build on each other and must keep this order. The second ticks DELTA and leaves
    // "x" as its bound, the third replaces that with 4 below the start value 5, the fourth clears
    // it, and the fifth replaces the range of the fourth. Each must leave exactly one thing wrong.
    const struct {
        const char* what;
        std::function<void()> prepare;
        const char* message;
    } cases[] = {
        {"nothing varied", [] {}, "No parameter is varied: choose at least one to fit."},
        {"a bound that is not a number",
         [&] {
             Cell("DELTA", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
             Cell("DELTA", CompareWindow::kUpperColumn)->setText("x");
         },
         "Bound of DELTA: 'x' is not a valid floating point value."},
        {"a start value above its bound", [&] { Cell("DELTA", CompareWindow::kUpperColumn)->setText("4"); },
         "The start value 5 of DELTA lies above its upper bound 4."},
        {"no point in the ranges",
         [&] {
             Cell("DELTA", CompareWindow::kUpperColumn)->setText("");
             Find<QLineEdit>("RangesEdit")->setText("20:30");
         },
         "No measured point lies inside the fit ranges."},
        {"a range that is not one", [&] { Find<QLineEdit>("RangesEdit")->setText("-5:5 7"); },
         "'7' is not a frequency range low:high in Hz."},
    };
    // The preparation runs before the boxes are cleared, so only what the fit button itself causes
    // is compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        boxes_.shown.clear();
        ClickButton("FitButton");
        ASSERT_TRUE(WaitForFit());
        EXPECT_THAT(boxes_.shown, ::testing::ElementsAre(Error(c.message)));
        // A refused start must not leave a result behind that could be taken for a fit.
        EXPECT_EQ(compare_.LastFit(), nullptr);
        EXPECT_TRUE(Find<QPushButton>("FitButton")->isEnabled());
        EXPECT_FALSE(Find<QPushButton>("CancelButton")->isEnabled());
    }
}

// Cancel pressed when the first iteration is reported: the fit ends there, with that iteration's
// values. The test cancels from the worker's own report, so the fit cannot go past it however fast
// the machine is.
TEST_F(CompareWindowTest, CancelEndsTheFitWithTheLastIterationsValues)
{
    const SyntheticSpectrum spectrum =
        MakeSpectrum({{"AJB", "2.6"}, {"DELTA", "6.5"}, {"RFF", "0.3"}}, -10, 10, 4000, 0.01);
    WriteTwoColumns(scratch_ / "quartet.csv", spectrum);
    Open(scratch_ / "quartet.csv");
    ASSERT_TRUE(WaitForSimulation());
    for (const char* name : {"AJB", "DELTA", "RFF"})
        Cell(name, CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    auto* worker = compare_.findChild<Worker*>("FitWorker");
    ASSERT_NE(worker, nullptr);
    std::atomic<double> costAtCancel = 0;
    QObject::connect(
        worker, &Worker::Progress, worker,
        [worker, &costAtCancel](int iteration, double cost) {
            if (iteration == 1) {
                costAtCancel = cost;
                worker->Cancel();
            }
        },
        Qt::DirectConnection);
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    ASSERT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    const FitResult* fit = compare_.LastFit();
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->termination, FitTermination::Cancelled);
    EXPECT_EQ(fit->iterations, 1);
    // The values are those the first iteration reached: their cost is the one it reported.
    const double cost = 0.5 * fit->rmsResidual * fit->rmsResidual * static_cast<double>(fit->usedPoints);
    EXPECT_NEAR(cost, costAtCancel.load(), 1e-9 * costAtCancel.load());
    EXPECT_NE(fit->Value("DELTA").value, 5) << "the first iteration moved on from the start";
    EXPECT_THAT(Find<QLabel>("FitProgress")->text().toStdString(), HasSubstr("Cancelled after 1 iterations"));
    EXPECT_FALSE(Find<QPushButton>("CancelButton")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("FitButton")->isEnabled());
}

// A fit the spectrum cannot give errors for (RJQ does nothing while QA is 0) says so once, in the
// model's words.
TEST_F(CompareWindowTest, AFitWithoutStandardErrorsSaysSoOnce)
{
    OpenQuartetToFit();
    Cell("RJQ", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    ASSERT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    ASSERT_NE(compare_.LastFit(), nullptr);
    ASSERT_FALSE(compare_.LastFit()->errorsAvailable);
    const std::string results = Results();
    EXPECT_THAT(results, HasSubstr(compare_.LastFit()->errorsNote));
    EXPECT_EQ(QString::fromStdString(results).count("No standard errors"), 1) << results;
    EXPECT_THAT(Cell("DELTA", CompareWindow::kFittedColumn)->text().toStdString(), HasSubstr("(no error)"));
}

// ---- Work the window keeps ------------------------------------------------------------------------

// The main window asks before it closes while a fit runs here: closing ends the fit.
TEST_F(CompareWindowTest, ClosingTheMainWindowWhileAFitRunsAsksFirst)
{
    OpenQuartetToFit();
    ShowWindow();
    // The answer is given before the window returns to its event loop, so the fit is still running.
    ClickButton("FitButton");
    ASSERT_TRUE(compare_.FitRunning());
    boxes_.yesNoAnswers = {false};
    EXPECT_FALSE(window_.close());
    EXPECT_THAT(boxes_.shown, ::testing::ElementsAre(Question(
                                  "A fit is running in the Compare and Fit window; closing ends it.\nClose anyway?")));
    EXPECT_TRUE(window_.isVisible());
    EXPECT_TRUE(compare_.FitRunning()) << "the fit goes on";
    ASSERT_TRUE(WaitForFit());

    // With changes as well: Save / Discard / Cancel, saying both.
    ClickButton("FitButton");
    window_.EnterParameterTexts({{ParameterId::AJB, "2.2"}});
    boxes_.shown.clear();
    boxes_.saveAnswers = {SaveAnswer::Discard};
    EXPECT_TRUE(window_.close());
    EXPECT_THAT(boxes_.shown, ::testing::ElementsAre(Question(
                                  "A fit is running in the Compare and Fit window; closing ends it.\nThe parameters "
                                  "have been changed.\nSave them before closing?")));
    ASSERT_TRUE(WaitForFit());
}

// What the main window's fields hold when a fit ends is what the window shows: an edit made there
// while the fit ran, and not yet stored (the user came back here without leaving the field), is in
// the Current column and under the blue curve.
TEST_F(CompareWindowTest, EditsMadeWhileAFitRunsAreShownWhenItEnds)
{
    const SyntheticSpectrum spectrum = OpenQuartetToFit();
    ClickButton("FitButton");
    auto* field = window_.findChild<QLineEdit*>("AJBt");
    field->selectAll();
    QTest::keyClicks(field, "2.3");
    ASSERT_TRUE(WaitForFit());
    ASSERT_TRUE(WaitForSimulation());
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(Cell("AJB", CompareWindow::kCurrentColumn)->text(), "2.3");
    ExpectCurvesNear(GraphValues(Graph("Simulation")),
                     ExpectedBlueCurve(testing::ParametersWith({{"AJB", "2.3"}}), spectrum), kPoleFormTolerance);
}

// A fit started anew clears the last one's results: the window, shown again while it runs, shows
// that fit's progress, not the earlier fit's values as if they were its own.
TEST_F(CompareWindowTest, AWindowReopenedDuringAFitShowsThatFit)
{
    OpenQuartetToFit();
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    ASSERT_NE(compare_.LastFit(), nullptr);
    ASSERT_FALSE(Cell("DELTA", CompareWindow::kFittedColumn)->text().isEmpty());

    Cell("AJB", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    ClickButton("FitButton");
    compare_.hide();
    compare_.show();
    ASSERT_TRUE(compare_.FitRunning());
    EXPECT_EQ(compare_.LastFit(), nullptr);
    EXPECT_TRUE(Cell("DELTA", CompareWindow::kFittedColumn)->text().isEmpty());
    EXPECT_EQ(Results(), "");
    EXPECT_THAT(Find<QLabel>("FitProgress")->text().toStdString(), HasSubstr("Fitting"));
    EXPECT_FALSE(Find<QPushButton>("UseFittedButton")->isEnabled());
    ASSERT_TRUE(WaitForFit());
    ASSERT_NE(compare_.LastFit(), nullptr);
    EXPECT_FALSE(Cell("AJB", CompareWindow::kFittedColumn)->text().isEmpty());
}

// A spectrum far from the sweep (1188 to 1212 Hz, the sweep -10 to 10 Hz): after Use Fitted Values
// the window offers to set the sweep to the measured range, else Calculate draws a flat line.
TEST_F(CompareWindowTest, UseFittedValuesOffersTheMeasuredRangeAsTheSweep)
{
    const SyntheticSpectrum spectrum = MakeSpectrum({{"WO", "1200.4"}, {"FA", "0.5"}}, 1212, 1188, 240, 0.01);
    WriteTwoColumns(scratch_ / "far.csv", spectrum);
    window_.EnterParameterTexts({{ParameterId::WO, "1200"}, {ParameterId::FA, "0.5"}});
    Open(scratch_ / "far.csv");
    ASSERT_TRUE(WaitForSimulation());
    Cell("WO", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    ASSERT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;

    const std::string question = "The sweep from FMIN -10 to FMAX 10 Hz does not cover the measured spectrum (1188 "
                                 "to 1212 Hz).\nSet the sweep to the measured range?";
    boxes_.yesNoAnswers = {false};
    ClickButton("UseFittedButton");
    EXPECT_THAT(boxes_.shown, ::testing::ElementsAre(Question(question)));
    EXPECT_EQ(FieldText("FMINt"), "-10.0");
    EXPECT_EQ(FieldText("FMAXt"), "10.0");

    boxes_.shown.clear();
    boxes_.yesNoAnswers = {true};
    ClickButton("UseFittedButton");
    EXPECT_THAT(boxes_.shown, ::testing::ElementsAre(Question(question)));
    EXPECT_EQ(FieldText("FMINt"), "1188");
    EXPECT_EQ(FieldText("FMAXt"), "1212");
    EXPECT_EQ(state_->inputs.parameters.FMIN, 1188);
    EXPECT_EQ(state_->inputs.parameters.FMAX, 1212);
    // Calculate now sweeps the measured range.
    boxes_.shown.clear();
    window_.CalculateClick();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].kind, RecordedBox::Information) << boxes_.shown[0].text;
    EXPECT_EQ(state_->calc.SpectrumFrequency[0], 1188);

    // Covered now: no question.
    boxes_.shown.clear();
    ClickButton("UseFittedButton");
    EXPECT_TRUE(boxes_.shown.empty());
}

// "Compare with Measured Spectrum..." puts the window beside the main window, not over its
// Calculate and Plot, and within the screen (the tests' screen is 1280 x 1024).
TEST_F(CompareWindowTest, TheWindowOpensBesideTheMainWindowWithinTheScreen)
{
    compare_.hide();
    ShowWindow();
    window_.findChild<QAction*>("Compare1")->trigger();
    ASSERT_TRUE(compare_.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&compare_));
    const QRect screen = window_.screen()->availableGeometry();
    EXPECT_EQ(screen.size(), QSize(1280, 1024));
    const QRect frame = compare_.frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                        << frame.height();
    EXPECT_FALSE(frame.intersects(window_.frameGeometry()));
    EXPECT_GE(compare_.width(), compare_.minimumSizeHint().width());
    EXPECT_GE(compare_.height(), compare_.minimumSizeHint().height());
}

// Ctrl+S and Ctrl+O keep working while this window has the focus: they are the main window's.
TEST_F(CompareWindowTest, TheParameterFileShortcutsWorkHere)
{
    QueuedFileDialogs mainDialogs;
    window_.SetFileDialogs(&mainDialogs);
    compare_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&compare_));

    const std::string saved = scratch_ / "from compare.velq";
    mainDialogs.answers = {saved};
    QTest::keyClick(&compare_, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(window_.ParameterFile(), saved);

    ParameterSet set = DefaultParameterSet('.');
    set.texts[ParameterId::AJB] = "3.3";
    const std::string other = scratch_ / "other.velq";
    WriteParameterSet(other, set);
    mainDialogs.answers = {other};
    QTest::keyClick(&compare_, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(FieldText("AJBt"), "3.3");
    EXPECT_EQ(window_.ParameterFile(), other);
}

// On a desktop that writes a decimal comma, every number the window shows has a comma, the fit
// solver's report included.
class CommaCompareWindowTest : public CompareWindowTest {
public:
    CommaCompareWindowTest() : CompareWindowTest(',') {}
};

TEST_F(CommaCompareWindowTest, EveryNumberShownHasTheDesktopsSeparator)
{
    const SyntheticSpectrum spectrum = MakeSpectrum({{"DELTA", "5.5"}}, -10, 10, 400, 0.01);
    WriteTwoColumns(scratch_ / "quartet.csv", spectrum);
    Open(scratch_ / "quartet.csv");
    ASSERT_TRUE(WaitForSimulation());
    Cell("DELTA", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    Cell("AJB", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    ASSERT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;

    const QRegularExpression pointNumber("\\d\\.\\d");
    std::vector<QString> shown = {Find<QPlainTextEdit>("FitResults")->toPlainText(),
                                  Find<QLabel>("SimulationStatus")->text(), Find<QLabel>("FitProgress")->text(),
                                  Find<QPlainTextEdit>("FileInfo")->toPlainText()};
    auto* table = Find<QTableWidget>("ParameterTable");
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            if (table->item(row, column))
                shown.push_back(table->item(row, column)->text());
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(pointNumber)) << text.toStdString();
    EXPECT_THAT(Cell("DELTA", CompareWindow::kFittedColumn)->text().toStdString(), HasSubstr(","));
}

// A file that gives its observe frequency opens on the ppm axis, as the spectrometer shows it; the
// switch turns the axis, the range shown and the fit ranges typed to Hz and back, each staying where
// it was on the spectrum.
TEST_F(CompareWindowTest, ThePpmSwitchReversesTheAxisAndConvertsTheRange)
{
    const SyntheticSpectrum spectrum = MakeSpectrum(kStartFields, -10, 10, 201, 0.01);
    WriteJcamp(scratch_ / "quartet.jdx", spectrum, 400);
    Open(scratch_ / "quartet.jdx");
    ASSERT_TRUE(WaitForSimulation());
    ASSERT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    auto* ppm = Find<QCheckBox>("PpmAxisBox");
    ASSERT_TRUE(ppm->isEnabled());
    EXPECT_TRUE(ppm->isChecked()) << "ticked by default: the file gives its observe frequency";
    EXPECT_TRUE(compare_.PpmAxis());
    QCPAxis* x = compare_.Plot()->xAxis;
    EXPECT_TRUE(x->rangeReversed());
    x->setRange(-0.01, 0.02);
    // The fit range is typed in ppm and shaded where it lies on the axis.
    EXPECT_EQ(Find<QLabel>("RangesLabel")->text(), "Fit ranges (ppm):");
    Find<QLineEdit>("RangesEdit")->setText("-0.015:-0.005");
    ASSERT_EQ(compare_.Plot()->itemCount(), 1);
    auto* shaded = qobject_cast<QCPItemRect*>(compare_.Plot()->item(0));
    ASSERT_NE(shaded, nullptr);
    EXPECT_DOUBLE_EQ(shaded->topLeft->coords().x(), -0.015);
    EXPECT_DOUBLE_EQ(shaded->bottomRight->coords().x(), -0.005);
    const auto expectPpm = [&] {
        EXPECT_TRUE(compare_.PpmAxis());
        EXPECT_TRUE(x->rangeReversed());
        EXPECT_DOUBLE_EQ(x->range().lower, -0.01);
        EXPECT_DOUBLE_EQ(x->range().upper, 0.02);
        const std::vector<double> keys = GraphKeys(Graph("Measured"));
        EXPECT_DOUBLE_EQ(keys.front(), -0.025);
        EXPECT_DOUBLE_EQ(keys.back(), 0.025);
        EXPECT_EQ(Graph("Simulation").dataCount(), 201);
        // The residual strip follows the spectrum's frequency axis.
        QCPAxis* residualX = Graph("Residual").keyAxis();
        EXPECT_TRUE(residualX->rangeReversed());
        EXPECT_DOUBLE_EQ(residualX->range().upper, 0.02);
        EXPECT_EQ(residualX->label().toStdString(), "\u03b4 (ppm)");
        ASSERT_EQ(compare_.Plot()->itemCount(), 1);
        auto* item = qobject_cast<QCPItemRect*>(compare_.Plot()->item(0));
        ASSERT_NE(item, nullptr);
        EXPECT_DOUBLE_EQ(item->topLeft->coords().x(), -0.015);
        EXPECT_DOUBLE_EQ(item->bottomRight->coords().x(), -0.005);
        EXPECT_EQ(Find<QLineEdit>("RangesEdit")->text(), "-0.015:-0.005");
    };
    expectPpm();

    QTest::mouseClick(ppm, Qt::LeftButton);
    EXPECT_FALSE(compare_.PpmAxis());
    EXPECT_FALSE(x->rangeReversed());
    EXPECT_DOUBLE_EQ(x->range().lower, -4);
    EXPECT_DOUBLE_EQ(x->range().upper, 8);
    EXPECT_DOUBLE_EQ(GraphKeys(Graph("Measured")).front(), -10);
    EXPECT_DOUBLE_EQ(GraphKeys(Graph("Measured")).back(), 10);
    EXPECT_EQ(Graph("Residual").keyAxis()->label(), "Frequency (Hz)");
    EXPECT_EQ(Find<QLabel>("RangesLabel")->text(), "Fit ranges (Hz):");
    EXPECT_EQ(Find<QLineEdit>("RangesEdit")->text(), "-6:-2");
    shaded = qobject_cast<QCPItemRect*>(compare_.Plot()->item(0));
    ASSERT_NE(shaded, nullptr);
    EXPECT_DOUBLE_EQ(shaded->topLeft->coords().x(), -6);
    EXPECT_DOUBLE_EQ(shaded->bottomRight->coords().x(), -2);

    QTest::mouseClick(ppm, Qt::LeftButton);
    expectPpm();
}

// Ranges typed in ppm are the Hz the fit uses through the file's own scale: -6.05 to -1.95 Hz here,
// the 41 points from -6 to -2 Hz; a range that is not one is named in the unit it was typed in.
TEST_F(CompareWindowTest, FitRangesTypedInPpmFitThePointsThereInHz)
{
    const SyntheticSpectrum spectrum = MakeSpectrum({{"DELTA", "5.5"}}, -10, 10, 201, 0.01);
    WriteJcamp(scratch_ / "quartet.jdx", spectrum, 400);
    Open(scratch_ / "quartet.jdx");
    ASSERT_TRUE(WaitForSimulation());
    ASSERT_TRUE(compare_.PpmAxis());
    Cell("DELTA", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    Find<QLineEdit>("RangesEdit")->setText("-0.015125:-0.004875");
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    ASSERT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    ASSERT_NE(compare_.LastFit(), nullptr);
    std::size_t inside = 0;
    for (double hz : spectrum.frequency)
        inside += hz >= -6.05 && hz <= -1.95;
    EXPECT_EQ(inside, 41u);
    EXPECT_EQ(compare_.LastFit()->usedPoints, inside);

    Find<QLineEdit>("RangesEdit")->setText("-0.015:-0.005 0.01");
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    EXPECT_THAT(boxes_.shown, ::testing::ElementsAre(Error("'0.01' is not a frequency range low:high in ppm.")));
}

// The spectrometer's scale, not Hz over MHz: the data set's own shifts of the N-formylpiperidine's
// NCH2 triplets, 3.27 and 3.12 ppm, are where the window draws and reads them (the file's Hz count
// from its last point; Hz / MHz alone would put them 0.28 ppm low).
TEST_F(CompareWindowTest, ThePiperidineTripletsStandWhereTheSpectrometerPutThem)
{
    const std::string file = std::string(VELQ_REFERENCE_DIR) + "/../files/jcamp/nmrdataset1_N-formylpiperidine_1h.dx";
    Open(file);
    ASSERT_TRUE(WaitForSimulation());
    ASSERT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    ASSERT_TRUE(compare_.PpmAxis());
    const QCPGraph& measured = Graph("Measured");
    // The tallest point within each triplet's window, on the axis as drawn.
    const auto tallestBetween = [&](double low, double high) {
        double key = std::nan(""), value = -HUGE_VAL;
        for (auto point = measured.data()->constBegin(); point != measured.data()->constEnd(); ++point)
            if (point->key >= low && point->key <= high && point->value > value) {
                key = point->key;
                value = point->value;
            }
        return key;
    };
    EXPECT_NEAR(tallestBetween(3.2, 3.35), 3.27, 0.01);
    EXPECT_NEAR(tallestBetween(3.05, 3.19), 3.12, 0.01);

    // The cursor readout says the same shift where the line is drawn.
    QCustomPlot* plot = compare_.Plot();
    plot->xAxis->setRange(3.0, 3.4);
    plot->replot();
    const double line = tallestBetween(3.2, 3.35);
    const QPoint at(static_cast<int>(std::lround(plot->xAxis->coordToPixel(line))),
                    static_cast<int>(plot->yAxis->coordToPixel(plot->yAxis->range().center())));
    QMouseEvent move(QEvent::MouseMove, QPointF(at), plot->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    const std::string readout = Find<QLabel>("CursorReadout")->text().toStdString();
    double shown = 0;
    std::from_chars(readout.data(), readout.data() + readout.size(), shown);
    EXPECT_NEAR(shown, 3.27, 0.01) << readout;
    EXPECT_THAT(readout, HasSubstr(" ppm"));

    // The summary says where the scale comes from, in velq-batch --read's words.
    const std::string info = Find<QPlainTextEdit>("FileInfo")->toPlainText().toStdString();
    EXPECT_THAT(info, HasSubstr("\nppm scale: " + PpmScaleText(*compare_.Spectrum(), '.')));
    EXPECT_THAT(info, HasSubstr("ppm scale: ##.SHIFT REFERENCE: point 1 at 9.007667 ppm; from 9.007667 ppm to "));
}

// Every warning of the reader is in the summary: the point numbers chemspectra writes where X values
// belong, which the README promises to report.
TEST_F(CompareWindowTest, TheFileSummaryPrintsEveryWarningOfTheReader)
{
    const std::string file = std::string(VELQ_REFERENCE_DIR) + "/../files/jcamp/chemspectra_1H.edit.jdx";
    Open(file);
    ASSERT_TRUE(WaitForSimulation());
    ASSERT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    const std::vector<std::string>& warnings = compare_.Spectrum()->warnings;
    ASSERT_FALSE(warnings.empty());
    const std::string info = Find<QPlainTextEdit>("FileInfo")->toPlainText().toStdString();
    for (const std::string& warning : warnings)
        EXPECT_THAT(info, HasSubstr("\nWarning: " + warning));
    EXPECT_THAT(info,
                HasSubstr("Warning: the X values at the line starts are point numbers (counting down from 65536)"));
    EXPECT_THAT(info, HasSubstr("ppm scale: ##.SHIFT REFERENCE: point 1 at 16.01277 ppm"));
}

// Sends a drag of the paths onto the window and, when it is taken, the drop; whether it was taken.
bool DropOnto(QWidget& widget, const std::vector<std::string>& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(path));
    mime.setUrls(urls);
    const QPoint centre = widget.rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &drop);
    return true;
}

// A Bruker experiment of 256 points from 16 Hz down by 0.125 Hz at 400 MHz, the model's quartet
// (its intensities as 64-bit reals), with TE in its acqus.
void WriteBrukerQuartet(const std::string& folder)
{
    const std::vector<double> grid = testing::EvenGrid(16, 16 - 0.125 * 255, 256);
    const std::vector<double> curve = testing::Simulated(testing::ParametersWith({}), CheckBoxStates{}, grid);
    testing::WriteExperiment(
        folder,
        {{"acqus", testing::AcqusText("301.5")},
         {"fid", std::string(64, '\0')},
         {"pdata/1/procs",
          testing::ProcsText({{"SI", "256"}, {"STSI", "256"}, {"OFFSET", "0.04"}, {"SW_p", "32"}, {"DTYPP", "2"}})},
         {"pdata/1/1r", testing::StoredBytes(curve, false)},
         {"pdata/1/title", "quartet by hand\n"}});
}

// Open asks for one spectrum, a file or a folder: a Bruker experiment folder or its pdata/N opens as
// the reader reads it. One file or folder dropped onto the window opens too; several, or a drop
// while a fit runs, are not taken.
TEST_F(CompareWindowTest, AnExperimentFolderOpensThroughTheDialogOrADrop)
{
    WriteBrukerQuartet(scratch_ / "quartet/10");
    Open(scratch_ / "quartet/10");
    ASSERT_TRUE(WaitForSimulation());
    ASSERT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    EXPECT_FALSE(dialogs_.askedForSeveral);
    ASSERT_TRUE(compare_.Spectrum().has_value());
    EXPECT_EQ(compare_.Spectrum()->meta.format, "Bruker processed 1D (1r)");
    EXPECT_EQ(Graph("Measured").dataCount(), 256);
    EXPECT_TRUE(compare_.PpmAxis()) << "Bruker's Hz count from 0 ppm at SF";
    EXPECT_DOUBLE_EQ(GraphKeys(Graph("Measured")).back(), 0.04);
    const std::string info = Find<QPlainTextEdit>("FileInfo")->toPlainText().toStdString();
    EXPECT_THAT(info, HasSubstr("Format: Bruker processed 1D (1r)"));
    EXPECT_THAT(info, HasSubstr("Temperature: 301.5 K"));
    EXPECT_THAT(info, HasSubstr("ppm scale: procs OFFSET: the first point at 0.04 ppm; from 0.04 ppm to "));

    const SyntheticSpectrum other = MakeSpectrum(kStartFields, -10, 10, 120, 0.01);
    WriteTwoColumns(scratch_ / "other.csv", other);
    EXPECT_TRUE(DropOnto(compare_, {scratch_ / "other.csv"}));
    ASSERT_TRUE(WaitForSimulation());
    EXPECT_EQ(Graph("Measured").dataCount(), 120);
    EXPECT_FALSE(compare_.PpmAxis());
    EXPECT_TRUE(DropOnto(compare_, {scratch_ / "quartet/10/pdata/1"}));
    ASSERT_TRUE(WaitForSimulation());
    EXPECT_EQ(Graph("Measured").dataCount(), 256);
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;

    EXPECT_FALSE(DropOnto(compare_, {scratch_ / "other.csv", scratch_ / "quartet/10"}));
    EXPECT_EQ(Graph("Measured").dataCount(), 256);
    Cell("DELTA", CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    ClickButton("FitButton");
    ASSERT_TRUE(compare_.FitRunning());
    EXPECT_FALSE(DropOnto(compare_, {scratch_ / "other.csv"})) << "the fit reads this spectrum";
    ASSERT_TRUE(WaitForFit());
    EXPECT_EQ(Graph("Measured").dataCount(), 256);
}

// Export Spectrum of a simulation made for the measured spectrum open here carries that spectrum's
// scale: its observe frequency and the shift of its first point, so that another program lays the
// two alike; without one, neither is written.
TEST_F(CompareWindowTest, AnExportedSimulationCarriesTheMeasuredScale)
{
    QueuedFileDialogs mainDialogs;
    window_.SetFileDialogs(&mainDialogs);
    window_.EnterParameterTexts({{ParameterId::FMIN, "1700"},
                                 {ParameterId::FMAX, "2200"},
                                 {ParameterId::FINC, "1"},
                                 {ParameterId::WO, "1950"}});
    window_.CalculateClick();
    boxes_.shown.clear();
    const auto exportTo = [&](const std::string& path) {
        mainDialogs.answers = {path};
        window_.findChild<QAction*>("ExportSpectrum1")->trigger();
        EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
        return testing::ReadWholeFile(path);
    };
    const std::string alone = exportTo(scratch_ / "alone.jdx");
    EXPECT_EQ(alone.find("##.OBSERVE FREQUENCY"), std::string::npos);
    EXPECT_EQ(alone.find("##.SHIFT REFERENCE"), std::string::npos);

    Open(std::string(VELQ_REFERENCE_DIR) + "/../files/jcamp/nmrdataset1_N-formylpiperidine_1h.dx");
    ASSERT_TRUE(WaitForSimulation());
    const PpmScale measured = *compare_.Spectrum()->meta.ppmScale;
    const std::string made = exportTo(scratch_ / "made.jdx");
    EXPECT_NE(made.find("\n##.OBSERVE FREQUENCY=600.242786217\n"), std::string::npos);
    const MeasuredSpectrum back = ReadMeasuredSpectrum(scratch_ / "made.jdx");
    ASSERT_TRUE(back.meta.ppmScale);
    for (const double hz : {1700.0, 1950.0, 2200.0})
        EXPECT_NEAR(back.meta.ppmScale->PpmOf(hz), measured.PpmOf(hz), 1e-9) << hz;
}

TEST_F(CompareWindowTest, TheViewZoomsToARectangleReadsOutTheCursorAndResets)
{
    const SyntheticSpectrum spectrum = MakeSpectrum(kStartFields, -10, 10, 201, 0.01);
    WriteTwoColumns(scratch_ / "quartet.csv", spectrum);
    Open(scratch_ / "quartet.csv");
    ASSERT_TRUE(WaitForSimulation());
    QCustomPlot* plot = compare_.Plot();
    // Pixel positions depend on the laid-out size of the axis rectangle, which a replot brings up
    // to date; the conversions below need it.
    plot->replot();
    QCPAxis* x = plot->xAxis;
    QCPAxis* y = plot->yAxis;
    EXPECT_EQ(x->range(), QCPRange(-10, 10));

    // A drag with the right button draws the rectangle to zoom into.
    const QPoint from(static_cast<int>(x->coordToPixel(-6)), static_cast<int>(y->coordToPixel(y->range().upper * 0.9)));
    const QPoint to(static_cast<int>(x->coordToPixel(2)), static_cast<int>(y->coordToPixel(y->range().lower * 0.9)));
    QTest::mousePress(plot, Qt::RightButton, {}, from);
    QTest::mouseMove(plot, to);
    QTest::mouseRelease(plot, Qt::RightButton, {}, to);
    // The corners were cut to whole pixels, so the new limits can miss the intended ones by about
    // a pixel's width in Hz.
    EXPECT_NEAR(x->range().lower, -6, 0.2);
    EXPECT_NEAR(x->range().upper, 2, 0.2);
    EXPECT_EQ(Graph("Residual").keyAxis()->range(), x->range()) << "the residual strip follows";

    // A move with no button held, sent straight to the plot, so it counts as hovering and not as
    // part of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), plot->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    // The expected text is worked out from the same pixel through the axes after the zoom, so a
    // readout still using the old ranges would differ.
    EXPECT_EQ(Find<QLabel>("CursorReadout")->text().toStdString(),
              FormatSignificant(x->pixelToCoord(to.x()), 6, '.') + " Hz   intensity " +
                  FormatSignificant(y->pixelToCoord(to.y()), 6, '.'));

    ClickButton("ResetViewButton");
    EXPECT_EQ(x->range(), QCPRange(-10, 10));
    EXPECT_EQ(Graph("Residual").keyAxis()->range(), QCPRange(-10, 10));
}

// A laboratory's case from end to end: a JCAMP-DX file of a quartet near 3 ppm at 400 MHz, drawn
// on the ppm axis, the centre, coupling and shift difference fitted from the main window's guesses.
// With VELQ_COMPARE_SCREENSHOT=file.png set, the window is then saved as that picture, for the
// README.
TEST_F(CompareWindowTest, AFitOfAJcampSpectrumOnThePpmAxis)
{
    compare_.hide();
    const FieldOverrides truth = {{"WO", "1200.4"}, {"AJB", "2.6"}, {"DELTA", "6.5"}, {"FA", "0.5"}, {"DV", "0.05"}};
    const SyntheticSpectrum spectrum = MakeSpectrum(truth, 1212, 1188, 600, 0.02);
    WriteJcamp(scratch_ / "quartet.jdx", spectrum, 400.13);
    window_.EnterParameterTexts({{ParameterId::WO, "1200"},
                                 {ParameterId::AJB, "2.3"},
                                 {ParameterId::DELTA, "6"},
                                 {ParameterId::FA, "0.5"},
                                 {ParameterId::DV, "0.05"}});
    Open(scratch_ / "quartet.jdx");
    ASSERT_TRUE(WaitForSimulation());
    ASSERT_TRUE(Find<QCheckBox>("PpmAxisBox")->isChecked()) << "the ppm axis is the default";
    for (const char* name : {"WO", "AJB", "DELTA"})
        Cell(name, CompareWindow::kVaryColumn)->setCheckState(Qt::Checked);
    Cell("AJB", CompareWindow::kLowerColumn)->setText("0");
    Cell("DELTA", CompareWindow::kLowerColumn)->setText("0");
    ClickButton("FitButton");
    ASSERT_TRUE(WaitForFit());
    ClickButton("ResetViewButton");

    ASSERT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    const FitResult* fit = compare_.LastFit();
    ASSERT_NE(fit, nullptr);
    EXPECT_TRUE(fit->converged) << fit->solverMessage;
    for (const auto& [name, value] : {std::pair{"WO", 1200.4}, std::pair{"AJB", 2.6}, std::pair{"DELTA", 6.5}})
        EXPECT_NEAR(fit->Value(name).value, value, 3 * fit->Value(name).error) << name;
    EXPECT_TRUE(compare_.Plot()->xAxis->rangeReversed());
    EXPECT_NEAR(compare_.Plot()->xAxis->range().center(), 1200 / 400.13, 1e-9);
    EXPECT_THAT(Find<QPlainTextEdit>("FileInfo")->toPlainText().toStdString(),
                HasSubstr("Observed: ^1H at 400.13 MHz"));

    const QString picture = qEnvironmentVariable("VELQ_COMPARE_SCREENSHOT");
    if (!picture.isEmpty()) {
        compare_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&compare_));
        compare_.Plot()->replot();
        EXPECT_TRUE(compare_.grab().save(picture)) << picture.toStdString();
    }
}

} // namespace
} // namespace velq::test
