// The colour tools' pure functions against the formulas evaluated in double,
// and the progress each in-place worker reports on 1000 rows.
#include "FakeInPlaceTool.h"
#include "OddValuesRun.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/BT601.h"
#include "tools/filters/ColorBalanceThread.h"
#include "tools/filters/ColorMixerThread.h"
#include "tools/filters/ColorTempThread.h"
#include "tools/filters/PixelMathThread.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace oitest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The three weights add up to 1, so a grey pixel's luma equals its level. The tests compare this
// value before and after a tool has run to see whether luminance was kept.
double lumaOf(const TRGB96Pixel &p) { return 0.299 * p.Red + 0.587 * p.Green + 0.114 * p.Blue; }

// ---- colour balance written out in double, apart from the tool ----
double refD(double i)
{
    // The inner clamp gives the curve its flat start. At i = 0 the term is 0.85 - 1 = -0.15, held
    // to 0, so the result is 1. At i = 256 it is 0.85 - 0.5 = 0.35, so the result is 0.65.
    const double c = std::min(1.0, std::max(0.0, 0.85 - 1.0 / (i / 256.0 + 1.0)));
    return 1.0 - c;
}
// Mirror image of refD: strongest at white and weakest at black, so refL(65535) is refD(0) = 1.
double refL(double i) { return refD(65535.0 - i); }
double refM(double i)
{
    // The centre is 32767, not 32767.5, so the two ends differ slightly: level 0 gives t = -1
    // exactly, while 65535 gives 32768 / 32767, a little beyond 1. The parabola is then just below
    // zero and the outer clamp brings it to 0.
    const double t = (i - 32767.0) / 32767.0;
    return std::min(1.0, std::max(0.0, 0.667 * (1.0 - t * t)));
}
// Reference for one table entry. The s, m and h shifts are applied one after another, and each
// looks its curve up at the level the previous step left, not at the original i. Changing the
// order of the steps would change the result.
double refLevel(int i, double s, double m, double h)
{
    // Kind 0 stands for a zero shift and returns 0, which keeps the level untouched. The level is
    // rounded first because an earlier step can leave a fraction, while the curves are taken at
    // whole levels.
    auto curve = [](int kind, double v) {
        // v is within 0..65535 here; the curves are stored as Single.
        const double r = std::nearbyint(v);
        switch (kind) {
        case 1: return double(float(refD(r)));
        case 2: return double(float(refL(r)));
        case 3: return double(float(refM(r)));
        default: return 0.0;
        }
    };
    // Clamping after each step, not just at the end, keeps the next curve lookup within 0..65535.
    auto clampL = [](double v) { return std::min(65535.0, std::max(0.0, v)); };
    double v = i;
    // The sign picks the curve: a positive s is strongest in the dark levels, a negative one near
    // white. With s = 20000 level 0 becomes 20000, and with s = -20000 level 65535 becomes 45535.
    // For h the two curves swap roles.
    v = clampL(v + s * curve(s > 0 ? 1 : (s < 0 ? 2 : 0), v));
    v = clampL(v + m * curve(m != 0 ? 3 : 0, v));
    v = clampL(v + h * curve(h > 0 ? 2 : (h < 0 ? 1 : 0), v));
    return v;
}

} // namespace

