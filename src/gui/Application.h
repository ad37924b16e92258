#pragma once
class QApplication;

namespace velq {

// The name that titles the program in the task bar and every message box, and the version the
// About box shows (the project's version, from the build).
inline constexpr const char* kApplicationName = "VELQ";
inline constexpr const char* kApplicationVersion = VELQ_VERSION;
// The window icon, compiled into the program; the same picture is installed for the desktop.
inline constexpr const char* kIconResource = ":/velq/velq.png";

// The application-wide settings of the program, shared with the GUI tests: the title, the desktop
// entry, the window icon and the widget style.
void SetUpApplication(QApplication& application);

} // namespace velq
