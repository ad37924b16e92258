#include "calc/DiagnosticFiles.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/Errors.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// The program's file error codes (numbered as on the system VELQ was first written for) for errno.
int FileErrorCode(int error)
{
    switch (error) {
    case ENOENT: // a folder of the path is missing
    case ENOTDIR:
    case ENAMETOOLONG:
        return 3; // "Invalid filename", as a missing C:\TEMP shows
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: // a folder in place of the file
    case ELOOP:  // a symbolic link in place of the file: refused, see Create
    case ENXIO:  // a FIFO that nobody reads
    case ETXTBSY:
        return 5;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
        return 101;
    default:
        return error;
    }
}

[[noreturn]] void ThrowFileError(int error, const std::string& path)
{
    const int code = FileErrorCode(error);
    throw FileError(code, FileErrorMessage(code), path);
}

// Opens the file at path for writing without waiting, never through a symbolic link; created when
// it is not there (created then true). The error number of a failure, else 0.
int OpenWithoutFollowing(const std::string& path, int& fd, bool& created)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            created = true;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
        // There already: opened as it is, not yet emptied, so that it can be looked at first.
        fd = ::open(path.c_str(), kFlags);
        if (fd >= 0) {
            created = false;
            return 0;
        }
        if (errno != ENOENT)
            return errno;
        // Removed in between: create it again.
    }
    return EACCES;
}

} // namespace

std::string FileErrorMessage(int code)
{
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

DiagnosticFile::~DiagnosticFile()
{
    // An error is ending the command: keep what was written, then close, reporting nothing more.
    if (fd_ < 0)
        return;
    try {
        Flush();
    } catch (const FileError&) {
    }
    ::close(fd_);
}

void DiagnosticFile::Create(const std::string& path)
{
    // The folder is shared (/tmp): a symbolic link planted at the fixed name must not make us
    // truncate and overwrite some other file, so links are not followed; nor may a hard link, a
    // second name of another user's file, so a file found there with more than one name is refused
    // before it is emptied. A FIFO or a device there must not block the command for ever, so the file
    // is opened without waiting and then refused unless it is a regular file.
    int fd = -1;
    bool created = false;
    if (const int error = OpenWithoutFollowing(path, fd, created))
        ThrowFileError(error, path);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (!created && status.st_nlink > 1) ||
        (!created && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        ThrowFileError(EACCES, path);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    path_ = path;
    used_ = 0;
}

void DiagnosticFile::WriteLine(const char* text, std::size_t length)
{
    if (used_ + length + 2 > sizeof buffer_)
        Flush();
    std::memcpy(buffer_ + used_, text, length);
    used_ += length;
    buffer_[used_++] = '\r';
    buffer_[used_++] = '\n';
}

void DiagnosticFile::Flush()
{
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            // Keep only what has not reached the file, so a later attempt does not write a part twice.
            std::memmove(buffer_, buffer_ + done, used_ - done);
            used_ -= done;
            ThrowFileError(error, path_);
        }
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
}

void DiagnosticFile::Close()
{
    if (fd_ < 0)
        return;
    try {
        Flush();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        ThrowFileError(errno, path_);
}

namespace {

class DiagnosticFiles final : public DiagnosticWriter {
public:
    DiagnosticFiles(const std::string& folder, char decimalSeparator) : separator_(decimalSeparator)
    {
        spectrum_.Create(folder + "/NMR.CSV");
        log_.Create(folder + "/NMR.LOG");
    }

    void WriteParameterLog(const SimulationParameters& parameters) override
    {
        char line[DiagnosticFile::kLongestLine];
        for (const ParameterInfo& info : kParameterTable) {
            std::size_t length = std::strlen(info.name);
            std::memcpy(line, info.name, length);
            std::memcpy(line + length, " = ", 3);
            length += 3;
            length += FormatGeneral15To(line + length, parameters.*info.member, separator_);
            log_.WriteLine(line, length);
        }
    }

    void WriteMatrixDump(const BorderedMatrix& equation) override
    {
        char line[DiagnosticFile::kLongestLine];
        for (int i = 1; i <= kOrder; ++i)
            for (int j = 1; j <= kOrder; ++j) {
                char* end = line;
                *end++ = 'C';
                *end++ = '[';
                end = std::to_chars(end, line + 16, i).ptr;
                *end++ = ',';
                end = std::to_chars(end, line + 32, j).ptr;
                std::memcpy(end, "] = ", 4);
                end += 4;
                end += FormatGeneral15To(end, equation[i][j], separator_);
                log_.WriteLine(line, static_cast<std::size_t>(end - line));
            }
    }

    bool WritesSpectrumRows() const override { return true; }

    void WriteSpectrumLine(const char* line, std::size_t length) override { spectrum_.WriteLine(line, length); }

    void Close() override
    {
        try {
            spectrum_.Close();
        } catch (...) {
            try {
                log_.Close();
            } catch (...) {
            }
            throw;
        }
        log_.Close();
    }

private:
    char separator_;
    DiagnosticFile spectrum_;
    DiagnosticFile log_;
};

} // namespace

std::unique_ptr<DiagnosticWriter> OpenDiagnosticFiles(const std::string& folder, char decimalSeparator)
{
    return std::make_unique<DiagnosticFiles>(folder, decimalSeparator);
}

} // namespace velq
