// The Series page of the compare-and-fit window as a variable-temperature study uses it: spectra of
// one exchanging AB pair at four temperatures, made by the model with rates from known activation
// parameters, added through the file dialog (two JCAMP-DX files that give their temperature, two
// two-column files whose temperature is typed), fitted with RT per spectrum and in the Eyring form,
// with the activation parameters, the Eyring plot, the overlays, the exported table and the list.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qcustomplot.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../fit/FitFixtures.h"
#include "GuiFixtures.h"
#include "files/ParameterSet.h"
#include "fit/Eyring.h"
#include "fit/SeriesTable.h"
#include "gui/CompareWindow.h"
#include "gui/FileDialogs.h"
#include "gui/FitParameterTable.h"
#include "gui/SeriesView.h"
#include "gui/Worker.h"

namespace velq::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Answers every dialog with the path the test put there.
class SeriesDialogs final : public FileDialogs {
public:
    std::optional<std::string> ChooseFileToOpen(QWidget*, const std::string&, const std::string&) override
    {
        return openAnswer;
    }
    std::vector<std::string> ChooseSpectraToOpen(QWidget*, const std::string&, bool several) override
    {
        EXPECT_TRUE(several) << "the series takes several spectra at once";
        return spectraAnswer;
    }
    std::optional<std::string> ChooseFileToSave(QWidget*, const std::string&, const std::string&,
                                                const std::string&) override
    {
        return saveAnswer;
    }
    std::optional<std::string> openAnswer;
    std::vector<std::string> spectraAnswer;
    std::optional<std::string> saveAnswer;
};

// What the main window says of a study the Series page has not saved.
constexpr const char* kStudyNotSaved =
    "The series study on the Series page of the Compare and Fit window has not been saved.\n";

std::string Number(double value)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// k from 2.9 s^-1 at 270 K to 37 s^-1 at 300 K, across coalescence (pi DELTA / sqrt 2 = 17.8 s^-1).
constexpr double kEnthalpy = 50000; // J/mol
constexpr double kEntropy = -50;    // J/(mol K)
const double kTemperatures[] = {270, 280, 290, 300};
constexpr int kPoints = 250;

struct SeriesFile {
    std::string path;
    double temperature;
    bool temperatureInFile;
};

// Writes spectrum s: JCAMP-DX with ##TEMPERATURE (degrees C) for the first two, two columns without
// a temperature for the others. Each has its own scale and baseline and 1 % noise.
SeriesFile WriteSpectrum(const testing::ScratchFolder& scratch, std::size_t s)
{
    const double T = kTemperatures[s];
    SimulationParameters p = testing::ParametersWith({{"AJB", "0.5"}, {"DELTA", "8"}, {"FA", "0.3"}, {"DV", "0.05"}});
    p.RT = 1 / EyringRate(kEnthalpy, kEntropy, T);
    const std::vector<double> grid = testing::EvenGrid(-15, 15, kPoints);
    const std::vector<MeasuredPoint> points =
        testing::Measured(grid, testing::Simulated(p, CheckBoxStates{}, grid), 2 + 0.3 * static_cast<double>(s),
                          0.1 * static_cast<double>(s) - 0.2, 0.01, 5 + s);
    const bool jcamp = s < 2;
    const std::string path = scratch / ("ab-" + std::to_string(static_cast<int>(T)) + (jcamp ? ".dx" : ".csv"));
    std::ofstream out(path, std::ios::binary);
    if (jcamp) {
        out << "##TITLE=AB pair at " << Number(T) << " K\n##JCAMP-DX=5.01\n##DATA TYPE=NMR SPECTRUM\n"
            << "##XUNITS=HZ\n##YUNITS=ARBITRARY UNITS\n##TEMPERATURE=" << Number(T - 273.15)
            << "\n##FIRSTX=" << Number(grid.front()) << "\n##LASTX=" << Number(grid.back())
            << "\n##NPOINTS=" << grid.size() << "\n##XFACTOR=1\n##YFACTOR=1\n##XYDATA=(X++(Y..Y))\n";
        for (const MeasuredPoint& point : points)
            out << Number(point.frequency) << " " << Number(point.intensity) << "\n";
        out << "##END=\n";
    } else {
        out << "# frequency (Hz), intensity\n";
        for (const MeasuredPoint& point : points)
            out << Number(point.frequency) << "," << Number(point.intensity) << "\n";
    }
    return {path, T, jcamp};
}

void ExpectWithinThreeErrors(double value, double error, double truth, const char* what)
{
    EXPECT_TRUE(std::isfinite(error) && error > 0) << what;
    EXPECT_LT(std::fabs(value - truth), 3 * error) << what << ": " << value << " +- " << error << ", truth " << truth;
}

