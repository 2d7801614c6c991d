// Saving is checked by reading the files back with FreeImage (and, for the
// container details FreeImage hides, by looking at the file's own bytes).
#include "common/TestSupport.h"
#include "core/BatchProcessingHelper.h"
#include "core/FImage.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Readable failure messages for Qt strings.
static void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The using-declarations make the converters public here, so a test can call one directly. The
// bitmap a converter returns then belongs to the test, which has to unload it.
class SavingImage : public TFImage
{
public:
    using TFImage::ConvertTo16BitGrey;
    using TFImage::ConvertTo24Bit;
    using TFImage::ConvertTo32BitGrey;
    using TFImage::ConvertTo48Bit;
};

// Independent reference conversions: the product in single precision,
// NaN -> 0, clamp, round half to even.
int refLevel(float c, float scale, int top)
{
    // The product stays in float on purpose, because doing it in double could land on the other
    // side of a rounding boundary and disagree with a single-precision conversion.
    const float p = c * scale;
    // NaN needs its own test because a comparison with it is false, so it would pass both range
    // checks and reach the cast to int. Negative values and minus infinity end here too.
    if (std::isnan(p) || p <= 0.0f)
        return 0;
    // The clamp comes before the cast, since converting infinity to int is undefined. It also
    // catches slight overshoots: 1.00001 * 65535 is about 65535.66, which would round to 65536 and
    // become 0 in a 16-bit word.
    if (p >= float(top))
        return top;
    // nearbyint follows the current rounding mode, which by default sends ties to the even
    // neighbour: 127.5 becomes 128 and 32767.5 becomes 32768.
    return int(std::nearbyint(double(p)));
}
int refByte(float c) { return refLevel(c, 255.0f, 255); }
int refWord(float c) { return refLevel(c, 65535.0f, 65535); }
int refGrey16(const TRGB96Pixel &p)
{
    // The weights are applied to channels already rounded to 16 bits, not to the floats, so the
    // result can differ by a level from weighting first. The weights add up to 1, and the min
    // below guards the top against floating-point excess.
    const double g = 0.2126 * refWord(p.Red) + 0.7152 * refWord(p.Green) + 0.0722 * refWord(p.Blue);
    return int(std::min(65535.0, std::nearbyint(g)));
}
float refGrey32(const TRGB96Pixel &p)
{
    // Each channel is limited to 0..1 on its own, so (2, 1, 1) gives 1 and not 0.4252 + 0.7152 +
    // 0.0722 = 1.2126. The sum is formed in double and rounded to float once.
    auto c = [](float v) { return std::isnan(v) ? 0.0 : std::min(1.0, std::max(0.0, double(v))); };
    return float(0.2126 * c(p.Red) + 0.7152 * c(p.Green) + 0.0722 * c(p.Blue));
}

// Pixels in reading order, row 0 at the top.
const std::vector<TRGB96Pixel> kPixels = {
    {1.0f, 0.5f, -0.2f}, {1.00001f, 0.0f, kNaN}, {kInf, -kInf, 0.25f},
    {2.0f, 1.0f, 1.0f},  {0.1f, 0.2f, 0.3f},     {127.5f / 255.0f, 0.75f, 1e-6f},
};
// The product must equal the number of entries in kPixels, because pixel (x, y) is read from index
// y * kW + x.
constexpr int kW = 3, kH = 2;

