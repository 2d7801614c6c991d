/*
 * Checks the lookup tables, the small numeric rules, the whole deconvolution and its worker
 * thread. Test images and kernels are built in double, blurred by a plain direct sum, copied into
 * float containers and run through DeconvolveImage, and the result is then compared with the
 * unblurred truth. Callbacks in TNonBlindControl count channels and solver steps and request
 * stops. The worker tests create a message recorder first, hand over the data before Start, and
 * then either wait for the end message or join the thread and deliver the queued messages by hand.
 */
#include "tools/deconvolution/CameraShakeDeconvolutionThread.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "core/FFTDataContainer.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "platform/ZeroAlloc.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

using namespace CameraShakeDeconvolution;

namespace {

using Grid = std::vector<double>; // row-major

// Expects `k` in row-major order with kw * kh values. Several tests run more than one
// deconvolution with the same container, so they rely on a run leaving the kernel as it was.
std::unique_ptr<TFFTDataContainer> kernelContainer(const Grid &k, int kw, int kh)
{
    auto c = std::make_unique<TFFTDataContainer>(kw, kh, true);
    for (int y = 0; y < kh; ++y)
        for (int x = 0; x < kw; ++x)
            c->SetPixel(x, y, static_cast<float>(k[y * kw + x]));
    return c;
}

Grid gaussianKernel(int kw, int kh, double sigma)
{
    Grid k(kw * kh);
    double s = 0;
    for (int y = 0; y < kh; ++y)
        for (int x = 0; x < kw; ++x) {
            // The integer division picks the middle element that convolve also uses. For an even
            // width of 24 it is column 12, so the kernel reaches 12 pixels to one side and 11 to
            // the other.
            const double dx = x - kw / 2, dy = y - kh / 2;
            s += k[y * kw + x] = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
        }
    // Dividing by the sum makes the weights add up to 1, so the blur keeps overall brightness. The
    // constant-image tests depend on this.
    for (double &v : k)
        v /= s;
    return k;
}

// A horizontal line of `length` pixels starting at column 0 of the middle row.
Grid motionKernel(int kw, int kh, int length)
{
    Grid k(kw * kh, 0.0);
    // `length` must not exceed kw, or the line runs into the next row. In a 16-wide kernel a
    // 15-pixel line fills columns 0 to 14 with its mean at column 7, while the middle is column 8,
    // so convolving with it also shifts the image one pixel to the left.
    for (int x = 0; x < length; ++x)
        k[(kh / 2) * kw + x] = 1.0 / length;
    return k;
}

// Linear convolution in double, the kernel's middle element over the pixel,
// zero outside the image.
Grid convolve(const Grid &img, int w, int h, const Grid &k, int kw, int kh)
{
    Grid out(w * h, 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int j = 0; j < kh; ++j)
                for (int i = 0; i < kw; ++i) {
                    // The minus sign mirrors the kernel, which makes this a convolution and not a
                    // correlation. For symmetric kernels the two agree; for the off-centre motion
                    // line, correlation would shift the image the other way.
                    const int sx = x - (i - kw / 2), sy = y - (j - kh / 2);
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                        s += k[j * kw + i] * img[sy * w + sx];
                }
            out[y * w + x] = s;
        }
    return out;
}

// A star with its centre at a sub-pixel position and its peak height `a`.
struct Star
{
    double x, y, a;
};

// measure reads a window around these positions without bounds checks, so with its radius of 6
// they must stay at least that far inside. At width 96 the leftmost star sits at 28.8 and its
// window covers columns 22 to 34, clear of the middle star's 42 to 54.
std::vector<Star> starsFor(int w, int h)
{
    // Well inside the frame, far enough apart to measure one by one.
    return {{w * 0.3, h * 0.3, 1.0}, {w * 0.7 + 0.4, h * 0.3 + 0.2, 0.8}, {w * 0.3 + 0.3, h * 0.7, 0.9},
            {w * 0.7, h * 0.7 - 0.3, 0.7}, {w * 0.5 + 0.2, h * 0.5 + 0.4, 0.6}};
}

Grid starField(int w, int h)
{
    Grid img(w * h, 0.0);
    for (const Star &s : starsFor(w, h))
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = x - s.x, dy = y - s.y;
                // Contributions are added, so overlapping tails sum up. The spot has a sigma of
                // 1.5 pixels, and the brightest star peaks near 1.0, the peak value psnr assumes.
                img[y * w + x] += s.a * std::exp(-(dx * dx + dy * dy) / (2 * 1.5 * 1.5));
            }
    return img;
}

std::unique_ptr<TDataContainerRGB> rgbOf(const Grid &g, int w, int h)
{
    auto c = std::make_unique<TDataContainerRGB>(w, h);
    // The same values go into all three planes, so a test can check one plane and let it speak for
    // the others. The flat index relies on the planes being stored row by row without gaps.
    for (int i = 0; i < w * h; ++i)
        c->RedDataPtr()[i] = c->GreenDataPtr()[i] = c->BlueDataPtr()[i] = static_cast<float>(g[i]);
    return c;
}

Grid redOf(const TDataContainerRGB &c)
{
    return Grid(c.RedDataPtr(), c.RedDataPtr() + c.ElementCount());
}

// The peak signal is taken as 1.0, so a mean squared error of 0.01 gives 20 dB and halving the
// error adds about 3 dB. Both grids must have the same size; identical grids give infinity.
double psnr(const Grid &a, const Grid &b)
{
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += (a[i] - b[i]) * (a[i] - b[i]);
    return 10 * std::log10(1.0 / (se / a.size()));
}

