// The multiscale helpers against values computed here independently: kernels
// and blurs summed directly in double, the compressor's literal formula and
// hand-worked gains. The smoother's named rows are tested beside the smoother.
#include "core/DataContainer.h"
#include "tools/multiscale/MultiscaleHelpers.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <atomic>
#include <random>
#include <vector>

namespace {

using Vec = std::vector<double>;

// The blur written out: taps exp(-d^2 / (2 s^2)) and a 2-D sum over clamped
// neighbours divided by the squared tap sum, all in double.
Vec directBlur(const Vec &p, int w, int h, int n, double s)
{
    // The centre tap sits at n / 2 in integer division, so n = 5 gives distances -2 to 2. Only the
    // 1-D taps are stored; the 2-D weight of a neighbour is the product of two of them.
    Vec k(n);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const int d = i - n / 2;
        k[i] = std::exp(-double(d * d) / (2 * s * s));
        sum += k[i];
    }
    Vec out(p.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double acc = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    // Beyond the border the edge pixel is repeated: at x = 0 with 31 taps, i = 0
                    // asks for column -15 and gets column 0. No weight is dropped near an edge, so
                    // one divisor serves every pixel.
                    const int xx = std::clamp(x + i - n / 2, 0, w - 1);
                    const int yy = std::clamp(y + j - n / 2, 0, h - 1);
                    acc += p[xx + yy * w] * k[i] * k[j];
                }
            // The weights k[i] * k[j] add up to sum * sum, so a constant plane comes back with its
            // own value.
            out[x + y * w] = acc / (sum * sum);
        }
    return out;
}

// The compressor exactly as first written, in double.
double literalSigmoid(double x, double g)
{
    // At x = 0.5 the numerator's bracket equals the denominator, so the result is 0.5 for any gain
    // that leaves the denominator nonzero. For x = 0.25, g = 3 it is 0.179179 * 0.5 / 0.317574 =
    // 0.282105.
    return (1.0 / (1.0 + std::exp(-g * x)) - 0.5) * 0.5 / (1.0 / (1.0 + std::exp(-0.5 * g)) - 0.5);
}

} // namespace

TEST(MultiscaleKernel, GaussianTapsAndSums)
{
    struct Case { int n; float s; double sum, tol; };
    // Where the taps reach far enough the sum is close to s * sqrt(2 pi): 2.5 * 2.506628 =
    // 6.26657. With 25 taps and s = 10 the kernel ends at 1.2 s, so its sum is 19.77 and not
    // 25.07, and dividing by the closed formula would darken the picture.
    for (const Case c : {Case{31, 2.5f, 6.266571, 1e-6}, Case{25, 10.0f, 19.77456, 1e-5}, Case{13, 1.0f, 2.506628, 1e-6}}) {
        for (TBlurArithmetic a : {TBlurArithmetic::Single, TBlurArithmetic::Double}) {
            const TKernel1D k = MakeGaussianKernel(c.n, c.s, a);
            ASSERT_EQ(k.Count(), c.n);
            double direct = 0;
            for (int i = 0; i < c.n; ++i) {
                const int d = i - c.n / 2;
                const double tap = std::exp(-double(d * d) / (2.0 * c.s * c.s));
                // The tolerance is relative because the outer taps are tiny: with 31 taps and s =
                // 2.5 the last is exp(-18), about 1.5e-8, which a fixed tolerance of 1e-7 would
                // accept even as 0.
                EXPECT_NEAR(k.Taps[i], tap, 1e-7 * tap + 1e-30);
                direct += tap;
            }
            EXPECT_NEAR(k.Sum, c.sum, c.tol) << c.n;
            EXPECT_NEAR(k.Sum, direct, c.tol) << c.n;
        }
    }
    EXPECT_EQ(MakeGaussianKernel(0, 1.0f).Count(), 0);
}

TEST(MultiscaleBlur, ImpulseGivesOuterProductOverSumSquared)
{
    // The widest kernel reaches 15 pixels from the centre at 22, to columns 7 and 37 of 45, so
    // clamping at the border plays no part here. The single tap has value and sum 1 and must leave
    // the impulse as it is.
    for (const auto &[n, s] : {std::pair{31, 2.5f}, std::pair{25, 10.0f}, std::pair{13, 1.0f}, std::pair{1, 1.0f}}) {
        for (TBlurArithmetic a : {TBlurArithmetic::Single, TBlurArithmetic::Double}) {
            const int side = 45, c = 22;
            TDataContainer X(side, side);
            X.SetPixel(c, c, 1.0f);
            const TKernel1D k = MakeGaussianKernel(n, s, a);
            TBlurOptions o;
            o.Arithmetic = a;
            TBlurResult res = TBlurResult::Failed;
            auto fresh = SeparableBlurred(X, k, o, &res);
            ASSERT_TRUE(fresh);
            EXPECT_EQ(res, TBlurResult::Done);
            EXPECT_EQ(X.GetPixel(c, c), 1.0f) << "the new-plane form leaves its input";
            // This form overwrites X, so the check that the input is untouched has to come before
            // it. From here on X holds the blurred plane and is compared with the fresh one.
            ASSERT_EQ(SeparableBlur(X, k, o), TBlurResult::Done);
            const double S2 = double(k.Sum) * k.Sum;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    // Turns a pixel into a tap index: with n = 31, x = 22 gives 15, the centre
                    // tap, and x = 7 gives 0. Indexes outside 0 to n - 1 are pixels the impulse
                    // cannot reach, where the result must be 0.
                    const int dx = x - c + n / 2, dy = y - c + n / 2;
                    const double expect = (dx >= 0 && dx < n && dy >= 0 && dy < n) ? double(k.Taps[dx]) * k.Taps[dy] / S2 : 0.0;
                    ASSERT_NEAR(X.GetPixel(x, y), expect, 1e-7) << n << " at " << x << "," << y;
                    ASSERT_EQ(X.GetPixel(x, y), fresh->GetPixel(x, y));
                }
        }
    }
}

