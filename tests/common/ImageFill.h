#pragma once
// Fills a new image pixel by pixel, for tests that build their own pictures.
#include "core/FImage.h"

#include <gtest/gtest.h>
#include <functional>

namespace oitest {

inline void fillImage(TFImage &img, int w, int h, const std::function<TRGB96Pixel(int, int)> &pixel)
{
    ASSERT_TRUE(img.NewImage(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetPixelRGB96(x, y, pixel(x, y));
}

} // namespace oitest
