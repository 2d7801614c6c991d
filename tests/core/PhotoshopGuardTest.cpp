// What the image library's Photoshop reader is shown through the guard: the
// file's bytes with the number of each hidden resource replaced, whatever
// pieces the reader reads them in, and so the same bitmap as the reader
// gives for those bytes held whole in memory.
#include "common/PhotoshopWriter.h"
#include "common/TestSupport.h"
#include "core/DecoderGuards.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using oitest::PhotoshopFile;

namespace {

// The rule written out plainly: every hidden offset looked at for every
// byte of the range.
void hideEveryOffset(const std::vector<int64_t> &hidden, int64_t from, uint8_t *bytes, int64_t count)
{
    for (const int64_t at : hidden)
        for (int k = 0; k < 2; ++k)
            if (at + k >= from && at + k < from + count)
                bytes[at + k - from] = k == 0 ? 0x7f : 0xff;
}

// The Photoshop seed inputs of the fuzz target, read from the repository.
std::vector<std::pair<QString, QByteArray>> photoshopFixtures()
{
    const QDir dir(QStringLiteral(OI_TEST_DATA_DIR "/../fuzz/corpus/psd_guard"));
    std::vector<std::pair<QString, QByteArray>> files;
    for (const QString &name : dir.entryList({QStringLiteral("*.psd")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        files.emplace_back(name, f.readAll());
    }
    return files;
}

// The file with `blocks` put first in its image-resource section.
QByteArray withResourcesFirst(const QByteArray &file, const QByteArray &blocks)
{
    const auto be32 = [&](int at) {
        return (uint32_t(uint8_t(file[at])) << 24) | (uint32_t(uint8_t(file[at + 1])) << 16)
               | (uint32_t(uint8_t(file[at + 2])) << 8) | uint32_t(uint8_t(file[at + 3]));
    };
    const int lengthAt = 26 + 4 + int(be32(26));
    QByteArray out = file.left(lengthAt);
    PhotoshopFile::put(out, be32(lengthAt) + uint64_t(blocks.size()), 4);
    return out + blocks + file.mid(lengthAt + 4);
}

// Loads the bytes through the image library's own memory stream.
FIBITMAP *loadFromMemory(QByteArray bytes, int flags)
{
    FIMEMORY *m = FreeImage_OpenMemory(reinterpret_cast<BYTE *>(bytes.data()), DWORD(bytes.size()));
    FIBITMAP *b = FreeImage_LoadFromMemory(FIF_PSD, m, flags);
    FreeImage_CloseMemory(m);
    return b;
}

// Type, size, depth, palette, resolution, colour profile, metadata counts
// and every pixel bit.
void expectSameBitmap(FIBITMAP *a, FIBITMAP *b)
{
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a)
        return;
    EXPECT_EQ(FreeImage_HasPixels(a), FreeImage_HasPixels(b));
    ASSERT_EQ(FreeImage_GetImageType(a), FreeImage_GetImageType(b));
    ASSERT_EQ(FreeImage_GetWidth(a), FreeImage_GetWidth(b));
    ASSERT_EQ(FreeImage_GetHeight(a), FreeImage_GetHeight(b));
    ASSERT_EQ(FreeImage_GetBPP(a), FreeImage_GetBPP(b));
    ASSERT_EQ(FreeImage_GetColorsUsed(a), FreeImage_GetColorsUsed(b));
    EXPECT_EQ(FreeImage_GetColorType(a), FreeImage_GetColorType(b));
    EXPECT_EQ(FreeImage_GetDotsPerMeterX(a), FreeImage_GetDotsPerMeterX(b));
    EXPECT_EQ(FreeImage_GetDotsPerMeterY(a), FreeImage_GetDotsPerMeterY(b));
    if (FreeImage_GetColorsUsed(a) > 0) {
        EXPECT_EQ(std::memcmp(FreeImage_GetPalette(a), FreeImage_GetPalette(b),
                              FreeImage_GetColorsUsed(a) * sizeof(RGBQUAD)), 0);
    }
    const FIICCPROFILE *pa = FreeImage_GetICCProfile(a), *pb = FreeImage_GetICCProfile(b);
    ASSERT_EQ(pa->size, pb->size);
    if (pa->size > 0) {
        EXPECT_EQ(std::memcmp(pa->data, pb->data, pa->size), 0);
    }
    for (FREE_IMAGE_MDMODEL model : {FIMD_COMMENTS, FIMD_EXIF_MAIN, FIMD_EXIF_EXIF, FIMD_IPTC, FIMD_XMP})
        EXPECT_EQ(FreeImage_GetMetadataCount(model, a), FreeImage_GetMetadataCount(model, b)) << model;
    if (!FreeImage_HasPixels(a))
        return;
    const size_t rowBytes = (size_t(FreeImage_GetWidth(a)) * FreeImage_GetBPP(a) + 7) / 8;
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
        ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(a, y), FreeImage_GetScanLine(b, y), rowBytes), 0) << "row " << y;
}

} // namespace