TEST(MultiscaleBlur, MatchesDirectClampedBlurAlsoBelowKernelSize)
{
    struct Case { int w, h, n; float s; };
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(0, 1);
    // The 5x3 and 1x1 planes are smaller than the kernel's reach, so one pixel may have neighbours
    // clamped at both sides at once. In the 1x1 plane every neighbour is the same pixel, and the
    // blur must return its value.
    for (const Case c : {Case{300, 7, 31, 2.5f}, Case{9, 40, 25, 10.0f}, Case{1, 1, 13, 1.0f}, Case{5, 3, 31, 2.5f},
                         Case{600, 2, 11, 3.0f}}) {
        Vec p(size_t(c.w) * c.h);
        // The random values are rounded to float before the reference is computed, so both blurs
        // start from equal numbers and the difference measured is the blur's own error.
        for (double &v : p)
            v = static_cast<float>(u(rng));
        const Vec ref = directBlur(p, c.w, c.h, c.n, c.s);
        for (TBlurArithmetic a : {TBlurArithmetic::Single, TBlurArithmetic::Double}) {
            TDataContainer X(c.w, c.h);
            for (size_t i = 0; i < p.size(); ++i)
                X.ImageDataPtr()[i] = static_cast<float>(p[i]);
            TBlurOptions o;
            o.Arithmetic = a;
            ASSERT_EQ(SeparableBlur(X, MakeGaussianKernel(c.n, c.s, a), o), TBlurResult::Done);
            double worst = 0;
            for (size_t i = 0; i < p.size(); ++i)
                worst = std::max(worst, std::fabs(X.ImageDataPtr()[i] - ref[i]));
            EXPECT_LT(worst, a == TBlurArithmetic::Double ? 5e-7 : 2e-6) << c.w << "x" << c.h << " taps " << c.n;
        }
    }
}

TEST(MultiscaleBlur, RefusesBadKernelsAndPlanes)
{
    TDataContainer X(8, 8), tmp(8, 8), other(9, 8);
    const TKernel1D good = MakeGaussianKernel(5, 1.0f);
    TKernel1D zero = good;
    zero.Sum = 0.0f;
    TKernel1D negative = good;
    negative.Sum = -1.0f;
    TKernel1D nan = good;
    nan.Sum = std::numeric_limits<float>::quiet_NaN();
    // Refused are sums that are zero, negative or NaN, an even tap count, which has no centre tap,
    // 33 taps, and an empty kernel. The result variable starts as Done, so a call that failed to
    // set it would be noticed.
    for (const TKernel1D &k : {zero, negative, nan, MakeGaussianKernel(4, 1.0f), MakeGaussianKernel(33, 3.0f), TKernel1D{}}) {
        EXPECT_EQ(SeparableBlur(X, k), TBlurResult::Failed) << k.Count() << " taps, sum " << k.Sum;
        TBlurResult r = TBlurResult::Done;
        EXPECT_FALSE(SeparableBlurred(X, k, {}, &r));
        EXPECT_EQ(r, TBlurResult::Failed);
    }
    // The first two planes may be the same one, as the last call shows, but the third has to be
    // separate. A 9x8 plane among 8x8 ones is refused too.
    EXPECT_EQ(SeparableBlur(X, X, X, good.Taps.data(), good.Count(), good.Sum), TBlurResult::Failed);
    EXPECT_EQ(SeparableBlur(X, other, tmp, good.Taps.data(), good.Count(), good.Sum), TBlurResult::Failed);
    EXPECT_EQ(SeparableBlur(X, X, tmp, good.Taps.data(), good.Count(), good.Sum), TBlurResult::Done);
}

