/*
 * Pins down the conversions from floating point to integers: ties go to the even neighbour, values
 * out of range saturate, and NaN ends at zero or at the lower bound. Tables cover the special
 * cases, while the byte conversion is also swept against std::nearbyint, which rounds ties to even
 * in the default rounding mode.
 */
#include "platform/Rounding.h"
#include <gtest/gtest.h>
#include <limits>

TEST(Rounding, HalfToEven)
{
    // 2.5 lies midway between 2 and 3 and goes to the even 2, while 3.5 goes up to 4; 1e30 is
    // beyond 64 bits and saturates.
    struct { double in; int64_t out; } cases[] = {{2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {0.49999, 0}, {1e30, INT64_MAX}};
    for (auto c : cases)
        EXPECT_EQ(oi::roundHalfEven(c.in), c.out) << c.in;
    EXPECT_EQ(oi::roundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(Rounding, UnitToByteMatchesRenderer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 0.5 scales to 127.5, a tie that goes to the even 128.
    struct { float in; int out; } cases[] = {{0.5f, 128}, {1.2f, 255}, {-0.1f, 0}, {nan, 0}, {inf, 255}, {0.0f, 0}, {1.0f, 255}};
    for (auto c : cases)
        EXPECT_EQ(oi::unitToByte(c.in), c.out) << c.in;
    // Exact single products 2.5 and 3.5 round to even.
    EXPECT_EQ(oi::levelToByte(2.5f), 2);
    EXPECT_EQ(oi::levelToByte(3.5f), 4);
}

TEST(Rounding, SaturatingAndNaNSafeIntegers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2147483646.5 is a tie just inside the range: it must round to the even 2147483646 and not
    // saturate.
    struct { double in; int32_t out; } cases[] = {{2.5, 2}, {-2.5, -2}, {1e12, INT32_MAX}, {-1e12, INT32_MIN},
                                                 {inf, INT32_MAX}, {-inf, INT32_MIN}, {nan, 0}, {2147483646.5, 2147483646}};
    for (auto c : cases)
        EXPECT_EQ(oi::roundHalfEven32(c.in), c.out) << c.in;
    EXPECT_EQ(oi::roundHalfEven(-inf), INT64_MIN);
    EXPECT_EQ(oi::roundHalfEven(-2.5), -2);
}

TEST(Rounding, ByteConversionAgreesWithNearbyintEverywhere)
{
    // Every half step and a dense sweep of the byte range, against the
    // library's own round-to-nearest-even.
    for (int k = -20; k <= 2 * 260; ++k) {
        // Halves are exact in a float, so v runs from -10 to 260 with true ties and passes both
        // ends of the byte range.
        const float v = k * 0.5f;
        const int want = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(std::nearbyint(v));
        ASSERT_EQ(oi::levelToByte(v), want) << v;
    }
    // Steps of about 0.0037 give some 70,000 values, most of them not ties.
    for (float v = -3.0f; v < 258.0f; v = std::nextafter(v + 0.0037f, 300.0f)) {
        const int want = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(std::nearbyint(v));
        ASSERT_EQ(oi::levelToByte(v), want) << v;
    }
    // Just below and above each half.
    for (int k = 0; k < 255; ++k) {
        // For k = 0 the float just below 0.5 must give 0; adding 0.5 and truncating would fail, as
        // that sum rounds to 1.0 in single precision.
        const float h = k + 0.5f;
        EXPECT_EQ(oi::levelToByte(std::nextafter(h, 0.0f)), k);
        EXPECT_EQ(oi::levelToByte(std::nextafter(h, 300.0f)), k + 1);
    }
}

TEST(Rounding, WordConversionAndClamps)
{
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    struct { double in; int out; } words[] = {{0.5, 0}, {1.5, 2}, {65534.5, 65534}, {70000, 65535}, {-3, 0},
                                             {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (auto c : words)
        EXPECT_EQ(oi::levelToWord(c.in), c.out) << c.in;
    EXPECT_EQ(oi::unitToWord(1.0f), 65535);
    EXPECT_EQ(oi::unitToWord(0.5f), 32768); // 32767.5 to even
    EXPECT_EQ(oi::unitToWord(nanf), 0);
    EXPECT_EQ(oi::unitToWord(2.0f), 65535);

    // Comparisons with NaN are false, so the result depends on how the clamp orders its tests; the
    // lower bound is required.
    EXPECT_EQ(oi::clamp01(nanf), 0.0f);
    EXPECT_EQ(oi::clamp01(-0.5f), 0.0f);
    EXPECT_EQ(oi::clamp01(1.5f), 1.0f);
    EXPECT_EQ(oi::clamp01(0.25f), 0.25f);
    EXPECT_EQ(oi::clampNaNLow(std::numeric_limits<double>::quiet_NaN(), 3.0, 9.0), 3.0);
    EXPECT_EQ(oi::clampNaNLow(12, 0, 10), 10);
    EXPECT_EQ(oi::clampNaNLow(-std::numeric_limits<float>::infinity(), -1.0f, 1.0f), -1.0f);
}