// Centroid and RMS radius of the light within `r` pixels of (cx, cy), from the
// light above a fifth of the brightest pixel there (the faint ringing around
// a deconvolved star does not count).
struct Blob
{
    double x, y, radius;
};
// The window of 2r + 1 pixels each way must lie inside the image, since nothing here clamps it. It
// also needs a pixel above zero: with a peak of 0 all weights are 0 and the divisions by `s` give
// NaN.
Blob measure(const Grid &g, int w, int h, double cx, double cy, int r)
{
    double peak = 0;
    for (int y = int(cy) - r; y <= int(cy) + r; ++y)
        for (int x = int(cx) - r; x <= int(cx) + r; ++x)
            peak = std::max(peak, g[y * w + x]);
    // Subtracting the threshold, and not just cutting at it, lets a pixel's weight fall smoothly
    // to 0. With a peak of 1.0, a pixel of 0.5 weighs 0.3 and one of 0.15 weighs nothing, so a
    // small change near the threshold does not make the centroid jump.
    auto weight = [&](int x, int y) { return std::max(g[y * w + x] - 0.2 * peak, 0.0); };
    double s = 0, sx = 0, sy = 0;
    for (int y = int(cy) - r; y <= int(cy) + r; ++y)
        for (int x = int(cx) - r; x <= int(cx) + r; ++x) {
            s += weight(x, y);
            sx += weight(x, y) * x;
            sy += weight(x, y) * y;
        }
    const double mx = sx / s, my = sy / s;
    double m2 = 0;
    for (int y = int(cy) - r; y <= int(cy) + r; ++y)
        for (int x = int(cx) - r; x <= int(cx) + r; ++x)
            m2 += weight(x, y) * ((x - mx) * (x - mx) + (y - my) * (y - my));
    return {mx, my, std::sqrt(m2 / s)};
}

// Sharpness carries the exponent alpha and Smoothing the weight lambda for this method. Fields not
// set here keep their defaults.
TNonBlindParameters hyperLaplacian(float alpha = 0.67f, float lambda = 2000.0f, int iterations = 6)
{
    TNonBlindParameters p;
    p.DeconvolutionType = TDeconvolutionType::DECON_HYPER_LAPLACIAN;
    p.Sharpness = alpha;
    p.Smoothing = lambda;
    p.Iterations = iterations;
    return p;
}

// Here Sharpness takes the starting value given to the robust method and not an exponent, and
// RobustIterator takes `q`, which sets how many steps the schedules have. Smoothing stays at its
// default.
TNonBlindParameters robust(float s = 0.1f, int q = 4)
{
    TNonBlindParameters p;
    p.DeconvolutionType = TDeconvolutionType::DECON_ROBUST;
    p.Sharpness = s;
    p.RobustIterator = q;
    return p;
}

} // namespace

// ---------------------------------------------------------------------------
// Lookup table

TEST(NonBlindLookupTable, EntriesMinimiseTheCostAgainstABruteForceGrid)
{
    // The cost |w|^a + b/2 (w - v)^2 of each entry, in double, against the
    // minimum over a fine grid of w between 0 and v (the minimiser lies there).
    for (const float alpha : {0.5f, 0.67f, 0.9f, 1.2f}) {
        const std::vector<float> lut = BuildHyperLUT(alpha);
        ASSERT_EQ(lut.size(), size_t(HyperLUTRows) * HyperLUTEntries);
        // Must follow the same progression as the table: row 0 belongs to beta 1 and each further
        // row to 2.828 times the one before, giving 1, 2.828, 8.0, 22.6 and so on.
        double beta = 1.0;
        for (int j = 0; j < HyperLUTRows; ++j) {
            for (int i = 0; i < HyperLUTEntries; i += 97) {
                // Index 5000 is gradient 0 and one index is a step of 1/5000, so entry 7500
                // belongs to 0.5. The stride of 97 samples the row to keep the brute-force search
                // affordable.
                const double v = (i - 5000) / 5000.0;
                auto cost = [&](double w) { return std::pow(std::fabs(w), alpha) + beta / 2 * (w - v) * (w - v); };
                // A coarse grid over [0, v], then a fine one around its best point.
                const int steps = 2000;
                // Starting at w = 0 matters because for small alpha the cost can have one minimum
                // at 0 and another near v. The coarse grid compares both before the fine search
                // narrows in on one of them.
                double best = cost(0.0);
                int bestStep = 0;
                for (int s = 1; s <= steps; ++s)
                    if (const double c = cost(v * s / steps); c < best) {
                        best = c;
                        bestStep = s;
                    }
                // Covers one coarse step to either side of the best point, in steps of v /
                // 2,000,000. When the best point is 0, the negative half tries values of the
                // opposite sign, which cost more and so do no harm.
                for (int s = -1000; s <= 1000; ++s)
                    best = std::min(best, cost(v * (bestStep + s / 1000.0) / steps));
                const double entry = lut[size_t(j) * HyperLUTEntries + i];
                // The limit of 20 lies between row 2 (beta about 8) and row 3 (about 22.6), so for
                // alpha 1.2 rows 0 to 2 take the looser branch and the later rows must meet the
                // strict bound.
                if (alpha <= 1.0f || beta > 20.0) {
                    EXPECT_LE(cost(entry), best + 1e-4) << "alpha " << alpha << " row " << j << " v " << v;
                } else {
                    // Above alpha 1 the derivative is steep at 0 and four Newton
                    // steps from w = v have not settled for small beta (rows 0
                    // to 2 miss the minimum by up to 0.014); the entry still
                    // never costs more than 0 does.
                    EXPECT_LE(cost(entry), cost(0.0) + 1e-6) << "alpha " << alpha << " row " << j << " v " << v;
                    // Leaves some headroom over the largest miss of 0.014, so a table that gets
                    // noticeably worse still fails.
                    EXPECT_LE(cost(entry), best + 0.02) << "alpha " << alpha << " row " << j << " v " << v;
                }
            }
            beta *= 2.828;
        }
    }
}

