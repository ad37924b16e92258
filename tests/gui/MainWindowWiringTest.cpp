// Every field and every box of the main window reaches the value it stands for. Each of the 26
// fields gets a value of its own, so that a field wired to another field's value (a row of the
// window's field table, or of the parameter table, pointing elsewhere) stores a wrong one; the boxes
// get patterns of ticks in which no two boxes agree throughout, read back from the observation row
// that Calculate builds from them.
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "GuiFixtures.h"
#include "calc/Calculate.h"

namespace velq::test {
namespace {

struct ParameterValue {
    const char* field;
    const char* text;
    double SimulationParameters::*parameter;
    double value;
};

// Distinct from each other and from every default text, exact in binary (so the text reads as the
// double written here), none near zero; a valid sweep of ten points from -3.25 Hz in steps of
// 0.875 Hz, RT not 0, ASYM within (-1, 1).
const ParameterValue kParameterValues[] = {
    {"FNORMt", "1.25", &SimulationParameters::FNORM, 1.25},
    {"WOt", "0.5", &SimulationParameters::WO, 0.5},
    {"AJBt", "2.75", &SimulationParameters::AJB, 2.75},
    {"DELTAt", "6.5", &SimulationParameters::DELTA, 6.5},
    {"FMINt", "-3.25", &SimulationParameters::FMIN, -3.25},
    {"FMAXt", "3.75", &SimulationParameters::FMAX, 3.75},
    {"FINCt", "0.875", &SimulationParameters::FINC, 0.875},
    {"RFFt", "0.375", &SimulationParameters::RFF, 0.375},
    {"PHASEt", "12.5", &SimulationParameters::PHASE, 12.5},
    {"DVt", "0.0625", &SimulationParameters::DV, 0.0625},
    {"FAt", "0.125", &SimulationParameters::FA, 0.125},
    {"CORELt", "0.4375", &SimulationParameters::COREL, 0.4375},
    {"ASYMt", "0.3125", &SimulationParameters::ASYM, 0.3125},
    {"RTt", "250", &SimulationParameters::RT, 250},
    {"QAt", "0.1875", &SimulationParameters::QA, 0.1875},
    {"RJQt", "1.5", &SimulationParameters::RJQ, 1.5},
    {"DIPOLEt", "0.15625", &SimulationParameters::DIPOLE, 0.15625},
};
constexpr std::int32_t kPointCount = 9; // (3.75 + 3.25) / 0.875 = 8 exactly counts 9

struct SettingValue {
    const char* field;
    const char* text;
    std::int32_t PlotSettings::*setting;
    std::int32_t value;
    bool storedWhenTyped; // PENSIZE and the fonts have handlers; the offsets are read by Calculate only
};

const SettingValue kSettingValues[] = {
    {"PENSIZEt", "3", &PlotSettings::PENSIZE, 3, true},     {"FONTTITLEt", "17", &PlotSettings::FONTTITLE, 17, true},
    {"FONTAXISt", "11", &PlotSettings::FONTAXIS, 11, true}, {"FONTSCALEt", "7", &PlotSettings::FONTSCALE, 7, true},
    {"XOFFSETt", "8", &PlotSettings::XOFFSET, 8, false},    {"YOFFSETt", "9", &PlotSettings::YOFFSET, 9, false},
};

struct PlotTextValue {
    const char* field;
    const char* text;
    std::string PlotSettings::*stored;
};

const PlotTextValue kPlotTextValues[] = {
    {"PltTitle", "Wired title", &PlotSettings::TitleText},
    {"PltXlabel", "Wired frequency label", &PlotSettings::XLabelText},
    {"PltYlabel", "Wired intensity label", &PlotSettings::YLabelText},
};

class MainWindowWiringTest : public MainWindowFixture {
public:
    MainWindowWiringTest()
    {
        window_.SetDiagnosticFolder(folder_.path());
        ShowActiveWindow();
    }

    void ExpectEveryParameter(const char* when)
    {
        for (const ParameterValue& p : kParameterValues)
            EXPECT_EQ(state_->inputs.parameters.*p.parameter, p.value) << p.field << ", " << when;
    }

    void SetTicked(const QString& name, bool ticked)
    {
        auto* box = window_.findChild<QCheckBox*>(name);
        ASSERT_NE(box, nullptr) << name.toStdString();
        if (box->isChecked() != ticked)
            Click(name.toLatin1().constData());
        EXPECT_EQ(box->isChecked(), ticked) << name.toStdString();
    }

