// The resampler against the direct rule it replaced: every output pixel
// gathered from its own 2 x 2 or 4 x 4 window, each tap weighted by
// w_col x w_row, in single precision. The separable passes sum the same
// weights in another order, so the two agree to float rounding (2e-6 on
// values around 0..1); nearest neighbour and bilinear do the very same
// arithmetic and agree bit for bit.
#include "common/ImageFill.h"
#include "core/FImage.h"
#include "platform/Rounding.h"
#include "tools/filters/Resize.h"

#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// ---- The direct rule, one pixel at a time on one thread ----

struct WindowTaps
{
    std::array<int, 4> Index{};
    std::array<float, 4> Weight{};
};

using Kernel = float (*)(float);

WindowTaps fourTaps(float x, int old, Kernel kernel)
{
    WindowTaps t;
    const int x0 = static_cast<int>(x);
    const float fx = x - static_cast<float>(x0);
    float bspline[4];
    if (!kernel)
        BSplineWeights(fx, bspline);
    for (int n = 0; n < 4; ++n) {
        const int l = x0 - 1 + n;
        t.Index[n] = (l < 0 || l > old - 1) ? x0 : l;
        t.Weight[n] = kernel ? kernel(std::fabs(x - static_cast<float>(l))) : bspline[n];
    }
    return t;
}

WindowTaps twoTaps(float x, int old)
{
    WindowTaps t;
    const int x0 = std::max(static_cast<int>(x), 0);
    const int x1 = std::min(x0 + 1, old - 1);
    const float fx = x - static_cast<float>(x0);
    t.Index = {x0, x1, 0, 0};
    t.Weight = {1.0f - fx, fx, 0.0f, 0.0f};
    return t;
}

enum class Rule { Nearest, Bilinear, FourTap };

struct Method
{
    const char *Name;
    TResampleMethod Id;
    Rule Shape;
    Kernel K; // null: B-spline weights
};

const Method kMethods[] = {
    {"nearest", TResampleMethod::Nearest, Rule::Nearest, nullptr},
    {"bilinear", TResampleMethod::Bilinear, Rule::Bilinear, nullptr},
    {"bicubic", TResampleMethod::Bicubic, Rule::FourTap, BicubicKernel},
    {"Mitchell", TResampleMethod::Mitchell, Rule::FourTap, MitchellKernel},
    {"Lagrange", TResampleMethod::Lagrange, Rule::FourTap, LagrangeKernel},
    {"B-spline", TResampleMethod::BSpline, Rule::FourTap, nullptr},
};

// Channels of the direct rule's output, row by row.
std::vector<float> directResize(const Method &m, const TFImage &img, int nw, int nh)
{
    const int w = img.Width(), h = img.Height();
    const float sx = static_cast<float>(w) / static_cast<float>(nw);
    const float sy = static_cast<float>(h) / static_cast<float>(nh);
    auto taps = [&](float pos, int old) {
        if (m.Shape == Rule::Nearest) {
            WindowTaps t;
            t.Index[0] = oi::clampNaNLow<int>(oi::roundHalfEven32(pos), 0, old - 1);
            return t;
        }
        return m.Shape == Rule::Bilinear ? twoTaps(pos, old) : fourTaps(pos, old, m.K);
    };
    std::vector<float> out;
    out.reserve(size_t(nw) * nh * 3);
    for (int i = 0; i < nh; ++i) {
        const WindowTaps r = taps(sy * static_cast<float>(i), h);
        for (int j = 0; j < nw; ++j) {
            const WindowTaps c = taps(sx * static_cast<float>(j), w);
            for (int ch = 0; ch < 3; ++ch) {
                auto at = [&](int row, int col) { return img.GetScanLine(row)[3 * col + ch]; };
                if (m.Shape == Rule::Nearest) {
                    out.push_back(at(r.Index[0], c.Index[0]));
                } else if (m.Shape == Rule::Bilinear) {
                    const float fx = c.Weight[1], fy = r.Weight[1];
                    const float t = at(r.Index[0], c.Index[0]) * (1.0f - fx) + at(r.Index[0], c.Index[1]) * fx;
                    const float u = at(r.Index[1], c.Index[0]) * (1.0f - fx) + at(r.Index[1], c.Index[1]) * fx;
                    out.push_back(oi::clamp01(t * (1.0f - fy) + u * fy));
                } else {
                    float acc = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        for (int l = 0; l < 4; ++l)
                            acc += (c.Weight[l] * r.Weight[k]) * at(r.Index[k], c.Index[l]);
                    out.push_back(oi::clamp01(acc));
                }
            }
        }
    }
    return out;
}

std::vector<float> channelsOf(const TFImage &img)
{
    std::vector<float> v;
    for (int y = 0; y < img.Height(); ++y)
        v.insert(v.end(), img.GetScanLine(y), img.GetScanLine(y) + 3 * img.Width());
    return v;
}

// Seeded values in -0.1 .. 1.1 (so the clamps work), three channels.
void noiseImage(TFImage &img, int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.1f, 1.1f);
    oitest::fillImage(img, w, h, [&](int x, int y) {
        // Patches of -0 keep the clamp's signed zero in the table.
        const float r = (x / 3 + y / 2) % 5 == 0 ? -0.0f : u(rng);
        return TRGB96Pixel{r, u(rng), u(rng)};
    });
}

struct Size
{
    int W, H, NW, NH;
};

// Up, down, mixed, non-square, to one row or column, odd ratios, and sizes
// whose right-hand columns reach the last source pixel in many ways.
const Size kSizes[] = {
    {37, 23, 61, 41},  {61, 41, 37, 23}, {40, 30, 97, 11}, {97, 11, 40, 30}, {13, 7, 13, 7},
    {50, 20, 1, 20},   {50, 20, 50, 1},  {1, 9, 7, 18},    {9, 1, 18, 3},    {2, 2, 9, 9},
    {64, 48, 96, 72},  {300, 17, 451, 9}, {17, 300, 9, 451},
};

} // namespace

