#pragma once
// The file dialogs of the File menu. The program asks with Qt's dialogs; tests answer with a path of
// their own, or cancel.
#include <optional>
#include <string>

class QWidget;

namespace velq {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A file to read, or nothing when the user cancelled. filter is Qt's "Kind (*.ext)" list.
    virtual std::optional<std::string> ChooseFileToOpen(QWidget* parent, const std::string& caption,
                                                        const std::string& filter) = 0;
    // A file to write (the dialog asks before replacing one), or nothing when the user cancelled.
    virtual std::optional<std::string> ChooseFileToSave(QWidget* parent, const std::string& caption,
                                                        const std::string& suggestion, const std::string& filter) = 0;
};

// The filter of every dialog that opens a measured spectrum: the kinds the reader knows by content,
// each with the names such files usually have, all of them first, then any file.
std::string MeasuredSpectrumFilter();

class SystemFileDialogs final : public FileDialogs {
public:
    std::optional<std::string> ChooseFileToOpen(QWidget* parent, const std::string& caption,
                                                const std::string& filter) override;
    std::optional<std::string> ChooseFileToSave(QWidget* parent, const std::string& caption,
                                                const std::string& suggestion, const std::string& filter) override;
};

} // namespace velq