class SeriesViewTest : public MainWindowFixture {
public:
    explicit SeriesViewTest(char separator = '.') : MainWindowFixture(separator), compare_(window_, guard_)
    {
        compare_.SetFileDialogs(&dialogs_);
        compare_.findChild<QTabWidget*>("CompareTabs")->setCurrentWidget(compare_.Series());
        compare_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&compare_));
        // The series starts one rate for every temperature, with the coupling and the shift a
        // little off.
        std::vector<std::pair<ParameterId, std::string>> starts = {{ParameterId::AJB, "0.6"},
                                                                   {ParameterId::DELTA, "7.6"},
                                                                   {ParameterId::FA, "0.3"},
                                                                   {ParameterId::DV, "0.05"},
                                                                   {ParameterId::RT, "0.1"}};
        for (auto& [id, text] : starts)
            std::replace(text.begin(), text.end(), '.', separator);
        window_.EnterParameterTexts(starts);
    }

    template <class Widget> Widget* Find(const char* name)
    {
        Widget* widget = compare_.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void Click(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
    QTableWidgetItem* SpectrumCell(int row, int column)
    {
        return Find<QTableWidget>("SeriesSpectraTable")->item(row, column);
    }

    void Add(const std::string& path) { AddSeveral({path}); }
    void AddSeveral(const std::vector<std::string>& paths)
    {
        dialogs_.spectraAnswer = paths;
        Click("SeriesAddButton");
    }
    // Adds the four spectra and types the temperatures their files do not give.
    void AddSeries()
    {
        for (std::size_t s = 0; s < std::size(kTemperatures); ++s) {
            const SeriesFile file = WriteSpectrum(scratch_, s);
            Add(file.path);
            if (!file.temperatureInFile)
                SpectrumCell(static_cast<int>(s), SeriesView::kTemperatureColumn)
                    ->setText(QString::number(file.temperature));
        }
    }
    bool WaitForFit()
    {
        return QTest::qWaitFor([&] { return !compare_.Series()->FitRunning(); }, 300000);
    }
    const SeriesResult& Fit()
    {
        Click("SeriesFitButton");
        EXPECT_TRUE(compare_.Series()->FitRunning());
        EXPECT_TRUE(Find<QPushButton>("SeriesCancelButton")->isEnabled());
        EXPECT_TRUE(WaitForFit());
        EXPECT_TRUE(boxes_.shown.empty());
        static const SeriesResult none;
        const SeriesResult* result = compare_.Series()->LastResult();
        EXPECT_NE(result, nullptr);
        return result ? *result : none;
    }

    // The fitted activation parameters are the truth within three standard errors, and the plots
    // have what the result has.
    void ExpectActivationAndPlots(const SeriesResult& result)
    {
        ASSERT_TRUE(result.converged) << result.solverMessage;
        ASSERT_TRUE(result.activation) << result.activationNote;
        const ActivationParameters& a = result.activation->parameters;
        ExpectWithinThreeErrors(a.enthalpy, a.EnthalpyError(), kEnthalpy, "dH");
        ExpectWithinThreeErrors(a.entropy, a.EntropyError(), kEntropy, "dS");
        ASSERT_EQ(result.spectra.size(), std::size(kTemperatures));
        for (std::size_t s = 0; s < result.spectra.size(); ++s)
            EXPECT_NEAR(result.spectra[s].temperature, kTemperatures[s], 1e-9);

        QCustomPlot& eyring = *compare_.Series()->EyringPlot();
        QCPGraph* points = eyring.graph(0);
        ASSERT_EQ(points->dataCount(), 4);
        auto* bars = qobject_cast<QCPErrorBars*>(eyring.plottable(1));
        ASSERT_NE(bars, nullptr);
        EXPECT_EQ(bars->dataCount(), 4);
        // Each point where the fitted rate puts it, its bar the rate's relative error.
        for (int i = 0; i < 4; ++i) {
            const SeriesSpectrumResult& spectrum = result.spectra[static_cast<std::size_t>(i)];
            const double T = spectrum.temperature;
            EXPECT_DOUBLE_EQ(points->data()->at(3 - i)->key, 1 / T); // sorted by 1/T: the warmest first
            EXPECT_NEAR(points->data()->at(3 - i)->value, std::log(spectrum.rate.value * kPlanck / (kBoltzmann * T)),
                        1e-12);
            EXPECT_GT(bars->data()->at(i).errorPlus, 0);
        }
        // The line through 1/T by the fitted dH and dS.
        QCPGraph* line = eyring.graph(1);
        ASSERT_EQ(line->dataCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const double x = line->data()->at(i)->key;
            EXPECT_NEAR(line->data()->at(i)->value, a.entropy / kGasConstant - a.enthalpy / kGasConstant * x, 1e-9);
        }
        EXPECT_EQ(Find<QTableWidget>("SeriesResultTable")->rowCount(), 4);
        const std::string summary = Find<QPlainTextEdit>("SeriesSummary")->toPlainText().toStdString();
        EXPECT_THAT(summary, HasSubstr("\u0394H\u2021 = "));
        EXPECT_THAT(summary, HasSubstr("\u0394G\u2021(298.15 K) = "));
        // One panel a temperature, the measured and the fitted curve in each.
        QCustomPlot& overlays = *compare_.Series()->OverlayPlot();
        EXPECT_EQ(overlays.axisRectCount(), 4);
        ASSERT_EQ(overlays.graphCount(), 8);
        for (int g = 0; g < 8; ++g)
            EXPECT_EQ(overlays.graph(g)->dataCount(), kPoints);
    }

    testing::ScratchFolder scratch_;
    SeriesDialogs dialogs_;
    CompareWindow compare_;
};

TEST_F(SeriesViewTest, RatesPerSpectrumAndTheEyringFormRecoverTheActivationParameters)
{
    AddSeries();
    ASSERT_EQ(compare_.Series()->SpectrumCount(), 4u);
    // The JCAMP-DX files give their temperatures, the two-column files were typed.
    EXPECT_EQ(SpectrumCell(0, SeriesView::kTemperatureColumn)->text().toDouble(), 270.0);
    EXPECT_EQ(SpectrumCell(1, SeriesView::kTemperatureColumn)->text().toDouble(), 280.0);
    EXPECT_EQ(SpectrumCell(2, SeriesView::kPointsColumn)->text(), QString::number(kPoints));

    const SeriesResult& perSpectrum = Fit();
    EXPECT_EQ(perSpectrum.rateSource, RateSource::PerSpectrum);
    ExpectActivationAndPlots(perSpectrum);

    ASSERT_TRUE(perSpectrum.activation && perSpectrum.activation->coalescence);
    EXPECT_TRUE(perSpectrum.activation->coalescence->estimated);

    // The Eyring form fits dH and dS directly (RT's role does not count then); dG at a given
    // coalescence temperature.
    Find<QCheckBox>("SeriesEyringBox")->setChecked(true);
    Find<QLineEdit>("SeriesCoalescenceEdit")->setText("295");
    const SeriesResult& eyring = Fit();
    EXPECT_EQ(eyring.rateSource, RateSource::Eyring);
    ExpectActivationAndPlots(eyring);
    ASSERT_TRUE(eyring.activation->coalescence);
    EXPECT_FALSE(eyring.activation->coalescence->estimated);
    EXPECT_EQ(eyring.activation->coalescence->temperature.value, 295);
    EXPECT_THAT(Find<QPlainTextEdit>("SeriesSummary")->toPlainText().toStdString(), HasSubstr("Tc = 295"));

    // The exported table is velq-batch's --save-series file of this result.
    dialogs_.saveAnswer = scratch_ / "results.tsv";
    Click("SeriesExportButton");
    EXPECT_TRUE(boxes_.shown.empty());
    const std::string exported = testing::ReadWholeFile(scratch_ / "results.tsv");
    EXPECT_EQ(exported, SeriesTableText(*compare_.Series()->LastResult()));
    EXPECT_THAT(exported, HasSubstr("ab-290.csv\t290\t"));

    // The plot PDF: the Eyring plot, then one page per temperature.
    dialogs_.saveAnswer = scratch_ / "series.pdf";
    Click("SeriesExportPlotButton");
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(CountPdfPages(QString::fromStdString(scratch_ / "series.pdf")), 5);
}

TEST_F(SeriesViewTest, AMissingOrRepeatedTemperatureIsRefusedBeforeTheFit)
{
    Add(WriteSpectrum(scratch_, 2).path);
    Add(WriteSpectrum(scratch_, 3).path);
    EXPECT_TRUE(SpectrumCell(0, SeriesView::kTemperatureColumn)->text().isEmpty());

    const struct {
        const char* first;
        const char* second;
        const char* message;
    } cases[] = {
        {"", "300", "Spectrum 1 (ab-290.csv) has no temperature: type it in kelvin into the table before fitting."},
        {"290", "", "Spectrum 2 (ab-300.csv) has no temperature: type it in kelvin into the table before fitting."},
        {"290", "290",
         "Spectrum 2: the temperature 290 K is that of spectrum 1 already: each spectrum of a series needs a "
         "temperature of its own."},
        {"290", "-1", "Spectrum 2: the temperature -1 K lies outside 1 to 2000 K, which a spectrometer reaches."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        SpectrumCell(0, SeriesView::kTemperatureColumn)->setText(c.first);
        SpectrumCell(1, SeriesView::kTemperatureColumn)->setText(c.second);
        boxes_.shown.clear();
        Click("SeriesFitButton");
        EXPECT_FALSE(compare_.Series()->FitRunning());
        EXPECT_THAT(boxes_.shown, ElementsAre(Error(c.message)));
        EXPECT_EQ(compare_.Series()->LastResult(), nullptr);
        EXPECT_TRUE(Find<QPushButton>("SeriesFitButton")->isEnabled());
    }
}

TEST_F(SeriesViewTest, TheListIsReorderedSavedAndOpenedAgain)
{
    AddSeries();
    auto* table = Find<QTableWidget>("SeriesSpectraTable");
    table->setCurrentCell(3, 0);
    Click("SeriesUpButton");
    EXPECT_EQ(SpectrumCell(2, SeriesView::kFileColumn)->text(), "ab-300.csv");
    EXPECT_EQ(SpectrumCell(3, SeriesView::kFileColumn)->text(), "ab-290.csv");
    EXPECT_EQ(SpectrumCell(2, SeriesView::kTemperatureColumn)->text(), "300");
    EXPECT_EQ(table->currentRow(), 2);
    Click("SeriesDownButton");
    EXPECT_EQ(SpectrumCell(3, SeriesView::kFileColumn)->text(), "ab-300.csv");
    table->setCurrentCell(0, 0);
    Click("SeriesRemoveButton");
    ASSERT_EQ(compare_.Series()->SpectrumCount(), 3u);
    EXPECT_EQ(SpectrumCell(0, SeriesView::kFileColumn)->text(), "ab-280.dx");

    dialogs_.saveAnswer = scratch_ / "vt.txt";
    Click("SeriesSaveButton");
    // Read by the model's own reader, the list gives the same spectra and temperatures.
    const std::vector<SeriesSpectrum> read = ReadSeries(scratch_ / "vt.txt");
    ASSERT_EQ(read.size(), 3u);
    const double expected[] = {280, 290, 300};
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_NEAR(read[s].temperature, expected[s], 1e-9);
        EXPECT_EQ(read[s].measured.size(), static_cast<std::size_t>(kPoints));
    }

    table->setCurrentCell(0, 0);
    Click("SeriesRemoveButton");
    dialogs_.openAnswer = scratch_ / "vt.txt";
    boxes_.saveAnswers = {SaveAnswer::Discard};
    Click("SeriesOpenButton");
    EXPECT_THAT(boxes_.shown, ElementsAre(Question(kStudyNotSaved + std::string("Save it before opening another?"))));
    ASSERT_EQ(compare_.Series()->SpectrumCount(), 3u);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(SpectrumCell(row, SeriesView::kFileColumn)->text().toStdString(),
                  "ab-" + std::to_string(static_cast<int>(expected[row])) + (row == 0 ? ".dx" : ".csv"));
        EXPECT_NEAR(SpectrumCell(row, SeriesView::kTemperatureColumn)->text().toDouble(), expected[row], 1e-9);
    }
}

