#include "core/OSVersion.h"
#include "core/Thumbnail.h"
#include "core/Utilities.h"
#include "platform/AppPaths.h"

#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <limits>

TEST(OSVersion, KernelVersionThenProductName)
{
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    const QString s = GetOSVersionString();
    EXPECT_TRUE(s.startsWith(QString::fromLocal8Bit(u.release) + QStringLiteral(" ("))) << s.toStdString();
    EXPECT_TRUE(s.endsWith(QLatin1Char(')')));
    EXPECT_GT(s.size(), static_cast<int>(strlen(u.release)) + 3); // a product name inside
}

TEST(Utilities, RoundSingleHalvesToEven)
{
    struct { float in; int64_t out; } cases[] = {{2.5f, 2}, {3.5f, 4}, {-0.5f, 0}, {-1.5f, -2}, {0.49999997f, 0},
                                                {127.5f, 128}, {1e10f, 10000000000LL}};
    for (auto c : cases)
        EXPECT_EQ(RoundSingle(c.in), c.out) << c.in;
    EXPECT_EQ(RoundSingle(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(Utilities, RegistryWritersUseTheProgramKeyAndSection)
{
    WriteRegistryFloat(QStringLiteral("Deconvolution"), QStringLiteral("Radius"), 0.5f);
    WriteRegistryFloat(QStringLiteral("Deconvolution"), QStringLiteral("Noise"), 0.1f);
    WriteRegistryInteger(QStringLiteral("Deconvolution"), QStringLiteral("Iterations"), -7);

    // Read back through a settings object of our own, the way another process would.
    QSettings s(QStringLiteral("Tarnwick Works"), QStringLiteral("Ondrel Image 4.0"));
    EXPECT_TRUE(QFileInfo(s.fileName()).absoluteFilePath().startsWith(QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME"))));
    s.beginGroup(QStringLiteral("Deconvolution"));
    bool ok = false;
    EXPECT_EQ(s.value(QStringLiteral("Radius")).toDouble(&ok), 0.5);
    EXPECT_TRUE(ok);
    // The float widened to double, not a decimal rounding of it.
    EXPECT_EQ(s.value(QStringLiteral("Noise")).toDouble(), static_cast<double>(0.1f));
    EXPECT_EQ(s.value(QStringLiteral("Iterations")).toInt(&ok), -7);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(QString::fromLatin1(kRegistryBaseKey).endsWith(QStringLiteral("\\Tarnwick Works\\Ondrel Image 4.0")));
}

TEST(Utilities, SpecialFolderAppDataIsTheConfigFolder)
{
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), oi::appDataFolder());
    EXPECT_TRUE(GetSpecialFolderPath(0x0005).isEmpty());
}

TEST(Thumbnail, SizesKeepAspectWithWidthCap)
{
    struct { int sw, sh, w, h; } cases[] = {{3000, 2000, 120, 80}, {4000, 1000, 240, 60}, {1000, 2000, 40, 80},
                                           {80, 80, 80, 80}, {1, 10000, 1, 80}, {10000, 1, 240, 1}};
    for (auto c : cases) {
        auto src = oi::Bitmap24::create(c.sw, c.sh);
        ASSERT_TRUE(src);
        auto t = CreateThumbnail(src, 120, 80, Qt::white);
        ASSERT_TRUE(t) << c.sw << "x" << c.sh;
        EXPECT_EQ(t->width(), c.w) << c.sw << "x" << c.sh;
        EXPECT_EQ(t->height(), c.h) << c.sw << "x" << c.sh;
    }
}

TEST(Thumbnail, EmptySourceGivesFilledBox)
{
    for (const oi::Bitmap24Ptr &src : {oi::Bitmap24Ptr(), std::make_shared<oi::Bitmap24>()}) {
        auto t = CreateThumbnail(src, 120, 80, QColor(10, 20, 30));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->width(), 120);
        EXPECT_EQ(t->height(), 80);
        EXPECT_EQ(t->pixel(0, 0), qRgb(10, 20, 30));
        EXPECT_EQ(t->pixel(119, 79), qRgb(10, 20, 30));
    }
    EXPECT_FALSE(CreateThumbnail(oi::Bitmap24::create(10, 10), 120, 0, Qt::white));
}

TEST(Thumbnail, PicksNearestSourcePixels)
{
    // 6 x 4 source, every pixel distinct; halved it is 3 x 2 and each
    // thumbnail pixel is the lower-right source pixel of its 2 x 2 block
    // (sample centres fall on (2x + 1, 2y + 1)).
    auto src = oi::Bitmap24::create(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            src->setPixel(x, y, static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60), 7);
    auto t = CreateThumbnail(src, 120, 2, Qt::white);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->width(), 3);
    ASSERT_EQ(t->height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(t->pixel(x, y), src->pixel(2 * x + 1, 2 * y + 1)) << x << "," << y;
}
