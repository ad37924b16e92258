#pragma once
// The two diagnostic files a Calculate writes while "Output Spectrum to csv file" is ticked:
// NMR.CSV (one "frequency,intensity" line per point) and NMR.LOG (the 17 parameters and the matrix
// of the first point). Single-byte text, CR LF line ends, replaced by every such Calculate.
#include <cstddef>
#include <string>

#include "calc/VelqState.h"

namespace velq {

// The fixed folder: "C:\TEMP" where there are drive letters, "/tmp" elsewhere. Never created.
const char* DiagnosticFolder();

// The message for a file error code: 2, 3, 4, 5, 100, 101 and 106 have their own texts.
std::string FileErrorMessage(int code);

// One output file with its own fixed buffer; every failed create, write or close throws FileError.
class DiagnosticFile {
public:
    DiagnosticFile() = default;
    DiagnosticFile(const DiagnosticFile&) = delete;
    DiagnosticFile& operator=(const DiagnosticFile&) = delete;
    ~DiagnosticFile(); // if still open: writes out what is buffered and closes, quietly

    void Create(const std::string& path); // create or truncate; a symbolic link is refused
    void WriteLine(const char* text, std::size_t length); // appends CR LF
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

private:
    void Flush();
    int fd_ = -1;
    std::size_t used_ = 0;
    char buffer_[1 << 16];
};

class DiagnosticFiles {
public:
    // Creates folder/NMR.CSV, then folder/NMR.LOG; if the first fails the second is not created.
    void OpenDiagnosticFiles(const std::string& folder);
    // "FNORM = 1" ... "DIPOLE = 0".
    void WriteParameterLog(const SimulationParameters& parameters, char decimalSeparator);
    // "C[1,1] = ..." to "C[17,17] = 0", row by row.
    void WriteMatrixDump(const BorderedMatrix& equation, char decimalSeparator);
    // "-1.0000E+01,1.2345E-04".
    void WriteSpectrumRow(double frequency, double intensity, char decimalSeparator);
    // Closes the spectrum file, then the log.
    void CloseDiagnosticFiles();

private:
    DiagnosticFile spectrum_;
    DiagnosticFile log_;
};

} // namespace velq
