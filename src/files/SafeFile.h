#pragma once
// Reading and saving the files a user names. Every file read is untrusted: another user may have put
// a FIFO or a device at the name, which would block a plain open or read for ever, or a file too large
// to hold. Every file saved replaces the old one in one step, so a full disk or a crash half-way never
// leaves a half-written file where a good one was.
#include <cstddef>
#include <string>
#include <string_view>

namespace velq {

// The whole content of the regular file at path, at most maxBytes long. Opens without waiting
// (O_NONBLOCK) and refuses anything but a regular file at once. Throws FileAccessError:
//   "Cannot open '<path>': <system's reason>"     missing, permission denied, ...
//   "'<path>' is not a regular file"               a folder, FIFO, device or socket
//   "'<path>' is too large (more than N bytes)"    above maxBytes
//   "Cannot read '<path>': <system's reason>"
std::string ReadRegularFile(const std::string& path, std::size_t maxBytes);

// Writes content to a new file in path's folder under a unique temporary name, flushes it to the
// disk (fsync), then renames it over path. An existing file at path keeps its permission bits; a new
// one gets the usual ones (0666 less the umask). On any failure the temporary file is removed and
// FileAccessError("Cannot save '<path>': <system's reason>") is thrown; path is then untouched.
void WriteFileAtomically(const std::string& path, std::string_view content);

} // namespace velq
