#include "gui/Application.h"

#include <QApplication>
#include <QIcon>

namespace velq {

void SetUpApplication(QApplication& application)
{
    application.setApplicationName(QString::fromLatin1(kApplicationName));
    application.setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    application.setDesktopFileName("velq");
    application.setWindowIcon(QIcon(QString::fromLatin1(kIconResource)));
    // Fusion on every desktop: its frames and indicators fit the window's 96-dpi control sizes
    // (21-pixel fields, 17-pixel check boxes), where some desktop styles would clip the text.
    application.setStyle("Fusion");
}

} // namespace velq
