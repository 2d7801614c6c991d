#include "core/PSF.h"
#include "common/TestSupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <cmath>
#include <functional>
#include <limits>

namespace {

int grey(const oi::Bitmap24 &bmp, int x, int y)
{
    const uint8_t *p = bmp.scanLine(y) + 3 * x;
    return p[0];
}

void expectGrey(const oi::Bitmap24 &bmp, const char *what)
{
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x) {
            const uint8_t *p = bmp.scanLine(y) + 3 * x;
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << what << " at (" << x << ", " << y << ")";
        }
}

// Every level within half a step of 255 x curve, the curve computed here in
// long double from its plain definition.
void expectCurve(const oi::Bitmap24 &bmp, const std::function<long double(long double dx, long double dy)> &curve,
                 const char *what)
{
    const int cx = bmp.width() / 2, cy = bmp.height() / 2;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x) {
            long double want = 255.0L * curve(x - cx, y - cy);
            ASSERT_NEAR(grey(bmp, x, y), double(want), 0.5 + 1e-4) << what << " at (" << x << ", " << y << ")";
        }
}

} // namespace

TEST(PSFPreview, GaussianValues)
{
    auto bmp = CreateGaussianPSFPreview(100, 100, 1.0f);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->width(), 100);
    EXPECT_EQ(grey(*bmp, 50, 50), 255);
    EXPECT_EQ(grey(*bmp, 51, 50), 155); // round(255 exp(-0.5))
    expectGrey(*bmp, "gaussian");
    for (float w : {1.0f, 3.5f, 12.0f}) {
        auto b = CreateGaussianPSFPreview(85, 85, w);
        expectCurve(*b, [w](long double dx, long double dy) { return std::exp(-(dx * dx + dy * dy) / (2.0L * w * w)); },
                    "gaussian");
    }
}

TEST(PSFPreview, ExponentialAndLorentzianCurves)
{
    for (float w : {1.0f, 2.5f, 6.0f}) {
        auto e = CreateExponentialPSFPreview(100, 100, w);
        ASSERT_TRUE(e);
        expectGrey(*e, "exponential");
        expectCurve(*e, [w](long double dx, long double dy) { return std::exp(-(std::fabs(dx) + std::fabs(dy)) / (w * w)); },
                    "exponential");
        auto l = CreateLorentzianPSFPreview(100, 100, w);
        auto c = CreateCauchyPSFPreview(100, 100, w);
        ASSERT_TRUE(l && c);
        expectCurve(*l, [w](long double dx, long double dy) {
            long double q = (dx * dx + dy * dy) / w;
            return 1.0L / (1.0L + q * q);
        }, "lorentzian");
        EXPECT_EQ(l->toImage(), c->toImage());
    }
}

TEST(PSFPreview, OutOfFocusDisc)
{
    auto dot = CreateOutOfFocusPSFPreview(100, 100, 0);
    ASSERT_TRUE(dot);
    EXPECT_EQ(grey(*dot, 50, 50), 255);
    EXPECT_EQ(grey(*dot, 49, 50), 0);
    EXPECT_EQ(grey(*dot, 51, 50), 0);
    EXPECT_EQ(grey(*dot, 50, 49), 0);
    EXPECT_EQ(grey(*dot, 50, 51), 0);

    const int R = 5;
    auto disc = CreateOutOfFocusPSFPreview(85, 85, R);
    ASSERT_TRUE(disc);
    expectGrey(*disc, "disc");
    for (int y = 0; y < 85; ++y)
        for (int x = 0; x < 85; ++x) {
            double r = std::hypot(x - 42, y - 42);
            int g = grey(*disc, x, y);
            if (r <= R - 1)
                ASSERT_EQ(g, 255);
            else if (r >= R + 1)
                ASSERT_EQ(g, 0);
            else
                ASSERT_NEAR(g, 127.5 + 127.5 * (R - r), 0.5 + 1e-4);
        }
    EXPECT_EQ(grey(*disc, 42 + R, 42), 128); // r = R: the rim's middle
}

