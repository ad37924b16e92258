#pragma once
#include <string>

namespace velq {

// The information box: modal, titled "VELQ", one "OK" button, text shown unchanged with CR LF as
// line breaks. The caller waits until it is closed. The window shows a real box; tests and the
// batch tool record or print the text.
class Messages {
public:
    virtual ~Messages() = default;
    virtual void ShowInformation(const std::string& text) = 0;
};

} // namespace velq