// The comparisons are exact on purpose: the table must be odd to the last bit, so that a gradient
// and its negative shrink by the same amount. The NaN check comes first so that a NaN is reported
// as such and not as a failed symmetry.
TEST(NonBlindLookupTable, RowZeroMiddleEntryAndOddRows)
{
    for (const float alpha : {0.5f, 0.67f, 0.9f, 1.0f, 1.2f}) {
        const std::vector<float> lut = BuildHyperLUT(alpha);
        for (int j = 0; j < HyperLUTRows; ++j) {
            const float *row = lut.data() + size_t(j) * HyperLUTEntries;
            EXPECT_EQ(row[5000], 0.0f);
            for (int i = 0; i < HyperLUTEntries; ++i) {
                ASSERT_FALSE(std::isnan(row[i]));
                ASSERT_EQ(row[HyperLUTEntries - 1 - i], -row[i]) << "alpha " << alpha << " row " << j << " i " << i;
                // With beta 1 and |v| <= 1, moving from 0 to some w between 0 and 1 costs w^alpha
                // + w^2/2 - w|v| more. For alpha up to 1, w^alpha is at least w, so this is at
                // least w^2/2 and 0 is the minimiser for the whole row.
                if (j == 0 && alpha <= 1.0f) {
                    ASSERT_EQ(row[i], 0.0f) << "alpha " << alpha << " i " << i;
                }
            }
        }
    }
    // With alpha above 1 the first row shrinks large gradients but keeps them.
    const std::vector<float> lut = BuildHyperLUT(1.2f);
    // Index 10000 is gradient 1. Above alpha 1 the slope of w^alpha is 0 at the origin, so the
    // quadratic term pulls the minimiser away from 0, while the penalty still holds it below 1.
    EXPECT_GT(lut[10000], 0.0f);
    EXPECT_LT(lut[10000], 1.0f);
}

TEST(NonBlindLookupTable, IndexOfAGradient)
{
    // The index is 5000 + 5000 * g, held to 0..10000: 0.5 gives 7500, -0.0002 gives 4999, and 3
    // ends at 10000. Infinities go to the ends, while NaN must land on the middle entry, whose
    // value is 0, since it has no place in the range.
    const struct
    {
        float g;
        int index;
    } cases[] = {{0.0f, 5000}, {-1.0f, 0}, {1.0f, 10000}, {-7.0f, 0}, {3.0f, 10000}, {0.5f, 7500}, {-0.0002f, 4999},
                 {std::numeric_limits<float>::quiet_NaN(), 5000}, {std::numeric_limits<float>::infinity(), 10000},
                 {-std::numeric_limits<float>::infinity(), 0}};
    for (const auto &c : cases)
        EXPECT_EQ(HyperLUTIndex(c.g), c.index) << c.g;
}

// ---------------------------------------------------------------------------
// Small rules

TEST(NonBlindRules, HaloLimit)
{
    // The excess over the limit shrinks to a ten-thousandth: 0.665 + 0.0001 * (0.9 - 0.665) =
    // 0.6650235. The limit 0.665 is 1.33 times the second argument.
    EXPECT_FLOAT_EQ(LimitHalo(0.9f, 0.5f), 0.6650235f);
    EXPECT_EQ(LimitHalo(0.665f, 0.5f), 0.665f); // at the limit: unchanged
    EXPECT_EQ(LimitHalo(0.3f, 0.5f), 0.3f);
    // With a second argument of 0 the limit is 0 too, so the whole value counts as excess and is
    // scaled by 0.0001.
    EXPECT_FLOAT_EQ(LimitHalo(0.8f, 0.0f), 0.8f * 0.0001f);
}

TEST(NonBlindRules, RobustContinuationCounts)
{
    // A larger `q` gives shorter schedules. The product of the two lengths is the number of
    // x-steps for one channel: 3 * 4 = 12 for q = 8, 4 * 5 = 20 for q = 4 and 7 * 10 = 70 for q =
    // 2.
    const struct
    {
        int q;
        size_t betas, thetas;
    } cases[] = {{8, 3, 4}, {4, 4, 5}, {2, 7, 10}, {1, 7, 10} /* q below 2 counts as 2 */};
    for (const auto &c : cases) {
        EXPECT_EQ(RobustBetaSchedule(c.q).size(), c.betas) << c.q;
        EXPECT_EQ(RobustThetaSchedule(0.1f, c.q).size(), c.thetas) << c.q;
    }
    // A starting value that is zero, negative, not finite or as tiny as the smallest denormal
    // yields no schedule. The guard tests further down expect a robust run with Sharpness 0 or NaN
    // to end as Failed.
    EXPECT_TRUE(RobustThetaSchedule(0.0f, 4).empty());
    EXPECT_TRUE(RobustThetaSchedule(-1.0f, 4).empty());
    EXPECT_TRUE(RobustThetaSchedule(std::numeric_limits<float>::quiet_NaN(), 4).empty());
    EXPECT_TRUE(RobustThetaSchedule(std::numeric_limits<float>::infinity(), 4).empty());
    EXPECT_TRUE(RobustThetaSchedule(1e-45f, 4).empty());
}

