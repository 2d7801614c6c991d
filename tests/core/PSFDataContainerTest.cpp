#include "core/PSFDataContainer.h"
#include "common/TestSupport.h"
#include "core/PSFShapes.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

const TPSFType kAllTypes[] = {PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN, PSF_MOFFAT, PSF_OUTOFFOCUS,
                              PSF_AUTOMATIC, PSF_SCRIPT,   PSF_MOTION,      PSF_CAUCHY};

std::vector<float> planeOf(const TDataContainer &c)
{
    return std::vector<float>(c.ImageDataPtr(), c.ImageDataPtr() + c.ElementCount());
}

double sumOf(const TDataContainer &c)
{
    double s = 0;
    for (float v : planeOf(c))
        s += v;
    return s;
}

// The kernel of w, angle a, centred (Center False); the container stays alive
// only for the copy.
std::vector<float> kernel(int W, int H, TPSFType t, float w, float a = 0.0f, bool center = false)
{
    TPSFDataContainer psf(W, H, true);
    EXPECT_EQ(psf.CreatePSF(t, w, a, center), 0);
    return planeOf(psf);
}

} // namespace

TEST(PSFDataContainer, EveryTypeSizeWidthAndCentre)
{
    const int sizes[][2] = {{1, 1}, {4, 4}, {5, 5}, {9, 9}, {37, 29}, {100, 100}};
    const float widths[] = {0.01f, 1.0f, 3.0f, 20.0f};
    for (TPSFType t : kAllTypes)
        for (auto &s : sizes)
            for (float w : widths)
                for (bool center : {false, true}) {
                    TPSFDataContainer psf(s[0], s[1], true);
                    ASSERT_TRUE(psf.ok());
                    ASSERT_EQ(psf.CreatePSF(t, w, 30.0f, center), 0);
                    const bool empty = t == PSF_AUTOMATIC || t == PSF_SCRIPT;
                    for (float v : planeOf(psf))
                        ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f)
                            << t << " " << s[0] << "x" << s[1] << " w " << w;
                    EXPECT_NEAR(sumOf(psf), empty ? 0.0 : 1.0, 1e-5) << t << " " << s[0] << "x" << s[1] << " w " << w;
                    // The imaginary plane is never touched.
                    for (int64_t i = 0; i < psf.ElementCount(); ++i)
                        ASSERT_EQ(psf.ComplexDataPtr()[i], 0.0f);
                }
}

TEST(PSFDataContainer, MotionNineByNine)
{
    // Ends at half weight, three full pixels between: 0.5 + 3 + 0.5 = 4.
    auto k = kernel(9, 9, PSF_MOTION, 4.0f, 0.0f);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            float want = 0.0f;
            if (y == 4 && x >= 2 && x <= 6)
                want = (x == 2 || x == 6) ? 0.125f : 0.25f;
            EXPECT_FLOAT_EQ(k[x + 9 * y], want) << x << ", " << y;
        }
}

TEST(PSFDataContainer, GaussianCentreAndWrap)
{
    auto k = kernel(100, 100, PSF_GAUSSIAN, 1.0f);
    EXPECT_NEAR(k[50 + 100 * 50], 1.0 / (2.0 * std::numbers::pi), 1e-4);
    auto c = kernel(100, 100, PSF_GAUSSIAN, 1.0f, 0.0f, true);
    EXPECT_EQ(c[0], k[50 + 100 * 50]);
    EXPECT_EQ(c[99], c[1]);
    EXPECT_EQ(c[100 * 99], c[100]);
}

TEST(PSFDataContainer, OneByOneIsOne)
{
    for (TPSFType t : {PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN, PSF_MOFFAT, PSF_CAUCHY, PSF_OUTOFFOCUS, PSF_MOTION})
        for (float w : {0.01f, 1.0f, 7.5f, 1e30f})
            for (bool center : {false, true})
                EXPECT_EQ(kernel(1, 1, t, w, 45.0f, center)[0], 1.0f) << t << " " << w;
}

TEST(PSFDataContainer, OutOfFocusDiscBeforeNormalising)
{
    auto k = kernel(15, 15, PSF_OUTOFFOCUS, 3.0f);
    const float centre = k[7 + 15 * 7];
    auto rel = [&](int dx, int dy) { return k[(7 + dx) + 15 * (7 + dy)] / centre; };
    for (int dy = -7; dy <= 7; ++dy)
        for (int dx = -7; dx <= 7; ++dx) {
            const int r2 = dx * dx + dy * dy;
            if (r2 <= 4) {
                EXPECT_FLOAT_EQ(rel(dx, dy), 1.0f);
            } else if (r2 >= 16) {
                EXPECT_EQ(rel(dx, dy), 0.0f);
            }
        }
    EXPECT_FLOAT_EQ(rel(3, 0), 0.5f);
    EXPECT_NEAR(rel(3, 1), 0.5 + (3.0 - std::sqrt(10.0)) / 2.0, 1e-6); // about 0.419
}

