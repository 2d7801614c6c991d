// Image statistics, histograms and the colour-model conversions.
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "core/HSI.h"
#include "core/Statistics.h"
#include "core/lab.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>

namespace {

void fillImage(TFImage &img, int w, int h, const TRGB96Pixel &p)
{
    ASSERT_TRUE(img.NewImage(w, h));
    for (int y = 0; y < h; ++y) {
        float *row = img.GetScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = p.Red;
            row[3 * x + 1] = p.Green;
            row[3 * x + 2] = p.Blue;
        }
    }
}

TImageStatistics filledRecord(float v)
{
    TImageStatistics s;
    for (auto &b : s.Bins)
        b = TStatisticsBin{v, v, v};
    s.RedMin = s.GreenMin = s.BlueMin = s.RedMax = s.GreenMax = s.BlueMax = v;
    s.RedMean = s.BlueMean = s.GreenMean = s.RedStdDev = s.BlueStdDev = s.GreenStdDev = v;
    return s;
}

} // namespace

TEST(Statistics, MeansAndDeviationsAgainstDirectSums)
{
    const int w = 37, h = 29;
    TFImage img;
    ASSERT_TRUE(img.NewImage(w, h));
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    double sum[3] = {}, sq[3] = {};
    float mn[3] = {2e32f, 2e32f, 2e32f}, mx[3] = {0, 0, 0};
    std::vector<float> all;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TRGB96Pixel p{d(gen), d(gen) * 0.5f, d(gen) + 1.0f};
            img.SetPixelRGB96(x, y, p);
            const float v[3] = {p.Red, p.Green, p.Blue};
            for (int c = 0; c < 3; ++c) {
                sum[c] += v[c];
                mn[c] = std::min(mn[c], v[c]);
                mx[c] = std::max(mx[c], v[c]);
                all.push_back(v[c]);
            }
        }
    const double n = double(w) * h;
    for (size_t i = 0; i < all.size(); ++i) {
        const double e = all[i] - sum[i % 3] / n;
        sq[i % 3] += e * e;
    }
    TImageStatistics s = filledRecord(-7.0f);
    CalculateImageStatistics(img, s);
    EXPECT_EQ(s.RedMin, mn[0]);
    EXPECT_EQ(s.GreenMin, mn[1]);
    EXPECT_EQ(s.BlueMin, mn[2]);
    EXPECT_EQ(s.RedMax, mx[0]);
    EXPECT_EQ(s.GreenMax, mx[1]);
    EXPECT_EQ(s.BlueMax, mx[2]);
    // The record keeps red, blue, green order; check each lands in its field.
    EXPECT_NEAR(s.RedMean, sum[0] / n, 1e-6);
    EXPECT_NEAR(s.GreenMean, sum[1] / n, 1e-6);
    EXPECT_NEAR(s.BlueMean, sum[2] / n, 1e-6);
    EXPECT_NEAR(s.RedStdDev, std::sqrt(sq[0] / n), 1e-6);
    EXPECT_NEAR(s.GreenStdDev, std::sqrt(sq[1] / n), 1e-6);
    EXPECT_NEAR(s.BlueStdDev, std::sqrt(sq[2] / n), 1e-6);
    EXPECT_EQ(s.Bins[17].Green, -7.0f); // bins untouched
}

TEST(Statistics, StartValuesShowThroughAndLargeImagesStayExact)
{
    // All-negative red reports maximum 0; green above 2.0E32 reports minimum
    // 2.0E32.
    TFImage img;
    fillImage(img, 4, 3, TRGB96Pixel{-0.5f, 3e32f, 0.25f});
    TImageStatistics s = filledRecord(1);
    CalculateImageStatistics(img, s);
    EXPECT_EQ(s.RedMax, 0.0f);
    EXPECT_EQ(s.RedMin, -0.5f);
    EXPECT_EQ(s.GreenMin, 2.0E32f);
    EXPECT_EQ(s.GreenMax, 3e32f);
    EXPECT_EQ(s.BlueMean, 0.25f);
    EXPECT_EQ(s.BlueStdDev, 0.0f);

    // 4 million values of 0.1: a float running sum drifts by percent; the
    // double sum gives 0.1.
    TFImage big;
    fillImage(big, 2000, 2000, TRGB96Pixel{0.1f, 0.1f, 0.1f});
    CalculateImageStatistics(big, s);
    EXPECT_NEAR(s.RedMean, 0.1, 1e-6);
    EXPECT_NEAR(s.GreenMean, 0.1, 1e-6);
    EXPECT_NEAR(s.BlueMean, 0.1, 1e-6);
    EXPECT_NEAR(s.RedStdDev, 0.0, 1e-6);
}

