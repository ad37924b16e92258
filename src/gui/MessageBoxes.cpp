#include "gui/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

#include <new>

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

void Prepare(QMessageBox& box, const std::string& text, QMessageBox::StandardButtons buttons,
             QMessageBox::StandardButton preferred)
{
    box.setWindowTitle(QString::fromLatin1(kApplicationName));
    box.setTextFormat(Qt::PlainText);
    box.setText(BoxText(text));
    box.setStandardButtons(buttons);
    box.setDefaultButton(preferred);
    // Just the words: some desktops' styles put a symbol on dialog buttons.
    for (QAbstractButton* button : box.buttons())
        button->setIcon(QIcon());
    box.setWindowModality(Qt::ApplicationModal);
}

// A question over the active window; the button pressed, or escape when the box was closed.
QMessageBox::StandardButton Ask(const std::string& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton preferred, QMessageBox::StandardButton escape)
{
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(icon);
    Prepare(box, text, buttons, preferred);
    box.setEscapeButton(escape);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? box.standardButton(clicked) : escape;
}

} // namespace

void QtMessageBoxes::ShowInformation(const std::string& text)
{
    ScreenCentredBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::NoIcon);
    Prepare(box, text, QMessageBox::Ok, QMessageBox::Ok);
    box.exec();
}

void QtMessageBoxes::ShowError(const std::string& text)
{
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Critical);
    Prepare(box, text, QMessageBox::Ok, QMessageBox::Ok);
    box.exec();
}

SaveAnswer QtMessageBoxes::AskToSave(const std::string& text)
{
    switch (Ask(text, QMessageBox::Warning, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                QMessageBox::Save, QMessageBox::Cancel)) {
    case QMessageBox::Save:
        return SaveAnswer::Save;
    case QMessageBox::Discard:
        return SaveAnswer::Discard;
    default:
        return SaveAnswer::Cancel;
    }
}

bool QtMessageBoxes::AskYesNo(const std::string& text)
{
    return Ask(text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No) ==
           QMessageBox::Yes;
}

std::string ExceptionText(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "Not enough memory";
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "An error the program does not know of";
    }
}

} // namespace velq
