/*
 * Exercises the image container from file to float pixels to rendered bitmap. Pixels come from
 * fixture files written through FreeImage or from patterns set in memory, and the checks compare
 * the floats, the display and original bitmaps, the log lines and boxes, and the posted messages.
 * The float pixels and the bitmaps are separate state: after SetPixelRGB96 a test calls
 * CreateDisplayBitmap before it looks at the rendering, while operations such as Rotate and Crop
 * render again themselves. The recorder for messages has to exist before the action that posts
 * them.
 */
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/FImage.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Writes a FreeImage bitmap of the given type; fill(x, y, pixel) gets row y
// counted from the top and the raw pixel memory.
bool writeFixture(const QString &path, FREE_IMAGE_FORMAT fif, FREE_IMAGE_TYPE type, int bpp, int w, int h,
                  const std::function<void(int, int, uint8_t *)> &fill, int flags = 0)
{
    // FIT_BITMAP is the one type whose depth is chosen by bpp. For the others the type fixes the
    // pixel size and bpp is not used.
    FIBITMAP *bmp = type == FIT_BITMAP ? FreeImage_Allocate(w, h, bpp) : FreeImage_AllocateT(type, w, h);
    if (!bmp)
        return false;
    // Taken from the bitmap and not from the argument, so the step fits what was really allocated.
    const unsigned bytesPerPixel = FreeImage_GetBPP(bmp) / 8;
    for (int y = 0; y < h; ++y) {
        // FreeImage stores the bottom row first. For h = 4 the top row y = 0 goes to scanline 3.
        uint8_t *row = FreeImage_GetScanLine(bmp, h - 1 - y);
        for (int x = 0; x < w; ++x)
            fill(x, y, row + bytesPerPixel * x);
    }
    // The result is kept so that the bitmap is released whether or not saving worked.
    const bool ok = FreeImage_Save(fif, bmp, QFile::encodeName(path).constData(), flags);
    FreeImage_Unload(bmp);
    return ok;
}

// An 8-bit value that differs per pixel and channel.
uint8_t byteAt(int x, int y, int c) { return static_cast<uint8_t>((x * 37 + y * 11 + c * 71) % 256); }
// The 16-bit counterpart. wordAt(1, 0, 0) = 9973 is not a multiple of 257, so a reader that went
// through 8 bits would give a different value.
uint16_t wordAt(int x, int y, int c) { return static_cast<uint16_t>((x * 9973 + y * 3001 + c * 17011) % 65536); }

// The 8-bit RGB fixture pattern.
void byteFill(int x, int y, uint8_t *px)
{
    // The byte order within a FreeImage pixel depends on the platform, so the channels are
    // addressed through its index constants.
    px[FI_RGBA_RED] = byteAt(x, y, 0);
    px[FI_RGBA_GREEN] = byteAt(x, y, 1);
    px[FI_RGBA_BLUE] = byteAt(x, y, 2);
}

// Fills an image with a recognisable pattern: red = x, green = y (scaled), blue 0.25.
void fillPattern(TFImage &img)
{
    // The colour encodes the position: after a rotation, crop or flip, red x 1000 and green x 1000
    // tell which old pixel landed here. Tests repeat the same division by 1000.0f and can
    // therefore compare exactly. Red and green stay below 1 for sizes up to 1000.
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            img.SetPixelRGB96(x, y, TRGB96Pixel{x / 1000.0f, y / 1000.0f, 0.25f});
}

// GoogleTest builds a new fixture for each test, so every test has an empty directory of its own
// and file names may repeat between tests.
struct Fixtures : public ::testing::Test
{
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    // A 8 x 6 RGB PNG opened as the "old" image of the bad-input checks.
    void openGood(TFImage &img)
    {
        // A failed ASSERT leaves this helper and not the calling test, so the caller carries on
        // with whatever image it has.
        const QString p = path(QStringLiteral("good.png"));
        ASSERT_TRUE(writeFixture(p, FIF_PNG, FIT_BITMAP, 24, 8, 6, byteFill));
        ASSERT_EQ(img.OpenFile(p), 0);
    }
};

} // namespace

// --- rendering ----------------------------------------------------------------

