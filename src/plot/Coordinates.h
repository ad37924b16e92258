#pragma once
// Device coordinates as the plot hands them to a surface.
#include <algorithm>
#include <cstdint>

namespace velq {

// Every coordinate handed to a surface lies within +-kCoordinateLimit. Absurd offsets or intensities
// far outside the vertical range would otherwise overflow the 32-bit pixel arithmetic; the far end of
// such a segment is moved to the limit instead, where it is off any real surface. The limit is large
// enough that the visible part of a clamped segment moves by well under a pixel on any real surface,
// and small enough that a surface can still add or subtract two coordinates in int.
inline constexpr std::int32_t kCoordinateLimit = 1 << 28;

// Pixel arithmetic is done in 64 bits (a 32-bit product such as XOFFSET * W can overflow with absurd
// settings) and every result is brought into the coordinate range once, where it is handed over.
inline std::int32_t CoordinateFromInteger(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -kCoordinateLimit, kCoordinateLimit));
}

inline std::int32_t CoordinateFromReal(long double value)
{
    const long double limit = kCoordinateLimit;
    // Whole numbers within +-2^28 are exact in a double, and converting a double to an integer
    // needs no change of the x87 rounding mode.
    return static_cast<std::int32_t>(static_cast<double>(std::clamp(value, -limit, limit)));
}

} // namespace velq
