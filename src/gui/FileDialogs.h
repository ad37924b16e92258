#pragma once
// The file dialogs of the program. The program asks with Qt's dialogs; tests answer with a path of
// their own, or cancel.
#include <QFileDialog>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace velq {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A file to read, or nothing when the user cancelled. filter is Qt's "Kind (*.ext)" list.
    virtual std::optional<std::string> ChooseFileToOpen(QWidget* parent, const std::string& caption,
                                                        const std::string& filter) = 0;
    // Measured spectra to read: files, or the folders a reader opens (a Bruker experiment or its
    // pdata/N); one at most unless several is true. Empty when the user cancelled.
    virtual std::vector<std::string> ChooseSpectraToOpen(QWidget* parent, const std::string& caption, bool several) = 0;
    // A file to write (the dialog asks before replacing one), or nothing when the user cancelled.
    virtual std::optional<std::string> ChooseFileToSave(QWidget* parent, const std::string& caption,
                                                        const std::string& suggestion, const std::string& filter) = 0;
};

class SystemFileDialogs final : public FileDialogs {
public:
    std::optional<std::string> ChooseFileToOpen(QWidget* parent, const std::string& caption,
                                                const std::string& filter) override;
    std::vector<std::string> ChooseSpectraToOpen(QWidget* parent, const std::string& caption, bool several) override;
    std::optional<std::string> ChooseFileToSave(QWidget* parent, const std::string& caption,
                                                const std::string& suggestion, const std::string& filter) override;
};

// The dialog that opens measured spectra, filtered by the readers' own table of formats
// (SpectrumFileFilter). A spectrometer keeps a spectrum as a folder, so a Bruker experiment folder or
// its pdata/N folder, chosen and opened, is the answer; any other folder is entered, as in every file
// dialog. Qt's own dialog, not the desktop's: only it lets a folder be the answer.
class SpectrumOpenDialog final : public QFileDialog {
    Q_OBJECT

public:
    SpectrumOpenDialog(QWidget* parent, const QString& caption, bool several);

    // The chosen files and folders, after the dialog was accepted.
    std::vector<std::string> Chosen() const;

public slots:
    void accept() override;
};

} // namespace velq
