// Working planes: creation, copies to and from the image, and the box blur.
#include "common/TestSupport.h"
#include "core/BlurDataContainer.h"
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "core/DataContainerYUV.h"
#include "core/FFTDataContainer.h"
#include "core/FImage.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const QString kBox0998 = QStringLiteral(
    "ERROR: Failed to allocate image memory. This probably means your computer does not have enough RAM, "
    "or you are processing a large image using the 32-bit version of Ondrel Image. [0998]");
const QString kLine1000 = QStringLiteral("ERROR: Failed to create data container. [1000]");

// An image whose colour model a test may set (nothing in the program
// produces HSV, but the containers must treat it as the Parts say).
class TestImage : public TFImage
{
public:
    TestImage(int w, int h)
    {
        EXPECT_TRUE(NewImage(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                SetPixelRGB96(x, y, pixelAt(x, y));
    }
    static TRGB96Pixel pixelAt(int x, int y)
    {
        return TRGB96Pixel{(x + 0.5f) / 64.0f, (y + 0.25f) / 64.0f, float((x * 7 + y * 3) % 11) / 10.0f};
    }
    void setModel(TColorModel m) { FColorModel = m; }
};

bool samePixel(const TRGB96Pixel &a, const TRGB96Pixel &b)
{
    return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
}

// Snapshot of all floats of an image, to prove a refused copy wrote nothing.
std::vector<float> imageFloats(const TFImage &img)
{
    std::vector<float> v;
    for (int y = 0; y < img.Height(); ++y)
        v.insert(v.end(), img.GetScanLine(y), img.GetScanLine(y) + 3 * img.Width());
    return v;
}

} // namespace

TEST(DataContainer, AbsurdSizesTakeTheFailurePath)
{
    const std::pair<int, int> sizes[] = {{30000, 20000}, {40000, 40000}, {0, 10}, {10, -1}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        oitest::LogCapture log;
        TDataContainer c(w, h, true);
        EXPECT_FALSE(c.ok());
        EXPECT_EQ(c.ImageDataPtr(), nullptr);
        EXPECT_EQ(log.boxes(), QStringList{kBox0998});
        EXPECT_EQ(log.lines(), (QStringList{kBox0998, kLine1000}));
        // Copies and transforms on it fail cleanly.
        EXPECT_EQ(c.ZeroComplexData(), 0);

        log.clear();
        TFFTDataContainer f(w, h, true);
        EXPECT_FALSE(f.ok());
        EXPECT_EQ(f.ForwardFFT(), -1);
        EXPECT_EQ(f.InverseFFT(), -1);

        log.clear();
        TDataContainerRGB rgb(w, h);
        EXPECT_FALSE(rgb.ok());
        EXPECT_TRUE(log.boxes().isEmpty());
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
            "ERROR: Failed to create data container. This probably means your computer does not have enough RAM, "
            "or you are processing a large image using the 32-bit version of Ondrel Image. RGB[1000]")});

        log.clear();
        TDataContainerRGB scratch(w, h, TDataContainerRGB::TUninitialised{});
        EXPECT_FALSE(scratch.ok());
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
            "ERROR: Failed to create data container. This probably means your computer does not have enough RAM, "
            "or you are processing a large image using the 32-bit version of Ondrel Image. RGB[1000]")});

        log.clear();
        TDataContainerYUV yuv(w, h);
        EXPECT_FALSE(yuv.ok());
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
            "ERROR: Failed to create data container. This probably means your computer does not have enough RAM, "
            "or you are processing a large image using the 32-bit version of Ondrel Image. Y[1000]")});
    }
}

TEST(DataContainer, NewContainersReadZero)
{
    TDataContainer c(37, 23, true);
    TDataContainerRGB rgb(37, 23);
    TDataContainerYUV yuv(37, 23);
    ASSERT_TRUE(c.ok() && rgb.ok() && yuv.ok());
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            ASSERT_EQ(c.GetComplexPixel(x, y).Real, 0.0f);
            ASSERT_EQ(c.GetComplexPixel(x, y).Imag, 0.0f);
            ASSERT_TRUE(samePixel(rgb.GetPixel(x, y), TRGB96Pixel{0, 0, 0}));
            const TYUV96Pixel p = yuv.GetPixel(x, y);
            ASSERT_TRUE(p.y == 0 && p.u == 0 && p.v == 0);
        }
    // 64-byte aligned planes (the vector code of both FFT paths relies on it).
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.ImageDataPtr()) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.ComplexDataPtr()) % 64, 0u);
}

