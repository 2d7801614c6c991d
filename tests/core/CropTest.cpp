/*
 * Checks cropping and padding of planes and RGB images by recomputing what each result pixel must
 * be. Sources are filled from a hash of the coordinates, so a shifted, mirrored or swapped pixel
 * shows up without a stored reference. Padded results are compared with the source at
 * PaddedSourceOffset, and their wrap from last to first row and column is measured against the
 * steps inside, since a Fourier transform treats those edges as neighbours. The allocation failure
 * test flips a process-wide switch and must turn it back before it ends.
 */
#include "core/Crop.h"
#include "core/DataContainerRGB.h"
#include "core/FFTDataContainer.h"
#include "core/FImage.h"
#include "common/TestSupport.h"
#include "platform/ZeroAlloc.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cmath>
#include <random>

namespace {

// A repeatable value for a position, with salt telling channels apart: 0 for single planes, 1 to 3
// for red, green and blue. The unsigned products wrap by definition, so large coordinates are
// allowed. With x, y and salt all 0 the result is exactly 0.
float noise(int x, int y, int salt = 0)
{
    unsigned h = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(salt) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The remainder runs from 0 to 10006, so the result covers 0..1 with both ends included.
    return float(h % 10007u) / 10006.0f;
}

std::unique_ptr<TDataContainer> noisePlane(int W, int H)
{
    auto c = std::make_unique<TDataContainer>(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            c->SetPixel(x, y, noise(x, y));
    return c;
}

// Returns void because ASSERT_TRUE requires it; a failed NewImage ends this helper, not the
// calling test.
void fillImage(TFImage &img, int W, int H)
{
    ASSERT_TRUE(img.NewImage(W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img.SetPixelRGB96(x, y, TRGB96Pixel{noise(x, y, 1), noise(x, y, 2), noise(x, y, 3)});
}

// The source reads back bit-exactly from R at PaddedSourceOffset.
template <class Get>
void expectSourceInside(const TDataContainer &R, int W, int H, Get source, const char *what)
{
    // The offset is worked out per axis from the padded and the source size. The comparison is
    // exact because padding must copy source pixels, not resample them.
    const int ox = PaddedSourceOffset(R.Width(), W), oy = PaddedSourceOffset(R.Height(), H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(R.GetPixel(x + ox, y + oy), source(x, y)) << what << " " << x << "," << y;
}

void expectFinite(const TDataContainer &R)
{
    for (int64_t i = 0; i < R.ElementCount(); ++i)
        ASSERT_TRUE(std::isfinite(R.ImageDataPtr()[i]));
}

// The largest step between horizontal or vertical neighbours inside R, and
// the steps across its wrap (last to first column, last to first row).
struct Steps
{
    double inner = 0, wrapped = 0;
};

// Differences are gathered with std::max(old, new), which keeps old when new is NaN, so a NaN does
// not show here; expectFinite looks for that.
Steps stepsOf(const TDataContainer &R)
{
    Steps s;
    const int W = R.Width(), H = R.Height();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float v = R.GetPixel(x, y);
            // Looking only right and down measures each neighbouring pair once and stays inside
            // the plane at the last column and row.
            if (x + 1 < W)
                s.inner = std::max(s.inner, double(std::fabs(R.GetPixel(x + 1, y) - v)));
            if (y + 1 < H)
                s.inner = std::max(s.inner, double(std::fabs(R.GetPixel(x, y + 1) - v)));
        }
    for (int y = 0; y < H; ++y)
        s.wrapped = std::max(s.wrapped, double(std::fabs(R.GetPixel(0, y) - R.GetPixel(W - 1, y))));
    for (int x = 0; x < W; ++x)
        s.wrapped = std::max(s.wrapped, double(std::fabs(R.GetPixel(x, 0) - R.GetPixel(x, H - 1))));
    return s;
}

} // namespace

TEST(Crop, CropToFFTContainerWithZerosOutside)
{
    auto src = noisePlane(10, 6);
    // The last rows: offsets whose negation does not fit an int.
    struct { int left, top, w, h; } cases[] = {{-5, 0, 12, 6}, {3, -2, 4, 5}, {7, 4, 6, 4}, {-3, -3, 16, 12}, {20, 0, 3, 3},
                                               {INT_MIN, 0, 4, 3}, {0, INT_MIN, 4, 3}, {INT_MIN, INT_MIN, 4, 3},
                                               {INT_MAX, INT_MAX, 4, 3}};
    // The first case spans source columns -5..6, so five zero columns come before seven real ones.
    // A window wholly beside the source, such as left = 20, must still give a container, filled
    // with zeros.
    for (auto c : cases) {
        auto d = CropToFFTContainer(*src, c.left, c.top, c.w, c.h);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Width(), c.w);
        EXPECT_EQ(d->Height(), c.h);
        EXPECT_FALSE(d->ComplexData());
        for (int i = 0; i < c.h; ++i)
            for (int j = 0; j < c.w; ++j) {
                // Widened before adding: INT_MAX + 1 would overflow an int. The casts back to int
                // are evaluated only for positions inside the 10 x 6 source.
                const int64_t sx = int64_t(c.left) + j, sy = int64_t(c.top) + i;
                const bool inside = sx >= 0 && sy >= 0 && sx < 10 && sy < 6;
                ASSERT_EQ(d->GetPixel(j, i), inside ? noise(int(sx), int(sy)) : 0.0f) << j << "," << i;
            }
    }
    // Left -5: the source's column 0 at column 5, columns 0..4 zero.
    auto d = CropToFFTContainer(*src, -5, 0, 10, 6);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(d->GetPixel(5, y), noise(0, y));
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(d->GetPixel(x, y), 0.0f);
    }
}

TEST(Crop, CropImageToRGBContainer)
{
    TFImage img;
    fillImage(img, 9, 7);
    auto d = CropImageToRGBContainer(img, -2, 3, 8, 6);
    ASSERT_TRUE(d);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 8; ++j) {
            const int sx = j - 2, sy = i + 3;
            // Two bounds are enough for this window: sx runs from -2 to 5, below the width 9, and
            // sy from 3 to 8, never negative. Result columns 0 and 1 and rows 4 and 5 are
            // therefore zero.
            const bool inside = sx >= 0 && sy < 7;
            const TRGB96Pixel p = d->GetPixel(j, i);
            EXPECT_EQ(p.Red, inside ? noise(sx, sy, 1) : 0.0f);
            EXPECT_EQ(p.Green, inside ? noise(sx, sy, 2) : 0.0f);
            EXPECT_EQ(p.Blue, inside ? noise(sx, sy, 3) : 0.0f);
        }
}

