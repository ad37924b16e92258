// The dialog that opens measured spectra, as Qt's own dialog behaves when the user chooses and
// presses Open: its filter is the readers' table of formats, a Bruker experiment folder or its pdata/N
// folder is an answer, any other folder is entered as in every file dialog.
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../files/BrukerFixtures.h"
#include "CalcFixtures.h"
#include "files/MeasuredSpectrum.h"
#include "gui/FileDialogs.h"

namespace velq::test {
namespace {

// The folder path as the dialog gives it back: absolute, without a trailing '/'.
std::string Canonical(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

class SpectrumOpenDialogTest : public ::testing::Test {
protected:
    SpectrumOpenDialogTest()
    {
        testing::WriteExperiment(scratch_ / "data/10", testing::ProcessedExperiment());
        testing::WriteFile(scratch_ / "data/plain/readme.txt", "not a spectrum\n");
        testing::WriteFile(scratch_ / "data/points.csv", "1,2\n2,3\n");
    }

    // Chooses the names (relative to data/) as a user types them into the dialog, and presses Open.
    void Choose(SpectrumOpenDialog& dialog, const std::vector<std::string>& names)
    {
        dialog.setDirectory(QString::fromStdString(scratch_ / "data"));
        QString typed;
        for (const std::string& name : names)
            typed += (names.size() > 1 ? "\"" + QString::fromStdString(name) + "\" " : QString::fromStdString(name));
        dialog.selectFile(typed.trimmed());
        dialog.accept();
    }

    testing::ScratchFolder scratch_;
};

TEST_F(SpectrumOpenDialogTest, TheFilterIsTheReadersTableOfFormats)
{
    SpectrumOpenDialog dialog(nullptr, "Open Measured Spectrum", false);
    EXPECT_EQ(dialog.nameFilters().join(";;").toStdString(), SpectrumFileFilter());
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(SpectrumOpenDialog(nullptr, "Add", true).fileMode(), QFileDialog::ExistingFiles);
}

TEST_F(SpectrumOpenDialogTest, AnExperimentFolderIsAnAnswer)
{
    const struct {
        const char* what;
        bool several;
        std::vector<std::string> names;
    } cases[] = {
        {"an experiment folder", false, {"10"}},
        {"its pdata/N folder", false, {"10/pdata/1"}},
        {"a folder with a file", true, {"10", "points.csv"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpectrumOpenDialog dialog(nullptr, "Open", c.several);
        Choose(dialog, c.names);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        std::vector<std::string> expected;
        for (const std::string& name : c.names)
            expected.push_back(Canonical(scratch_ / ("data/" + name)));
        std::vector<std::string> chosen;
        for (const std::string& path : dialog.Chosen())
            chosen.push_back(Canonical(path));
        EXPECT_EQ(chosen, expected);
    }
}

TEST_F(SpectrumOpenDialogTest, AnyOtherFolderIsEntered)
{
    SpectrumOpenDialog dialog(nullptr, "Open", false);
    Choose(dialog, {"plain"});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Chosen().empty());
    EXPECT_EQ(QDir(dialog.directory()).absolutePath().toStdString(), Canonical(scratch_ / "data/plain"));
}

TEST_F(SpectrumOpenDialogTest, AFileIsAnAnswerAsInEveryDialog)
{
    SpectrumOpenDialog dialog(nullptr, "Open", false);
    Choose(dialog, {"points.csv"});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialog.Chosen().size(), 1u);
    EXPECT_EQ(Canonical(dialog.Chosen().front()), Canonical(scratch_ / "data/points.csv"));
}

} // namespace
} // namespace velq::test
