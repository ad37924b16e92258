// The main window as the user meets it: its start state, the field events that keep the stored
// values in step, Calculate from its button, the boxes, and Exit.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "GuiFixtures.h"

namespace velq::test {
namespace {

using ::testing::ElementsAre;

// Drives a shown main window with typed keys, clicks and menu actions, then compares the widgets,
// the inputs and calculation held in state_, and the boxes recorded in boxes_.shown. TypeOver sets
// off the change handlers; PressTab or a click on a button moves the focus on, which stores the
// field left behind. boxes_.shown grows in the order the boxes come up and keeps its entries until
// a test clears it, so later checks count on from earlier ones. Tests that need a fresh window for
// each case, or the event loop itself, build a fixture object by hand inside a plain TEST.
constexpr const char* kCompletionFor2000Points =
    "Calculation Finished\r\nSolved 16 simultaneous equations at each of 2000 points\r\nNow Plot or Print\r\n\r\n"
    "Original ZOLB ICL 1905E mainframe calculation time  1000  seconds";

class MainWindowTest : public MainWindowFixture {
public:
    // Showing the window belongs in the constructor, not in SetUp: a fixture built by hand as a
    // local object gets no SetUp call from GoogleTest, yet its focus checks need an active window
    // too.
    MainWindowTest() { ShowActiveWindow(); }
};

TEST_F(MainWindowTest, StartsWithCaptionFirstTabDefaultTextsAndNoHandlerRun)
{
    EXPECT_EQ(window_.windowTitle(), "VELQ NMR 2 Spin ");
    EXPECT_EQ(window_.centralWidget()->size(), QSize(578, 392));
    EXPECT_FALSE(window_.windowIcon().pixmap(32, 32).isNull());

    auto* tabs = Find<QTabWidget>("PageControl1");
    // The captions are read in index order, so the comparison fixes the order of the tabs as well
    // as their names.
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    EXPECT_EQ(captions, QStringList({"H0 + Instrumentation", "H1", "HR", "Density Matrix", "Print/Plot Options"}));
    EXPECT_EQ(tabs->currentWidget()->objectName(), "TabSheetH0");

    const std::map<std::string, QString> defaults = {
        {"FNORMt", "1.0"},   {"WOt", "0.0"},       {"AJBt", "2.0"},
        {"DELTAt", "5.0"},   {"FMINt", "-10.0"},   {"FMAXt", "10.0"},
        {"FINCt", "0.01"},   {"RFFt", "0.1"},      {"PHASEt", "0.0"},
        {"DVt", "0.01"},     {"FAt", "0.1"},       {"CORELt", "1.0"},
        {"ASYMt", "0.0"},    {"QAt", "0.0"},       {"RJQt", "1.0"},
        {"RTt", "1000.0"},   {"DIPOLEt", "0.0"},   {"PltTitle", "Title for Plot"},
        {"PENSIZEt", "2"},   {"FONTTITLEt", "14"}, {"PltXlabel", "X axis label (Frequency)"},
        {"FONTAXISt", "10"}, {"FONTSCALEt", "6"},  {"PltYlabel", "Y axis label (Intensity)"},
        {"YOFFSETt", "5"},   {"XOFFSETt", "5"},
    };
    // Gathered from the line edits at any depth in the window, not looked up name by name, so an
    // extra or a missing field fails the comparison just as a changed text does.
    std::map<std::string, QString> shown;
    for (const QLineEdit* field : window_.findChildren<QLineEdit*>())
        shown[field->objectName().toStdString()] = field->text();
    EXPECT_EQ(shown, defaults);

    std::set<std::string> ticked;
    const auto boxes = window_.findChildren<QCheckBox*>();
    for (const QCheckBox* box : boxes)
        if (box->isChecked())
            ticked.insert(box->objectName().toStdString());
    // Sixteen density matrix boxes and four others: DensityMatrixSelect, SpecDumpCheckBox,
    // PrintParamsCheckBox and NormaliseCheckBox. A new box has to be counted here and, if it
    // starts ticked, named in the set below.
    EXPECT_EQ(boxes.size(), 20);
    EXPECT_EQ(ticked, (std::set<std::string>{"P12ImCheckBox", "P13ImCheckBox", "P24ImCheckBox", "P34ImCheckBox"}));

    // Showing the default texts ran no field handler: the stored values are still those of start.
    EXPECT_EQ(state_->inputs.parameters.DELTA, 0.0);
    // The field shows 2 while the stored pen size is 0, just as DELTA is 0 behind a shown 5.0. A
    // handler set off by filling in the texts would turn up here as 2.
    EXPECT_EQ(state_->inputs.plotSettings.PENSIZE, 0);
    EXPECT_EQ(state_->inputs.plotSettings.TitleText, "");
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(MainWindowTest, HintsMenusAndPlotWindowShell)
{
    const std::map<std::string, QString> hints = {
        {"FNORMt", "Set > 1.0 for absolute values on spectrum plot"},
        {"RFFt", "Typical range 0.1 to 100.0"},
        {"DensityMatrixSelect", "Set to activate Density Matrix Tab elements"},
        {"QAt", "Scalar coupling to rapidly relaxing quadrupolar nucleus"},
        {"RTt", "AB to BA Chemical exchange"},
        {"SpecDumpCheckBox", "To /tmp"},
    };
    // Only widgets below the tab control are searched, and only those with a tool tip are kept, so
    // a hint that turns up on another control of the tabs fails the comparison too.
    std::map<std::string, QString> shown;
    for (const QWidget* widget : Find<QTabWidget>("PageControl1")->findChildren<QWidget*>())
        if (!widget->toolTip().isEmpty())
            shown[widget->objectName().toStdString()] = widget->toolTip();
    EXPECT_EQ(shown, hints);

    // The parameter files take the standard shortcuts; Exit, About and Help have none.
    std::vector<std::string> menus;
    for (const QAction* menu : window_.menuBar()->actions()) {
        // Each menu becomes one line of text with a bar for each separator, so a single comparison
        // covers the captions, their order and their grouping.
        std::string line = menu->text().toStdString() + ":";
        for (const QAction* item : menu->menu()->actions()) {
            line += " " + (item->isSeparator() ? std::string("|") : item->text().toStdString());
            // An item must have a shortcut exactly when its caption contains "Parameters". Save
            // Parameters As therefore needs one, while Export Spectrum and Compare must have none;
            // a separator has an empty text and no shortcut, so it passes as well.
            const bool parameterFile = item->text().contains(QLatin1String("Parameters"));
            EXPECT_EQ(item->shortcut().isEmpty(), !parameterFile) << line;
        }
        menus.push_back(line);
    }
    EXPECT_THAT(menus, ElementsAre("File: Open Parameters\u2026 Save Parameters\u2026 Save Parameters As\u2026 | "
                                   "Export Spectrum\u2026 Compare with Measured Spectrum\u2026 | Exit",
                                   "Help: About Help How to Use VELQ"));

    // Built here directly on the same state and guard as the main window uses; constructing it
    // must not bring it on screen.
    PlotWindow plotWindow(state_->Source(), guard_);
    EXPECT_EQ(plotWindow.windowTitle(), "NMR PLot");
    EXPECT_EQ(plotWindow.size(), QSize(688, 446));
    EXPECT_FALSE(plotWindow.isVisible());
}

TEST_F(MainWindowTest, TabOrderOfTheFirstTabGoesPrintPlotCalculate)
{
    Focus("FNORMt");
    // The start field is entered first, so the nine Tab presses below give ten names in all.
    std::vector<std::string> order{QApplication::focusWidget()->objectName().toStdString()};
    for (int i = 0; i < 9; ++i) {
        PressTab();
        order.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_THAT(order, ElementsAre("FNORMt", "WOt", "AJBt", "DELTAt", "FMINt", "FMAXt", "FINCt", "PrintButton",
                                   "PlotButton", "Calculate"));
}

// The caption of a label, panel, check box or button and the width the style leaves for it.
std::pair<QString, int> CaptionAndRoom(const QWidget& control)
{
    // The casts are tried in turn. A label's room is its contents rectangle, which leaves out any
    // frame and margins.
    if (const auto* label = qobject_cast<const QLabel*>(&control))
        return {label->text(), label->contentsRect().width()};
    if (const auto* box = qobject_cast<const QCheckBox*>(&control)) {
        // initFrom copies the rectangle, state and font metrics from the widget but not its
        // caption, so the text is set by hand. The style then gives the width left beside the tick
        // mark.
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return {box->text(), box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width()};
    }
    // The style's button margin is taken off twice, once for the left side and once for the right.
    if (const auto* button = qobject_cast<const QPushButton*>(&control))
        return {button->text(), button->width() - 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin)};
    // Other controls, such as line edits, give an empty caption, which tells the caller to skip
    // the fit checks.
    return {QString(), 0};
}

// Each caption fits its control, and controls overlap only where the layout's own positions make
// them: the 9-pixel P13 Im box reaches under P13 Re, and the 17-pixel boxes set 16 pixels apart
// share one row of pixels (each Im box with the Re box below it, P14 Im with both P23 boxes).
TEST_F(MainWindowTest, CaptionsFitAndControlsDoNotOverlap)
{
    std::set<std::pair<std::string, std::string>> overlaps;
    // The pattern takes pages whose names start with TabSheet and the one named exactly General.
    // The count is asserted next, so that a renamed page stops the test instead of dropping out of
    // it unnoticed.
    const auto pages =
        Find<QTabWidget>("PageControl1")->findChildren<QWidget*>(QRegularExpression("^TabSheet|^General$"));
    ASSERT_EQ(pages.size(), 5);
    for (const QWidget* page : pages) {
        // Direct children only: geometry() is relative to the parent, so two rectangles can be
        // compared only when both controls sit on the same page.
        const auto controls = page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const std::string name = controls[i]->objectName().toStdString();
            // Starting at i + 1 meets each pair once. The smaller name is put first, so a P12 Re
            // box met before its Im box is still recorded as P12ImCheckBox, P12ReCheckBox, as the
            // expected table has it.
            for (qsizetype j = i + 1; j < controls.size(); ++j) {
                const std::string other = controls[j]->objectName().toStdString();
                if (controls[i]->geometry().intersects(controls[j]->geometry()))
                    overlaps.emplace(std::min(name, other), std::max(name, other));
            }
            const auto [caption, room] = CaptionAndRoom(*controls[i]);
            if (caption.isEmpty())
                continue;
            // The width is measured in the control's own font, since a control may use a different
            // one from its page.
            EXPECT_LE(controls[i]->fontMetrics().horizontalAdvance(caption), room) << name;
            if (name != "P13ImCheckBox") { // 9 pixels high in the layout
                EXPECT_LE(controls[i]->fontMetrics().height(), controls[i]->height()) << name;
            }
        }
    }
    // Compared for equality, so the test also fails when one of these overlaps disappears. Moving
    // a box in the layout means bringing this table up to date. In each row the names stand in
    // alphabetical order, as the loop records them.
    const std::set<std::pair<std::string, std::string>> laidOut = {
        {"P12ImCheckBox", "P12ReCheckBox"}, {"P13ImCheckBox", "P13ReCheckBox"}, {"P24ImCheckBox", "P24ReCheckBox"},
        {"P34ImCheckBox", "P34ReCheckBox"}, {"P14ImCheckBox", "P23ImCheckBox"}, {"P14ImCheckBox", "P23ReCheckBox"}};
    EXPECT_EQ(overlaps, laidOut);
}

// ---- Leave: focus passing to another control stores the field --------------------------------

TEST(MainWindowLeave, LeavingAFieldStoresItWithTheNearZeroRuleWhereItApplies)
{
    // The pointer to member names the stored value that the field must reach, which lets one loop
    // check different parameters.
    struct Case {
        const char* field;
        const char* text;
        double SimulationParameters::*parameter;
        double stored;
    };
    // The DVt rows mark out the near-zero rule: 0.000001 itself still becomes 0.00001, 0.0000011
    // is kept as typed, and -0.0000005 becomes the positive 0.00001, so it is the size that
    // counts, not the sign. WOt stands outside the rule and keeps a plain 0.
    const Case cases[] = {
        {"AJBt", "0", &SimulationParameters::AJB, 0.00001},
        {"WOt", "0", &SimulationParameters::WO, 0.0},
        {"DVt", "-0.0000005", &SimulationParameters::DV, 0.00001},
        {"DVt", "0.000001", &SimulationParameters::DV, 0.00001},
        {"DVt", "0.0000011", &SimulationParameters::DV, 0.0000011},
        {"RTt", "2.5", &SimulationParameters::RT, 2.5},
        {"DIPOLEt", "0", &SimulationParameters::DIPOLE, 0.00001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.text);
        // Each case gets its own window and state, so the stored value starts from 0 again even
        // though DVt comes up three times. TestBody is pure virtual in GoogleTest and has to be
        // defined for the object to be created; it is never run here.
        struct Fixture : MainWindowTest {
            void TestBody() override {}
        } f;
        f.TypeOver(c.field, c.text);
        // These fields are stored when they are left, not while typing, so the start value must
        // still be there. DELTAt behaves differently and has a test of its own.
        EXPECT_EQ(f.state_->inputs.parameters.*c.parameter, 0.0) << "stored before the field was left";
        f.PressTab();
        EXPECT_EQ(f.state_->inputs.parameters.*c.parameter, c.stored);
        EXPECT_TRUE(f.boxes_.shown.empty());
    }
}

TEST_F(MainWindowTest, LeavingStoresAlsoAnUnchangedTextButNotAnEmptyOne)
{
    // The text is not touched: passing through the field is enough to store its default 1.0, so
    // the leave handler must not depend on whether the field was edited.
    Focus("FNORMt");
    PressTab();
    EXPECT_EQ(state_->inputs.parameters.FNORM, 1.0);

    // An empty text keeps the 1.0 stored before and brings up no box. Only Calculate reports an
    // empty field as an error.
    TypeOver("FNORMt", "");
    PressTab();
    EXPECT_EQ(state_->inputs.parameters.FNORM, 1.0);
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(MainWindowTest, ClickingAButtonStoresTheFieldBeforeTheButtonActs)
{
    TypeOver("FMAXt", "7");
    // In Qt a mouse press moves the focus and the release signals the click, so the leave handler
    // has stored 7 by the time the button acts.
    Click("PlotButton");
    EXPECT_EQ(state_->inputs.parameters.FMAX, 7.0);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "PlotButton");
}

// A field that cannot be stored refuses the click that would leave it: one error box, and the
// Calculate it was pressed for does not run. The next click on Calculate runs it and fails on the
// same field, and the program goes on.
TEST_F(MainWindowTest, AFailedLeaveShowsOneErrorAndRefusesTheClick)
{
    TypeOver("AJBt", "abc");
    Click("Calculate");
    EXPECT_THAT(boxes_.shown, ElementsAre(Error("'abc' is not a valid floating point value.")));
    // Tells a refused click from a calculation that ran and failed, since both would show the same
    // message.
    EXPECT_FALSE(state_->calc.CalculationDone);

    Click("Calculate");
    // The flag is set even though this Calculate ends in an error on AJBt, so it shows that the
    // command ran, not that there are results to use.
    EXPECT_TRUE(state_->calc.CalculationDone);
    // One box from the failed leave and one from Calculate. A third would mean that the second
    // click had reported the leave again.
    EXPECT_EQ(boxes_.shown.size(), 2u);
    EXPECT_EQ(boxes_.shown.back(), Error("'abc' is not a valid floating point value."));
    EXPECT_TRUE(window_.isVisible());
}

// ---- Change: every edit by the user -----------------------------------------------------------

TEST_F(MainWindowTest, ChemicalShiftIsStoredAtEveryKeystrokeAndABadTextShowsAtOnce)
{
    TypeOver("DELTAt", "");
    EXPECT_EQ(state_->inputs.parameters.DELTA, 0.0) << "an empty text changes nothing";
    // A lone minus sign is a normal step on the way to a negative number, but the change handler
    // reads the text at each key and reports it at once.
    QTest::keyClicks(Find<QLineEdit>("DELTAt"), "-");
    EXPECT_THAT(boxes_.shown, ElementsAre(Error("'-' is not a valid floating point value.")));
    EXPECT_EQ(state_->inputs.parameters.DELTA, 0.0);

    // The key is added to the minus sign already there, so the text reads -3. It is stored without
    // leaving the field, and the count of boxes stays at one.
    QTest::keyClicks(Find<QLineEdit>("DELTAt"), "3");
    EXPECT_EQ(state_->inputs.parameters.DELTA, -3.0);
    EXPECT_EQ(boxes_.shown.size(), 1u);
}

// A real box takes the focus from the window while it is up; that is no leave, so the box of a
// failed handler cannot bring up another box for the same field.
TEST_F(MainWindowTest, TheFocusTakenByABoxRunsNoLeaveHandler)
{
    QWidget otherWindow;
    // Called while the recorded box counts as being up. Another window is made active and then the
    // main window again, as a real box would do, and each wait lets Qt deliver the focus events
    // before the handler goes on.
    boxes_.whileShown = [&] {
        otherWindow.show();
        otherWindow.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&otherWindow));
        window_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
    };
    TypeOver("DELTAt", "-");
    // The text is still a lone minus sign when the focus goes away, so a leave handler run at that
    // moment would add a second, equal box to the list.
    EXPECT_THAT(boxes_.shown, ElementsAre(Error("'-' is not a valid floating point value.")));
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "DELTAt");
}