TEST(PSFDataContainer, LorentzianMoffatCauchyIdenticalAndCentreColumn)
{
    for (float w : {0.5f, 2.0f, 9.0f}) {
        auto l = kernel(37, 29, PSF_LORENTZIAN, w);
        EXPECT_EQ(l, kernel(37, 29, PSF_MOFFAT, w));
        EXPECT_EQ(l, kernel(37, 29, PSF_CAUCHY, w));
    }
    for (int W : {4, 5}) {
        auto k = kernel(W, 1, PSF_GAUSSIAN, 0.8f);
        int peak = 0;
        for (int x = 1; x < W; ++x)
            if (k[x] > k[peak])
                peak = x;
        EXPECT_EQ(peak, 2) << W;
        auto c = kernel(W, 1, PSF_GAUSSIAN, 0.8f, 0.0f, true);
        EXPECT_EQ(c[0], k[2]) << W;
    }
}

TEST(PSFDataContainer, AutomaticAndScriptGiveZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (TPSFType t : {PSF_AUTOMATIC, PSF_SCRIPT})
        for (float w : {3.0f, 0.0f, -1.0f, nan}) {
            TPSFDataContainer psf(9, 7, true);
            for (int64_t i = 0; i < psf.ElementCount(); ++i)
                psf.ImageDataPtr()[i] = 0.5f;
            EXPECT_EQ(psf.CreatePSF(t, w, 0.0f, true), 0);
            EXPECT_EQ(sumOf(psf), 0.0);
        }
}

TEST(PSFDataContainer, BadWidthsAngleAndTypeAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        TPSFType t;
        float w, a;
    };
    std::vector<Case> cases;
    for (TPSFType t : {PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN, PSF_MOFFAT, PSF_OUTOFFOCUS, PSF_MOTION, PSF_CAUCHY})
        for (float w : {0.0f, -1.0f, -0.0f, nan, inf, -inf})
            cases.push_back({t, w, 0.0f});
    cases.push_back({PSF_MOTION, 5.0f, nan});
    cases.push_back({PSF_MOTION, 5.0f, inf});
    cases.push_back({static_cast<TPSFType>(9), 3.0f, 0.0f});
    cases.push_back({static_cast<TPSFType>(-1), 3.0f, 0.0f});
    for (const Case &c : cases) {
        oitest::LogCapture log;
        TPSFDataContainer psf(9, 9, true);
        for (int64_t i = 0; i < psf.ElementCount(); ++i)
            psf.ImageDataPtr()[i] = 0.25f;
        EXPECT_EQ(psf.CreatePSF(c.t, c.w, c.a, false), -1) << c.t << " " << c.w;
        EXPECT_EQ(log.lines(), QStringList{"Could not create point-spread function. [1004]"});
        for (float v : planeOf(psf))
            ASSERT_EQ(v, 0.25f); // untouched
    }
}

TEST(PSFDataContainer, HugeWidthsGiveCleanKernels)
{
    for (TPSFType t : {PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN, PSF_OUTOFFOCUS, PSF_MOTION})
        for (float w : {1e6f, 1e30f, 3.4e38f}) {
            TPSFDataContainer psf(37, 29, true);
            ASSERT_EQ(psf.CreatePSF(t, w, 33.0f, true), 0) << t << " " << w;
            for (float v : planeOf(psf))
                ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f);
            EXPECT_NEAR(sumOf(psf), 1.0, 1e-5);
        }
}

TEST(PSFDataContainer, MissingPlaneIsRefused)
{
    oitest::LogCapture log;
    TPSFDataContainer psf(0, 5, true); // cannot be allocated
    ASSERT_FALSE(psf.ok());
    log.clear();
    EXPECT_EQ(psf.CreatePSF(PSF_GAUSSIAN, 2.0f, 0.0f, true), -1);
    EXPECT_EQ(log.lines(), QStringList{"Could not create point-spread function. [1004]"});
}

TEST(PSFDataContainer, RadialShapesAreExactlySymmetric)
{
    for (TPSFType t : {PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN, PSF_OUTOFFOCUS})
        for (float w : {0.7f, 2.5f, 6.0f}) {
            const int n = 31;
            auto k = kernel(n, n, t, w);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const float v = k[x + n * y];
                    ASSERT_EQ(v, k[(n - 1 - x) + n * y]);
                    ASSERT_EQ(v, k[x + n * (n - 1 - y)]);
                    ASSERT_EQ(v, k[y + n * x]);
                }
        }
}

