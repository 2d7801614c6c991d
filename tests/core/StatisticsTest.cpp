// Histogram and statistics against values worked out by hand or computed
// another way in the test (long double sums over the generated values).
#include "core/FImage.h"
#include "core/Statistics.h"
#include "common/ImageFill.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

using oitest::fillImage;

TImageStatistics poisoned()
{
    TImageStatistics s;
    for (auto &b : s.Bins)
        b[0] = b[1] = b[2] = -7.0f;
    s.RedMin = s.GreenMin = s.BlueMin = s.RedMax = s.GreenMax = s.BlueMax = -7.0f;
    s.RedMean = s.GreenMean = s.BlueMean = s.RedStdDev = s.GreenStdDev = s.BlueStdDev = -7.0f;
    return s;
}

} // namespace

TEST(Statistics, HistogramBinsRoundHalfToEvenAndStayInRange)
{
    TFImage img;
    const float values[] = {0.5f, 0.502f, 1.0f / 255.0f, 0.0f, 1.0f, -0.3f, 7.0f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    const int expected[] = {128, 128, 1, 0, 255, 0, 255, 0, 255};
    const int n = static_cast<int>(std::size(values));
    fillImage(img, n, 1, [&](int x, int) { return TRGB96Pixel{values[x], 0.25f, 0.75f}; });
    TImageStatistics s = poisoned();
    CalculateImageHistogram(img, s);
    float red[256] = {};
    for (int i = 0; i < n; ++i)
        red[expected[i]] += 1.0f;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(s.Bins[i][0], red[i]) << i;
        EXPECT_EQ(s.Bins[i][1], i == 64 ? n : 0) << i;  // 63.75 -> 64
        EXPECT_EQ(s.Bins[i][2], i == 191 ? n : 0) << i; // 191.25 -> 191
    }
    EXPECT_EQ(s.RedMin, 2.0E32f);
    EXPECT_EQ(s.BlueMax, 0.0f);
    EXPECT_EQ(s.GreenMean, 0.0f);
    EXPECT_EQ(s.RedStdDev, -7.0f); // untouched
}

TEST(Statistics, MinMaxMeanAndPopulationDeviation)
{
    TFImage img;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    const int w = 37, h = 23;
    std::vector<TRGB96Pixel> px(w * h);
    for (auto &p : px)
        p = {d(rng), d(rng) * 0.5f, d(rng) * 2.0f - 0.5f};
    fillImage(img, w, h, [&](int x, int y) { return px[y * w + x]; });
    TImageStatistics s = poisoned();
    CalculateImageStatistics(img, s);

    long double sum[3] = {}, sq[3] = {};
    float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {0, 0, 0};
    for (const auto &p : px) {
        const float v[3] = {p.Red, p.Green, p.Blue};
        for (int c = 0; c < 3; ++c) {
            sum[c] += v[c];
            mn[c] = std::min(mn[c], v[c]);
            mx[c] = std::max(mx[c], v[c]);
        }
    }
    long double mean[3];
    for (int c = 0; c < 3; ++c)
        mean[c] = sum[c] / (w * h);
    for (const auto &p : px) {
        const float v[3] = {p.Red, p.Green, p.Blue};
        for (int c = 0; c < 3; ++c)
            sq[c] += (v[c] - mean[c]) * (v[c] - mean[c]);
    }
    EXPECT_EQ(s.RedMin, mn[0]);
    EXPECT_EQ(s.GreenMin, mn[1]);
    EXPECT_EQ(s.BlueMin, mn[2]);
    EXPECT_EQ(s.RedMax, mx[0]);
    EXPECT_EQ(s.GreenMax, mx[1]);
    EXPECT_EQ(s.BlueMax, mx[2]);
    EXPECT_NEAR(s.RedMean, static_cast<double>(mean[0]), 1e-6);
    EXPECT_NEAR(s.GreenMean, static_cast<double>(mean[1]), 1e-6);
    EXPECT_NEAR(s.BlueMean, static_cast<double>(mean[2]), 1e-6);
    EXPECT_NEAR(s.RedStdDev, std::sqrt(static_cast<double>(sq[0] / (w * h))), 1e-6);
    EXPECT_NEAR(s.GreenStdDev, std::sqrt(static_cast<double>(sq[1] / (w * h))), 1e-6);
    EXPECT_NEAR(s.BlueStdDev, std::sqrt(static_cast<double>(sq[2] / (w * h))), 1e-6);
    EXPECT_EQ(s.Bins[5][1], -7.0f); // bins untouched
}