TEST(FImageRender, ChannelValuesToBytes)
{
    // A float whose single product with 255 is exactly 2.5 (and 3.5).
    auto exactProduct = [](float target) {
        // target / 255 is rounded, so multiplying back can miss the target by a little. The loop
        // moves to the neighbouring float in the right direction until the product is exact. An
        // exact tie is needed: a product slightly off 2.5 would round correctly under any rule.
        float c = target / 255.0f;
        for (int i = 0; i < 64 && c * 255.0f != target; ++i)
            c = std::nextafter(c, c * 255.0f < target ? 1.0f : 0.0f);
        return c;
    };
    const float c25 = exactProduct(2.5f), c35 = exactProduct(3.5f);
    // Proves that the search ended on a hit and not at its limit of 64 steps.
    ASSERT_EQ(c25 * 255.0f, 2.5f);
    ASSERT_EQ(c35 * 255.0f, 3.5f);

    // Ties go to the even number: 127.5 gives 128, 2.5 gives 2 and 3.5 gives 4. Values outside
    // 0..1 are limited, as with 1.2, which would be 306, and NaN becomes 0.
    struct { float in; int out; } cases[] = {{0.5f, 128}, {c25, 2}, {c35, 4}, {1.2f, 255}, {-0.1f, 0},
                                            {kNaN, 0},   {kInf, 255}, {0.0f, 0}, {1.0f, 255}, {-kInf, 0}};
    const int n = static_cast<int>(std::size(cases));
    TFImage img;
    ASSERT_TRUE(img.NewImage(n, 2));
    for (int i = 0; i < n; ++i) {
        // The same value is put in red on the first row and in blue on the second, so exchanged
        // channels show up as a value in the wrong byte.
        img.SetPixelRGB96(i, 0, TRGB96Pixel{cases[i].in, 0.0f, 0.0f});
        img.SetPixelRGB96(i, 1, TRGB96Pixel{0.0f, 0.0f, cases[i].in});
    }
    ASSERT_GE(img.CreateDisplayBitmap(), 0);
    const auto d = img.DisplayBitmap();
    ASSERT_EQ(d->width(), n);
    ASSERT_EQ(d->height(), 2);
    for (int i = 0; i < n; ++i) {
        // Bytes blue, green, red: red lands in the third byte.
        EXPECT_EQ(d->scanLine(0)[3 * i + 2], cases[i].out) << "red " << cases[i].in;
        EXPECT_EQ(d->scanLine(0)[3 * i + 0], 0);
        EXPECT_EQ(d->scanLine(1)[3 * i + 0], cases[i].out) << "blue " << cases[i].in;
        EXPECT_EQ(d->scanLine(1)[3 * i + 2], 0);
    }
}

TEST(FImageRender, PostsMessageAndMakesNewBitmaps)
{
    // Created before the image, so that no message is missed.
    oitest::MessageRecorder rec;
    TFImage img;
    ASSERT_TRUE(img.NewImage(40, 30));
    fillPattern(img);
    ASSERT_GE(img.CreateDisplayBitmap(), 0);
    // Holding the shared pointer keeps this buffer alive after the image has moved on to a new
    // one.
    const oi::Bitmap24Ptr heldByWorker = img.DisplayBitmap();
    const oi::Bitmap24Ptr original = img.OriginalBitmap();
    // The two bitmaps start with equal contents but must be separate buffers, since drawing into
    // the display would otherwise alter the original.
    ASSERT_NE(heldByWorker.get(), original.get());
    EXPECT_EQ(0, std::memcmp(heldByWorker->bits(), original->bits(), size_t(heldByWorker->stride()) * 30));
    // The message is posted and arrives later, so the wait must come before element 0 is read.
    ASSERT_TRUE(oitest::waitUntil([&] { return rec.of(oi::WM_DISPLAY_BITMAP_CREATED).size() == 1; }));
    EXPECT_EQ(rec.of(oi::WM_DISPLAY_BITMAP_CREATED)[0].lParam, 0);
    EXPECT_GE(rec.of(oi::WM_DISPLAY_BITMAP_CREATED)[0].wParam, 0);

    // A rebuild never touches the buffer a worker may still hold.
    const std::vector<uint8_t> before(heldByWorker->bits(), heldByWorker->bits() + heldByWorker->stride() * 30);
    img.SetPixelRGB96(0, 0, TRGB96Pixel{1, 1, 1});
    ASSERT_GE(img.CreateDisplayBitmap(), 0);
    // Three things are checked: the image has a new buffer, the held one kept its old bytes, and
    // the new one shows the white pixel.
    EXPECT_NE(img.DisplayBitmap().get(), heldByWorker.get());
    EXPECT_EQ(0, std::memcmp(before.data(), heldByWorker->bits(), before.size()));
    EXPECT_EQ(img.DisplayBitmap()->pixel(0, 0), qRgb(255, 255, 255));
}

// --- opening ------------------------------------------------------------------

TEST_F(Fixtures, EightBitRGBOpensAsByteOver255TopDown)
{
    oitest::LogCapture log;
    const QString p = path(QStringLiteral("rgb8.png"));
    ASSERT_TRUE(writeFixture(p, FIF_PNG, FIT_BITMAP, 24, 5, 4, byteFill));
    TFImage img;
    ASSERT_EQ(img.OpenFile(p), 0);
    EXPECT_EQ(img.Width(), 5);
    EXPECT_EQ(img.Height(), 4);
    EXPECT_EQ(img.BitsPerPixel(), 24);
    EXPECT_EQ(img.FileName(), p);
    EXPECT_TRUE(log.contains(QStringLiteral("Successfully opened file: ") + p));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const TRGB96Pixel px = img.GetPixelRGB96(x, y);
            // Compared without a tolerance, so the reader has to divide by 255.0f. Multiplying by
            // a rounded 1/255 can differ in the last bit.
            EXPECT_EQ(px.Red, byteAt(x, y, 0) / 255.0f);
            EXPECT_EQ(px.Green, byteAt(x, y, 1) / 255.0f);
            EXPECT_EQ(px.Blue, byteAt(x, y, 2) / 255.0f);
            // Rendering has to undo the division: v / 255 x 255 rounds back to the byte v.
            EXPECT_EQ(img.DisplayBitmap()->pixel(x, y), qRgb(byteAt(x, y, 0), byteAt(x, y, 1), byteAt(x, y, 2)));
            // A scanline is a run of floats, three per pixel with red first, so pixel x starts at
            // 3 * x.
            EXPECT_EQ(img.GetScanLine(y)[3 * x], px.Red);
        }
}

