#include "platform/Rounding.h"
#include <gtest/gtest.h>
#include <limits>

TEST(Rounding, HalfToEven)
{
    struct { double in; int64_t out; } cases[] = {{2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {0.49999, 0}, {1e30, INT64_MAX}};
    for (auto c : cases)
        EXPECT_EQ(oi::roundHalfEven(c.in), c.out) << c.in;
    EXPECT_EQ(oi::roundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(Rounding, UnitToByteMatchesRenderer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct { float in; int out; } cases[] = {{0.5f, 128}, {1.2f, 255}, {-0.1f, 0}, {nan, 0}, {inf, 255}, {0.0f, 0}, {1.0f, 255}};
    for (auto c : cases)
        EXPECT_EQ(oi::unitToByte(c.in), c.out) << c.in;
    // Exact single products 2.5 and 3.5 round to even.
    EXPECT_EQ(oi::levelToByte(2.5f), 2);
    EXPECT_EQ(oi::levelToByte(3.5f), 4);
}
