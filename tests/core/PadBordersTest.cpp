/*
 * Checks the border filling that makes a padded plane wrap around smoothly, and the arithmetic
 * that sizes the borders. The first two tests build a plane with pad(), which places the source,
 * lets fillPadBorders write the bands, and hands the result back for reading through at(). The
 * last test compares sizes and offsets with fixed tables.
 */
#include "core/Crop.h"
#include "core/PadBorders.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

// A padded plane P around a W x H source s(x, y), zeros outside, then filled.
struct Padded
{
    int W, H, ex, ey, pw, ph;
    std::vector<float> P;
    // Takes padded coordinates without a bounds check: source pixel (x, y) sits at (x + ex, y +
    // ey).
    float at(int x, int y) const { return P[size_t(x) + size_t(y) * pw]; }
};

template <class Src>
Padded pad(int W, int H, int ex, int ey, Src s)
{
    Padded p{W, H, ex, ey, W + 2 * ex, H + 2 * ey, {}};
    p.P.assign(size_t(p.pw) * p.ph, 0.0f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            p.P[size_t(x + ex) + size_t(y + ey) * p.pw] = s(x, y);
    oi::fillPadBorders(p.P.data(), W, H, ex, ey, 1);
    return p;
}

// Repeatable values from 0 to 1, so expectations are recomputed instead of stored. The arithmetic
// is unsigned because it relies on wrapping.
float noise(int x, int y)
{
    unsigned h = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return float(h % 1000u) / 999.0f;
}

} // namespace

TEST(PadBorders, BandsRunBetweenOppositeEdgesAndRepeat)
{
    for (auto [W, H, ex, ey] : {std::tuple{20, 12, 5, 3}, {7, 9, 3, 4}, {1, 1, 3, 3}, {30, 1, 8, 3}}) {
        Padded p = pad(W, H, ex, ey, noise);
        // The source is untouched.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(p.at(x + ex, y + ey), noise(x, y));
        // With H = 12 and ey = 3, row 0 equals source row 11 and row 2 equals source row 0.
        for (int x = ex; x < ex + W; ++x) {
            // The top band starts at the last image row, ends at the first.
            EXPECT_EQ(p.at(x, 0), noise(x - ex, H - 1));
            EXPECT_EQ(p.at(x, ey - 1), noise(x - ex, 0));
            // The bottom band repeats it.
            for (int i = 0; i < ey; ++i)
                EXPECT_EQ(p.at(x, ey + H + i), p.at(x, i));
        }
        // Runs over the corner rows too, so it compares within the plane, where noise() has no
        // value.
        for (int y = 0; y < p.ph; ++y) {
            // The left band starts at the last image column, ends at the first.
            EXPECT_EQ(p.at(0, y), p.at(ex + W - 1, y));
            EXPECT_EQ(p.at(ex - 1, y), p.at(ex, y));
            for (int j = 0; j < ex; ++j)
                EXPECT_EQ(p.at(ex + W + j, y), p.at(j, y));
        }
        for (float v : p.P)
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.000001f);
    }
}

TEST(PadBorders, ConstantStaysConstant)
{
    Padded p = pad(9, 6, 4, 3, [](int, int) { return 0.625f; });
    // A border cell left at zero would pass the range check above but fails here.
    for (float v : p.P)
        EXPECT_NEAR(v, 0.625f, 1e-6f);
}

TEST(PadBorders, SmallFactorCountsAndBorders)
{
    struct { int n, count; } counts[] = {{1, 1}, {7, 0}, {64, 2}, {1080, 5}, {1066, 1}, {54, 4}, {0, 0}, {-8, 0}};
    for (auto c : counts)
        EXPECT_EQ(CountSmallFactors(c.n), c.count) << c.n;
    struct { int w, ex; } borders[] = {{1000, 80}, {500, 40}, {640, 62}, {1024, 101}, {4000, 266}, {10, 44}};
    for (auto b : borders)
        EXPECT_EQ(oi::padImageBorder(b.w), b.ex) << b.w;
    EXPECT_EQ(oi::padForFFTBorder(1000), 250);
    EXPECT_EQ(oi::padForFFTBorder(8), 3);
    EXPECT_EQ(oi::padForFFTBorder(1), 3);
    // Half the difference, rounded up: (11 - 8) / 2 = 1.5 gives 2.
    struct { int padded, source, offset; } offsets[] = {{1250, 1000, 125}, {11, 8, 2}, {125, 100, 13}, {75, 60, 8}, {4, 1, 2}};
    for (auto o : offsets)
        EXPECT_EQ(PaddedSourceOffset(o.padded, o.source), o.offset);
}