// The function returns void because ASSERT_TRUE leaves it with a plain return. Called from SetUp,
// a failure here is fatal and keeps the test body from running.
void fill(TFImage &img)
{
    ASSERT_TRUE(img.NewImage(kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            img.SetPixelRGB96(x, y, kPixels[size_t(y * kW + x)]);
}

// Collects the pixels row by row, 12 bytes for three floats each, so padding at the end of a scan
// line is left out. Comparing bytes rather than floats lets the NaN in the test data equal itself.
QByteArray floatBytes(const TFImage &img)
{
    QByteArray out;
    for (int y = 0; y < img.Height(); ++y)
        out.append(reinterpret_cast<const char *>(img.GetScanLine(y)), img.Width() * 12);
    return out;
}

// A file that cannot be opened yields an empty array, for which tiffTag and pngZlibLevel both
// answer -1.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Loads a saved file and owns the bitmap until the end of the scope. bmp stays null when the type
// is unknown or loading fails, so check it before calling row(). Hand these objects on by pointer,
// as a copy would unload the same bitmap a second time.
struct Loaded
{
    FIBITMAP *bmp = nullptr;
    FREE_IMAGE_FORMAT fif = FIF_UNKNOWN;
    explicit Loaded(const QString &path)
    {
        const QByteArray n = QFile::encodeName(path);
        // The type is taken from the file's content, not its extension, so fif shows which format
        // was really written.
        fif = FreeImage_GetFileType(n.constData(), 0);
        if (fif != FIF_UNKNOWN)
            bmp = FreeImage_Load(fif, n.constData(), 0);
    }
    ~Loaded()
    {
        if (bmp)
            FreeImage_Unload(bmp);
    }
    // Row y counted from the top.
    const BYTE *row(int y) const { return FreeImage_GetScanLine(bmp, FreeImage_GetHeight(bmp) - 1 - y); }
};

// The value of a tag of the first directory of a TIFF file.
long tiffTag(const QByteArray &file, int tag)
{
    // The fixed TIFF header takes 8 bytes: byte order mark, magic number and the offset of the
    // first directory. Anything shorter has no directory to search.
    if (file.size() < 8)
        return -1;
    // "II" marks little-endian and "MM" big-endian. Every later number in the file has to be read
    // in that order, which the two lambdas take care of.
    const bool le = file.startsWith("II");
    const uchar *b = reinterpret_cast<const uchar *>(file.constData());
    auto u16 = [&](qsizetype o) { return le ? qFromLittleEndian<quint16>(b + o) : qFromBigEndian<quint16>(b + o); };
    auto u32 = [&](qsizetype o) { return le ? qFromLittleEndian<quint32>(b + o) : qFromBigEndian<quint32>(b + o); };
    const qsizetype ifd = u32(4);
    const int n = u16(ifd);
    for (int i = 0; i < n; ++i) {
        // A directory is a 2-byte entry count followed by 12-byte entries: tag at 0, type at 2,
        // count at 4 and value at 8. The third entry (i = 2) therefore starts at ifd + 26.
        const qsizetype e = ifd + 2 + 12 * i;
        // Type 3 is a 16-bit value, stored in the first two bytes of the 4-byte field. Read as 32
        // bits from a big-endian file, a 5 would come out as 5 * 65536 = 327680.
        if (u16(e) == tag)
            return u16(e + 2) == 3 ? long(u16(e + 8)) : long(u32(e + 8));
    }
    return -1;
}

// The compression level class of the zlib stream in the first IDAT chunk of
// a PNG (FLEVEL: 0 fastest, 1 fast, 2 default, 3 best).
int pngZlibLevel(const QByteArray &file)
{
    const qsizetype at = file.indexOf("IDAT");
    // The chunk data follows the four letters, so at + 4 is the first zlib header byte and at + 5
    // the second, whose top two bits are the level class: 0x9C >> 6 is 2 and 0xDA >> 6 is 3.
    // Without the uchar cast a signed char would shift to a negative number.
    return at < 0 ? -1 : uchar(file.at(at + 5)) >> 6;
}

// Each test gets a new fixture, hence its own temporary folder and a freshly filled image. SetUp
// takes a byte copy of the pixels and TearDown compares against it, so every test built on this
// fixture also checks that saving only reads the image.
struct Saving : public ::testing::Test
{
    QTemporaryDir dir;
    SavingImage img;
    QByteArray before;
    void SetUp() override
    {
        fill(img);
        before = floatBytes(img);
    }
    void TearDown() override { EXPECT_EQ(floatBytes(img), before) << "saving changed the float image"; }
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Hidden files are included so that a leftover temporary file would show up in the
    // comparisons. Sorting by name makes the order predictable.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name); }
};

TEST_F(Saving, TwentyFourBitRoundsHalfToEvenAndClamps)
{
    oitest::LogCapture log;
    const char *names[] = {"a.png", "a.tif", "a.bmp"};
    // The last argument selects the depth: 0 is 24-bit, 1 is 48-bit, 2 is float RGB, 3 is 16-bit
    // grey and 4 is 32-bit float grey. The one before it selects the compression.
    ASSERT_TRUE(img.SavePNGImage(path("a.png"), 0, 0));
    ASSERT_TRUE(img.SaveTIFFImage(path("a.tif"), 0, 0));
    ASSERT_TRUE(img.SaveImage(FIF_BMP, path("a.bmp")));
    for (const char *n : names) {
        Loaded l(path(n));
        ASSERT_TRUE(l.bmp) << n;
        ASSERT_EQ(FreeImage_GetBPP(l.bmp), 24u) << n;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Three bytes per pixel, with the FI_RGBA constants giving the channel positions,
                // because FreeImage's byte order depends on the platform.
                const BYTE *p = l.row(y) + 3 * x;
                const TRGB96Pixel &s = kPixels[size_t(y * kW + x)];
                EXPECT_EQ(p[FI_RGBA_RED], refByte(s.Red)) << n << " " << x << "," << y;
                EXPECT_EQ(p[FI_RGBA_GREEN], refByte(s.Green)) << n << " " << x << "," << y;
                EXPECT_EQ(p[FI_RGBA_BLUE], refByte(s.Blue)) << n << " " << x << "," << y;
            }
        // The edge case values spelled out.
        EXPECT_EQ(l.row(0)[FI_RGBA_RED], 255);
        EXPECT_EQ(l.row(0)[FI_RGBA_GREEN], 128);
        EXPECT_EQ(l.row(0)[FI_RGBA_BLUE], 0);
    }
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(Saving, FortyEightBitWordsNeverWrap)
{
    ASSERT_TRUE(img.SavePNGImage(path("a.png"), 0, 1));
    ASSERT_TRUE(img.SaveTIFFImage(path("a.tif"), 2, 1));
    for (const char *n : {"a.png", "a.tif"}) {
        Loaded l(path(n));
        ASSERT_TRUE(l.bmp) << n;
        ASSERT_EQ(FreeImage_GetImageType(l.bmp), FIT_RGB16) << n;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const FIRGB16 &p = reinterpret_cast<const FIRGB16 *>(l.row(y))[x];
                const TRGB96Pixel &s = kPixels[size_t(y * kW + x)];
                EXPECT_EQ(p.red, refWord(s.Red)) << n << " " << x << "," << y;
                EXPECT_EQ(p.green, refWord(s.Green)) << n;
                EXPECT_EQ(p.blue, refWord(s.Blue)) << n;
            }
        const FIRGB16 *top = reinterpret_cast<const FIRGB16 *>(l.row(0));
        EXPECT_EQ(top[0].red, 65535);
        EXPECT_EQ(top[0].green, 32768); // 32767.5 rounds to even
        EXPECT_EQ(top[0].blue, 0);
        EXPECT_EQ(top[1].red, 65535); // 1.00001, not a wrapped 0
    }
}

TEST_F(Saving, GreyTiffs)
{
    ASSERT_TRUE(img.SaveTIFFImage(path("g16.tif"), 0, 3));
    ASSERT_TRUE(img.SaveTIFFImage(path("g32.tif"), 2, 4));
    Loaded g16(path("g16.tif")), g32(path("g32.tif"));
    ASSERT_TRUE(g16.bmp && g32.bmp);
    ASSERT_EQ(FreeImage_GetImageType(g16.bmp), FIT_UINT16);
    ASSERT_EQ(FreeImage_GetImageType(g32.bmp), FIT_FLOAT);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const TRGB96Pixel &s = kPixels[size_t(y * kW + x)];
            EXPECT_EQ(reinterpret_cast<const WORD *>(g16.row(y))[x], refGrey16(s)) << x << "," << y;
            // Exact float equality works only while the converter, like refGrey32, sums in double
            // and rounds to float once at the end. Summing in float could change the last bit.
            EXPECT_EQ(reinterpret_cast<const float *>(g32.row(y))[x], refGrey32(s)) << x << "," << y;
        }
    // (2, 1, 1): each channel clamped before weighting.
    EXPECT_EQ(reinterpret_cast<const float *>(g32.row(1))[0], 1.0f);
    // 16-bit grey of (1, 1, 1) is 65535.
    SavingImage white;
    ASSERT_TRUE(white.NewImage(1, 1));
    white.SetPixelRGB96(0, 0, {1, 1, 1});
    // The converter is called directly, without a file in between, so the bitmap has to be
    // unloaded below.
    FIBITMAP *g = white.ConvertTo16BitGrey();
    ASSERT_TRUE(g);
    EXPECT_EQ(reinterpret_cast<const WORD *>(FreeImage_GetScanLine(g, 0))[0], 65535);
    FreeImage_Unload(g);
}

