// The pieces the RGB and LRGB combinations share: the alignment area copy,
// FindAlignmentOffset against scikit-image's phase correlation, the LRGB
// per-pixel rule and background estimate against direct computation.
#include "common/ImageFill.h"
#include "common/PythonOracle.h"
#include "core/DataContainer.h"
#include "core/FFTDataContainer.h"
#include "core/FImage.h"
#include "platform/Rounding.h"
#include "tools/filters/Combination.h"
#include "tools/filters/LRGBCombineForm.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>

using namespace oi::combine;

namespace {

// Seeded noise, W x H, row-major.
std::vector<float> noise(int w, int h, unsigned seed)
{
    // The same seed gives the same noise each time, so the offsets found later do not vary between
    // runs.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> v(size_t(w) * h);
    for (float &f : v)
        f = u(rng);
    return v;
}

// np.roll(a, (dy, dx), axis=(0, 1)): content moved right dx and down dy.
std::vector<float> rolled(const std::vector<float> &a, int w, int h, int dx, int dy)
{
    // The remainder of a negative number is negative in C++, hence adding the size and taking the
    // remainder again. With w = 220, dx = 5 and x = 0 this reads column (-5 + 220) % 220 = 215.
    std::vector<float> r(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r[size_t(y) * w + x] = a[size_t(((y - dy) % h + h) % h) * w + ((x - dx) % w + w) % w];
    return r;
}

// Copies v into a new one-plane container. The size of v must be exactly w * h, because the copy
// does not check it against the container.
std::unique_ptr<TDataContainer> container(const std::vector<float> &v, int w, int h)
{
    auto c = std::make_unique<TDataContainer>(w, h, false);
    std::copy(v.begin(), v.end(), c->ImageDataPtr());
    return c;
}

// Copies the plane out in (row, column) order for numpy. The alignment test calls it before
// ForwardFFT, so that Python receives the pixels and not the spectrum.
oitest::PyArray realPlane(const TFFTDataContainer &c)
{
    oitest::PyArray a;
    a.shape = {c.Height(), c.Width()};
    a.data.assign(c.ImageDataPtr(), c.ImageDataPtr() + c.ElementCount());
    return a;
}

} // namespace

TEST(Combination, CopyAreaFillsFromZeroAndTheLastSourceOverwritesTheLastPlace)
{
    const int w = 10, h = 6;
    std::vector<float> v(size_t(w) * h);
    // Each pixel holds its own index, y * 10 + x, so a wrong value shows at once which source
    // pixel was read.
    for (int i = 0; i < w * h; ++i)
        v[size_t(i)] = float(i);
    auto src = container(v, w, h);
    // Odd span: columns 2..4 and rows 1..3 fill a 3 x 3 container exactly.
    TFFTDataContainer odd(3, 3, true);
    // The corners are inclusive and given as left, top, right, bottom: 2..4 is three columns and
    // 1..3 three rows.
    ASSERT_TRUE(CopyArea(PlaneOf(src.get()), 2, 1, 4, 3, odd));
    EXPECT_EQ(odd.GetPixel(0, 0), v[1 * w + 2]);
    EXPECT_EQ(odd.GetPixel(2, 2), v[3 * w + 4]);
    // Even container, span one longer: the last column and row overwrite
    // position size - 1.
    TFFTDataContainer even(4, 4, true);
    // Five columns, 2..6, go into four places. Places 0..2 take columns 2..4, and place 3 takes
    // column 5 and then column 6 over it. Rows 1..5 behave the same way, so the corner (3, 3)
    // holds index 56.
    ASSERT_TRUE(CopyArea(PlaneOf(src.get()), 2, 1, 6, 5, even));
    EXPECT_EQ(even.GetPixel(2, 0), v[1 * w + 4]);
    EXPECT_EQ(even.GetPixel(3, 0), v[1 * w + 6]);
    EXPECT_EQ(even.GetPixel(3, 3), v[5 * w + 6]);
    EXPECT_EQ(even.GetPixel(0, 2), v[3 * w + 2]);
    // Outside the frame: refused.
    EXPECT_FALSE(CopyArea(PlaneOf(src.get()), 7, 1, 10, 4, even));
    // A missing source is refused in the same way as an area outside the frame, so a caller can
    // pass an unset container and check the result.
    EXPECT_FALSE(CopyArea(PlaneOf(nullptr), 0, 0, 2, 2, even));
}

TEST(Combination, FindAlignmentOffsetGivesMinusTheShiftAsPhaseCorrelationDoes)
{
    // A missing Python package fails the test instead of skipping it, so the comparison cannot
    // silently drop out.
    ASSERT_TRUE(oitest::pythonHas("numpy skimage.registration"));
    const int w = 220, h = 180;
    const std::vector<float> red = noise(w, h, 5);
    // Covers both signs, unequal amounts and a zero in either direction, so swapped axes or a lost
    // sign cannot pass.
    const std::pair<int, int> shifts[] = {{5, 3}, {-7, 2}, {0, -11}, {10, 10}, {-4, -9}, {1, 0}};
    // (container side, source span): odd sides fill exactly, even ones take
    // one more column and row.
    const std::pair<int, int> areas[] = {{67, 67}, {64, 65}, {128, 129}};
    for (const auto &area : areas)
        for (const auto &s : shifts) {
            const std::vector<float> green = rolled(red, w, h, s.first, s.second);
            auto r = container(red, w, h), g = container(green, w, h);
            TFFTDataContainer a(area.first, area.first, true), b(area.first, area.first, true);
            // The largest area covers columns 40..168 and rows 30..158 of a 220 x 180 frame. With
            // shifts of at most 11 it stays clear of the strips that rolled() wraps around the
            // edges.
            const int x0 = 40, y0 = 30, x1 = x0 + area.second - 1, y1 = y0 + area.second - 1;
            ASSERT_TRUE(CopyArea(PlaneOf(r.get()), x0, y0, x1, y1, a));
            ASSERT_TRUE(CopyArea(PlaneOf(g.get()), x0, y0, x1, y1, b));
            // Taken before the transforms below, because the Python side does its own FFT on the
            // plain pixels.
            const oitest::PyArray ra = realPlane(a), ga = realPlane(b);
            ASSERT_EQ(a.ForwardFFT(), 0);
            ASSERT_EQ(b.ForwardFFT(), 0);
            // Starts from values no case expects, so an offset that was never written cannot pass
            // as a result.
            int dx = 99, dy = 99;
            ASSERT_TRUE(FindAlignmentOffset(a, b, dx, dy));
            // The edits receive -DX, -DY: minus the shift.
            EXPECT_EQ(-dx, -s.first) << area.first << " shift " << s.first << "," << s.second;
            EXPECT_EQ(-dy, -s.second) << area.first << " shift " << s.first << "," << s.second;
            // The script returns the shift that brings green back onto red, which is minus the
            // roll: for (5, 3) it is row -3, column -5. Some library versions return a tuple and
            // others the bare array, so both are accepted.
            const auto out = oitest::runPython(R"(
from skimage.registration import phase_cross_correlation
res = phase_cross_correlation(inputs['red'], inputs['green'])
outputs['shift'] = np.asarray(res[0] if isinstance(res, tuple) else res)
)", {{"red", ra}, {"green", ga}});
            // Without upsampling the correlation gives whole pixels, so the int conversions below
            // lose nothing.
            ASSERT_EQ(out.count("shift"), 1u);
            // (row, column) is (Offset Y, Offset X).
            EXPECT_EQ(-dy, int(out.at("shift").data[0]));
            EXPECT_EQ(-dx, int(out.at("shift").data[1]));
        }
}

TEST(Combination, IdenticalAreasGiveZeroAndAFlatPlaneTakesTheLastElement)
{
    const std::vector<float> v = noise(80, 80, 9);
    auto c = container(v, 80, 80);
    TFFTDataContainer a(64, 64, true), b(64, 64, true);
    ASSERT_TRUE(CopyArea(PlaneOf(c.get()), 5, 5, 69, 69, a));
    ASSERT_TRUE(CopyArea(PlaneOf(c.get()), 5, 5, 69, 69, b));
    ASSERT_EQ(a.ForwardFFT(), 0);
    ASSERT_EQ(b.ForwardFFT(), 0);
    // Set to something other than 0, so that the zeros expected below must have been written by
    // the call.
    int dx = 7, dy = 7;
    ASSERT_TRUE(FindAlignmentOffset(a, b, dx, dy));
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    // All-zero spectra: every value of the plane is 0, an equal maximum
    // everywhere, and the last one in row order is (63, 63): DX = DY = 1.
    TFFTDataContainer z1(64, 64, true), z2(64, 64, true);
    // A tie has to go to the later element. Position 63 of 64 stands for an offset of 64 - 63 = 1.
    // If the first maximum were kept, position (0, 0) would win and both offsets would be 0.
    ASSERT_TRUE(FindAlignmentOffset(z1, z2, dx, dy));
    EXPECT_EQ(dx, 1);
    EXPECT_EQ(dy, 1);
    // Spectra of different sizes cannot be multiplied element by element, so the call has to
    // return false.
    TFFTDataContainer small(8, 8, true);
    EXPECT_FALSE(FindAlignmentOffset(z1, small, dx, dy));
}

TEST(Combination, SameSizeNeedsEveryFramePresentAndEqual)
{
    TFImage a, b, empty;
    oitest::fillImage(a, 4, 3, [](int, int) { return TRGB96Pixel{}; });
    oitest::fillImage(b, 4, 3, [](int, int) { return TRGB96Pixel{}; });
    EXPECT_TRUE(SameSize({ChannelOf(&a, 0), ChannelOf(&b, 1)}));
    EXPECT_FALSE(SameSize({ChannelOf(&a, 0), ChannelOf(&empty, 1)}));
    // These three agree in size, yet the answer is false: equal sizes are not enough when the
    // frames hold no pixels.
    EXPECT_FALSE(SameSize({ChannelOf(&empty, 0), ChannelOf(&empty, 1), ChannelOf(&empty, 2)}));
    TFImage c;
    oitest::fillImage(c, 4, 4, [](int, int) { return TRGB96Pixel{}; });
    EXPECT_FALSE(SameSize({ChannelOf(&a, 0), ChannelOf(&c, 1)}));
}

TEST(Combination, ChannelPlanesReadTopDown)
{
    TFImage a;
    // Each channel encodes its position in a different way: red is x, green is y and blue is x +
    // 10y. A wrong channel or swapped coordinates would give another number.
    oitest::fillImage(a, 3, 2, [](int x, int y) { return TRGB96Pixel{float(x), float(y), float(x + 10 * y)}; });
    const TPlane b = ChannelOf(&a, 2);
    EXPECT_EQ(b.At(2, 1), 12.0f);
    EXPECT_EQ(ChannelOf(&a, 1).At(0, 1), 1.0f);
    // The placement moves the plane one column to the right. Output (0, 0) would need column -1
    // and has no sample, while (1, 1) reads column 0 of row 1, which is 10. The factor 2 is not
    // applied by Sample itself.
    TPlacement moved{2.0f, 1, 0};
    float v = -1;
    EXPECT_FALSE(Sample(b, moved, 0, 0, v));
    EXPECT_TRUE(Sample(b, moved, 1, 1, v));
    EXPECT_EQ(v, 10.0f);
}

// ------------------------------------------------------------------ LRGB

TEST(LRGBRule, HSLReplacesTheValueByTheLuminance)
{
    TLRGBRule r;
    r.rmax = r.gmax = r.bmax = r.imax = r.tmax = 1;
    r.ColorSpace = 0;
    // The colour (0.2, 0.4, 0.4) has value 0.4 and saturation 0.5. Replacing the value by 0.8 and
    // keeping hue and saturation gives (0.4, 0.8, 0.8).
    const TRGB96Pixel p = r.Apply(true, 0.2f, true, 0.4f, true, 0.4f, true, 0.8f);
    EXPECT_NEAR(p.Red, 0.4f, 1e-6f);
    EXPECT_NEAR(p.Green, 0.8f, 1e-6f);
    EXPECT_NEAR(p.Blue, 0.8f, 1e-6f);
    r.s = 255;
    const TRGB96Pixel q = r.Apply(true, 0.2f, true, 0.4f, true, 0.4f, true, 0.8f);
    // As bytes, 0.4 * 255 = 102 and 0.8 * 255 = 204.
    EXPECT_EQ(oi::levelToByte(q.Red), 102);
    EXPECT_EQ(oi::levelToByte(q.Green), 204);
    EXPECT_EQ(oi::levelToByte(q.Blue), 204);
}

TEST(LRGBRule, GreyTakesTheLuminanceScaledByEachChannelsShare)
{
    TLRGBRule r;
    r.rmax = 0.5f, r.gmax = 1.0f, r.bmax = 0.8f, r.imax = 0.9f, r.tmax = 1.0f;
    r.ColorSpace = 0;
    // Equal ratios: R / rmax = G / gmax = B / bmax = 0.4, a grey.
    const TRGB96Pixel p = r.Apply(true, 0.2f, true, 0.4f, true, 0.32f, true, 0.45f);
    // The luminance ratio is 0.5. Each channel is scaled back by its maximum over tmax, giving
    // 0.25, 0.5 and 0.4, so a grey in ratios is not a grey in the output.
    const double v = 0.45 / 0.9;
    EXPECT_NEAR(p.Red, v * 0.5, 1e-6);
    EXPECT_NEAR(p.Green, v * 1.0, 1e-6);
    EXPECT_NEAR(p.Blue, v * 0.8, 1e-6);
}

TEST(LRGBRule, UndefinedRatiosGiveZeroNeverNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int space : {0, 1}) {
        // With each maximum at 0 all the ratios would divide by zero. Such a ratio counts as 0,
        // which makes the pixel black.
        TLRGBRule r; // every maximum 0
        r.ColorSpace = space;
        const TRGB96Pixel p = r.Apply(true, 0.3f, true, 0.5f, true, 0.7f, true, 0.9f);
        EXPECT_EQ(p.Red, 0.0f);
        EXPECT_EQ(p.Green, 0.0f);
        EXPECT_EQ(p.Blue, 0.0f);
        TLRGBRule n;
        n.rmax = n.gmax = n.bmax = n.tmax = 1;
        // imax equals bg, so the normalisation divides by zero as well. The luminances below are
        // under the background, exactly on it, NaN and negative.
        n.imax = 0.5f, n.bg = 0.5f, n.rbg = 0.2f, n.gbg = 0.1f, n.bbg = 0.3f;
        n.Normalize = true;
        n.ColorSpace = space;
        for (float l : {0.2f, 0.5f, nan, -3.0f}) {
            const TRGB96Pixel q = n.Apply(true, nan, true, 0.5f, true, -1.0f, true, l);
            for (float c : {q.Red, q.Green, q.Blue}) {
                EXPECT_FALSE(std::isnan(c));
                EXPECT_GE(c, 0.0f);
                EXPECT_LE(c, 1.0f);
            }
        }
    }
}