TEST_F(Fixtures, EightBitJPEGOpensWith24BitsAndWholeLevels)
{
    const QString p = path(QStringLiteral("rgb8.jpg"));
    ASSERT_TRUE(writeFixture(p, FIF_JPEG, FIT_BITMAP, 24, 16, 16, byteFill));
    TFImage img;
    ASSERT_EQ(img.OpenFile(p), 0);
    EXPECT_EQ(img.BitsPerPixel(), 24);
    // A completely black result would satisfy the whole-level check below, because 0 / 255 is 0.
    // This flag rules it out.
    bool anyAbove = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const TRGB96Pixel px = img.GetPixelRGB96(x, y);
            for (float c : {px.Red, px.Green, px.Blue}) {
                // JPEG is lossy, so the fixture bytes cannot be expected back. Each channel is
                // instead rounded to its nearest level, and it must be exactly that level over
                // 255.
                const float level = std::nearbyint(c * 255.0f);
                EXPECT_EQ(c, level / 255.0f); // v/255, not normalised
                anyAbove |= c > 0.5f;
            }
        }
    EXPECT_TRUE(anyAbove);
}

TEST_F(Fixtures, SixteenBitTIFFOpensWith48BitsAndWordOver65535)
{
    const QString p = path(QStringLiteral("rgb16.tif"));
    ASSERT_TRUE(writeFixture(p, FIF_TIFF, FIT_RGB16, 48, 6, 3, [](int x, int y, uint8_t *px) {
        auto *w = reinterpret_cast<FIRGB16 *>(px);
        w->red = wordAt(x, y, 0);
        w->green = wordAt(x, y, 1);
        w->blue = wordAt(x, y, 2);
    }));
    TFImage img;
    ASSERT_EQ(img.OpenFile(p), 0);
    // The depth reported is that of the source, two bytes for each of three channels, although the
    // pixels are held as floats.
    EXPECT_EQ(img.BitsPerPixel(), 48);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            const TRGB96Pixel px = img.GetPixelRGB96(x, y);
            EXPECT_EQ(px.Red, wordAt(x, y, 0) / 65535.0f);
            EXPECT_EQ(px.Green, wordAt(x, y, 1) / 65535.0f);
            EXPECT_EQ(px.Blue, wordAt(x, y, 2) / 65535.0f);
        }
}

TEST_F(Fixtures, FloatRGBWithMaximumFourIsDividedByFour)
{
    // Values per pixel (r, g, b); one +Inf must not drive the scale.
    const float values[4][3] = {{4.0f, 1.0f, 0.5f}, {2.0f, -1.0f, 3.0f}, {kInf, 0.25f, 1.5f}, {0.0f, 0.75f, 2.5f}};
    const QString p = path(QStringLiteral("float.tif"));
    ASSERT_TRUE(writeFixture(p, FIF_TIFF, FIT_RGBF, 96, 4, 1, [&](int x, int, uint8_t *px) {
        // Twelve bytes are the three floats of one RGBF pixel, in the order red, green, blue.
        std::memcpy(px, values[x], 12);
    }));
    TFImage img;
    ASSERT_EQ(img.OpenFile(p), 0);
    EXPECT_EQ(img.BitsPerPixel(), 96);
    for (int x = 0; x < 4; ++x) {
        const TRGB96Pixel px = img.GetPixelRGB96(x, 0);
        // The largest finite value is 4, so pixel 1 with (2, -1, 3) must come out as (0.5, 0,
        // 0.75). In a scaled image negatives end at 0.
        const float got[3] = {px.Red, px.Green, px.Blue};
        for (int c = 0; c < 3; ++c) {
            // The infinity is read as 1 after the scale.
            const float want = std::isinf(values[x][c]) ? 1.0f : values[x][c] < 0 ? 0.0f : values[x][c] / 4.0f;
            EXPECT_EQ(got[c], want) << x << "," << c;
        }
    }
}

TEST_F(Fixtures, FloatRGBUpToOneStaysNegativesToo)
{
    // The maximum is exactly 1, so no scaling takes place and the values pass through unchanged.
    // That includes -0.25 and -2, which a scaled image would have lost.
    const float values[3][3] = {{1.0f, 0.5f, -0.25f}, {-2.0f, 0.0f, 0.125f}, {0.999f, 1.0f, 1.0f}};
    const QString p = path(QStringLiteral("float1.tif"));
    ASSERT_TRUE(writeFixture(p, FIF_TIFF, FIT_RGBF, 96, 3, 1, [&](int x, int, uint8_t *px) {
        std::memcpy(px, values[x], 12);
    }));
    TFImage img;
    ASSERT_EQ(img.OpenFile(p), 0);
    for (int x = 0; x < 3; ++x) {
        const TRGB96Pixel px = img.GetPixelRGB96(x, 0);
        EXPECT_EQ(px.Red, values[x][0]);
        EXPECT_EQ(px.Green, values[x][1]);
        EXPECT_EQ(px.Blue, values[x][2]);
    }
}

