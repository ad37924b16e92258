// Parameter sets from any text, read under both decimal separators: a set is read or refused with a
// FileFormatError naming the file and the line; a set that is read, written again and read again is
// the same set (every text, however odd its bytes, survives its escapes).
#include <string>

#include "FuzzCheck.h"
#include "files/FileErrors.h"
#include "files/ParameterSet.h"

namespace {

using velq::fuzz::Printable;

constexpr const char* kName = "fuzz.velq";

bool SameSet(const velq::ParameterSet& a, const velq::ParameterSet& b)
{
    return a.texts.parameters == b.texts.parameters && a.texts.settings == b.texts.settings &&
           a.plotTexts == b.plotTexts && a.boxes.density == b.boxes.density &&
           a.boxes.densityMatrixSelect == b.boxes.densityMatrixSelect && a.boxes.printParams == b.boxes.printParams &&
           a.boxes.specDump == b.boxes.specDump && a.boxes.normalise == b.boxes.normalise &&
           a.decimalSeparator == b.decimalSeparator;
}

void CheckOneSeparator(std::string_view text, char separator)
{
    const std::string context = "text '" + Printable(text.substr(0, 300)) + "' separator '" + separator + "'";
    velq::ParameterSet set;
    try {
        set = velq::ParseParameterSet(text, kName, separator);
    } catch (const velq::FileFormatError& error) {
        const std::string message = error.what();
        VELQ_FUZZ_CHECK(message.rfind(std::string("'") + kName + "' line ", 0) == 0, context + ": " + message);
        return;
    }
    VELQ_FUZZ_CHECK(set.decimalSeparator == separator, context);
    const std::string written = velq::ParameterSetText(set);
    VELQ_FUZZ_CHECK(written.rfind(std::string(velq::kParameterSetFirstLine) + "\n", 0) == 0, context);
    try {
        VELQ_FUZZ_CHECK(SameSet(velq::ParseParameterSet(written, kName, separator), set),
                        context + ": written as '" + Printable(written) + "'");
    } catch (const velq::FileFormatError& error) {
        velq::fuzz::Fail("the written set reads back", context + ": " + error.what(), __FILE__, __LINE__);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = velq::fuzz::AsText(data, size);
    CheckOneSeparator(text, '.');
    CheckOneSeparator(text, ',');
    return 0;
}
