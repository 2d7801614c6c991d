// The adjustment tables and the per-pixel rule against values computed another
// way: closed forms, long-double evaluations here, and a table evaluated
// offline in 50-digit arithmetic (tests/data/zone_contrast_table.py).
#include "common/TestSupport.h"
#include "ui/adjust/AdjustTables.h"
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>

namespace {

// Round half to even in long double, clamped to the 16-bit range.
long rhe16(long double v)
{
    // NaN needs its own test because v <= 0 is false for it, and converting it to long further
    // down would be undefined.
    if (std::isnan(v) || v <= 0)
        return 0;
    // The upper limit is handled before the conversion too, so infinity and huge values never
    // reach the cast.
    if (v >= 65535)
        return 65535;
    // What is left lies between 0 and 65535, so the floor fits a long. A tie goes to the even
    // neighbour: 2.5 has n = 2 and stays 2, while 3.5 has n = 3 and moves up to 4.
    long double f = std::floor(v);
    long double d = v - f;
    long n = static_cast<long>(f);
    if (d > 0.5L || (d == 0.5L && (n % 2) != 0))
        ++n;
    return n;
}

// Starting point for tests that vary one control of the light stage. Gamma 1 is the neutral
// exponent; the callers change single fields afterwards, so a difference in the tables comes from
// that field.
TAdjustParameters neutralLight()
{
    TAdjustParameters p;
    p.DoBriCon = true;
    p.Gamma = 1.0f;
    return p;
}

// ASSERT_EQ leaves just this helper at the first wrong entry. The calling test goes on, so several
// tables checked in a row each report their own first mismatch.
void expectIdentity(const std::vector<uint16_t> &lut)
{
    for (int i = 0; i < ADJUST_LUT_SIZE; ++i)
        ASSERT_EQ(lut[i], i) << "entry " << i;
}

} // namespace

TEST(AdjustTables, NeutralLightStageGivesIdentityTables)
{
    TAdjustTables t;
    TAdjustParameters p = neutralLight();
    p.DoTone = true; // tone points 0: the light stage is still the identity
    BuildLookupTables(p, 0, t);
    expectIdentity(t.RedLUT);
    expectIdentity(t.GreenLUT);
    expectIdentity(t.BlueLUT);
    expectIdentity(t.ContrastLUT);
    expectIdentity(t.ExposureLUT);
    // ZOnesLut holds fractions from 0 to 1 instead of 16-bit integers, hence the division and a
    // float tolerance in place of exact equality.
    for (int i = 0; i < ADJUST_LUT_SIZE; i += 7)
        ASSERT_NEAR(t.ZOnesLut[i], i / 65535.0, 1e-6) << i;
}

// A contrast of 100 is treated as 99, so the top two slider steps must build the same tables.
TEST(AdjustTables, ContrastHundredEqualsNinetyNine)
{
    TAdjustTables a, b;
    TAdjustParameters p = neutralLight();
    p.Contrast = 100;
    BuildLookupTables(p, 0, a);
    p.Contrast = 99;
    BuildLookupTables(p, 0, b);
    EXPECT_EQ(a.ContrastLUT, b.ContrastLUT);
    EXPECT_EQ(a.RedLUT, b.RedLUT);
    // And the sigmoid itself, k = 99 / 20, against a long-double evaluation.
    const long double k = 99.0L / 20.0L;
    auto sig = [&](long double x) { return 1.0L / (1.0L + std::exp(k * (0.5L - x))); };
    for (int i = 0; i < ADJUST_LUT_SIZE; i += 97) {
        const long double ti = static_cast<float>(i / 65535.0);
        // The raw sigmoid does not reach its limits: with k = 4.95 it runs from about 0.078 to
        // 0.922. Subtracting the start and dividing by the span pins black to 0 and white to 1.
        const long double s = (sig(ti) - sig(0)) / (sig(1) - sig(0));
        ASSERT_NEAR(a.ContrastLUT[i], rhe16(s * 65535.0L), 1) << i;
    }
}