TEST(NonBlindRules, RobustSolverRunsItsScheduleOfXSteps)
{
    // The solver itself, not only the schedule: x-steps per channel.
    for (const auto &[q, steps] : {std::pair{8, 12}, std::pair{4, 20}, std::pair{2, 70}}) {
        // One channel is solved directly, so the counts are not multiplied by 3 as they are when
        // DeconvolveImage runs.
        TDataContainer ch(12, 10);
        for (int i = 0; i < 120; ++i)
            ch.ImageDataPtr()[i] = (i % 7) / 7.0f;
        auto k = kernelContainer(gaussianKernel(3, 3, 1.0), 3, 3);
        int count = 0;
        TNonBlindControl c;
        c.XStepDone = [&] { ++count; };
        EXPECT_EQ(DeconvolveChannel(ch, *k, robust(0.1f, q), nullptr, c), TNonBlindResult::Finished);
        EXPECT_EQ(count, steps) << q;
    }
}

// ---------------------------------------------------------------------------
// Invariants

TEST(NonBlindDeconvolution, ConstantImageComesBackUnchanged)
{
    // An odd width and an even height exercise both parities. A kernel that sums to 1 leaves a
    // constant unchanged, so the constant is its own sharp image, and a visible deviation would
    // come from the border handling or the solver.
    const int w = 37, h = 30;
    auto k = kernelContainer(gaussianKernel(9, 9, 2.0), 9, 9);
    const TNonBlindParameters methods[] = {hyperLaplacian(), robust(), robust(0.05f, 2), hyperLaplacian(1.2f, 400, 10)};
    for (const auto &p : methods) {
        auto img = std::make_unique<TDataContainerRGB>(w, h);
        for (int i = 0; i < w * h; ++i) {
            // Different levels per plane, so that planes that get swapped or written twice show
            // up.
            img->RedDataPtr()[i] = 0.25f;
            img->GreenDataPtr()[i] = 0.5f;
            img->BlueDataPtr()[i] = 0.75f;
        }
        ASSERT_EQ(DeconvolveImage(*img, *k, p), TNonBlindResult::Finished);
        for (int i = 0; i < w * h; ++i) {
            ASSERT_NEAR(img->RedDataPtr()[i], 0.25f, 2e-4) << int(p.DeconvolutionType);
            ASSERT_NEAR(img->GreenDataPtr()[i], 0.5f, 2e-4) << int(p.DeconvolutionType);
            ASSERT_NEAR(img->BlueDataPtr()[i], 0.75f, 2e-4) << int(p.DeconvolutionType);
        }
    }
}

TEST(NonBlindDeconvolution, RingingPassLeavesAConstantPlaneAlone)
{
    // Blue sits at the top of the range, so the pass must also keep a plane of 1.0 without
    // darkening it.
    TDataContainerRGB img(41, 23);
    for (int i = 0; i < 41 * 23; ++i) {
        img.RedDataPtr()[i] = 0.2f;
        img.GreenDataPtr()[i] = 0.6f;
        img.BlueDataPtr()[i] = 1.0f;
    }
    ASSERT_TRUE(SuppressRinging(img));
    for (int i = 0; i < 41 * 23; ++i) {
        ASSERT_NEAR(img.RedDataPtr()[i], 0.2f, 1e-6);
        ASSERT_NEAR(img.GreenDataPtr()[i], 0.6f, 1e-6);
        ASSERT_NEAR(img.BlueDataPtr()[i], 1.0f, 1e-6);
    }
}

TEST(NonBlindDeconvolution, RangeLimitedGaussianAgainstADirectSum)
{
    // A small plane with a step: neighbours across the step (difference >=
    // threshold) do not count; columns clamp at the border.
    const int w = 9, h = 4;
    std::vector<float> p(w * h);
    // The step of 0.6 at column 4 is far above the threshold of 0.1, while the slopes of 0.01 per
    // row and 0.001 per column stay below it. Neighbours on the same side therefore count, and
    // their slightly different values reveal wrong weights.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[y * w + x] = (x < 4 ? 0.2f : 0.8f) + 0.01f * y + 0.001f * x;
    const float r = 4.0f, t = 0.1f; // window of 2 pixels each side
    auto pass = [&](const std::vector<double> &in, bool rows) {
        std::vector<double> out(in.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double s = 0, ws = 0;
                const double c = in[y * w + x];
                for (int j = -2; j <= 2; ++j) {
                    // Clamping makes a border pixel count repeatedly: at x = 0 the offsets -2, -1
                    // and 0 all read column 0, each with its own weight.
                    const int nx = rows ? std::clamp(x + j, 0, w - 1) : x;
                    const int ny = rows ? y : std::clamp(y + j, 0, h - 1);
                    const double v = in[ny * w + nx];
                    if (std::fabs(c - v) < t) {
                        // `r` itself serves as sigma, although the window reaches 2 pixels: at
                        // distance 2 the weight is exp(-4 / 32), about 0.88.
                        const double wt = std::exp(-j * j / (2.0 * r * r));
                        s += wt * v;
                        ws += wt;
                    }
                }
                out[y * w + x] = s > 0 ? s / ws : 0;
            }
        return out;
    };
    // Computed before the call because RangeLimitedGaussian overwrites `p`. Rows go first and
    // columns second; since the threshold test depends on the values already smoothed, the two
    // passes cannot be assumed to commute.
    const auto expect = pass(pass(std::vector<double>(p.begin(), p.end()), true), false);
    ASSERT_TRUE(RangeLimitedGaussian(p.data(), w, h, r, t));
    for (int i = 0; i < w * h; ++i)
        EXPECT_NEAR(p[i], expect[i], 1e-6) << i;
}