// The three planes of a container, zeroed or not: apart, aligned for
// vector code, and not at the same offset from a page (their loads and
// stores would falsely alias).
TEST(DataContainerRGB, PlanesAreApartAndAligned)
{
    for (auto [w, h] : {std::pair{37, 23}, std::pair{1008, 1}, std::pair{512, 512}, std::pair{1000, 1000}})
        for (bool scratch : {false, true}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << (scratch ? " uninitialised" : ""));
            std::unique_ptr<TDataContainerRGB> c =
                scratch ? std::make_unique<TDataContainerRGB>(w, h, TDataContainerRGB::TUninitialised{})
                        : std::make_unique<TDataContainerRGB>(w, h);
            ASSERT_TRUE(c->ok());
            const float *planes[3] = {c->RedDataPtr(), c->GreenDataPtr(), c->BlueDataPtr()};
            const size_t n = size_t(w) * size_t(h);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(planes[i]) % 64, 0u);
                for (int j = i + 1; j < 3; ++j) {
                    EXPECT_TRUE(planes[i] + n <= planes[j] || planes[j] + n <= planes[i]);
                    EXPECT_NE(reinterpret_cast<uintptr_t>(planes[i]) % 4096, reinterpret_cast<uintptr_t>(planes[j]) % 4096);
                }
            }
            // Every element of every plane can be written and read back.
            for (size_t k = 0; k < n; ++k) {
                c->RedDataPtr()[k] = 1.0f;
                c->GreenDataPtr()[k] = 2.0f;
                c->BlueDataPtr()[k] = 3.0f;
            }
            EXPECT_EQ(c->GetPixel(w - 1, h - 1).Red, 1.0f);
            EXPECT_EQ(c->GetPixel(0, 0).Blue, 3.0f);
        }
}

TEST(DataContainer, ChannelCopies)
{
    TestImage img(20, 12);
    TDataContainer c(20, 12);
    for (uint8_t ch : {1, 2, 3}) {
        ASSERT_EQ(c.CopyFromImage(ch, img), 0);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                const TRGB96Pixel p = TestImage::pixelAt(x, y);
                ASSERT_EQ(c.GetPixel(x, y), ch == 1 ? p.Red : ch == 2 ? p.Green : p.Blue);
            }
    }
    // Channel 4 gives zeros; writing it back changes nothing.
    ASSERT_EQ(c.CopyFromImage(4, img), 0);
    EXPECT_EQ(c.GetPixel(5, 5), 0.0f);
    const auto before = imageFloats(img);
    EXPECT_EQ(c.CopyToImage(4, img), 0);
    EXPECT_EQ(imageFloats(img), before);

    // Channel 2 back into green only.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            c.SetPixel(x, y, 0.5f);
    ASSERT_EQ(c.CopyToImage(2, img), 0);
    const TRGB96Pixel p = img.GetPixelRGB96(3, 4);
    EXPECT_EQ(p.Green, 0.5f);
    EXPECT_EQ(p.Red, TestImage::pixelAt(3, 4).Red);
    EXPECT_EQ(p.Blue, TestImage::pixelAt(3, 4).Blue);

    // YUV: channel 2 is u.
    TestImage yuvImg(20, 12);
    yuvImg.ConvertRGBtoYUV();
    ASSERT_EQ(c.CopyFromImage(2, yuvImg), 0);
    EXPECT_EQ(c.GetPixel(3, 2), yuvImg.GetPixelYUV96(3, 2).u);
    EXPECT_NE(c.GetPixel(3, 2), 0.0f);

    // HSV: zeros in, nothing out.
    TestImage hsv(20, 12);
    hsv.setModel(COLOR_HSV);
    ASSERT_EQ(c.CopyFromImage(1, hsv), 0);
    EXPECT_EQ(c.GetPixel(7, 7), 0.0f);
    const auto hsvBefore = imageFloats(hsv);
    c.SetPixel(7, 7, 0.9f);
    EXPECT_EQ(c.CopyToImage(1, hsv), 0);
    EXPECT_EQ(imageFloats(hsv), hsvBefore);
}

