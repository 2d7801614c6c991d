/*
 * Exercises the colour to grey conversions, from the two with fixed weights to SmartDecolor, which
 * returns the red, green and blue weights it chose for the picture. The building blocks are also
 * tested alone: the weight candidates, the filter that admits colour pairs, and the energy that
 * scores a candidate against the collected pairs. Most tests fill a picture from a function of x
 * and y, convert it in place and read single pixels back.
 */
#include "core/FImage.h"
#include "tools/filters/Decolorize.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

void fill(TFImage &img, int w, int h, const std::function<TRGB96Pixel(int, int)> &f)
{
    ASSERT_TRUE(img.NewImage(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetPixelRGB96(x, y, f(x, y));
}

// Red may be off by the tolerance, but green and blue must equal red exactly, so a conversion has
// to compute one grey and store it three times.
void expectGrey(const TFImage &img, int x, int y, float g, float tol = 1e-6f)
{
    const TRGB96Pixel p = img.GetPixelRGB96(x, y);
    EXPECT_NEAR(p.Red, g, tol);
    EXPECT_EQ(p.Red, p.Green);
    EXPECT_EQ(p.Red, p.Blue);
}

} // namespace

TEST(Decolorize, MeanAndLuminanceOfKnownColours)
{
    // The mean weighs each channel 0.33, not a third, so white gives 0.99. The last case leaves
    // the 0..1 range: 0.33 * (2 - 1 + 0.5) = 0.495, and its luminance, about -0.254, must stay
    // negative.
    struct Case { TRGB96Pixel in; float mean; float lum; } cases[] = {
        {{1, 1, 1}, 0.99f, 1.0f},
        {{1, 0, 0}, 0.33f, 0.2126f},
        {{0, 1, 0}, 0.33f, 0.7152f},
        {{0, 0, 1}, 0.33f, 0.0722f},
        {{2, -1, 0.5f}, 0.495f, 0.2126f * 2 - 0.7152f + 0.0361f}, // no clamping
    };
    for (const Case &c : cases) {
        TFImage a, b;
        fill(a, 3, 2, [&](int, int) { return c.in; });
        fill(b, 3, 2, [&](int, int) { return c.in; });
        ConvertToGrayMean(a);
        ConvertToGrayLuminance(b);
        expectGrey(a, 2, 1, c.mean);
        expectGrey(b, 2, 1, c.lum);
    }
}

TEST(Decolorize, SixtySixCandidatesInOrder)
{
    const auto c = BuildWeightCandidates();
    ASSERT_EQ(c.size(), 66u);
    EXPECT_FLOAT_EQ(c[0].Red, 1.0f);
    EXPECT_FLOAT_EQ(c[1].Red, 0.9f);
    EXPECT_FLOAT_EQ(c[1].Green, 0.1f);
    EXPECT_FLOAT_EQ(c[10].Green, 1.0f); // (0, 1, 0) closes the first block
    EXPECT_FLOAT_EQ(c[11].Red, 0.9f);   // then (0.9, 0, 0.1)
    EXPECT_FLOAT_EQ(c[11].Blue, 0.1f);
    EXPECT_FLOAT_EQ(c[65].Blue, 1.0f);
    for (const auto &w : c)
        EXPECT_NEAR(w.Red + w.Green + w.Blue, 1.0f, 1e-6f);
}

// Equal pixels have no contrast to preserve, so the result is the first candidate, (1, 0, 0). Size
// 1 is the edge case with no second pixel to pair.
TEST(Decolorize, UniformImageBecomesItsRedChannel)
{
    for (int size : {1, 7, 200}) {
        TFImage img;
        fill(img, size, size, [](int, int) { return TRGB96Pixel{0.3f, 0.6f, 0.9f}; });
        const TRGB96Pixel w = SmartDecolor(img, 42u);
        EXPECT_EQ(w.Red, 1.0f);
        expectGrey(img, size - 1, size - 1, 0.3f);
    }
}

TEST(Decolorize, NaNPairsAreNeverKept)
{
    std::vector<TRGB96Pixel> d;
    std::vector<float> c;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AddColorContrastPair({nan, 0, 0}, {0, 0, 0}, d, c);
    AddColorContrastPair({0.01f, 0, 0}, {0, 0, 0}, d, c); // below 0.05
    EXPECT_TRUE(c.empty());
    AddColorContrastPair({1, 0, 0}, {0, 0, 0}, d, c);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c[0], 1.0f / 1.41f, 1e-6f);

    TFImage img;
    // The even columns all hold one colour and give no contrast; pairs with an odd column are NaN.
    // NaN times any weight, even 0, stays NaN, so pixel (1, 0) tests the clamp whichever weights
    // win.
    fill(img, 10, 10, [&](int x, int) { return TRGB96Pixel{x % 2 ? nan : 0.5f, 0.2f, 0.1f}; });
    SmartDecolor(img, 1u);
    const TRGB96Pixel p = img.GetPixelRGB96(1, 0);
    EXPECT_EQ(p.Red, 0.0f) << "NaN is clamped to the low end";
}

