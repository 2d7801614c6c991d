#pragma once
// One harness for the filter tools' numpy/scipy cross-checks: seeded RGB
// fixtures, the image as an (H, W, 3) array for the script, and a filter run
// pixel by pixel as its plain class computes it (no thread, no window).
#include "common/ImageFill.h"
#include "common/PythonOracle.h"
#include "core/FImage.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace oitest {

// The sizes every filter is checked on: a single pixel, a single column and
// row, and an odd-sized image smaller than the largest windows' reach.
struct FixtureSize
{
    int Width, Height;
};
inline const std::vector<FixtureSize> &filterFixtureSizes()
{
    static const std::vector<FixtureSize> sizes{{1, 1}, {1, 9}, {9, 1}, {17, 13}};
    return sizes;
}

// Seeded values from Low to High per channel (beyond 0..1 so the clamps act).
inline void seededImage(TFImage &img, int w, int h, unsigned seed, float Low = -0.1f, float High = 1.1f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(Low, High);
    fillImage(img, w, h, [&](int, int) { return TRGB96Pixel{d(rng), d(rng), d(rng)}; });
}

// The image's floats as an (H, W, 3) array.
inline PyArray imageArray(const TFImage &img)
{
    const std::vector<float> values = pixels(img);
    return PyArray{std::vector<double>(values.begin(), values.end()), {img.Height(), img.Width(), 3}};
}

// Every output pixel of Filter over the image, in the same (H, W, 3) order.
template <class Filter> std::vector<float> filterOutput(const Filter &f, int w, int h)
{
    std::vector<float> out;
    out.reserve(3 * static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TRGB96Pixel p = f.Pixel(x, y);
            out.insert(out.end(), {p.Red, p.Green, p.Blue});
        }
    return out;
}

// Compares ours with the oracle's array: bit-equal when Tolerance is 0.
inline void expectNear(const std::vector<float> &ours, const PyArray &theirs, double Tolerance, const std::string &what)
{
    ASSERT_EQ(ours.size(), theirs.data.size()) << what;
    int bad = 0;
    for (size_t i = 0; i < ours.size() && bad < 5; ++i) {
        const bool ok = Tolerance == 0.0 ? ours[i] == static_cast<float>(theirs.data[i])
                                         : std::abs(double(ours[i]) - theirs.data[i]) <= Tolerance;
        if (!ok) {
            ++bad;
            ADD_FAILURE() << what << ": element " << i << " ours " << ours[i] << " oracle " << theirs.data[i];
        }
    }
}

} // namespace oitest