// ---------------------------------------------------------------------------
// Star fields

namespace {

// One blur to undo: the image size and the kernel it is blurred with. The name appears in traces
// and in the printed result.
struct StarCase
{
    const char *name;
    int w, h;   // 96 -> padded 120 (even), 97 -> 121 (odd)
    Grid kernel;
    int kw, kh;
};

std::vector<StarCase> starCases()
{
    // Two image sizes, two kernel sizes and two kinds of blur make eight cases, so odd and even
    // image sizes meet odd and even kernels.
    std::vector<StarCase> out;
    for (int w : {96, 97})
        for (int kw : {25, 24}) {
            out.push_back({"gaussian", w, w, gaussianKernel(kw, kw, 2.0), kw, kw});
            // The motion kernels are 15 x 14 and 16 x 15, so width and height have opposite
            // parity. This catches a centring rule that works for one axis and is applied to the
            // other.
            const int mw = kw == 25 ? 15 : 16;
            out.push_back({"motion", w, w, motionKernel(mw, mw - 1, 15), mw, mw - 1});
        }
    return out;
}

} // namespace

TEST(NonBlindDeconvolution, StarFieldGetsSharperWithoutMovingForEveryParity)
{
    for (const StarCase &c : starCases()) {
        SCOPED_TRACE(std::string(c.name) + " image " + std::to_string(c.w) + " kernel " + std::to_string(c.kw) + "x" +
                     std::to_string(c.kh));
        const Grid truth = starField(c.w, c.h);
        const Grid blurred = convolve(truth, c.w, c.h, c.kernel, c.kw, c.kh);
        auto img = rgbOf(blurred, c.w, c.h);
        auto k = kernelContainer(c.kernel, c.kw, c.kh);
        ASSERT_EQ(DeconvolveImage(*img, *k, hyperLaplacian()), TNonBlindResult::Finished);
        const Grid out = redOf(*img);
        // A gain of 3 dB means that the mean squared error against the sharp image is about
        // halved.
        EXPECT_GE(psnr(out, truth) - psnr(blurred, truth), 3.0);
        std::printf("%s %d kernel %dx%d: PSNR %.2f -> %.2f dB\n", c.name, c.w, c.kw, c.kh, psnr(blurred, truth),
                    psnr(out, truth));
        for (const Star &s : starsFor(c.w, c.h)) {
            const Blob t = measure(truth, c.w, c.h, s.x, s.y, 6);
            const Blob b = measure(blurred, c.w, c.h, s.x, s.y, 6);
            const Blob o = measure(out, c.w, c.h, s.x, s.y, 6);
            EXPECT_LT(o.radius, 0.85 * b.radius) << s.x << "," << s.y;
            // Compared with the true star and not with the blurred one: the 16-wide motion kernel
            // shifts the light by one pixel, and the deconvolution has to undo that too. A kernel
            // centre that is off by one would miss this bound by far.
            EXPECT_LT(std::hypot(o.x - t.x, o.y - t.y), 0.1) << s.x << "," << s.y;
        }
    }
}

TEST(NonBlindDeconvolution, RobustMethodCopesWithSaltAndPepper)
{
    const int w = 96, h = 96;
    const Grid truth = starField(w, h);
    const Grid kernel = gaussianKernel(25, 25, 2.0);
    Grid noisy = convolve(truth, w, h, kernel, 25, 25);
    // The fixed seed makes the noise repeat from run to run with the same standard library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (double &v : noisy) {
        // One draw decides each pixel: about 0.5% become black and 0.5% white, roughly 46 of each
        // among the 9216 pixels.
        const double r = u(rng);
        if (r < 0.005)
            v = 0.0;
        else if (r < 0.01)
            v = 1.0;
    }
    auto k = kernelContainer(kernel, 25, 25);
    auto a = rgbOf(noisy, w, h), b = rgbOf(noisy, w, h);
    ASSERT_EQ(DeconvolveImage(*a, *k, hyperLaplacian()), TNonBlindResult::Finished);
    ASSERT_EQ(DeconvolveImage(*b, *k, robust()), TNonBlindResult::Finished);
    const double hl = psnr(redOf(*a), truth), rb = psnr(redOf(*b), truth);
    // The noise goes in after the blur, so it does not fit the blur model. The test asks just that
    // the robust method does no worse than the other one on the same input.
    EXPECT_GE(rb, hl);
}

// ---------------------------------------------------------------------------
// Guards, through the plain function

