// Damaged Photoshop and OpenEXR files: the guard in front of the image
// library's Photoshop reader, the OpenEXR reader on OpenEXR's own stream, and
// the container refusing what neither can read, never crashing or hanging.
#include "common/PhotoshopWriter.h"
#include "common/TestSupport.h"
#include "core/DecoderGuards.h"
#include "core/EXRReader.h"
#include "core/FImage.h"
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineOutputFile.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfTiledRgbaFile.h>
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <random>

using oitest::PhotoshopFile;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

bool guardTakes(const QByteArray &b)
{
    return oi::photoshopDataSafe(reinterpret_cast<const uint8_t *>(b.constData()), b.size());
}

// Opens into a fresh container; the pixel at (x, y) as read.
struct Opened {
    int rc = -1;
    int width = 0, height = 0;
    TRGB96Pixel at(int x, int y) const { return image->GetPixelRGB96(x, y); }
    std::shared_ptr<TFImage> image = std::make_shared<TFImage>();
};
Opened openNoDisplay(const QString &path)
{
    Opened o;
    o.rc = o.image->OpenFileNoDisplay(path);
    o.width = o.image->Width();
    o.height = o.image->Height();
    return o;
}

// Two bitmaps of the image library hold the same type, size and bits.
void expectSameBitmap(FIBITMAP *a, FIBITMAP *b, const char *what)
{
    ASSERT_NE(a, nullptr) << what;
    ASSERT_NE(b, nullptr) << what;
    ASSERT_EQ(FreeImage_GetImageType(a), FreeImage_GetImageType(b)) << what;
    ASSERT_EQ(FreeImage_GetWidth(a), FreeImage_GetWidth(b)) << what;
    ASSERT_EQ(FreeImage_GetHeight(a), FreeImage_GetHeight(b)) << what;
    const size_t rowBytes = size_t(FreeImage_GetWidth(a)) * FreeImage_GetBPP(a) / 8;
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
        ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(a, y), FreeImage_GetScanLine(b, y), rowBytes), 0)
            << what << " row " << y;
}

class DamagedFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // OpenFile refuses the file with the damaged box and keeps the image.
    void expectRefusedWithTheDamagedBox(const QString &file)
    {
        TFImage image;
        ASSERT_TRUE(image.NewImage(3, 2));
        EXPECT_EQ(image.OpenFile(file), -1);
        EXPECT_EQ(log.boxes(), QStringList{QStringLiteral("Could not open ") + file
                                           + QStringLiteral(": the file is damaged or incomplete.")});
        EXPECT_EQ(image.Width(), 3);
    }
    oitest::LogCapture log;
    QTemporaryDir dir;
};

} // namespace