TEST_F(Saving, FloatTiffHdrAndExrKeepTheData)
{
    ASSERT_TRUE(img.SaveTIFFImage(path("f.tif"), 0, 2));
    Loaded f(path("f.tif"));
    ASSERT_TRUE(f.bmp);
    ASSERT_EQ(FreeImage_GetImageType(f.bmp), FIT_RGBF);
    for (int y = 0; y < kH; ++y)
        EXPECT_EQ(std::memcmp(f.row(y), img.GetScanLine(y), kW * 12), 0) << "row " << y; // bit for bit, NaN included

    SavingImage bright;
    ASSERT_TRUE(bright.NewImage(2, 1));
    bright.SetPixelRGB96(0, 0, {4.0f, 2.0f, 0.5f});
    bright.SetPixelRGB96(1, 0, {1.5f, 0.25f, 3.0f});
    ASSERT_TRUE(bright.SaveImage(FIF_HDR, path("b.hdr")));
    ASSERT_TRUE(bright.SaveImage(FIF_EXR, path("b.exr")));
    ASSERT_TRUE(bright.SaveImage(FIF_BMP, path("b.bmp")));
    Loaded hdr(path("b.hdr")), exr(path("b.exr")), bmp(path("b.bmp"));
    ASSERT_TRUE(hdr.bmp && exr.bmp && bmp.bmp);
    EXPECT_EQ(hdr.fif, FIF_HDR);
    EXPECT_EQ(exr.fif, FIF_EXR);
    for (Loaded *l : {&hdr, &exr}) {
        ASSERT_EQ(FreeImage_GetImageType(l->bmp), FIT_RGBF);
        const FIRGBF *p = reinterpret_cast<const FIRGBF *>(l->row(0));
        // Radiance HDR stores 8-bit mantissas with one exponent shared by the pixel. With 4.0 as
        // the brightest channel the step is 8 / 256 = 0.03125, so the check allows one percent of
        // the value instead of asking for equality.
        EXPECT_NEAR(p[0].red, 4.0f, 0.04f);
        EXPECT_NEAR(p[0].green, 2.0f, 0.02f);
        EXPECT_NEAR(p[1].blue, 3.0f, 0.03f);
    }
    const BYTE *b = bmp.row(0);
    // The same image that kept its range in HDR and EXR is cut to 24 bits for BMP: 4.0 and 2.0
    // both end at 255, and 0.5 gives 128.
    EXPECT_EQ(b[FI_RGBA_RED], 255);
    EXPECT_EQ(b[FI_RGBA_GREEN], 255);
    EXPECT_EQ(b[FI_RGBA_BLUE], 128);
}