TEST(NonBlindDeconvolution, GuardsEndEachRunAsDecided)
{
    const int w = 20, h = 16;
    Grid g(w * h);
    for (int i = 0; i < w * h; ++i)
        g[i] = (i * 37 % 100) / 100.0;
    const Grid kernel = gaussianKernel(5, 5, 1.0);
    // A failed guard must show in the result, and a value out of range that is merely limited must
    // still finish. The kernel sizes lie right at the edge: 25 x 20 equals the padded plane and
    // passes, while 26 wide or 21 tall does not.
    const struct
    {
        const char *name;
        TNonBlindParameters p;
        int kw, kh;
        bool nanPixel;
        TNonBlindResult expected;
    } cases[] = {
        {"Iterations 11 runs as 10", hyperLaplacian(0.67f, 2000, 11), 5, 5, false, TNonBlindResult::Finished},
        {"RobustIterator 1 runs as 2", robust(0.1f, 1), 5, 5, false, TNonBlindResult::Finished},
        {"robust Sharpness 0", robust(0.0f, 4), 5, 5, false, TNonBlindResult::Failed},
        {"robust Sharpness NaN", robust(std::numeric_limits<float>::quiet_NaN(), 4), 5, 5, false,
         TNonBlindResult::Failed},
        {"NaN pixel, hyper-Laplacian", hyperLaplacian(), 5, 5, true, TNonBlindResult::Finished},
        {"NaN pixel, robust", robust(), 5, 5, true, TNonBlindResult::Finished},
        // 20 x 16 pads to 25 x 20.
        {"kernel wider than the padded plane", hyperLaplacian(), 26, 5, false, TNonBlindResult::Failed},
        {"kernel taller than the padded plane", robust(), 5, 21, false, TNonBlindResult::Failed},
        {"kernel exactly the padded plane", hyperLaplacian(), 25, 20, false, TNonBlindResult::Finished},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto img = rgbOf(g, w, h);
        if (c.nanPixel)
            img->GreenDataPtr()[5 * w + 7] = std::numeric_limits<float>::quiet_NaN();
        // A flat kernel that sums to 1 can be built for whatever size the case asks for.
        Grid k(c.kw * c.kh, 1.0 / (c.kw * c.kh));
        auto kc = kernelContainer(k, c.kw, c.kh);
        int stages = 0, steps = 0;
        TNonBlindControl control;
        // Expects the channel numbers 1, 2, 3 in that order. Failed runs must report them as well,
        // which the count of 3 below confirms.
        control.ChannelDone = [&](int ch) { EXPECT_EQ(ch, ++stages); };
        control.XStepDone = [&] { ++steps; };
        EXPECT_EQ(DeconvolveImage(*img, *kc, c.p, control), c.expected);
        EXPECT_EQ(stages, 3);
        if (c.expected == TNonBlindResult::Failed) {
            EXPECT_EQ(redOf(*img), redOf(*rgbOf(g, w, h))) << "a failed run keeps the observed values";
        } else {
            // The comparison form also catches NaN: both tests are false for it, so a NaN left in
            // a plane fails the assertion.
            for (int i = 0; i < w * h; ++i)
                for (const float *pl : {img->RedDataPtr(), img->GreenDataPtr(), img->BlueDataPtr()})
                    ASSERT_TRUE(pl[i] >= 0.0f && pl[i] <= 1.0f) << i; // NaN clamps to 0
        }
        if (c.p.DeconvolutionType == TDeconvolutionType::DECON_HYPER_LAPLACIAN &&
            c.expected == TNonBlindResult::Finished) {
            // Three channels with one x-step per iteration: 11 is capped at 10 and gives 30 steps,
            // and the default of 6 gives 18.
            EXPECT_EQ(steps, 3 * std::min(c.p.Iterations, 10));
        }
        if (std::string(c.name) == "RobustIterator 1 runs as 2") {
            // `q` 1 is raised to 2, whose schedule has 7 * 10 = 70 steps per channel.
            EXPECT_EQ(steps, 3 * 70);
        }
    }
}

TEST(NonBlindDeconvolution, StopDuringTheFirstChannelLeavesThePlanesAsTheyWere)
{
    const int w = 30, h = 24;
    Grid g(w * h);
    for (int i = 0; i < w * h; ++i)
        g[i] = (i * 13 % 50) / 50.0;
    auto img = rgbOf(g, w, h);
    auto k = kernelContainer(gaussianKernel(7, 7, 1.5), 7, 7);
    // Both methods use the same image. The second run therefore starts from the observed values
    // just because the first stopped run left them in place.
    for (const auto &p : {hyperLaplacian(), robust()}) {
        bool stop = false;
        std::vector<int> stages;
        TNonBlindControl c;
        c.Terminated = [&] { return stop; };
        // The first finished x-step raises the flag that Terminated reads, so the stop arrives in
        // the middle of channel 1. All three channels are still reported, which lets a progress
        // display reach its end.
        c.XStepDone = [&] { stop = true; };
        c.ChannelDone = [&](int ch) { stages.push_back(ch); };
        EXPECT_EQ(DeconvolveImage(*img, *k, p, c), TNonBlindResult::Stopped);
        EXPECT_EQ(stages, (std::vector<int>{1, 2, 3}));
        const Grid before = redOf(*rgbOf(g, w, h));
        EXPECT_EQ(redOf(*img), before);
        EXPECT_EQ(Grid(img->BlueDataPtr(), img->BlueDataPtr() + w * h), before);
    }
}

TEST(NonBlindDeconvolution, OnePixelImage)
{
    TDataContainerRGB img(1, 1);
    img.SetPixel(0, 0, {0.2f, 0.4f, 0.6f});
    // A single element of weight 1 blurs nothing, so the pixel has to come back. The 1 x 1 plane
    // is the smallest size for the padding and the transforms.
    TFFTDataContainer k(1, 1, true);
    k.SetPixel(0, 0, 1.0f);
    for (const auto &p : {hyperLaplacian(), robust()}) {
        ASSERT_EQ(DeconvolveImage(img, k, p), TNonBlindResult::Finished);
        const TRGB96Pixel px = img.GetPixel(0, 0);
        EXPECT_NEAR(px.Red, 0.2f, 1e-4);
        EXPECT_NEAR(px.Green, 0.4f, 1e-4);
        EXPECT_NEAR(px.Blue, 0.6f, 1e-4);
    }
}