// One run-length row against the number of bytes it must give.
TEST(PhotoshopRows, ARowIsTakenOnlyWhenItsPacketsGiveExactlyTheRow)
{
    struct Case { const char *what; std::vector<uint8_t> row; int rowBytes; bool taken; };
    const Case cases[] = {
        {"one literal packet", {0x02, 1, 2, 3}, 3, true},
        {"one run", {0xfe, 9}, 3, true},
        {"literal then run", {0x00, 1, 0xff, 2}, 3, true},
        {"a no-op packet counts for nothing", {0x80, 0x00, 5}, 1, true},
        {"a 128-byte literal", [] { std::vector<uint8_t> r(129, 4); r[0] = 0x7f; return r; }(), 128, true},
        {"a 128-byte run", {0x81, 7}, 128, true},
        {"ends early", {0x01, 1, 2}, 3, false},
        {"ends early after a run", {0xff, 1}, 3, false},
        {"empty row", {}, 3, false},
        {"literal runs past the byte count", {0x05, 1, 2}, 6, false},
        {"run without its value byte", {0xfe}, 3, false},
        {"literal overflows the width", {0x03, 1, 2, 3, 4}, 3, false},
        {"run overflows the width", {0xfd, 1}, 3, false},
        {"packets after the row is full", {0x00, 1, 0x00, 2}, 1, false},
        {"the reported file's row", {0x34}, 5904, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(oi::psdRowDecodesExactly(c.row.data(), int64_t(c.row.size()), c.rowBytes), c.taken) << c.what;
}

// 1, 3, 4 and 56 channels, 1, 8, 16 and 32 bits, one pixel and 30000 pixels
// wide, raw and run-length: what the guard takes opens with the values the
// file holds; 32-bit run-length rows, which the reader does not read, are
// refused.
TEST_F(DamagedFiles, PhotoshopFilesOfEveryShapeOpenOrAreRefused)
{
    int opened = 0;
    for (int channels : {1, 3, 4, 56})
        for (int depth : {1, 8, 16, 32})
            for (int width : {1, 30000})
                for (int compression : {0, 1}) {
                    if (depth == 1 && channels != 1)
                        continue; // bitmap mode has one channel
                    PhotoshopFile f;
                    f.channels = channels;
                    f.depth = depth;
                    f.width = width;
                    f.height = 2;
                    f.compression = compression;
                    f.mode = depth == 1 ? 0 : channels == 1 ? 1 : channels == 56 ? 7 : 3;
                    // Small values that stay finite as 32-bit floats.
                    f.sample = [depth](int c, int x, int y) {
                        const uint32_t v = uint32_t(c * 50 + (x % 97) * 2 + y * 3) % 200;
                        return depth == 32 ? uint32_t(0x3c000000u + (v << 16)) : v;
                    };
                    const QByteArray bytes = f.bytes();
                    const std::string what = std::to_string(channels) + " channels, " + std::to_string(depth)
                                             + " bits, width " + std::to_string(width)
                                             + (compression ? ", run-length" : ", raw");
                    const bool expected = !(compression == 1 && depth == 32);
                    EXPECT_EQ(guardTakes(bytes), expected) << what;
                    oitest::writeBytes(path("shape.psd"), bytes);
                    const Opened o = openNoDisplay(path("shape.psd"));
                    if (!expected) {
                        EXPECT_EQ(o.rc, -1) << what;
                        continue;
                    }
                    ASSERT_EQ(o.rc, 0) << what;
                    ++opened;
                    EXPECT_EQ(o.width, width) << what;
                    EXPECT_EQ(o.height, 2) << what;
                    if (channels == 3 && depth == 8) {
                        // The reader's rows read back: (x, y) of channel c.
                        for (int x : {0, width - 1}) {
                            EXPECT_FLOAT_EQ(o.at(x, 1).Red, float(f.sample(0, x, 1)) / 255.0f) << what;
                            EXPECT_FLOAT_EQ(o.at(x, 1).Green, float(f.sample(1, x, 1)) / 255.0f) << what;
                            EXPECT_FLOAT_EQ(o.at(x, 0).Blue, float(f.sample(2, x, 0)) / 255.0f) << what;
                        }
                    }
                    if (channels == 3 && depth == 16)
                        EXPECT_NEAR(o.at(width - 1, 1).Green, float(f.sample(1, width - 1, 1)) / 65535.0f, 1e-6f) << what;
                }
    EXPECT_GT(opened, 20);
}

// Each row of a sound file cut one byte short or given one byte more in the
// count table, or its first packet lengthened: refused, and the image library
// never sees it.
TEST_F(DamagedFiles, PhotoshopRowsThatEndEarlyRunLongOrOverflowAreRefused)
{
    PhotoshopFile f;
    f.width = 9;
    f.height = 2;
    f.sample = [](int c, int x, int y) { return uint32_t(x < 4 ? 7 : 10 + c + x + y); }; // a run, then a literal
    const QByteArray sound = f.bytes();
    ASSERT_TRUE(guardTakes(sound));
    const int rows = f.channels * f.height;
    const int table = sound.size() - rows * 2 - [&] {
        int n = 0;
        for (int c = 0; c < f.channels; ++c)
            for (int y = 0; y < f.height; ++y)
                n += PhotoshopFile::pack(f.row(c, y)).size();
        return n;
    }();
    for (int r = 0; r < rows; ++r)
        for (int change : {-1, +1}) {
            QByteArray b = sound;
            const int at = table + 2 * r + 1;
            b[at] = char(quint8(b[at]) + change);
            EXPECT_FALSE(guardTakes(b)) << "row " << r << " count " << change;
            oitest::writeBytes(path("rows.psd"), b);
            EXPECT_EQ(openNoDisplay(path("rows.psd")).rc, -1) << "row " << r << " count " << change;
        }
    // The first packet of the first row is a run of four: one more overflows.
    QByteArray b = sound;
    const int first = table + rows * 2;
    ASSERT_EQ(quint8(b[first]), 257 - 4);
    b[first] = char(257 - 5);
    EXPECT_FALSE(guardTakes(b));
    // Zip-compressed image data is not read: refused.
    for (int zip : {2, 3}) {
        QByteArray z = sound;
        z[table - 1] = char(zip);
        EXPECT_FALSE(guardTakes(z)) << zip;
    }
}

TEST_F(DamagedFiles, TheReportedPhotoshopFileIsRefusedWithTheDamagedBox)
{
    const QString file = oitest::testData(QStringLiteral("damaged_rle.psd"));
    EXPECT_FALSE(guardTakes(readFile(file)));
    expectRefusedWithTheDamagedBox(file);
}

// Thumbnail, Exif and IPTC blocks go to readers the guard cannot vouch for:
// the reader is shown them as blocks to skip, so even a thumbnail block that
// would send it back to its own start (a hang) opens. Blocks the reader reads
// at a fixed size must have it; blocks must fill their section.
TEST_F(DamagedFiles, PhotoshopResourceBlocks)
{
    struct Case { const char *what; QByteArray resources; bool opens; };
    const QByteArray shortThumbnail = PhotoshopFile::resource(1036, QByteArray("\0\0\0\1", 4));
    const QByteArray garbageExif = PhotoshopFile::resource(1058, QByteArray(40, char(0xff)));
    const QByteArray garbageIptc = PhotoshopFile::resource(1028, QByteArray(40, char(0x1c)));
    const QByteArray rawThumbnail = PhotoshopFile::resource(
        1033, QByteArray::fromHex("00000000" "7fffffff" "7fffffff" "00000001" "00000000" "00000000" "0018" "0001"));
    const QByteArray resolution = PhotoshopFile::resource(1005, QByteArray(16, '\0'));
    const Case cases[] = {
        {"no resources", {}, true},
        {"a resolution block", resolution, true},
        {"a thumbnail block shorter than its header", shortThumbnail, true},
        {"a raw thumbnail of absurd size", rawThumbnail, true},
        {"damaged Exif and IPTC", garbageExif + garbageIptc + resolution, true},
        {"a resolution block of the wrong size", PhotoshopFile::resource(1005, QByteArray(6, '\0')), false},
        {"a block that is not 8BIM", QByteArray("8B64") + resolution.mid(4), false},
        {"a block running past its section", resolution.left(resolution.size() - 2), false},
    };
    for (const Case &c : cases) {
        PhotoshopFile f;
        f.resources = c.resources;
        const QByteArray bytes = f.bytes();
        EXPECT_EQ(guardTakes(bytes), c.opens) << c.what;
        oitest::writeBytes(path("res.psd"), bytes);
        const Opened o = openNoDisplay(path("res.psd"));
        EXPECT_EQ(o.rc, c.opens ? 0 : -1) << c.what;
        if (o.rc == 0)
            EXPECT_FLOAT_EQ(o.at(3, 2).Blue, float(f.sample(2, 3, 2)) / 255.0f) << c.what;
    }
}

namespace {

// A w x h float bitmap of the given type with values below 0, inside 0..1
// and above 1.
FIBITMAP *floatBitmap(FREE_IMAGE_TYPE type, int w, int h)
{
    FIBITMAP *b = FreeImage_AllocateT(type, w, h);
    const int per = type == FIT_FLOAT ? 1 : type == FIT_RGBF ? 3 : 4;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> v(-0.5f, 3.0f);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<float *>(FreeImage_GetScanLine(b, y));
        for (int i = 0; i < w * per; ++i)
            row[i] = v(rng);
    }
    return b;
}

} // namespace

// What OpenEXR's own reader gives is, bit for bit, what the image library's
// reader gave: on files the program writes and files the image library
// writes, half and float, with and without alpha, grey, and each
// compression.
TEST_F(DamagedFiles, EXRFilesReadAsTheImageLibraryReadThem)
{
    TFImage photo;
    ASSERT_TRUE(photo.NewImage(13, 7));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            photo.SetPixelRGB96(x, y, TRGB96Pixel{x / 12.0f, y / 3.0f, 0.25f});
    ASSERT_TRUE(photo.SaveImage(FIF_EXR, path("program.exr")));
    struct Case { const char *name; FREE_IMAGE_TYPE type; int flags; };
    const Case cases[] = {
        {"rgb_half.exr", FIT_RGBF, 0},          {"rgb_float.exr", FIT_RGBF, EXR_FLOAT},
        {"rgba_half.exr", FIT_RGBAF, 0},        {"rgba_float.exr", FIT_RGBAF, EXR_FLOAT},
        {"grey.exr", FIT_FLOAT, EXR_FLOAT},     {"rgb_none.exr", FIT_RGBF, EXR_NONE},
        {"rgb_zip.exr", FIT_RGBF, EXR_ZIP},     {"rgb_pxr24.exr", FIT_RGBF, EXR_PXR24},
        {"rgba_b44.exr", FIT_RGBAF, EXR_B44},
    };
    QStringList files{path("program.exr")};
    for (const Case &c : cases) {
        FIBITMAP *b = floatBitmap(c.type, 37, 21);
        ASSERT_TRUE(FreeImage_Save(FIF_EXR, b, QFile::encodeName(path(c.name)).constData(), c.flags)) << c.name;
        FreeImage_Unload(b);
        files << path(c.name);
    }
    for (const QString &file : files) {
        const QByteArray name = QFile::encodeName(file);
        FIBITMAP *before = FreeImage_Load(FIF_EXR, name.constData(), 0);
        FIBITMAP *now = oi::loadEXR(file, 0);
        expectSameBitmap(before, now, name.constData());
        FIBITMAP *header = oi::loadEXR(file, FIF_LOAD_NOPIXELS);
        ASSERT_NE(header, nullptr);
        EXPECT_FALSE(FreeImage_HasPixels(header));
        EXPECT_EQ(FreeImage_GetWidth(header), FreeImage_GetWidth(before));
        FreeImage_Unload(header);
        FreeImage_Unload(before);
        FreeImage_Unload(now);
    }
    // Through the container: the program's own file opens as before, scaled
    // by its largest value (2).
    const Opened o = openNoDisplay(path("program.exr"));
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.width, 13);
    EXPECT_NEAR(o.at(6, 3).Red, 0.25f, 1e-3f);
}