TEST(LRGBRule, NormalisationLiftsTheLuminanceAboveTheBackground)
{
    TLRGBRule r;
    r.rmax = r.gmax = r.bmax = 1, r.tmax = 1, r.imax = 0.8f, r.bg = 0.2f;
    r.rbg = 0.3f, r.gbg = 0.1f, r.bbg = 0.4f; // m = 0.1
    r.Normalize = true;
    r.ColorSpace = 0;
    // Grey colour: the output is V = L' / imax in every channel (k = 1).
    const auto grey = [&](float l) { return r.Apply(true, 0.5f, true, 0.5f, true, 0.5f, true, l).Red; };
    EXPECT_EQ(grey(0.1f), 0.0f); // below the background
    // Halfway between background and maximum: 0.5 * 0.9 + 0.1 = 0.55, and dividing by imax = 0.8
    // gives 0.6875.
    const double lifted = (0.5 - 0.2) / (0.8 - 0.2) * (1 - 0.1) + 0.1;
    EXPECT_NEAR(grey(0.5f), lifted / 0.8, 1e-6);
    // imax = bg: 0 below, m at the background.
    r.imax = 0.2f;
    EXPECT_EQ(grey(0.1f), 0.0f);
    // On the background the undefined ratio counts as 0, so the lifted luminance is m = 0.1, and
    // 0.1 / 0.2 gives 0.5.
    EXPECT_NEAR(grey(0.2f), std::min(0.1 / 0.2, 1.0), 1e-6);
}

