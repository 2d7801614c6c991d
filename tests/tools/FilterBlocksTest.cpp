// The arithmetic and convolution filters worked out a block of rows at a time
// (padded rows, many pixels per vector) against plain scalar references of
// the per-pixel rules: bit-equal on seeded images with NaN, infinities and
// negative zeros, every window size, through the blocks a full run cuts and
// through the worker's full run itself.
#include "FilterOracle.h"
#include "common/TestSupport.h"
#include "tools/filters/ArithmeticFilterThread.h"
#include "tools/filters/ConvolutionFilterThread.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace oitest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

float clampUnit(float v)
{
    if (!(v >= 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// The arithmetic filter's rule one pixel at a time: taps clamped to the
// image, the minimum from 2e32, the maximum from 0, a Single running sum over
// the count, the median by insertion sort with NaN after every number.
TRGB96Pixel arithmeticReference(const TFImage &img, int side, TArithmeticFilterType type, int x, int y)
{
    const int h = side / 2;
    float out[3];
    for (int c = 0; c < 3; ++c) {
        float mn = 2e32f, mx = 0.0f, sum = 0.0f;
        std::vector<float> list;
        for (int dy = -h; dy <= h; ++dy)
            for (int dx = -h; dx <= h; ++dx) {
                const float *row = img.GetScanLine(std::clamp(y + dy, 0, img.Height() - 1));
                const float v = row[3 * std::clamp(x + dx, 0, img.Width() - 1) + c];
                if (v < mn)
                    mn = v;
                if (v > mx)
                    mx = v;
                sum = sum + v;
                list.push_back(v);
            }
        // The selection the filter has always made (which of two equal
        // zeros it returns depends on it): NaN after every number.
        const auto mid = list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2);
        if (std::any_of(list.begin(), list.end(), [](float a) { return std::isnan(a); }))
            std::nth_element(list.begin(), mid, list.end(),
                             [](float a, float b) { return !std::isnan(a) && (std::isnan(b) || a < b); });
        else
            std::nth_element(list.begin(), mid, list.end());
        float r = 0.0f;
        switch (type) {
        case AF_MIN: r = mn; break;
        case AF_MAX: r = mx; break;
        case AF_MEDIAN: r = list[list.size() / 2]; break;
        case AF_MEAN: r = static_cast<float>(static_cast<double>(sum) / double(side * side)); break;
        }
        out[c] = clampUnit(r);
    }
    return TRGB96Pixel{out[0], out[1], out[2]};
}

// The convolution rule one pixel at a time: double sums, dy outer, dx inner.
TRGB96Pixel convolutionReference(const TFImage &img, const TConvolutionKernel &k, int x, int y)
{
    double sum[3] = {0.0, 0.0, 0.0};
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const float *p = img.GetScanLine(std::clamp(y + dy, 0, img.Height() - 1)) +
                             3 * std::clamp(x + dx, 0, img.Width() - 1);
            const double w = k[kernelIndex(dy + 2, dx + 2)];
            for (int c = 0; c < 3; ++c)
                sum[c] += p[c] * w;
        }
    const double d = ConvolutionDivisor(k);
    return TRGB96Pixel{clampUnit(static_cast<float>(sum[0] / d)), clampUnit(static_cast<float>(sum[1] / d)),
                       clampUnit(static_cast<float>(sum[2] / d))};
}

// Values in -0.1..1.1 with many repeats (ties in the sorts), and NaN, +-Inf,
// -0 and +0 cells.
void oddImage(TFImage &img, int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    fillImage(img, w, h, [&](int, int) {
        float v[3];
        for (float &c : v) {
            const unsigned r = rng() % 100;
            if (r < 4)
                c = kNaN;
            else if (r < 7)
                c = kInf;
            else if (r < 10)
                c = -kInf;
            else if (r < 14)
                c = -0.0f;
            else if (r < 18)
                c = 0.0f;
            else if (r < 40)
                c = float(rng() % 8) / 8.0f;
            else
                c = -0.1f + 1.2f * float(rng() % 100000) / 100000.0f;
        }
        return TRGB96Pixel{v[0], v[1], v[2]};
    });
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The whole image through Rows in blocks of the given rows and columns, into
// the planes of a container as a full run writes them.
template <class Filter> std::vector<float> byBlocks(const Filter &f, int w, int h, int rows, int cols)
{
    TDataContainerRGB planes(w, h);
    const auto target = oi::inplace::TRowTarget::planes(planes, 0, 0);
    for (int y = 0; y < h; y += rows)
        for (int x = 0; x < w; x += cols)
            f.Rows(y, std::min(h, y + rows), x, std::min(w, x + cols), target);
    std::vector<float> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TRGB96Pixel p = planes.GetPixel(x, y);
            out.insert(out.end(), {p.Red, p.Green, p.Blue});
        }
    return out;
}

template <class Reference> std::vector<float> referenceOutput(int w, int h, Reference &&ref)
{
    std::vector<float> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TRGB96Pixel p = ref(x, y);
            out.insert(out.end(), {p.Red, p.Green, p.Blue});
        }
    return out;
}

::testing::AssertionResult bitEqual(const std::vector<float> &ours, const std::vector<float> &want)
{
    if (ours.size() != want.size())
        return ::testing::AssertionFailure() << "sizes " << ours.size() << " and " << want.size();
    for (size_t i = 0; i < ours.size(); ++i)
        if (!sameBits(ours[i], want[i]))
            return ::testing::AssertionFailure() << "element " << i << ": " << ours[i] << " instead of " << want[i];
    return ::testing::AssertionSuccess();
}

