#pragma once
// The one RGB <-> YUV conversion of the program (BT.601 weights). Every
// formula takes Single components, computes in double and stores Single, so
// every caller gets the same bits wherever it converts.
#include "core/PixelTypes.h"

namespace oi::bt601 {

inline float luma(double r, double g, double b)
{
    return static_cast<float>(0.299 * r + 0.587 * g + 0.114 * b);
}

inline float chromaU(double r, double g, double b)
{
    return static_cast<float>(-0.147 * r - 0.289 * g + 0.436 * b);
}

inline float chromaV(double r, double g, double b)
{
    return static_cast<float>(0.615 * r - 0.515 * g - 0.1 * b);
}

inline TYUV96Pixel toYUV(double r, double g, double b)
{
    return TYUV96Pixel{luma(r, g, b), chromaU(r, g, b), chromaV(r, g, b)};
}

// Back to RGB without clamping; callers clamp as their own rules say.
inline TRGB96Pixel toRGB(double y, double u, double v)
{
    return TRGB96Pixel{static_cast<float>(y + 1.14 * v), static_cast<float>(y - 0.395 * u - 0.581 * v),
                       static_cast<float>(y + 2.032 * u)};
}

// The luminance of Source with the colour (U, V) of Colour, unclamped: the
// colour tools' "preserve luminance" step.
inline TRGB96Pixel preserveLuminance(const TRGB96Pixel &Source, const TRGB96Pixel &Colour)
{
    const float u = chromaU(Colour.Red, Colour.Green, Colour.Blue);
    const float v = chromaV(Colour.Red, Colour.Green, Colour.Blue);
    const float y = luma(Source.Red, Source.Green, Source.Blue);
    return toRGB(y, u, v);
}

} // namespace oi::bt601
