// The File menu's parameter sets and spectrum export in the main window.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <deque>
#include <optional>
#include <string>

#include "GuiFixtures.h"
#include "files/ParameterSet.h"
#include "gui/FileDialogs.h"

namespace velq::test {
namespace {

// Answers the file dialogs at once with the queued paths; an empty queue is a cancel.
class QueuedFileDialogs final : public FileDialogs {
public:
    // The arguments are ignored. Open and save dialogs take from the same queue, so a test lists
    // its answers in the order in which the dialogs come up.
    std::optional<std::string> ChooseFileToOpen(QWidget*, const std::string&, const std::string&) override
    {
        return Next();
    }
    std::optional<std::string> ChooseFileToSave(QWidget*, const std::string&, const std::string&,
                                                const std::string&) override
    {
        return Next();
    }
    std::deque<std::string> answers;

private:
    std::optional<std::string> Next()
    {
        if (answers.empty())
            return std::nullopt;
        std::string next = answers.front();
        answers.pop_front();
        return next;
    }
};

// Runs the window with queued answers in place of real file dialogs and with its diagnostic output
// directed to a scratch folder. Both are set before the window is shown, so no menu action can
// reach a real dialog.
class ParameterFilesTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        window_.SetFileDialogs(&dialogs_);
        window_.SetDiagnosticFolder(folder_.path());
        ShowWindow();
    }

    void Trigger(const char* item)
    {
        auto* action = window_.findChild<QAction*>(QString::fromLatin1(item));
        // A failed ASSERT returns from this helper only; the test itself goes on.
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
    }

    QLineEdit* Field(const char* name) { return window_.findChild<QLineEdit*>(QString::fromLatin1(name)); }

    // Types into a field and leaves it, as a user does.
    void Type(const char* name, const char* text)
    {
        QLineEdit* field = Field(name);
        // Qt gives keyboard focus only to a visible widget, so the field's tab has to be in front
        // before setFocus.
        ShowTabOf(field);
        field->setFocus();
        // With the old text selected, the first key replaces it instead of adding to it.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(text));
        // Moving the focus away is what runs the field's leave handling. WOt is the usual target,
        // but it cannot be left by focusing itself, so typing into WOt goes on to FNORMt.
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
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown[0].text;
    EXPECT_EQ(window_.ParameterFile(), file);
    EXPECT_FALSE(window_.isWindowModified());
    EXPECT_EQ(window_.windowTitle(), "VELQ NMR 2 Spin quartet.velq");
    // The set keeps the text as typed, so the comparison is with a string and not with a number.
    EXPECT_EQ(ReadParameterSet(file, '.').texts[ParameterId::AJB], "3.5");

    Type("DELTAt", "7");
    // [*] is Qt's placeholder for the modified mark; windowTitle() returns it as written, while
    // the title bar shows an asterisk.
    EXPECT_EQ(window_.windowTitle(), "VELQ NMR 2 Spin quartet.velq[*]");
    Trigger("SaveParameters1"); // now saves to the same file without asking
    EXPECT_TRUE(dialogs_.answers.empty());
    // The first save used up the only answer, so a dialog here would have been cancelled and the
    // file would lack the 7.
    EXPECT_EQ(ReadParameterSet(file, '.').texts[ParameterId::DELTA], "7");
    EXPECT_FALSE(window_.isWindowModified());
}

// Opening puts every text and box back and stores the values as typing would (the near-zero rule
// of a leave included), without the output folder's message that clicking the box would show.
TEST_F(ParameterFilesTest, OpenRestoresFieldsBoxesAndStoredValues)
{
    ParameterSet set = DefaultParameterSet('.');
    set.texts[ParameterId::AJB] = "0";
    set.texts[ParameterId::RT] = "0.25";
    set.texts[SettingId::PENSIZE] = "4";
    // One unreadable text among good ones shows that a failed conversion does not stop the rest
    // from being restored.
    set.texts[ParameterId::FA] = "not a number";
    set.plotTexts[0] = "Exchange";
    set.boxes.specDump = true;
    set.boxes.densityMatrixSelect = true;
    set.boxes[DensityComponent::P23Re] = true;
    const std::string file = folder_ / "saved.velq";
    WriteParameterSet(file, set);

    dialogs_.answers = {file};
    Trigger("OpenParameters1");
    // The field keeps the text of the file, although the value stored for it is 0.00001.
    EXPECT_EQ(Field("AJBt")->text(), "0");
    EXPECT_EQ(Field("FAt")->text(), "not a number");
    EXPECT_EQ(Field("PltTitle")->text(), "Exchange");
    EXPECT_TRUE(window_.findChild<QCheckBox*>("SpecDumpCheckBox")->isChecked());
    EXPECT_TRUE(window_.findChild<QCheckBox*>("P23ReCheckBox")->isChecked());
    EXPECT_EQ(state_->inputs.parameters.AJB, 0.00001) << "the leave handler's near-zero rule";
    EXPECT_EQ(state_->inputs.parameters.RT, 0.25);
    EXPECT_EQ(state_->inputs.plotSettings.PENSIZE, 4);
    EXPECT_EQ(state_->inputs.plotSettings.TitleText, "Exchange");
    // The one text that is no number is reported as typing it would be; nothing else is shown.
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0], Error("'not a number' is not a valid floating point value."));
    EXPECT_EQ(window_.windowTitle(), "VELQ NMR 2 Spin saved.velq");
}

