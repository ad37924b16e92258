/*
 * Computes SHA-256 digests as lower-case hexadecimal text, for a byte string, a file or a whole
 * folder. A folder's digest is that of a listing built from its files' names and their own
 * digests, so that adding, renaming or altering one file changes the result.
 */
#include "files/FileDigest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"
#include "files/SafeFile.h"

namespace velq {

namespace {

std::string Hex(const unsigned char* bytes, unsigned length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

} // namespace

std::string Sha256OfBytes(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw FileAccessError("Cannot compute a SHA-256 digest");
    return Hex(digest, length);
}

std::string Sha256OfPath(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::is_directory(status))
        return Sha256OfBytes(ReadRegularFile(path, kMaxSpectrumFileBytes));
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error))
            names.push_back(fs::relative(it->path(), path, error).generic_string());
    if (error)
        throw FileAccessError("Cannot read the folder '" + path + "': " + error.message());
    // The order in which a directory is walked is unspecified, so the names are sorted; without
    // this one folder could give different digests on two runs.
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) {
        listing += name;
        // A name cannot contain a NUL, and the digest after it has a fixed 64 characters, so each
        // entry's parts stay distinct in the listing.
        listing += '\0';
        listing += Sha256OfBytes(ReadRegularFile((fs::path(path) / name).string(), kMaxSpectrumFileBytes));
    }
    return Sha256OfBytes(listing);
}

} // namespace velq
