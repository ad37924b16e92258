// The File menu's parameter sets and spectrum export in the main window.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>

#include <QTabWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "GuiFixtures.h"
#include "files/ParameterSet.h"

namespace velq::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the File menu's actions against a real main window whose file dialogs and message boxes are
// scripted by the test. A test types into fields, queues the file names and the Save, Discard or
// Cancel answers, and only then triggers the action, since the dialogs take their answers from
// that queue while the action runs. What happened is read from the recorded boxes, the window's
// title and modified mark, the files in a scratch folder and the values in the shared state. The
// comma variant further down repeats the setup with another decimal separator.
class ParameterFilesTest : public MainWindowFixture {
public:
    explicit ParameterFilesTest(char separator = '.') : MainWindowFixture(separator) {}

protected:
    void SetUp() override
    {
        // Installed before a test can trigger an action, so that file names come from the test's
        // queue and not from a dialog on the screen.
        window_.SetFileDialogs(&dialogs_);
        window_.SetDiagnosticFolder(folder_.path());
        ShowWindow();
    }

    void Trigger(const char* item)
    {
        auto* action = window_.findChild<QAction*>(QString::fromLatin1(item));
        // A fatal assertion returns from this helper only: with a wrong item name the test fails,
        // but its remaining lines still run.
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
    }

    // The name must be the object name of a QLineEdit in the window; findChild gives null for
    // anything else.
    QLineEdit* Field(const char* name) { return window_.findChild<QLineEdit*>(QString::fromLatin1(name)); }

    // Types into a field and leaves it, as a user does.
    void Type(const char* name, const char* text)
    {
        QLineEdit* field = Field(name);
        // A field on a hidden tab page cannot take the keyboard focus, so its page comes to the
        // front first.
        ShowTabOf(field);
        field->setFocus();
        // With the old text selected, the first key replaces it; otherwise the new text would be
        // inserted into the old one.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(text));
        // Moving the focus away is what makes the window read the text. WOt is the usual place to
        // go, but a field cannot be left for itself, so typing into WOt ends in FNORMt instead.
        Field(std::strcmp(name, "WOt") == 0 ? "FNORMt" : "WOt")->setFocus(Qt::TabFocusReason);
    }

    testing::ScratchFolder folder_;
    QueuedFileDialogs dialogs_;
};

TEST_F(ParameterFilesTest, SaveAsNamesTheWindowAndAnEditMarksItModified)
{
    EXPECT_EQ(window_.windowTitle(), "VELQ NMR 2 Spin ");
    Type("AJBt", "3.5");
    EXPECT_TRUE(window_.InputsModified());
    EXPECT_TRUE(window_.isWindowModified());

    const std::string file = folder_ / "quartet.velq";
    dialogs_.answers = {file};
    Trigger("SaveParameters1"); // no file yet: asks like Save As
    // The text after << is evaluated only when the check fails, so shown[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    EXPECT_EQ(window_.ParameterFile(), file);
    EXPECT_FALSE(window_.isWindowModified());
    EXPECT_EQ(window_.windowTitle(), "VELQ NMR 2 Spin quartet.velq");
    EXPECT_EQ(ReadParameterSet(file, '.').texts[ParameterId::AJB], "3.5");

    Type("DELTAt", "7");
    // windowTitle returns the raw text with Qt's [*] placeholder, which is displayed as an
    // asterisk while the window is modified. The title after a save, checked above, has no
    // placeholder.
    EXPECT_EQ(window_.windowTitle(), "VELQ NMR 2 Spin quartet.velq[*]");
    Trigger("SaveParameters1"); // now saves to the same file without asking
    // The first save used up the only answer and none was added since; the new DELTA found in the
    // same file below shows where the second save went.
    EXPECT_TRUE(dialogs_.answers.empty());
    EXPECT_EQ(ReadParameterSet(file, '.').texts[ParameterId::DELTA], "7");
    EXPECT_FALSE(window_.isWindowModified());
}

