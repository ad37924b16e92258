// FormatGeneral15 on every double: 15 significant digits, fixed notation from 10^-4 to below 10^15,
// scientific with an unpadded exponent beyond, no trailing zeros.
#include "FormatterChecks.h"

namespace {

using velq::fuzz::NoLeadingZero;
using velq::fuzz::NoTrailingZero;

// "-12.5", "0.0001", "1000"; "1E-6", "1.5E20".
bool GeneralShape(std::string_view text)
{
    velq::fuzz::ShapeReader r{text};
    r.eat('-');
    const std::string_view whole = r.digits();
    if (!NoLeadingZero(whole))
        return false;
    if (r.eat('.') && !NoTrailingZero(r.digits()))
        return false;
    if (r.done())
        return true;
    if (whole.size() != 1 || whole == "0" || !r.eat('E'))
        return false;
    r.eat('-');
    return NoLeadingZero(r.digits()) && r.done();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const double value = velq::fuzz::DoubleFromInput(data, size);
    const auto fifteen = [](int) { return 15; };
    velq::fuzz::CheckFormatter(value, velq::FormatGeneral15, velq::FormatGeneral15To, GeneralShape, fifteen);
    // The notation follows the decade of the rounded value.
    if (std::isfinite(value) && value != 0) {
        const std::string text = velq::FormatGeneral15(value, '.');
        const velq::fuzz::RoundedDigits digits = velq::fuzz::CorrectlyRounded(value, fifteen);
        const bool fixed = digits.digits.empty() || (digits.exponent >= -3 && digits.exponent <= 15);
        VELQ_FUZZ_CHECK((text.find('E') == std::string::npos) == fixed, text);
    }
    return 0;
}
