#pragma once
#include "platform/Rounding.h"

#include <cstdint>

#pragma pack(push, 4)
struct TRGB96Pixel
{
    float Red;
    float Green;
    float Blue;
};

struct TYUV96Pixel
{
    float y;
    float u;
    float v;
};

struct TIntegerRGB96Pixel
{
    int32_t Red;
    int32_t Green;
    int32_t Blue;
    int32_t Pad;
};
#pragma pack(pop)

static_assert(sizeof(TRGB96Pixel) == 12, "one pixel of the float bitmap");
static_assert(sizeof(TYUV96Pixel) == 12, "same 12 bytes as TRGB96Pixel");
static_assert(sizeof(TIntegerRGB96Pixel) == 16, "lookup-table element");

namespace oi {

// Each channel clamped to 0..1, NaN to 0: the last step of the per-pixel
// tools before a pixel is stored.
inline TRGB96Pixel clamp01(const TRGB96Pixel &p)
{
    return TRGB96Pixel{clamp01(p.Red), clamp01(p.Green), clamp01(p.Blue)};
}

} // namespace oi

enum TPixelInfo { pi_8bit, pi_12bit, pi_16bit, pi_32bit };

enum TColorModel { COLOR_RGB, COLOR_YUV, COLOR_HSV };