TEST(AdjustTables, NegativeContrastIsTheInverseCurve)
{
    // The k < 0 curve is the inverse sigmoid: steep at the ends, flat in the
    // middle, so a quarter tone moves towards mid grey.
    TAdjustTables up, down;
    TAdjustParameters p = neutralLight();
    p.Contrast = 60;
    BuildLookupTables(p, 0, up);
    p.Contrast = -60;
    BuildLookupTables(p, 0, down);
    // The slope is contrast / 20, so -60 gives k = -3. The ends a and b are then about 0.818 and
    // 0.182, and y falls from a to b as the input rises.
    const long double k = -3.0L, c = 0.5L;
    const long double a = 1.0L / (std::exp(c * k) + 1.0L), b = 1.0L / (std::exp(k * (c - 1.0L)) + 1.0L);
    for (int i = 0; i < ADJUST_LUT_SIZE; i += 101) {
        const long double ti = static_cast<float>(i / 65535.0);
        const long double y = a + ti * (b - a);
        // Solving the sigmoid for its argument gives the inverse curve. At a quarter tone y is
        // about 0.659 and s about 0.281, which is the move towards mid grey checked at entry 16384
        // below.
        const long double s = c - std::log((1.0L - y) / y) / k;
        ASSERT_NEAR(down.ContrastLUT[i], rhe16(s * 65535.0L), 1) << i;
    }
    EXPECT_EQ(down.ContrastLUT[0], 0);
    EXPECT_EQ(down.ContrastLUT[65535], 65535);
    EXPECT_GT(down.ContrastLUT[16384], 16384);
    EXPECT_LT(up.ContrastLUT[16384], 16384);
}

TEST(AdjustTables, BlackpointClipsBelowAndKeepsWhite)
{
    TAdjustTables t;
    TAdjustParameters p = neutralLight();
    p.Blackpoint = 0.1f;
    BuildLookupTables(p, 0, t);
    // Widened from the float 0.1f rather than written as 0.1L, so the reference uses exactly the
    // black point stored in the parameters.
    const long double bp = 0.1f;
    for (int i = 0; i < ADJUST_LUT_SIZE; ++i) {
        const long double v = static_cast<float>(i / 65535.0);
        // The limit falls between entries 6553 and 6554. Above it the remaining range is stretched
        // by 1 / (1 - bp), so entry 32768 drops to about 29127 while white stays at 65535.
        if (v < bp)
            ASSERT_EQ(t.RedLUT[i], 0) << i;
        else
            ASSERT_NEAR(t.RedLUT[i], rhe16((v - bp) / (1 - bp) * 65535.0L), 1) << i;
    }
    EXPECT_EQ(t.RedLUT[65535], 65535);
}

// Exposure raises the raw index, not the normalised value, to the power 1 - Exposure. White is
// therefore no fixed point: a negative value brightens and runs into the upper limit, a positive
// one pulls white itself down.
TEST(AdjustTables, ExposureActsOnTheIndex)
{
    TAdjustTables t;
    TAdjustParameters p = neutralLight();
    p.Exposure = -0.1f;
    BuildLookupTables(p, 0, t);
    EXPECT_EQ(t.ExposureLUT[1000], 1995); // Round(1000^1.1)
    EXPECT_EQ(t.ExposureLUT[65535], 65535); // clipped at the top
    p.Exposure = 0.1f;
    BuildLookupTables(p, 0, t);
    EXPECT_EQ(t.ExposureLUT[65535], 21619); // 65535^0.9 with 0.1 as a float
    // Gamma 2 on top: sqrt of the normalised value.
    p.Exposure = 0.0f;
    p.Gamma = 2.0f;
    BuildLookupTables(p, 0, t);
    // Gamma works on the normalised value with exponent 1 / Gamma, so both ends stay put. In the
    // dark end the rise is steep: entry 1 already becomes 256.
    for (int i : {0, 1, 100, 16384, 40000, 65535})
        EXPECT_EQ(t.ExposureLUT[i], rhe16(std::sqrt(i / 65535.0L) * 65535.0L)) << i;
}