TEST_F(Fixtures, GreyFloatIsNotNormalised)
{
    const QString p = path(QStringLiteral("grey.tif"));
    ASSERT_TRUE(writeFixture(p, FIF_TIFF, FIT_FLOAT, 32, 2, 1, [](int x, int, uint8_t *px) {
        // The 4.0 exceeds 1 and would trigger the division seen with colour images if grey files
        // went through it.
        const float v = x == 0 ? 4.0f : 0.5f;
        std::memcpy(px, &v, 4);
    }));
    TFImage img;
    ASSERT_EQ(img.OpenFile(p), 0);
    EXPECT_EQ(img.BitsPerPixel(), 32);
    // FreeImage's grey conversion clips to 0..1 itself; no scale follows, so
    // 0.5 stays 0.5 (a normalisation by 4 would give 0.125).
    const TRGB96Pixel a = img.GetPixelRGB96(0, 0), b = img.GetPixelRGB96(1, 0);
    EXPECT_EQ(a.Red, 1.0f);
    EXPECT_EQ(a.Blue, 1.0f);
    EXPECT_EQ(b.Red, 0.5f);
    EXPECT_EQ(b.Green, 0.5f);
    EXPECT_EQ(b.Blue, 0.5f);
}

TEST_F(Fixtures, SharedSampleOpens)
{
    TFImage img;
    ASSERT_EQ(img.OpenFile(oitest::testData(QStringLiteral("astronaut.png"))), 0);
    EXPECT_GT(img.Width(), 0);
    EXPECT_EQ(img.DisplayBitmap()->width(), img.Width());
    EXPECT_EQ(img.OriginalBitmap()->height(), img.Height());
}

