/*
 * Turns a text into a thread count by std::from_chars, capped at kMostThreads.
 */
#include "text/ThreadCount.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

namespace velq {

int ParseThreadCount(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* end = text + std::strlen(text);
    int value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    // The stop test turns down "4x"; the value test "-4", which from_chars accepts.
    if (error != std::errc() || stop != end || value < 1)
        return 0;
    return std::min(value, kMostThreads);
}

} // namespace velq