TEST(AdjustTables, LevelsMidtoneCurve)
{
    TAdjustTables t;
    TAdjustParameters p;
    p.DoLevels = true;
    p.LevelProcessChannel = LC_INTENSITY;
    p.Levels.IntensityMin = 0;
    p.Levels.IntensityMax = 65535;
    p.Midtones = 0.25f;
    BuildLookupTables(p, 0, t);
    // With m = 0.25 an input of about 0.5 gives -0.375 / -0.5 = 0.75, which is 49152 on the 16-bit
    // scale.
    EXPECT_EQ(t.RedLUT[32768], 49152);
    const long double m = 0.25L;
    for (int i = 0; i < ADJUST_LUT_SIZE; i += 11) {
        const long double pp = static_cast<float>(i / 65535.0);
        // The curve sends an input equal to m to 0.5 and keeps 0 and 1 in place. At m = 0.5 the
        // denominator is the constant -0.5 and the formula reduces to y = pp.
        const long double y = (m - 1) * pp / ((2 * m - 1) * pp - m) * 65535.0L;
        ASSERT_NEAR(t.GreenLUT[i], rhe16(y), 1) << i;
    }
    // A pair 10000..20000 with neutral midtone: linear between, clipped outside.
    p.Midtones = 0.5f;
    p.Levels.IntensityMin = 10000;
    p.Levels.IntensityMax = 20000;
    BuildLookupTables(p, 0, t);
    EXPECT_EQ(t.BlueLUT[9000], 0);
    // 15000 is the middle of the pair, so the exact result is 32767.5; the tie goes to the even
    // value 32768.
    EXPECT_EQ(t.BlueLUT[15000], rhe16(0.5L * 65535.0L));
    EXPECT_EQ(t.BlueLUT[25000], 65535);
    // Equal bounds are separated by one unit, never divided by zero.
    p.Levels.IntensityMin = p.Levels.IntensityMax = 30000;
    BuildLookupTables(p, 0, t);
    // A span of one unit turns the stretch into a step, so the entries next to the bound are
    // already black and white.
    EXPECT_EQ(t.RedLUT[29999], 0);
    EXPECT_EQ(t.RedLUT[30001], 65535);
}

// Choosing LC_RED switches to the colour pairs for all three tables, not just the red one: green
// and blue are stretched by their own pairs as well. The narrow intensity pair 20000..21000 would
// distort the tables plainly if it were applied.
TEST(AdjustTables, PerChannelLevelsIgnoreTheIntensityPair)
{
    TAdjustTables t;
    TAdjustParameters p;
    p.DoLevels = true;
    p.LevelProcessChannel = LC_RED;
    p.Midtones = 0.5f;
    p.Levels = TLevels{0, 65535, 0, 32767.5f, 32767.5f, 65535, 20000, 21000};
    BuildLookupTables(p, 0, t);
    for (int i = 0; i < ADJUST_LUT_SIZE; i += 13) {
        ASSERT_EQ(t.RedLUT[i], i);
        // The green pair covers the lower half, so values double until they clip: 13000 becomes
        // 26000, and entries from 32768 on are white.
        ASSERT_EQ(t.GreenLUT[i], rhe16(std::min(1.0L, static_cast<long double>(static_cast<float>(i / 32767.5))) * 65535.0L));
        // The blue pair covers the upper half; the maximum with 0 stands for the clipping of
        // entries below its lower bound.
        const long double pb = static_cast<float>(std::max(0.0, (i - 32767.5) / 32767.5));
        ASSERT_EQ(t.BlueLUT[i], rhe16(pb * 65535.0L));
    }
}

