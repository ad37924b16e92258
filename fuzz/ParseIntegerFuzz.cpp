// ParseInteger on any text: the value agrees with a second reading of the grammar (decimal within
// the signed 32-bit range, or up to eight hexadecimal digits taken as a 32-bit pattern), and a
// rejected text is named whole in the message.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "text/Errors.h"
#include "text/NumberText.h"

namespace {

using velq::fuzz::Printable;

// The second reading: prefix and sign by hand, the digits by from_chars on the text with its
// leading zeros dropped, the range in 64 bits.
std::optional<std::int32_t> ReadByTheRules(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    text.remove_prefix(i);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    // from_chars would take a sign of its own; the grammar allows none here.
    if (text[0] == '+' || text[0] == '-')
        return std::nullopt;
    const std::size_t firstSignificant = text.find_first_not_of('0');
    const std::string_view digits = firstSignificant == std::string_view::npos ? "0" : text.substr(firstSignificant);
    if (digits.size() > (base == 16 ? 8u : 10u)) {
        // Too many digits for the range, unless one of them is no digit at all: either way rejected.
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size())
        return std::nullopt;
    if (base == 16) {
        const auto pattern = static_cast<std::uint32_t>(magnitude);
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = velq::fuzz::AsText(data, size);
    const std::string context = "text '" + Printable(text) + "'";
    const std::optional<std::int32_t> expected = ReadByTheRules(text);
    std::optional<std::int32_t> value;
    try {
        value = velq::ParseInteger(text);
    } catch (const velq::ConversionError& error) {
        VELQ_FUZZ_CHECK(
            error.what() == velq::fuzz::AsMessage("'" + std::string(text) + "' is not a valid integer value"), context);
    }
    VELQ_FUZZ_CHECK(value.has_value() == expected.has_value(), context + (value ? ": accepted" : ": rejected"));
    if (value)
        VELQ_FUZZ_CHECK(*value == *expected,
                        context + ": " + std::to_string(*value) + " instead of " + std::to_string(*expected));
    return 0;
}