    testing::ScratchFolder folder_;
};

TEST_F(MainWindowWiringTest, EachFieldReachesItsOwnValueByItsEventsAndByCalculate)
{
    // Typed and left, as the user enters them.
    for (const ParameterValue& p : kParameterValues) {
        TypeOver(p.field, p.text);
        PressTab();
    }
    ExpectEveryParameter("after leaving the fields");

    for (const SettingValue& s : kSettingValues) {
        TypeOver(s.field, s.text);
        PressTab();
    }
    for (const SettingValue& s : kSettingValues)
        EXPECT_EQ(state_->inputs.plotSettings.*s.setting, s.storedWhenTyped ? s.value : 0) << s.field;

    for (const PlotTextValue& t : kPlotTextValues)
        TypeOver(t.field, t.text);
    for (const PlotTextValue& t : kPlotTextValues)
        EXPECT_EQ(state_->inputs.plotSettings.*t.stored, t.text) << t.field;
    EXPECT_TRUE(boxes_.shown.empty()) << "every text was stored without an error";

    // Calculate reads every field again.
    Click("Calculate");
    EXPECT_THAT(boxes_.shown, ::testing::ElementsAre(Information(CompletionMessage(kPointCount))));
    EXPECT_EQ(state_->calc.PointCount, kPointCount);
    ExpectEveryParameter("after Calculate");
    for (const SettingValue& s : kSettingValues)
        EXPECT_EQ(state_->inputs.plotSettings.*s.setting, s.value) << s.field << " after Calculate";
    for (const PlotTextValue& t : kPlotTextValues)
        EXPECT_EQ(state_->inputs.plotSettings.*t.stored, t.text) << t.field << " after Calculate";
    // The quantities that FNORM and PHASE make: 12.5 % of 1.25 observed as dispersion.
    EXPECT_EQ(state_->calc.derived.DISWT, 0.15625);
    EXPECT_EQ(state_->calc.derived.ABSWT, 1.09375);
}

// Which boxes one Calculate runs with. Run 0 observes the default signal; runs 1 to 5 tick density
// box k (1 to 16) when bit (run - 1) of k is set, so every box is ticked in some run and left in
// another, and no two boxes agree in all runs; the output boxes follow patterns of their own.
struct BoxRun {
    bool densityMatrixSelect;
    int densityBit; // -1: the density boxes as at start
    bool specDump, printParams, normalise;
};

const BoxRun kBoxRuns[] = {
    {false, -1, false, false, false}, {true, 0, true, true, false},  {true, 1, false, false, false},
    {true, 2, false, true, true},     {true, 3, false, false, true}, {true, 4, false, true, true},
};

TEST_F(MainWindowWiringTest, EachBoxReachesTheObservationRowOrItsOwnChoice)
{
    std::size_t shown = 0;
    for (std::size_t r = 0; r < std::size(kBoxRuns); ++r) {
        const BoxRun& run = kBoxRuns[r];
        SCOPED_TRACE("run " + std::to_string(r));
        SetTicked("DensityMatrixSelect", run.densityMatrixSelect);
        std::array<bool, kDensityComponentCount> density = CheckBoxStates{}.density;
        for (int k = 1; k <= kDensityComponentCount; ++k) {
            if (run.densityBit >= 0)
                density[k - 1] = ((k >> run.densityBit) & 1) != 0;
            SetTicked(QString::fromLatin1(kDensityComponentNames[k - 1]) + "CheckBox", density[k - 1]);
        }
        SetTicked("SpecDumpCheckBox", run.specDump);
        SetTicked("PrintParamsCheckBox", run.printParams);
        SetTicked("NormaliseCheckBox", run.normalise);
        std::filesystem::remove(folder_ / "NMR.CSV");

        Click("Calculate");
        // The warning of ticking the output box, then the completion.
        shown += (run.specDump ? 2 : 1);
        ASSERT_EQ(boxes_.shown.size(), shown);
        ASSERT_EQ(boxes_.shown.back(), Information(CompletionMessage(2000)));

        const BorderedMatrix& m = state_->calc.EquationMatrix;
        const bool populations = density[8] && density[9] && density[10] && density[11];
        EXPECT_EQ(state_->calc.AllPopulationsFlag, run.densityMatrixSelect && populations);
        for (int k = 1; k <= kDensityComponentCount; ++k) {
            double weight = 0.0;
            if (!run.densityMatrixSelect)
                weight = k <= 4 ? -1.0 : (k <= 8 ? -0.0 : 0.0); // absorption of the default fields
            else if (density[k - 1])
                weight = k >= 9 && k <= 12 ? 1.0 : -1.0; // populations count positive
            EXPECT_EQ(m[17][k], weight) << kDensityComponentNames[k - 1];
        }
        EXPECT_EQ(m[17][17], 0.0);

        const CheckBoxStates read = window_.CurrentCheckBoxStates();
        EXPECT_EQ(read.specDump, run.specDump);
        EXPECT_EQ(read.printParams, run.printParams);
        EXPECT_EQ(read.normalise, run.normalise);
        EXPECT_EQ(std::filesystem::exists(folder_ / "NMR.CSV"), run.specDump);
    }
}

} // namespace
} // namespace velq::test