namespace {

// A BMP header declaring 50000 x 50000 pixels with no pixel data behind it.
QByteArray absurdBmp()
{
    // 54 bytes are the 14-byte file header plus the 40-byte info header. The declared picture
    // would need 50000 x 50000 x 3 = 7.5 billion bytes, far more than the 100 that follow.
    QByteArray b(54, '\0');
    // memcpy writes in host byte order, which on a little-endian machine is the order BMP uses. It
    // also avoids unaligned access, since offsets such as 2 are not multiples of four.
    auto put32 = [&](int at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    auto put16 = [&](int at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54 + 100);
    put32(10, 54);
    put32(14, 40);
    put32(18, 50000);
    put32(22, 50000);
    put16(26, 1);
    put16(28, 24);
    b.append(QByteArray(100, '\x7f'));
    return b;
}

} // namespace

TEST_F(Fixtures, BadInputsKeepTheOldImage)
{
    const QString missing = path(QStringLiteral("missing.png"));
    const QString text = path(QStringLiteral("notes.txt"));
    const QString int16 = path(QStringLiteral("signed16.tif"));
    const QString absurd = path(QStringLiteral("absurd.bmp"));
    const QString truncated = oitest::testData(QStringLiteral("truncated.jpg"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some words, no picture\n");
    }
    {
        QFile f(absurd);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(absurdBmp());
    }
    ASSERT_TRUE(writeFixture(int16, FIF_TIFF, FIT_INT16, 16, 4, 4, [](int x, int y, uint8_t *px) {
        // The pattern runs from 300 down to -900, so the file really contains negative samples.
        const int16_t v = static_cast<int16_t>(x * 100 - y * 300);
        std::memcpy(px, &v, 2);
    }));

    const QString open = QStringLiteral("Could not open ");
    // unknown marks a file whose format is not recognised. type is the FreeImage format number
    // expected in the problem line, and is -1 where no such line is written.
    struct Case
    {
        QString file;
        bool unknown;
        int type;
        QString box; // besides the unrecognised-format box
    } cases[] = {{missing, false, -1, open + missing + QStringLiteral(": the file does not exist.")},
                 {text, true, -1, QString()},
                 {truncated, false, FIF_JPEG, open + truncated + QStringLiteral(": the file is damaged or incomplete.")},
                 {int16, false, FIF_TIFF, open + int16 + QStringLiteral(": its kind of pixel data is not supported.")},
                 {absurd, false, FIF_BMP,
                  open + absurd + QStringLiteral(": the image (50000 x 50000 pixels) is too large for this computer's memory.")}};

    TFImage img;
    // One image serves all cases in turn, so the picture has to survive five failed openings in a
    // row and not just the first.
    openGood(img);
    const auto display = img.DisplayBitmap();
    const TRGB96Pixel pixel = img.GetPixelRGB96(3, 2);
    const QString goodName = img.FileName();
    for (const Case &c : cases) {
        // A new capture per case, so messages of the previous file cannot be counted again.
        oitest::LogCapture log;
        EXPECT_EQ(img.OpenFile(c.file), -1) << c.file.toStdString();
        if (c.unknown) {
            EXPECT_EQ(log.boxes(),
                      QStringList{QStringLiteral("This file could not be opened because it is in an unrecognized format.")});
            EXPECT_EQ(log.lines(), QStringList{QStringLiteral("ERROR: Unknown file type: ") + c.file});
        } else if (c.file == missing) {
            // Nothing to recognise: said as missing, not as an unknown format.
            EXPECT_EQ(log.boxes(), QStringList{c.box});
            EXPECT_EQ(log.lines(), QStringList{QStringLiteral("ERROR: ") + c.box});
        } else {
            // value(0) returns an empty string when the list is empty, so a missing log line is an
            // ordinary failure and not a crash.
            EXPECT_EQ(log.boxes(), QStringList{c.box});
            // The problem line first; what the decoder said after it.
            EXPECT_EQ(log.lines().value(0), QStringLiteral("There was a problem opening: ") + c.file
                                                + QStringLiteral(". Image type is: ") + QString::number(c.type))
                << log.lines().join('|').toStdString();
        }
        EXPECT_EQ(img.Width(), 8);
        EXPECT_EQ(img.Height(), 6);
        EXPECT_EQ(img.BitsPerPixel(), 24);
        EXPECT_EQ(img.FileName(), goodName);
        // Pointer equality: the display was not even rendered again, let alone changed.
        EXPECT_EQ(img.DisplayBitmap(), display);
        EXPECT_EQ(img.GetPixelRGB96(3, 2).Red, pixel.Red);

        // Without display: no box, a problem line only for a failed read.
        log.clear();
        // The quiet variant must fail in the same way and leave the picture alone. A missing or
        // unrecognised file leaves no trace in the log.
        EXPECT_EQ(img.OpenFileNoDisplay(c.file), -1);
        EXPECT_TRUE(log.boxes().isEmpty());
        if (c.unknown || c.file == missing)
            EXPECT_TRUE(log.lines().isEmpty());
        else
            EXPECT_TRUE(log.lines().value(0).startsWith(QStringLiteral("There was a problem opening: ")));
        EXPECT_EQ(img.Width(), 8);
    }
}

TEST_F(Fixtures, OpenFileNoDisplayKeepsDisplayAndLogsNothing)
{
    TFImage img;
    openGood(img);
    const auto display = img.DisplayBitmap();
    const QString p = path(QStringLiteral("other.png"));
    // The new picture differs from the good one in size and colour, so old and new cannot be
    // confused. The grey level 51 gives 51 / 255 = 0.2.
    ASSERT_TRUE(writeFixture(p, FIF_PNG, FIT_BITMAP, 24, 3, 2, [](int, int, uint8_t *px) { px[0] = px[1] = px[2] = 51; }));
    oitest::LogCapture log;
    ASSERT_EQ(img.OpenFileNoDisplay(p), 0);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(img.Width(), 3);
    // Afterwards the pixels are 3 wide while the display still shows the 8-wide picture. A caller
    // that wants to see the new one has to render it.
    EXPECT_EQ(img.DisplayBitmap(), display);
    EXPECT_EQ(img.GetPixelRGB96(2, 1).Green, 51 / 255.0f);
}

// --- reshaping ----------------------------------------------------------------

TEST(FImageReshape, RotateTurnsCounterClockwiseForPositiveAngles)
{
    // At +90 the new top left pixel comes from (299, 0), the old top right corner, which is a
    // counter-clockwise turn. At -90 it comes from (0, 199), the old bottom left.
    struct { float degree; int w, h; std::function<void(int, int, int &, int &)> source; const char *line; } cases[] = {
        // New pixel (x, y) comes from the old one given.
        {90.0f, 200, 300, [](int x, int y, int &sx, int &sy) { sx = 299 - y; sy = x; }, "Image rotated by: 90.00 degrees."},
        {-90.0f, 200, 300, [](int x, int y, int &sx, int &sy) { sx = y; sy = 199 - x; }, "Image rotated by: -90.00 degrees."},
    };
    for (auto &c : cases) {
        TFImage img;
        ASSERT_TRUE(img.NewImage(300, 200));
        fillPattern(img);
        oitest::LogCapture log;
        img.Rotate(c.degree);
        EXPECT_EQ(img.Width(), c.w);
        EXPECT_EQ(img.Height(), c.h);
        // No render call was made here, so matching sizes show that Rotate refreshes both bitmaps.
        EXPECT_EQ(img.DisplayBitmap()->width(), c.w);
        EXPECT_EQ(img.OriginalBitmap()->height(), c.h);
        EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.line)});
        // The four corners of the new 200 x 300 picture and one inner point. At +90 the point (57,
        // 133) comes from (299 - 133, 57) = (166, 57).
        for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 299}, {57, 133}, {199, 299}}) {
            int sx = 0, sy = 0;
            c.source(x, y, sx, sy);
            const TRGB96Pixel px = img.GetPixelRGB96(x, y);
            EXPECT_EQ(px.Red, sx / 1000.0f) << c.degree << " at " << x << "," << y;
            EXPECT_EQ(px.Green, sy / 1000.0f) << c.degree << " at " << x << "," << y;
        }
    }
}

