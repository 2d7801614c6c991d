#pragma once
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

enum TPixelInfo { pi_8bit, pi_12bit, pi_16bit, pi_32bit };

enum TColorModel { COLOR_RGB, COLOR_YUV, COLOR_HSV };