// A data window away from the origin, tiles, several parts, deep data:
// read or refused, never a hang.
TEST_F(DamagedFiles, EXRTiledMultiPartAndDeepFiles)
{
    const int w = 19, h = 11;
    std::vector<Imf::Rgba> pixels(size_t(w) * h);
    for (int i = 0; i < w * h; ++i)
        pixels[size_t(i)] = Imf::Rgba(float(i % w) / w, float(i / w) / h, 0.5f, 1.0f);
    {
        Imf::TiledRgbaOutputFile out(QFile::encodeName(path("tiled.exr")).constData(), w, h, 8, 8, Imf::ONE_LEVEL);
        out.setFrameBuffer(pixels.data(), 1, w);
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    }
    FIBITMAP *before = FreeImage_Load(FIF_EXR, QFile::encodeName(path("tiled.exr")).constData(), 0);
    FIBITMAP *now = oi::loadEXR(path("tiled.exr"), 0);
    expectSameBitmap(before, now, "tiled");
    FreeImage_Unload(before);
    FreeImage_Unload(now);

    {
        // Two parts: the first is what a single-part reader sees.
        std::vector<Imf::Header> headers(2, Imf::Header(w, h));
        for (int p = 0; p < 2; ++p) {
            headers[p].setName("part" + std::to_string(p));
            headers[p].setType(Imf::SCANLINEIMAGE);
            for (const char *c : {"R", "G", "B"})
                headers[p].channels().insert(c, Imf::Channel(Imf::FLOAT));
        }
        Imf::MultiPartOutputFile out(QFile::encodeName(path("parts.exr")).constData(), headers.data(), 2);
        std::vector<float> plane(size_t(w) * h, 0.75f);
        for (int p = 0; p < 2; ++p) {
            Imf::OutputPart part(out, p);
            Imf::FrameBuffer fb;
            for (const char *c : {"R", "G", "B"})
                fb.insert(c, Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(plane.data()), sizeof(float),
                                        sizeof(float) * w));
            part.setFrameBuffer(fb);
            part.writePixels(h);
        }
    }
    FIBITMAP *parts = oi::loadEXR(path("parts.exr"), 0);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(FreeImage_GetImageType(parts), FIT_RGBF);
    EXPECT_FLOAT_EQ(reinterpret_cast<FIRGBF *>(FreeImage_GetScanLine(parts, 0))[3].green, 0.75f);
    FreeImage_Unload(parts);

    {
        Imf::Header header(w, h);
        header.setType(Imf::DEEPSCANLINE);
        header.compression() = Imf::ZIPS_COMPRESSION;
        header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
        Imf::DeepScanLineOutputFile out(QFile::encodeName(path("deep.exr")).constData(), header);
        std::vector<unsigned> counts(size_t(w) * h, 0);
        std::vector<float *> ptrs(size_t(w) * h, nullptr);
        Imf::DeepFrameBuffer fb;
        fb.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char *>(counts.data()), sizeof(unsigned),
                                             sizeof(unsigned) * w));
        fb.insert("Z", Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char *>(ptrs.data()), sizeof(float *),
                                      sizeof(float *) * w, sizeof(float)));
        out.setFrameBuffer(fb);
        out.writePixels(h);
    }
    EXPECT_EQ(oi::loadEXR(path("deep.exr"), 0), nullptr);
    EXPECT_EQ(openNoDisplay(path("deep.exr")).rc, -1);
}