// While a series fit runs, what it read cannot be changed; Cancel is heard at once, and a
// cancelled fit says so: where it stood is shown, but no activation parameters and nothing to export
// as a result. The fit is held at its first report until Cancel has been pressed, so that it cannot
// end first however fast the machine is.
TEST_F(SeriesViewTest, ACancelledFitSaysSoAndGivesNoFinalResult)
{
    AddSeries();
    auto* temperatures = Find<QTableWidget>("SeriesSpectraTable");
    const auto editable = [&] {
        return std::vector<bool>{(SpectrumCell(2, SeriesView::kTemperatureColumn)->flags() & Qt::ItemIsEditable) != 0,
                                 Find<QComboBox>("SeriesRoleAJB")->isEnabled(),
                                 Find<QCheckBox>("SeriesEyringBox")->isEnabled(),
                                 !Find<QLineEdit>("SeriesRangesEdit")->isReadOnly(),
                                 !Find<QLineEdit>("SeriesCoalescenceEdit")->isReadOnly(),
                                 temperatures->isEnabled()};
    };
    EXPECT_EQ(editable(), std::vector<bool>(6, true));

    // Shared with the worker thread, which may outlive a failed assertion here.
    struct Hold {
        std::promise<void> promise;
        std::shared_future<void> released = promise.get_future().share();
        std::atomic<bool> reported = false;
        std::atomic<bool> let = false;
        void Release()
        {
            if (!let.exchange(true))
                promise.set_value();
        }
    };
    const auto hold = std::make_shared<Hold>();
    auto* worker = compare_.findChild<Worker*>("SeriesFitWorker");
    ASSERT_NE(worker, nullptr);
    QObject::connect(
        worker, &Worker::Progress, worker,
        [hold](int, double) {
            if (!hold->reported.exchange(true))
                hold->released.wait_for(std::chrono::minutes(2));
        },
        Qt::DirectConnection);
    const auto releaseAtTheEnd = qScopeGuard([hold] { hold->Release(); });

    Click("SeriesFitButton");
    ASSERT_TRUE(compare_.Series()->FitRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold->reported.load(); }, 120000)) << "the fit reports its start";
    EXPECT_EQ(editable(), (std::vector<bool>{false, false, false, false, false, true}));
    Click("SeriesCancelButton");
    EXPECT_FALSE(Find<QPushButton>("SeriesCancelButton")->isEnabled()) << "Cancel was heard";
    hold->Release();
    ASSERT_TRUE(WaitForFit());
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(editable(), std::vector<bool>(6, true));

    const SeriesResult* result = compare_.Series()->LastResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->termination, FitTermination::Cancelled);
    EXPECT_EQ(result->spectra.size(), 4u);
    EXPECT_THAT(Find<QLabel>("SeriesProgress")->text().toStdString(), HasSubstr("Cancelled"));
    const std::string summary = Find<QPlainTextEdit>("SeriesSummary")->toPlainText().toStdString();
    EXPECT_THAT(summary, HasSubstr("Cancelled"));
    EXPECT_THAT(summary, ::testing::Not(HasSubstr("\u0394H\u2021")));
    EXPECT_THAT(summary, ::testing::Not(HasSubstr("\u0394G\u2021")));
    EXPECT_EQ(compare_.Series()->EyringPlot()->graph(1)->dataCount(), 0) << "no Eyring line";
    EXPECT_FALSE(Find<QPushButton>("SeriesExportButton")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("SeriesExportPlotButton")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("SeriesFitButton")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("SeriesCancelButton")->isEnabled());
}

