#pragma once
// The two diagnostic files a Calculate writes while "Output Spectrum to csv file" is ticked:
// NMR.CSV (one "frequency,intensity" line per point) and NMR.LOG (the 17 parameters and the matrix
// of the first point). Single-byte text, CR LF line ends, replaced by every such Calculate.
#include <cstddef>
#include <memory>
#include <string>

#include "calc/CalculationState.h"
#include "input/Parameters.h"

namespace velq {

// The fixed folder, shared by every user of the machine. Never created.
inline constexpr const char* kDiagnosticFolder = "/tmp";

// The message for a file error code: 2, 3, 4, 5, 100, 101 and 106 have their own texts.
std::string FileErrorMessage(int code);

// What the sweep hands to the diagnostic files. This base class is the unticked box: it writes
// nothing. OpenDiagnosticFiles gives the one that writes.
class DiagnosticWriter {
public:
    virtual ~DiagnosticWriter() = default;
    // "FNORM = 1" ... "DIPOLE = 0".
    virtual void WriteParameterLog(const SimulationParameters&) {}
    // "C[1,1] = ..." to "C[17,17] = 0", row by row.
    virtual void WriteMatrixDump(const BorderedMatrix&) {}
    // Whether the spectrum's lines are written: only then need the sweep format them.
    virtual bool WritesSpectrumRows() const { return false; }
    // One point's line as FormatSpectrumLineTo makes it with the files' decimal separator, without its
    // line end: "-1.0000E+01,1.2345E-04" (with a comma as decimal separator, "-1,0000E+01;1,2345E-04").
    virtual void WriteSpectrumLine(const char*, std::size_t) {}
    // Closes the spectrum file, then the log; both are closed even when the first close fails.
    virtual void Close() {}
};

// Creates folder/NMR.CSV, then folder/NMR.LOG; if the first fails the second is not created.
// Anything but a regular file at either name (a symbolic link, a FIFO, a device), or a regular file
// with a second name (a hard link to it), is refused with "File access denied" without waiting for it
// or emptying it. Every failed create, write or close throws FileError, its path() the file's; an
// error that ends the command closes both files, keeping what was written.
std::unique_ptr<DiagnosticWriter> OpenDiagnosticFiles(const std::string& folder, char decimalSeparator);

// One output file with its own fixed buffer.
class DiagnosticFile {
public:
    DiagnosticFile() = default;
    DiagnosticFile(const DiagnosticFile&) = delete;
    DiagnosticFile& operator=(const DiagnosticFile&) = delete;
    ~DiagnosticFile(); // if still open: writes out what is buffered and closes, quietly

    void Create(const std::string& path);
    // Appends CR LF. A line is at most kLongestLine characters.
    void WriteLine(const char* text, std::size_t length);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    static constexpr std::size_t kLongestLine = 256;

private:
    void Flush();
    int fd_ = -1;
    std::string path_; // for the errors
    std::size_t used_ = 0;
    char buffer_[1 << 16];
};

} // namespace velq