TEST(FImageReshape, CropKeepsTopDownRectangleAndClips)
{
    // Right and bottom are exclusive: {10, 10, 20, 30} leaves 10 x 20 pixels. Parts outside the 40
    // x 30 image are cut off, so {35, 25, 100, 100} becomes 5 x 5. A rectangle that lies outside
    // or has no width leaves the image as it was.
    struct { TRect r; int w, h, x0, y0; bool changes; } cases[] = {
        {{10, 10, 20, 30}, 10, 20, 10, 10, true},
        {{-5, -5, 5, 5}, 5, 5, 0, 0, true},
        {{35, 25, 100, 100}, 5, 5, 35, 25, true},
        {{50, 50, 60, 60}, 40, 30, 0, 0, false},
        {{20, 10, 20, 30}, 40, 30, 0, 0, false},
    };
    for (const auto &c : cases) {
        TFImage img;
        ASSERT_TRUE(img.NewImage(40, 30));
        fillPattern(img);
        ASSERT_GE(img.CreateDisplayBitmap(), 0);
        oitest::LogCapture log;
        img.Crop(c.r);
        EXPECT_EQ(img.Width(), c.w);
        EXPECT_EQ(img.Height(), c.h);
        EXPECT_EQ(img.DisplayBitmap()->width(), c.w);
        EXPECT_EQ(img.DisplayBitmap()->height(), c.h);
        EXPECT_EQ(img.GetPixelRGB96(0, 0).Red, c.x0 / 1000.0f);
        EXPECT_EQ(img.GetPixelRGB96(0, 0).Green, c.y0 / 1000.0f);
        // The last row pins down the far edge as well: in the first case it must be old row 10 +
        // 20 - 1 = 29.
        EXPECT_EQ(img.GetPixelRGB96(c.w - 1, c.h - 1).Green, (c.y0 + c.h - 1) / 1000.0f);
        // A crop that changes nothing is also silent.
        EXPECT_EQ(log.lines(), c.changes ? QStringList{QStringLiteral("Image cropped.")} : QStringList{});
    }
}

TEST(FImageReshape, FlipsMirrorAndLog)
{
    TFImage img;
    ASSERT_TRUE(img.NewImage(7, 5));
    fillPattern(img);
    oitest::LogCapture log;
    img.FlipVertical();
    // With five rows, row 0 now holds old row 4, and the column is untouched.
    EXPECT_EQ(img.GetPixelRGB96(2, 0).Green, 4 / 1000.0f);
    EXPECT_EQ(img.GetPixelRGB96(2, 0).Red, 2 / 1000.0f);
    // Applied on top of the first flip, so the rows must remain reversed while column 0 takes over
    // old column 6.
    img.FlipHorizontal();
    EXPECT_EQ(img.GetPixelRGB96(0, 0).Red, 6 / 1000.0f);
    EXPECT_EQ(img.GetPixelRGB96(0, 0).Green, 4 / 1000.0f);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("Image flipped - vertical."), QStringLiteral("Image flipped - horizontal.")}));
    EXPECT_EQ(img.DisplayBitmap()->width(), 7);
}

TEST(FImageReshape, ResampleAndNewImage)
{
    TFImage img;
    ASSERT_TRUE(img.NewImage(20, 10));
    EXPECT_EQ(img.BitsPerPixel(), 96);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const TRGB96Pixel p = img.GetPixelRGB96(x, y);
            ASSERT_EQ(p.Red + p.Green + p.Blue, 0.0f);
            // A single colour makes the result independent of the filter: weights that add up to 1
            // return the same value, apart from rounding.
            img.SetPixelRGB96(x, y, TRGB96Pixel{0.5f, 0.25f, 1.0f});
        }
    EXPECT_EQ(img.Resample(10, 5), 0);
    EXPECT_EQ(img.Width(), 10);
    EXPECT_EQ(img.Height(), 5);
    EXPECT_EQ(img.DisplayBitmap()->width(), 10);
    EXPECT_NEAR(img.GetPixelRGB96(4, 3).Green, 0.25f, 1e-6);
    // A zero width is refused before the image is touched, as the unchanged width shows.
    EXPECT_EQ(img.Resample(0, 5), -1);
    EXPECT_EQ(img.Width(), 10);

    // An absurd size is refused and the image stays.
    oitest::LogCapture log;
    // 100000 x 100000 pixels of three floats would take 120 billion bytes.
    EXPECT_FALSE(img.NewImage(100000, 100000));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Error allocating image memory.")});
    EXPECT_EQ(img.Width(), 10);
    EXPECT_FALSE(img.NewImage(-1, 3));
}

TEST(FImagePixels, OutsideReadsZeroAndWritesAreSkipped)
{
    TFImage img;
    // No image has been allocated yet, so reads give zero, writes do nothing and a scanline is
    // null.
    EXPECT_EQ(img.GetPixelRGB96(0, 0).Red, 0.0f);
    img.SetPixelRGB96(0, 0, TRGB96Pixel{1, 1, 1});
    EXPECT_EQ(img.GetScanLine(0), nullptr);
    ASSERT_TRUE(img.NewImage(4, 3));
    // The first coordinates lie directly beyond the four edges of the 4 x 3 image. The extreme
    // pair would overflow an offset computed before the range check.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {INT32_MIN, INT32_MAX}}) {
        img.SetPixelRGB96(x, y, TRGB96Pixel{1, 1, 1});
        const TRGB96Pixel p = img.GetPixelRGB96(x, y);
        EXPECT_EQ(p.Red + p.Green + p.Blue, 0.0f);
    }
    EXPECT_EQ(img.GetScanLine(3), nullptr);
    EXPECT_EQ(img.GetScanLine(-1), nullptr);
    // Reading the bad coordinates back as zero is not enough. In row order (4, 0) would have the
    // same offset as (0, 1), so the whole image is searched for stray writes.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(img.GetPixelRGB96(x, y).Red, 0.0f);
    // The YUV and RGB accessors share the same three floats and convert nothing, so u is read back
    // as green.
    img.SetPixelYUV96(1, 2, TYUV96Pixel{0.1f, 0.2f, 0.3f});
    EXPECT_EQ(img.GetPixelRGB96(1, 2).Green, 0.2f);
    EXPECT_EQ(img.GetPixelYUV96(1, 2).v, 0.3f);
}