// A series the spectra cannot give errors for (RJQ shared while QA is 0) says so once, in the
// model's words.
TEST_F(SeriesViewTest, AFitWithoutStandardErrorsSaysSoOnce)
{
    Add(WriteSpectrum(scratch_, 0).path);
    Add(WriteSpectrum(scratch_, 1).path);
    Find<QComboBox>("SeriesRoleRJQ")->setCurrentIndex(SeriesView::kShared);
    const SeriesResult& result = Fit();
    ASSERT_FALSE(result.errorsAvailable);
    const std::string summary = Find<QPlainTextEdit>("SeriesSummary")->toPlainText().toStdString();
    EXPECT_THAT(summary, HasSubstr(result.errorsNote));
    EXPECT_EQ(QString::fromStdString(summary).count("No standard errors"), 1) << summary;
    EXPECT_THAT(summary, ::testing::Not(HasSubstr("No errors")));
}

// On a desktop that writes a decimal comma, every number of the results has a comma, the solver's
// report included, and each column of the table has one form.
class CommaSeriesViewTest : public SeriesViewTest {
public:
    CommaSeriesViewTest() : SeriesViewTest(',') {}
};

TEST_F(CommaSeriesViewTest, EveryNumberOfTheResultsHasTheDesktopsSeparator)
{
    for (std::size_t s = 1; s < 4; ++s) {
        const SeriesFile file = WriteSpectrum(scratch_, s);
        Add(file.path);
        if (!file.temperatureInFile)
            SpectrumCell(static_cast<int>(s - 1), SeriesView::kTemperatureColumn)
                ->setText(QString::number(file.temperature));
    }
    const SeriesResult& result = Fit();
    ASSERT_TRUE(result.converged) << result.solverMessage;
    const QRegularExpression pointNumber("\\d\\.\\d");
    const QString summary = Find<QPlainTextEdit>("SeriesSummary")->toPlainText();
    EXPECT_FALSE(summary.contains(pointNumber)) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QRegularExpression("\\d,\\d"))) << summary.toStdString();
    auto* table = Find<QTableWidget>("SeriesResultTable");
    ASSERT_EQ(table->rowCount(), 3);
    for (int column = 0; column < table->columnCount(); ++column)
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString text = table->item(row, column)->text();
            EXPECT_FALSE(text.contains(pointNumber)) << text.toStdString();
            // One form down a column: every value with its error, or every value alone.
            EXPECT_EQ(text.contains(QString::fromUtf8("\u00b1")),
                      table->item(0, column)->text().contains(QString::fromUtf8("\u00b1")))
                << text.toStdString();
        }
    auto* parameters = Find<QTableWidget>("SeriesParameterTable");
    for (int row = 0; row < parameters->rowCount(); ++row)
        for (const int column : {FitParameterTable::kCurrentColumn, FitParameterTable::kFittedColumn})
            EXPECT_FALSE(parameters->item(row, column)->text().contains(pointNumber))
                << parameters->item(row, column)->text().toStdString();
}