TEST_F(MainWindowTest, PlotTextsAndIntegerSettingsFollowEveryChange)
{
    struct Case {
        const char* field;
        std::string PlotSettings::*text;
        std::string defaultText;
    };
    for (const Case& c : {Case{"PltTitle", &PlotSettings::TitleText, "Title for Plot"},
                          Case{"PltXlabel", &PlotSettings::XLabelText, "X axis label (Frequency)"},
                          Case{"PltYlabel", &PlotSettings::YLabelText, "Y axis label (Intensity)"}}) {
        SCOPED_TRACE(c.field);
        Focus(c.field);
        QLineEdit* edit = Find<QLineEdit>(c.field);
        // Moves the cursor to the end and drops any selection; with the text selected, the typed X
        // would replace it instead of being added.
        edit->end(false);
        QTest::keyClicks(edit, "X");
        // The handler stores the whole text of the field, not the key typed: one X turns the
        // stored value into "Title for PlotX", although the default had not been stored before.
        EXPECT_EQ(state_->inputs.plotSettings.*c.text, c.defaultText + "X");
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(state_->inputs.plotSettings.*c.text, c.defaultText);
        // An empty text is a proper value for the title and the axis labels and is stored, whereas
        // an empty number field leaves the stored number as it was.
        TypeOver(c.field, "");
        EXPECT_EQ(state_->inputs.plotSettings.*c.text, "");
    }

    // No Tab follows, so these checks see what the change handler alone has stored.
    TypeOver("PENSIZEt", "5");
    EXPECT_EQ(state_->inputs.plotSettings.PENSIZE, 5);
    TypeOver("FONTTITLEt", "a");
    EXPECT_THAT(boxes_.shown, ElementsAre(Error("'a' is not a valid integer value.")));
    // The rejected text leaves the stored size at its start value 0, not at the 14 the field
    // showed before.
    EXPECT_EQ(state_->inputs.plotSettings.FONTTITLE, 0);
}

