// The sharpening (spatial-domain) deconvolution: kernel, blur, the five
// methods against direct double-precision oracles, and the worker's messages.
#include "common/Latch.h"
#include "common/MessageRecorder.h"
#include "common/StarField.h"
#include "common/TestSupport.h"
#include "core/DataContainer.h"
#include "core/DataContainerYUV.h"
#include "core/PSFDataContainer.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "platform/ZeroAlloc.h"
#include "tools/deconvolution/SDDeconvolutionThread.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Plane = std::vector<double>;
using M = TSDDeconvolutionType;

// The taps as the formulas give them, in double, for the oracle.
std::vector<double> oracleTaps(TPSFType type, double w)
{
    // The result has 25 entries with offset d stored at index d + 12, so the centre tap sits at
    // 12. The taps are not normalised here; directBlur divides by their sum. A shape without a
    // formula still yields 25 zeros, which keeps that indexing valid.
    std::vector<double> k;
    for (int d = -12; d <= 12; ++d) {
        const double dd = d;
        switch (type) {
        // With w = 1 the tap next to the centre is exp(-0.5), about 0.607, and the centre itself
        // is 1.
        case PSF_GAUSSIAN: k.push_back(std::exp(-dd * dd / (2 * w * w))); break;
        case PSF_EXPONENTIAL: k.push_back(std::exp(-std::fabs(dd) / (w * w))); break;
        // The squared offset is divided by w and the quotient is squared again: w = 2, d = 2 gives
        // 1 / (2 * 2 + 1) = 0.2.
        case PSF_LORENTZIAN: k.push_back(1.0 / (std::pow(dd * dd / w, 2) + 1.0)); break;
        // With w = 0.6 and d = 1 this is 0.36 / 1.36, about 0.265.
        case PSF_CAUCHY: k.push_back(w * w / (dd * dd + w * w)); break;
        default: k.push_back(0);
        }
    }
    return k;
}

// A direct 2-D blur in double: out(x, y) = sum_ij X(clamp(x + i), clamp(y + j)) k_i k_j / S^2.
Plane directBlur(const Plane &X, int w, int h, const std::vector<double> &k)
{
    // S is the sum along one axis. The 2-D weights k_i k_j add up to S * S, so dividing by that
    // keeps the brightness of a flat plane.
    double S = 0;
    for (double t : k)
        S += t;
    Plane out(X.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int j = -12; j <= 12; ++j)
                for (int i = -12; i <= 12; ++i) {
                    // Clamping repeats the border pixel outwards, so a plane smaller than the
                    // kernel still works: in a 1 x 1 plane all 625 samples read the same pixel and
                    // the blur returns it unchanged.
                    const int xx = std::clamp(x + i, 0, w - 1), yy = std::clamp(y + j, 0, h - 1);
                    s += X[static_cast<size_t>(yy) * w + xx] * k[i + 12] * k[j + 12];
                }
            out[static_cast<size_t>(y) * w + x] = s / (S * S);
        }
    return out;
}

// The default range stays above zero, which lets the Lucy-Richardson oracle divide by the blurred
// plane.
Plane randomPlane(int w, int h, unsigned seed, double lo = 0.05, double hi = 0.95)
{
    // The fixed seed makes a failing run repeatable with the same standard library.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    Plane p(static_cast<size_t>(w) * h);
    // Rounding to float here means the float containers hold exactly these values, so the oracle
    // and the tested code start from the same input and differ by their arithmetic alone.
    for (double &v : p)
        v = static_cast<float>(u(rng));
    return p;
}

// A YUV container whose y is the plane and whose u, v are fixed markers.
std::unique_ptr<TDataContainerYUV> yuvOf(const Plane &p, int w, int h)
{
    // 0.125 and -0.0625 are exact in binary, so tests can check with an exact comparison that u
    // and v were left alone.
    auto c = std::make_unique<TDataContainerYUV>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            c->SetPixel(x, y, TYUV96Pixel{static_cast<float>(p[static_cast<size_t>(y) * w + x]), 0.125f, -0.0625f});
    return c;
}

// Reads y back in the row-major order that yuvOf writes, so the two planes can be compared index
// by index.
Plane yOf(const TDataContainerYUV &c)
{
    Plane p(static_cast<size_t>(c.ElementCount()));
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = c.DataPtr()[i].y;
    return p;
}