TEST_F(Saving, JpegFlags)
{
    SavingImage big;
    ASSERT_TRUE(big.NewImage(64, 48));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            big.SetPixelRGB96(x, y, {x / 63.0f, y / 47.0f, float((x * y) % 7) / 7.0f});
    ASSERT_EQ(big.SaveJPEGImage(path("p.jpg"), 90, true, false, false), 0);
    ASSERT_EQ(big.SaveJPEGImage(path("b.jpg"), 90, false, true, true), 0);
    // SOF2 starts a progressive frame and SOF0 a baseline one. JPEG puts a zero byte after an 0xFF
    // inside compressed data, so pixel data cannot imitate either marker.
    const QByteArray sof2("\xFF\xC2", 2), sof0("\xFF\xC0", 2);
    EXPECT_TRUE(readAll(path("p.jpg")).contains(sof2));
    EXPECT_FALSE(readAll(path("b.jpg")).contains(sof2));
    EXPECT_TRUE(readAll(path("b.jpg")).contains(sof0));
    Loaded l(path("p.jpg"));
    ASSERT_TRUE(l.bmp);
    EXPECT_EQ(l.fif, FIF_JPEG);
    EXPECT_EQ(FreeImage_GetWidth(l.bmp), 64u);

    // Quality 0 is saved as 1 (not the library's default), above 100 as 100.
    for (int q : {0, 1, 75, 100, 150, 0x2000 + 50})
        ASSERT_EQ(big.SaveJPEGImage(path(("q" + std::to_string(q) + ".jpg").c_str()), q, false, false, false), 0);
    EXPECT_EQ(readAll(path("q0.jpg")), readAll(path("q1.jpg")));
    // FreeImage reads a flags value of 0 as its default quality, which is 75. If 0 were passed on
    // unchanged, these two files would match.
    EXPECT_NE(readAll(path("q0.jpg")), readAll(path("q75.jpg")));
    EXPECT_EQ(readAll(path("q150.jpg")), readAll(path("q100.jpg")));
    // 8242 is 0x2000 + 50, and 0x2000 is FreeImage's flag for progressive JPEG. Quality shares an
    // integer with the flags, so without the clamp to 100 this would give quality 50 and a
    // progressive file; the next check rules out the latter.
    EXPECT_EQ(readAll(path("q8242.jpg")), readAll(path("q100.jpg")));
    EXPECT_FALSE(readAll(path("q8242.jpg")).contains(sof2));
}