// ---- Commands -----------------------------------------------------------------------------------

TEST_F(MainWindowTest, CalculateWithTheDefaultFieldsReportsTwoThousandPoints)
{
    Click("Calculate");
    EXPECT_THAT(boxes_.shown, ElementsAre(Information(kCompletionFor2000Points)));
    // The default sweep runs from -10 to 10 in steps of 0.01, and 20 / 0.01 gives 2000. The
    // expected count is 2000 points, not 2001; the step 0.01 has no exact binary form, so the
    // count at the upper end depends on rounding.
    EXPECT_EQ(state_->calc.PointCount, 2000);
}

TEST_F(MainWindowTest, OutputBoxWarnsWhenTickedAndCalculateWritesBothFiles)
{
    testing::ScratchFolder folder;
    const std::string& path = folder.path();
    // Set before the first tick, because the warning names the folder, and before Calculate, so
    // that both files land in the scratch folder.
    window_.SetDiagnosticFolder(path);
    const std::string warning = "Output to " + path + "/NMR.CSV  - " + path + " must already exist";

    Click("SpecDumpCheckBox"); // ticks: the warning
    Click("SpecDumpCheckBox"); // clears: nothing
    Click("SpecDumpCheckBox"); // ticks again: the warning again
    Click("Calculate");
    EXPECT_THAT(boxes_.shown,
                ElementsAre(Information(warning), Information(warning), Information(kCompletionFor2000Points)));

    // An empty text is reported under the file's name, so a failed run shows which of the two
    // files had no content.
    auto lineCount = [&](const char* name) {
        const std::string text = testing::ReadWholeFile(folder / name);
        EXPECT_FALSE(text.empty()) << name;
        return testing::CrLfLines(text).size();
    };
    // One line more than the 2000 points of the default sweep.
    EXPECT_EQ(lineCount("NMR.CSV"), 2001u);
    EXPECT_EQ(lineCount("NMR.LOG"), 17u + 289u);
}