TEST_F(ParameterFilesTest, ABadFileChangesNothingAndSaysWhereItIsWrong)
{
    const std::string file = folder_ / "bad.velq";
    {
        // The inner scope closes the stream, so the whole text is on disk before the window reads
        // it.
        std::ofstream out(file);
        // The good AJB line stands before the unknown name, so a reader that applied lines as it
        // went would already have changed the field to 4.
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
    // A state of its own, so the second spectrum can come only from the texts and boxes read from
    // the file.
    auto again = testing::FreshState();
    testing::RecordingMessages messages;
    ASSERT_EQ(testing::Calculate(*again, set.texts, set.boxes, messages, ""), SweepOutcome::Completed);
    ASSERT_EQ(again->calc.PointCount, state_->calc.PointCount);
    // The last index is PointCount itself: a count of 9 means ten points, 0 to 9.
    for (int k = 0; k <= again->calc.PointCount; ++k) {
        // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
        ASSERT_EQ(std::memcmp(&again->calc.SpectrumIntensity[k], &state_->calc.SpectrumIntensity[k], sizeof(double)),
                  0)
            << "point " << k;
        ASSERT_EQ(again->calc.SpectrumFrequency[k], state_->calc.SpectrumFrequency[k]);
    }
}

TEST_F(ParameterFilesTest, ExportWritesTheLastSpectrumAsCsvOrJcamp)
{
    dialogs_.answers = {folder_ / "early.csv"};
    Trigger("ExportSpectrum1");
    // Without a spectrum the export ends in this message, even though a path is queued.
    EXPECT_EQ(boxes_.shown, (std::vector<RecordedBox>{Information("Do CALCULATE first")}));
    boxes_.shown.clear();

    Type("FINCt", "0.5");
    Click("Calculate");
    // Drops what Calculate reported, so the later check for no boxes covers the two exports alone.
    boxes_.shown.clear();
    // Assigning replaces the queue, so early.csv cannot be left at its front. The two exports
    // differ only in the path they get, so its extension picks the format, and the capitals in CSV
    // must not matter.
    dialogs_.answers = {folder_ / "spectrum.CSV", folder_ / "spectrum.jdx"};
    Trigger("ExportSpectrum1");
    Trigger("ExportSpectrum1");
    EXPECT_TRUE(boxes_.shown.empty());
    const std::string csv = testing::ReadWholeFile(folder_ / "spectrum.CSV");
    // One line for each point, the last one ended too, and no heading: the text begins directly
    // with the first frequency, -10.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), state_->calc.PointCount + 1);
    EXPECT_EQ(csv.substr(0, 4), "-10,");
    const std::string jcamp = testing::ReadWholeFile(folder_ / "spectrum.jdx");
    EXPECT_NE(jcamp.find("##DATA TYPE=NMR SPECTRUM"), std::string::npos);
    EXPECT_NE(jcamp.find("##NPOINTS=" + std::to_string(state_->calc.PointCount + 1)), std::string::npos);
}

} // namespace
} // namespace velq::test
