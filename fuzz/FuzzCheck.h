#pragma once
// What every fuzz target shares: the entry point libFuzzer calls, and a check that stops the run
// with a message when a property fails, so that libFuzzer keeps the input as a crash reproducer and
// the corpus replay in the test build fails on it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace velq::fuzz {

[[noreturn]] inline void Fail(const char* condition, const std::string& detail, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", file, line, condition, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// An error message as what() gives it back: a C string, so a NUL byte in the named text ends it.
inline std::string AsMessage(const std::string& message)
{
    return message.substr(0, message.find('\0'));
}

// The text with its unprintable bytes as \xHH, for the failure message.
inline std::string Printable(std::string_view text)
{
    static const char* const kHex = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127 && byte != '\\') {
            shown += c;
        } else {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 15];
        }
    }
    return shown;
}

} // namespace velq::fuzz

#define VELQ_FUZZ_CHECK(condition, detail)                                                                             \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::velq::fuzz::Fail(#condition, (detail), __FILE__, __LINE__);                                              \
    } while (false)