TEST_F(MainWindowTest, OutputWarningNamesTheFolderOfThisPlatform)
{
    // SetDiagnosticFolder is not called here, so the warning shows the folder the program starts
    // with. The box is only ticked and Calculate is not pressed.
    Click("SpecDumpCheckBox");
    EXPECT_THAT(boxes_.shown, ElementsAre(Information("Output to /tmp/NMR.CSV  - /tmp must already exist")));
}

TEST_F(MainWindowTest, AnErrorIsShownWithOneFullStopAndTheProgramGoesOn)
{
    // Leaving an empty field raises no error, so unlike "abc" it does not refuse the click:
    // Calculate runs at the first press and is the one to report the text.
    TypeOver("FNORMt", "");
    Click("Calculate");
    EXPECT_THAT(boxes_.shown, ElementsAre(Error("'' is not a valid floating point value.")));

    TypeOver("FNORMt", "1.0");
    Click("Calculate");
    // The earlier error is still in the list, so only the newest box is compared.
    EXPECT_EQ(boxes_.shown.back(), Information(kCompletionFor2000Points));
}

// Splits at CR LF and keeps what follows the last break, even when that is empty: "a\r\nb\r\n"
// gives "a", "b" and "". The tests below rely on this to tell a text that ends with a line break
// from one that does not. An empty text gives one empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