TEST(AdjustTables, MidtoneExtremesStayFiniteAndMonotone)
{
    // The plain midtone formula breaks down at both limits: m = 0 gives 0 / 0 at black, and m = 1
    // gives 0 / 0 at white. Values outside 0..1 and NaN must also yield a usable curve.
    for (float m : {0.0f, 1.0f, 6.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        TAdjustTables t;
        TAdjustParameters p;
        p.DoLevels = true;
        p.LevelProcessChannel = LC_INTENSITY;
        p.Levels.IntensityMax = 65535;
        p.Midtones = m;
        BuildLookupTables(p, 0, t);
        EXPECT_EQ(t.RedLUT[0], 0) << m;
        EXPECT_EQ(t.RedLUT[65535], 65535) << m;
        // Together with the fixed ends this rules out dips and jumps back, such as a pole of the
        // formula inside the range would cause.
        for (int i = 1; i < ADJUST_LUT_SIZE; ++i)
            ASSERT_LE(t.RedLUT[i - 1], t.RedLUT[i]) << "m " << m << " entry " << i;
    }
}

TEST(AdjustTables, ZoneContrastMatchesFiftyDigitReference)
{
    QFile f(oitest::testData("zone_contrast_table.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // One line of table indices, followed by five lines of the form "gain: values" with one value
    // for each index.
    ASSERT_EQ(lines.size(), 6);
    const QStringList idx = lines[0].split(' ', Qt::SkipEmptyParts);
    for (int l = 1; l < lines.size(); ++l) {
        const int colon = lines[l].indexOf(':');
        const float gain = lines[l].left(colon).toFloat();
        const QStringList vals = lines[l].mid(colon + 1).split(' ', Qt::SkipEmptyParts);
        // Must hold before the loop below, which uses the same k for both lists.
        ASSERT_EQ(vals.size(), idx.size());
        TAdjustTables t;
        TAdjustParameters p = neutralLight();
        // With the light stage off, ContrastLUT shows the zone-contrast curve alone.
        p.DoBriCon = false;
        p.DoContrast = true;
        p.ContrastS = p.ContrastM = p.ContrastH = gain;
        BuildLookupTables(p, 0, t);
        int mismatches = 0;
        for (int k = 0; k < idx.size(); ++k) {
            const int i = idx[k].toInt();
            // The increment runs only when the values differ, so mismatches counts all of them
            // while the message is printed for the first four. The total is judged after the loop.
            if (t.ContrastLUT[i] != vals[k].toInt() && ++mismatches < 5)
                ADD_FAILURE() << "gain " << gain << " entry " << i << ": " << t.ContrastLUT[i] << " vs " << vals[k].toStdString();
        }
        EXPECT_EQ(mismatches, 0) << "gain " << gain;
    }
}

TEST(AdjustTables, ZoneContrastWithZeroGainsTouchesOnlyHighlights)
{
    TAdjustTables t;
    TAdjustParameters p;
    p.DoContrast = true;
    p.Gamma = 1.0f;
    BuildLookupTables(p, 0, t);
    // Counting the changed entries also makes the test fail if the table is the plain identity,
    // which the check inside the loop would let pass.
    int changed = 0;
    for (int i = 0; i < ADJUST_LUT_SIZE; ++i) {
        if (t.RedLUT[i] != i) {
            ++changed;
            ASSERT_GT(i, 16384) << "the t^5 term acts in the highlights only";
        }
    }
    EXPECT_GT(changed, 0);
}

TEST(AdjustTables, HueRotationAndSaturation)
{
    TAdjustTables t; // final tables stay the identity: the colour stage alone
    BuildColorMatrix(180, 1.0f, 1.0f, t);
    // Coeff is laid out in rows of three, one row per output channel, so the sum of a row is that
    // channel's response to white.
    EXPECT_NEAR(t.Coeff[6] + t.Coeff[7] + t.Coeff[8], 1.002, 1e-9); // white: blue 1.002
    EXPECT_NEAR(t.Coeff[0] + t.Coeff[1] + t.Coeff[2], 1.0, 1e-9);
    TAdjustParameters p;
    p.DoColors = true;
    p.Hue = 180;
    p.Saturation = 1.0f;
    p.Value = 1.0f;
    uint16_t out[3];
    // Pure red picks out the first coefficient of each row. For green that is 0.598, and 0.598 *
    // 65535 = 39189.93 is cut to 39189, not rounded up.
    AdjustPixel(t, PixelStagesFor(p), 1.0f, 0.0f, 0.0f, out);
    EXPECT_EQ(out[0], 0); // -26345 clamped
    EXPECT_EQ(out[1], 39189);
    EXPECT_EQ(out[2], 39255);

    // Saturation 0: every channel is the luminance.
    BuildColorMatrix(0, 0.0f, 1.0f, t);
    p.Hue = 0;
    p.Saturation = 0.0f;
    // A fixed seed repeats the same colours on each run, so a failing n can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int n = 0; n < 200; ++n) {
        const float r = u(rng), g = u(rng), b = u(rng);
        AdjustPixel(t, PixelStagesFor(p), r, g, b, out);
        const long double lum = (0.299L * r + 0.587L * g + 0.114L * b) * 65535.0L;
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(out[c], lum, 3.5) << n; // three truncations and the index rounding
    }
}

TEST(AdjustTables, ColorTemperatureTintsBlack)
{
    TAdjustTables t;
    TAdjustParameters p;
    p.DoColors = true;
    p.Saturation = 1.0f;
    p.Value = 1.0f;
    p.ColorTemp = 5000;
    // The pixel rule reads the matrix from t, so it has to be built first. A neutral matrix leaves
    // the temperature and tint offsets as the sole change.
    BuildColorMatrix(0, 1.0f, 1.0f, t);
    uint16_t out[3];
    AdjustPixel(t, PixelStagesFor(p), 0.0f, 0.0f, 0.0f, out);
    // The offset is added in 16-bit units rather than multiplied, which is why even black turns
    // red by the full 5000.
    EXPECT_EQ(out[0], 5000);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    p.ColorTemp = 0;
    p.Tint = -3000;
    AdjustPixel(t, PixelStagesFor(p), 0.5f, 0.5f, 0.5f, out);
    // Tint is subtracted from green, so -3000 raises it: 0.5 becomes 32768 and then about 35768.
    EXPECT_NEAR(out[1], 32768 + 3000, 2);
}

TEST(AdjustTables, AllGroupsOffRendersTheUnadjustedBytes)
{
    TAdjustTables t;
    TAdjustParameters p;
    BuildLookupTables(p, 0, t);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, 0.5f, 1.0f, 1.5f, -0.2f, nan, 0.25f, 1.0f / 3.0f};
    // Rounding before the shift matters: 0.25 * 65535 = 16383.75 becomes 16384 and gives 64, where
    // cutting it to 16383 would give 63.
    const int expected[] = {0, 128, 255, 255, 0, 0, 64, 85}; // Round(v * 65535) >> 8
    float row[3 * 8];
    for (int n = 0; n < 8; ++n)
        row[3 * n] = row[3 * n + 1] = row[3 * n + 2] = values[n];
    row[1] = 1.0f; // one pixel with different channels: order blue, green, red
    uint8_t bgr[3 * 8];
    AdjustRowToBitmap(t, PixelStagesFor(p), row, 8, bgr);
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(bgr[3 * n + 2], expected[n]) << n;
        EXPECT_EQ(bgr[3 * n], expected[n]) << n;
        // Pixel 0 is left out here because its green was set apart above; it is checked after the
        // loop.
        if (n > 0) {
            EXPECT_EQ(bgr[3 * n + 1], expected[n]) << n;
        }
    }
    EXPECT_EQ(bgr[1], 255);
}