// The largest error rather than the mean, so one wrong pixel at a border is enough to fail a
// comparison. The second plane must be at least as long as the first; empty planes give 0.
double maxAbsDiff(const Plane &a, const Plane &b)
{
    double m = 0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

// Fields not set here, such as Preview, keep the defaults of the structure; the worker tests set
// Preview themselves.
TSDDeconvolutionParameters params(M method, int n, float width = 1.0f, float strength = 1.0f, bool halos = false)
{
    TSDDeconvolutionParameters p;
    p.DeconvolutionType = method;
    p.Interations = n;
    p.PSFType = PSF_GAUSSIAN;
    p.PSFCurveWidth = width;
    p.DeconvolutionStrength = strength;
    p.SuppressHalos = halos;
    return p;
}

} // namespace

TEST(SDKernel, ShapesMatchTheirFormulasAndGaussianSumsToRootTwoPi)
{
    struct Case { TPSFType type; float w; };
    for (const Case c : {Case{PSF_GAUSSIAN, 1.0f}, Case{PSF_GAUSSIAN, 3.7f}, Case{PSF_EXPONENTIAL, 1.5f},
                         Case{PSF_LORENTZIAN, 2.0f}, Case{PSF_CAUCHY, 0.6f}}) {
        TPSF1DKernel k;
        const float sum = BuildKernel1D(c.type, c.w, k);
        const auto ref = oracleTaps(c.type, c.w);
        double refSum = 0;
        for (int t = 0; t < 25; ++t) {
            // The taps do not exceed 1, so the limit is 1e-7 in absolute terms, close to the
            // spacing of floats just below 1.
            EXPECT_NEAR(k[t], ref[t], 1e-7 * std::max(1.0, ref[t])) << c.type << " tap " << t;
            // Exact equality holds only if both halves come from the same arithmetic on the
            // distance from the centre; tap 12 is compared with itself.
            EXPECT_EQ(k[t], k[24 - t]) << "symmetric about the centre";
            refSum += ref[t];
        }
        // The kernel array is longer than the 25 taps in use, and the rest must be cleared, not
        // left with old contents.
        for (int t = 25; t < 128; ++t)
            EXPECT_EQ(k[t], 0.0f);
        EXPECT_NEAR(sum, refSum, 1e-5 * refSum);
    }
    TPSF1DKernel k;
    // The step between taps is 1, so for w = 1 the sum approximates the integral of exp(-x * x /
    // 2), the square root of two pi. What lies beyond 12 pixels is far below the tolerance.
    EXPECT_NEAR(BuildKernel1D(PSF_GAUSSIAN, 1.0f, k), 2.506628, 1e-5);
    EXPECT_EQ(BuildKernel1D(PSF_MOFFAT, 1.0f, k), 0.0f) << "other shapes give a zero kernel";
}

TEST(SDBlur, ImpulseGivesOuterProductOfTapsOverSumSquared)
{
    // With the impulse at 20 the kernel reaches from 8 to 32, inside 0 to 40, so edge clamping
    // plays no part and the plain outer product is the right answer.
    const int n = 41;
    TDataContainer X(n, n), T(n, n), tmp(n, n);
    // The test relies on new planes being zero apart from this one pixel.
    X.SetPixel(20, 20, 1.0f);
    TPSF1DKernel k;
    const float S = BuildKernel1D(PSF_GAUSSIAN, 2.0f, k);
    ASSERT_TRUE(SeparableBlur(X, T, tmp, k, S));
    // Squared in double, so the expected value carries no extra single-precision rounding.
    const double S2 = double(S) * S;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int dx = x - 20, dy = y - 20;
            // Outside the 25 x 25 square the expected value is 0. At its centre both taps are 1
            // and S is about 5.013, which gives roughly 0.0398.
            const double expect = (std::abs(dx) <= 12 && std::abs(dy) <= 12) ? double(k[dx + 12]) * k[dy + 12] / S2 : 0.0;
            ASSERT_NEAR(T.GetPixel(x, y), expect, 1e-7) << x << "," << y;
        }
}