TEST(Statistics, EmptyImageGivesNaNMeans)
{
    TFImage empty;
    TImageStatistics s = filledRecord(3);
    oitest::LogCapture log;
    CalculateImageStatistics(empty, s);
    EXPECT_TRUE(std::isnan(s.RedMean) && std::isnan(s.GreenMean) && std::isnan(s.BlueMean));
    EXPECT_TRUE(std::isnan(s.RedStdDev) && std::isnan(s.BlueStdDev) && std::isnan(s.GreenStdDev));
    EXPECT_EQ(s.RedMin, 2.0E32f);
    EXPECT_EQ(s.BlueMax, 0.0f);
    CalculateImageHistogram(empty, s);
    EXPECT_EQ(s.Bins[0].Red, 0.0f);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(Statistics, ImageHistogramLevels)
{
    // Level Round(v x 255), halves to even: 0.5 -> 127.5 -> 128, 0.502 ->
    // 128, 1/255 -> 1; NaN and -0.2 in bin 0, 1.5 in bin 255.
    TFImage img;
    ASSERT_TRUE(img.NewImage(3, 2));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    img.SetPixelRGB96(0, 0, TRGB96Pixel{0.5f, 0.502f, 1.0f / 255.0f});
    img.SetPixelRGB96(1, 0, TRGB96Pixel{nan, -0.2f, 1.5f});
    img.SetPixelRGB96(2, 0, TRGB96Pixel{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0f});
    img.SetPixelRGB96(0, 1, TRGB96Pixel{0.0f, 0.0f, 0.0f});
    img.SetPixelRGB96(1, 1, TRGB96Pixel{2.0f / 255.0f, 0.5f, 0.5f});
    img.SetPixelRGB96(2, 1, TRGB96Pixel{0.5f / 255.0f, 1.5f / 255.0f, 2.5f / 255.0f});
    TImageStatistics s = filledRecord(9);
    CalculateImageHistogram(img, s);
    EXPECT_EQ(s.Bins[128].Red, 1.0f);   // 0.5
    EXPECT_EQ(s.Bins[128].Green, 2.0f); // 0.502 and 0.5
    EXPECT_EQ(s.Bins[1].Blue, 1.0f);    // 1/255
    EXPECT_EQ(s.Bins[0].Red, 3.0f);     // NaN, 0, 0.5/255 (0.5 rounds to 0)
    EXPECT_EQ(s.Bins[0].Green, 3.0f);   // -0.2, -inf, 0
    EXPECT_EQ(s.Bins[2].Green, 1.0f);   // 1.5/255 rounds to 2
    EXPECT_EQ(s.Bins[2].Blue, 1.0f);    // 2.5/255 rounds to 2
    EXPECT_EQ(s.Bins[255].Blue, 2.0f);  // 1.5 and 1.0
    EXPECT_EQ(s.Bins[255].Red, 1.0f);   // +inf
    EXPECT_EQ(s.Bins[2].Red, 1.0f);
    float total = 0;
    for (const auto &b : s.Bins)
        total += b.Red + b.Green + b.Blue;
    EXPECT_EQ(total, 18.0f);
    EXPECT_EQ(s.RedMin, 2.0E32f);
    EXPECT_EQ(s.GreenMax, 0.0f);
    EXPECT_EQ(s.BlueMean, 0.0f);
    EXPECT_EQ(s.RedStdDev, 9.0f); // untouched
}

TEST(Statistics, BitmapHistogram)
{
    auto red = oi::Bitmap24::create(10, 10);
    ASSERT_TRUE(red);
    red->fill(255, 0, 0);
    TImageStatistics s = filledRecord(5);
    CalculateBitmapHistogram(*red, s);
    EXPECT_EQ(s.Bins[255].Red, 100.0f);
    EXPECT_EQ(s.Bins[0].Green, 100.0f);
    EXPECT_EQ(s.Bins[0].Blue, 100.0f);
    EXPECT_EQ(s.Bins[0].Red, 0.0f);
    EXPECT_EQ(s.RedMax, 100.0f);
    EXPECT_EQ(s.GreenMax, 100.0f);
    EXPECT_EQ(s.BlueMax, 100.0f);
    EXPECT_EQ(s.RedMin, 2.0E32f);
    EXPECT_EQ(s.GreenMean, 0.0f);
    EXPECT_EQ(s.GreenStdDev, 5.0f);

    // 16,800,000 pixels in one bin: beyond what a float counter can reach
    // by adding 1 (16,777,216), exact with 64-bit counts.
    auto big = oi::Bitmap24::create(4200, 4000);
    ASSERT_TRUE(big);
    big->fill(10, 20, 30);
    CalculateBitmapHistogram(*big, s);
    EXPECT_EQ(s.Bins[10].Red, 16800000.0f);
    EXPECT_EQ(s.Bins[20].Green, 16800000.0f);
    EXPECT_EQ(s.Bins[30].Blue, 16800000.0f);
    EXPECT_EQ(s.RedMax, 16800000.0f);
}

TEST(ColorModels, HSVAndHSLAgainstAnIndependentTable)
{
    // Hue (degrees), HSV saturation, HSL lightness and saturation of each
    // colour, from Python's colorsys.
    struct Row { double r, g, b, h, sv, l, sl; };
    const Row rows[] = {
        {0.2, 0.5, 0.8, 210, 0.75, 0.5, 0.6},
        {0.9, 0.1, 0.05, 3.52941176470588, 0.944444444444444, 0.475, 0.894736842105263},
        {0.3, 0.3, 0.7, 240, 0.571428571428571, 0.5, 0.4},
        {0.6, 0.9, 0.2, 85.7142857142857, 0.777777777777778, 0.55, 0.777777777777778},
        {1.0, 0.0, 0.5, 330, 1, 0.5, 1},
        {0.75, 0.25, 0.25, 0, 0.666666666666667, 0.5, 0.5},
        {0.1, 0.8, 0.8, 180, 0.875, 0.45, 0.777777777777778},
    };
    for (const Row &c : rows) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        double H, S, V;
        RGBToHSV(c.r * 255, c.g * 255, c.b * 255, H, S, V);
        EXPECT_NEAR(H, c.h, 1e-9);
        EXPECT_NEAR(S, c.sv, 1e-12);
        EXPECT_NEAR(V, std::max({c.r, c.g, c.b}), 1e-12);
        double R, G, B;
        HSVToRGB(H, S, V, R, G, B);
        EXPECT_NEAR(R, c.r, 1e-12);
        EXPECT_NEAR(G, c.g, 1e-12);
        EXPECT_NEAR(B, c.b, 1e-12);

        double L, SL;
        RGBToHSL(c.r, c.g, c.b, H, L, SL);
        EXPECT_NEAR(H, c.h, 1e-9);
        EXPECT_NEAR(L, c.l, 1e-12);
        EXPECT_NEAR(SL, c.sl, 1e-12);
        HSLToRGB(H, L, SL, R, G, B);
        EXPECT_NEAR(R, c.r, 1e-12);
        EXPECT_NEAR(G, c.g, 1e-12);
        EXPECT_NEAR(B, c.b, 1e-12);
    }
}

