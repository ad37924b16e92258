#pragma once
// The SHA-256 digest of the files a result came from, so that a report names exactly what was
// fitted: a file changed since shows a different digest.
#include <string>

namespace velq {

// The lower-case hexadecimal SHA-256 of the regular file at path (read as ReadRegularFile reads,
// at most the largest spectrum's size), or of a folder (an experiment folder): its regular files
// in the order of their names relative to it, each as the name, a NUL byte and its content's digest.
// Symbolic links are not followed. Throws FileAccessError.
std::string Sha256OfPath(const std::string& path);

// The digest of bytes, for the tests.
std::string Sha256OfBytes(const std::string& bytes);

} // namespace velq