// The saved series keeps the study: roles, bounds, ranges, the Eyring box, Tc and the start values
// of the main window's fields; a file name with a double quote reads back.
TEST_F(SeriesViewTest, TheSavedSeriesKeepsTheStudy)
{
    const SeriesFile quoted = WriteSpectrum(scratch_, 2);
    const std::string name = scratch_ / "ab \"290\".csv";
    std::filesystem::rename(quoted.path, name);
    Add(name);
    SpectrumCell(0, SeriesView::kTemperatureColumn)->setText("290");
    auto* parameters = Find<QTableWidget>("SeriesParameterTable");
    const auto rowOf = [&](const char* parameter) {
        return static_cast<int>(parameters->findItems(parameter, Qt::MatchExactly).front()->row());
    };
    Find<QComboBox>("SeriesRoleDV")->setCurrentIndex(SeriesView::kShared);
    Find<QComboBox>("SeriesRoleAJB")->setCurrentIndex(SeriesView::kFixed);
    parameters->item(rowOf("DV"), FitParameterTable::kUpperColumn)->setText("0.5");
    parameters->item(rowOf("RT"), FitParameterTable::kLowerColumn)->setText("1e-4");
    Find<QLineEdit>("SeriesRangesEdit")->setText("-12:-2 2:12");
    Find<QLineEdit>("SeriesCoalescenceEdit")->setText("292.5");
    Find<QCheckBox>("SeriesEyringBox")->setChecked(true);
    dialogs_.saveAnswer = scratch_ / "study.txt";
    Click("SeriesSaveButton");
    ASSERT_TRUE(boxes_.shown.empty());

    // Everything changed, then the study opened again.
    Find<QComboBox>("SeriesRoleDV")->setCurrentIndex(SeriesView::kFixed);
    Find<QComboBox>("SeriesRoleAJB")->setCurrentIndex(SeriesView::kShared);
    parameters->item(rowOf("DV"), FitParameterTable::kUpperColumn)->setText("");
    parameters->item(rowOf("RT"), FitParameterTable::kLowerColumn)->setText("0");
    Find<QLineEdit>("SeriesRangesEdit")->clear();
    Find<QLineEdit>("SeriesCoalescenceEdit")->clear();
    Find<QCheckBox>("SeriesEyringBox")->setChecked(false);
    window_.EnterParameterTexts({{ParameterId::DELTA, "9"}});
    dialogs_.openAnswer = scratch_ / "study.txt";
    boxes_.saveAnswers = {SaveAnswer::Discard};
    Click("SeriesOpenButton");
    EXPECT_THAT(boxes_.shown, ElementsAre(Question(kStudyNotSaved + std::string("Save it before opening another?"))));

    ASSERT_EQ(compare_.Series()->SpectrumCount(), 1u);
    EXPECT_EQ(SpectrumCell(0, SeriesView::kFileColumn)->toolTip().toStdString(), name);
    EXPECT_EQ(SpectrumCell(0, SeriesView::kTemperatureColumn)->text(), "290");
    EXPECT_EQ(Find<QComboBox>("SeriesRoleDV")->currentIndex(), SeriesView::kShared);
    EXPECT_EQ(Find<QComboBox>("SeriesRoleAJB")->currentIndex(), SeriesView::kFixed);
    EXPECT_EQ(Find<QComboBox>("SeriesRoleRT")->currentIndex(), SeriesView::kPerSpectrum);
    EXPECT_EQ(parameters->item(rowOf("DV"), FitParameterTable::kUpperColumn)->text(), "0.5");
    EXPECT_EQ(parameters->item(rowOf("RT"), FitParameterTable::kLowerColumn)->text(), "0.0001");
    EXPECT_EQ(Find<QLineEdit>("SeriesRangesEdit")->text(), "-12:-2 2:12");
    EXPECT_EQ(Find<QLineEdit>("SeriesCoalescenceEdit")->text(), "292.5");
    EXPECT_TRUE(Find<QCheckBox>("SeriesEyringBox")->isChecked());
    EXPECT_EQ(window_.CurrentFieldTexts()[ParameterId::DELTA], "7.6");
    EXPECT_EQ(window_.CurrentFieldTexts()[ParameterId::RT], "0.1");
}