TEST(DataContainer, FastCopiesGoTheWayTheirNamesDoNotSay)
{
    TDataContainer a(6, 5), b(6, 5);
    a.SetPixel(2, 3, 1.25f);
    b.SetPixel(1, 1, -4.0f);
    // FastCopyTo(Source) fills this container from Source.
    ASSERT_EQ(b.FastCopyTo(a), 0);
    EXPECT_EQ(b.GetPixel(2, 3), 1.25f);
    EXPECT_EQ(b.GetPixel(1, 1), 0.0f);
    EXPECT_EQ(a.GetPixel(2, 3), 1.25f);
    // FastCopyFrom(Dest) fills Dest from this container.
    TDataContainer d(6, 5);
    a.SetPixel(0, 0, 7.0f);
    ASSERT_EQ(a.FastCopyFrom(d), 0);
    EXPECT_EQ(d.GetPixel(0, 0), 7.0f);
    EXPECT_EQ(d.GetPixel(2, 3), 1.25f);
}

TEST(DataContainer, RefusedCopiesWriteNothing)
{
    TestImage img(16, 10);
    const auto imgBefore = imageFloats(img);
    TestImage empty(1, 1);
    TFImage noPixels;

    oitest::LogCapture log;
    // Containers larger than the image, or a short partner container.
    TDataContainer tooWide(17, 10), small(4, 4), big(16, 10);
    big.SetPixel(3, 3, 9.0f);
    EXPECT_EQ(tooWide.CopyFromImage(1, img), -1);
    EXPECT_EQ(tooWide.CopyToImage(1, img), -1);
    EXPECT_EQ(big.CopyFromImage(1, noPixels), -1);
    EXPECT_EQ(big.FastCopyTo(small), -1); // small holds fewer values
    EXPECT_EQ(big.FastCopyFrom(small), -1);
    EXPECT_EQ(big.GetPixel(3, 3), 9.0f);
    EXPECT_EQ(small.GetPixel(3, 3), 0.0f);
    EXPECT_EQ(imageFloats(img), imgBefore);
    EXPECT_EQ(log.lines(), (QStringList{
        QStringLiteral("ERROR: Failed to copy data to data container. [1005]"),
        QStringLiteral("ERROR: Failed to copy data from data container. [1006]"),
        QStringLiteral("ERROR: Failed to copy data to data container. [1005]"),
        QStringLiteral("ERROR: Failed to copy data to data container. [1005]"),
        QStringLiteral("ERROR: Failed to copy data from data container. [1006]")}));

    // Rectangles outside the image or larger than the container.
    struct Rect { int l, t, r, b; };
    const Rect bad[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {10, 0, 16, 5}, {0, 5, 5, 10}, {0, 0, 10, 5}, {0, 0, 5, 9}};
    TDataContainerRGB rgb(8, 8);
    TDataContainerYUV yuv(8, 8);
    TBlurDataContainer yPlane(2, 2);
    rgb.SetPixel(1, 1, TRGB96Pixel{0.1f, 0.2f, 0.3f});
    yuv.SetPixel(1, 1, TYUV96Pixel{0.4f, 0.5f, 0.6f});
    for (const Rect &r : bad) {
        SCOPED_TRACE(testing::Message() << r.l << "," << r.t << "," << r.r << "," << r.b);
        log.clear();
        EXPECT_EQ(rgb.CopyAreaFromImage(img, r.l, r.t, r.r, r.b), -1);
        EXPECT_EQ(rgb.CopyAreaToImage(img, r.l, r.t, r.r, r.b), -1);
        EXPECT_EQ(yuv.CopyAndConvertFromImage(img, r.l, r.t, r.r, r.b), -1);
        EXPECT_EQ(yuv.CopyAndConvertYDataFromImage(img, r.l, r.t, r.r, r.b), -1);
        EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("ERROR: Failed to copy data to data container. RGB[1005]"),
                                            QStringLiteral("ERROR: Failed to copy data from data container. RGB[1006]"),
                                            QStringLiteral("ERROR: Failed to copy data to data container. Y[1005]"),
                                            QStringLiteral("ERROR: Failed to copy data to data container. Y[1005a]")}));
        EXPECT_TRUE(samePixel(rgb.GetPixel(1, 1), TRGB96Pixel{0.1f, 0.2f, 0.3f}));
        EXPECT_EQ(yuv.GetPixel(1, 1).u, 0.5f);
        EXPECT_EQ(imageFloats(img), imgBefore);
    }
    // Container rectangle outside the YUV container, or an image too small.
    log.clear();
    EXPECT_EQ(yuv.CopyAndConvertToImage(img, 0, 0, 8, 3), -1);
    EXPECT_EQ(yuv.CopyAndConvertToImage(empty, 0, 0, 3, 3), -1);
    EXPECT_EQ(yuv.CopyYDataToContainer(yPlane), -1);
    EXPECT_EQ(yuv.CopyYDataFromContainer(yPlane), -1);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("ERROR: Failed to copy data from data container. Y[1006]"),
                                        QStringLiteral("ERROR: Failed to copy data from data container. Y[1006]"),
                                        QStringLiteral("ERROR: Failed to copy data from data container. Y[1007]"),
                                        QStringLiteral("ERROR: Failed to copy data from data container. Y[1007]")}));
    EXPECT_EQ(yPlane.GetPixel(1, 1), 0.0f);
    EXPECT_EQ(imageFloats(img), imgBefore);
}