TEST(ColorModels, EdgeCases)
{
    double H, S, V, R, G, B, L;
    RGBToHSV(255, 0, 0, H, S, V);
    EXPECT_EQ(H, 0);
    EXPECT_EQ(S, 1);
    EXPECT_EQ(V, 1);
    RGBToHSV(0, 0, 255, H, S, V);
    EXPECT_EQ(H, 240);
    RGBToHSV(128, 128, 128, H, S, V);
    EXPECT_EQ(S, 0);
    EXPECT_TRUE(std::isnan(H));
    EXPECT_EQ(std::bit_cast<uint64_t>(H), UINT64_C(0x7FFFFFFFFFFFFFFF));
    EXPECT_EQ(V, 128.0 / 255.0);
    HSVToRGB(H, S, V, R, G, B);
    EXPECT_TRUE(R == V && G == V && B == V);

    RGBToHSL(1, 0.5, 0, H, L, S);
    EXPECT_EQ(L, 0.5);
    EXPECT_EQ(S, 1);
    EXPECT_EQ(H, 30);
    RGBToHSL(0.4, 0.4, 0.4, H, L, S);
    EXPECT_TRUE(std::isnan(H));
    EXPECT_EQ(S, 0);

    // Where nothing would be written: grey. A defined hue with S = 0, a hue
    // outside the six sectors; an undefined hue with S != 0 gives NaN and is
    // never turned into an integer.
    HSVToRGB(75, 0, 0.3, R, G, B);
    EXPECT_TRUE(R == 0.3 && G == 0.3 && B == 0.3);
    HSVToRGB(400, 0.5, 0.6, R, G, B);
    EXPECT_TRUE(R == 0.6 && G == 0.6 && B == 0.6);
    HSVToRGB(-1e300, 0.5, 0.6, R, G, B);
    EXPECT_TRUE(R == 0.6 && G == 0.6 && B == 0.6);
    HSVToRGB(360, 1, 1, R, G, B); // 360 is 0
    EXPECT_TRUE(R == 1 && G == 0 && B == 0);
    HSVToRGB(std::numeric_limits<double>::quiet_NaN(), 0.5, 0.6, R, G, B);
    EXPECT_TRUE(std::isnan(R) && std::isnan(G) && std::isnan(B));
    HSLToRGB(75, 0.4, 0, R, G, B);
    EXPECT_TRUE(R == 0.4 && G == 0.4 && B == 0.4);

    // One wrap only.
    EXPECT_EQ(HueToChannel(0.2, 0.8, -10), 0.2);  // 350
    EXPECT_NEAR(HueToChannel(0.2, 0.8, 370), 0.3, 1e-15); // 10
    EXPECT_EQ(HueToChannel(0.2, 0.8, 120), 0.8);
    EXPECT_NEAR(HueToChannel(0.2, 0.8, 210), 0.5, 1e-15);
    EXPECT_EQ(HueToChannel(0.2, 0.8, -400), 0.2 + (0.8 - 0.2) * -40 / 60); // -40 < 60
}

