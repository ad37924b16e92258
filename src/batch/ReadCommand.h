#pragma once
// velq-batch --read: a measured spectrum read and printed, for scripts that want the readers alone.
#include <string>

namespace velq {

// The spectrum in the file as "frequency,intensity" lines on standard output (Hz, the shortest text
// that reads back to the same double, LF), what the file says about it and the reader's warnings on
// standard error. Returns kCompleted, or kCalculationError with the message.
int RunReadSpectrum(const std::string& path);

} // namespace velq