TEST(Crop, CropImageToRGBContainerFarOutside)
{
    TFImage img;
    fillImage(img, 9, 7);
    // None of these windows reaches the 9 x 7 image, so the expected value is zero everywhere and
    // no source coordinate has to be computed.
    for (auto [left, top] : {std::pair{INT_MIN, 0}, {0, INT_MIN}, {INT_MIN, INT_MIN}, {INT_MAX, 2}}) {
        auto d = CropImageToRGBContainer(img, left, top, 5, 4);
        ASSERT_TRUE(d);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 5; ++j) {
                const TRGB96Pixel p = d->GetPixel(j, i);
                EXPECT_EQ(p.Red, 0.0f);
                EXPECT_EQ(p.Green, 0.0f);
                EXPECT_EQ(p.Blue, 0.0f);
            }
    }
}

TEST(Crop, PadForFFTSizesOffsetsAndSource)
{
    // padX and padY are the smaller half of what an axis gains, srcX and srcY the larger: 100 to
    // 125 gains 25, giving 12 and 13. The rows agree with a gain of a quarter of the side, rounded
    // down, but at least 3: 50 gains 12, 8 gains 3.
    struct { int W, H, RW, RH, padX, padY, srcX, srcY; } cases[] = {
        {1000, 600, 1250, 750, 125, 75, 125, 75},
        {8, 8, 11, 11, 1, 1, 2, 2},
        {100, 60, 125, 75, 12, 7, 13, 8},
        {1, 1, 4, 4, 1, 1, 2, 2},
        {2, 2, 5, 5, 1, 1, 2, 2},
        {1, 50, 4, 62, 1, 6, 2, 6},
        {50, 1, 62, 4, 6, 1, 6, 2},
    };
    for (auto c : cases) {
        auto src = noisePlane(c.W, c.H);
        // Started at -1, which no row expects, so pads left unwritten would be noticed.
        int padX = -1, padY = -1;
        auto R = PadForFFT(*src, padX, padY);
        ASSERT_TRUE(R) << c.W << "x" << c.H;
        EXPECT_EQ(R->Width(), c.RW);
        EXPECT_EQ(R->Height(), c.RH);
        EXPECT_EQ(padX, c.padX);
        EXPECT_EQ(padY, c.padY);
        EXPECT_EQ(PaddedSourceOffset(R->Width(), c.W), c.srcX);
        EXPECT_EQ(PaddedSourceOffset(R->Height(), c.H), c.srcY);
        // ASSERT, because the loop below reads through the complex pointer.
        ASSERT_TRUE(R->ComplexData());
        for (int64_t i = 0; i < R->ElementCount(); ++i)
            ASSERT_EQ(R->ComplexDataPtr()[i], 0.0f);
        expectFinite(*R);
        expectSourceInside(*R, c.W, c.H, [](int x, int y) { return noise(x, y); }, "PadForFFT");
    }
}

