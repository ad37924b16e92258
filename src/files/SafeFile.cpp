#include "files/SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string_view>
#include <system_error>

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

namespace {

std::string TooLarge(const std::string& name, std::size_t maxBytes)
{
    return "'" + name + "' is too large (more than " + std::to_string(maxBytes) + " bytes)";
}

// Everything from the descriptor's position to its end, sizeHint bytes expected.
std::string ReadToEnd(int fd, const std::string& name, std::size_t sizeHint, std::size_t maxBytes)
{
    // The size is a hint only: a file may grow or shrink while it is read, a pipe has none.
    std::string content(sizeHint, '\0');
    std::size_t used = 0;
    while (true) {
        if (used == content.size()) {
            if (content.size() > maxBytes)
                throw FileAccessError(TooLarge(name, maxBytes));
            content.resize(std::min(maxBytes + 1, std::max<std::size_t>(2 * content.size(), 4096)));
        }
        const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileAccessError("Cannot read '" + name + "': " + SystemReason(errno));
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    if (used > maxBytes)
        throw FileAccessError(TooLarge(name, maxBytes));
    content.resize(used);
    return content;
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
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > maxBytes)
        throw FileAccessError(TooLarge(path, maxBytes));
    return ReadToEnd(fd.get(), path, static_cast<std::size_t>(status.st_size), maxBytes);
}

std::string ReadStandardInput(std::size_t maxBytes)
{
    return ReadToEnd(STDIN_FILENO, "standard input", 0, maxBytes);
}

namespace {

constexpr std::size_t kNamePartOfTemporary = 200; // so that a temporary name stays within 255 bytes
constexpr std::size_t kRandomLetters = 8;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kTemporaryEnding = ".tmp";

[[noreturn]] void FailToSave(const std::string& path, int error)
{
    throw FileAccessError("Cannot save '" + path + "': " + SystemReason(error));
}

// Where a save goes and how its temporary files are named: ".<name>.<process id>.<random>.tmp".
struct SaveTarget {
    std::string path;
    std::string folder;
    std::string prefix; // ".<name>."

    explicit SaveTarget(const std::string& target)
        : path(target), folder(FolderOf(target)), prefix("." + NameOf(target).substr(0, kNamePartOfTemporary) + ".")
    {
        if (path.empty() || path.back() == '/')
            FailToSave(path, EISDIR);
    }

    std::string NewTemporaryName(std::random_device& entropy) const
    {
        std::string letters(kRandomLetters, 'x');
        for (char& c : letters)
            c = kLetters[entropy() % (sizeof kLetters - 1)];
        return folder + "/" + prefix + std::to_string(::getpid()) + "." + letters + std::string(kTemporaryEnding);
    }
};

bool AllOf(std::string_view text, std::string_view characters)
{
    return !text.empty() && text.find_first_not_of(characters) == std::string_view::npos;
}

// A temporary file of ours for this target whose process has gone: a kill or a crash in the middle of
// a save left it. Another process still saving to the same name keeps its file.
bool IsStaleTemporary(const SaveTarget& target, std::string_view entry, pid_t& process)
{
    // The prefix and the ending must not overlap (".set.tmp" is neither ".set." nor ".tmp" of ours).
    if (entry.size() < target.prefix.size() + kTemporaryEnding.size() || !entry.starts_with(target.prefix) ||
        !entry.ends_with(kTemporaryEnding))
        return false;
    entry.remove_prefix(target.prefix.size());
    entry.remove_suffix(kTemporaryEnding.size());
    const std::size_t dot = entry.find('.');
    if (dot == std::string_view::npos || !AllOf(entry.substr(0, dot), "0123456789") || dot > 9 ||
        entry.size() - dot - 1 != kRandomLetters || !AllOf(entry.substr(dot + 1), kLetters))
        return false;
    process = static_cast<pid_t>(std::stol(std::string(entry.substr(0, dot))));
    return process != ::getpid() && ::kill(process, 0) != 0 && errno == ESRCH;
}

void RemoveStaleTemporaries(const SaveTarget& target)
{
    DIR* folder = ::opendir(target.folder.c_str());
    if (folder == nullptr)
        return; // the save itself will say what is wrong with the folder
    const int folderFd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        pid_t process = 0;
        struct stat status;
        // Only regular files of this user: never another user's file, whatever its name.
        if (IsStaleTemporary(target, entry->d_name, process) &&
            ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == ::geteuid())
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(folder);
}

// The permission bits the saved file gets when a regular file is there (followed through a link to
// it), without the set-user-ID, set-group-ID and sticky bits; nothing when there is none.
void TakeModeOfReplacedFile(int fd, const std::string& path)
{
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 0777); // where it fails, the umask's mode stays: never more
}

// Writes and flushes the content; the error number of a failure, else 0.
int WriteAndSync(int fd, std::string_view content)
{
    if (!WriteAll(fd, content) || ::fsync(fd) != 0)
        return errno;
    return 0;
}

// Puts the complete temporary file in path's place and the folder's entry on the disk. The rename
// reaches the disk with the folder; a failure of that last sync loses nothing that was there
// before, so it is not reported.
void RenameIntoPlace(const SaveTarget& target, const std::string& temporary)
{
    if (::rename(temporary.c_str(), target.path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        FailToSave(target.path, error);
    }
    Descriptor folderFd(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() >= 0)
        ::fsync(folderFd.get());
}

void SaveThroughNamedFile(const SaveTarget& target, std::string_view content)
{
    // Created exclusively (as mkstemp does) but with the mode 0666, so that the umask gives the new
    // file the permissions any saved file gets.
    std::random_device entropy;
    std::string temporary;
    int created = -1;
    for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
        temporary = target.NewTemporaryName(entropy);
        created = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (created < 0 && errno != EEXIST)
            FailToSave(target.path, errno);
    }
    if (created < 0)
        FailToSave(target.path, EEXIST);
    Descriptor fd(created);
    TakeModeOfReplacedFile(fd.get(), target.path);
    int error = WriteAndSync(fd.get(), content);
    if (fd.close() != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        FailToSave(target.path, error);
    }
    RenameIntoPlace(target, temporary);
}

// Gives the complete unnamed file a temporary name beside the target: through /proc, which any user
// may, or by AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH. False when neither works.
bool NameUnnamedFile(const SaveTarget& target, int fd, std::string& temporary)
{
    std::random_device entropy;
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target.NewTemporaryName(entropy);
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd, "", AT_FDCWD, temporary.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

void WriteFileAtomically(const std::string& path, std::string_view content)
{
    const SaveTarget target(path);
    RemoveStaleTemporaries(target);
    const int unnamed = ::open(target.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed < 0) {
        // A file system or kernel without unnamed files says so in one of these ways.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return SaveThroughNamedFile(target, content);
        FailToSave(path, errno);
    }
    Descriptor fd(unnamed);
    TakeModeOfReplacedFile(fd.get(), path);
    if (const int error = WriteAndSync(fd.get(), content))
        FailToSave(path, error); // the unnamed file goes with its descriptor
    std::string temporary;
    if (!NameUnnamedFile(target, fd.get(), temporary))
        return SaveThroughNamedFile(target, content);
    if (fd.close() != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        FailToSave(path, error);
    }
    RenameIntoPlace(target, temporary);
}

void WriteFileAtomicallyThroughNamedFile(const std::string& path, std::string_view content)
{
    const SaveTarget target(path);
    RemoveStaleTemporaries(target);
    SaveThroughNamedFile(target, content);
}

} // namespace velq