TEST_F(Saving, TiffAndPngCompressionFlags)
{
    SavingImage big;
    ASSERT_TRUE(big.NewImage(64, 64));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            big.SetPixelRGB96(x, y, {x / 64.0f, 0.5f, 0.25f});
    // TIFF Compression tag: none 1, PackBits 32773, Deflate 32946, Adobe
    // Deflate 8, JPEG 7; another index leaves the library's default (LZW, 5).
    const long tags[] = {1, 32773, 32946, 8, 7, 5};
    for (int i = 0; i < 6; ++i) {
        const QString p = dir.filePath(QStringLiteral("c%1.tif").arg(i));
        // The last round passes 9, an index outside the known choices, to exercise the fallback.
        ASSERT_TRUE(big.SaveTIFFImage(p, i == 5 ? 9 : i, 0)) << i;
        EXPECT_EQ(tiffTag(readAll(p), 259), tags[i]) << i;
        Loaded l(p);
        ASSERT_TRUE(l.bmp) << i;
        if (i != 4) { // JPEG is lossy
            // Pixel 10 of row 3 is enough to show the data survived: 10 / 64 * 255 = 39.84, which
            // is stored as 40.
            EXPECT_EQ(l.row(3)[3 * 10 + FI_RGBA_RED], refByte(10 / 64.0f)) << i;
        }
    }

    // PNG: the zlib header names the level class; "no compression" stores
    // the rows as they are.
    const int flags[] = {2, 0, 3, 0, 2};
    for (int i = 0; i < 5; ++i) {
        const QString p = dir.filePath(QStringLiteral("c%1.png").arg(i));
        ASSERT_TRUE(big.SavePNGImage(p, i == 4 ? 7 : i, 0)) << i;
        EXPECT_EQ(pngZlibLevel(readAll(p)), flags[i]) << i;
    }
    // The level class is 0 both for the fastest setting and for no compression, so only the size
    // tells them apart. Stored rows take 64 * 64 * 3 = 12288 bytes plus filter bytes and headers,
    // while the smooth gradient of c1.png shrinks well below that.
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("c3.png"))).size(), 64 * 64 * 3);
    EXPECT_LT(QFileInfo(dir.filePath(QStringLiteral("c1.png"))).size(), 64 * 64 * 3);
}

