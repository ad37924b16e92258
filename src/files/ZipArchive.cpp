/*
 * Opens an archive over the caller's bytes, lists its entry names once, and unpacks single entries
 * on request. A name's position in names_ is also its libzip index, which is how Read gets from a
 * name to an entry. Read checks the stated size before it allocates, then the bytes and checksum
 * as they arrive, and failures are thrown with the archive's name.
 */
#include "files/ZipArchive.h"

#include <algorithm>
#include <zip.h>

#include "files/FileErrors.h"

namespace velq {

// The constructor may throw after handle_ is built; this destructor still runs then, hence the
// null test.
struct ZipArchive::Handle {
    zip_t* archive = nullptr;
    ~Handle()
    {
        if (archive)
            zip_discard(archive); // read only: nothing to write back
    }
};

namespace {

// Closes the entry on every way out of Read, including a throw. A copy would close it twice.
class ZipFile {
public:
    explicit ZipFile(zip_file_t* file) : file_(file) {}
    ~ZipFile()
    {
        if (file_)
            zip_fclose(file_);
    }
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;
    zip_file_t* get() const { return file_; }

private:
    zip_file_t* file_;
};

} // namespace

ZipArchive::ZipArchive(std::string_view bytes, std::string archiveName)
    : handle_(std::make_unique<Handle>()), archiveName_(std::move(archiveName))
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer the caller's: libzip must not free it.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) {
        // Not ZIP_CHECKCONS: the archives macOS writes fail its strict check, and every entry's
        // size and checksum are checked as it is read anyway.
        handle_->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        // An opened archive owns its source; after a failed open the source is still ours to free.
        if (!handle_->archive)
            zip_source_free(source);
    }
    if (!handle_->archive) {
        // Copied before zip_error_fini, which releases the text the pointer refers to.
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        ThrowFileFormatError(archiveName_, 0, "not a zip archive that can be read (" + reason + ")");
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(handle_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // A missing name is stored as empty, not skipped, so that later names keep their index.
        names_.emplace_back(name ? name : "");
    }
}

// Defaulted here because unique_ptr can only delete Handle where the type is complete.
ZipArchive::~ZipArchive() = default;

bool ZipArchive::Has(std::string_view name) const
{
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::string ZipArchive::Read(std::string_view name, std::size_t maxBytes) const
{
    // The code after each call relies on this throwing, as found or file would be unusable.
    const auto fail = [&](const std::string& what) {
        ThrowFileFormatError(archiveName_, 0, "the entry '" + std::string(name) + "' " + what);
    };
    // Of entries with the same name the first is read: for a, b, a the name a gives index 0.
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found == names_.end())
        fail("is not in the archive");
    const auto index = static_cast<zip_uint64_t>(found - names_.begin());
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(handle_->archive, index, 0, &status) != 0 || !(status.valid & ZIP_STAT_SIZE))
        fail("cannot be read (the archive is damaged)");
    if (status.size > maxBytes)
        fail("would unpack to " + std::to_string(status.size) + " bytes, more than the " + std::to_string(maxBytes) +
             " it may have");
    ZipFile file(zip_fopen_index(handle_->archive, index, 0));
    if (!file.get())
        fail(std::string("cannot be unpacked (") + zip_strerror(handle_->archive) + ")");
    std::string content(static_cast<std::size_t>(status.size), '\0');
    std::size_t used = 0;
    // One call may deliver less than asked: 10 bytes can come as 6 and then 4. An empty entry
    // skips the loop and goes straight to the end check.
    while (used < content.size()) {
        const zip_int64_t n = zip_fread(file.get(), content.data() + used, content.size() - used);
        if (n <= 0)
            fail(n < 0 ? std::string("cannot be unpacked (") + zip_file_strerror(file.get()) + ")"
                       : std::string("holds fewer bytes than the archive states (the archive is damaged)"));
        used += static_cast<std::size_t>(n);
    }
    // Reading on to the end makes libzip compare the checksum.
    char extra = 0;
    const zip_int64_t more = zip_fread(file.get(), &extra, 1);
    if (more != 0)
        fail(more < 0 ? std::string("cannot be unpacked (") + zip_file_strerror(file.get()) + ")"
                      : std::string("holds more bytes than the archive states (the archive is damaged)"));
    return content;
}

} // namespace velq
