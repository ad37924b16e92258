/*
 * Asks for file paths with Qt's static file dialogs, converting the std::string arguments to
 * QString and passing each answer through Chosen, so that opening and saving report a cancel the
 * same way.
 */
#include "gui/FileDialogs.h"

#include <QFileDialog>

namespace velq {

namespace {

std::optional<std::string> Chosen(const QString& path)
{
    // Qt returns an empty path when the user cancels; it becomes nullopt here, so a caller that
    // gets a value has a non-empty path.
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

} // namespace

std::optional<std::string> SystemFileDialogs::ChooseFileToOpen(QWidget* parent, const std::string& caption,
                                                               const std::string& filter)
{
    return Chosen(QFileDialog::getOpenFileName(parent, QString::fromStdString(caption), QString(),
                                               QString::fromStdString(filter)));
}

std::optional<std::string> SystemFileDialogs::ChooseFileToSave(QWidget* parent, const std::string& caption,
                                                               const std::string& suggestion,
                                                               const std::string& filter)
{
    return Chosen(QFileDialog::getSaveFileName(parent, QString::fromStdString(caption),
                                               QString::fromStdString(suggestion), QString::fromStdString(filter)));
}

} // namespace velq