TEST_F(Saving, OtherFormatsAndMetadata)
{
    // JPEG 2000 needs more than a few pixels for its resolution levels.
    SavingImage big;
    ASSERT_TRUE(big.NewImage(64, 48));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            big.SetPixelRGB96(x, y, {x / 63.0f, y / 47.0f, 0.5f});
    FreeImage_SetMetadataKeyValue(FIMD_COMMENTS, big.FreeImageBitmap(), "Comment", "kept");
    const struct
    {
        FREE_IMAGE_FORMAT fif;
        const char *name;
    } formats[] = {{FIF_BMP, "o.bmp"}, {FIF_TARGA, "o.tga"}, {FIF_PBM, "o.pbm"}, {FIF_PSD, "o.psd"},
                   {FIF_JP2, "o.jp2"}, {FIF_HDR, "o.hdr"}, {FIF_EXR, "o.exr"}, {FIF_PNG, "o.png"}};
    for (const auto &f : formats) {
        ASSERT_TRUE(big.SaveImage(f.fif, path(f.name))) << f.name;
        Loaded l(path(f.name));
        ASSERT_TRUE(l.bmp) << f.name;
        EXPECT_EQ(l.fif, f.fif) << f.name;
        EXPECT_EQ(FreeImage_GetWidth(l.bmp), 64u) << f.name;
        EXPECT_EQ(FreeImage_GetHeight(l.bmp), 48u) << f.name;
    }
    // The temporary bitmap carries the image's metadata into the file.
    Loaded png(path("o.png"));
    FITAG *tag = nullptr;
    // The tag returned here still belongs to the bitmap, so it is not deleted and is valid only
    // while png exists.
    ASSERT_TRUE(FreeImage_GetMetadata(FIMD_COMMENTS, png.bmp, "Comment", &tag));
    EXPECT_STREQ(static_cast<const char *>(FreeImage_GetTagValue(tag)), "kept");
    FIBITMAP *c48 = big.ConvertTo48Bit();
    ASSERT_TRUE(c48);
    EXPECT_EQ(FreeImage_GetMetadataCount(FIMD_COMMENTS, c48), 1u);
    FreeImage_Unload(c48);
}