TEST_F(MainWindowTest, AboutAndHelpShowTheirLinesFromTheMenu)
{
    Find<QAction>("About1")->trigger();
    Find<QAction>("Help2")->trigger();
    // An assertion, not an expectation, because the lines below index into the list; the same
    // holds for the line counts further down.
    ASSERT_EQ(boxes_.shown.size(), 2u);

    const std::vector<std::string> about = Lines(boxes_.shown[0].text);
    ASSERT_EQ(about.size(), 7u) << boxes_.shown[0].text;
    EXPECT_EQ(about[0], "");
    EXPECT_EQ(about[1], "VELQ version 1.4");
    EXPECT_EQ(about[2], "");
    EXPECT_NE(about[3], "");
    EXPECT_EQ(about[4], "");
    EXPECT_NE(about[5], "");
    EXPECT_NE(about[6], "") << "the text ends without a line break";

    const std::vector<std::string> help = Lines(boxes_.shown[1].text);
    ASSERT_EQ(help.size(), 5u) << boxes_.shown[1].text;
    EXPECT_EQ(help[0], "");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the line
    // begins with this text. What follows it is left open.
    EXPECT_EQ(help[1].rfind("Ref. A. G. Redfield", 0), 0u) << help[1];
    EXPECT_EQ(help[2], "");
    EXPECT_EQ(help[3].rfind("Uses the Fourier analysis methods of R. R. Ernst and W. A. Anderson", 0), 0u) << help[3];
    EXPECT_EQ(help[4], "") << "the text ends with CR LF";
}