// Drops carry local files as URLs, as a desktop's file manager sends them.
std::unique_ptr<QMimeData> Dragged(const std::vector<std::string>& paths)
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(path));
    mime->setUrls(urls);
    return mime;
}

// Sends a drag onto the widget and, when it is taken, the drop; returns whether the drag was taken.
bool DropOnto(QWidget& widget, const std::vector<std::string>& paths)
{
    const std::unique_ptr<QMimeData> mime = Dragged(paths);
    const QPoint centre = widget.rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(centre), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &drop);
    return true;
}

// Add takes several spectra at once, and so does a drop; each row says where its temperature comes
// from. A spectrum that cannot be read among them adds none.
TEST_F(SeriesViewTest, SeveralSpectraAreAddedAtOnceThroughTheDialogOrADrop)
{
    std::vector<std::string> paths;
    for (std::size_t s = 0; s < std::size(kTemperatures); ++s)
        paths.push_back(WriteSpectrum(scratch_, s).path);
    AddSeveral({paths[0], paths[2]});
    ASSERT_EQ(compare_.Series()->SpectrumCount(), 2u);
    ASSERT_TRUE(DropOnto(*compare_.Series(), {paths[1], paths[3]}));
    ASSERT_EQ(compare_.Series()->SpectrumCount(), 4u);
    const char* files[] = {"ab-270.dx", "ab-290.csv", "ab-280.dx", "ab-300.csv"};
    const char* sources[] = {"##TEMPERATURE", "", "##TEMPERATURE", ""};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(SpectrumCell(row, SeriesView::kFileColumn)->text().toStdString(), files[row]);
        EXPECT_EQ(SpectrumCell(row, SeriesView::kTemperatureSourceColumn)->text().toStdString(), sources[row]);
    }
    EXPECT_EQ(SpectrumCell(2, SeriesView::kTemperatureColumn)->text(), "280");

    boxes_.shown.clear();
    AddSeveral({paths[0], scratch_ / "missing.csv"});
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_THAT(boxes_.shown[0].text, HasSubstr(scratch_ / "missing.csv"));
    EXPECT_EQ(compare_.Series()->SpectrumCount(), 4u);
    // Anything but local files is not taken.
    auto text = std::make_unique<QMimeData>();
    text->setText("ab-270.dx");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, text.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(compare_.Series(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

// A temperature typed with C is taken as the series list takes it; a text that is not a temperature
// names its row; the rows sort by temperature, coldest first, and the fit sees the kelvin.
TEST_F(SeriesViewTest, TemperaturesTypedInCelsiusSortAndFit)
{
    for (const std::size_t s : {3u, 1u, 2u, 0u})
        Add(WriteSpectrum(scratch_, s).path);
    // Rows: ab-300.csv, ab-280.dx (280 K from its file), ab-290.csv, ab-270.dx.
    SpectrumCell(0, SeriesView::kTemperatureColumn)->setText("26.85C");
    SpectrumCell(2, SeriesView::kTemperatureColumn)->setText("warm");
    EXPECT_EQ(SpectrumCell(0, SeriesView::kTemperatureSourceColumn)->text(), SeriesView::kTypedTemperature);
    const std::string refused =
        "Spectrum 3 (ab-290.csv): 'warm' is not a temperature (a number in kelvin, or in degrees Celsius with C after "
        "it)";
    for (const char* button : {"SeriesFitButton", "SeriesSortButton"}) {
        SCOPED_TRACE(button);
        boxes_.shown.clear();
        Click(button);
        EXPECT_THAT(boxes_.shown, ElementsAre(Error(refused)));
        EXPECT_EQ(SpectrumCell(0, SeriesView::kFileColumn)->text(), "ab-300.csv") << "nothing moved";
    }

    SpectrumCell(2, SeriesView::kTemperatureColumn)->setText("16,85 c");
    Click("SeriesSortButton");
    const char* sorted[] = {"ab-270.dx", "ab-280.dx", "ab-290.csv", "ab-300.csv"};
    const char* texts[] = {"270", "280", "16,85 c", "26.85C"};
    const char* sources[] = {"##TEMPERATURE", "##TEMPERATURE", SeriesView::kTypedTemperature,
                             SeriesView::kTypedTemperature};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(SpectrumCell(row, SeriesView::kFileColumn)->text().toStdString(), sorted[row]);
        EXPECT_EQ(SpectrumCell(row, SeriesView::kTemperatureColumn)->text().toStdString(), texts[row]);
        EXPECT_EQ(SpectrumCell(row, SeriesView::kTemperatureSourceColumn)->text().toStdString(), sources[row]);
    }
    boxes_.shown.clear();
    const SeriesResult& result = Fit();
    ASSERT_EQ(result.spectra.size(), 4u);
    for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_NEAR(result.spectra[s].temperature, kTemperatures[s], 1e-9);
        EXPECT_EQ(result.spectra[s].temperatureSource, sources[s]);
    }
    // The results say where each temperature came from too.
    auto* table = Find<QTableWidget>("SeriesResultTable");
    ASSERT_EQ(table->horizontalHeaderItem(1)->text(), "T from");
    EXPECT_EQ(table->item(0, 1)->text(), "##TEMPERATURE");
    EXPECT_EQ(table->item(3, 1)->text(), SeriesView::kTypedTemperature);
    ExpectActivationAndPlots(result);
}