TEST(Crop, PaddingHasNoSeam)
{
    // A ramp from 0 to 1 across: unpadded, the wrap jumps by 1.
    TDataContainer ramp(100, 60);
    // Neighbours differ by about 0.01 across and 0.002 down, while the last column stands 1 above
    // the first.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            ramp.SetPixel(x, y, float(x) / 99.0f + float(y) / 590.0f);
    int padX, padY;
    auto R = PadForFFT(ramp, padX, padY);
    ASSERT_TRUE(R);
    Steps s = stepsOf(*R);
    EXPECT_LE(s.wrapped, s.inner + 1e-5);
    // The 25 added columns have to bridge a drop of 1. Spread evenly over 26 steps that is about
    // 0.04 each, so 0.06 leaves some room for a curve but none for a jump.
    EXPECT_LT(s.inner, 0.06);
    EXPECT_LT(s.wrapped, 0.06);

    // Noise and the image padding as well.
    auto n = noisePlane(37, 23);
    auto Rn = PadForFFT(*n, padX, padY);
    Steps sn = stepsOf(*Rn);
    // Noise already has large steps between neighbours, so only the relative limit makes sense
    // here, not the 0.06 used for the ramp.
    EXPECT_LE(sn.wrapped, sn.inner + 1e-5);
    TFImage img;
    fillImage(img, 31, 17);
    for (int ch = 0; ch < 3; ++ch) {
        auto Ri = PadImageForFFT(img, ch);
        ASSERT_TRUE(Ri);
        Steps si = stepsOf(*Ri);
        EXPECT_LE(si.wrapped, si.inner + 1e-5);
    }
}

TEST(Crop, PadImageForFFTBordersAndChannels)
{
    // The gain is not a fixed share: 1000 grows by 80, 1024 by 101, and every side up to 50
    // becomes 54. The expected sides split into small primes, such as 1125 = 3 * 3 * 5 * 5 * 5.
    struct { int W, H, RW, RH; } cases[] = {
        {1000, 10, 1080, 54}, {500, 640, 540, 702}, {1024, 4, 1125, 54}, {1, 1, 54, 54}, {2, 2, 54, 54},
        {1, 50, 54, 54}, {50, 1, 54, 54},
    };
    for (auto c : cases) {
        TFImage img;
        fillImage(img, c.W, c.H);
        for (int ch = 0; ch < 3; ++ch) {
            auto R = PadImageForFFT(img, ch);
            ASSERT_TRUE(R) << c.W << "x" << c.H;
            EXPECT_EQ(R->Width(), c.RW);
            EXPECT_EQ(R->Height(), c.RH);
            EXPECT_FALSE(R->ComplexData());
            expectFinite(*R);
            // Channel ch was filled with salt ch + 1, so reading the wrong channel fails here.
            expectSourceInside(*R, c.W, c.H, [ch](int x, int y) { return noise(x, y, ch + 1); }, "PadImageForFFT");
        }
    }
    TFImage img;
    fillImage(img, 5, 5);
    EXPECT_FALSE(PadImageForFFT(img, 3));
    EXPECT_FALSE(PadImageForFFT(img, -1));
    TFImage empty;
    EXPECT_FALSE(PadImageForFFT(empty, 0));
}