// Help > How to Use VELQ: the way through the program, from a simulation to a series and the batch
// tool, with the commands named as the menus and buttons name them.
TEST_F(MainWindowTest, TheGuideWalksThroughTheWorkflow)
{
    auto* guideItem = Find<QAction>("Guide1");
    ASSERT_NE(guideItem, nullptr);
    guideItem->trigger();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].kind, RecordedBox::Information);
    const std::string guide = boxes_.shown[0].text;
    // Each search starts where the previous step was found, so a step named only before its
    // predecessor counts as missing. After a miss the position stays put, and the remaining steps
    // are still checked from the last one found.
    std::size_t last = 0;
    for (const char* step : {"Calculate", "Plot", "Compare with Measured Spectrum", "Open Measured Spectrum", "Fit",
                             "Use Fitted Values", "Series", "velq-batch"}) {
        const std::size_t at = guide.find(step, last);
        EXPECT_NE(at, std::string::npos) << step << " in order in\n" << guide;
        if (at != std::string::npos)
            last = at;
    }
}

// When Calculate stops on a field that cannot be read, that field is put in front of the user: its
// tab shown and the focus in it, the message as the design has it.
TEST_F(MainWindowTest, CalculateStoppedByAFieldShowsItsTabAndFocusesIt)
{
    // None of these fields lies on the first tab, where each round starts. The rows cover a text
    // that is no number, an empty text, and 5.5, which is a number but not the whole one that an
    // offset needs.
    const struct {
        const char* field;
        const char* text;
        const char* tab;
        const char* message;
    } cases[] = {
        {"FAt", "abc", "TabSheetHR", "'abc' is not a valid floating point value."},
        {"DVt", "", "TabSheetH1", "'' is not a valid floating point value."},
        {"XOFFSETt", "5.5", "General", "'5.5' is not a valid integer value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        auto* field = Find<QLineEdit>(c.field);
        // All rounds share one window, so the text is put back at the end. A bad text left behind
        // could stop the next Calculate at the wrong field.
        const QString before = field->text();
        // Put in as Calculate reads it, with no field left on the way.
        field->setText(QString::fromLatin1(c.text));
        // Starting on the first tab means that the page checked afterwards can only have been
        // brought up by Calculate.
        Find<QTabWidget>("PageControl1")->setCurrentIndex(0);
        // With the focus already on the button, the click leaves no field and no leave handler can
        // refuse it. The list is cleared after this step, so a box from moving the focus would not
        // count either.
        Find<QPushButton>("Calculate")->setFocus();
        boxes_.shown.clear();
        Click("Calculate");
        EXPECT_THAT(boxes_.shown, ElementsAre(Error(c.message)));
        EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentWidget()->objectName(), c.tab);
        EXPECT_EQ(QApplication::focusWidget(), field);
        field->setText(before);
    }
}

TEST(MainWindowExit, ExitEndsTheEventLoopAlsoWhenThePlotWindowWasNeverShown)
{
    struct Fixture : PlotWindowFixture {
        void TestBody() override {}
    } f;
    MainWindow& window = f.window_;
    window.show();

    // A timer of zero length fires only once the event loop turns, so Exit is triggered inside
    // exec(). Ending the loop before it had started would have no effect on it.
    QTimer::singleShot(0, &window, [&] { window.findChild<QAction*>("Exit1")->trigger(); });
    // Only a safety net so that a broken Exit fails instead of hanging the test run.
    QTimer safetyNet;
    safetyNet.setSingleShot(true);
    // The exit code 1 is what tells this way out, after 30 seconds, from the 0 expected of Exit
    // below.
    QObject::connect(&safetyNet, &QTimer::timeout, [] { QApplication::exit(1); });
    safetyNet.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(f.boxes_.shown.empty());
}

} // namespace
} // namespace velq::test
