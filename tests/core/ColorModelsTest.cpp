// HSV, HSL and Lab conversions against Python's colorsys and a reference of
// the Lab formulas computed in Python.
#include "core/HSI.h"
#include "core/lab.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// The values computed on the way out, not those of the table, go back to RGB, so the two
// directions must also agree with each other.
TEST(ColorModels, HSVAndHSLAgainstAnIndependentTable)
{
    // Hue (degrees), HSV saturation, HSL lightness and saturation of each
    // colour, from Python's colorsys.
    struct Row { double r, g, b, h, sv, l, sl; };
    // For 0.2, 0.5, 0.8 the spread is 0.6: HSV saturation is 0.6 / 0.8 = 0.75, lightness (0.8 +
    // 0.2) / 2 = 0.5 and hue 240 - 30 = 210. The row 1, 0, 0.5 has a raw hue of -30, which must
    // wrap to 330.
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
        // RGBToHSV takes channels from 0 to 255, but HSVToRGB returns them from 0 to 1, and the
        // HSL pair uses 0 to 1 both ways.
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
        // Lightness comes before saturation here. All are doubles, so swapped arguments would
        // still compile.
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
    // isnan accepts any NaN; this line fixes the exact bits, with the sign clear and all others
    // set.
    EXPECT_EQ(std::bit_cast<uint64_t>(H), UINT64_C(0x7FFFFFFFFFFFFFFF));
    EXPECT_EQ(V, 128.0 / 255.0);
    // The undefined hue of the grey goes straight back in, and S = 0 has to make it irrelevant.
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
    // 360 counts as 0, but 400 is not reduced to 40: it gives grey at V. The -1e300 below fits no
    // integer type, so a plain cast to a sector number would be undefined.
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
    // The channel climbs over the first 60 degrees: 0.2 + 0.6 * 10 / 60 = 0.3.
    EXPECT_NEAR(HueToChannel(0.2, 0.8, 370), 0.3, 1e-15); // 10
    EXPECT_EQ(HueToChannel(0.2, 0.8, 120), 0.8);
    // On the falling side, 0.2 + 0.6 * (240 - 210) / 60 = 0.5.
    EXPECT_NEAR(HueToChannel(0.2, 0.8, 210), 0.5, 1e-15);
    // One wrap leaves -40, which is treated as part of the climb and gives -0.2, below the low
    // value. The result stays between low and high only for hues that one wrap brings into range.
    EXPECT_EQ(HueToChannel(0.2, 0.8, -400), 0.2 + (0.8 - 0.2) * -40 / 60); // -40 < 60
}

TEST(ColorModels, LabAgainstAReferenceComputedInPython)
{
    struct Row { double r, g, b, L, a, bb; };
    // White does not give exactly 0 for a and b, so neutral colours can't be recognised by
    // comparing with 0. The last row, with L near 1.15, lies on the straight part of the Lab curve
    // near black.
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
    // Guards the gap itself: code that goes to Lab and back must not expect the same value.
    EXPECT_NE(R, 0.2);
    // A negative f cubes to a negative value, no error.
    LabToRGB(-40, 0, 0, R, G, B);
    // A NaN would fail this comparison too, so it also shows that no fractional power was taken of
    // a negative number.
    EXPECT_LT(R, 0);
}
