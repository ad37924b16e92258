#include "gui/FileDialogs.h"

#include <QFileDialog>

namespace velq {

namespace {

struct SpectrumKind {
    const char* name;
    const char* patterns;
};

// The reader tells the two kinds apart by their content; the names only guide the dialog.
constexpr SpectrumKind kSpectrumKinds[] = {
    {"JCAMP-DX", "*.jdx *.dx *.jcamp"},
    {"Two-column text", "*.csv *.txt *.dat *.xy"},
};

std::optional<std::string> Chosen(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

} // namespace

std::string MeasuredSpectrumFilter()
{
    std::string all, each;
    for (const SpectrumKind& kind : kSpectrumKinds) {
        all += (all.empty() ? "" : " ") + std::string(kind.patterns);
        each += std::string(kind.name) + " (" + kind.patterns + ");;";
    }
    return "Spectra (" + all + ");;" + each + "All files (*)";
}

std::optional<std::string> SystemFileDialogs::ChooseFileToOpen(QWidget* parent, const std::string& caption,
                                                               const std::string& filter)
{
    return Chosen(QFileDialog::getOpenFileName(parent, QString::fromStdString(caption), QString(),
                                               QString::fromStdString(filter)));
}

std::optional<std::string> SystemFileDialogs::ChooseFileToSave(QWidget* parent, const std::string& caption,
                                                               const std::string& suggestion, const std::string& filter)
{
    return Chosen(QFileDialog::getSaveFileName(parent, QString::fromStdString(caption),
                                               QString::fromStdString(suggestion), QString::fromStdString(filter)));
}

} // namespace velq
