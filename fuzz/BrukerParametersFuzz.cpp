// Bruker's parameter files from any text: a file is read or refused with a FileFormatError naming it;
// every lookup of a read file gives a value or a FileFormatError naming the file, never anything
// else, and a number it gives is finite and, for a whole number, within the range asked for.
#include <cmath>
#include <string>

#include "FuzzCheck.h"
#include "files/BrukerParameters.h"
#include "files/FileErrors.h"

namespace {

using velq::fuzz::AsMessage;
using velq::fuzz::Printable;

constexpr const char* kName = "fuzz-procs";

void CheckMessage(const velq::FileFormatError& error, const std::string& context)
{
    const std::string message = AsMessage(error.what());
    VELQ_FUZZ_CHECK(message.rfind(std::string("'") + kName + "'", 0) == 0, context + ": " + message);
    VELQ_FUZZ_CHECK(message.find('\0') == std::string::npos && message == error.what(), context + ": " + message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = velq::fuzz::AsText(data, size);
    const std::string context = "text '" + Printable(text.substr(0, 300)) + "'";
    try {
        const velq::BrukerParameters parameters(text, kName);
        for (const char* name : {"SI", "SF", "OFFSET", "SW_p", "NC_proc", "BYTORDP", "DTYPP", "TE", "AXNUC", "A"}) {
            try {
                if (const auto number = parameters.Number(name))
                    VELQ_FUZZ_CHECK(std::isfinite(*number), context + ": " + name);
                if (const auto whole = parameters.Integer(name, -5, 5))
                    VELQ_FUZZ_CHECK(*whole >= -5 && *whole <= 5, context + ": " + name);
            } catch (const velq::FileFormatError& error) {
                CheckMessage(error, context);
            }
            const auto string = parameters.String(name);
            const auto raw = parameters.Text(name);
            VELQ_FUZZ_CHECK(string.has_value() == raw.has_value(), context + ": " + name);
        }
    } catch (const velq::FileFormatError& error) {
        CheckMessage(error, context);
    }
    return 0;
}
