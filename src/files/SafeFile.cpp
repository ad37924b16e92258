#include "files/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "files/FileErrors.h"

namespace velq {

namespace {

std::string SystemReason(int error)
{
    return std::generic_category().message(error);
}

// Closes the descriptor when the scope ends, whichever way it ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result: on some file systems a write error shows only here.
    int close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::string ReadRegularFile(const std::string& path, std::size_t maxBytes)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        throw FileAccessError("Cannot open '" + path + "': " + SystemReason(errno));
    struct stat status;
    if (::fstat(fd.get(), &status) != 0)
        throw FileAccessError("Cannot read '" + path + "': " + SystemReason(errno));
    if (!S_ISREG(status.st_mode))
        throw FileAccessError("'" + path + "' is not a regular file");
    const std::string tooLarge = "'" + path + "' is too large (more than " + std::to_string(maxBytes) + " bytes)";
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > maxBytes)
        throw FileAccessError(tooLarge);

    // The size is a hint only: the file may grow or shrink while it is read.
    std::string content(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t used = 0;
    while (true) {
        if (used == content.size()) {
            if (content.size() > maxBytes)
                throw FileAccessError(tooLarge);
            content.resize(std::min(maxBytes + 1, std::max<std::size_t>(2 * content.size(), 4096)));
        }
        const ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileAccessError("Cannot read '" + path + "': " + SystemReason(errno));
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    if (used > maxBytes)
        throw FileAccessError(tooLarge);
    content.resize(used);
    return content;
}

void WriteFileAtomically(const std::string& path, std::string_view content)
{
    const auto fail = [&](int error) -> void {
        throw FileAccessError("Cannot save '" + path + "': " + SystemReason(error));
    };
    if (path.empty() || path.back() == '/')
        fail(EISDIR);

    // A name of our own beside the target, created exclusively (as mkstemp does) but with the mode
    // 0666 so that the umask gives the new file the permissions any saved file gets.
    const std::string folder = FolderOf(path);
    std::random_device entropy;
    std::string temporary;
    int created = -1;
    for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
        static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string suffix(8, 'x');
        for (char& c : suffix)
            c = kLetters[entropy() % (sizeof kLetters - 1)];
        // The target's name, cut so that the temporary name stays within the 255 bytes a name may have.
        temporary = folder + "/." + NameOf(path).substr(0, 200) + "." + suffix + ".tmp";
        created = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (created < 0 && errno != EEXIST)
            fail(errno);
    }
    if (created < 0)
        fail(EEXIST);
    Descriptor fd(created);

    int error = 0;
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd.get(), existing.st_mode & 07777);
    if (!WriteAll(fd.get(), content) || ::fsync(fd.get()) != 0)
        error = errno;
    if (fd.close() != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail(error);
    }
    // The rename itself reaches the disk with the folder's entry; a failure here loses nothing that
    // was there before, so it is not reported.
    Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() >= 0)
        ::fsync(folderFd.get());
}

} // namespace velq
