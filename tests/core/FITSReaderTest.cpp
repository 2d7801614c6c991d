/*
 * Builds small FITS files in memory, writes them to a temporary directory and checks what the
 * reader makes of them. The table from cases() pairs a function that produces the bytes with the
 * expected return code, message boxes and samples, and one parameterised test loads each entry and
 * compares the resulting FreeImage bitmap. The remaining tests call the detection, keyword,
 * byte-swap and header functions directly. A LogCapture must exist before the call under test,
 * because the expected boxes are read from it afterwards.
 */
#include "common/FitsWriter.h"
#include "common/TestSupport.h"
#include "core/FITS.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <limits>

using oitest::FitsWriter;

namespace {

// The physical value of a 16-bit sample as the reader must store it:
// Round(v x BSCALE + BZERO), half to even, limited to 0..65535.
float phys16(double raw, double bscale = 1.0, double bzero = 0.0)
{
    // nearbyint follows the current rounding mode, which is half to even by default. With BSCALE
    // 0.5 the samples 5 and 7 become 2.5 and 3.5, and so 2 and 4.
    const double p = std::nearbyint(raw * bscale + bzero);
    // With BSCALE 3 the sample -5 gives -15, stored as 0, and 30000 gives 90000, stored as 65535.
    return float(std::min(65535.0, std::max(0.0, p)));
}

// The path is appended in the test body, since the table is built before a temporary directory
// exists.
const QString kOpenBox = QStringLiteral("An error occurred opening FITS file: ");
const QString kDimsBox = QStringLiteral("Only FITS files with 1 or 2 dimensions are supported.");
const QString kTypeBox = QStringLiteral("This FITS file contains a data type which is not currently supported.");
QString keywordBox(const char *k) { return QStringLiteral("An error occurred processing FITS keyword: %1.").arg(QLatin1String(k)); }

// Takes the writer by value and returns the extended one, so the call can sit inside a chain. The
// filler moves the data further into the file without affecting how samples are scaled.
FitsWriter comments(FitsWriter w, int n)
{
    for (int i = 0; i < n; ++i)
        w.card("COMMENT filler card " + std::to_string(i));
    return w;
}

// One row of the table. The file is a function and not a byte array, so the bytes are built while
// the test runs and an EXPECT inside the function is reported against that test. A refused file
// has size 0 x 0 and no rows.
struct FitsCase
{
    const char *name;
    std::function<QByteArray()> file;
    int result;              // 1 or -1
    QStringList boxes;       // "%F" stands for the box naming the file
    int width = 0, height = 0;
    std::vector<float> rows = {}; // values in file order: file row r is scanline r
};

// Without this overload GoogleTest would print the raw bytes of the struct when a case fails. It
// has to stay in the same namespace as FitsCase to be found.
void PrintTo(const FitsCase &c, std::ostream *os) { *os << c.name; }

// Several refusals are about size arithmetic. 32768 x 16384 floats are 2^31 bytes, one more than a
// signed 32-bit count can hold, and 2147483647 squared times 4 exceeds a signed 64-bit count. A
// NAXIS1 of 4294967297 is 2^32 + 1, which would turn into a plausible 1 if cut to 32 bits. The
// truncated file declares 4 x 4 samples and holds 15.
std::vector<FitsCase> cases()
{
    // Captured by value below, because the functions in the table run after this one has returned.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Expected samples are raw x BSCALE + BZERO. BZERO 32768 shifts the signed range -32768..32767
    // to 0..65535, and 2 x 1.5 + 0.25 = 3.25 shows that a D exponent is read like an E. An
    // unreadable BSCALE still loads the file, but with a box and a factor of 1.
    return {
        {"unsigned 16-bit (BZERO 32768)",
         [] { return FitsWriter().primary(16, 2, 1).value("BSCALE", 1).value("BZERO", 32768).end().int16Data({-32768, 32767}).bytes(); },
         1, {}, 2, 1, {phys16(-32768, 1, 32768), phys16(32767, 1, 32768)}},
        {"float BSCALE 2, BZERO 0.5",
         [] { return FitsWriter().primary(-32, 1, 1).value("BSCALE", "2.0").value("BZERO", "0.5").end().floatData({1.25f}).bytes(); },
         1, {}, 1, 1, {float(1.25 * 2.0 + 0.5)}},
        {"36 cards: data at 2880",
         [] {
             // Five cards from primary(), 30 comments and END make 36 cards of 80 bytes, exactly
             // one 2880-byte record, so the data follows without padding.
             FitsWriter w = comments(FitsWriter().primary(16, 1, 1), 30).end();
             EXPECT_EQ(w.cardCount(), 36);
             QByteArray b = w.int16Data({7}).bytes();
             // Samples are stored high byte first. The explicit length is needed because the text
             // starts with a zero byte, where a C string would end.
             EXPECT_EQ(b.mid(2880, 2), QByteArray("\x00\x07", 2));
             return b;
         },
         1, {}, 1, 1, {7}},
        {"37 cards: data at 5760",
         [] {
             // One card more than a record holds: 37 x 80 = 2960 bytes, which are padded to 5760.
             FitsWriter w = comments(FitsWriter().primary(16, 1, 1), 31).end();
             EXPECT_EQ(w.cardCount(), 37);
             QByteArray b = w.int16Data({9}).bytes();
             EXPECT_EQ(b.mid(5760, 2), QByteArray("\x00\x09", 2));
             return b;
         },
         1, {}, 1, 1, {9}},
        {"901 cards, no 820-card limit",
         [] { return comments(FitsWriter().primary(16, 1, 1), 895).end().int16Data({11}).bytes(); },
         1, {}, 1, 1, {11}},
        {"first file row is the bottom scanline",
         [] { return FitsWriter().primary(16, 2, 3).end().int16Data({1, 2, 3, 4, 5, 6}).bytes(); },
         1, {}, 2, 3, {1, 2, 3, 4, 5, 6}},
        {"negative 16-bit clamps to 0, large to 65535",
         [] { return FitsWriter().primary(16, 3, 1).value("BSCALE", "3").end().int16Data({-5, 30000, 21845}).bytes(); },
         1, {}, 3, 1, {0, 65535, phys16(21845, 3)}},
        {"16-bit rounds half to even",
         [] { return FitsWriter().primary(16, 2, 1).value("BSCALE", "0.5").end().int16Data({5, 7}).bytes(); },
         1, {}, 2, 1, {2, 4}},
        {"D exponent and leading plus",
         [] { return FitsWriter().primary(-32, 1, 1).value("BSCALE", "1.5D+00").value("BZERO", "+2.5d-1").end().floatData({2}).bytes(); },
         1, {}, 1, 1, {float(2 * 1.5 + 0.25)}},
        {"value followed by a comment",
         [] { return FitsWriter().primary(16, 1, 1).value("BZERO", "32768", "unsigned").end().int16Data({0}).bytes(); },
         1, {}, 1, 1, {32768}},
        {"free-format value",
         [] {
             // Neither value is right-aligned in the fixed columns, and in the first the slash
             // follows the digits directly. The sample 3 becomes 3 x 2 + 100 = 106.
             return FitsWriter().primary(16, 1, 1).card("BZERO   = 100/offset").card("BSCALE  = 2 / scale").end().int16Data({3}).bytes();
         },
         1, {}, 1, 1, {106}},
        {"NAXIS 1 reads as one row",
         [] {
             // The header is spelled out because primary() describes two axes. There is no NAXIS2
             // card, and the height is expected to be 1.
             return FitsWriter().value("SIMPLE", "T").value("BITPIX", 16).value("NAXIS", 1).value("NAXIS1", 3).end().int16Data({4, 5, 6}).bytes();
         },
         1, {}, 3, 1, {4, 5, 6}},
        {"unpadded last data record",
         [] { return FitsWriter().primary(16, 3, 1).end().int16Data({1, 2, 3}).bytes(true, false); },
         1, {}, 3, 1, {1, 2, 3}},
        {"NaN and overflow in float data",
         [nan] { return FitsWriter().primary(-32, 3, 1).value("BSCALE", "1E+10").end().floatData({nan, 1e30f, -1e30f}).bytes(); },
         1, {}, 3, 1, {nan, INFINITY, -INFINITY}},
        {"BSCALE = abc counts as 1.0",
         [] { return FitsWriter().primary(16, 1, 1).value("BSCALE", "abc").end().int16Data({21}).bytes(); },
         1, {keywordBox("BSCALE")}, 1, 1, {21}},
        {"BSCALE = inf counts as 1.0",
         [] { return FitsWriter().primary(-32, 1, 1).value("BSCALE", "inf").end().floatData({0.25f}).bytes(); },
         1, {keywordBox("BSCALE")}, 1, 1, {0.25f}},
        // Refusals.
        {"NAXIS 3", [] { return FitsWriter().primary(16, 1, 1).value("NAXIS3", 1).card("NAXIS   =                    3").end().int16Data({1}).bytes(); },
         -1, {kDimsBox}, 0, 0, {}},
        {"NAXIS 0", [] { return FitsWriter().value("SIMPLE", "T").value("BITPIX", 16).value("NAXIS", 0).end().bytes(); }, -1, {kDimsBox}, 0, 0, {}},
        {"BITPIX 8", [] { return FitsWriter().primary(8, 1, 1).end().rawData("x").bytes(); }, -1, {kTypeBox}, 0, 0, {}},
        {"BITPIX 32", [] { return FitsWriter().primary(32, 1, 1).end().rawData("xxxx").bytes(); }, -1, {kTypeBox}, 0, 0, {}},
        {"BITPIX -64", [] { return FitsWriter().primary(-64, 1, 1).end().rawData("xxxxxxxx").bytes(); }, -1, {kTypeBox}, 0, 0, {}},
        {"BITPIX missing", [] { return FitsWriter().value("SIMPLE", "T").value("NAXIS", 2).value("NAXIS1", 1).value("NAXIS2", 1).end().bytes(); },
         -1, {kTypeBox}, 0, 0, {}},
        {"truncated data", [] { return FitsWriter().primary(16, 4, 4).end().int16Data(std::vector<int16_t>(15, 1)).bytes(true, false); },
         -1, {QStringLiteral("%F")}, 0, 0, {}},
        {"header only", [] { return FitsWriter().primary(-32, 2, 2).end().bytes(); }, -1, {QStringLiteral("%F")}, 0, 0, {}},
        {"NAXIS1 -1", [] { return FitsWriter().primary(16, -1, 1).end().int16Data({1}).bytes(); }, -1, {QStringLiteral("%F")}, 0, 0, {}},
        {"NAXIS1 0", [] { return FitsWriter().primary(16, 0, 1).end().int16Data({1}).bytes(); }, -1, {QStringLiteral("%F")}, 0, 0, {}},
        {"NAXIS2 0", [] { return FitsWriter().primary(16, 1, 0).end().int16Data({1}).bytes(); }, -1, {QStringLiteral("%F")}, 0, 0, {}},
        {"100000 x 100000 in a small file", [] { return FitsWriter().primary(16, 100000, 100000).end().int16Data({1, 2}).bytes(); },
         -1, {QStringLiteral("%F")}, 0, 0, {}},
        {"2147483647 x 2147483647 in a small file",
         [] { return FitsWriter().primary(-32, 2147483647, 2147483647).end().floatData({1}).bytes(); },
         -1, {QStringLiteral("%F")}, 0, 0, {}},
        {"a plane of 2^31 bytes", [] { return FitsWriter().primary(-32, 32768, 16384).end().floatData({1}).bytes(); },
         -1, {QStringLiteral("%F")}, 0, 0, {}},
        {"NAXIS2 = abc", [] { return FitsWriter().primary(16, 1, 1).value("NAXIS2", "abc").end().int16Data({1}).bytes(); },
         -1, {keywordBox("NAXIS2"), QStringLiteral("%F")}, 0, 0, {}},
        {"NAXIS1 beyond 32 bits", [] { return FitsWriter().primary(16, 1, 1).value("NAXIS1", 4294967297LL).end().int16Data({1}).bytes(); },
         -1, {keywordBox("NAXIS1"), QStringLiteral("%F")}, 0, 0, {}},
        {"missing END", [] { return FitsWriter().primary(16, 1, 1).int16Data({1}).bytes(); }, -1, {QStringLiteral("%F")}, 0, 0, {}},
        {"a text file holding SIMPLE", [] { return QByteArray("SIMPLE"); }, -1, {QStringLiteral("%F")}, 0, 0, {}},
        {"empty file", [] { return QByteArray(); }, -1, {QStringLiteral("%F")}, 0, 0, {}},
    };
}

class FITSTable : public ::testing::TestWithParam<FitsCase>
{
};

TEST_P(FITSTable, LoadsAsTheFormulasSay)
{
    const FitsCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("case.fits"));
    {
        // The inner block closes the file, so its buffered bytes are on disk before the reader
        // opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray bytes = c.file();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    oitest::LogCapture log;
    // Neither starting value is a plausible result. A refusal has to set the pointer to null, and
    // leaving it at 1 fails the check below.
    int cardCount = -5;
    QStringList cards;
    FIBITMAP *bitmap = reinterpret_cast<FIBITMAP *>(1);
    const int r = LoadFITSImage(path, cardCount, cards, bitmap);
    EXPECT_EQ(r, c.result);
    // A copy, since the parameter is const and the placeholder has to be replaced with the real
    // path. Comparing whole lists also fixes the order: an unreadable NAXIS2 reports the keyword
    // first and the file second.
    QStringList want = c.boxes;
    want.replaceInStrings(QStringLiteral("%F"), kOpenBox + path);
    EXPECT_EQ(log.boxes(), want);
    EXPECT_TRUE(log.lines().isEmpty()) << "the reader shows boxes only, it writes no log line";
    // A refused file has no bitmap to inspect or release, so the test ends here.
    if (c.result != 1) {
        EXPECT_EQ(bitmap, nullptr);
        return;
    }
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(cardCount, cards.size());
    // 16-bit files also arrive as three floats per pixel, hence 96 bits whatever the BITPIX.
    EXPECT_EQ(FreeImage_GetImageType(bitmap), FIT_RGBF);
    EXPECT_EQ(FreeImage_GetBPP(bitmap), 96u);
    ASSERT_EQ(int(FreeImage_GetWidth(bitmap)), c.width);
    ASSERT_EQ(int(FreeImage_GetHeight(bitmap)), c.height);
    // FreeImage counts scanlines from the bottom, so using the file row as scanline number puts
    // the first file row at the bottom of the picture. In the 2 x 3 case scanline 0 holds 1 and 2.
    for (int r0 = 0; r0 < c.height; ++r0) {
        const FIRGBF *line = reinterpret_cast<const FIRGBF *>(FreeImage_GetScanLine(bitmap, r0));
        for (int x = 0; x < c.width; ++x) {
            const float want = c.rows[size_t(r0 * c.width + x)];
            const FIRGBF &p = line[x];
            // NaN is unequal to itself, so it needs its own test. Infinities compare normally:
            // 1e30 x 1E+10 is beyond the float range and must arrive as infinity.
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(p.red) && std::isnan(p.green) && std::isnan(p.blue)) << x << "," << r0;
            } else {
                // The file holds one value per pixel, which the reader repeats in the three
                // channels.
                EXPECT_EQ(p.red, want) << "file row " << r0 << " column " << x;
                EXPECT_EQ(p.green, want);
                EXPECT_EQ(p.blue, want);
            }
        }
    }
    // The loaded bitmap belongs to the caller.
    FreeImage_Unload(bitmap);
}

