#pragma once
// The errors a command or field handler can raise. Each carries the exact text the error box shows
// (before the full stop that ErrorBoxText adds); the Qt shell catches them at the edge of every handler.
#include <stdexcept>
#include <string>
#include <utility>

namespace velq {

class VelqError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field text that is not a number: "'abc' is not a valid floating point value".
class ConversionError : public VelqError {
public:
    using VelqError::VelqError;
};

// Invalid operation, division by zero or overflow, detected from the floating-point status flags.
class FloatingPointError : public VelqError {
public:
    using VelqError::VelqError;
};

// A diagnostic file that could not be created, written or closed; the code selects the message. The
// message is the design's, without the file (the window shows it so); path() says which file it was,
// for a front end that names it.
class FileError : public VelqError {
public:
    FileError(int code, const std::string& message, std::string path = "")
        : VelqError(message), code_(code), path_(std::move(path))
    {
    }
    int code() const { return code_; }
    const std::string& path() const { return path_; }

private:
    int code_;
    std::string path_;
};

// The error box's text: a full stop is appended when the message is not empty and its last
// character sorts after "." (so after a letter or digit, but not after a blank, "!", ")", "," or ".").
std::string ErrorBoxText(const std::string& message);

} // namespace velq
