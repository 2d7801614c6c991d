// Pixel math's function against the formulas evaluated in double.
#include "tools/filters/PixelMathThread.h"
#include "platform/Rounding.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// The rule written out in double: the function, stored as Single, then
// above 1 -> 1, below 0 (or NaN) -> 0.
float oracle(TPixelMathType t, double c, double v)
{
    if (t == pmDivide && v == 0.0)
        v = 1.0;
    double r = 0.0;
    switch (t) {
    case pmAdd: r = c + v; break;
    case pmSubtract: r = c - v; break;
    case pmMultiply: r = c * v; break;
    case pmDivide: r = c / v; break;
    case pmLog: r = std::log((c <= 0.0 ? 0.0001 : c) + 1.0) * v; break;
    case pmSquareRoot: r = c < 0.0 ? 0.0 : std::sqrt(c); break;
    }
    const float s = static_cast<float>(r);
    return s > 1.0f ? 1.0f : (s >= 0.0f ? s : 0.0f);
}

float run(TPixelMathType t, float c, float v) { return PixelMathChannel(t, c, PixelMathRunValue(t, v)); }

} // namespace

TEST(PixelMath, EdgeCases)
{
    struct Case
    {
        TPixelMathType Type;
        float Channel, Value, Expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {pmDivide, 0.37f, 0.0f, 0.37f},                       // divide by 0 leaves the pixel
        {pmLog, 0.0f, 1.0f, float(std::log(1.0001))},          // 0 -> about 0.0001
        {pmLog, 1.0f, 1.0f, float(std::log(2.0))},             // 1 -> ln 2
        {pmLog, -3.0f, 1.0f, float(std::log(1.0001))},
        {pmSubtract, 0.3f, 0.5f, 0.0f},
        {pmAdd, 0.8f, 0.5f, 1.0f},
        {pmSquareRoot, 0.25f, 123.0f, 0.5f},                   // the value is not used
        {pmSquareRoot, -0.25f, 0.0f, 0.0f},                    // a negative channel gives 0, not NaN
        {pmAdd, nan, 0.5f, 0.0f},
        {pmMultiply, nan, 2.0f, 0.0f},
        {pmSquareRoot, nan, 0.0f, 0.0f},
        {pmLog, nan, 1.0f, 0.0f},
        {pmAdd, inf, 0.0f, 1.0f},
        {pmAdd, -inf, 0.0f, 0.0f},
        {pmMultiply, 0.5f, 2e32f, 1.0f},
        {pmMultiply, 0.0f, 2e32f, 0.0f},
        {pmDivide, 1.0f, 2e32f, float(1.0 / double(2e32f))},
        {pmMultiply, 2.0f, 0.25f, 0.5f},                       // float files keep values above 1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.Type << " channel " << c.Channel << " value " << c.Value);
        EXPECT_EQ(run(c.Type, c.Channel, c.Value), c.Expected);
    }
    // Byte 0 in the preview for NaN and for Log's 0.0001.
    EXPECT_EQ(oi::unitToByte(run(pmAdd, nan, 0.1f)), 0);
    EXPECT_EQ(oi::unitToByte(run(pmLog, 0.0f, 1.0f)), 0);
    // The run's value is local: the handed-over 0 stays 0.
    EXPECT_EQ(PixelMathRunValue(pmDivide, 0.0f), 1.0f);
    EXPECT_EQ(PixelMathRunValue(pmMultiply, 0.0f), 0.0f);
}

TEST(PixelMath, AgreesWithTheFormulasInDouble)
{
    const float channels[] = {-0.5f, -0.0f, 0.0f, 1e-6f, 0.1f, 0.25f, 0.5f, 0.77f, 1.0f, 1.5f, 3.0f};
    const float values[] = {0.0f, 0.05f, 0.5f, 1.0f, 2.0f, 7.25f, 1000.0f};
    for (int t = pmAdd; t <= pmSquareRoot; ++t)
        for (float c : channels)
            for (float v : values) {
                const auto type = static_cast<TPixelMathType>(t);
                ASSERT_EQ(run(type, c, v), oracle(type, c, v)) << t << " " << c << " " << v;
                const TRGB96Pixel p = PixelMathPixel(type, TRGB96Pixel{c, 0.5f, 0.25f}, PixelMathRunValue(type, v));
                ASSERT_EQ(p.Green, oracle(type, 0.5, v));
                ASSERT_EQ(p.Blue, oracle(type, 0.25, v));
            }
}
