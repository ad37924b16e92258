#pragma once
// Stands in for the modal boxes: records each box and answers it at once.
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gui/MessageBoxes.h"

namespace velq::test {

struct RecordedBox {
    enum Kind { Information, Error, Question } kind;
    std::string text;
    bool operator==(const RecordedBox&) const = default;
};

class RecordingBoxes : public MessageBoxes {
public:
    void ShowInformation(const std::string& text) override { Record({RecordedBox::Information, text}); }
    void ShowError(const std::string& text) override { Record({RecordedBox::Error, text}); }
    // The questions take the queued answers in turn; with none queued, the box is closed (Cancel, No).
    SaveAnswer AskToSave(const std::string& text) override
    {
        Record({RecordedBox::Question, text});
        return Next(saveAnswers, SaveAnswer::Cancel);
    }
    bool AskYesNo(const std::string& text) override
    {
        Record({RecordedBox::Question, text});
        return Next(yesNoAnswers, false);
    }

    std::vector<RecordedBox> shown;
    std::deque<SaveAnswer> saveAnswers;
    std::deque<bool> yesNoAnswers;
    // Runs while a box is "up", as a real box's own event loop would run events.
    std::function<void()> whileShown;

private:
    void Record(RecordedBox box)
    {
        shown.push_back(std::move(box));
        if (whileShown)
            whileShown();
    }
    template <class Answer> static Answer Next(std::deque<Answer>& answers, Answer closed)
    {
        if (answers.empty())
            return closed;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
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
inline RecordedBox Question(std::string text)
{
    return {RecordedBox::Question, std::move(text)};
}

inline void PrintTo(const RecordedBox& box, std::ostream* out)
{
    const char* kinds[] = {"information box \"", "error box \"", "question box \""};
    *out << kinds[box.kind] << box.text << "\"";
}

} // namespace velq::test