// Padding into a kept plane with a kept scratch plane gives the same bits as a
// fresh padding, whatever channel (or other image) the scratch held before;
// wrong sizes and channels are refused without writing.
TEST(Crop, PadImageForFFTIntoReusesItsPlanesBitForBit)
{
    TFImage img, other;
    fillImage(img, 61, 37);
    fillImage(other, 61, 37);
    // Values far outside 0..1, so that anything left over from this image would visibly change a
    // later result.
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 61; ++x)
            other.SetPixelRGB96(x, y, TRGB96Pixel{1e6f, -1e6f, 1e30f});
    // Used for its size only: the destination must match the padded size exactly.
    auto first = PadImageForFFT(img, 0);
    ASSERT_TRUE(first);
    TFFTDataContainer dest(first->Width(), first->Height(), true);
    // Starts null and is passed as the pointer itself, so the first call can create the plane and
    // later calls find it again.
    std::unique_ptr<TDataContainer> scratch;
    ASSERT_TRUE(PadImageForFFTInto(other, 2, dest, scratch)); // leaves foreign values behind
    const TDataContainer *kept = scratch.get();
    // Channel 0 comes twice, first after the foreign image and then after channel 2, so it must
    // not depend on what the scratch held.
    for (int ch : {0, 1, 2, 0}) {
        auto fresh = PadImageForFFT(img, ch);
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(PadImageForFFTInto(img, ch, dest, scratch));
        EXPECT_EQ(scratch.get(), kept) << "the scratch plane is kept";
        // Compared as bits because == on floats takes 0 and -0 as equal.
        for (int64_t i = 0; i < fresh->ElementCount(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(dest.ImageDataPtr()[i]), std::bit_cast<uint32_t>(fresh->ImageDataPtr()[i]))
                << "channel " << ch << " element " << i;
    }
    TDataContainer small(first->Width() - 1, first->Height(), false);
    EXPECT_FALSE(PadImageForFFTInto(img, 0, small, scratch));
    EXPECT_EQ(small.ImageDataPtr()[0], 0.0f);
    EXPECT_FALSE(PadImageForFFTInto(img, 3, dest, scratch));
    TFImage empty;
    EXPECT_FALSE(PadImageForFFTInto(empty, 0, dest, scratch));
}

TEST(Crop, FailedAllocationGivesNull)
{
    oitest::LogCapture log;
    // The sources are built before the switch is thrown, as they need memory themselves.
    auto src = noisePlane(20, 20);
    TFImage img;
    fillImage(img, 20, 20);
    // Everything up to the reset uses EXPECT: an ASSERT would return early and leave allocations
    // failing for the tests that follow.
    oi::setAllocFailureForTests(true);
    // Started at 7 so that the zeros expected below must have been written by the failing call.
    int padX = 7, padY = 7;
    EXPECT_FALSE(PadForFFT(*src, padX, padY));
    EXPECT_EQ(padX, 0);
    EXPECT_EQ(padY, 0);
    EXPECT_FALSE(PadImageForFFT(img, 1));
    EXPECT_FALSE(CropToFFTContainer(*src, 0, 0, 5, 5));
    EXPECT_FALSE(CropImageToRGBContainer(img, 0, 0, 5, 5));
    oi::setAllocFailureForTests(false);
    EXPECT_FALSE(log.lines().isEmpty());
}
