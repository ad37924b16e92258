/*
 * Asks the user for paths with Qt's dialogs and hands them back as standard strings, with a cancel
 * turned into an empty optional or an empty list. Choosing one file to open or save goes through
 * Qt's static functions. Measured spectra go through a dialog class whose accept() decides whether
 * a folder is the answer or a place to enter, and whose result is read after exec() returns.
 */
#include "gui/FileDialogs.h"

#include <QFileInfo>

#include <algorithm>

#include "files/BrukerReader.h"
#include "files/MeasuredSpectrum.h"

namespace velq {

namespace {

// Qt's static dialog functions return a null string on cancel, which isEmpty() catches; the result
// is UTF-8.
std::optional<std::string> Chosen(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

// What a spectrum dialog may answer with: a file, or a folder that a reader opens as one spectrum.
bool IsSpectrumFolder(const QString& path)
{
    return QFileInfo(path).isDir() && IsBrukerFolder(path.toStdString());
}

} // namespace

std::optional<std::string> SystemFileDialogs::ChooseFileToOpen(QWidget* parent, const std::string& caption,
                                                               const std::string& filter)
{
    return Chosen(QFileDialog::getOpenFileName(parent, QString::fromStdString(caption), QString(),
                                               QString::fromStdString(filter)));
}

std::vector<std::string> SystemFileDialogs::ChooseSpectraToOpen(QWidget* parent, const std::string& caption,
                                                                bool several)
{
    SpectrumOpenDialog dialog(parent, QString::fromStdString(caption), several);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.Chosen();
}

std::optional<std::string> SystemFileDialogs::ChooseFileToSave(QWidget* parent, const std::string& caption,
                                                               const std::string& suggestion, const std::string& filter)
{
    return Chosen(QFileDialog::getSaveFileName(parent, QString::fromStdString(caption),
                                               QString::fromStdString(suggestion), QString::fromStdString(filter)));
}

SpectrumOpenDialog::SpectrumOpenDialog(QWidget* parent, const QString& caption, bool several)
    : QFileDialog(parent, caption)
{
    setObjectName("SpectrumOpenDialog");
    // A desktop dialog would not run the accept() override below, so folders could not be
    // answered.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters(QString::fromStdString(SpectrumFileFilter()).split(QStringLiteral(";;")));
}

std::vector<std::string> SpectrumOpenDialog::Chosen() const
{
    std::vector<std::string> paths;
    // selectedFiles() can name an entry even when nothing was accepted, so the result code decides
    // first.
    if (result() != QDialog::Accepted)
        return paths;
    for (const QString& path : selectedFiles())
        paths.push_back(path.toStdString());
    return paths;
}

void SpectrumOpenDialog::accept()
{
    // Qt's dialog enters any folder it is asked to open; an experiment folder among the choices (the
    // rest files) is the answer instead.
    const QStringList chosen = selectedFiles();
    // all_of is true for an empty list, hence the isEmpty() test below. One experiment folder
    // passes in either mode; a file together with an ordinary folder fails here and is left to Qt.
    const bool spectra = std::all_of(chosen.begin(), chosen.end(), [](const QString& path) {
        return QFileInfo(path).isFile() || IsSpectrumFolder(path);
    });
    const bool folder = std::any_of(chosen.begin(), chosen.end(), IsSpectrumFolder);
    if (!chosen.isEmpty() && spectra && folder && (fileMode() == QFileDialog::ExistingFiles || chosen.size() == 1)) {
        // Skips QFileDialog::accept(), which would enter the folder, and closes the dialog as
        // accepted, so Chosen() can read the selection.
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}

} // namespace velq
