/*
 * Checks how MakeBatchFileName builds an output name from a template, source path, counter, image
 * size, bit depth and clock, and how batch options map to saver indexes. Naming looks at the
 * output folder to avoid taken names, so the tests create entries in a QTemporaryDir and ask for
 * the name again. A refused name comes back as an empty string. The function hands out a name
 * without creating anything, so a name counts as taken once the caller has made the file.
 */
#include "core/BatchProcessingHelper.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The single-digit month, day and milliseconds show what gets padded: $D gives 202513, and $t
// joins 10, 00, 00 and 5 to 1000005.
const QDateTime kClock(QDate(2025, 1, 3), QTime(10, 0, 0, 5));

// Creates an empty file so that its name counts as taken. A failed ASSERT_TRUE leaves this helper
// but not the calling test.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Hidden and System bring in dot files and broken links too, so an empty list means nothing was
// created.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

struct NameCase
{
    const char *templ;
    const char *source;
    // Zero-based: $C prints counter + 1, which must not overflow int, as 2147483647 has to give
    // 2147483648.
    int counter;
    const char *extension;
    QDateTime now;
    const char *want;
};

TEST(BatchNaming, TokensAreReplacedInOrderAndCaseInsensitively)
{
    QTemporaryDir dir;
    // $O is filled in before $C and $S, so the source name x$c$S ends as x1640x480: counter 1,
    // then 640x480.
    const NameCase cases[] = {
        {"$O_$C", "/in/moon.tif", 0, ".tif", kClock, "moon_1.tif"},
        {"$o-$s", "/in/moon.tif", 0, ".png", kClock, "moon-640x480.png"},
        {"$O-$S", "/in/moon.tif", 0, ".png", kClock, "moon-640x480.png"},
        {"$D", "/in/a.jpg", 0, ".jpg", kClock, "202513.jpg"},
        {"$t", "/in/a.jpg", 0, ".jpg", kClock, "1000005.jpg"},
        {"$T", "/in/a.jpg", 0, ".jpg", QDateTime(QDate(2024, 5, 21), QTime(9, 5, 7, 42)), "09050742.jpg"},
        {"$d", "/in/a.jpg", 0, ".jpg", QDateTime(QDate(2024, 5, 21), QTime(23, 59, 59, 999)), "2024521.jpg"},
        {"$B bits $b", "/in/a.jpg", 0, ".tif", kClock, "48 bits 48.tif"},
        {"$O", "/in/x$C.tif", 4, ".jpg", kClock, "x5.jpg"},     // $C inside the source name is replaced too
        {"$O", "/in/x$c$S.tif", 0, ".jpg", kClock, "x1640x480.jpg"},
        {"$C", "/in/a.jpg", 2147483647, ".jpg", kClock, "2147483648.jpg"},
        {"$C", "/in/a.jpg", -1, ".jpg", kClock, "0.jpg"},
        {"out", "/in/a.jpg", 9, ".jpg", kClock, "out.jpg"},      // no tokens
        {"", "/in/a.jpg", 0, ".jpg", kClock, ".jpg"},            // empty template
        {"$O", "/in/a.jpg.tif", 0, ".jpg", kClock, "a.jpg.jpg"}, // only the last extension goes
        {"a\\b", "/in/a.jpg", 0, ".jpg", kClock, "a\\b.jpg"},    // a backslash is an ordinary character
        {"$$O$", "/in/m.tif", 0, ".jpg", kClock, "$m$.jpg"},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(MakeBatchFileName(dir.path(), QString::fromUtf8(c.source), c.counter, 640, 480, 48,
                                    QString::fromUtf8(c.templ), QString::fromUtf8(c.extension), c.now),
                  QString::fromUtf8(c.want))
            << c.templ;
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(BatchNaming, TakenNamesGetANumberBeforeTheExtension)
{
    QTemporaryDir dir;
    // The arguments fixed here never change, so when the same call gives a new answer, the folder
    // contents caused it.
    auto make = [&](const char *templ, const char *source, const char *ext) {
        return MakeBatchFileName(dir.path(), QString::fromUtf8(source), 0, 1, 1, 24, QString::fromUtf8(templ),
                                 QString::fromUtf8(ext), kClock);
    };
    EXPECT_EQ(make("$O_$C", "C:/in/moon.tif", ".tif"), QStringLiteral("moon_1.tif"));
    touch(dir.filePath(QStringLiteral("moon_1.tif")));
    EXPECT_EQ(make("$O_$C", "C:/in/moon.tif", ".tif"), QStringLiteral("moon_1(1).tif"));
    touch(dir.filePath(QStringLiteral("moon_1(1).tif")));
    EXPECT_EQ(make("$O_$C", "C:/in/moon.tif", ".tif"), QStringLiteral("moon_1(2).tif"));
    touch(dir.filePath(QStringLiteral("moon_1(2).tif")));
    EXPECT_EQ(make("$O_$C", "C:/in/moon.tif", ".tif"), QStringLiteral("moon_1(3).tif"));

    // Every occurrence of the extension gets the number, in any case.
    touch(dir.filePath(QStringLiteral("a.JPG.jpg")));
    // The plain name a.JPG.jpg is taken, and putting (1) before .jpg in any case hits two places.
    // The next try starts from the plain name again, so it yields (2) twice and not (1)(2).
    EXPECT_EQ(make("$O", "/in/a.JPG.tif", ".jpg"), QStringLiteral("a(1).jpg(1).jpg"));
    touch(dir.filePath(QStringLiteral("a(1).jpg(1).jpg")));
    EXPECT_EQ(make("$O", "/in/a.JPG.tif", ".jpg"), QStringLiteral("a(2).jpg(2).jpg"));

    // A directory or a dangling link counts as taken.
    QDir(dir.path()).mkdir(QStringLiteral("d.png"));
    EXPECT_EQ(make("d", "/in/a.jpg", ".png"), QStringLiteral("d(1).png"));
    QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("l.png")));
    EXPECT_EQ(make("l", "/in/a.jpg", ".png"), QStringLiteral("l(1).png"));
}