TEST_F(DamagedFiles, TheReportedEXRFileIsRefusedWithTheDamagedBox)
{
    const QString file = oitest::testData(QStringLiteral("damaged_header.exr"));
    // OpenEXR's own stream stops at the end of the file, guard or no guard.
    EXPECT_EQ(oi::loadEXR(file, FIF_LOAD_NOPIXELS), nullptr);
    EXPECT_EQ(oi::loadEXR(file, 0), nullptr);
    expectRefusedWithTheDamagedBox(file);
}

// The OpenEXR header check walks the attributes as OpenEXR reads them: a name
// longer than 31 bytes in a file that does not declare long names would put
// OpenEXR out of step with the file (and have it take memory for a byte count
// read from the middle of a value).
TEST(EXRHeaderCheck, AttributesAreWalkedAsOpenEXRReadsThem)
{
    auto attribute = [](const QByteArray &name, const QByteArray &type, const QByteArray &value) {
        QByteArray b = name + '\0' + type + '\0';
        for (int i = 0; i < 4; ++i)
            b.append(char((value.size() >> (8 * i)) & 0xff));
        return b + value;
    };
    auto file = [](char flags, const QByteArray &attributes) {
        return QByteArray("\x76\x2f\x31\x01\x02", 5) + flags + QByteArray(2, '\0') + attributes + '\0';
    };
    const QByteArray shortName = attribute("comments", "string", "made here");
    const QByteArray longName = attribute(QByteArray(40, 'n'), "string", "made here");
    struct Case { const char *what; QByteArray bytes; bool complete; };
    const Case cases[] = {
        {"short names", file(0, shortName), true},
        {"a long name declared", file(0x04, longName), true},
        {"a long name not declared", file(0, longName), false},
        {"a value past the end", file(0, shortName).left(20), false},
        {"no end of the header", file(0, shortName).chopped(1), false},
        {"not OpenEXR", QByteArray("P6\n1 1\n255\n\0\0\0"), false},
        // Values OpenEXR reads at a fixed size or by their own structure.
        {"a float of four bytes", file(0, attribute("pixelAspectRatio", "float", QByteArray(4, '\0'))), true},
        {"a float of eight bytes", file(0, attribute("pixelAspectRatio", "float", QByteArray(8, '\0'))), false},
        {"a channel list", file(0, attribute("channels", "chlist", QByteArray("R\0", 2) + QByteArray(16, '\1') + '\0')),
         true},
        {"a channel list running past its count",
         file(0, attribute("channels", "chlist", QByteArray("R\0", 2) + QByteArray(16, '\1'))), false},
        {"a preview larger than its count",
         file(0, attribute("preview", "preview", QByteArray::fromHex("ffff0000ffff0000") + QByteArray(8, '\0'))),
         false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(oi::exrHeaderComplete(reinterpret_cast<const uint8_t *>(c.bytes.constData()), c.bytes.size()),
                  c.complete)
            << c.what;
}

// Files the program writes, cut at every length: refused until whole.
TEST_F(DamagedFiles, FilesCutAtEveryLengthAreRefused)
{
    TFImage photo;
    ASSERT_TRUE(photo.NewImage(9, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            photo.SetPixelRGB96(x, y, TRGB96Pixel{x / 8.0f, y / 5.0f, (x + y) / 13.0f});
    ASSERT_TRUE(photo.SaveImage(FIF_PSD, path("whole.psd")));
    ASSERT_TRUE(photo.SaveImage(FIF_EXR, path("whole.exr")));
    PhotoshopFile rle;
    oitest::writeBytes(path("whole_rle.psd"), rle.bytes());
    for (const char *name : {"whole.psd", "whole.exr", "whole_rle.psd"}) {
        const QByteArray whole = readFile(path(name));
        const QString cut = path("cut") + QString::fromLatin1(name).right(4);
        for (int len = 0; len < whole.size(); ++len) {
            oitest::writeBytes(cut, whole.left(len));
            ASSERT_EQ(openNoDisplay(cut).rc, -1) << name << " cut to " << len;
        }
        oitest::writeBytes(cut, whole);
        EXPECT_EQ(openNoDisplay(cut).rc, 0) << name;
    }
}

// Random bytes behind a Photoshop or OpenEXR signature, and random changes to
// sound files: no crash, no hang (the sanitizer build checks every read).
TEST_F(DamagedFiles, RandomBytesBehindASignature)
{
    std::mt19937 rng(2026);
    PhotoshopFile f;
    const QByteArray psd = f.bytes();
    TFImage photo;
    ASSERT_TRUE(photo.NewImage(5, 4));
    ASSERT_TRUE(photo.SaveImage(FIF_EXR, path("seed.exr")));
    const QByteArray exr = readFile(path("seed.exr"));
    for (int k = 0; k < 400; ++k) {
        const bool isPsd = k % 2 == 0;
        QByteArray b = isPsd ? QByteArray("8BPS\0\1", 6) : QByteArray("\x76\x2f\x31\x01\x02\0\0\0", 8);
        if (k % 4 < 2) {
            const int n = int(rng() % 400);
            for (int i = 0; i < n; ++i)
                b.append(char(rng()));
        } else {
            b = isPsd ? psd : exr;
            for (int m = 1 + int(rng() % 6); m > 0; --m)
                b[int(rng() % unsigned(b.size()))] = char(rng());
        }
        const QString file = path(isPsd ? "random.psd" : "random.exr");
        oitest::writeBytes(file, b);
        const Opened o = openNoDisplay(file);
        if (o.rc == 0)
            EXPECT_GT(o.width, 0);
    }
}