TEST(FImagePixels, EmptyContainerNeverFaults)
{
    oitest::LogCapture log;
    // The undo class also offers the plain image operations, so one empty object covers both.
    TFImageUndo img;
    EXPECT_FALSE(img.HasPixels());
    img.Crop(TRect{0, 0, 10, 10});
    img.Rotate(90);
    img.FlipVertical();
    img.FlipHorizontal();
    img.ConvertRGBtoYUV();
    img.ConvertYUVtoRGB();
    EXPECT_EQ(img.Resample(10, 10), -1);
    // Rendering nothing counts as success. It leaves an empty bitmap and not a null pointer, so
    // the last line may dereference it.
    EXPECT_GE(img.CreateDisplayBitmap(), 0);
    // There are no pixels to save, so no snapshot is taken and the undo below has nothing to
    // restore.
    EXPECT_FALSE(img.SetUndo());
    EXPECT_FALSE(img.GetUndo(0));
    EXPECT_EQ(img.CopyToClipboard(TRect{0, 0, 5, 5}, 24), -1);
    EXPECT_EQ(img.Width(), 0);
    EXPECT_TRUE(img.DisplayBitmap()->isEmpty());
}

TEST(FImagePixels, ColourModelConversions)
{
    TFImage img;
    ASSERT_TRUE(img.NewImage(3, 1));
    // A mixed colour, a pure primary and a grey. The grey has no chroma: the u factors -0.147 -
    // 0.289 + 0.436 add up to 0, and so do those of v.
    const TRGB96Pixel in[3] = {{0.2f, 0.5f, 0.9f}, {1.0f, 0.0f, 0.0f}, {0.3f, 0.3f, 0.3f}};
    for (int x = 0; x < 3; ++x)
        img.SetPixelRGB96(x, 0, in[x]);
    img.ConvertRGBtoYUV();
    EXPECT_EQ(img.ColorModel(), COLOR_YUV);
    for (int x = 0; x < 3; ++x) {
        // Computed in double and narrowed once at the end. Exact equality holds only if the
        // conversion does the same. Pure red gives (0.299, -0.147, 0.615).
        const double r = in[x].Red, g = in[x].Green, b = in[x].Blue;
        const TYUV96Pixel p = img.GetPixelYUV96(x, 0);
        EXPECT_EQ(p.y, float(0.299 * r + 0.587 * g + 0.114 * b));
        EXPECT_EQ(p.u, float(-0.147 * r - 0.289 * g + 0.436 * b));
        EXPECT_EQ(p.v, float(0.615 * r - 0.515 * g - 0.1 * b));
    }
    img.ConvertYUVtoRGB();
    EXPECT_EQ(img.ColorModel(), COLOR_RGB);
    for (int x = 0; x < 3; ++x) {
        const TRGB96Pixel p = img.GetPixelRGB96(x, 0);
        // The two matrices are not exact inverses; close and clamped.
        EXPECT_NEAR(p.Red, in[x].Red, 2e-3);
        EXPECT_NEAR(p.Green, in[x].Green, 2e-3);
        EXPECT_NEAR(p.Blue, in[x].Blue, 2e-3);
        // Pure red sits on the edge of the range, where the mismatch between the matrices could
        // push a channel past 1 or below 0.
        EXPECT_LE(p.Red, 1.0f);
        EXPECT_GE(p.Green, 0.0f);
    }
}

// --- undo -----------------------------------------------------------------------

TEST(FImageUndoTest, SnapshotsAndMessages)
{
    oitest::MessageRecorder rec;
    TFImageUndo img;
    ASSERT_TRUE(img.NewImage(6, 4));
    img.SetPixelRGB96(1, 1, TRGB96Pixel{0.1f, 0, 0});
    EXPECT_FALSE(img.CanUndo());
    EXPECT_TRUE(img.SetUndo());
    img.SetPixelRGB96(1, 1, TRGB96Pixel{0.2f, 0, 0});
    // The second snapshot replaces the first, as there is a single level of undo: after one
    // GetUndo nothing is left, and the pixel is 0.2, not 0.1.
    EXPECT_TRUE(img.SetUndo());
    // Turns 6 x 4 into 4 x 6, so the undo has to bring back the dimensions as well as the pixels.
    img.Rotate(90);
    img.SetPixelRGB96(1, 1, TRGB96Pixel{0.3f, 0, 0});
    EXPECT_EQ(img.Width(), 4);
    EXPECT_TRUE(img.GetUndo(0));
    EXPECT_FALSE(img.CanUndo());
    // The state of the second snapshot, size included.
    EXPECT_EQ(img.Width(), 6);
    EXPECT_EQ(img.Height(), 4);
    EXPECT_EQ(img.BitsPerPixel(), 96);
    EXPECT_EQ(img.GetPixelRGB96(1, 1).Red, 0.2f);
    EXPECT_FALSE(img.GetUndo(0)); // nothing held: nothing changes
    EXPECT_EQ(img.GetPixelRGB96(1, 1).Red, 0.2f);

    using M = oitest::ReceivedMessage;
    // Two snapshots and one successful undo. The GetUndo that found nothing must not add a fourth
    // message.
    const std::vector<M> want = {{oi::WM_UNDO_STATE_CHANGED, 1, 1}, {oi::WM_UNDO_STATE_CHANGED, 1, 1}, {oi::WM_UNDO_STATE_CHANGED, 0, 0}};
    ASSERT_TRUE(oitest::waitUntil([&] { return rec.of(oi::WM_UNDO_STATE_CHANGED).size() >= 3; }));
    // Lets any surplus message arrive before the exact comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.of(oi::WM_UNDO_STATE_CHANGED), want);

    EXPECT_TRUE(img.SetUndo());
    img.ClearUndo();
    EXPECT_FALSE(img.CanUndo());
    // The three from before, one for the new snapshot and one for clearing it.
    ASSERT_TRUE(oitest::waitUntil([&] { return rec.of(oi::WM_UNDO_STATE_CHANGED).size() >= 5; }));
    EXPECT_EQ(rec.of(oi::WM_UNDO_STATE_CHANGED).back(), (M{oi::WM_UNDO_STATE_CHANGED, 0, 0}));
}

