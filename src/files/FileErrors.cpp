/*
 * Builds the text of file format errors; ThrowFileFormatError wraps what FileFormatMessage
 * returns.
 */
#include "files/FileErrors.h"

namespace velq {

std::string FileFormatMessage(std::string_view file, std::size_t line, std::string_view what)
{
    std::string message = "'" + std::string(file) + "'";
    if (line > 0)
        message += " line " + std::to_string(line);
    message += ": ";
    message += what;
    return message;
}

void ThrowFileFormatError(std::string_view file, std::size_t line, std::string_view what)
{
    throw FileFormatError(FileFormatMessage(file, line, what));
}

std::string QuotedExcerpt(std::string_view text)
{
    constexpr std::size_t kLongest = 40;
    std::string shown = "'";
    // The cast to unsigned char matters where char is signed: bytes above 127 would otherwise be
    // negative, below 32, and turn accented UTF-8 text into '?'.
    for (std::size_t i = 0; i < text.size() && i < kLongest; ++i)
        shown += static_cast<unsigned char>(text[i]) < 32 ? '?' : text[i];
    if (text.size() > kLongest)
        shown += "...";
    shown += "'";
    return shown;
}

} // namespace velq
