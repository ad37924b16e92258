/*
 * Turns the bytes of an NMRPipe 1D file into a spectrum with a descending Hz axis and a ppm scale.
 * The header is a row of 4-byte floats addressed by word number. Its mark settles the byte order
 * once, and every number after that is read with the same swap. The header's values are checked
 * against each other and against the file's length before the points are allocated and read.
 */
#include "files/NmrPipeReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "files/FileErrors.h"
#include "text/Blanks.h"
#include "text/NumberText.h"

namespace velq {

namespace {

// Word numbers of the header (fdatap.h).
constexpr std::size_t kMagic = 0;
constexpr std::size_t kFloatOrder = 2;
constexpr std::size_t kDimensionCount = 9;
constexpr std::size_t kDirectLabel = 16; // 8 characters in words 16 and 17
constexpr std::size_t kSize = 99;
constexpr std::size_t kDirectWidth = 100;
constexpr std::size_t kDirectOrigin = 101;
constexpr std::size_t kQuadFlag = 106;
constexpr std::size_t kDirectObserve = 119;
constexpr std::size_t kDirectFtFlag = 220;

// The value NMRPipe writes into FDFLTORDER, read in the machine's order.
constexpr float kOrderMark = 2.345f;

// Does no bounds check: the caller must know that word index lies within bytes. The copies through
// memcpy avoid reading a float from an unaligned address.
float Word(std::string_view bytes, std::size_t index, bool swap)
{
    unsigned char raw[4];
    std::memcpy(raw, bytes.data() + index * 4, 4);
    if (swap)
        std::reverse(raw, raw + 4);
    float value = 0;
    std::memcpy(&value, raw, 4);
    return value;
}

// Whether the file's words are in the other byte order than the machine's; nullopt if neither
// order gives the mark.
std::optional<bool> ByteSwap(std::string_view bytes)
{
    // Has to come first, because Word would read past the end of a shorter file.
    if (bytes.size() < kNmrPipeHeaderBytes)
        return std::nullopt;
    // Neighbouring floats near 2.345 are about 2.4e-7 apart, so the tolerance admits only a few
    // values around the mark.
    for (const bool swap : {false, true})
        if (std::abs(Word(bytes, kFloatOrder, swap) - kOrderMark) < 1e-6f && Word(bytes, kMagic, swap) == 0)
            return swap;
    return std::nullopt;
}

} // namespace

bool LooksLikeNmrPipe(std::string_view bytes)
{
    return ByteSwap(bytes).has_value();
}

MeasuredSpectrum ParseNmrPipeSpectrum(std::string_view bytes, const std::string& fileName)
{
    const auto fail = [&](const std::string& what) { ThrowFileFormatError(fileName, 0, what); };
    const std::optional<bool> swap = ByteSwap(bytes);
    // The dereferences of swap below rely on fail not returning.
    if (!swap)
        fail("not an NMRPipe file (its header must begin with 0 and the byte-order mark 2.345)");
    const auto word = [&](std::size_t index) { return Word(bytes, index, *swap); };
    const auto shown = [](float value) { return FormatShortest(value); };

    const float dimensions = word(kDimensionCount);
    if (dimensions != 1)
        fail("NMRPipe data of FDDIMCOUNT=" + shown(dimensions) +
             " dimensions; VELQ reads 1D spectra (export a 1D row or projection with nmrPipe)");
    if (word(kDirectFtFlag) != 1)
        fail("NMRPipe time-domain data (an FID, FDF2FTFLAG=0); process it into a spectrum with nmrPipe first");
    const float size = word(kSize);
    // Written as a negated range so that NaN is refused too. It also guards the cast below, which
    // is undefined for a float out of range. Floats hold whole numbers exactly up to 16777216, so
    // the upper limit compares exactly.
    if (!(size >= 2 && size <= static_cast<float>(kMaxSpectrumPoints)) || size != std::floor(size))
        fail("FDSIZE=" + shown(size) + " is not a number of points from 2 to " + std::to_string(kMaxSpectrumPoints));
    const auto n = static_cast<std::size_t>(size);
    const float quad = word(kQuadFlag);
    if (quad != 0 && quad != 1)
        fail("FDQUADFLAG=" + shown(quad) + " is neither 1 (real data) nor 0 (complex data)");
    // Complex data hold the real points, then the imaginary ones.
    const std::size_t stored = quad == 1 ? n : 2 * n;
    // The length must match exactly, which refuses both a cut-off file and trailing bytes, and
    // keeps the loop below within the data. For example, 1024 complex points need 2048 floats,
    // 8192 bytes after the header.
    if (bytes.size() != kNmrPipeHeaderBytes + stored * 4)
        fail("holds " + std::to_string(bytes.size()) + " bytes, but the header's FDSIZE=" + std::to_string(n) + " " +
             (quad == 1 ? "real" : "complex") + " points make " + std::to_string(kNmrPipeHeaderBytes + stored * 4));
    const double width = word(kDirectWidth);
    const double observe = word(kDirectObserve);
    const double origin = word(kDirectOrigin);
    if (!(width > 0) || !std::isfinite(width))
        fail("FDF2SW=" + FormatShortest(width) + ": the spectral width must be above 0 Hz");
    if (!(observe > 0) || !std::isfinite(observe))
        fail("FDF2OBS=" + FormatShortest(observe) + ": the observe frequency must be above 0 MHz");
    // Unlike the width, the origin may be zero or negative.
    if (!std::isfinite(origin))
        fail("FDF2ORIG is not a finite number");

    MeasuredSpectrum spectrum;
    spectrum.frequency.resize(n);
    spectrum.intensity.resize(n);
    const long double step = static_cast<long double>(width) / static_cast<long double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Skipping the header lets i count points from 0; for complex data the loop stops at n,
        // before the imaginary half.
        const float value = Word(bytes.substr(kNmrPipeHeaderBytes), i, *swap);
        if (!std::isfinite(value))
            fail("point " + std::to_string(i) + " is not a finite number");
        spectrum.intensity[i] = value;
        // The origin belongs to the last point, and the step is width / n, not width / (n - 1).
        // With width 1000, n = 4 and origin -200 the step is 250 and the axis runs 550, 300, 50,
        // -200.
        spectrum.frequency[i] = static_cast<double>(origin + static_cast<long double>(n - 1 - i) * step);
    }
    SpectrumMetadata& meta = spectrum.meta;
    meta.sourceFile = fileName;
    meta.format = "NMRPipe";
    meta.dataType = "NMR SPECTRUM";
    meta.xUnits = "HZ";
    meta.observeFrequencyMHz = observe;
    // The axis already counts from 0 ppm, so the reference is 0 Hz at 0 ppm: at 400 MHz, 800 Hz is
    // 2 ppm.
    meta.ppmScale = PpmScale{observe, 0, 0, "NMRPipe's FDF2ORIG and FDF2OBS (Hz from 0 ppm)"};
    // Characters are taken as stored, without the swap. A label that fills all 8 bytes has no
    // terminator; find then gives npos and the whole field is kept.
    std::string label(bytes.substr(kDirectLabel * 4, 8));
    label = std::string(Trimmed(label.substr(0, label.find('\0'))));
    // A label with an inner blank, a control character or a byte outside ASCII leaves the nucleus
    // empty.
    if (std::all_of(label.begin(), label.end(), [](char c) { return c > 32 && c < 127; }))
        meta.nucleus = label;
    return spectrum;
}

} // namespace velq