TEST(ColorBalance, Curves)
{
    using namespace colorbalance;
    EXPECT_NEAR(CurveD(256), 0.65, 1e-6);
    EXPECT_NEAR(CurveD(4096), 0.209, 5e-4);
    EXPECT_NEAR(CurveD(65535), 0.154, 5e-4);
    EXPECT_NEAR(CurveM(32767), 0.667, 1e-6);
    // Both ends must be exactly 0, so the M shift never moves pure black or pure white. The upper
    // end depends on the clamp, because the raw parabola is slightly negative there.
    EXPECT_EQ(CurveM(0), 0.0f);
    EXPECT_EQ(CurveM(65535), 0.0f);
    // The flat part ends where 256 / (i + 256) falls below 0.85. At 45 it is 256 / 301 = 0.8505,
    // still clamped, and at 46 it is 256 / 302 = 0.8477, so the curve starts to drop.
    for (int i = 0; i <= 45; ++i)
        ASSERT_EQ(CurveD(i), 1.0f) << i;
    EXPECT_LT(CurveD(46), 1.0f);
    EXPECT_EQ(CurveL(0), CurveD(65535));
    EXPECT_EQ(CurveL(65535), 1.0f);
    for (int i = 0; i < 65536; i += 97) {
        ASSERT_NEAR(CurveD(i), refD(i), 1e-7) << i;
        ASSERT_NEAR(CurveL(i), refL(i), 1e-7) << i;
        ASSERT_NEAR(CurveM(i), refM(i), 1e-7) << i;
    }
}

