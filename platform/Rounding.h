#pragma once
// Rounding and clamping shared by every numeric routine.
//
// The original arithmetic rounds halves to even (the processor's default
// mode); std::round and qRound round halves away from zero, so everything goes
// through these helpers. Converting NaN or an out-of-range float to an integer
// is undefined behaviour in C++, so every conversion here maps NaN to the low
// end of its range first, then clamps, then rounds.
#include <cmath>
#include <cstdint>

namespace oi {

// Nearest integer, halves to even. NaN gives 0; values beyond the 64-bit range
// saturate.
inline int64_t roundHalfEven(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9.2233720368547748e18)
        return INT64_MAX;
    if (v <= -9.2233720368547758e18)
        return INT64_MIN;
    return static_cast<int64_t>(std::nearbyint(v));
}

// Round half to even into the 32-bit range (saturating, NaN gives 0).
inline int32_t roundHalfEven32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(v));
}

// A level already scaled to 0..255: NaN -> 0, clamp, round half to even.
inline uint8_t levelToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    // Adding 2^23 leaves no fraction bits, so the addition itself rounds to
    // the nearest integer, halves to even (the default mode), exactly as
    // nearbyint would; nearbyint is a library call here, this is two adds.
    const float magic = 8388608.0f;
    return static_cast<uint8_t>(static_cast<int>((v + magic) - magic));
}

// A level already scaled to 0..65535: NaN -> 0, clamp, round half to even.
inline uint16_t levelToWord(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 65535.0)
        return 65535;
    // As in levelToByte: adding 1.5 x 2^52 leaves no fraction bits, so the
    // addition rounds half to even in the default mode; no library call.
    const double magic = 6755399441055744.0;
    return static_cast<uint16_t>((v + magic) - magic);
}

// A channel value in 0..1 to a byte, the product taken in single precision as
// the display renderer does (0.5 -> 127.5 -> 128).
inline uint8_t unitToByte(float c) { return levelToByte(c * 255.0f); }

// A channel value in 0..1 to a 16-bit word.
inline uint16_t unitToWord(float c) { return levelToWord(static_cast<double>(c * 65535.0f)); }

// Clamp into [lo, hi]; NaN gives lo, so no index is ever formed from NaN.
template <typename T>
inline T clampNaNLow(T v, T lo, T hi)
{
    if (!(v >= lo))
        return lo;
    if (v > hi)
        return hi;
    return v;
}

inline float clamp01(float v) { return clampNaNLow(v, 0.0f, 1.0f); }

} // namespace oi