TEST(BatchNaming, NamesThatLeaveTheFolderAreRefused)
{
    QTemporaryDir dir;
    // Where the path would end up makes no difference: $O/../x resolves to a file inside the
    // folder, and .. plus .jpg would be the plain name ...jpg, yet both are refused.
    const QString templates[] = {
        QStringLiteral("../x"), QStringLiteral("/tmp/x"), QStringLiteral("a/b"), QStringLiteral(".."),
        QStringLiteral("."), QStringLiteral("x") + QChar(0) + QStringLiteral("y"), QStringLiteral("$O/../x"),
    };
    for (const QString &t : templates)
        EXPECT_EQ(MakeBatchFileName(dir.path(), QStringLiteral("/in/a.jpg"), 0, 1, 1, 24, t, QStringLiteral(".jpg"), kClock), QString())
            << t.toStdString();
    // Without an output folder the file would land in the working folder.
    EXPECT_EQ(MakeBatchFileName(QString(), QStringLiteral("/in/a.jpg"), 0, 1, 1, 24, QStringLiteral("$O"), QStringLiteral(".jpg"), kClock),
              QString());
    // An extension cannot smuggle a folder in either.
    EXPECT_EQ(MakeBatchFileName(dir.path(), QStringLiteral("/in/a.jpg"), 0, 1, 1, 24, QStringLiteral("x"), QStringLiteral("/../y"), kClock),
              QString());
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(BatchNaming, OptionTablesMapOntoSaverIndexes)
{
    // The enum value is the array index, so a new option within the loop bounds needs an entry in
    // both arrays.
    const int tiffCompression[] = {0, 1, 2, 3, 4, 0, 0, 0};
    const int pngCompression[] = {3, 0, 0, 0, 0, 1, 2, 0};
    for (int c = BFC_NONE; c <= BFC_DEFAULT; ++c) {
        EXPECT_EQ(BatchTIFFCompressionIndex(TBatchFileCompression(c)), tiffCompression[c]) << c;
        EXPECT_EQ(BatchPNGCompressionIndex(TBatchFileCompression(c)), pngCompression[c]) << c;
    }
    // Values 5 to 7 get their own TIFF indexes, 2 to 4, while PNG gives them 0, as it does for 0
    // to 3.
    const int tiffDepth[] = {0, 0, 0, 0, 1, 2, 3, 4};
    const int pngDepth[] = {0, 0, 0, 0, 1, 0, 0, 0};
    for (int b = BFB_8; b <= BFB_32G; ++b) {
        EXPECT_EQ(BatchTIFFBPPIndex(TBatchFileBitDepth(b)), tiffDepth[b]) << b;
        EXPECT_EQ(BatchPNGBitDepth(TBatchFileBitDepth(b)), pngDepth[b]) << b;
    }
}

} // namespace
