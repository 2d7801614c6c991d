// Micro contrast over whole rows (several pixels at once) against the
// operator written out one pixel at a time as the tool rounds it (Single
// where it stores a Single, double in between): within 1e-6 on a seeded
// image with NaN, infinities, negatives and values above 1, for every start
// column and row length, and the same bits as MicroContrastPixel.
#include "common/ImageFill.h"
#include "core/FImage.h"
#include "tools/multiscale/MicroContrastThread.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

float lumaOf(const TRGB96Pixel &p) { return float(0.299 * p.Red + 0.587 * p.Green + 0.114 * p.Blue); }

float clamp01(float v) { return !(v >= 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The operator at the centre of N, step by step.
TRGB96Pixel oracle(const TRGB96Pixel (&N)[9], float strength)
{
    const double k = float(strength / 50.0), r = float(std::sqrt(2.0));
    float L[9];
    for (int n = 0; n < 9; ++n)
        L[n] = lumaOf(N[n]);
    const TRGB96Pixel &c = N[4];
    const float Y = L[4];
    const float U = float(-0.147 * c.Red - 0.289 * c.Green + 0.436 * c.Blue);
    const float V = float(0.615 * c.Red - 0.515 * c.Green - 0.1 * c.Blue);
    const double dv = double(L[7]) - L[1];
    float e = float(std::fabs(double(L[5]) - L[3]) + dv * dv / 8.0);
    if (e > 1.0f)
        e = 1.0f;
    float out = Y;
    for (int n = 0; n < 9; ++n)
        if (n != 4)
            out = float(out + (double(Y) - L[n]) * (n % 2 == 0 ? r : 1.0) * k);
    for (int row = 0; row < 3; ++row) {
        for (int n = 3 * row; n < 3 * row + 3; ++n) {
            const bool below = n != 4 && L[n] < Y, above = n != 4 && L[n] > Y;
            if ((L[n] > out && below) || (L[n] < out && above))
                out = float(0.75 * out + 0.25 * L[n]);
        }
        out = float(out * (1.0 - e) + double(Y) * e);
    }
    return {clamp01(float(out + 1.14 * V)), clamp01(float(out - 0.395 * U - 0.581 * V)),
            clamp01(float(out + 2.032 * U))};
}

} // namespace

TEST(MicroContrastRow, EqualsThePixelRuleOnEveryStartAndLength)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-0.1f, 1.2f);
    TFImage img;
    const int W = 41, H = 7;
    ASSERT_NO_FATAL_FAILURE(oitest::fillImage(img, W, H, [&](int x, int y) {
        const int h = (x * 13 + y * 7) % 37;
        const float special = h == 0 ? nan : h == 1 ? inf : h == 2 ? -inf : h == 3 ? 0.5f : u(rng);
        // Runs of equal grey make ties between a neighbour and the centre.
        if (x % 9 < 3)
            return TRGB96Pixel{0.4f, 0.4f, 0.4f};
        return TRGB96Pixel{special, u(rng), u(rng)};
    }));
    float worst = 0.0f;
    for (float strength : {0.0f, 5.0f, 37.5f, 60.0f, 100.0f})
        for (int y = 1; y < H - 1; ++y)
            for (int x0 = 1; x0 < 8; ++x0)
                for (int x1 : {x0, x0 + 1, x0 + 3, x0 + 4, x0 + 5, x0 + 9, W - 1}) {
                    if (x1 > W - 1)
                        continue;
                    std::vector<float> out(3 * size_t(x1 - x0) + 1, -7.0f);
                    MicroContrastRow(img, y, x0, x1, strength, out.data());
                    ASSERT_EQ(out.back(), -7.0f) << "wrote past the row";
                    for (int x = x0; x < x1; ++x) {
                        TRGB96Pixel N[9];
                        for (int j = 0; j < 3; ++j)
                            for (int d = 0; d < 3; ++d)
                                N[3 * j + d] = img.GetPixelRGB96(x - 1 + d, y - 1 + j);
                        const TRGB96Pixel want = oracle(N, strength), one = MicroContrastPixel(N, strength);
                        const float w[3] = {want.Red, want.Green, want.Blue}, p[3] = {one.Red, one.Green, one.Blue};
                        for (int ch = 0; ch < 3; ++ch) {
                            const float got = out[3 * size_t(x - x0) + ch];
                            ASSERT_EQ(std::signbit(got), std::signbit(p[ch])) << x << " " << y;
                            ASSERT_EQ(got, p[ch]) << "column " << x << " row " << y << " strength " << strength;
                            worst = std::max(worst, std::fabs(got - w[ch]));
                            ASSERT_LE(std::fabs(got - w[ch]), 1e-6f) << x << " " << y;
                        }
                    }
                }
    std::printf("largest difference to the pixel rule: %.3g\n", double(worst));
}

// The full run's blocks: rows of a block (several pieces wide) into the
// planes of a working copy give the bits MicroContrastRow gives row by row.
TEST(MicroContrastRow, BlocksOfRowsIntoPlanesEqualTheRowRule)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-0.1f, 1.2f);
    TFImage img;
    const int W = 1203, H = 9; // wider than one piece of a block, not a multiple of four
    ASSERT_NO_FATAL_FAILURE(oitest::fillImage(img, W, H, [&](int, int) {
        return TRGB96Pixel{u(rng), u(rng), u(rng)};
    }));
    const oi::inplace::TArea area{1, 1, W - 1, H - 1};
    for (float strength : {0.0f, 37.5f, 100.0f}) {
        TDataContainerRGB work(W, H);
        ASSERT_TRUE(work.ok());
        const auto planes = oi::inplace::TRowTarget::planes(work, area.Left, area.Top);
        // Blocks of uneven heights and a piece of a row, as the full run may cut them.
        MicroContrastRows(img, 1, 4, 1, W - 1, strength, planes);
        MicroContrastRows(img, 4, 5, 1, 600, strength, planes);
        MicroContrastRows(img, 4, 5, 600, W - 1, strength, planes);
        MicroContrastRows(img, 5, H - 1, 1, W - 1, strength, planes);
        std::vector<float> row(3 * size_t(W - 2));
        for (int y = 1; y < H - 1; ++y) {
            MicroContrastRow(img, y, 1, W - 1, strength, row.data());
            const size_t at = size_t(y - area.Top) * size_t(W);
            for (int x = 1; x < W - 1; ++x) {
                const size_t i = at + size_t(x - area.Left);
                const float *want = row.data() + 3 * size_t(x - 1);
                ASSERT_EQ(work.RedDataPtr()[i], want[0]) << x << " " << y;
                ASSERT_EQ(work.GreenDataPtr()[i], want[1]) << x << " " << y;
                ASSERT_EQ(work.BlueDataPtr()[i], want[2]) << x << " " << y;
            }
        }
    }
}
