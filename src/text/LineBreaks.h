#pragma once
#include <string>
#include <string_view>

namespace velq {

// The program's messages end their lines with CR LF, as its text files do. Where they are shown or
// printed on a platform that breaks lines at LF alone (a Qt label, a terminal), each CR LF pair
// becomes one LF; a lone CR or LF is kept.
inline std::string CrLfToLineFeeds(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            shown += text[i];
    return shown;
}

} // namespace velq