// Opening puts every text and box back and stores the values as typing would (the near-zero rule
// of a leave included), without the output folder's message that clicking the box would show.
TEST_F(ParameterFilesTest, OpenRestoresFieldsBoxesAndStoredValues)
{
    ParameterSet set = DefaultParameterSet('.');
    // Zero makes the text and the stored value differ: the field must show "0" as saved while the
    // state holds 0.00001.
    set.texts[ParameterId::AJB] = "0";
    set.texts[ParameterId::RT] = "0.25";
    set.texts[SettingId::PENSIZE] = "4";
    set.plotTexts[0] = "Exchange";
    set.boxes.specDump = true;
    set.boxes.densityMatrixSelect = true;
    set.boxes[DensityComponent::P23Re] = true;
    const std::string file = folder_ / "saved.velq";
    WriteParameterSet(file, set);

    dialogs_.answers = {file};
    Trigger("OpenParameters1");
    EXPECT_EQ(Field("AJBt")->text(), "0");
    EXPECT_EQ(Field("PltTitle")->text(), "Exchange");
    EXPECT_TRUE(window_.findChild<QCheckBox*>("SpecDumpCheckBox")->isChecked());
    EXPECT_TRUE(window_.findChild<QCheckBox*>("P23ReCheckBox")->isChecked());
    EXPECT_EQ(state_->inputs.parameters.AJB, 0.00001) << "the leave handler's near-zero rule";
    EXPECT_EQ(state_->inputs.parameters.RT, 0.25);
    EXPECT_EQ(state_->inputs.plotSettings.PENSIZE, 4);
    EXPECT_EQ(state_->inputs.plotSettings.TitleText, "Exchange");
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(window_.windowTitle(), "VELQ NMR 2 Spin saved.velq");
}

TEST_F(ParameterFilesTest, ABadFileChangesNothingAndSaysWhereItIsWrong)
{
    const std::string file = folder_ / "bad.velq";
    {
        // The inner block closes the stream, so the content is on disk before the window opens the
        // file.
        std::ofstream out(file);
        out << "VELQ parameter set 1\nAJB=4\nFNROM=2\n";
    }
    dialogs_.answers = {file};
    Trigger("OpenParameters1");
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].kind, RecordedBox::Error);
    EXPECT_NE(boxes_.shown[0].text.find("bad.velq"), std::string::npos) << boxes_.shown[0].text;
    EXPECT_NE(boxes_.shown[0].text.find("line 3"), std::string::npos) << boxes_.shown[0].text;
    EXPECT_EQ(Field("AJBt")->text(), "2.0");
    EXPECT_EQ(window_.ParameterFile(), "");
}

// A set whose texts Calculate could not read is refused as a whole, as a file with a bad line is:
// the file, the line, the name and the fault, and nothing in the window changes.
TEST_F(ParameterFilesTest, ASetWithATextThatIsNoNumberIsRefusedWithItsLine)
{
    const struct {
        const char* content;
        const char* fault;
    } cases[] = {
        {"VELQ parameter set 1\nDECIMAL=,\nAJB=2,5x\n", "line 3: AJB: '2,5x' is not a valid floating point value."},
        {"VELQ parameter set 1\nDECIMAL=.\nAJB=3\n\nFA=\n", "line 5: FA: '' is not a valid floating point value."},
        {"VELQ parameter set 1\nPENSIZE=2.5\n", "line 2: PENSIZE: '2.5' is not a valid integer value."},
    };
    const std::string file = folder_ / "bad value.velq";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before it is opened; a later case overwrites the earlier content.
        std::ofstream(file, std::ios::binary) << c.content;
        boxes_.shown.clear();
        dialogs_.answers = {file};
        Trigger("OpenParameters1");
        // Fatal, because the next line indexes the first box.
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_EQ(boxes_.shown[0], Error("'" + file + "' " + c.fault));
        EXPECT_EQ(Field("AJBt")->text(), "2.0");
        EXPECT_EQ(Field("FAt")->text(), "0.1");
        EXPECT_EQ(Field("PENSIZEt")->text(), "2");
        EXPECT_EQ(window_.ParameterFile(), "");
        EXPECT_EQ(window_.windowTitle(), "VELQ NMR 2 Spin ");
        // The field shows 2.0 but the stored value is still 0.0, since it is set when a field is
        // left or a set is opened. A refused file must not cause that.
        EXPECT_EQ(state_->inputs.parameters.AJB, 0.0) << "no handler ran";
    }
}

// ---- Work that would be lost ------------------------------------------------------------------

constexpr const char* kChangedBeforeClosing = "The parameters have been changed.\nSave them before closing?";