// --- clipboard ------------------------------------------------------------------

TEST(FImageClipboard, CopyTakesTheUnadjustedRenderingClipped)
{
    TFImage img;
    ASSERT_TRUE(img.NewImage(30, 20));
    fillPattern(img);
    ASSERT_GE(img.CreateDisplayBitmap(), 0);
    // An adjustment drawn into the display must not reach the clipboard.
    img.DisplayBitmap()->fill(9, 9, 9);

    // The rectangle excludes its right and bottom edges, which leaves 10 x 6 pixels starting at
    // (5, 4).
    ASSERT_EQ(img.CopyToClipboard(TRect{5, 4, 15, 10}, 24), 0);
    QImage clip = QGuiApplication::clipboard()->image();
    ASSERT_EQ(clip.size(), QSize(10, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(clip.pixel(x, y) & 0xffffff, img.OriginalBitmap()->pixel(x + 5, y + 4) & 0xffffff);
    // Pixel (5, 4) is (0.005, 0.004, 0.25), which times 255 is (1.275, 1.02, 63.75) and rounds to
    // (1, 1, 64).
    EXPECT_EQ(clip.pixel(0, 0) & 0xffffff, qRgb(1, 1, 64) & 0xffffff);

    // Clipped to the image.
    ASSERT_EQ(img.CopyToClipboard(TRect{25, 15, 60, 60}, 24), 0);
    // From (25, 15) to the edge of the 30 x 20 image 5 columns and 5 rows remain.
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(5, 5));

    // Nothing left.
    oitest::LogCapture log;
    // The rectangle starts at column 40, right of the image, so clipping leaves nothing and the
    // copy fails with the same text in log and box.
    EXPECT_EQ(img.CopyToClipboard(TRect{40, 0, 50, 10}, 24), -1);
    const QString line = QStringLiteral("ERROR: Could not copy image to the clipboard. Bitmap object failed.");
    EXPECT_EQ(log.lines(), QStringList{line});
    EXPECT_EQ(log.boxes(), QStringList{line});
}

TEST(FImageClipboard, PasteImageOrText)
{
    TFImage img;
    ASSERT_TRUE(img.NewImage(4, 4));
    QImage src(3, 2, QImage::Format_RGB32);
    // Red varies with x and green with y, so mirrored or swapped axes would be noticed. Pixel (2,
    // 1) is (200, 200, 17).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            src.setPixel(x, y, qRgb(x * 100, y * 200, 17));
    QGuiApplication::clipboard()->setImage(src);
    oitest::LogCapture log;
    ASSERT_EQ(img.PasteFromClipBoard(), 0);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Image pasted from the clipboard.")});
    EXPECT_EQ(img.Width(), 3);
    EXPECT_EQ(img.Height(), 2);
    // Follows the 32-bit format of the pasted picture.
    EXPECT_EQ(img.BitsPerPixel(), 32);
    EXPECT_EQ(img.GetPixelRGB96(2, 1).Red, 200 / 255.0f);
    EXPECT_EQ(img.GetPixelRGB96(2, 1).Green, 200 / 255.0f);
    EXPECT_EQ(img.GetPixelRGB96(2, 1).Blue, 17 / 255.0f);
    EXPECT_EQ(img.DisplayBitmap()->pixel(1, 0), qRgb(100, 0, 17));

    QGuiApplication::clipboard()->setText(QStringLiteral("words"));
    // Removes the line of the successful paste, so the checks that follow see just their own
    // output.
    log.clear();
    // Text on the clipboard is not treated as an error worth reporting: the call returns -1 in
    // silence and the picture stays.
    EXPECT_EQ(img.PasteFromClipBoard(), -1);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(img.Width(), 3);

    // A bitmap that cannot be taken: only its error line, image kept.
    EXPECT_EQ(img.OpenFromImage(QImage()), -1);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("ERROR: An error occurred opening the file from an HBITMAP.")});
    EXPECT_EQ(img.Width(), 3);
}