TEST(NonBlindDeconvolution, OutOfMemoryFailsCleanly)
{
    // Has to exist before the run, as the test looks for the logged message afterwards.
    oitest::LogCapture log;
    TDataContainerRGB img(64, 48);
    for (int i = 0; i < 64 * 48; ++i)
        img.RedDataPtr()[i] = img.GreenDataPtr()[i] = img.BlueDataPtr()[i] = 0.5f;
    TFFTDataContainer k(5, 5, true);
    k.SetPixel(2, 2, 1.0f);
    int stages = 0;
    TNonBlindControl c;
    c.ChannelDone = [&](int) { ++stages; };
    // The switch stays on across the call alone. The image and the kernel are allocated before it,
    // and no assertion stands between on and off, because a failing ASSERT would return early and
    // leave allocations failing for the tests that follow.
    oi::setAllocFailureForTests(true);
    const TNonBlindResult r = DeconvolveImage(img, k, hyperLaplacian(), c);
    oi::setAllocFailureForTests(false);
    EXPECT_EQ(r, TNonBlindResult::Failed);
    EXPECT_EQ(stages, 3);
    for (int i = 0; i < 64 * 48; ++i)
        ASSERT_EQ(img.RedDataPtr()[i], 0.5f);
    bool coded = false;
    // Either of the two codes will do, so the test does not depend on which allocation fails
    // first.
    for (const QString &l : log.lines())
        coded = coded || l.contains("[0998]") || l.contains("[0999]");
    EXPECT_TRUE(coded) << log.lines().join("\n").toStdString();
}

TEST(NonBlindDeconvolution, OtherMethodsKeepAConstantImage)
{
    auto k = kernelContainer(gaussianKernel(5, 5, 1.0), 5, 5);
    for (const auto type : {TDeconvolutionType::DECON_WEIGHTED_DERIVATIVE, TDeconvolutionType::DECON_NORM_SPARSITY}) {
        TDataContainerRGB img(24, 20);
        for (int i = 0; i < 24 * 20; ++i)
            img.RedDataPtr()[i] = img.GreenDataPtr()[i] = img.BlueDataPtr()[i] = 0.4f;
        TNonBlindParameters p;
        p.DeconvolutionType = type;
        // Neither method looks at stop requests.
        TNonBlindControl c;
        int polls = 0;
        // Answers no at the first poll and yes from the second on, so a solver that kept polling
        // would see a stop request. The run must still come back as Finished.
        c.Terminated = [&] { return ++polls > 1; };
        ASSERT_EQ(DeconvolveImage(img, *k, p, c), TNonBlindResult::Finished) << int(type);
        for (int i = 0; i < 24 * 20; ++i)
            ASSERT_NEAR(img.RedDataPtr()[i], 0.4f, 2e-4) << int(type);
    }
}

// ---------------------------------------------------------------------------
// The worker

namespace {

// The image and the kernel are passed on as temporaries, so the caller keeps no handle to them.
// The worker is returned with its data set but not started, which lets a test install hooks or
// terminate it first.
std::unique_ptr<TCameraShakeDeconvolutionThread> workerFor(const Grid &g, int w, int h, const Grid &kernel, int kw,
                                                           int kh, TNonBlindParameters p)
{
    auto t = std::make_unique<TCameraShakeDeconvolutionThread>(w, h);
    t->SetImageData(rgbOf(g, w, h));
    t->SetBlurKernel(kernelContainer(kernel, kw, kh));
    t->SetParameters(p);
    return t;
}

// Becomes true with the first message of this kind and takes nothing out of the recorder, so it
// can serve as a repeated wait condition and the list can still be checked afterwards.
bool endedWith(const oitest::MessageRecorder &rec, uint32_t msg)
{
    return !rec.of(msg).empty();
}

} // namespace

TEST(NonBlindDeconvolutionWorker, PreviewOfASmallImageOnBlack)
{
    const int w = 300, h = 200;
    Grid g(w * h);
    for (int i = 0; i < w * h; ++i)
        g[i] = 0.3 + 0.4 * ((i % w) > 150);
    TNonBlindParameters p = hyperLaplacian();
    p.Preview = true;
    // Larger than the 300 x 200 image, so the bitmap has a part without image data to check.
    p.PreviewBitmapWidth = p.PreviewBitmapHeight = 500;
    oitest::MessageRecorder rec;
    auto t = workerFor(g, w, h, gaussianKernel(9, 9, 1.5), 9, 9, p);
    EXPECT_FALSE(t->Active());
    t->Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return endedWith(rec, oi::WM_NB_DECONV_PREVIEW_DONE); }, 60000));
    // The wait ends with the delivery of the end message, so a worker that posted it before
    // resetting its state could still be seen as active here.
    EXPECT_FALSE(t->Active()); // reset before the end message
    const std::vector<oitest::ReceivedMessage> expected = {{oi::WM_NB_DECONV_STAGE, 1, 3},
                                                           {oi::WM_NB_DECONV_STAGE, 2, 3},
                                                           {oi::WM_NB_DECONV_STAGE, 3, 3},
                                                           {oi::WM_NB_DECONV_PREVIEW_DONE, 0, 0}};
    EXPECT_EQ(rec.received, expected);
    oi::Bitmap24Ptr bmp = t->PreviewBitmap();
    ASSERT_TRUE(bmp);
    ASSERT_EQ(bmp->width(), 500);
    ASSERT_EQ(bmp->height(), 500);
    const TDataContainerRGB *data = t->ImageData();
    ASSERT_TRUE(data);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x) {
            const QRgb px = bmp->pixel(x, y);
            // The image sits in the top left corner at one bitmap pixel per image pixel, without
            // scaling or centring. The comparison uses the worker's own result data.
            if (x < w && y < h) {
                const TRGB96Pixel v = data->GetPixel(x, y);
                ASSERT_EQ(qRed(px), oi::unitToByte(v.Red));
                ASSERT_EQ(qGreen(px), oi::unitToByte(v.Green));
                ASSERT_EQ(qBlue(px), oi::unitToByte(v.Blue));
            } else {
                // The mask drops the alpha byte, so just the colour has to be black.
                ASSERT_EQ(px & 0xFFFFFF, 0u) << x << "," << y;
            }
        }
    // All reads through `data` must be done by now, since the worker frees the image as its loop
    // ends.
    t->Shutdown();
    EXPECT_FALSE(t->ImageData()); // freed when the loop ends
}