TEST(SDBlur, MatchesDirectClampedConvolutionAlsoBelowKernelSize)
{
    // Three of the four sizes have a side shorter than the 25 taps, so a single row or column can
    // run past both borders at once.
    struct Case { int w, h; TPSFType type; float width; };
    for (const Case c : {Case{37, 29, PSF_GAUSSIAN, 1.5f}, Case{7, 5, PSF_LORENTZIAN, 2.0f},
                         Case{1, 1, PSF_CAUCHY, 1.0f}, Case{30, 3, PSF_EXPONENTIAL, 1.2f}}) {
        const Plane src = randomPlane(c.w, c.h, 7u + c.w);
        TDataContainer X(c.w, c.h), T(c.w, c.h), tmp(c.w, c.h);
        for (size_t i = 0; i < src.size(); ++i)
            X.ImageDataPtr()[i] = static_cast<float>(src[i]);
        TPSF1DKernel k;
        const float S = BuildKernel1D(c.type, c.width, k);
        ASSERT_TRUE(SeparableBlur(X, T, tmp, k, S));
        const Plane ref = directBlur(src, c.w, c.h, oracleTaps(c.type, c.width));
        Plane got(src.size());
        for (size_t i = 0; i < got.size(); ++i)
            got[i] = T.ImageDataPtr()[i];
        // Compared before the in-place run below, which overwrites X.
        EXPECT_LT(maxAbsDiff(got, ref), 2e-6) << c.w << "x" << c.h;
        // In place gives the same.
        ASSERT_TRUE(SeparableBlur(X, X, tmp, k, S));
        // T still holds the result of the run with separate planes. The match is exact, not within
        // a tolerance, so working in place must not read pixels that were already overwritten.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(X.ImageDataPtr()[i], T.ImageDataPtr()[i]);
    }
    // The fifth column of this plane gives it a size that differs from the source, which the
    // second check expects to be refused.
    TDataContainer X(4, 4), tmp(4, 4), other(5, 4);
    TPSF1DKernel k;
    const float S = BuildKernel1D(PSF_GAUSSIAN, 1.0f, k);
    EXPECT_FALSE(SeparableBlur(X, X, X, k, S)) << "the temporary plane must be distinct";
    EXPECT_FALSE(SeparableBlur(X, other, tmp, k, S));
}

TEST(SDHalo, SoftLimitAbove115Percent)
{
    // The limit is 1.15 * 0.5 = 0.575. The value exceeds it by 0.125, and one ten-thousandth of
    // that excess, 0.0000125, is added back, giving 0.5750125.
    EXPECT_NEAR(HaloSoftLimit(0.7f, 0.5f), 0.5750125, 1e-7);
    // A value below the limit must come back bit for bit.
    EXPECT_EQ(HaloSoftLimit(0.5f, 0.5f), 0.5f);
    EXPECT_EQ(HaloSoftLimit(-3.0f, 0.5f), -3.0f) << "no lower limit";
}

TEST(SDMethods, ConstantImageStaysConstant)
{
    const int w = 40, h = 30;
    for (M m : {M::Van_Cittert, M::Lucy_Richardson, M::Jansen_Van_Cittert, M::Landweber, M::Maximum_Entropy})
        for (bool halos : {false, true})
            for (TPSFType type : {PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN, PSF_CAUCHY}) {
                // Built anew for each combination because DeconvolveLuminance writes its result
                // into the container it is given.
                auto data = yuvOf(Plane(size_t(w) * h, 0.42), w, h);
                auto p = params(m, 5, 1.7f, 1.0f, halos);
                p.PSFType = type;
                ASSERT_EQ(DeconvolveLuminance(*data, p), TSDDeconvolutionResult::Finished);
                for (size_t i = 0; i < size_t(w) * h; ++i) {
                    // A normalised blur leaves a flat plane alone, so the error is 0 and the ratio
                    // 1, and the estimate has no reason to move. The tolerance is one part in
                    // 100000 of 0.42, left for rounding over five iterations.
                    ASSERT_NEAR(data->DataPtr()[i].y, 0.42, 0.42e-5) << int(m) << " halos " << halos;
                    ASSERT_EQ(data->DataPtr()[i].u, 0.125f);
                    ASSERT_EQ(data->DataPtr()[i].v, -0.0625f);
                }
            }
}