TEST(Statistics, NegativeChannelsReportMaximumZeroAndHugeOnesMinimumTwoE32)
{
    TFImage img;
    fillImage(img, 3, 2, [](int x, int) { return TRGB96Pixel{-0.5f - x, 3e32f + x * 1e31f, 0.25f}; });
    TImageStatistics s = poisoned();
    CalculateImageStatistics(img, s);
    EXPECT_EQ(s.RedMax, 0.0f);
    EXPECT_EQ(s.RedMin, -2.5f);
    EXPECT_EQ(s.GreenMin, 2.0E32f);
    EXPECT_EQ(s.BlueStdDev, 0.0f);
    EXPECT_EQ(s.BlueMean, 0.25f);
}

TEST(Statistics, LargeUniformImageCountsEveryPixel)
{
    // More pixels than a float can count one by one (2^24).
    TFImage img;
    const int w = 4096, h = 4097; // 2^24 + 4096 pixels
    ASSERT_TRUE(img.NewImage(w, h)); // all zero
    TImageStatistics s = poisoned();
    CalculateImageHistogram(img, s);
    EXPECT_EQ(s.Bins[0][0], static_cast<float>(w * h));
    CalculateImageStatistics(img, s);
    EXPECT_EQ(s.RedMean, 0.0f);
}

TEST(Statistics, BitmapHistogramOfPureRed)
{
    auto b = oi::Bitmap24::create(10, 10);
    b->fill(255, 0, 0);
    TImageStatistics s = poisoned();
    CalculateBitmapHistogram(*b, s);
    EXPECT_EQ(s.Bins[255][0], 100.0f);
    EXPECT_EQ(s.Bins[0][1], 100.0f);
    EXPECT_EQ(s.Bins[0][2], 100.0f);
    EXPECT_EQ(s.Bins[0][0], 0.0f);
    EXPECT_EQ(s.RedMax, 100.0f);
    EXPECT_EQ(s.GreenMax, 100.0f);
    EXPECT_EQ(s.BlueMax, 100.0f);
    EXPECT_EQ(s.RedMin, 2.0E32f);
    EXPECT_EQ(s.BlueMean, 0.0f);
    EXPECT_EQ(s.GreenStdDev, -7.0f);
}

TEST(Statistics, EmptyImageGivesNaNMeansWithoutFaults)
{
    TFImage img;
    TImageStatistics s = poisoned();
    CalculateImageStatistics(img, s);
    EXPECT_TRUE(std::isnan(s.RedMean));
    EXPECT_TRUE(std::isnan(s.GreenStdDev));
    EXPECT_EQ(s.RedMin, 2.0E32f);
    EXPECT_EQ(s.RedMax, 0.0f);
    CalculateImageHistogram(img, s);
    EXPECT_EQ(s.Bins[0][0], 0.0f);
}

TEST(Statistics, MeanOfManyEqualValuesStaysExact)
{
    // 4 million values of 0.1: a float running sum drifts by percent; the
    // double sum gives 0.1.
    TFImage img;
    fillImage(img, 2000, 2000, [](int, int) { return TRGB96Pixel{0.1f, 0.1f, 0.1f}; });
    TImageStatistics s = poisoned();
    CalculateImageStatistics(img, s);
    EXPECT_NEAR(s.RedMean, 0.1, 1e-6);
    EXPECT_NEAR(s.GreenMean, 0.1, 1e-6);
    EXPECT_NEAR(s.BlueMean, 0.1, 1e-6);
    EXPECT_NEAR(s.GreenStdDev, 0.0, 1e-6);
}

TEST(Statistics, BitmapBinBeyondAFloatCounter)
{
    // 16,800,000 pixels in one bin: beyond what a float counter reaches by
    // adding 1 (16,777,216).
    auto big = oi::Bitmap24::create(4200, 4000);
    ASSERT_TRUE(big);
    big->fill(10, 20, 30);
    TImageStatistics s = poisoned();
    CalculateBitmapHistogram(*big, s);
    EXPECT_EQ(s.Bins[10][0], 16800000.0f);
    EXPECT_EQ(s.Bins[20][1], 16800000.0f);
    EXPECT_EQ(s.Bins[30][2], 16800000.0f);
    EXPECT_EQ(s.RedMax, 16800000.0f);
}