TEST(DataContainerRGB, WholeAndAreaCopies)
{
    TestImage img(40, 35);
    TDataContainerRGB whole(40, 35);
    ASSERT_EQ(whole.CopyFromImage(img), 0);
    EXPECT_TRUE(samePixel(whole.GetPixel(39, 34), TestImage::pixelAt(39, 34)));

    // The block Left 10, Top 20, Right 19, Bottom 29 fills a 10 x 10 container
    // from its top-left corner, and goes back to the same place.
    TDataContainerRGB block(10, 10);
    ASSERT_EQ(block.CopyAreaFromImage(img, 10, 20, 19, 29), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_TRUE(samePixel(block.GetPixel(x, y), TestImage::pixelAt(x + 10, y + 20)));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            block.SetPixel(x, y, TRGB96Pixel{1, 0, 1});
    ASSERT_EQ(block.CopyAreaToImage(img, 10, 20, 19, 29), 0);
    EXPECT_TRUE(samePixel(img.GetPixelRGB96(10, 20), TRGB96Pixel{1, 0, 1}));
    EXPECT_TRUE(samePixel(img.GetPixelRGB96(19, 29), TRGB96Pixel{1, 0, 1}));
    EXPECT_TRUE(samePixel(img.GetPixelRGB96(9, 20), TestImage::pixelAt(9, 20)));
    EXPECT_TRUE(samePixel(img.GetPixelRGB96(20, 29), TestImage::pixelAt(20, 29)));
    EXPECT_TRUE(samePixel(img.GetPixelRGB96(10, 30), TestImage::pixelAt(10, 30)));

    // Whole copy back; an HSV image gets nothing.
    whole.SetPixel(0, 0, TRGB96Pixel{0.25f, 0.5f, 0.75f});
    ASSERT_EQ(whole.CopyToImage(img), 0);
    EXPECT_TRUE(samePixel(img.GetPixelRGB96(0, 0), TRGB96Pixel{0.25f, 0.5f, 0.75f}));
    TestImage hsv(40, 35);
    hsv.setModel(COLOR_HSV);
    const auto before = imageFloats(hsv);
    EXPECT_EQ(whole.CopyToImage(hsv), 0);
    EXPECT_EQ(imageFloats(hsv), before);
}

TEST(DataContainerYUV, ConversionsAndYPlane)
{
    TestImage img(16, 12);
    img.SetPixelRGB96(0, 0, TRGB96Pixel{1.0f, 0.0f, 1.0f}); // v pushes red above 1 on the way back
    TDataContainerYUV yuv(16, 12);
    ASSERT_EQ(yuv.CopyAndConvertFromImage(img, 0, 0, 15, 11), 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const TRGB96Pixel p = img.GetPixelRGB96(x, y);
            const TYUV96Pixel q = yuv.GetPixel(x, y);
            ASSERT_EQ(q.y, float(0.299 * p.Red + 0.587 * p.Green + 0.114 * p.Blue));
            ASSERT_EQ(q.u, float(-0.147 * p.Red - 0.289 * p.Green + 0.436 * p.Blue));
            ASSERT_EQ(q.v, float(0.615 * p.Red - 0.515 * p.Green - 0.1 * p.Blue));
        }

    // Round trip: the two coefficient sets are not exact inverses (1e-3),
    // and values pushed out of 0..1 come back clamped.
    TestImage out(16, 12);
    ASSERT_EQ(yuv.CopyAndConvertToImage(out, 0, 0, 15, 11), 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const TRGB96Pixel a = img.GetPixelRGB96(x, y), b = out.GetPixelRGB96(x, y);
            ASSERT_NEAR(a.Red, b.Red, 2e-3);
            ASSERT_NEAR(a.Green, b.Green, 2e-3);
            ASSERT_NEAR(a.Blue, b.Blue, 2e-3);
            ASSERT_TRUE(b.Red >= 0 && b.Red <= 1 && b.Green >= 0 && b.Green <= 1 && b.Blue >= 0 && b.Blue <= 1);
        }

    // The y plane alone: u = v = 0, a millisecond count.
    TDataContainerYUV yOnly(16, 12);
    EXPECT_GE(yOnly.CopyAndConvertYDataFromImage(img, 0, 0, 15, 11), 0);
    EXPECT_EQ(yOnly.GetPixel(5, 5).y, yuv.GetPixel(5, 5).y);
    EXPECT_EQ(yOnly.GetPixel(5, 5).u, 0.0f);
    EXPECT_EQ(yOnly.GetPixel(5, 5).v, 0.0f);

    // y out to a blur plane and back, u and v kept.
    TBlurDataContainer plane(16, 12);
    ASSERT_EQ(yuv.CopyYDataToContainer(plane), 0);
    EXPECT_EQ(plane.GetPixel(7, 3), yuv.GetPixel(7, 3).y);
    plane.SetPixel(7, 3, 0.125f);
    const float u = yuv.GetPixel(7, 3).u;
    ASSERT_EQ(yuv.CopyYDataFromContainer(plane), 0);
    EXPECT_EQ(yuv.GetPixel(7, 3).y, 0.125f);
    EXPECT_EQ(yuv.GetPixel(7, 3).u, u);

    // Whole-image YUV copies only for a YUV image.
    TestImage rgb(16, 12);
    TDataContainerYUV direct(16, 12);
    ASSERT_EQ(direct.CopyFromImage(rgb), 0);
    EXPECT_EQ(direct.GetPixel(3, 3).y, 0.0f);
    rgb.ConvertRGBtoYUV();
    ASSERT_EQ(direct.CopyFromImage(rgb), 0);
    EXPECT_EQ(direct.GetPixel(3, 3).v, rgb.GetPixelYUV96(3, 3).v);
}

namespace {

// Direct windowed mean with replicated edges, in double: rows, then columns.
std::vector<double> directBoxBlur(const std::vector<float> &in, int w, int h, int r)
{
    std::vector<double> rows(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i)
                s += in[size_t(y) * w + std::clamp(x + i, 0, w - 1)];
            rows[size_t(y) * w + x] = s / (2 * r + 1);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i)
                s += rows[size_t(std::clamp(y + i, 0, h - 1)) * w + x];
            out[size_t(y) * w + x] = s / (2 * r + 1);
        }
    return out;
}

} // namespace

