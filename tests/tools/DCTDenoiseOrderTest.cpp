// The order in which the DCT denoiser adds patches into a pixel's sums is part
// of the tool: every patch row whose top row is r modulo P comes before those
// of r + 1, and within a patch row the patches come from left to right. These
// tests hold the sums (and a full run's pixels) bit for bit to hashes taken
// from that order, on the fixtures and on seeded images of odd sizes, full
// runs and sections at several offsets modulo P, with the rows cut into
// bands in several ways and (the seeded ones) with the pool held to one
// thread.
#include "common/TestSupport.h"
#include "core/DataContainer.h"
#include "core/FImage.h"
#include "tools/filters/DenoiseThread.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

struct TOrderCase
{
    const char *Name;
    const char *Fixture; // a file in tests/data, or null for a seeded image
    int Width, Height;   // of the seeded image
    int P;
    TRect Area;    // empty: the whole image (a full run)
    uint64_t Hash; // of the four planes, then a full run's pixels
};

// FNV-1a over bytes, continued from Hash.
uint64_t fnv(uint64_t Hash, const void *Data, size_t Bytes)
{
    const auto *p = static_cast<const unsigned char *>(Data);
    for (size_t i = 0; i < Bytes; ++i) {
        Hash ^= p[i];
        Hash *= 0x100000001b3ull;
    }
    return Hash;
}

constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;

void loadCase(const TOrderCase &c, TFImage &img)
{
    if (c.Fixture) {
        ASSERT_EQ(img.OpenFileNoDisplay(oitest::testData(c.Fixture)), 0) << "tests/data/" << c.Fixture;
        return;
    }
    ASSERT_TRUE(img.NewImage(c.Width, c.Height));
    std::mt19937 gen(uint32_t(c.Width * 7919 + c.Height));
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (int y = 0; y < c.Height; ++y) {
        float *row = img.GetScanLine(y);
        for (int i = 0; i < 3 * c.Width; ++i)
            row[i] = d(gen);
    }
}

bool isFullRun(const TOrderCase &c)
{
    return c.Area.Right <= c.Area.Left;
}

// The hash of one case's run.
uint64_t runCase(const TOrderCase &c, const TFImage &source, const TDCTDenoiseControl &control)
{
    TDCTDenoiseParameters q;
    q.PatchSize = c.P;
    q.Sigma = c.Fixture ? 0.05f : 0.08f;
    q.ChromaSigma = c.Fixture ? 0.03f : 0.04f;
    const bool full = isFullRun(c);
    const TRect area = full ? TRect{0, 0, source.Width(), source.Height()} : c.Area;
    const int aw = area.Right - area.Left, ah = area.Bottom - area.Top;
    TDCTDenoisePlanes planes;
    EXPECT_TRUE(planes.Create(aw, ah));
    EXPECT_EQ(AccumulatePatches(source, area, q, planes, full, control), TDCTDenoiseResult::Finished);
    uint64_t h = kFnvStart;
    const size_t bytes = sizeof(float) * size_t(aw) * ah;
    for (const auto &plane : {planes.FRedWeights.get(), planes.FGreenWeights.get(), planes.FBlueWeights.get(),
                              planes.FAverages.get()})
        h = fnv(h, plane->ImageDataPtr(), bytes);
    if (full) {
        TFImage work;
        EXPECT_TRUE(work.NewImage(aw, ah));
        for (int y = 0; y < ah; ++y)
            std::memcpy(work.GetScanLine(y), source.GetScanLine(y), sizeof(float) * 3 * aw);
        EXPECT_EQ(DenoiseImage(work, q, control), TDCTDenoiseResult::Finished);
        for (int y = 0; y < ah; ++y)
            h = fnv(h, work.GetScanLine(y), sizeof(float) * 3 * aw);
    }
    return h;
}

const TOrderCase kCases[] = {
    {"camera P 8", "camera.png", 0, 0, 8, {}, 0x1127a684dfb35905ull},
    {"chelsea P 8", "chelsea.png", 0, 0, 8, {}, 0x7a4a5c0eb7f94043ull},
    {"chelsea P 16", "chelsea.png", 0, 0, 16, {}, 0x3f762d991baa6909ull},
    {"coffee P 8", "coffee.png", 0, 0, 8, {}, 0xfdffca1a5b810d5bull},
    {"coffee section P 8", "coffee.png", 0, 0, 8, {101, 37, 358, 292}, 0xf52d4a51ccec0381ull},
    {"coffee section P 16", "coffee.png", 0, 0, 16, {3, 5, 503, 380}, 0x1877081aa49f7e95ull},
    {"astronaut lower half P 8", "astronaut.png", 0, 0, 8, {0, 250, 512, 512}, 0xdb36f6d8933b5fceull},
    {"211 x 143 P 8", nullptr, 211, 143, 8, {}, 0xc1ae0333ae6d944aull},
    {"211 x 143 P 16", nullptr, 211, 143, 16, {}, 0x69380fae4440a49cull},
    {"97 x 61 P 8", nullptr, 97, 61, 8, {}, 0x5e81617caae48956ull},
    {"8 x 8 P 8", nullptr, 8, 8, 8, {}, 0x39232fcbd0ad6d17ull},
    {"16 x 23 P 16", nullptr, 16, 23, 16, {}, 0x4ac98bad813ebe31ull},
    {"300 x 17 P 8", nullptr, 300, 17, 8, {}, 0x2168425096565493ull},
    {"9 x 401 P 8", nullptr, 9, 401, 8, {}, 0x65e6ec90a377a7a6ull},
    {"67 x 333 P 16", nullptr, 67, 333, 16, {}, 0x48421f6d935ed08dull},
    {"333 x 271 section P 8", nullptr, 333, 271, 8, {5, 11, 290, 270}, 0x6d2048d0e5e78ca9ull},
    {"333 x 271 section P 16", nullptr, 333, 271, 16, {1, 3, 331, 269}, 0x775b27012517c21cull},
    {"333 x 271 low section P 8", nullptr, 333, 271, 8, {0, 263, 333, 271}, 0x41084da140de2befull},
};

} // namespace

TEST(DCTDenoiseOrder, SumsAndPixelsKeepTheirBitsWithAnyPool)
{
    for (const TOrderCase &c : kCases) {
        TFImage source;
        ASSERT_NO_FATAL_FAILURE(loadCase(c, source));
        // 0: the split the run picks for itself; the others cut the rows into
        // that many bands (fewer when the rows run out). The fixtures, whose
        // one-band runs are long, try fewer splits.
        const std::vector<int> splits = c.Fixture ? std::vector<int>{0, 3, 64} : std::vector<int>{0, 1, 2, 3, 7, 64};
        for (int bands : splits) {
            TDCTDenoiseControl control;
            control.Bands = bands;
            EXPECT_EQ(runCase(c, source, control), c.Hash) << c.Name << ", bands " << bands;
        }
        if (c.Fixture)
            continue;
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        for (int bands : {0, 5}) {
            TDCTDenoiseControl control;
            control.Bands = bands;
            EXPECT_EQ(runCase(c, source, control), c.Hash) << c.Name << ", one thread, bands " << bands;
        }
    }
}