TEST(AdjustTables, ToneCurveOnLightness)
{
    TAdjustTables t;
    TAdjustParameters p;
    p.DoTone = true;
    p.Gamma = 1.0f;
    p.Mids = 30.0f;
    p.Darks = -0.2f;
    BuildLookupTables(p, 0, t);
    // The Bernstein curve through the control points, in long double.
    auto bern = [&](long double x) {
        // Eleven control points at n / 10 would give a straight line. Mids is a percentage, so 30
        // lifts point 5 by 0.3; Darks is already a fraction and moves point 3 by -0.2.
        const long double P[11] = {0, 0.1L, 0.2L, 0.3L + static_cast<long double>(p.Darks), 0.4L, 0.5L + 0.3L, 0.6L, 0.7L, 0.8L, 0.9L, 1};
        // The binomial coefficients of degree 10, the weights of the Bernstein sum below.
        const long double C[11] = {1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1};
        long double s = 0;
        for (int n = 0; n <= 10; ++n)
            s += C[n] * std::pow(x, n) * std::pow(1 - x, 10 - n) * P[n];
        return std::clamp(s, 0.0L, 1.0L);
    };
    for (int i = 0; i < ADJUST_LUT_SIZE; i += 257)
        ASSERT_NEAR(t.ZOnesLut[i], bern(static_cast<float>(i / 65535.0)), 1e-6) << i;

    const TPixelStages stages = PixelStagesFor(p);
    // The stages are asserted first because the colour stage would change the pixels too and spoil
    // the comparison with the tone curve.
    ASSERT_TRUE(stages.Tone);
    ASSERT_FALSE(stages.Colors);
    uint16_t out[3];
    // A grey pixel keeps grey at the curve's value.
    AdjustPixel(t, stages, 0.4f, 0.4f, 0.4f, out);
    // The curve is read from a table, so the reference rounds 0.4 to the nearest entry, 26214,
    // before evaluating.
    const long double expected = bern(static_cast<float>(std::nearbyint(0.4 * 65535) / 65535.0)) * 65535.0L;
    EXPECT_NEAR(out[0], expected, 2);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[1], out[2]);
    // A coloured pixel keeps its hue and saturation; its lightness follows the curve.
    AdjustPixel(t, stages, 0.6f, 0.3f, 0.2f, out);
    // Red stays the largest channel and blue the smallest, so these two give the lightness. The
    // input has (0.6 + 0.2) / 2 = 0.4, the same lightness as the grey pixel before.
    const long double mx = out[0] / 65535.0L, mn = out[2] / 65535.0L;
    const long double L = (mx + mn) / 2;
    EXPECT_NEAR(L, bern(static_cast<float>(std::nearbyint(0.4 * 65535) / 65535.0)), 2e-4);
    const long double hue = 60.0L * (out[1] / 65535.0L - mn) / (mx - mn);
    // In the red-to-yellow sector the hue is 60 * (green - min) / (max - min), here 60 * 0.1 / 0.4
    // = 15 degrees.
    EXPECT_NEAR(hue, 60.0L * (0.3L - 0.2L) / (0.6L - 0.2L), 0.1);
    // Bad values: NaN lightness and out-of-range channels give valid indices.
    AdjustPixel(t, stages, std::numeric_limits<float>::quiet_NaN(), 0.5f, 2.0f, out);
    AdjustPixel(t, stages, std::numeric_limits<float>::infinity(), -5.0f, 0.5f, out);
    SUCCEED();
}