TEST(LRGBBackground, AllZeroRampNegativeAndNaNFrames)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int w = 256, h = 64;
    auto flat = container(std::vector<float>(size_t(w) * h, 0.0f), w, h);
    // For a frame of zeros the expected estimate is 0.99 * 8191 = 8109.09, far above the 0..1
    // range of pixel values, so a caller cannot take the result as a level without checking.
    EXPECT_NEAR(TfrmLRGBCombine::EstimateBackground(*flat), 0.99 * 8191, 1e-2);
    // Evenly spread from 0 to M: bin 0 keeps half the count, n = 1.
    const float M = 0.75f;
    std::vector<float> ramp(size_t(w) * h);
    // 16384 evenly spaced values over 8192 bins put two in each bin, so the count has already
    // halved one bin after the first. The estimate is then 0.99 * 0.75 / 8192, about 0.00009.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = M * float(i) / float(ramp.size() - 1);
    auto r = container(ramp, w, h);
    EXPECT_NEAR(TfrmLRGBCombine::EstimateBackground(*r), 0.99 * M / 8192, 1e-8);
    // No positive maximum: treated as the all-zero frame.
    auto neg = container(std::vector<float>(size_t(w) * h, -0.5f), w, h);
    EXPECT_NEAR(TfrmLRGBCombine::EstimateBackground(*neg), 0.99 * 8191, 1e-2);
    // NaN pixels are not counted: the same estimate as the other pixels alone.
    std::vector<float> withNaN = ramp, rest;
    // Every third pixel from index 1 becomes NaN. The first and last, at 0 and 16383, are both
    // multiples of 3 and stay, so the remaining values still run from 0 to M.
    for (size_t i = 0; i < withNaN.size(); ++i) {
        if (i % 3 == 1)
            withNaN[i] = nan;
        else
            rest.push_back(ramp[i]);
    }
    auto n = container(withNaN, w, h);
    // The rest is laid out as a single row, which also shows that the estimate depends on the
    // values and not on the frame's shape.
    auto onlyRest = container(rest, int(rest.size()), 1);
    const float b = TfrmLRGBCombine::EstimateBackground(*n);
    EXPECT_FALSE(std::isnan(b));
    EXPECT_EQ(b, TfrmLRGBCombine::EstimateBackground(*onlyRest));
}

