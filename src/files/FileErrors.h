#pragma once
// The errors of the files a user opens and saves: parameter sets, measured spectra, JCAMP-DX exports.
// Both carry the exact text the error box shows, and that text always names the file.
#include <cstddef>
#include <string>
#include <string_view>

#include "text/Errors.h"

namespace velq {

// A file that could not be opened, read or written: missing, not allowed, not a regular file, too
// large, a full disk. "Cannot open 'a.velq': No such file or directory".
class FileAccessError : public VelqError {
public:
    using VelqError::VelqError;
};

// A file whose content is not what its format says: the message names the file, the line (when
// there is one) and what was expected. "'a.velq' line 3: unknown name 'FNROM'".
class FileFormatError : public VelqError {
public:
    using VelqError::VelqError;
};

// "'<file>' line <line>: <what>", or "'<file>': <what>" for a fault of the whole file (line 0).
std::string FileFormatMessage(std::string_view file, std::size_t line, std::string_view what);

[[noreturn]] void ThrowFileFormatError(std::string_view file, std::size_t line, std::string_view what);

// A piece of a line as a message quotes it: at most 40 characters, with "..." when cut, and bytes
// below 32 shown as '?', so a binary file gives a readable message.
std::string QuotedExcerpt(std::string_view text);

} // namespace velq
