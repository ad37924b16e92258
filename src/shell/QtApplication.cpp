#include "shell/QtApplication.h"

#include <QApplication>
#include <QIcon>

namespace velq {

void SetUpApplication(QApplication& application)
{
    application.setApplicationName("VELQ");
    application.setDesktopFileName("velq");
    application.setWindowIcon(QIcon(":/velq/velq.png"));
    // Fusion on every desktop: its frames and indicators fit the window's 96-dpi control sizes
    // (21-pixel fields, 17-pixel check boxes), where some desktop styles would clip the text.
    application.setStyle("Fusion");
}

} // namespace velq
