#include "calc/DiagnosticFiles.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "shell/Errors.h"
#include "shell/NumberText.h"

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace velq {

namespace {

// The program's file error codes (numbered as on the system VELQ was first written for) for errno.
int FileErrorCode(int error)
{
    switch (error) {
    case ENOENT:       // a folder of the path is missing
    case ENOTDIR:
    case ENAMETOOLONG:
        return 3;      // "Invalid filename", as a missing C:\TEMP shows
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:       // a folder in place of the file
    case ELOOP:        // a symbolic link in place of the file: refused, see Create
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

[[noreturn]] void ThrowFileError(int error)
{
    const int code = FileErrorCode(error);
    throw FileError(code, FileErrorMessage(code));
}

} // namespace

const char* DiagnosticFolder()
{
#ifdef _WIN32
    return "C:\\TEMP";
#else
    return "/tmp";
#endif
}

std::string FileErrorMessage(int code)
{
    switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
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
    // truncate and overwrite some other file, so links are not followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        ThrowFileError(errno);
    fd_ = fd;
    used_ = 0;
}

void DiagnosticFile::WriteLine(const char* text, std::size_t length)
{
    if (used_ + length + 2 > sizeof buffer_)
        Flush();
    if (length + 2 > sizeof buffer_) {
        // Longer than the buffer (never for our lines): write it through.
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(fd_, text + done, length - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ThrowFileError(errno);
            }
            done += static_cast<std::size_t>(n);
        }
        text = "";
        length = 0;
    }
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
            ThrowFileError(error);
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
        ThrowFileError(errno);
}

void DiagnosticFiles::OpenDiagnosticFiles(const std::string& folder)
{
    spectrum_.Create(folder + "/NMR.CSV");
    log_.Create(folder + "/NMR.LOG");
}

void DiagnosticFiles::WriteParameterLog(const SimulationParameters& parameters, char decimalSeparator)
{
    char line[64 + kMaxNumberTextLength];
    for (const ParameterInfo& info : kParameterTable) {
        std::size_t length = std::strlen(info.name);
        std::memcpy(line, info.name, length);
        std::memcpy(line + length, " = ", 3);
        length += 3;
        length += FormatGeneral15To(line + length, parameters.*info.member, decimalSeparator);
        log_.WriteLine(line, length);
    }
}

void DiagnosticFiles::WriteMatrixDump(const BorderedMatrix& equation, char decimalSeparator)
{
    char line[64 + kMaxNumberTextLength];
    for (int i = 1; i <= kOrder; ++i)
        for (int j = 1; j <= kOrder; ++j) {
            std::size_t length = 0;
            line[length++] = 'C';
            line[length++] = '[';
            length += std::to_chars(line + length, line + 16, i).ptr - (line + length);
            line[length++] = ',';
            length += std::to_chars(line + length, line + 32, j).ptr - (line + length);
            std::memcpy(line + length, "] = ", 4);
            length += 4;
            length += FormatGeneral15To(line + length, equation[i][j], decimalSeparator);
            log_.WriteLine(line, length);
        }
}

void DiagnosticFiles::WriteSpectrumRow(double frequency, double intensity, char decimalSeparator)
{
    char line[2 * kMaxNumberTextLength + 2];
    std::size_t length = FormatExponent5To(line, frequency, decimalSeparator);
    line[length++] = ',';
    length += FormatExponent5To(line + length, intensity, decimalSeparator);
    spectrum_.WriteLine(line, length);
}

void DiagnosticFiles::CloseDiagnosticFiles()
{
    // Both are closed even when the first close fails, so the next Calculate can create them again.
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

} // namespace velq
