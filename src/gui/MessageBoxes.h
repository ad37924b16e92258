#pragma once
// The program's modal boxes (information, error, and the questions asked before work would be lost)
// and the guard that every event handler runs in.
//
// Qt cannot carry a C++ exception through its event loop, so no handler may let one escape: each
// runs inside HandlerGuard::Run, which shows the error box and returns to the event loop. An error
// never ends the program; what the handler stored before it stays stored.
#include <exception>
#include <string>
#include <utility>

#include "input/Messages.h"
#include "text/Errors.h"

namespace velq {

// The boxes as the handlers see them. The program shows real Qt boxes (QtMessageBoxes); tests put
// a recorder in their place, answer every box at once and read the texts.
// What the user chose when asked about changes that would otherwise be lost.
enum class SaveAnswer { Save, Discard, Cancel };

class MessageBoxes : public Messages {
public:
    // The error box with the text exactly as given (the caller has applied ErrorBoxText).
    virtual void ShowError(const std::string& text) = 0;
    // Asks before unsaved changes would be lost: "Save", "Discard" and "Cancel"; closing the box
    // is Cancel.
    virtual SaveAnswer AskToSave(const std::string& text) = 0;
    // A question answered "Yes" or "No"; closing the box is No.
    virtual bool AskYesNo(const std::string& text) = 0;
};

// Real modal boxes, all titled "VELQ". Information: no icon, one "OK" button, centred on the
// screen. Error: the critical icon, one "OK" button, centred over the active window. The questions:
// the warning icon with "Save", "Discard" and "Cancel", or the question icon with "Yes" and "No",
// over the active window.
class QtMessageBoxes : public MessageBoxes {
public:
    void ShowInformation(const std::string& text) override;
    void ShowError(const std::string& text) override;
    SaveAnswer AskToSave(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
};

// The text of any exception, for a box or a status line: the message of the model's errors and of
// the standard library's, "Not enough memory" for a failed allocation, and a plain statement for an
// exception that carries no text.
std::string ExceptionText(const std::exception_ptr& error);

// The one guard shared by the handlers of both windows.
class HandlerGuard {
public:
    explicit HandlerGuard(MessageBoxes& boxes) : boxes_(boxes) {}
    HandlerGuard(const HandlerGuard&) = delete;
    HandlerGuard& operator=(const HandlerGuard&) = delete;

    MessageBoxes& Boxes() { return boxes_; }

    // True while a handler runs, including while it waits for a box it opened and while the error
    // box of a failed handler is up. Field events arriving then (focus moving because a box
    // appeared) are not the user's and are dropped by the main window.
    bool Running() const { return depth_ > 0; }

    // Runs one handler. Returns true when it ended normally, false when it raised an error, which
    // has then been shown in the error box.
    template <class Handler> bool Run(Handler&& handler)
    {
        Depth depth(depth_);
        try {
            std::forward<Handler>(handler)();
            return true;
        } catch (...) {
            // The model's errors, and those it does not raise (memory exhausted, a library fault):
            // all shown, none fatal.
            boxes_.ShowError(ErrorBoxText(ExceptionText(std::current_exception())));
        }
        return false;
    }

private:
    struct Depth {
        explicit Depth(int& depth) : depth_(depth) { ++depth_; }
        ~Depth() { --depth_; }
        int& depth_;
    };

    MessageBoxes& boxes_;
    int depth_ = 0;
};

} // namespace velq
