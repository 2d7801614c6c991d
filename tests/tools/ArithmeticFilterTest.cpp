// The arithmetic filter against scipy.ndimage's rank and uniform filters, and
// its edge cases.
#include "FilterOracle.h"
#include "tools/filters/ArithmeticFilterThread.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace oitest;

// Per channel with mode='nearest' (edge pixels repeat), clipped to 0..1:
// minimum, maximum and median bit-equal, the mean within 5e-6 (our running
// sum is a Single).
TEST(ArithmeticFilter, AgreesWithScipyNdimage)
{
    ASSERT_TRUE(pythonHas("numpy scipy.ndimage"));
    const char *const script = R"PY(
import scipy.ndimage as ndi
img = inputs['img']
n = int(inputs['n'][0])
fns = [ndi.minimum_filter, ndi.maximum_filter, ndi.median_filter, ndi.uniform_filter]
for t, fn in enumerate(fns):
    out = np.empty_like(img)
    for c in range(3):
        out[:, :, c] = fn(img[:, :, c], size=(n, n), mode='nearest')
    outputs['t%d' % t] = np.clip(out, 0.0, 1.0)
)PY";
    unsigned seed = 5;
    for (const FixtureSize &s : filterFixtureSizes()) {
        TFImage img;
        ASSERT_NO_FATAL_FAILURE(seededImage(img, s.Width, s.Height, seed++));
        for (int n : {3, 5, 15}) {
            const auto out = runPython(script, {{"img", imageArray(img)}, {"n", PyArray{{double(n)}, {1}}}});
            ASSERT_EQ(out.size(), 4u);
            for (int t = AF_MIN; t <= AF_MEAN; ++t) {
                const TArithmeticFilter f(TArithmeticFilterParams{n, TArithmeticFilterType(t)}, img);
                const std::string what = std::to_string(s.Width) + " x " + std::to_string(s.Height) + " n " +
                                         std::to_string(n) + " type " + std::to_string(t);
                expectNear(filterOutput(f, s.Width, s.Height), out.at("t" + std::to_string(t)),
                           t == AF_MEAN ? 5e-6 : 0.0, what);
            }
        }
    }
}

TEST(ArithmeticFilter, EdgeCases)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TFImage black, white;
    ASSERT_NO_FATAL_FAILURE(fillImage(black, 4, 3, [](int, int) { return TRGB96Pixel{0, 0, 0}; }));
    ASSERT_NO_FATAL_FAILURE(fillImage(white, 4, 3, [](int, int) { return TRGB96Pixel{1, 1, 1}; }));
    const TRGB96Pixel mx = TArithmeticFilter({15, AF_MAX}, black).Pixel(0, 0);
    EXPECT_EQ(mx.Red, 0.0f);
    const TRGB96Pixel mn = TArithmeticFilter({15, AF_MIN}, white).Pixel(3, 2);
    EXPECT_EQ(mn.Blue, 1.0f);

    // A 15 x 15 window at a corner counts the corner pixel 64 times: the
    // corner of a 9 x 9 image at 1 and the rest 0 gives a mean of 64 / 225.
    TFImage corner;
    ASSERT_NO_FATAL_FAILURE(fillImage(corner, 9, 9, [](int x, int y) {
        const float v = x == 0 && y == 0 ? 1.0f : 0.0f;
        return TRGB96Pixel{v, v, v};
    }));
    EXPECT_NEAR(TArithmeticFilter({15, AF_MEAN}, corner).Pixel(0, 0).Red, 64.0 / 225.0, 1e-7);

    // The three channels of a median may come from different pixels.
    TFImage mixed;
    ASSERT_NO_FATAL_FAILURE(fillImage(mixed, 3, 3, [](int x, int y) {
        const int i = x + 3 * y;
        return TRGB96Pixel{i / 10.0f, (8 - i) / 10.0f, ((i * 5) % 9) / 10.0f};
    }));
    const TRGB96Pixel med = TArithmeticFilter({3, AF_MEDIAN}, mixed).Pixel(1, 1);
    EXPECT_EQ(med.Red, 0.4f);
    EXPECT_EQ(med.Green, 0.4f);
    EXPECT_EQ(med.Blue, 0.4f);

    // NaN: min and max pass over it; the median orders it last; the mean is
    // NaN and clamps to 0.
    TFImage withNaN;
    ASSERT_NO_FATAL_FAILURE(fillImage(withNaN, 3, 1, [&](int x, int) {
        const float v = x == 1 ? nan : 0.25f * (x + 1);
        return TRGB96Pixel{v, v, v};
    }));
    // Row taps of (1, 0) in a 3 x 3 window: 0.25, NaN, 0.75, three times each.
    EXPECT_EQ(TArithmeticFilter({3, AF_MIN}, withNaN).Pixel(1, 0).Red, 0.25f);
    EXPECT_EQ(TArithmeticFilter({3, AF_MAX}, withNaN).Pixel(1, 0).Red, 0.75f);
    EXPECT_EQ(TArithmeticFilter({3, AF_MEDIAN}, withNaN).Pixel(1, 0).Red, 0.75f);
    EXPECT_EQ(TArithmeticFilter({3, AF_MEAN}, withNaN).Pixel(1, 0).Red, 0.0f);
    // Only NaN in the window: min stays 2e32 (clamped to 1), max 0.
    TFImage allNaN;
    ASSERT_NO_FATAL_FAILURE(fillImage(allNaN, 1, 1, [&](int, int) { return TRGB96Pixel{nan, nan, nan}; }));
    EXPECT_EQ(TArithmeticFilter({5, AF_MIN}, allNaN).Pixel(0, 0).Red, 1.0f);
    EXPECT_EQ(TArithmeticFilter({5, AF_MAX}, allNaN).Pixel(0, 0).Red, 0.0f);
    EXPECT_EQ(TArithmeticFilter({5, AF_MEDIAN}, allNaN).Pixel(0, 0).Red, 0.0f);
}