// Every change of the study makes it modified, marked on its tab, until it is saved or opened; the
// list saved keeps the temperatures typed, not those its files give.
TEST_F(SeriesViewTest, EveryChangeOfTheStudyMarksItUntilItIsSaved)
{
    auto* tabs = compare_.findChild<QTabWidget*>("CompareTabs");
    const auto tabText = [&] { return tabs->tabText(tabs->indexOf(compare_.Series())).toStdString(); };
    EXPECT_FALSE(compare_.Series()->Modified()) << "an empty page holds nothing to lose";
    AddSeries();
    EXPECT_TRUE(compare_.Series()->Modified());
    EXPECT_EQ(tabText(), "Series*");
    const auto save = [&] {
        dialogs_.saveAnswer = scratch_ / "vt.txt";
        Click("SeriesSaveButton");
        ASSERT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
        EXPECT_FALSE(compare_.Series()->Modified());
        EXPECT_EQ(tabText(), "Series");
    };
    save();
    const std::string list = testing::ReadWholeFile(scratch_ / "vt.txt");
    EXPECT_THAT(list, HasSubstr("ab-290.csv\"\t290"));
    EXPECT_THAT(list, ::testing::Not(HasSubstr("ab-270.dx\"\t270"))) << "the file's own temperature is read again";
    const std::vector<SeriesSpectrum> read = ReadSeries(scratch_ / "vt.txt");
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].temperatureSource, "##TEMPERATURE");
    EXPECT_EQ(read[2].temperatureSource, kTemperatureOfTheList);

    auto* parameters = Find<QTableWidget>("SeriesParameterTable");
    const int dv = static_cast<int>(parameters->findItems("DV", Qt::MatchExactly).front()->row());
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a temperature", [&] { SpectrumCell(3, SeriesView::kTemperatureColumn)->setText("301"); }},
        {"a role", [&] { Find<QComboBox>("SeriesRoleDV")->setCurrentIndex(SeriesView::kShared); }},
        {"a bound", [&] { parameters->item(dv, FitParameterTable::kUpperColumn)->setText("0.5"); }},
        {"the Eyring box", [&] { Find<QCheckBox>("SeriesEyringBox")->setChecked(true); }},
        {"the ranges", [&] { Find<QLineEdit>("SeriesRangesEdit")->setText("-12:12"); }},
        {"Tc", [&] { Find<QLineEdit>("SeriesCoalescenceEdit")->setText("292"); }},
        {"the order",
         [&] {
             Find<QTableWidget>("SeriesSpectraTable")->setCurrentCell(1, 0);
             Click("SeriesUpButton");
         }},
        {"sorted", [&] { Click("SeriesSortButton"); }},
        {"a spectrum removed",
         [&] {
             Find<QTableWidget>("SeriesSpectraTable")->setCurrentCell(0, 0);
             Click("SeriesRemoveButton");
         }},
        {"a spectrum added", [&] { Add(WriteSpectrum(scratch_, 0).path); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_TRUE(boxes_.shown.empty());
        EXPECT_TRUE(compare_.Series()->Modified());
        EXPECT_EQ(tabText(), "Series*");
        save();
    }
    // Another study opened over this one asks first, as the main window does; opened, the study is
    // what its file holds.
    Find<QLineEdit>("SeriesCoalescenceEdit")->setText("290");
    dialogs_.openAnswer = scratch_ / "vt.txt";
    boxes_.saveAnswers = {SaveAnswer::Cancel};
    Click("SeriesOpenButton");
    EXPECT_THAT(boxes_.shown, ElementsAre(Question(kStudyNotSaved + std::string("Save it before opening another?"))));
    EXPECT_EQ(Find<QLineEdit>("SeriesCoalescenceEdit")->text(), "290") << "cancelled: nothing opened";
    boxes_.shown.clear();
    boxes_.saveAnswers = {SaveAnswer::Discard};
    Click("SeriesOpenButton");
    EXPECT_EQ(boxes_.shown.size(), 1u);
    EXPECT_FALSE(compare_.Series()->Modified());
    EXPECT_EQ(Find<QLineEdit>("SeriesCoalescenceEdit")->text(), "292");

    // A page emptied holds nothing to lose, and its tab says so.
    Find<QLineEdit>("SeriesCoalescenceEdit")->setText("291");
    ASSERT_EQ(tabText(), "Series*");
    while (compare_.Series()->SpectrumCount() > 0) {
        Find<QTableWidget>("SeriesSpectraTable")->setCurrentCell(0, 0);
        Click("SeriesRemoveButton");
    }
    EXPECT_FALSE(compare_.Series()->Modified());
    EXPECT_EQ(tabText(), "Series");
}