TEST(ColorModels, LabAgainstAReferenceComputedInPython)
{
    struct Row { double r, g, b, L, a, bb; };
    const Row rows[] = {
        {1, 1, 1, 100, 0.0052552394307348, -0.0103977760701923},
        {0.2, 0.5, 0.8, 52.2910529209212, 2.78706334534101, -46.2661036522861},
        {0.9, 0.1, 0.05, 48.9039159063928, 71.440558876739, 58.9463468794985},
        {0.01, 0.02, 0.0, 1.1486909876161, -1.37610383684301, 1.69520812396293},
    };
    for (const Row &c : rows) {
        double L, a, b;
        RGBToLab(c.r, c.g, c.b, L, a, b);
        EXPECT_NEAR(L, c.L, 1e-10);
        EXPECT_NEAR(a, c.a, 1e-10);
        EXPECT_NEAR(b, c.bb, 1e-10);
    }
    struct Back { double L, a, b, r, g, bl; };
    const Back back[] = {
        {50, 20, -30, 0.496351382371711, 0.429281911047347, 0.666759023048822},
        {5, 0, 0, 0.0660306415571749, 0.0660343539824612, 0.0660221712873433},
        {90, -80, 60, 0.154921271338791, 1.0205182775826, 0.400402724225686}, // not clamped
    };
    for (const Back &c : back) {
        double R, G, B;
        LabToRGB(c.L, c.a, c.b, R, G, B);
        EXPECT_NEAR(R, c.r, 1e-10);
        EXPECT_NEAR(G, c.g, 1e-10);
        EXPECT_NEAR(B, c.bl, 1e-10);
    }
    // The 0.333 exponent keeps the round trip from closing exactly.
    double L, a, b, R, G, B;
    RGBToLab(0.2, 0.5, 0.8, L, a, b);
    LabToRGB(L, a, b, R, G, B);
    EXPECT_NEAR(R, 0.2, 0.01);
    EXPECT_NE(R, 0.2);
    // A negative f cubes to a negative value, no error.
    LabToRGB(-40, 0, 0, R, G, B);
    EXPECT_LT(R, 0);
}
