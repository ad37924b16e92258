// FormatExponent5 on every double: one digit, the separator, four more, "E", a sign and at least two
// exponent digits.
#include "FormatterChecks.h"

namespace {

// "1.2345E+03", "-1.2300E-03", "4.9407E-324"; zero only as "0.0000E+00".
bool ExponentShape(std::string_view text)
{
    velq::fuzz::ShapeReader r{text};
    r.eat('-');
    const std::string_view first = r.digits();
    if (first.size() != 1 || !r.eat('.') || r.digits().size() != 4 || !r.eat('E'))
        return false;
    if (!r.eat('+') && !r.eat('-'))
        return false;
    const std::string_view exponent = r.digits();
    if (exponent.size() < 2 || (exponent.size() > 2 && exponent[0] == '0') || !r.done())
        return false;
    return first != "0" || text == "0.0000E+00";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const double value = velq::fuzz::DoubleFromInput(data, size);
    velq::fuzz::CheckFormatter(value, velq::FormatExponent5, velq::FormatExponent5To, ExponentShape,
                               [](int) { return 5; });
    // The sweep keeps no more of a spectrum line than this.
    char text[velq::kMaxNumberTextLength];
    VELQ_FUZZ_CHECK(velq::FormatExponent5To(text, value, '.') <= velq::kLongestExponent5Text, "longer than its bound");
    return 0;
}