// Closing the program, File > Exit and opening another parameter set ask before an unsaved study
// goes, as they do for the parameters, in one question with Save / Discard / Cancel.
TEST_F(SeriesViewTest, AnUnsavedStudyIsAskedForBeforeItGoes)
{
    QueuedFileDialogs mainDialogs;
    window_.SetFileDialogs(&mainDialogs);
    mainDialogs.answers = {scratch_ / "start.velq"};
    window_.findChild<QAction*>("SaveParametersAs1")->trigger();
    ASSERT_FALSE(window_.InputsModified());
    AddSeries();
    ASSERT_TRUE(compare_.Series()->Modified());

    const std::string study = kStudyNotSaved;
    const std::function<bool()> closings[] = {
        [&] { return window_.close(); },
        [&] {
            window_.findChild<QAction*>("Exit1")->trigger();
            return !window_.isVisible();
        },
    };
    for (const auto& closeWindow : closings) {
        ShowWindow();
        boxes_.shown.clear();
        boxes_.saveAnswers = {SaveAnswer::Cancel};
        EXPECT_FALSE(closeWindow());
        EXPECT_THAT(boxes_.shown, ElementsAre(Question(study + "Save it before closing?")));
        EXPECT_TRUE(window_.isVisible());
        EXPECT_EQ(compare_.Series()->SpectrumCount(), 4u);
        boxes_.saveAnswers = {SaveAnswer::Discard};
        EXPECT_TRUE(closeWindow());
        EXPECT_FALSE(window_.isVisible());
    }

    // Another set: asked the same way; Cancel opens nothing.
    ParameterSet other = DefaultParameterSet('.');
    other.texts[ParameterId::AJB] = "0.9";
    WriteParameterSet(scratch_ / "other.velq", other);
    ShowWindow();
    boxes_.shown.clear();
    mainDialogs.answers = {scratch_ / "other.velq"};
    boxes_.saveAnswers = {SaveAnswer::Cancel};
    window_.findChild<QAction*>("OpenParameters1")->trigger();
    EXPECT_THAT(boxes_.shown, ElementsAre(Question(study + "Save it before opening others?")));
    EXPECT_EQ(window_.CurrentFieldTexts()[ParameterId::AJB], "0.6");

    // Save with the series' dialog cancelled: nothing goes.
    boxes_.shown.clear();
    dialogs_.saveAnswer.reset();
    boxes_.saveAnswers = {SaveAnswer::Save};
    EXPECT_FALSE(window_.close());
    EXPECT_TRUE(window_.isVisible());
    EXPECT_TRUE(compare_.Series()->Modified());

    // Both changed: one question naming both; Save saves each, then the program closes.
    window_.EnterParameterTexts({{ParameterId::AJB, "0.7"}});
    boxes_.shown.clear();
    dialogs_.saveAnswer = scratch_ / "both.txt";
    boxes_.saveAnswers = {SaveAnswer::Save};
    EXPECT_TRUE(window_.close());
    EXPECT_THAT(boxes_.shown,
                ElementsAre(Question("The parameters have been changed.\n" + study + "Save both before closing?")));
    EXPECT_EQ(ReadParameterSet(scratch_ / "start.velq", '.').texts[ParameterId::AJB], "0.7");
    EXPECT_EQ(ReadSeries(scratch_ / "both.txt").size(), 4u);
    EXPECT_FALSE(compare_.Series()->Modified());
    EXPECT_FALSE(window_.InputsModified());
}

} // namespace
} // namespace velq::test