TEST_F(Saving, FailedSavesLeaveNothingBehind)
{
    // Two different obstacles: a parent folder that does not exist, and a target name already
    // taken by a directory.
    const QString missing = dir.filePath(QStringLiteral("no/such/x.jpg"));
    const QString onDir = dir.filePath(QStringLiteral("sub"));
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const QString existing = path("keep.tif");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("original");
    }
    auto failure = [](const QString &p) { return QStringLiteral("ERROR: Could not save file: ") + p + QLatin1Char('.'); };

    oitest::LogCapture log;
    EXPECT_EQ(img.SaveJPEGImage(missing, 90, false, false, false), -1);
    EXPECT_EQ(img.SaveJPEGImage(onDir, 90, false, false, false), -1);
    // A failed JPEG save returns -1 and raises a message box as well as a log line. The TIFF, PNG
    // and general savers below return false and only log, which is why the log is cleared in
    // between.
    EXPECT_EQ(log.boxes(), QStringList({failure(missing), failure(onDir)}));
    EXPECT_EQ(log.lines(), log.boxes());
    log.clear();

    EXPECT_FALSE(img.SaveTIFFImage(missing, 0, 0));
    EXPECT_FALSE(img.SavePNGImage(onDir, 0, 1));
    EXPECT_FALSE(img.SaveImage(FIF_EXR, missing));
    EXPECT_FALSE(img.SaveTIFFImage(existing, 0, 5)); // no such depth
    EXPECT_FALSE(img.SaveImage(FIF_UNKNOWN, existing));
    EXPECT_FALSE(img.SaveImage(FIF_RAW, existing)); // a format FreeImage cannot write
    // JPEG 2000 fails on so small an image after it has started writing: a
    // direct save would leave a truncated file in place of the original.
    EXPECT_FALSE(img.SaveImage(FIF_JP2, existing));
    // One line for each of the seven failed calls, in call order. The last four all name keep.tif,
    // whose content must still be the original afterwards.
    EXPECT_EQ(log.lines(), QStringList({failure(missing), failure(onDir), failure(missing), failure(existing),
                                        failure(existing), failure(existing), failure(existing)}));
    EXPECT_TRUE(log.boxes().isEmpty());

    EXPECT_EQ(readAll(existing), QByteArray("original"));
    EXPECT_TRUE(QFileInfo(onDir).isDir());
    // Neither the folder nor the subdirectory used as a target may contain anything new, so a
    // temporary file has to be removed on failure too.
    EXPECT_EQ(entries(), QStringList({QStringLiteral("keep.tif"), QStringLiteral("sub")}));
    EXPECT_TRUE(QDir(onDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// Uses TEST instead of the fixture, because the fixture would fill the image with pixels.
TEST(SavingEmpty, AnImageWithoutPixelsReportsTheConversion)
{
    QTemporaryDir dir;
    SavingImage empty;
    oitest::LogCapture log;
    const QString p = dir.filePath(QStringLiteral("e.jpg"));
    EXPECT_EQ(empty.SaveJPEGImage(p, 90, true, false, false), -1);
    EXPECT_FALSE(empty.SaveTIFFImage(p, 0, 1));
    EXPECT_FALSE(empty.SaveTIFFImage(p, 0, 3));
    EXPECT_FALSE(empty.SaveTIFFImage(p, 0, 4));
    // Float RGB needs no conversion, so this save adds no conversion message, only the general
    // failure line.
    EXPECT_FALSE(empty.SaveTIFFImage(p, 0, 2));
    const QString fail = QStringLiteral("ERROR: Could not save file: ") + p + QLatin1Char('.');
    // Five boxes: four conversion messages, plus the failure message that only the JPEG saver
    // shows as a box. The log has the failure line for all five saves.
    EXPECT_EQ(log.boxes(), QStringList({QStringLiteral("ERROR: Could not convert to 24-bit for saving."), fail,
                                        QStringLiteral("ERROR: Could not convert to 48-bit for saving."),
                                        QStringLiteral("ERROR: Could not convert to 16-bit grayscale for saving."),
                                        QStringLiteral("ERROR: Could not convert to 32-bit grayscale for saving.")}));
    EXPECT_EQ(log.lines().count(fail), 5);
    EXPECT_FALSE(QFileInfo::exists(p));
}

// --- batch saving ---------------------------------------------------------

TEST_F(Saving, BatchSavingMapsTheChoices)
{
    const QString folder = dir.path();
    oitest::LogCapture log;
    EXPECT_EQ(SaveBatchImage(img, folder, QStringLiteral("a.jpg"), BFT_JPG, BFC_DEFAULT, 85, BFB_24), 0);
    EXPECT_TRUE(readAll(path("a.jpg")).contains(QByteArray("\xFF\xC2", 2))) << "batch JPEGs are progressive";
    EXPECT_EQ(SaveBatchImage(img, folder, QStringLiteral("a.tif"), BFT_TIFF, BFC_DEFLATE, 0, BFB_96), 0);
    EXPECT_EQ(tiffTag(readAll(path("a.tif")), 259), 32946);
    // The best speed choice has no TIFF counterpart here, and the file comes out uncompressed (tag
    // value 1).
    EXPECT_EQ(SaveBatchImage(img, folder, QStringLiteral("g.tif"), BFT_TIFF, BFC_BESTSPEED, 0, BFB_16G), 0);
    EXPECT_EQ(tiffTag(readAll(path("g.tif")), 259), 1);
    EXPECT_EQ(SaveBatchImage(img, folder, QStringLiteral("a.png"), BFT_PNG, BFC_NONE, 0, BFB_48), 0);
    // PNG offers neither PackBits nor float pixels, so this pair falls back to the default level
    // and 24-bit.
    EXPECT_EQ(SaveBatchImage(img, folder, QStringLiteral("b.png"), BFT_PNG, BFC_PACKBITS, 0, BFB_96), 0);
    {
        Loaded tif(path("a.tif")), g(path("g.tif")), png(path("a.png")), png24(path("b.png"));
        EXPECT_EQ(FreeImage_GetImageType(tif.bmp), FIT_RGBF);
        EXPECT_EQ(FreeImage_GetImageType(g.bmp), FIT_UINT16);
        EXPECT_EQ(FreeImage_GetImageType(png.bmp), FIT_RGB16);
        EXPECT_EQ(FreeImage_GetBPP(png24.bmp), 24u);
    }
    EXPECT_EQ(pngZlibLevel(readAll(path("b.png"))), 2);
    EXPECT_TRUE(log.lines().isEmpty());

    // An existing file is left alone.
    const QByteArray jpg = readAll(path("a.jpg"));
    SavingImage other;
    ASSERT_TRUE(other.NewImage(5, 5));
    // The call returns 0 although nothing is written. A different size and quality are used so
    // that an overwrite would change the bytes.
    EXPECT_EQ(SaveBatchImage(other, folder, QStringLiteral("a.jpg"), BFT_JPG, BFC_DEFAULT, 10, BFB_24), 0);
    EXPECT_EQ(readAll(path("a.jpg")), jpg);
    EXPECT_TRUE(log.lines().isEmpty());

    // There is no FITS writer: nothing written, and not counted as saved.
    EXPECT_EQ(SaveBatchImage(img, folder, QStringLiteral("a.fits"), BFT_FITS, BFC_NONE, 0, BFB_96), -1);
    EXPECT_FALSE(QFileInfo::exists(path("a.fits")));
    EXPECT_EQ(log.lines(), QStringList({QStringLiteral("ERROR: Could not save file: ") + path("a.fits") + QLatin1Char('.')}));

    // A failed save counts as a failure.
    log.clear();
    // The missing folder is not created on demand: the save fails, and the final listing does not
    // contain it.
    EXPECT_EQ(SaveBatchImage(img, dir.filePath(QStringLiteral("missing")), QStringLiteral("x.png"), BFT_PNG, BFC_NONE, 0, BFB_24), -1);
    EXPECT_EQ(SaveBatchImage(img, dir.filePath(QStringLiteral("missing")), QStringLiteral("x.jpg"), BFT_JPG, BFC_NONE, 80, BFB_24), -1);
    EXPECT_EQ(log.lines().size(), 2);
    EXPECT_EQ(entries(), QStringList({QStringLiteral("a.jpg"), QStringLiteral("a.png"), QStringLiteral("a.tif"),
                                      QStringLiteral("b.png"), QStringLiteral("g.tif")}));
}

TEST_F(Saving, BatchSavingRefusesNamesOutsideItsFolder)
{
    // The target is a subfolder, so a file escaping through "../x.jpg" would land in the fixture's
    // own folder, where entries() would find it.
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    const QString out = dir.filePath(QStringLiteral("out"));
    oitest::LogCapture log;
    // Covers a parent path, an absolute path, a subfolder, the two dot names, an empty name and an
    // embedded null character, at which a C string would end and leave just "x".
    const QString names[] = {QStringLiteral("../x.jpg"), dir.filePath(QStringLiteral("abs.jpg")), QStringLiteral("a/b.jpg"),
                             QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("x") + QChar(0) + QStringLiteral(".jpg")};
    for (const QString &n : names)
        EXPECT_EQ(SaveBatchImage(img, out, n, BFT_JPG, BFC_DEFAULT, 80, BFB_24), -1) << n.toStdString();
    EXPECT_EQ(SaveBatchImage(img, QString(), QStringLiteral("x.jpg"), BFT_JPG, BFC_DEFAULT, 80, BFB_24), -1);
    // Seven refused names plus the empty folder make eight lines, one for each refusal.
    EXPECT_EQ(log.lines().size(), 8);
    EXPECT_EQ(entries(), QStringList({QStringLiteral("out")}));
    EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // With an empty folder a relative name could resolve against the current directory, so that
    // place is checked as well.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("x.jpg"))));
    // A backslash is an ordinary character of a file name here.
    EXPECT_EQ(SaveBatchImage(img, out, QStringLiteral("a\\b.jpg"), BFT_JPG, BFC_DEFAULT, 80, BFB_24), 0);
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/a\\b.jpg")));
}

TEST_F(Saving, BatchNamesThenSaves)
{
    // The naming and the saving together: moon_1.tif, moon_1(1).tif, moon_1(2).tif.
    const QDateTime now(QDate(2025, 1, 3), QTime(10, 0, 0, 5));
    QStringList made;
    for (int i = 0; i < 3; ++i) {
        // Each name must be saved before the next is made, since the suffix depends on the files
        // already there. Otherwise the same name would come back, and SaveBatchImage would leave
        // the existing file alone and still return 0. Index 0 appears as 1 in the name.
        const QString name = MakeBatchFileName(dir.path(), QStringLiteral("/in/moon.tif"), 0, kW, kH, 96,
                                               QStringLiteral("$O_$C"), QStringLiteral(".tif"), now);
        made << name;
        ASSERT_EQ(SaveBatchImage(img, dir.path(), name, BFT_TIFF, BFC_NONE, 0, BFB_48), 0);
    }
    EXPECT_EQ(made, QStringList({QStringLiteral("moon_1.tif"), QStringLiteral("moon_1(1).tif"), QStringLiteral("moon_1(2).tif")}));
    // The listing order differs from the creation order because "(" sorts before ".".
    EXPECT_EQ(entries(), QStringList({QStringLiteral("moon_1(1).tif"), QStringLiteral("moon_1(2).tif"), QStringLiteral("moon_1.tif")}));
}

} // namespace