TEST(SDMethods, OneIterationMatchesDirectOracle)
{
    const int w = 33, h = 27;
    const Plane g = randomPlane(w, h, 3);
    const auto k = oracleTaps(PSF_GAUSSIAN, 1.3);
    const Plane bg = directBlur(g, w, h, k);
    // The observed maximum, needed below as the upper bound of the Landweber estimate.
    double M_ = 0;
    for (double v : g)
        M_ = std::max(M_, v);

    // Van Cittert, s = 4: f = max(0, g + 0.4 (g - B g)).
    Plane vc(g.size()), lr(g.size()), lw(g.size()), ratio(g.size()), err(g.size());
    for (size_t i = 0; i < g.size(); ++i) {
        // Example: g = 0.5 over a blurred 0.4 moves up by 0.4 * 0.1 to 0.54. The lower bound of 0
        // is the sole limit here; there is no cap at the maximum.
        vc[i] = std::max(0.0, g[i] + 0.4 * (g[i] - bg[i]));
        ratio[i] = g[i] / bg[i];
        err[i] = g[i] - bg[i];
    }
    // Both methods need a second blur, of the ratio or of the error. The taps are symmetric, so
    // the same kernel serves without being mirrored.
    const Plane br = directBlur(ratio, w, h, k), be = directBlur(err, w, h, k);
    for (size_t i = 0; i < g.size(); ++i) {
        lr[i] = g[i] * br[i]; // s = 1, no halos: the estimate itself
        // Unlike Van Cittert, the correction is the blurred error, and the result is held between
        // 0 and the observed maximum.
        lw[i] = std::clamp(g[i] + be[i], 0.0, M_);
    }
    // The expected planes are held by pointer; they are locals of this test and outlive the loop.
    struct Case { M method; float s; const Plane *expect; };
    for (const Case c : {Case{M::Van_Cittert, 4.0f, &vc}, Case{M::Lucy_Richardson, 1.0f, &lr},
                         Case{M::Landweber, 1.0f, &lw}}) {
        auto data = yuvOf(g, w, h);
        // One iteration starts from the observed image, so g stands for the estimate in the
        // formulas above. More iterations would need the oracle to loop as well.
        ASSERT_EQ(DeconvolveLuminance(*data, params(c.method, 1, 1.3f, c.s)), TSDDeconvolutionResult::Finished);
        EXPECT_LT(maxAbsDiff(yOf(*data), *c.expect), 2e-6) << int(c.method);
    }
    // Maximum entropy after one iteration: uniform p, so the mean of g.
    double mean = 0;
    for (double v : g)
        mean += v;
    mean /= double(g.size());
    auto data = yuvOf(g, w, h);
    ASSERT_EQ(DeconvolveLuminance(*data, params(M::Maximum_Entropy, 1, 1.3f)), TSDDeconvolutionResult::Finished);
    // One iteration is too early for structure to appear, so each pixel must equal the mean.
    EXPECT_LT(maxAbsDiff(yOf(*data), Plane(g.size(), mean)), 1e-6);
}

TEST(SDMethods, LucyRichardsonBlendsByStrength)
{
    // Strength has to act once, on the finished estimate: with g = 0.4 and f = 0.6 after four
    // iterations, half strength gives 0.5. Blending inside the loop would change what later
    // iterations work on and miss this midpoint.
    const int w = 30, h = 20;
    const Plane g = randomPlane(w, h, 11);
    auto full = yuvOf(g, w, h), half = yuvOf(g, w, h);
    ASSERT_EQ(DeconvolveLuminance(*full, params(M::Lucy_Richardson, 4, 1.2f, 1.0f)), TSDDeconvolutionResult::Finished);
    ASSERT_EQ(DeconvolveLuminance(*half, params(M::Lucy_Richardson, 4, 1.2f, 0.5f)), TSDDeconvolutionResult::Finished);
    const Plane f = yOf(*full), hf = yOf(*half);
    for (size_t i = 0; i < g.size(); ++i)
        ASSERT_NEAR(hf[i], 0.5 * (g[i] + f[i]), 1e-6);
}

TEST(SDMethods, MaximumEntropyReplacesNonPositiveAndKeepsLargeConstant)
{
    auto data = yuvOf(Plane{0.0, -0.5, 0.3, 0.3}, 2, 2);
    // The stop is requested from the start, so what the container holds afterwards is the
    // preparation of the input and no iteration result.
    TSDDeconvolutionControl stopAtOnce;
    stopAtOnce.Terminated = [] { return true; };
    EXPECT_EQ(DeconvolveLuminance(*data, params(M::Maximum_Entropy, 1), stopAtOnce), TSDDeconvolutionResult::Stopped);
    // The zero and the negative value have both become 0.01 even though the run was stopped; the
    // positive 0.3 is kept exactly.
    EXPECT_EQ(data->GetPixel(0, 0).y, 0.01f);
    EXPECT_EQ(data->GetPixel(1, 0).y, 0.01f);
    EXPECT_EQ(data->GetPixel(0, 1).y, 0.3f);

    // 2048 x 2048 of 0.3: sums in single precision would drift by percent.
    const int n = 2048;
    // The total is about 1258291. From 1048576 on, floats are 0.125 apart, so adding 0.3 to such a
    // running sum would really add 0.25.
    TDataContainerYUV big(n, n);
    for (int64_t i = 0; i < big.ElementCount(); ++i)
        big.DataPtr()[i] = TYUV96Pixel{0.3f, 0.0f, 0.0f};
    ASSERT_EQ(DeconvolveLuminance(big, params(M::Maximum_Entropy, 1, 1.0f, 1.0f, true)),
              TSDDeconvolutionResult::Finished);
    // Checks 1024 pixels instead of four million. As 4099 is two rows plus three, each sample lies
    // three columns further on, so the samples do not stay in one column.
    for (int64_t i = 0; i < big.ElementCount(); i += 4099)
        ASSERT_NEAR(big.DataPtr()[i].y, 0.3, 1e-5);
}

