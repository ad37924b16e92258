#pragma once
// Blanks in the lines of the files the program reads: spaces and tabs, never line ends.
#include <string_view>

namespace velq {

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The text without the blanks before and after it.
inline std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace velq
