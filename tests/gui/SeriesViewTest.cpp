// The Series page of the compare-and-fit window as a variable-temperature study uses it: spectra of
// one exchanging AB pair at four temperatures, made by the model with rates from known activation
// parameters, added through the file dialog (two JCAMP-DX files that give their temperature, two
// two-column files whose temperature is typed), fitted with RT per spectrum and in the Eyring form,
// with the activation parameters, the Eyring plot, the overlays, the exported table and the list.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qcustomplot.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../fit/FitFixtures.h"
#include "GuiFixtures.h"
#include "fit/Eyring.h"
#include "fit/SeriesTable.h"
#include "gui/CompareWindow.h"
#include "gui/FileDialogs.h"
#include "gui/FitParameterTable.h"
#include "gui/SeriesView.h"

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
    std::optional<std::string> ChooseFileToSave(QWidget*, const std::string&, const std::string&,
                                                const std::string&) override
    {
        return saveAnswer;
    }
    std::optional<std::string> openAnswer;
    std::optional<std::string> saveAnswer;
};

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

    void Add(const std::string& path)
    {
        dialogs_.openAnswer = path;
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
    Click("SeriesOpenButton");
    EXPECT_TRUE(boxes_.shown.empty());
    ASSERT_EQ(compare_.Series()->SpectrumCount(), 3u);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(SpectrumCell(row, SeriesView::kFileColumn)->text().toStdString(),
                  "ab-" + std::to_string(static_cast<int>(expected[row])) + (row == 0 ? ".dx" : ".csv"));
        EXPECT_NEAR(SpectrumCell(row, SeriesView::kTemperatureColumn)->text().toDouble(), expected[row], 1e-9);
    }
}

// While a series fit runs, what it read cannot be changed; Cancel is heard at once, and a
// cancelled fit says so: where it stood is shown, but no activation parameters and nothing to export
// as a result.
TEST_F(SeriesViewTest, ACancelledFitSaysSoAndGivesNoFinalResult)
{
    AddSeries();
    // A start where the spectra cannot be sums of poles (a shift difference of 1e-4 Hz leaves the
    // populations' block singular): the start alone takes the elimination and the adjoint of its
    // solve at every point, so Cancel comes long before the first iteration ends.
    window_.EnterParameterTexts({{ParameterId::DELTA, "0.0001"}});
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

    // Both clicks are handled before the view returns to its event loop.
    Click("SeriesFitButton");
    ASSERT_TRUE(compare_.Series()->FitRunning());
    EXPECT_EQ(editable(), (std::vector<bool>{false, false, false, false, false, true}));
    Click("SeriesCancelButton");
    EXPECT_FALSE(Find<QPushButton>("SeriesCancelButton")->isEnabled()) << "Cancel was heard";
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
    Click("SeriesOpenButton");
    EXPECT_TRUE(boxes_.shown.empty());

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

} // namespace
} // namespace velq::test
