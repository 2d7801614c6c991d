#pragma once
// Fills a new image pixel by pixel, for tests that build their own pictures.
#include "core/DataContainerRGB.h"
#include "core/FImage.h"

#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace oitest {

inline void fillImage(TFImage &img, int w, int h, const std::function<TRGB96Pixel(int, int)> &pixel)
{
    ASSERT_TRUE(img.NewImage(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetPixelRGB96(x, y, pixel(x, y));
}

// A two-tone checkerboard of cellW x cellH cells, (v, 0.5, 1 - v) with v = lo
// on even cells and hi on odd ones: edges for the deconvolution dialogs.
inline std::function<TRGB96Pixel(int, int)> checker(int cellW, int cellH, float lo = 0.2f, float hi = 0.8f)
{
    return [=](int x, int y) {
        const float v = ((x / cellW + y / cellH) % 2) ? hi : lo;
        return TRGB96Pixel{v, 0.5f, 1.0f - v};
    };
}

// fillImage, then the display bitmaps that dialogs show and thumbnail.
inline void fillDisplayedImage(TFImage &img, int w, int h, const std::function<TRGB96Pixel(int, int)> &pixel)
{
    ASSERT_NO_FATAL_FAILURE(fillImage(img, w, h, pixel));
    ASSERT_GE(img.CreateDisplayBitmap(), 0);
}

// Every channel of every pixel, row by row (red, green, blue).
inline std::vector<float> pixels(const TFImage &img)
{
    std::vector<float> out;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            const TRGB96Pixel p = img.GetPixelRGB96(x, y);
            out.insert(out.end(), {p.Red, p.Green, p.Blue});
        }
    return out;
}

// Pixel (x, y) is (x mod 256, y mod 256, 7) / 255, with display bitmaps: a
// picture in which every processed section can be told by its position.
inline void fillCoordinateImage(TFImage &img, int w, int h)
{
    fillDisplayedImage(img, w, h, [](int x, int y) {
        return TRGB96Pixel{(x % 256) / 255.0f, (y % 256) / 255.0f, 7 / 255.0f};
    });
}

// A working container pixel by pixel.
inline void fillContainer(TDataContainerRGB &c, const std::function<TRGB96Pixel(int, int)> &pixel)
{
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            c.SetPixel(x, y, pixel(x, y));
}

} // namespace oitest