TEST(ColorBalance, TablesAgainstTheFormulas)
{
    struct Case
    {
        const char *Name;
        TColorBalanceParams P;
    };
    // Takes sliders in percent, three channels for each of the three ranges, and scales them by
    // 200, so a slider at 100 means a shift of 20000 levels.
    auto params = [](std::array<float, 9> slidersSMH) {
        TColorBalanceParams p;
        p.SRed = slidersSMH[0] * 200, p.SGreen = slidersSMH[1] * 200, p.SBlue = slidersSMH[2] * 200;
        p.Red = slidersSMH[3] * 200, p.Green = slidersSMH[4] * 200, p.Blue = slidersSMH[5] * 200;
        p.HRed = slidersSMH[6] * 200, p.HGreen = slidersSMH[7] * 200, p.HBlue = slidersSMH[8] * 200;
        return p;
    };
    const Case cases[] = {
        {"zero", params({0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"red shadows +100", params({100, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"mixed", params({-40, 25, 0, 60, -100, 30, 0, -70, 100})},
        {"all at +100", params({100, 100, 100, 100, 100, 100, 100, 100, 100})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TColorBalanceTables t;
        BuildColorBalanceTables(c.P, t);
        const TColorBalanceParams &p = c.P;
        // Each channel is moved by its own slider less the other two. Red alone at +100 therefore
        // gives red +20000 and green and blue -20000 each, while all three at +100 give 20000 -
        // 40000 = -20000 for every channel.
        const double s[3] = {p.SRed - p.SGreen - p.SBlue, p.SGreen - p.SRed - p.SBlue, p.SBlue - p.SRed - p.SGreen};
        const double m[3] = {p.Red - p.Green - p.Blue, p.Green - p.Red - p.Blue, p.Blue - p.Red - p.Green};
        const double h[3] = {p.HRed - p.HGreen - p.HBlue, p.HGreen - p.HRed - p.HBlue, p.HBlue - p.HRed - p.HGreen};
        const std::vector<float> *tables[3] = {&t.Red, &t.Green, &t.Blue};
        for (int ch = 0; ch < 3; ++ch) {
            ASSERT_EQ(tables[ch]->size(), 65536u);
            // Walks the whole table, since errors at a clamp or at the edge of a curve can be
            // confined to a few levels.
            for (int i = 0; i < 65536; ++i)
                ASSERT_NEAR((*tables[ch])[i], refLevel(i, s[ch], m[ch], h[ch]), 0.01) << "channel " << ch << " " << i;
        }
    }
    // Zero sliders: the identity.
    TColorBalanceTables zero;
    BuildColorBalanceTables(TColorBalanceParams{}, zero);
    for (int i = 0; i < 65536; ++i)
        ASSERT_EQ(zero.Red[i], float(i));
    // Red shadows +100: +20000 up to level 45, about +3300 at 16384; green
    // and blue lose about 3100 levels mid-range and 20000 at white.
    TColorBalanceTables red;
    BuildColorBalanceTables(params({100, 0, 0, 0, 0, 0, 0, 0, 0}), red);
    // Exact equality is possible here because the curve is exactly 1 up to level 45, so the full
    // 20000 is added without a fraction.
    for (int i = 0; i <= 45; ++i)
        ASSERT_EQ(red.Red[i], float(i + 20000));
    // At 16384 the curve is 0.15 + 1 / 65 = 0.1654, and 20000 times that is about 3308.
    EXPECT_NEAR(red.Red[16384] - 16384.0f, 3300.0f, 50.0f);
    EXPECT_NEAR(red.Red[65535 - 20000] - (65535 - 20000), 3100.0f, 100.0f);
    // Green's shift at black is about -20000 * 0.154 = -3078, which would go below zero and is
    // held at 0.
    EXPECT_EQ(red.Green[0], 0.0f);
    EXPECT_NEAR(32768.0f - red.Green[32768], 3150.0f, 100.0f);
    EXPECT_NEAR(red.Green[65535], 65535.0f - 20000.0f, 1.0f);
}

TEST(ColorBalance, LookupAndPixel)
{
    // The result is used as an index into a table of 65536 entries, so each float, including NaN
    // and infinity, has to map into 0..65535.
    EXPECT_EQ(ColorBalanceIndex(-0.5f), 0);
    EXPECT_EQ(ColorBalanceIndex(1.5f), 65535);
    EXPECT_EQ(ColorBalanceIndex(kNaN), 0);
    EXPECT_EQ(ColorBalanceIndex(1.0f), 65535);
    EXPECT_EQ(ColorBalanceIndex(0.5f), 32768); // 32767.5 rounds to even
    EXPECT_EQ(ColorBalanceIndex(std::numeric_limits<float>::infinity()), 65535);

    TColorBalanceTables t;
    BuildColorBalanceTables(TColorBalanceParams{}, t);
    // A fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const TRGB96Pixel in{u(rng), u(rng), u(rng)};
        for (bool lum : {false, true}) {
            const TRGB96Pixel o = ColorBalancePixel(t, lum, in);
            // Identity up to the 1/65535 steps, and with luminance kept up to
            // the YUV round trip (its rounded BT.601 coefficients are not an
            // exact inverse pair).
            ASSERT_NEAR(o.Red, in.Red, lum ? 1e-3 : 1e-5);
            ASSERT_NEAR(o.Blue, in.Blue, lum ? 1e-3 : 1e-5);
        }
    }
    // NaN, negatives and values above 1 give a defined pixel in 0..1.
    const TRGB96Pixel odd = ColorBalancePixel(t, true, TRGB96Pixel{kNaN, -0.5f, 1.5f});
    // With luminance kept, the NaN in red also makes the input's luma NaN. That reaches all three
    // channels, so even blue ends at 0. The same pixel without luminance, below, loses just its
    // red.
    EXPECT_EQ(odd.Red, 0.0f);
    EXPECT_EQ(odd.Green, 0.0f);
    EXPECT_EQ(odd.Blue, 0.0f);
    const TRGB96Pixel bright = ColorBalancePixel(t, false, TRGB96Pixel{kNaN, -0.5f, 1.5f});
    EXPECT_EQ(bright.Red, 0.0f);
    EXPECT_EQ(bright.Green, 0.0f);
    EXPECT_EQ(bright.Blue, 1.0f);
}

TEST(ChannelMixer, Pixels)
{
    // Four rows of four: the red, green and blue outputs, then the grey row. In each row the first
    // three values weight the input channels and the fourth is a constant added to the sum.
    const TColorMatrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.21f, 0.72f, 0.07f, 0};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const TRGB96Pixel in{u(rng), u(rng), u(rng)};
        const TRGB96Pixel same = ColorMixerPixel(identity, false, false, in);
        // Multiplying by 1 and adding zeros leaves these floats unchanged, so the comparison can
        // be exact.
        ASSERT_EQ(same.Red, in.Red);
        ASSERT_EQ(same.Green, in.Green);
        ASSERT_EQ(same.Blue, in.Blue);
        for (bool lum : {false, true}) { // "Gray" ignores "Preserve luminance"
            const TRGB96Pixel g = ColorMixerPixel(identity, lum, true, in);
            const double want = 0.21 * in.Red + 0.72 * in.Green + 0.07 * in.Blue;
            ASSERT_NEAR(g.Red, want, 2e-7);
            ASSERT_EQ(g.Green, g.Red);
            ASSERT_EQ(g.Blue, g.Red);
        }
        // Red doubled, luminance kept: the input's Y comes back.
        TColorMatrix twice = identity;
        twice[0] = 2.0f;
        const TRGB96Pixel k = ColorMixerPixel(twice, true, false, in);
        const TRGB96Pixel raw = oi::bt601::preserveLuminance(in, TRGB96Pixel{2 * in.Red, in.Green, in.Blue});
        ASSERT_EQ(k.Red, oi::clamp01(raw.Red));
        // Clamping a channel changes the pixel's luma, so the comparison holds just for pixels
        // where no channel reached 0 or 1.
        if (k.Red > 0 && k.Red < 1 && k.Green > 0 && k.Green < 1 && k.Blue > 0 && k.Blue < 1)
            ASSERT_NEAR(lumaOf(k), lumaOf(in), 5e-4);
    }
    // A constant of 100 % on the red row makes red 1 everywhere.
    TColorMatrix constant = identity;
    constant[3] = 1.0f;
    EXPECT_EQ(ColorMixerPixel(constant, false, false, TRGB96Pixel{0.0f, 0.3f, 0.3f}).Red, 1.0f);
    // A general matrix against the sums in double.
    const TColorMatrix any{0.5f, -0.25f, 1.5f, 0.1f, -1.0f, 2.0f, 0.0f, -0.2f, 0.3f, 0.3f, 0.3f, 0.05f, 0, 0, 0, 0};
    const TRGB96Pixel in{0.2f, 0.4f, 0.6f};
    const TRGB96Pixel o = ColorMixerPixel(any, false, false, in);
    // Red sums to 0.1 - 0.1 + 0.9 + 0.1 = 1.0, right at the upper clamp, so the expected value is
    // limited too in case rounding takes it past 1. Green is -0.2 + 0.8 - 0.2 = 0.4 and blue 0.36
    // + 0.05 = 0.41.
    EXPECT_NEAR(o.Red, std::min(1.0, 0.5 * 0.2 - 0.25 * 0.4 + 1.5 * 0.6 + 0.1), 1e-6);
    EXPECT_NEAR(o.Green, std::max(0.0, -1.0 * 0.2 + 2.0 * 0.4 - 0.2), 1e-6);
    EXPECT_NEAR(o.Blue, 0.3 * 1.2 + 0.05, 1e-6);
    // NaN becomes 0 at the clamp.
    const TRGB96Pixel n = ColorMixerPixel(identity, true, false, TRGB96Pixel{kNaN, 0.5f, 0.5f});
    EXPECT_EQ(n.Red, 0.0f);
    EXPECT_EQ(n.Green, 0.0f);
}

TEST(ColorTemperature, KtoRGB)
{
    struct Case
    {
        float K, R, G, B;
    };
    const Case cases[] = {
        {2500, 1.0f, 0.6358f, 0.2781f},
        {6000, 1.0f, 0.9536f, 0.9378f},
        {6600, 1.0f, 0.9834f, 1.0f},
        {10000, 0.7995f, 0.8610f, 1.0f},
    };
    for (const Case &c : cases) {
        float r, g, b;
        KtoRGB(r, g, b, c.K);
        EXPECT_NEAR(r, c.R, 5e-5) << c.K;
        EXPECT_NEAR(g, c.G, 5e-5) << c.K;
        EXPECT_NEAR(b, c.B, 5e-5) << c.K;
    }
    // The fit is held to 1000..40000 K.
    float r0, g0, b0, r1, g1, b1;
    KtoRGB(r0, g0, b0, 1000);
    // Temperatures below the range, negative ones and NaN must all give the colour of 1000 K, bit
    // for bit.
    for (float k : {500.0f, -3.0f, kNaN}) {
        KtoRGB(r1, g1, b1, k);
        EXPECT_EQ(r1, r0);
        EXPECT_EQ(g1, g0);
        EXPECT_EQ(b1, b0);
    }
    KtoRGB(r0, g0, b0, 40000);
    KtoRGB(r1, g1, b1, 90000);
    EXPECT_EQ(r1, r0);
    EXPECT_EQ(g1, g0);
    EXPECT_EQ(b1, b0);
    EXPECT_GE(b0, 0.0f);
}

TEST(ColorTemperature, Methods)
{
    TRGB96Pixel w;
    KtoRGB(w.Red, w.Green, w.Blue, 2500);
    // Method 1 tints black; method 0 leaves it black.
    const TRGB96Pixel black{0, 0, 0};
    // Method 1 averages pixel and light, so black becomes half the light, about (0.5, 0.318,
    // 0.139). Luma stays 0 but V is about 0.130, which gives red 1.14 * 0.130 = 0.148. Green and
    // blue come out negative and are clamped.
    const TRGB96Pixel m1 = ColorTempPixel(w, 1, black);
    EXPECT_NEAR(m1.Red, 0.148, 1e-3);
    EXPECT_EQ(m1.Green, 0.0f);
    EXPECT_EQ(m1.Blue, 0.0f);
    // Method 0 multiplies, so black stays 0 in each channel and there is no colour difference to
    // add.
    const TRGB96Pixel m0 = ColorTempPixel(w, 0, black);
    EXPECT_EQ(m0.Red, 0.0f);
    EXPECT_EQ(m0.Green, 0.0f);
    EXPECT_EQ(m0.Blue, 0.0f);
    // Both methods against the formulas in double.
    const TRGB96Pixel in{0.3f, 0.5f, 0.7f};
    for (int method : {0, 1}) {
        double lit[3];
        const float c[3] = {in.Red, in.Green, in.Blue}, l[3] = {w.Red, w.Green, w.Blue};
        for (int i = 0; i < 3; ++i)
            lit[i] = method == 0 ? c[i] * l[i] : 0.5 * c[i] + 0.5 * l[i];
        // U and V come from the lit colour while Y comes from the untouched input. That is how the
        // tint changes without changing the brightness.
        const double U = -0.147 * lit[0] - 0.289 * lit[1] + 0.436 * lit[2];
        const double V = 0.615 * lit[0] - 0.515 * lit[1] - 0.1 * lit[2];
        const double Y = lumaOf(in);
        const TRGB96Pixel o = ColorTempPixel(w, uint8_t(method), in);
        EXPECT_NEAR(o.Red, std::clamp(Y + 1.14 * V, 0.0, 1.0), 1e-6);
        EXPECT_NEAR(o.Green, std::clamp(Y - 0.395 * U - 0.581 * V, 0.0, 1.0), 1e-6);
        EXPECT_NEAR(o.Blue, std::clamp(Y + 2.032 * U, 0.0, 1.0), 1e-6);
    }
    // A grey of 0.5 keeps its luminance from 2500 to 10000 K where no
    // channel clamps.
    int checked = 0;
    for (int k = 2500; k <= 10000; k += 100)
        for (int method : {0, 1}) {
            TRGB96Pixel light;
            KtoRGB(light.Red, light.Green, light.Blue, float(k));
            const TRGB96Pixel o = ColorTempPixel(light, uint8_t(method), TRGB96Pixel{0.5f, 0.5f, 0.5f});
            if (o.Red <= 0 || o.Red >= 1 || o.Green <= 0 || o.Green >= 1 || o.Blue <= 0 || o.Blue >= 1)
                continue;
            ++checked;
            ASSERT_NEAR(lumaOf(o), 0.5, 5e-4) << k << " K, method " << method;
        }
    // The loop has 76 temperatures times 2 methods, 152 pairs. This makes sure that skipping
    // clamped pixels has not left the luminance check nearly empty.
    EXPECT_GT(checked, 100);
    // NaN and infinities give a pixel in 0..1.
    const TRGB96Pixel odd = ColorTempPixel(w, 0, TRGB96Pixel{kNaN, std::numeric_limits<float>::infinity(), -1.0f});
    for (float v : {odd.Red, odd.Green, odd.Blue})
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}

// The full run of each tool on 1000 rows: progress as its rule says, then
// its done message; the image changed by its pixel function.
TEST(InPlaceColorTools, ProgressOnAThousandRows)
{
    struct Case
    {
        const char *Name;
        std::function<std::unique_ptr<oi::inplace::TInPlaceWorkerBase>()> Make;
        // The hand-over takes a different parameter type in each tool, so it is wrapped per case.
        // The cast back to the concrete worker is valid only while Make in the same case creates
        // that type.
        std::function<bool(oi::inplace::TInPlaceWorkerBase &)> HandOverFull;
        uint32_t Done;
        std::vector<intptr_t> Progress;
        std::function<TRGB96Pixel(const TRGB96Pixel &)> Pixel;
    };
    // Two progress patterns: one counts 0, 10 .. 90, the other 10, 20 .. 100. Pixel math is
    // expected to report none, hence its empty list.
    std::vector<intptr_t> tens0, tens1;
    for (int p = 0; p <= 90; p += 10)
        tens0.push_back(p);
    for (int p = 10; p <= 100; p += 10)
        tens1.push_back(p);
    TColorBalanceParams cb;
    cb.SRed = 60 * 200;
    TColorBalanceTables cbTables;
    // Tables, matrix and light are prepared from the same settings the workers get. The Pixel
    // functions hold references to them, so they must outlive the cases.
    BuildColorBalanceTables(cb, cbTables);
    TColorMixerParams mixer;
    mixer.FColors[1] = 0.5f;
    TRGB96Pixel light;
    KtoRGB(light.Red, light.Green, light.Blue, 3000);
    const Case cases[] = {
        {"pixel math", [] { return std::make_unique<TPixelMathThread>(); },
         [](auto &w) { return static_cast<TPixelMathThread &>(w).HandOver({pmSquareRoot, 0}, false); },
         oi::WM_PIXEL_MATH_DONE, {}, [](const TRGB96Pixel &p) { return PixelMathPixel(pmSquareRoot, p, 0); }},
        {"colour balance", [] { return std::make_unique<TColorBalanceThread>(); },
         [cb](auto &w) { return static_cast<TColorBalanceThread &>(w).HandOver(cb, false); }, oi::WM_COLOR_BALANCE_DONE,
         tens1, [&](const TRGB96Pixel &p) { return ColorBalancePixel(cbTables, true, p); }},
        {"channel mixer", [] { return std::make_unique<TColorMixerThread>(); },
         [mixer](auto &w) { return static_cast<TColorMixerThread &>(w).HandOver(mixer, false); },
         oi::WM_CHANNEL_MIXER_DONE, tens0,
         [&](const TRGB96Pixel &p) { return ColorMixerPixel(mixer.FColors, false, false, p); }},
        {"colour temperature", [] { return std::make_unique<TColorTempThread>(); },
         [](auto &w) { return static_cast<TColorTempThread &>(w).HandOver({3000, 100, 0}, false); },
         oi::WM_COLOR_TEMP_DONE, tens0, [&](const TRGB96Pixel &p) { return ColorTempPixel(light, 0, p); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TFImage img;
        // Red changes with the row and green with the column, so a pixel written to the wrong
        // place would differ from its expected value.
        const auto input = [](int x, int y) { return TRGB96Pixel{0.001f * y, 0.25f * x, 0.5f}; };
        ASSERT_NO_FATAL_FAILURE(fillImage(img, 3, 1000, input));
        MessageRecorder rec;
        auto worker = c.Make();
        worker->SetTarget(&img, nullptr, 0);
        ASSERT_TRUE(c.HandOverFull(*worker));
        // The worker runs on its own, so the done message is awaited before the recorded messages
        // or the image are read.
        ASSERT_TRUE(waitUntil([&] { return !rec.of(c.Done).empty(); }, 20000));
        std::vector<intptr_t> progress;
        for (const ReceivedMessage &m : rec.received)
            if (m.msg == oi::WM_WORK_PROGRESS)
                progress.push_back(m.wParam);
        // Compares the whole list, so a missing, repeated or misordered step fails as well as a
        // wrong value.
        EXPECT_EQ(progress, c.Progress);
        EXPECT_EQ(rec.received.back().msg, c.Done);
        EXPECT_EQ(rec.received.back().lParam, 0);
        // Steps of 37 visit 28 rows, and since 27 * 37 = 999 the last row is among them.
        for (int y = 0; y < 1000; y += 37)
            for (int x = 0; x < 3; ++x) {
                const TRGB96Pixel want = c.Pixel(input(x, y)), got = img.GetPixelRGB96(x, y);
                ASSERT_EQ(got.Red, want.Red);
                ASSERT_EQ(got.Green, want.Green);
                ASSERT_EQ(got.Blue, want.Blue);
            }
        // The worker was given a pointer to img, so it is shut down while the image still exists.
        worker->Shutdown(-1);
    }
}

// Float images keep negatives, values above 1, NaN and infinities: every
// tool's preview and full run give bytes and values in range, NaN as 0.
TEST(InPlaceColorTools, OddFloatValues)
{
    // Each entry pairs a factory with a hand-over whose flag chooses the preview (true) or the
    // full run (false). As above, the cast relies on the factory in the same entry.
    const std::vector<std::pair<MakeInPlaceWorker, HandOverInPlace>> tools = {
        {[] { return std::make_unique<TPixelMathThread>(); },
         [](auto &w, bool p) { return static_cast<TPixelMathThread &>(w).HandOver({pmLog, 2.0f}, p); }},
        {[] { return std::make_unique<TPixelMathThread>(); },
         [](auto &w, bool p) { return static_cast<TPixelMathThread &>(w).HandOver({pmSquareRoot, 0.0f}, p); }},
        {[] { return std::make_unique<TColorBalanceThread>(); },
         [](auto &w, bool p) {
             TColorBalanceParams cb;
             cb.SRed = 20000;
             cb.HBlue = -8000;
             return static_cast<TColorBalanceThread &>(w).HandOver(cb, p);
         }},
        {[] { return std::make_unique<TColorMixerThread>(); },
         [](auto &w, bool p) {
             TColorMixerParams m;
             m.Luminosity = true;
             m.FColors[1] = 1.5f;
             return static_cast<TColorMixerThread &>(w).HandOver(m, p);
         }},
        {[] { return std::make_unique<TColorTempThread>(); },
         [](auto &w, bool p) { return static_cast<TColorTempThread &>(w).HandOver({2500, 100, 1}, p); }},
    };
    for (size_t i = 0; i < tools.size(); ++i) {
        SCOPED_TRACE(i);
        // A new run for each tool, because the full run changes the image and would leave no odd
        // values for the next one.
        OddValuesRun r;
        ASSERT_NO_FATAL_FAILURE(r.start(tools[i].first));
        auto &w = r.worker;
        // The preview goes first, while the image still holds the odd values. The full run then
        // overwrites them with results in range.
        ASSERT_TRUE(tools[i].second(*w, true));
        ASSERT_TRUE(waitUntil([&] { return w->Idle(); }));
        // The NaN pixel of row 0 column 0 (red) shows as byte 0.
        EXPECT_EQ(qRed(r.bmp->pixel(0, 0)), 0);
        ASSERT_TRUE(tools[i].second(*w, false));
        // The result may be checked only once the worker is idle; before that it could still be
        // writing rows.
        ASSERT_TRUE(waitUntil([&] { return w->Idle(); }));
        ASSERT_NO_FATAL_FAILURE(r.expectUnitRange());
        w->Shutdown(-1);
    }
}