TEST(SDMethods, JansenVanCittertOnBlackReturnsInputWithItsReports)
{
    auto data = yuvOf(Plane(20, 0.0), 5, 4);
    int reports = 0;
    TSDDeconvolutionControl c;
    c.IterationDone = [&] { ++reports; };
    EXPECT_EQ(DeconvolveLuminance(*data, params(M::Jansen_Van_Cittert, 6), c), TSDDeconvolutionResult::Finished);
    // This method reports one more time than its iteration count, 7 for 6, and a black image whose
    // maximum is 0 must not shorten that. The worker test expects the same n + 1 messages.
    EXPECT_EQ(reports, 7);
    for (double v : yOf(*data))
        EXPECT_EQ(v, 0.0);
}

TEST(SDMethods, UnknownKernelShapeFails)
{
    oitest::LogCapture log;
    auto data = yuvOf(Plane(20, 0.5), 5, 4);
    auto p = params(M::Lucy_Richardson, 2);
    // This shape is not among the four the kernel formulas cover, so there is no sum to normalise
    // by and the run has to end as failed, with something in the log.
    p.PSFType = PSF_MOTION;
    EXPECT_EQ(DeconvolveLuminance(*data, p), TSDDeconvolutionResult::Failed);
    EXPECT_FALSE(log.lines().isEmpty());
    for (double v : yOf(*data))
        EXPECT_EQ(v, 0.5) << "a failed run leaves the image";
}

namespace {

// Stars of sigma 0.7 px on black; the isolated one sits at (48, 48). It is
// not the brightest: Jansen-Van Cittert and Landweber cap every value at the
// observed maximum.
Plane starField(int w, int h)
{
    // The star to be measured has its nearest neighbour more than 40 pixels away, beyond the 12
    // pixels that measureStar looks to either side.
    return oitest::starField(w, h, {{48.2, 48.4, 0.5}, {15, 14, 0.5}, {80, 20, 0.9}, {20, 80, 0.4}, {78, 76, 0.7}});
}

struct StarShape { double peak, fwhm; };

// Peak above the local floor, and the width at half of it along the row
// through the peak (linear interpolation).
StarShape measureStar(const Plane &p, int w, int cx, int cy)
{
    // Takes the brightest pixel of the 7 x 7 square as the peak, since sharpening may shift it
    // from the nominal place. The position starts at the centre and moves for strictly larger
    // values, so a tie with the centre stays there.
    int px = cx, py = cy;
    for (int y = cy - 3; y <= cy + 3; ++y)
        for (int x = cx - 3; x <= cx + 3; ++x)
            if (p[size_t(y) * w + x] > p[size_t(py) * w + px])
                px = x, py = y;
    // The floor comes from the 25 pixels of the peak's row, so the peak must lie at least 12
    // pixels from the left and right edges.
    double floor_ = 1e9;
    for (int x = px - 12; x <= px + 12; ++x)
        floor_ = std::min(floor_, p[size_t(py) * w + x]);
    const double peak = p[size_t(py) * w + px] - floor_;
    // With a floor of 0.1 and a top of 0.5 the height is 0.4 and the half level 0.3, not 0.25.
    const double half = floor_ + peak / 2;
    auto at = [&](int x) { return p[size_t(py) * w + x]; };
    int l = px;
    // Stops at the last pixel above the half level. This needs a real peak whose row falls below
    // that level on both sides.
    while (at(l - 1) > half)
        --l;
    int r = px;
    while (at(r + 1) > half)
        ++r;
    // The crossing lies between l - 1 and l: values 0.2 and 0.4 with half = 0.3 put it at l - 0.5.
    // The divisor is positive because l is above the half level and l - 1 is not.
    const double left = (l - 1) + (half - at(l - 1)) / (at(l) - at(l - 1));
    const double right = r + (at(r) - half) / (at(r) - at(r + 1));
    return {peak, right - left};
}

} // namespace

