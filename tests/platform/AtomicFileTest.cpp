/*
 * Runs writeFileAtomically and saveImageAtomically against real files in temporary folders. The
 * table test prepares a target in a fresh folder, writes to it, then checks the result, the reason
 * text, the bytes in the target and the folder listing. The tests after it cover a symbolic link,
 * a second file system and images that cannot be encoded. The helpers use plain QFile, so the
 * checks do not lean on the code under test.
 */
#include "platform/AtomicFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Everything in the folder except the names listed: no temporary file may stay.
QStringList strayFiles(const QString &folder, const QStringList &expected)
{
    // Hidden is needed to list names that start with a dot, and System to list broken links and
    // special files; without them a leftover of that kind would go unnoticed.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &e : expected)
        names.removeAll(e);
    return names;
}

} // namespace

// Each target the disk or the user may present: success with the whole file,
// or failure with the old bytes in place; never a temporary file left over.
TEST(AtomicFile, TargetsEndInWholeFileOrUntouchedOld)
{
    const QByteArray old("old contents that must survive");
    const QByteArray fresh(40000, 'n'); // larger than any write buffer
    struct Case {
        const char *name;
        std::function<void(const QString &dir)> prepare; // makes "target" (and friends)
        bool succeeds;
        bool needsNonRoot; // permissions do not stop the super-user
    };
    const Case cases[] = {
        {"new file", [](const QString &) {}, true, false},
        {"existing file", [&](const QString &d) { writeRaw(d + "/target", old); }, true, false},
        {"folder in its place", [](const QString &d) { ASSERT_TRUE(QDir(d).mkdir("target")); }, false, false},
        {"read-only file",
         [&](const QString &d) {
             // Renaming over a file needs write permission on the folder, not on the file. A bare
             // rename would therefore succeed here, and this row demands a refusal.
             writeRaw(d + "/target", old);
             ASSERT_EQ(::chmod(QFile::encodeName(d + "/target").constData(), 0444), 0);
         },
         false, true},
        {"read-only folder",
         [&](const QString &d) {
             writeRaw(d + "/target", old);
             // The file has to be written first, because a 0555 folder takes no new entries. The
             // loop sets 0755 again after the call so that QTemporaryDir can delete the contents.
             ASSERT_EQ(::chmod(QFile::encodeName(d).constData(), 0555), 0);
         },
         false, true},
        {"missing folder", [](const QString &) {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0)
            continue;
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString dir = tmp.path();
        // A failed ASSERT inside the lambda or writeRaw just returns from that function; this
        // wrapper makes the test stop too.
        ASSERT_NO_FATAL_FAILURE(c.prepare(dir));
        // Taken before the write. It is false for the folder row, which has no old bytes to
        // compare later.
        const bool existed = QFileInfo(dir + "/target").isFile();
        // The "missing folder" row is picked by its name, so renaming that row would silently turn
        // it into a plain new file.
        const QString target = std::string(c.name) == "missing folder" ? dir + "/absent/target" : dir + "/target";
        QString reason;
        const bool ok = oi::writeFileAtomically(target, fresh, &reason);
        ::chmod(QFile::encodeName(dir).constData(), 0755);
        EXPECT_EQ(ok, c.succeeds) << reason.toStdString();
        if (ok) {
            EXPECT_EQ(readAll(target), fresh);
            EXPECT_TRUE(reason.isEmpty());
        } else {
            EXPECT_FALSE(reason.isEmpty());
            if (existed)
                EXPECT_EQ(readAll(target), old);
        }
        EXPECT_EQ(strayFiles(dir, {"target", "absent"}), QStringList());
    }
}

TEST(AtomicFile, SymbolicLinkStaysAndItsTargetIsWritten)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString real = tmp.filePath("real.bin"), link = tmp.filePath("link.bin");
    writeRaw(real, "old");
    ASSERT_TRUE(QFile::link(real, link));
    // A rename onto the link's own path would replace the link with a regular file and leave
    // real.bin old. The checks below tell the two outcomes apart.
    ASSERT_TRUE(oi::writeFileAtomically(link, QByteArray("new bytes")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(real), QByteArray("new bytes"));
    EXPECT_EQ(strayFiles(tmp.path(), {"real.bin", "link.bin"}), QStringList());
}

TEST(AtomicFile, FileOnAnotherFileSystemThanTheTemporaryFolder)
{
    // /dev/shm is a memory file system on Linux; the temporary folder
    // usually is not. The temporary copy sits beside the target either way.
    if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        GTEST_SKIP() << "no /dev/shm";
    QTemporaryDir tmp(QStringLiteral("/dev/shm/oi-atomic-XXXXXX"));
    ASSERT_TRUE(tmp.isValid());
    const QString target = tmp.filePath("target");
    writeRaw(target, "old");
    // A rename cannot cross file systems, so a copy prepared on another one could not be moved
    // into place here.
    ASSERT_TRUE(oi::writeFileAtomically(target, QByteArray(70000, 'x')));
    EXPECT_EQ(readAll(target), QByteArray(70000, 'x'));
    EXPECT_EQ(strayFiles(tmp.path(), {"target"}), QStringList());
}

TEST(AtomicFile, ImagesAreEncodedBeforeTheFileIsTouched)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString target = tmp.filePath("k.bmp");
    writeRaw(target, "old");
    QString reason;
    // A null image and an unknown format both fail at encoding, and after both calls the target
    // must still hold its old bytes. The second call also leaves out the reason argument.
    EXPECT_FALSE(oi::saveImageAtomically(QImage(), target, "BMP", &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(oi::saveImageAtomically(QImage(4, 4, QImage::Format_RGB888), target, "NO-SUCH-FORMAT"));
    EXPECT_EQ(readAll(target), QByteArray("old"));
    // Seven pixels take 21 bytes, which BMP pads to 24 per row, so the reread also covers a width
    // that needs padding.
    QImage img(7, 5, QImage::Format_RGB888);
    img.fill(Qt::red);
    ASSERT_TRUE(oi::saveImageAtomically(img, target, "BMP"));
    const QImage back(target, "BMP");
    ASSERT_EQ(back.size(), img.size());
    EXPECT_EQ(back.pixelColor(3, 2), QColor(Qt::red));
}
