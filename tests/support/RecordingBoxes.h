#pragma once
// Stands in for the modal boxes: records each box and answers it at once.
#include <functional>
#include <string>
#include <vector>

#include "gui/MessageBoxes.h"

namespace velq::test {

struct RecordedBox {
    enum Kind { Information, Error } kind;
    std::string text;
    bool operator==(const RecordedBox&) const = default;
};

class RecordingBoxes : public MessageBoxes {
public:
    void ShowInformation(const std::string& text) override { Record({RecordedBox::Information, text}); }
    void ShowError(const std::string& text) override { Record({RecordedBox::Error, text}); }

    std::vector<RecordedBox> shown;
    // Runs while a box is "up", as a real box's own event loop would run events.
    std::function<void()> whileShown;

private:
    void Record(RecordedBox box)
    {
        shown.push_back(std::move(box));
        if (whileShown)
            whileShown();
    }
};

inline RecordedBox Information(std::string text)
{
    return {RecordedBox::Information, std::move(text)};
}
inline RecordedBox Error(std::string text)
{
    return {RecordedBox::Error, std::move(text)};
}

inline void PrintTo(const RecordedBox& box, std::ostream* out)
{
    *out << (box.kind == RecordedBox::Information ? "information box \"" : "error box \"") << box.text << "\"";
}

} // namespace velq::test