TEST(PSFDataContainer, GaussianWidthMomentAndHalfMaximum)
{
    for (float w : {1.5f, 3.0f, 5.0f, 8.0f}) {
        const int n = int(std::ceil(12 * w)) | 1;
        auto k = kernel(n, n, PSF_GAUSSIAN, w);
        const int c = n / 2;
        double mx = 0, my = 0, s = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double v = k[x + n * y];
                s += v;
                mx += v * (x - c) * (x - c);
                my += v * (y - c) * (y - c);
            }
        EXPECT_NEAR(mx / s, double(w) * w, 1e-3) << w;
        EXPECT_NEAR(my / s, double(w) * w, 1e-3) << w;
        // Full width at half maximum along the centre row, by linear
        // interpolation between samples.
        const float *row = &k[size_t(n) * c];
        const double half = row[c] / 2.0;
        int x = c;
        while (row[x + 1] > half)
            ++x;
        const double right = x + (row[x] - half) / (row[x] - row[x + 1]) - c;
        const double fwhm = 2.0 * right;
        EXPECT_NEAR(fwhm / (2.0 * std::sqrt(2.0 * std::log(2.0)) * w), 1.0, 0.02) << w;
    }
}

TEST(PSFDataContainer, MotionCentroidIsTheCentre)
{
    // Lengths and angles away from the x.5 ties of the rounded ends, some
    // longer than the odd-sized plane.
    for (int n : {21, 37})
        for (float len : {3.3f, 7.7f, 12.2f, 30.9f, 80.3f, 3.1e5f})
            for (float angle : {0.0f, 17.0f, 30.0f, 45.0f, 60.0f, 90.0f, 123.0f, 200.0f, -71.0f}) {
                auto k = kernel(n, n, PSF_MOTION, len, angle);
                double s = 0, sx = 0, sy = 0, peak = 0;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        const double v = k[x + n * y];
                        s += v;
                        sx += v * x;
                        sy += v * y;
                        peak = std::max(peak, v);
                    }
                EXPECT_NEAR(sx / s, n / 2, 1e-4) << n << " " << len << " " << angle;
                EXPECT_NEAR(sy / s, n / 2, 1e-4) << n << " " << len << " " << angle;
                EXPECT_LE(peak, 1.0);
            }
}

// Normalised by the sum taken element after element over the whole plane in
// double (the rows' zeros included), bit for bit, centred or not, also on
// planes that are mostly zeros and on ones without any.
TEST(PSFDataContainer, NormalisedByThePlaneOrderSumBitForBit)
{
    struct Case { TPSFType type; float width; int W, H; } cases[] = {
        {PSF_GAUSSIAN, 0.5f, 301, 203}, {PSF_GAUSSIAN, 3.0f, 301, 203}, {PSF_LORENTZIAN, 2.0f, 160, 97},
        {PSF_OUTOFFOCUS, 5.0f, 64, 64}, {PSF_EXPONENTIAL, 1.25f, 77, 390},
    };
    for (const Case &c : cases) {
        std::vector<float> raw(size_t(c.W) * c.H);
        const int64_t cx = c.W / 2, cy = c.H / 2;
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                const int64_t dx = x - cx, dy = y - cy;
                double v = 0.0;
                switch (c.type) {
                case PSF_GAUSSIAN: v = oi::psf::gaussian(oi::psf::squaredRadius(dx, dy), c.width); break;
                case PSF_LORENTZIAN: v = oi::psf::lorentzian(oi::psf::squaredRadius(dx, dy), c.width); break;
                case PSF_OUTOFFOCUS: v = oi::psf::disc(oi::psf::squaredRadius(dx, dy), c.width); break;
                default: v = oi::psf::exponential(dx, dy, c.width); break;
                }
                raw[size_t(y) * c.W + x] = static_cast<float>(v);
            }
        double sum = 0.0;
        for (float v : raw)
            sum += v;
        const double scale = 1.0 / sum;
        for (bool centred : {false, true}) {
            TPSFDataContainer K(c.W, c.H, false);
            std::fill_n(K.ImageDataPtr(), raw.size(), 7.0f); // a kernel made before is no part of the new one
            ASSERT_EQ(K.CreatePSF(c.type, c.width, 0.0f, centred), 0);
            for (int y = 0; y < c.H; ++y)
                for (int x = 0; x < c.W; ++x) {
                    // Centred, the drawn centre sits at (0, 0) and the rest wraps around.
                    const size_t from = centred ? size_t((y + cy) % c.H) * c.W + size_t((x + cx) % c.W)
                                                : size_t(y) * c.W + x;
                    ASSERT_EQ(std::bit_cast<uint32_t>(K.GetPixel(x, y)),
                              std::bit_cast<uint32_t>(static_cast<float>(raw[from] * scale)))
                        << "type " << c.type << " centred " << centred << " at " << x << ", " << y;
                }
        }
    }
}