TEST(AdjustTables, AutoLevelsClipAboutOnePercentEachEnd)
{
    // Values spread evenly over 0.2..0.8, histogrammed as the statistics do.
    // A histogram level holds 0.65 % of them, so "about 1 %" is the clip
    // level's granularity.
    const int n = 200000;
    std::vector<float> v(n);
    float bins[256][3] = {};
    for (int k = 0; k < n; ++k) {
        v[k] = static_cast<float>(0.2 + 0.6 * (k + 0.5) / n);
        const int bin = static_cast<int>(std::nearbyint(static_cast<float>(v[k] * 255.0)));
        for (int c = 0; c < 3; ++c)
            bins[bin][c] += 1.0f;
    }
    std::vector<TIntegerRGB96Pixel> lut(ADJUST_LUT_SIZE);
    ComputeAutoLevels(bins, AM_PER_CHANNEL, 1.0f, 1.0f, n, lut.data());
    int low = 0, high = 0;
    for (float x : v) {
        const int o = lut[static_cast<int>(std::nearbyint(x * 65535.0f))].Red;
        low += o == 0;
        high += o == 65535;
    }
    // Level 51 is half filled with 0.33 % and level 52 brings the sum to 0.98 %, still within the
    // 1 % clip. Black is therefore 52, and about 0.65 % of the values lie below it.
    EXPECT_GT(low, n * 0.003);
    EXPECT_LE(low, n * 0.01);
    EXPECT_GT(high, n * 0.003);
    // The upper end may clip more than 1 %: level 202 is the first whose cumulative share, 99.02
    // %, exceeds 99 %. Values from there up make about 1.3 %, hence the wider bound.
    EXPECT_LT(high, n * 0.015);
    for (int i = 1; i < ADJUST_LUT_SIZE; ++i)
        ASSERT_LE(lut[i - 1].Green, lut[i].Green);

    // Mono uses the mean histogram: same result here.
    std::vector<TIntegerRGB96Pixel> mono(ADJUST_LUT_SIZE);
    ComputeAutoLevels(bins, AM_MONO, 1.0f, 1.0f, n, mono.data());
    for (int i = 0; i < ADJUST_LUT_SIZE; i += 99)
        ASSERT_EQ(mono[i].Blue, lut[i].Blue);
}