TEST(SDMethods, StarFieldGetsSharper)
{
    const int w = 96, h = 96;
    const Plane stars = starField(w, h);
    // Blurred by the worker's own separable Gaussian, w = 1.5.
    TDataContainer X(w, h), tmp(w, h);
    for (size_t i = 0; i < stars.size(); ++i)
        X.ImageDataPtr()[i] = float(stars[i]);
    TPSF1DKernel k;
    // BuildKernel1D fills k and returns its sum, so this one call supplies both the taps and the
    // divisor.
    ASSERT_TRUE(SeparableBlur(X, X, tmp, k, BuildKernel1D(PSF_GAUSSIAN, 1.5f, k)));
    Plane blurred(stars.size());
    for (size_t i = 0; i < blurred.size(); ++i)
        blurred[i] = X.ImageDataPtr()[i];
    const StarShape before = measureStar(blurred, w, 48, 48);

    // peakGain is a factor and widthLoss a fraction: 1.3 and 0.15 ask for a peak over 1.3 times
    // the blurred one and a width below 0.85 of it.
    struct Case { M method; int n; float s; double peakGain, widthLoss; };
    // Lucy-Richardson calibrated once at about 1.5x peak and 25 % narrower;
    // the others only have to move the same way.
    for (const Case c : {Case{M::Lucy_Richardson, 50, 1.0f, 1.3, 0.15}, Case{M::Van_Cittert, 50, 2.0f, 1.05, 0.02},
                         Case{M::Jansen_Van_Cittert, 20, 1.0f, 1.05, 0.02}, Case{M::Landweber, 50, 1.0f, 1.05, 0.02},
                         Case{M::Maximum_Entropy, 20, 1.0f, 1.05, 0.02}}) {
        auto data = yuvOf(blurred, w, h);
        // Uses the width 1.5 the stars were blurred with, so the kernel is the true one.
        ASSERT_EQ(DeconvolveLuminance(*data, params(c.method, c.n, 1.5f, c.s)), TSDDeconvolutionResult::Finished);
        const StarShape after = measureStar(yOf(*data), w, 48, 48);
        EXPECT_GT(after.peak, before.peak * c.peakGain) << int(c.method);
        EXPECT_LT(after.fwhm, before.fwhm * (1 - c.widthLoss)) << int(c.method);
        // Puts the measured ratios in the test report, where a slow drift shows before a limit is
        // crossed.
        RecordProperty("method" + std::to_string(int(c.method)),
                       std::to_string(after.peak / before.peak) + " " + std::to_string(after.fwhm / before.fwhm));
    }
}

TEST(SDPreview, BitmapConvertsYuvBackWithClampAndEvenRounding)
{
    TDataContainerYUV d(3, 1);
    d.SetPixel(0, 0, TYUV96Pixel{0.5f, 0.1f, -0.05f});
    d.SetPixel(1, 0, TYUV96Pixel{std::nanf(""), 0.0f, 0.0f});
    // Blue is 2 - 6.096, below 0, while red and green end above 1, so this pixel exercises both
    // clamps.
    d.SetPixel(2, 0, TYUV96Pixel{2.0f, -3.0f, 0.0f});
    auto bmp = MakeSDPreviewBitmap(d);
    ASSERT_TRUE(bmp);
    // nearbyint rounds halves to even in the default mode: 127.5 becomes 128 and 126.5 becomes
    // 126. The first pixel is still allowed one step, as these sums are in double throughout.
    auto byteOf = [](double v) { return int(std::nearbyint(std::clamp(v, 0.0, 1.0) * 255.0)); };
    const QRgb p0 = bmp->pixel(0, 0);
    EXPECT_NEAR(qRed(p0), byteOf(0.5 + 1.14 * -0.05), 1);
    EXPECT_NEAR(qGreen(p0), byteOf(0.5 - 0.395 * 0.1 - 0.581 * -0.05), 1);
    EXPECT_NEAR(qBlue(p0), byteOf(0.5 + 2.032 * 0.1), 1);
    EXPECT_EQ(bmp->pixel(1, 0), qRgb(0, 0, 0)) << "NaN shows as 0";
    EXPECT_EQ(bmp->pixel(2, 0), qRgb(255, 255, 0));
    EXPECT_EQ(bmp->scanLine(0)[0], qBlue(p0)) << "bytes blue, green, red";
}

