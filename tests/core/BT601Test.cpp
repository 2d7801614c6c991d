// The one RGB <-> YUV conversion, as its two image converters use it: the
// YUV data container and TFImage's colour models give the very bits the
// formulas each of them wrote out before, and a round trip stays close.
#include "common/ImageFill.h"
#include "core/DataContainerYUV.h"
#include "core/FImage.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>

namespace {

// The formulas as the converters wrote them inline: Single components
// promoted to double, each result stored as Single.
TYUV96Pixel oldToYUV(const TRGB96Pixel &p)
{
    const double r = p.Red, g = p.Green, b = p.Blue;
    return TYUV96Pixel{static_cast<float>(0.299 * r + 0.587 * g + 0.114 * b),
                       static_cast<float>(-0.147 * r - 0.289 * g + 0.436 * b),
                       static_cast<float>(0.615 * r - 0.515 * g - 0.1 * b)};
}

// Above 1 becomes 1, then below 0 (NaN included) becomes 0.
float oldClamp(float v)
{
    if (v > 1.0f)
        return 1.0f;
    return v >= 0.0f ? v : 0.0f;
}

TRGB96Pixel oldToRGB(const TYUV96Pixel &p)
{
    const double Y = p.y, u = p.u, v = p.v;
    return TRGB96Pixel{oldClamp(static_cast<float>(Y + 1.14 * v)),
                       oldClamp(static_cast<float>(Y - 0.395 * u - 0.581 * v)),
                       oldClamp(static_cast<float>(Y + 2.032 * u))};
}

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

constexpr int kW = 61, kH = 37;

// Uniform 0..1 from a fixed seed, with the corners of the RGB cube at the
// left of the first row (magenta pushes red above 1 on the way back).
void seededImage(TFImage &img)
{
    std::mt19937 gen(601);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    oitest::fillImage(img, kW, kH, [&](int x, int y) {
        if (y == 0 && x < 8)
            return TRGB96Pixel{float(x & 1), float((x >> 1) & 1), float((x >> 2) & 1)};
        return TRGB96Pixel{unit(gen), unit(gen), unit(gen)};
    });
}

void expectSameBits(const TYUV96Pixel &a, const TYUV96Pixel &b)
{
    EXPECT_EQ(bits(a.y), bits(b.y));
    EXPECT_EQ(bits(a.u), bits(b.u));
    EXPECT_EQ(bits(a.v), bits(b.v));
}

void expectSameBits(const TRGB96Pixel &a, const TRGB96Pixel &b)
{
    EXPECT_EQ(bits(a.Red), bits(b.Red));
    EXPECT_EQ(bits(a.Green), bits(b.Green));
    EXPECT_EQ(bits(a.Blue), bits(b.Blue));
}

// The tolerance of the container tests: the two coefficient sets are not
// exact inverses.
void expectClose(const TRGB96Pixel &a, const TRGB96Pixel &b)
{
    EXPECT_NEAR(a.Red, b.Red, 2e-3);
    EXPECT_NEAR(a.Green, b.Green, 2e-3);
    EXPECT_NEAR(a.Blue, b.Blue, 2e-3);
}

} // namespace

TEST(BT601, YuvContainerGivesTheOldBitsBothWays)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(seededImage(img));
    TDataContainerYUV yuv(kW, kH);
    ASSERT_EQ(yuv.CopyAndConvertFromImage(img, 0, 0, kW - 1, kH - 1), 0);
    TFImage back;
    ASSERT_TRUE(back.NewImage(kW, kH));
    ASSERT_EQ(yuv.CopyAndConvertToImage(back, 0, 0, kW - 1, kH - 1), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const TRGB96Pixel p = img.GetPixelRGB96(x, y);
            const TYUV96Pixel q = yuv.GetPixel(x, y);
            expectSameBits(q, oldToYUV(p));
            expectSameBits(back.GetPixelRGB96(x, y), oldToRGB(q));
            expectClose(back.GetPixelRGB96(x, y), p);
        }
}

TEST(BT601, ImageColourModelsGiveTheOldBitsBothWays)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(seededImage(img));
    TFImage original;
    ASSERT_NO_FATAL_FAILURE(seededImage(original));
    img.ConvertRGBtoYUV();
    ASSERT_EQ(img.ColorModel(), COLOR_YUV);
    std::vector<TYUV96Pixel> converted;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            converted.push_back(img.GetPixelYUV96(x, y));
            expectSameBits(converted.back(), oldToYUV(original.GetPixelRGB96(x, y)));
        }
    img.ConvertYUVtoRGB();
    ASSERT_EQ(img.ColorModel(), COLOR_RGB);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            expectSameBits(img.GetPixelRGB96(x, y), oldToRGB(converted[size_t(y) * kW + x]));
            expectClose(img.GetPixelRGB96(x, y), original.GetPixelRGB96(x, y));
        }
}