TEST(AdjustTables, AutoLevelsHandComputedAndDegenerate)
{
    // 100 pixels: 10 at level 10, 80 at 100, 10 at 200. Clips of 5 %:
    // black = highest bin with cumulative <= 5 -> 9; white = lowest with
    // cumulative > 95 -> 200.
    float bins[256][3] = {};
    for (int c = 0; c < 3; ++c) {
        bins[10][c] = 10;
        bins[100][c] = 80;
        bins[200][c] = 10;
    }
    std::vector<TIntegerRGB96Pixel> lut(ADJUST_LUT_SIZE);
    ComputeAutoLevels(bins, AM_PER_CHANNEL, 5.0f, 5.0f, 100, lut.data());
    const long double b = 9.0L / 255, w = 200.0L / 255;
    // Below level 9 the expression is negative and rhe16 turns it into 0; above level 200 it
    // exceeds 1 and becomes 65535.
    for (int i = 0; i < ADJUST_LUT_SIZE; i += 37)
        ASSERT_EQ(lut[i].Red, rhe16((static_cast<float>(i / 65535.0) - b) / (w - b) * 65535.0L)) << i;

    // Stale statistics (counts that do not add up to the pixel count) keep
    // every entry in range.
    for (int64_t count : {int64_t(1000000), int64_t(1), int64_t(0)}) {
        // With a count of 1000000 the 100 histogrammed pixels never reach the 1 % limit of 10000;
        // with a count of 0 both limits are 0.
        ComputeAutoLevels(bins, AM_MONO, 1.0f, 1.0f, count, lut.data());
        for (int i = 0; i < ADJUST_LUT_SIZE; ++i) {
            ASSERT_GE(lut[i].Red, 0);
            ASSERT_LE(lut[i].Red, 65535);
        }
    }
    // An empty histogram (statistics not there yet): the identity.
    float empty[256][3] = {};
    ComputeAutoLevels(empty, AM_MONO, 1.0f, 1.0f, 100, lut.data());
    for (int i = 0; i < ADJUST_LUT_SIZE; ++i)
        ASSERT_EQ(lut[i].Blue, i);
    // White not above black (clips adding up to more than 100 %: half the
    // pixels at 10, half at 200, clips 60/60 give black 199, white 10):
    // the identity.
    float split[256][3] = {};
    for (int c = 0; c < 3; ++c) {
        split[10][c] = 50;
        split[200][c] = 50;
    }
    // The limits are 60 and 40 pixels. The cumulative count is 50 from level 10 to 199, which is
    // within the first limit and already above the second, so the two levels cross.
    ComputeAutoLevels(split, AM_PER_CHANNEL, 60.0f, 60.0f, 100, lut.data());
    for (int i = 0; i < ADJUST_LUT_SIZE; ++i)
        ASSERT_EQ(lut[i].Green, i);
}

TEST(AdjustTables, AutoLevelsOnlyWithLevelsOn)
{
    TAdjustTables t;
    TAdjustParameters p;
    p.AutoColor = true;
    for (int c = 0; c < 3; ++c)
        p.StatistcsBins[128][c] = 100;
    // AutoColor is set and the histogram is filled, yet the tables must stay the identity while
    // DoLevels is off.
    BuildLookupTables(p, 100, t);
    expectIdentity(t.RedLUT);
    p.DoLevels = true;
    p.LevelProcessChannel = LC_INTENSITY;
    p.Levels.IntensityMax = 65535;
    p.Midtones = 0.5f;
    BuildLookupTables(p, 100, t);
    // The manual pair and the midtone are neutral, so a change can come only from auto levels.
    // With clips above 0 and below 100 % the single filled level gives black 127 and white 128,
    // which moves this entry to about 32895.
    EXPECT_NE(t.RedLUT[32768], 32768);
}