TEST(ResizeSeparable, EveryMethodEqualsTheDirectWindowOnUpAndDownScales)
{
    float worst = 0.0f;
    for (const Size &s : kSizes) {
        TFImage src;
        ASSERT_NO_FATAL_FAILURE(noiseImage(src, s.W, s.H, unsigned(s.W * 1000 + s.H)));
        for (const Method &m : kMethods) {
            SCOPED_TRACE(testing::Message() << m.Name << " " << s.W << " x " << s.H << " -> " << s.NW << " x " << s.NH);
            TFImage out;
            ASSERT_TRUE(ResizeImage(m.Id, s.NW, s.NH, src, out));
            ASSERT_EQ(out.Width(), s.NW);
            ASSERT_EQ(out.Height(), s.NH);
            const std::vector<float> got = channelsOf(out), want = directResize(m, src, s.NW, s.NH);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                if (m.Shape != Rule::FourTap) { // the same arithmetic, to the bit
                    ASSERT_EQ(got[i], want[i]) << "channel value " << i;
                    ASSERT_EQ(std::signbit(got[i]), std::signbit(want[i])) << "channel value " << i;
                    continue;
                }
                const float d = std::fabs(got[i] - want[i]);
                worst = std::max(worst, d);
                ASSERT_LE(d, 2e-6f) << "channel value " << i << ": " << got[i] << " against " << want[i];
            }
        }
    }
    RecordProperty("largest_difference", testing::PrintToString(worst));
    std::printf("largest difference to the direct window: %.3g\n", double(worst));
}

// NaN and infinities reach the same outputs: a tap on NaN makes the sum NaN,
// which the clamp takes as 0; +-Inf saturate or give NaN alike.
TEST(ResizeSeparable, NonFiniteSamplesGiveTheDirectWindowsResult)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    TFImage src;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    ASSERT_NO_FATAL_FAILURE(oitest::fillImage(src, 19, 13, [&](int x, int y) {
        const float special = (x * 7 + y * 3) % 23 == 0 ? nan : (x * 5 + y) % 29 == 0 ? inf : (x + y * 11) % 31 == 0 ? -inf : u(rng);
        return TRGB96Pixel{special, u(rng), x == 18 ? nan : u(rng)};
    }));
    for (const Method &m : kMethods)
        for (const Size &s : {Size{19, 13, 31, 22}, Size{19, 13, 8, 5}}) {
            SCOPED_TRACE(m.Name);
            TFImage out;
            ASSERT_TRUE(ResizeImage(m.Id, s.NW, s.NH, src, out));
            const std::vector<float> got = channelsOf(out), want = directResize(m, src, s.NW, s.NH);
            for (size_t i = 0; i < got.size(); ++i) {
                if (std::isnan(want[i]) || std::isnan(got[i])) {
                    ASSERT_EQ(std::isnan(got[i]), std::isnan(want[i])) << i; // nearest passes NaN on
                    continue;
                }
                if (got[i] != want[i]) { // nearest passes infinities on as they are
                    ASSERT_NEAR(got[i], want[i], 2e-6f) << i;
                }
            }
        }
}

// The new image starts all zero wherever it comes from, so callers that
// fill only part of it keep their black background, also right after a
// large image was freed.
TEST(ResizeSeparable, NewImageIsZeroAfterAnotherImageWasFreed)
{
    for (int round = 0; round < 2; ++round) {
        {
            TFImage big;
            ASSERT_TRUE(big.NewImage(700, 500));
            for (int y = 0; y < 500; ++y)
                std::fill(big.GetScanLine(y), big.GetScanLine(y) + 3 * 700, 0.75f);
            TFImage small;
            ASSERT_TRUE(small.NewImage(5, 4));
            std::fill(small.GetScanLine(0), small.GetScanLine(0) + 15, 0.5f);
        }
        for (const auto &[w, h] : {std::pair{700, 500}, std::pair{5, 4}, std::pair{1, 1}}) {
            TFImage img;
            ASSERT_TRUE(img.NewImage(w, h));
            EXPECT_EQ(img.BitsPerPixel(), 96);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < 3 * w; ++x)
                    ASSERT_EQ(img.GetScanLine(y)[x], 0.0f) << w << " x " << h;
        }
    }
}

// The new image of a resize is not cleared first: its memory may be that of
// an image of its size freed just before, holding anything. Every method
// still writes every pixel, so the result is the direct rule's all the same.
TEST(ResizeSeparable, EveryPixelIsWrittenOverWhatTheMemoryHeld)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TFImage src;
    ASSERT_NO_FATAL_FAILURE(noiseImage(src, 200, 150, 11));
    for (const Method &m : kMethods)
        for (const Size &s : {Size{200, 150, 300, 225}, Size{200, 150, 120, 90}}) {
            SCOPED_TRACE(testing::Message() << m.Name << " -> " << s.NW << " x " << s.NH);
            {
                TFImage old;
                ASSERT_TRUE(old.NewImage(s.NW, s.NH));
                for (int y = 0; y < s.NH; ++y)
                    std::fill(old.GetScanLine(y), old.GetScanLine(y) + 3 * s.NW, nan);
            }
            TFImage out;
            ASSERT_TRUE(ResizeImage(m.Id, s.NW, s.NH, src, out));
            const std::vector<float> got = channelsOf(out), want = directResize(m, src, s.NW, s.NH);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_FALSE(std::isnan(got[i])) << "channel value " << i;
                ASSERT_NEAR(got[i], want[i], 2e-6f) << "channel value " << i;
            }
        }
}