TEST(Decolorize, EnergiesMatchAPlainReference)
{
    TFImage img;
    fill(img, 90, 70, [](int x, int y) {
        return TRGB96Pixel{float((x * 7) % 13) / 12.0f, float((y * 5) % 11) / 10.0f, float((x + y) % 9) / 8.0f};
    });
    std::mt19937 rng(7);
    const TDecolorPairs pairs = CollectColorContrastPairs(img, rng);
    ASSERT_GT(pairs.Contrasts.size(), 1000u);
    for (const TRGB96Pixel &w : BuildWeightCandidates()) {
        long double sum = 0;
        for (size_t k = 0; k < pairs.Contrasts.size(); ++k) {
            const auto &d = pairs.Differences[k];
            const long double l = (long double)w.Red * d.Red + (long double)w.Green * d.Green + (long double)w.Blue * d.Blue;
            // A pair scores best when the grey difference l equals plus or minus its contrast.
            // With contrast 0.5, l = 0.5 makes b = 0 and the log about 0, while l = 0 gives about
            // -99.3.
            const long double a = (l + pairs.Contrasts[k]) / 0.05L, b = (l - pairs.Contrasts[k]) / 0.05L;
            sum += std::log(std::exp(-a * a) + std::exp(-b * b));
        }
        const long double ref = sum / (pairs.Contrasts.size() + 1);
        const double e = DecolorEnergy(w, pairs);
        // If both exponentials underflow to 0 the log is minus infinity, and a difference of
        // infinities is NaN, which EXPECT_NEAR cannot accept.
        if (std::isinf(static_cast<double>(ref)))
            EXPECT_TRUE(std::isinf(e));
        else
            EXPECT_NEAR(e, static_cast<double>(ref), 1e-6 * std::fabs(static_cast<double>(ref)) + 1e-9);
    }
}

TEST(Decolorize, EqualLuminancePatchesStayApart)
{
    // Red and green of the same luma become one grey under the luminance
    // conversion; the contrast-aware one keeps them apart.
    const float red = 0.7152f / 0.2126f * 0.1f; // luminance 0.0715
    TFImage img;
    fill(img, 64, 64, [&](int x, int) { return x < 32 ? TRGB96Pixel{std::min(red, 1.0f), 0, 0} : TRGB96Pixel{0, 0.1f, 0}; });
    SmartDecolor(img, 3u);
    const float a = img.GetPixelRGB96(5, 5).Red, b = img.GetPixelRGB96(60, 5).Red;
    // The gap is about 0.336 times the red weight minus 0.1 times the green weight. Pure green
    // would reach just 0.1, so passing needs a weighting that favours red.
    EXPECT_GT(std::fabs(a - b), 0.1f);
}

TEST(Decolorize, EmptyImageDoesNothing)
{
    TFImage img;
    ConvertToGrayMean(img);
    ConvertToGrayLuminance(img);
    const TRGB96Pixel w = SmartDecolor(img, 1u);
    EXPECT_EQ(w.Red, 1.0f);
}
