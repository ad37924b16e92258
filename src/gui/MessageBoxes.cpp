#include "gui/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

#include "gui/Application.h"
#include "text/LineBreaks.h"

namespace velq {

namespace {

// The model's texts end their lines with CR LF; a Qt label breaks at LF alone and would show the CR.
QString BoxText(const std::string& text)
{
    return QString::fromStdString(CrLfToLineFeeds(text));
}

// A message box that places itself in the middle of the screen once it knows its own size, rather
// than over its parent window.
class ScreenCentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        const QWidget* anchor = parentWidget() ? parentWidget() : this;
        if (const QScreen* screen = anchor->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};

void Prepare(QMessageBox& box, const std::string& text)
{
    box.setWindowTitle(QString::fromLatin1(kApplicationName));
    box.setTextFormat(Qt::PlainText);
    box.setText(BoxText(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // Just the word "OK": some desktops' styles put a symbol on dialog buttons.
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    box.setWindowModality(Qt::ApplicationModal);
}

} // namespace

void QtMessageBoxes::ShowInformation(const std::string& text)
{
    ScreenCentredBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::NoIcon);
    Prepare(box, text);
    box.exec();
}

void QtMessageBoxes::ShowError(const std::string& text)
{
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Critical);
    Prepare(box, text);
    box.exec();
}

} // namespace velq