// Reads starting and ending anywhere, a hidden number split between two
// reads among them, with and without the cursor, against the rule written
// out plainly.
TEST(PhotoshopGuard, ReadsOfAnyRangeHideWhatTheWholeFileHides)
{
    std::vector<uint8_t> file(96);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t(i * 37 + 11);
    // The first bytes, neighbours, odd offsets and the last two bytes.
    const std::vector<int64_t> hidden = {0, 13, 15, 40, 41 + 12, 77, 94};
    for (int64_t from = 0; from <= int64_t(file.size()); ++from)
        for (int64_t count = 0; from + count <= int64_t(file.size()); ++count) {
            std::vector<uint8_t> got(file.begin() + from, file.begin() + from + count), want = got;
            oi::hideResourceNumbers(hidden, from, got.data(), count);
            hideEveryOffset(hidden, from, want.data(), count);
            ASSERT_EQ(got, want) << "from " << from << " count " << count;
        }
    // Reads in pieces of every size, front to back, with the cursor carried
    // from one to the next.
    std::vector<uint8_t> want(file);
    hideEveryOffset(hidden, 0, want.data(), int64_t(want.size()));
    for (int64_t piece = 1; piece <= int64_t(file.size()); ++piece) {
        std::vector<uint8_t> got(file);
        size_t cursor = 0;
        for (int64_t from = 0; from < int64_t(got.size()); from += piece)
            oi::hideResourceNumbers(hidden, from, got.data() + from, std::min<int64_t>(piece, int64_t(got.size()) - from),
                                    &cursor);
        ASSERT_EQ(got, want) << "pieces of " << piece;
    }
    // A larger file of many offsets, read mostly forward a little at a time
    // with jumps either way now and then, so the cursor gallops far.
    std::mt19937 rng(35);
    std::vector<uint8_t> large(60000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = uint8_t(rng());
    std::vector<int64_t> many;
    for (int64_t at = int64_t(rng() % 3); at + 2 <= int64_t(large.size()); at += 2 + int64_t(rng() % 30))
        many.push_back(at);
    std::vector<uint8_t> largeWant(large);
    hideEveryOffset(many, 0, largeWant.data(), int64_t(largeWant.size()));
    size_t cursor = 0;
    int64_t from = 0;
    for (int i = 0; i < 40000; ++i) {
        const unsigned kind = rng() % 16;
        if (kind == 0)
            from = int64_t(rng() % large.size()); // anywhere
        else if (kind == 1)
            from = std::max<int64_t>(0, from - int64_t(rng() % 64)); // a little back
        const int64_t count = std::min<int64_t>(int64_t(rng() % 9), int64_t(large.size()) - from);
        std::vector<uint8_t> got(large.begin() + from, large.begin() + from + count);
        oi::hideResourceNumbers(many, from, got.data(), count, &cursor);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), largeWant.begin() + from)) << "from " << from << " count " << count;
        from = from + count < int64_t(large.size()) ? from + count : 0;
    }
    // No offsets, and a range far past the last.
    std::vector<uint8_t> got(file);
    oi::hideResourceNumbers({}, 0, got.data(), int64_t(got.size()));
    cursor = 0;
    oi::hideResourceNumbers(hidden, 1000, got.data(), int64_t(got.size()), &cursor);
    EXPECT_EQ(got, file);
}

// The guarded load of each Photoshop fixture, as it is and with hidden
// blocks put first (a few with content, and thousands of empty ones), gives
// the bitmap the reader gives for the whole file with those numbers replaced,
// header only and with pixels.
TEST(PhotoshopGuard, GuardedLoadsAreBitIdenticalOnTheFixtures)
{
    const auto fixtures = photoshopFixtures();
    ASSERT_GE(fixtures.size(), 7u);
    const QByteArray some = PhotoshopFile::resource(1028, QByteArray(40, char(0x1c)))
                            + PhotoshopFile::resource(1058, QByteArray(31, char(0xff)))
                            + PhotoshopFile::resource(1005, QByteArray(16, '\0'))
                            + PhotoshopFile::resource(1036, QByteArray("\0\0\0\1", 4));
    QByteArray many;
    const int ids[] = {1028, 1033, 1036, 1058, 1059};
    for (int i = 0; i < 5000; ++i)
        many += PhotoshopFile::resource(ids[i % 5], {});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("guarded.psd"));
    int withHidden = 0;
    for (const auto &[name, bytes] : fixtures)
        for (const QByteArray &extra : {QByteArray(), some, many}) {
            SCOPED_TRACE(name.toStdString() + " with " + std::to_string(extra.size()) + " bytes of resources first");
            const QByteArray file = extra.isEmpty() ? bytes : withResourcesFirst(bytes, extra);
            std::vector<int64_t> hidden;
            ASSERT_TRUE(oi::photoshopDataSafe(reinterpret_cast<const uint8_t *>(file.constData()), file.size(), &hidden));
            if (extra == many) {
                EXPECT_EQ(hidden.size(), 5000u);
            }
            withHidden += hidden.empty() ? 0 : 1;
            QByteArray shown = file;
            hideEveryOffset(hidden, 0, reinterpret_cast<uint8_t *>(shown.data()), shown.size());
            oitest::writeBytes(path, file);
            for (int flags : {FIF_LOAD_NOPIXELS, 0}) {
                FIBITMAP *got = oi::loadGuarded(FIF_PSD, path, flags);
                FIBITMAP *want = loadFromMemory(shown, flags);
                ASSERT_NE(want, nullptr);
                expectSameBitmap(got, want);
                FreeImage_Unload(got);
                FreeImage_Unload(want);
            }
        }
    EXPECT_GE(withHidden, 14);
}
