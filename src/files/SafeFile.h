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

// All of standard input (a file, a pipe), at most maxBytes. Throws FileAccessError:
//   "Cannot read 'standard input': <system's reason>", "'standard input' is too large (more than N bytes)"
std::string ReadStandardInput(std::size_t maxBytes);

// Saves content under path in one step: the content goes to a new file in path's folder, is flushed to
// the disk (fsync), and only then takes path's place by a rename, so that a full disk, a crash or a
// kill at any moment leaves either the old file or the new one. Where the file system allows, the new
// file has no name until it is complete (O_TMPFILE) and gets one just before the rename; elsewhere it
// is written under ".<name>.<process id>.<random>.tmp", and such a file of a process that has gone is
// removed at the next save to the same name. A symbolic link at path is replaced, never followed.
// The new file gets the permission bits of the regular file path names (without set-user-ID,
// set-group-ID and sticky bits: a copy of a program's mode must not make a saved text privileged), or
// 0666 less the umask when there is none. On any failure nothing new is left in the folder and
// FileAccessError("Cannot save '<path>': <system's reason>") is thrown; path is then untouched.
void WriteFileAtomically(const std::string& path, std::string_view content);

// The same, always through a named temporary file, as on a file system without O_TMPFILE; for the
// tests, which reach that way on any file system.
void WriteFileAtomicallyThroughNamedFile(const std::string& path, std::string_view content);

} // namespace velq