// Closing the window and File > Exit both ask, as desktop programs do; Cancel keeps the window with
// its changes, Discard closes, Save saves first and then closes.
TEST_F(ParameterFilesTest, ClosingWithChangesAsksToSaveDiscardOrCancel)
{
    // Both ways of closing are reduced to one answer, true when the window has closed. close()
    // returns that itself; triggering an action returns nothing, so there the visibility tells.
    const std::function<bool()> closings[] = {
        [&] { return window_.close(); },
        [&] {
            Trigger("Exit1");
            return !window_.isVisible();
        },
    };
    for (const auto& closeWindow : closings) {
        // The first round ends with the window closed, so it has to be shown again before the
        // second can type into it.
        ShowWindow();
        Type("AJBt", "3.5");
        ASSERT_TRUE(window_.InputsModified());
        boxes_.shown.clear();
        boxes_.saveAnswers = {SaveAnswer::Cancel};
        EXPECT_FALSE(closeWindow());
        EXPECT_THAT(boxes_.shown, ElementsAre(Question(kChangedBeforeClosing)));
        EXPECT_TRUE(window_.isVisible());
        EXPECT_EQ(Field("AJBt")->text(), "3.5");

        // Discard closes the window without undoing the edit: the typed 3.5 and the modified state
        // remain, which is why the closings after the loop still ask.
        boxes_.saveAnswers = {SaveAnswer::Discard};
        EXPECT_TRUE(closeWindow());
        EXPECT_FALSE(window_.isVisible());
        EXPECT_EQ(boxes_.shown.size(), 2u);
    }

    // Save with the file dialog cancelled saves nothing and keeps the window.
    ShowWindow();
    boxes_.shown.clear();
    boxes_.saveAnswers = {SaveAnswer::Save};
    // No file name is queued, which stands for a cancelled file dialog. Without a name nothing is
    // saved, and closing anyway would lose the changes.
    EXPECT_FALSE(window_.close());
    EXPECT_TRUE(window_.isVisible());

    const std::string file = folder_ / "kept.velq";
    dialogs_.answers = {file};
    boxes_.saveAnswers = {SaveAnswer::Save};
    EXPECT_TRUE(window_.close());
    // The list was last cleared before the cancelled save, so it holds that attempt's question and
    // this one's, and no error box.
    EXPECT_EQ(boxes_.shown.size(), 2u);
    EXPECT_EQ(ReadParameterSet(file, '.').texts[ParameterId::AJB], "3.5");
}

TEST_F(ParameterFilesTest, AWindowWithoutChangesClosesWithoutAsking)
{
    Type("AJBt", "3.5");
    dialogs_.answers = {folder_ / "saved.velq"};
    Trigger("SaveParametersAs1");
    boxes_.shown.clear();
    EXPECT_TRUE(window_.close());
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(ParameterFilesTest, OpeningOverChangesAsksFirst)
{
    const std::string other = folder_ / "other.velq";
    ParameterSet set = DefaultParameterSet('.');
    // The 7 differs from both the typed 3.5 and the default 2.0, so the field's text shows which
    // set is in the window.
    set.texts[ParameterId::AJB] = "7";
    WriteParameterSet(other, set);
    Type("AJBt", "3.5");

    dialogs_.answers = {other};
    boxes_.saveAnswers = {SaveAnswer::Cancel};
    Trigger("OpenParameters1");
    EXPECT_THAT(boxes_.shown, ElementsAre(Question("The parameters have been changed.\nSave them before opening "
                                                   "others?")));
    // The question comes before the file dialog, so after Cancel the queued name is still there.
    EXPECT_EQ(dialogs_.answers.size(), 1u) << "no file was asked for";
    EXPECT_EQ(Field("AJBt")->text(), "3.5");

    // Save first: the changes go to a file of their own, then the other set opens.
    const std::string mine = folder_ / "mine.velq";
    // The order matters: the window has no file yet, so saving asks for a name and takes the first
    // answer, and opening takes the second.
    dialogs_.answers = {mine, other};
    boxes_.saveAnswers = {SaveAnswer::Save};
    Trigger("OpenParameters1");
    EXPECT_EQ(ReadParameterSet(mine, '.').texts[ParameterId::AJB], "3.5");
    EXPECT_EQ(Field("AJBt")->text(), "7");
    EXPECT_EQ(window_.ParameterFile(), other);
    EXPECT_FALSE(window_.InputsModified());
}

// Where the user's locale writes a decimal comma, "1.5" is refused when the field is left (and 2,0
// stays what the program uses); a set saved with it would compute with 1.5 elsewhere and fail here.
class CommaParameterFilesTest : public ParameterFilesTest {
public:
    CommaParameterFilesTest() : ParameterFilesTest(',') {}
};

TEST_F(CommaParameterFilesTest, ASetIsNeverSavedWithATextThatWasRefused)
{
    // Qt reports a focus widget only for an active window, and the focus check in the loop relies
    // on it.
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    Type("AJBt", "1.5");
    EXPECT_THAT(boxes_.shown, ElementsAre(Error("'1.5' is not a valid floating point value.")));
    // Moves to another page and field first, so that the refused save has to bring AJB's page and
    // the focus back by itself.
    Find<QTabWidget>("PageControl1")->setCurrentIndex(2);
    Field("RTt")->setFocus();

    const std::string file = folder_ / "refused.velq";
    // With no file yet, plain Save also asks for a name, so both commands must refuse the text.
    for (const char* command : {"SaveParametersAs1", "SaveParameters1"}) {
        SCOPED_TRACE(command);
        boxes_.shown.clear();
        dialogs_.answers = {file};
        Trigger(command);
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_EQ(boxes_.shown[0].kind, RecordedBox::Error);
        EXPECT_THAT(boxes_.shown[0].text, StartsWith("Not saved: AJB: '1.5' is not a valid floating point value"));
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_TRUE(window_.InputsModified());
        EXPECT_EQ(window_.ParameterFile(), "");
        // The field to mend is put in front of the user.
        EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentWidget()->objectName(), "TabSheetH0");
        EXPECT_EQ(QApplication::focusWidget(), Field("AJBt"));
    }

    Type("AJBt", "1,5");
    boxes_.shown.clear();
    dialogs_.answers = {file};
    Trigger("SaveParametersAs1");
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(ReadParameterSet(file, ',').texts[ParameterId::AJB], "1,5");
}

