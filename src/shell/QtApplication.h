#pragma once
class QApplication;

namespace velq {

// The application-wide settings of the program, shared with the GUI tests: the title "VELQ" that
// names the program in the task bar, the desktop entry, the window icon and the widget style.
void SetUpApplication(QApplication& application);

} // namespace velq