// The preview's back conversion keeps the bits of the formulas it wrote out
// before: double from the Single components, Single, clamped, to a byte.
TEST(SDPreview, BitmapKeepsTheOldBackConversionBits)
{
    const int w = 41, h = 23;
    TDataContainerYUV d(w, h);
    std::mt19937 gen(601);
    // Both ranges run past what a displayable colour needs, so clamping at 0 and at 1 is covered.
    std::uniform_real_distribution<float> luma(-0.1f, 1.1f), chroma(-0.6f, 0.6f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            d.SetPixel(x, y, TYUV96Pixel{luma(gen), chroma(gen), chroma(gen)});
    auto bmp = MakeSDPreviewBitmap(d);
    ASSERT_TRUE(bmp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TYUV96Pixel p = d.GetPixel(x, y);
            // The constants are doubles, so the sum is formed in double and rounded to float once.
            // Writing 1.14f would round earlier and could change the last bit, which the exact
            // byte comparison may notice.
            const float r = static_cast<float>(p.y + 1.14 * p.v);
            const float g = static_cast<float>(p.y - 0.395 * p.u - 0.581 * p.v);
            const float b = static_cast<float>(p.y + 2.032 * p.u);
            // Asks for the start of every row instead of computing it, since 41 pixels take 123
            // bytes and a row may be padded.
            const uint8_t *px = bmp->scanLine(y) + 3 * x;
            ASSERT_EQ(px[0], oi::unitToByte(oi::clamp01(b))) << x << "," << y;
            ASSERT_EQ(px[1], oi::unitToByte(oi::clamp01(g))) << x << "," << y;
            ASSERT_EQ(px[2], oi::unitToByte(oi::clamp01(r))) << x << "," << y;
        }
}

namespace {

struct WorkerRun
{
    // Declared before the worker, so it is built first and destroyed last and can record whatever
    // the worker sends in its lifetime.
    oitest::MessageRecorder rec;
    std::unique_ptr<TSDDeconvolutionThread> worker;
    uint32_t doneMsg = 0;

    WorkerRun(int w, int h, const TSDDeconvolutionParameters &p, double fill = 0.4)
    {
        worker = std::make_unique<TSDDeconvolutionThread>(w, h);
        // Seven repeating levels, from fill / 7 up to fill, give the methods something to sharpen.
        // Data and parameters are set before Start, while no job is running.
        for (int64_t i = 0; i < worker->Data()->ElementCount(); ++i)
            worker->Data()->DataPtr()[i] = TYUV96Pixel{float(fill) * float(i % 7 + 1) / 7.0f, 0.01f, 0.02f};
        worker->SetParameters(p);
        doneMsg = p.Preview ? oi::WM_SD_DECONV_PREVIEW_DONE : oi::WM_SD_DECONV_DONE;
    }
    // Starts the job and waits for the done message that belongs to its mode. False means that the
    // time ran out; a failed run also sends the message, so callers must look at lParam for
    // success.
    bool finish(int ms = 20000)
    {
        worker->Start();
        return oitest::waitUntil([&] { return !rec.of(doneMsg).empty(); }, ms);
    }
};

} // namespace

TEST(SDWorker, DefaultsAfterCreate)
{
    TSDDeconvolutionThread w(4, 3);
    const auto p = w.Parameters();
    EXPECT_EQ(p.DeconvolutionType, M::Lucy_Richardson);
    // A new worker has no iterations to do until a caller sets a count.
    EXPECT_EQ(p.Interations, 0);
    EXPECT_EQ(p.PSFType, PSF_GAUSSIAN);
    EXPECT_TRUE(p.SuppressHalos);
    EXPECT_FALSE(p.Preview);
    EXPECT_FALSE(p.Aggressive);
    ASSERT_NE(w.Data(), nullptr);
    EXPECT_EQ(w.Data()->Width(), 4);
    EXPECT_EQ(w.Data()->GetPixel(3, 2).y, 0.0f);
}

TEST(SDWorker, IterationMessagesPerMethodThenDone)
{
    for (M m : {M::Van_Cittert, M::Lucy_Richardson, M::Jansen_Van_Cittert, M::Landweber, M::Maximum_Entropy})
        for (int n : {1, 4})
            for (bool preview : {false, true}) {
                auto p = params(m, n, 1.0f, 1.0f, true);
                p.Preview = preview;
                WorkerRun run(31, 17, p);
                ASSERT_TRUE(run.finish()) << int(m);
                // Jansen-Van Cittert reports once more than n, so n = 4 gives 5 messages.
                const size_t expect = m == M::Jansen_Van_Cittert ? n + 1 : n;
                EXPECT_EQ(run.rec.of(oi::WM_SD_DECONV_ITERATION).size(), expect) << int(m) << " n " << n;
                const auto done = run.rec.of(run.doneMsg);
                ASSERT_EQ(done.size(), 1u);
                // Both parameters are 0 on success; a failed run carries -1 in lParam.
                EXPECT_EQ(done[0], (oitest::ReceivedMessage{run.doneMsg, 0, 0}));
                EXPECT_EQ(run.rec.received.back().msg, run.doneMsg) << "done comes last";
                EXPECT_TRUE(run.rec.of(preview ? oi::WM_SD_DECONV_DONE : oi::WM_SD_DECONV_PREVIEW_DONE).empty());
                if (preview) {
                    auto bmp = run.worker->PreviewBitmap();
                    ASSERT_TRUE(bmp);
                    EXPECT_EQ(bmp->width(), 31);
                    EXPECT_EQ(bmp->height(), 17);
                }
                EXPECT_FALSE(run.worker->Active());
                run.worker->Shutdown();
            }
}

TEST(SDWorker, FullRunChangesOnlyLuminance)
{
    WorkerRun run(40, 30, params(M::Lucy_Richardson, 3, 1.0f, 1.0f, false));
    ASSERT_TRUE(run.finish());
    bool changed = false;
    for (int64_t i = 0; i < run.worker->Data()->ElementCount(); ++i) {
        const TYUV96Pixel p = run.worker->Data()->DataPtr()[i];
        // Repeats the fill formula of WorkerRun in the same float arithmetic, so an untouched
        // pixel compares equal and a difference means that the run changed it.
        changed |= p.y != 0.4f * float(i % 7 + 1) / 7.0f;
        ASSERT_EQ(p.u, 0.01f);
        ASSERT_EQ(p.v, 0.02f);
    }
    EXPECT_TRUE(changed);
}

// The stop comes while the worker is held after its first iteration.
TEST(SDWorker, StopWithinOneIterationAndPostNothingMore)
{
    // The gate and the counter are declared before the run and so outlive the worker, whose hook
    // refers to both.
    oitest::Latch gate;
    gate.Close();
    std::atomic<int> held{0};
    WorkerRun run(64, 64, params(M::Lucy_Richardson, 1000, 1.0f, 1.0f, true));
    // Installed before Start so that the first iteration is caught already.
    run.worker->OnIterationForTest = [&] {
        ++held;
        gate.Pass(*run.worker);
    };
    run.worker->Start();
    ASSERT_TRUE(oitest::waitUntil(
        [&] { return !run.rec.of(oi::WM_SD_DECONV_ITERATION).empty() && held.load() == 1; }, 60000));
    // The gate stays closed in this test, so Pass has to let go of a terminated worker, or WaitFor
    // would run out of time.
    run.worker->Terminate();
    ASSERT_TRUE(run.worker->WaitFor(60000));
    // Delivers what is still queued; without it a late message would escape the counts below.
    QCoreApplication::sendPostedEvents();
    EXPECT_LE(run.rec.of(oi::WM_SD_DECONV_ITERATION).size(), 3u);
    EXPECT_TRUE(run.rec.of(oi::WM_SD_DECONV_DONE).empty());
    EXPECT_EQ(run.worker->LastResult(), TSDDeconvolutionResult::Stopped);
}

TEST(SDWorker, FailedRunsSayMinusOne)
{
    oitest::LogCapture log;
    {
        auto p = params(M::Landweber, 2);
        p.PSFType = PSF_OUTOFFOCUS;
        WorkerRun run(20, 10, p);
        ASSERT_TRUE(run.finish());
        EXPECT_EQ(run.rec.of(oi::WM_SD_DECONV_DONE)[0].lParam, -1);
        EXPECT_TRUE(run.rec.of(oi::WM_SD_DECONV_ITERATION).empty());
    }
    {
        auto p = params(M::Van_Cittert, 2);
        p.Preview = true;
        WorkerRun run(20, 10, p);
        // Switched on after WorkerRun has allocated the worker's own data, so the failure hits the
        // planes of the run. It is switched off before the assertion, because a failing ASSERT
        // leaves the test and would carry the switch into later ones.
        oi::setAllocFailureForTests(true);
        const bool finished = run.finish();
        oi::setAllocFailureForTests(false);
        ASSERT_TRUE(finished);
        EXPECT_EQ(run.rec.of(oi::WM_SD_DECONV_PREVIEW_DONE)[0].lParam, -1);
        EXPECT_FALSE(log.boxes().isEmpty()) << "the plane's allocation failure is shown";
    }
}

TEST(SDMethods, OnePixelImageRunsEveryMethod)
{
    for (M m : {M::Van_Cittert, M::Lucy_Richardson, M::Jansen_Van_Cittert, M::Landweber, M::Maximum_Entropy}) {
        auto data = yuvOf(Plane{0.6}, 1, 1);
        ASSERT_EQ(DeconvolveLuminance(*data, params(m, 3, 1.0f, 1.0f, true)), TSDDeconvolutionResult::Finished);
        EXPECT_NEAR(data->GetPixel(0, 0).y, 0.6, 1e-5) << int(m) << ": one pixel is a constant image";
    }
}