// What the window saves, the batch tool's reading of the same file computes bit for bit.
TEST_F(ParameterFilesTest, ASavedSetGivesTheSameSpectrumWhenReadBack)
{
    Type("FINCt", "0.05");
    Type("RFFt", "2.5");
    Type("RTt", "0.02");
    Click("Calculate");
    const std::string file = folder_ / "run.velq";
    dialogs_.answers = {file};
    Trigger("SaveParametersAs1");

    const ParameterSet set = ReadParameterSet(file, '.');
    // A fresh state has nothing left over from the window, so the result depends only on what the
    // file holds.
    auto again = testing::FreshState();
    testing::RecordingMessages messages;
    ASSERT_EQ(testing::Calculate(*again, set.texts, set.boxes, messages, ""), SweepOutcome::Completed);
    // Fatal, because the loop indexes both spectra by this count.
    ASSERT_EQ(again->calc.PointCount, state_->calc.PointCount);
    // PointCount is the index of the last point, so there are PointCount + 1 points and the bound
    // is inclusive.
    for (int k = 0; k <= again->calc.PointCount; ++k) {
        // Comparing the bytes is stricter than ==, which would accept 0.0 for -0.0.
        ASSERT_EQ(std::memcmp(&again->calc.SpectrumIntensity[k], &state_->calc.SpectrumIntensity[k], sizeof(double)), 0)
            << "point " << k;
        ASSERT_EQ(again->calc.SpectrumFrequency[k], state_->calc.SpectrumFrequency[k]);
    }
}

TEST_F(ParameterFilesTest, ExportWritesTheLastSpectrumAsCsvOrJcamp)
{
    dialogs_.answers = {folder_ / "early.csv"};
    Trigger("ExportSpectrum1");
    EXPECT_EQ(boxes_.shown, (std::vector<RecordedBox>{Information("Do CALCULATE first")}));
    boxes_.shown.clear();

    Type("FINCt", "0.5");
    Click("Calculate");
    // Calculate reports its completion in a box of its own, which must not count against the
    // exports.
    boxes_.shown.clear();
    // The same spectrum is exported twice and only the file name differs: the extension picks the
    // format, in capitals too.
    dialogs_.answers = {folder_ / "spectrum.CSV", folder_ / "spectrum.jdx"};
    Trigger("ExportSpectrum1");
    Trigger("ExportSpectrum1");
    EXPECT_TRUE(boxes_.shown.empty());
    const std::string csv = testing::ReadWholeFile(folder_ / "spectrum.CSV");
    // One line a point and no header, as the next check confirms: the file begins directly with
    // the first frequency, -10.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), state_->calc.PointCount + 1);
    EXPECT_EQ(csv.substr(0, 4), "-10,");
    const std::string jcamp = testing::ReadWholeFile(folder_ / "spectrum.jdx");
    EXPECT_NE(jcamp.find("##DATA TYPE=NMR SPECTRUM"), std::string::npos);
    EXPECT_NE(jcamp.find("##NPOINTS=" + std::to_string(state_->calc.PointCount + 1)), std::string::npos);
}

} // namespace
} // namespace velq::test