struct BlockShape
{
    int Rows, Cols;
};

const std::pair<int, int> kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {17, 13}, {64, 3}};
const BlockShape kShapes[] = {{1, 1}, {3, 5}, {4, 1000}, {1000, 1000}};

} // namespace

TEST(FilterBlocks, ArithmeticBitEqualToTheScalarRule)
{
    unsigned seed = 300;
    for (auto [w, h] : kSizes) {
        TFImage img;
        ASSERT_NO_FATAL_FAILURE(oddImage(img, w, h, seed++));
        for (int side = 3; side <= 15; side += 2)
            for (int t = AF_MIN; t <= AF_MEAN; ++t) {
                const auto type = TArithmeticFilterType(t);
                SCOPED_TRACE(::testing::Message() << w << " x " << h << " side " << side << " type " << t);
                const std::vector<float> want =
                    referenceOutput(w, h, [&](int x, int y) { return arithmeticReference(img, side, type, x, y); });
                const TArithmeticFilter f(TArithmeticFilterParams{side, type}, img);
                for (const BlockShape &b : kShapes)
                    ASSERT_TRUE(bitEqual(byBlocks(f, w, h, b.Rows, b.Cols), want)) << b.Rows << " x " << b.Cols;
            }
    }
}

// Finite values without -0 only, so the median takes its vector path (the
// fixed networks, the merge-sort networks of the larger sides) on every row;
// wide enough for many vectors per row and a tail, with many ties.
TEST(FilterBlocks, FiniteMediansOverWideRows)
{
    std::mt19937 rng(41);
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillImage(img, 83, 21, [&](int, int) {
        const auto v = [&] { return rng() % 3 ? float(rng() % 16) / 16.0f : -0.2f + 1.4f * float(rng() % 1000) / 1000.0f; };
        return TRGB96Pixel{v(), v(), v()};
    }));
    for (int side = 3; side <= 15; side += 2)
        for (const BlockShape &b : {BlockShape{2, 1000}, BlockShape{5, 17}}) {
            SCOPED_TRACE(::testing::Message() << "side " << side << " blocks " << b.Rows << " x " << b.Cols);
            const TArithmeticFilter f(TArithmeticFilterParams{side, AF_MEDIAN}, img);
            const std::vector<float> want =
                referenceOutput(83, 21, [&](int x, int y) { return arithmeticReference(img, side, AF_MEDIAN, x, y); });
            EXPECT_TRUE(bitEqual(byBlocks(f, 83, 21, b.Rows, b.Cols), want));
        }
}

TEST(FilterBlocks, ConvolutionBitEqualToTheScalarRule)
{
    std::vector<TConvolutionKernel> kernels;
    for (int i = 0; i < kConvolutionPresetCount; ++i)
        kernels.push_back(ConvolutionPreset(i));
    std::mt19937 rng(9);
    for (int i = 0; i < 3; ++i) {
        TConvolutionKernel k{};
        for (float &v : k)
            v = rng() % 3 ? 0.0f : float(int(rng() % 41) - 20) / 4.0f;
        kernels.push_back(k);
    }
    kernels.push_back(TConvolutionKernel{});
    unsigned seed = 500;
    for (bool odd : {true, false})
        for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}, std::pair{17, 13}, std::pair{64, 3},
                            std::pair{45, 7}, std::pair{300, 37}}) {
            TFImage img;
            if (odd)
                ASSERT_NO_FATAL_FAILURE(oddImage(img, w, h, seed++));
            else
                ASSERT_NO_FATAL_FAILURE(seededImage(img, w, h, seed++));
            for (size_t i = 0; i < kernels.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << w << " x " << h << " kernel " << i << (odd ? " odd" : ""));
                const TConvolutionFilter f(TConvolutionFilterParams{kernels[i]}, img);
                const std::vector<float> want =
                    referenceOutput(w, h, [&](int x, int y) { return convolutionReference(img, kernels[i], x, y); });
                for (const BlockShape &b : kShapes)
                    ASSERT_TRUE(bitEqual(byBlocks(f, w, h, b.Rows, b.Cols), want)) << b.Rows << " x " << b.Cols;
            }
        }
}

// The worker's full run (blocks on the pool, the container, the copy back)
// gives the reference's pixels.
TEST(FilterBlocks, FullRunsGiveTheScalarRule)
{
    TFImage source;
    ASSERT_NO_FATAL_FAILURE(oddImage(source, 301, 97, 77));
    const auto run = [&](auto &worker, const auto &params) {
        TFImage img;
        fillImage(img, source.Width(), source.Height(), [&](int x, int y) { return source.GetPixelRGB96(x, y); });
        worker.SetTarget(&img, nullptr, 0);
        EXPECT_TRUE(worker.HandOver(params, false));
        EXPECT_TRUE(worker.WaitIdle(60000));
        return pixels(img);
    };
    for (int side : {3, 5, 9}) {
        TArithmeticFilterThread worker;
        const std::vector<float> got = run(worker, TArithmeticFilterParams{side, AF_MEDIAN});
        EXPECT_TRUE(bitEqual(got, referenceOutput(301, 97, [&](int x, int y) {
                                 return arithmeticReference(source, side, AF_MEDIAN, x, y);
                             })))
            << "median " << side;
    }
    TConvolutionFilterThread worker;
    const std::vector<float> got = run(worker, TConvolutionFilterParams{ConvolutionPreset(3)});
    EXPECT_TRUE(bitEqual(got, referenceOutput(301, 97, [&](int x, int y) {
                             return convolutionReference(source, ConvolutionPreset(3), x, y);
                         })));
}
