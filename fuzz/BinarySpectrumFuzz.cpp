// The binary spectrum readers on any bytes, from memory: Bruker's 1r with its procs, an NMRPipe file
// and a zipped Bruker experiment. Each returns a spectrum of 2 to kMaxSpectrumPoints finite points
// in Hz, or refuses with a FileFormatError naming its file; nothing else escapes, nothing reads out
// of bounds.
//
// The input: two bytes giving the length L of a procs text (little-endian), the procs text, and the
// rest as the 1r. The NMRPipe and zip readers read the whole input.
#include <cmath>
#include <string>

#include "FuzzCheck.h"
#include "files/BrukerReader.h"
#include "files/FileErrors.h"
#include "files/MeasuredSpectrum.h"
#include "files/NmrPipeReader.h"

namespace {

using velq::fuzz::AsMessage;
using velq::fuzz::Printable;

void CheckSpectrum(const velq::MeasuredSpectrum& spectrum, const std::string& source, const std::string& context)
{
    VELQ_FUZZ_CHECK(spectrum.frequency.size() == spectrum.intensity.size(), context);
    VELQ_FUZZ_CHECK(spectrum.frequency.size() >= 2 && spectrum.frequency.size() <= velq::kMaxSpectrumPoints, context);
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i)
        VELQ_FUZZ_CHECK(std::isfinite(spectrum.frequency[i]) && std::isfinite(spectrum.intensity[i]),
                        context + ": point " + std::to_string(i));
    VELQ_FUZZ_CHECK(spectrum.meta.sourceFile == source, context);
    VELQ_FUZZ_CHECK(spectrum.meta.ppmScale && spectrum.meta.ppmScale->observeFrequencyMHz > 0, context);
}

// Reads with one reader: a spectrum that holds, or an error that begins by naming one of the files
// (each prefix is the message's start: "'exp/acqus'", or "'fuzz.zip" for the archive and its entries).
template <typename Read>
void Check(Read read, const std::string& source, std::initializer_list<std::string> prefixes,
           const std::string& context)
{
    velq::MeasuredSpectrum spectrum;
    try {
        spectrum = read();
    } catch (const velq::FileFormatError& error) {
        const std::string message = AsMessage(error.what());
        bool named = false;
        for (const std::string& prefix : prefixes)
            named = named || message.rfind(prefix, 0) == 0;
        VELQ_FUZZ_CHECK(named, context + ": " + message);
        return;
    }
    CheckSpectrum(spectrum, source, context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = velq::fuzz::AsText(data, size);
    const std::string context = "bytes '" + Printable(bytes.substr(0, 300)) + "'";

    velq::BrukerProcessedFiles files;
    files.source = "exp";
    files.procsName = "exp/pdata/1/procs";
    files.dataName = "exp/pdata/1/1r";
    files.acqusName = "exp/acqus";
    const std::size_t length = size >= 2 ? data[0] + 256u * data[1] : 0;
    const std::string_view rest = bytes.substr(std::min<std::size_t>(size, 2));
    files.procs = std::string(rest.substr(0, length));
    files.data = std::string(rest.substr(std::min(length, rest.size())));
    Check([&] { return velq::ParseBrukerProcessed(files); }, files.source,
          {"'" + files.procsName + "'", "'" + files.dataName + "'"}, context + " as procs and 1r");

    Check([&] { return velq::ParseNmrPipeSpectrum(bytes, "fuzz.ft1"); }, "fuzz.ft1", {"'fuzz.ft1'"},
          context + " as NMRPipe");
    // The zip reader names the archive, and an entry's file as "archive:entry".
    Check([&] { return velq::ParseBrukerZip(bytes, "fuzz.zip"); }, "fuzz.zip", {"'fuzz.zip'", "'fuzz.zip:"},
          context + " as a zip");
    return 0;
}