INSTANTIATE_TEST_SUITE_P(Cases, FITSTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<FitsCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // requires distinct names, so two cases must not differ in
                             // punctuation alone. "BITPIX -64" becomes BITPIX__64.
                             std::string n;
                             // The cast keeps isalnum from receiving a negative value, for which
                             // it is undefined.
                             for (const char *p = info.param.name; *p; ++p)
                                 n += std::isalnum(uchar(*p)) ? *p : '_';
                             return n;
                         });

// Every call reuses one path and truncates it, so a returned path is good until the next call. The
// file is closed when f goes out of scope, before the caller reads it.
QString writeTemp(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("probe.fits"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

TEST(FITSReader, IsFITSFileLooksForSimpleInTheFirst65535Bytes)
{
    QTemporaryDir dir;
    oitest::LogCapture log;
    // SIMPLE need not be the first card.
    EXPECT_TRUE(IsFITSFile(writeTemp(dir, FitsWriter().card("COMMENT x").value("SIMPLE", "T").end().bytes())));
    // Card 820 starts at byte 65520, the last one looked at; card 821 is not.
    EXPECT_TRUE(IsFITSFile(writeTemp(dir, comments(FitsWriter(), 819).value("SIMPLE", "T").end().bytes())));
    // 819 x 80 = 65520 lies inside the first 65535 bytes, while 820 x 80 = 65600 is past them.
    EXPECT_FALSE(IsFITSFile(writeTemp(dir, comments(FitsWriter(), 820).value("SIMPLE", "T").end().bytes())));
    // The keyword must match as a whole and in upper case. A file that ends right after SIMPLE
    // still counts.
    EXPECT_FALSE(IsFITSFile(writeTemp(dir, QByteArray("SIMPLEX = T"))));
    EXPECT_FALSE(IsFITSFile(writeTemp(dir, QByteArray("simple  = T"))));
    EXPECT_TRUE(IsFITSFile(writeTemp(dir, QByteArray("SIMPLE"))));
    EXPECT_FALSE(IsFITSFile(dir.filePath(QStringLiteral("missing.fits"))));
    // A directory and a missing file are plain negatives, and the final check confirms that no box
    // appears for them.
    EXPECT_FALSE(IsFITSFile(dir.path()));
    EXPECT_FALSE(IsFITSFile(oitest::testData(QStringLiteral("moon.png"))));
    EXPECT_TRUE(log.boxes().isEmpty());
}

TEST(FITSReader, KeywordHelpers)
{
    oitest::LogCapture log;
    // The COMMENT card comes after both BZERO cards, so a search through the whole card text would
    // return 99 as the last match. The expected 2.5 shows that the keyword field alone decides.
    const QStringList cards = {
        QStringLiteral("BZERO   =                  1.0"),
        QStringLiteral("NAXIS1  =                   10 / first"),
        QStringLiteral("BZERO   =                  2.5 / the last one wins"),
        QStringLiteral("NAXIS1  =                   12"),
        QStringLiteral("COMMENT BZERO = 99"),
        QStringLiteral("BAD     =                  x.y"),
    };
    EXPECT_TRUE(FITSKeywordExists(cards, QStringLiteral("BZERO")));
    EXPECT_FALSE(FITSKeywordExists(cards, QStringLiteral("BZER")));
    EXPECT_FALSE(FITSKeywordExists(cards, QStringLiteral("bzero")));
    EXPECT_EQ(GetFITSIntValue(cards, QStringLiteral("NAXIS1")), 12);
    EXPECT_EQ(GetFITSIntValue(cards, QStringLiteral("NAXIS2")), 0);
    EXPECT_EQ(GetFITSFloatValue(cards, QStringLiteral("BZERO")), 2.5);
    // The third argument is not a default for an absent keyword, which yields 0.0 without a box.
    // It is returned when the card exists but its value cannot be read, as BAD shows.
    EXPECT_EQ(GetFITSFloatValue(cards, QStringLiteral("MISSING"), 7.0), 0.0);
    EXPECT_TRUE(log.boxes().isEmpty());
    EXPECT_EQ(GetFITSFloatValue(cards, QStringLiteral("BAD"), 7.0), 7.0);
    EXPECT_EQ(GetFITSIntValue(cards, QStringLiteral("BAD")), 0);
    // One box from the float call and one from the integer call.
    EXPECT_EQ(log.boxes(), QStringList({keywordBox("BAD"), keywordBox("BAD")}));

    const float v = 1.5f;
    // The swapped bytes of 1.5f form a different, tiny number, so the result is judged by its
    // bytes, copied out with memcpy, and by swapping back.
    const float swapped = SwapSingle(v);
    unsigned char a[4], b[4];
    std::memcpy(a, &v, 4);
    std::memcpy(b, &swapped, 4);
    EXPECT_TRUE(a[0] == b[3] && a[1] == b[2] && a[2] == b[1] && a[3] == b[0]);
    EXPECT_EQ(SwapSingle(swapped), v);
}

TEST(FITSReader, ReadHeaderCountsCardsToEnd)
{
    QTemporaryDir dir;
    int count = 0;
    bool end = false;
    const QStringList cards = ReadFITSHeader(writeTemp(dir, FitsWriter().primary(16, 1, 1).end().int16Data({1}).bytes()), count, &end);
    EXPECT_TRUE(end);
    // Five cards from primary() plus END. END is counted and kept in the list, and the data after
    // it is not read as cards.
    EXPECT_EQ(count, 6);
    ASSERT_EQ(cards.size(), 6);
    EXPECT_TRUE(cards.last().startsWith(QStringLiteral("END")));
    // Cards keep their trailing blanks, so positions within a card remain valid.
    for (const QString &c : cards)
        EXPECT_EQ(c.size(), 80);
    // Both outputs still hold 6 and true from the call above, so this also proves that they are
    // reset when the file cannot be opened.
    ReadFITSHeader(dir.filePath(QStringLiteral("none")), count, &end);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(end);
}

} // namespace