TEST(PSFPreview, MotionLine)
{
    auto bmp = CreateMotionBlurPSFPreview(100, 100, 10, 0.0f);
    ASSERT_TRUE(bmp);
    expectGrey(*bmp, "motion");
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            int want = 0;
            if (y == 50 && x >= 46 && x <= 54)
                want = 255;
            if (y == 50 && (x == 45 || x == 55))
                want = 128;
            ASSERT_EQ(grey(*bmp, x, y), want) << x << ", " << y;
        }
    // 90 degrees points down: the same line in column 50.
    auto v = CreateMotionBlurPSFPreview(100, 100, 10, 90.0f);
    EXPECT_EQ(grey(*v, 50, 45), 128);
    EXPECT_EQ(grey(*v, 50, 50), 255);
    EXPECT_EQ(grey(*v, 50, 55), 128);
    EXPECT_EQ(grey(*v, 51, 50), 0);
    // 45 degrees: the diagonal through the centre.
    auto d = CreateMotionBlurPSFPreview(85, 85, 20, 45.0f);
    EXPECT_EQ(grey(*d, 42, 42), 255);
    EXPECT_EQ(grey(*d, 45, 45), 255);
    EXPECT_EQ(grey(*d, 45, 39), 0);
}

TEST(PSFPreview, DegenerateSizesAndWidths)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Width 0 or NaN, length 0, huge values: clean grey pictures, no UB.
    for (float w : {0.0f, -1.0f, nan, 1e30f, 0.01f}) {
        for (auto make : {CreateGaussianPSFPreview, CreateExponentialPSFPreview, CreateLorentzianPSFPreview,
                          CreateCauchyPSFPreview}) {
            auto b = make(100, 100, w);
            ASSERT_TRUE(b);
            expectGrey(*b, "degenerate width");
        }
    }
    auto z = CreateMotionBlurPSFPreview(100, 100, 0, 30.0f);
    ASSERT_TRUE(z);
    EXPECT_GT(grey(*z, 50, 50), 0); // a dot
    for (int len : {-7, 1, 99, 100000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
        for (float a : {0.0f, 33.0f, 90.0f, -135.0f, nan, std::numeric_limits<float>::infinity()}) {
            auto m = CreateMotionBlurPSFPreview(85, 85, len, a);
            ASSERT_TRUE(m);
            expectGrey(*m, "motion");
        }
    for (int R : {-3, 1, 42, 1000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        auto d = CreateOutOfFocusPSFPreview(85, 85, R);
        ASSERT_TRUE(d);
        expectGrey(*d, "disc");
    }
    auto tiny = CreateOutOfFocusPSFPreview(1, 1, 0);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(grey(*tiny, 0, 0), 255);
}

TEST(PSFPreview, FailuresGiveNullAndTheirLines)
{
    oitest::LogCapture log;
    EXPECT_FALSE(CreateGaussianPSFPreview(0, 100, 1.0f));
    EXPECT_FALSE(CreateExponentialPSFPreview(100, -1, 1.0f));
    EXPECT_FALSE(CreateLorentzianPSFPreview(0, 0, 1.0f));
    EXPECT_FALSE(CreateCauchyPSFPreview(-5, 10, 1.0f));
    EXPECT_FALSE(CreateMotionBlurPSFPreview(0, 10, 5, 0.0f));
    EXPECT_FALSE(CreateOutOfFocusPSFPreview(10, 0, 3));
    EXPECT_EQ(log.lines(), QStringList({"Failed to create Gaussian PSF preview.", "Failed to create exponential PSF preview.",
                                        "Failed to create Cauchy PSF preview.", "Failed to create Cauchy PSF preview.",
                                        "Failed to create motion blur PSF preview."}));
    EXPECT_TRUE(log.boxes().isEmpty());
}

TEST(PSFPreview, SavesPicturesWhenAsked)
{
    // Set OI_PREVIEW_DIR to look at the six pictures.
    const QByteArray dir = qgetenv("OI_PREVIEW_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "OI_PREVIEW_DIR not set";
    QDir().mkpath(QString::fromLocal8Bit(dir));
    for (int size : {100, 85}) {
        const QString base = QString::fromLocal8Bit(dir) + "/" + QString::number(size) + "-";
        EXPECT_TRUE(CreateGaussianPSFPreview(size, size, 8.0f)->toImage().save(base + "gaussian.png"));
        EXPECT_TRUE(CreateExponentialPSFPreview(size, size, 3.0f)->toImage().save(base + "exponential.png"));
        EXPECT_TRUE(CreateLorentzianPSFPreview(size, size, 30.0f)->toImage().save(base + "lorentzian.png"));
        EXPECT_TRUE(CreateCauchyPSFPreview(size, size, 30.0f)->toImage().save(base + "cauchy.png"));
        EXPECT_TRUE(CreateOutOfFocusPSFPreview(size, size, 20)->toImage().save(base + "outoffocus.png"));
        EXPECT_TRUE(CreateMotionBlurPSFPreview(size, size, 60, 30.0f)->toImage().save(base + "motion.png"));
    }
}