TEST(NonBlindDeconvolutionWorker, FullRunsEndWithTheirLParam)
{
    const int w = 24, h = 18;
    Grid g(w * h, 0.5);
    const Grid k = gaussianKernel(5, 5, 1.0);
    // The end message carries 0 for a finished run and -1 for a failed one. A kernel 31 wide fails
    // because it exceeds the padded width of 30 by one.
    const struct
    {
        TNonBlindParameters p;
        int kw, kh;
        int lParam;
    } cases[] = {
        {hyperLaplacian(0.67f, 2000, 11), 5, 5, 0},
        {robust(0.1f, 1), 5, 5, 0},
        {robust(0.0f, 4), 5, 5, -1},
        {hyperLaplacian(), 31, 5, -1}, // 24 pads to 30
    };
    for (const auto &c : cases) {
        // A new recorder for each case keeps the messages of one run out of the counts of the
        // next.
        oitest::MessageRecorder rec;
        Grid kernel(c.kw * c.kh, 1.0 / (c.kw * c.kh));
        auto t = workerFor(g, w, h, kernel, c.kw, c.kh, c.p);
        t->Start();
        ASSERT_TRUE(oitest::waitUntil([&] { return endedWith(rec, oi::WM_NB_DECONV_DONE); }, 60000));
        EXPECT_EQ(rec.of(oi::WM_NB_DECONV_STAGE).size(), 3u);
        ASSERT_EQ(rec.of(oi::WM_NB_DECONV_DONE).size(), 1u);
        EXPECT_EQ(rec.of(oi::WM_NB_DECONV_DONE)[0].lParam, c.lParam);
        EXPECT_TRUE(rec.of(oi::WM_NB_DECONV_PREVIEW_DONE).empty());
        t->Shutdown();
    }
}

TEST(NonBlindDeconvolutionWorker, StopDuringChannelOnePostsThreeStagesAndOneEnd)
{
    const int w = 40, h = 30;
    Grid g(w * h);
    for (int i = 0; i < w * h; ++i)
        g[i] = (i % 11) / 11.0;
    oitest::MessageRecorder rec;
    auto t = workerFor(g, w, h, gaussianKernel(7, 7, 1.5), 7, 7, robust());
    TCameraShakeDeconvolutionThread *raw = t.get();
    // The hook is set before Start so that the first x-step already finds it. It asks for the stop
    // from inside the run, which makes the moment repeatable without timing.
    t->OnXStepForTest = [raw] { raw->Terminate(); };
    t->Start();
    ASSERT_TRUE(t->WaitFor(60000));
    // Nothing has processed this thread's event queue while it waited for the join, so the
    // messages must be delivered by hand before the recorder is compared.
    QCoreApplication::sendPostedEvents(); // the joined worker's messages
    const std::vector<oitest::ReceivedMessage> expected = {{oi::WM_NB_DECONV_STAGE, 1, 3},
                                                           {oi::WM_NB_DECONV_STAGE, 2, 3},
                                                           {oi::WM_NB_DECONV_STAGE, 3, 3},
                                                           {oi::WM_NB_DECONV_DONE, 0, 0}};
    EXPECT_EQ(rec.received, expected);
    // A stopped run posts the same lParam 0 as a finished one, so LastResult is what tells them
    // apart.
    EXPECT_EQ(t->LastResult(), TNonBlindResult::Stopped);
}

TEST(NonBlindDeconvolutionWorker, TerminatedBeforeItRanPostsNoStages)
{
    oitest::MessageRecorder rec;
    auto t = workerFor(Grid(16, 0.5), 4, 4, Grid(1, 1.0), 1, 1, hyperLaplacian());
    // The owner rule on a worker that never ran: terminate, wake, join.
    t->Terminate();
    // Start comes after Terminate so that the worker wakes, sees the request and leaves without a
    // run. Neither a stage nor an end message may follow.
    t->Start();
    ASSERT_TRUE(t->WaitFor(10000));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(rec.received.empty());
}

TEST(NonBlindDeconvolutionWorker, WithoutDataTheRunFails)
{
    oitest::MessageRecorder rec;
    // No image, kernel or parameters are set. The run must still post its three stages and an end
    // message with -1, so that a caller waiting for the end is not left hanging.
    TCameraShakeDeconvolutionThread t(0, 0);
    t.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return endedWith(rec, oi::WM_NB_DECONV_DONE); }, 10000));
    EXPECT_EQ(rec.of(oi::WM_NB_DECONV_DONE)[0].lParam, -1);
    EXPECT_EQ(rec.of(oi::WM_NB_DECONV_STAGE).size(), 3u);
    t.Shutdown();
}
