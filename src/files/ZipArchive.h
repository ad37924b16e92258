#pragma once
// A zip archive held in memory, read with libzip: the way spectra are mailed and shared. Every entry
// is untrusted: its size is checked against a limit before anything is unpacked, so a small archive
// that would unpack to gigabytes (a decompression bomb) is refused at once, and an entry that yields
// more or other bytes than its directory says is refused as damaged.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velq {

class ZipArchive {
public:
    // Opens the archive in `bytes` (kept by the caller for the archive's life); archiveName names it
    // in the messages. Throws FileFormatError: not a zip archive, or damaged.
    ZipArchive(std::string_view bytes, std::string archiveName);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The names of the entries in the archive's order, folders with their final '/'.
    const std::vector<std::string>& Names() const { return names_; }
    // Whether an entry of that exact name is there.
    bool Has(std::string_view name) const;
    // The unpacked content of the entry. Throws FileFormatError naming the archive and the entry: no
    // such entry, larger than maxBytes, damaged (a wrong checksum, fewer or more bytes than stated).
    std::string Read(std::string_view name, std::size_t maxBytes) const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::string archiveName_;
    std::vector<std::string> names_;
};

} // namespace velq