TEST(LRGBRule, BothColourSpacesAgreeWithNumpyOnTheRulesFormulas)
{
    ASSERT_TRUE(oitest::pythonHas("numpy colorsys"));
    std::mt19937 rng(21);
    // The range reaches below 0 and above the maxima, so the lower limit and the final clamp are
    // exercised too.
    std::uniform_real_distribution<float> u(-0.1f, 1.2f);
    const int n = 400;
    // One row per pixel, in the order R, G, B, L that the script unpacks.
    oitest::PyArray px{{}, {n, 4}};
    for (int i = 0; i < 4 * n; ++i)
        px.data.push_back(u(rng));
    // rmax gmax bmax imax rmin gmin bmin tmax rbg gbg bbg bg
    const float k[] = {0.9f, 0.8f, 1.0f, 0.95f, 0.01f, 0.02f, 0.03f, 1.0f, 0.05f, 0.04f, 0.06f, 0.1f};
    oitest::PyArray params{{}, {12}};
    for (float f : k)
        params.data.push_back(f);
    // Evaluates the rule apart from the tool. Ratios are rounded to single precision like the
    // tool's floats, and a zero divisor gives 0. The exponent 0.333 is part of the rule, so 1/3
    // would not match. In the second colour space negative channels are made positive by abs
    // before scaling, not cut to 0.
    const auto out = oitest::runPython(R"(
import colorsys
f32 = np.float32
p = inputs['p'].astype(np.float32)
rmax, gmax, bmax, imax, rmin, gmin, bmin, tmax, rbg, gbg, bbg, bg = [f32(v) for v in inputs['k']]

def q(a, b):
    return f32(0) if b == 0 else f32(f32(a) / f32(b))

def lin(c):
    c = c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return c * 100

def f(t):
    return t ** 0.333 if t > 0.008856 else 7.787 * t + 16 / 116

def finv(t):
    c = t * t * t
    return c if c > 0.008856 else (t - 16 / 116) / 7.787

def enc(c):
    return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055

def lab(r, g, b):
    r, g, b = lin(r), lin(g), lin(b)
    X = 0.4124 * r + 0.3576 * g + 0.1805 * b
    Y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    Z = 0.0193 * r + 0.1192 * g + 0.9505 * b
    fx, fy, fz = f(X / 95.047), f(Y / 100), f(Z / 108.883)
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)

def rgb(L, a, b):
    fy = (L + 16) / 116
    fx, fz = a / 500 + fy, fy - b / 200
    X, Y, Z = finv(fx) * 95.047 / 100, finv(fy), finv(fz) * 108.883 / 100
    return (enc(3.2406 * X - 1.5372 * Y - 0.4986 * Z), enc(-0.9689 * X + 1.8758 * Y + 0.0415 * Z),
            enc(0.0557 * X - 0.204 * Y + 1.057 * Z))

res = {}
for space in (0, 1):
    for norm in (0, 1):
        o = []
        for R, G, B, L in p:
            if norm:
                R, G, B = R - rmin, G - gmin, B - bmin
                m = min(rbg, gbg, bbg)
                L = f32(0) if bg > L else f32(q(L - bg, imax - bg) * (tmax - m) + m)
            R, G, B, L = (max(v, f32(0)) for v in (R, G, B, L))
            if space == 0:
                h, s, v = colorsys.rgb_to_hsv(float(q(R, rmax)), float(q(G, gmax)), float(q(B, bmax)))
                c = colorsys.hsv_to_rgb(h, s, float(q(L, imax)))
            else:
                Ls, a, b = lab(float(q(R, rmax)), float(q(G, gmax)), float(q(B, bmax)))
                c = [abs(v) for v in rgb(float(q(L, imax)) * 100, a, b)]
            ks = (q(rmax, tmax), q(gmax, tmax), q(bmax, tmax))
            o.append([min(max(float(f32(ci) * kk), 0.0), 1.0) for ci, kk in zip(c, ks)])
        res[f'o{space}{norm}'] = np.array(o)
outputs.update(res)
)", {{"p", px}, {"k", params}});
    for (int space : {0, 1})
        for (int norm : {0, 1}) {
            // The key matches the script's result names: o01, for example, is colour space 0 with
            // normalisation on.
            const std::string key = "o" + std::to_string(space) + std::to_string(norm);
            ASSERT_EQ(out.count(key), 1u);
            TLRGBRule r;
            r.rmax = k[0], r.gmax = k[1], r.bmax = k[2], r.imax = k[3], r.rmin = k[4], r.gmin = k[5], r.bmin = k[6];
            r.tmax = k[7], r.rbg = k[8], r.gbg = k[9], r.bbg = k[10], r.bg = k[11];
            r.ColorSpace = space;
            r.Normalize = norm;
            for (int i = 0; i < n; ++i) {
                const TRGB96Pixel p = r.Apply(true, float(px.data[4 * i]), true, float(px.data[4 * i + 1]), true,
                                              float(px.data[4 * i + 2]), true, float(px.data[4 * i + 3]));
                const double *e = &out.at(key).data[3 * size_t(i)];
                // The tolerance leaves room for single precision powers and divisions in the tool
                // against mostly double precision in the script.
                ASSERT_NEAR(p.Red, e[0], 2e-5) << key << " pixel " << i;
                ASSERT_NEAR(p.Green, e[1], 2e-5) << key << " pixel " << i;
                ASSERT_NEAR(p.Blue, e[2], 2e-5) << key << " pixel " << i;
            }
        }
}