// Stopped in the row pass the in-place plane is left as it was; the new-plane
// form hands back its partial plane.
TEST(MultiscaleBlur, StopPointsReturnAtOnce)
{
    TDataContainer X(64, 40);
    for (int i = 0; i < 64 * 40; ++i)
        X.ImageDataPtr()[i] = float(i % 7) / 7.0f;
    const std::vector<float> before(X.ImageDataPtr(), X.ImageDataPtr() + 64 * 40);
    TBlurOptions o;
    o.Stop = [] { return true; };
    EXPECT_EQ(SeparableBlur(X, MakeGaussianKernel(31, 2.5f), o), TBlurResult::Stopped);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), X.ImageDataPtr()));
    TBlurResult r = TBlurResult::Done;
    // A stopped blur still returns a plane, while a refused one returns null, so a caller must
    // look at the result code and not only at the pointer.
    EXPECT_TRUE(SeparableBlurred(X, MakeGaussianKernel(31, 2.5f), o, &r));
    EXPECT_EQ(r, TBlurResult::Stopped);
    // Polled once per row of the row pass at least.
    std::atomic<int> polls{0};
    o.Stop = [&] { ++polls; return false; };
    EXPECT_EQ(SeparableBlur(X, MakeGaussianKernel(31, 2.5f), o), TBlurResult::Done);
    EXPECT_GE(polls.load(), 40);
}

TEST(MultiscaleSigmoid, ValuesLimitsAndTheLiteralForm)
{
    struct Case { float x, g; double want; };
    for (const Case c : {Case{0.5f, 3.0f, 0.5}, Case{0.5f, 0.01f, 0.5}, Case{0.5f, 40.0f, 0.5}, Case{0.0f, 3.0f, 0.0},
                         Case{0.25f, 3.0f, 0.282105}, Case{0.1f, 10.0f, 0.234193}, Case{-0.25f, 3.0f, -0.282105}})
        for (TSigmoidArithmetic a : {TSigmoidArithmetic::SingleProduct, TSigmoidArithmetic::Double})
            EXPECT_NEAR(SigmoidCompress(c.x, c.g, a), c.want, 1e-6) << c.x << ", " << c.g;
    // Tiny gains: the literal form divides 0 by 0 or rounds to 0; this one
    // tends to x.
    for (float g : {1e-20f, 1e-16f, 1e-12f})
        for (float x : {0.3f, -0.02f, 1e-4f, 0.5f}) {
            const float c = SigmoidCompress(x, g);
            EXPECT_FALSE(std::isnan(c));
            // The allowed error is about one float epsilon relative to x, so 1e-4 is held as
            // tightly as 0.5.
            EXPECT_NEAR(c, x, std::fabs(x) * 1.2e-7) << x << ", " << g;
        }
    // With a gain this small both 1 + exp(...) terms round to 2, so both brackets become 0 and the
    // quotient is 0 / 0.
    EXPECT_TRUE(std::isnan(literalSigmoid(0.01, 1.25e-16))) << "the reason for the stable form";
    EXPECT_EQ(SigmoidCompress(0.3f, 0.0f), 0.3f) << "g = 0 gives the limit";
    for (double g : {1e-3, 0.1, 1.0, 3.0, 25.0, 80.0})
        for (double x : {-0.6, -0.25, -0.01, 0.003, 0.1, 0.37, 0.5, 0.9}) {
            const double want = literalSigmoid(x, g);
            // The reference takes the arguments rounded to float, since those are what
            // SigmoidCompress receives. The value from the unrounded ones only scales the
            // tolerance, which is not allowed below 1e-9.
            EXPECT_NEAR(SigmoidCompress(float(x), float(g), TSigmoidArithmetic::Double),
                        literalSigmoid(float(x), float(g)), 1e-6 * std::max(1e-3, std::fabs(want)))
                << x << ", " << g;
        }
}

TEST(MultiscaleGain, BernsteinBlend)
{
    struct Case { float L, S, M, H; double want; };
    // The wanted values fit a blend of degree 5 with end coefficients 0 and 1, S on the second
    // term, M on the next two and H on the fifth. For L = 0.25 that is 10 * 0.395508 + 5 *
    // 0.351563 + 2 * 0.014648 + 0.000977 = 5.743164. At L = 0 and L = 1 the gains drop out.
    for (const Case c : {Case{0.5f, 1, 1, 1, 0.96875}, Case{0.5f, 0, 0, 0, 0.03125}, Case{0.25f, 10, 5, 2, 5.7431640625},
                         Case{0.0f, 7, 8, 9, 0.0}, Case{1.0f, 7, 8, 9, 1.0}})
        for (TGainArithmetic a : {TGainArithmetic::Single, TGainArithmetic::Double})
            EXPECT_NEAR(TonalRangeGain(c.L, c.S, c.M, c.H, a), c.want, 1e-6 * std::max(1.0, c.want))
                << c.L << " " << c.S << " " << c.M << " " << c.H;
}

TEST(MultiscaleClamp, NaNGivesZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN fails every ordered comparison, so a plain std::clamp would pass it on; here it has to
    // become 0.
    EXPECT_EQ(ClampOutput(nan), 0.0f);
    EXPECT_EQ(ClampOutput(1.5f), 1.0f);
    EXPECT_EQ(ClampOutput(-0.5f), 0.0f);
    EXPECT_EQ(ClampOutput(0.25f), 0.25f);
    const TRGB96Pixel p = ClampedRGB({nan, 2.0f, 0.5f});
    EXPECT_EQ(p.Red, 0.0f);
    EXPECT_EQ(p.Green, 1.0f);
    EXPECT_EQ(p.Blue, 0.5f);
}
