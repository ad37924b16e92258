// FormatFixed2 on every double: at most two significant digits and two decimals; from 100 up the
// general form with precision 2 and at least two exponent digits.
#include "FormatterChecks.h"

namespace {

// "12.00", "-0.50", "0.07"; "1.5E02", "1E02", "-1.8E308".
bool FixedShape(std::string_view text)
{
    velq::fuzz::ShapeReader r{text};
    r.eat('-');
    const std::string_view whole = r.digits();
    if (r.eat('.')) {
        const std::string_view decimals = r.digits();
        if (decimals.size() == 2 && r.done())
            return whole.size() <= 2 && velq::fuzz::NoLeadingZero(whole);
        if (decimals.size() != 1 || decimals == "0")
            return false;
    }
    if (whole.size() != 1 || whole == "0" || !r.eat('E'))
        return false;
    const std::string_view exponent = r.digits();
    return exponent.size() >= 2 && (exponent.size() == 2 ? exponent >= "02" : exponent[0] != '0') && r.done();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const double value = velq::fuzz::DoubleFromInput(data, size);
    // 0.d1 d2 ... x 10^e keeps two digits, and no more than reach the second decimal.
    velq::fuzz::CheckFormatter(value, velq::FormatFixed2, velq::FormatFixed2To, FixedShape,
                               [](int exponent) { return exponent + 2 < 2 ? exponent + 2 : 2; });
    return 0;
}