TEST(BlurDataContainer, BoxBlurMatchesDirectWindowedMean)
{
    const int w = 97, h = 71;
    std::vector<float> in(size_t(w) * h);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float((i * 2654435761u) % 1000) / 1000.0f;
    // Radius 0, ordinary radii, and radii reaching past the plane (edges
    // replicated into the window).
    for (int r : {0, 1, 4, 20, 97, 150}) {
        TBlurDataContainer c(w, h);
        std::memcpy(c.ImageDataPtr(), in.data(), in.size() * sizeof(float));
        EXPECT_GE(c.BoxBlur(r), 0);
        const auto want = directBoxBlur(in, w, h, r);
        double worst = 0;
        for (size_t i = 0; i < in.size(); ++i)
            worst = std::max(worst, std::abs(c.ImageDataPtr()[i] - want[i]));
        // Single-precision running sums: measured 5e-7 (radius 1) to 3.1e-6
        // (radius 97).
        EXPECT_LT(worst, 2e-5) << "radius " << r;
        if (r == 0) {
            EXPECT_EQ(std::memcmp(c.ImageDataPtr(), in.data(), in.size() * sizeof(float)), 0);
        }
    }
}

TEST(BlurDataContainer, ConstantStaysConstantAndGaussianIsANoOp)
{
    TBlurDataContainer c(50, 40);
    std::fill(c.ImageDataPtr(), c.ImageDataPtr() + c.ElementCount(), 0.7f);
    c.BoxBlur(6);
    for (int64_t i = 0; i < c.ElementCount(); ++i)
        ASSERT_NEAR(c.ImageDataPtr()[i], 0.7f, 1e-6);
    c.SetPixel(3, 3, 0.1f);
    EXPECT_EQ(c.GaussianBlur(5), 0);
    EXPECT_EQ(c.GetPixel(3, 3), 0.1f);
}
