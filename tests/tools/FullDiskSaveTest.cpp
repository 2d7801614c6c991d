// Saving on a full disk. Every kind of file the program writes is saved over
// an existing file in a child process whose file-size limit (RLIMIT_FSIZE,
// with SIGXFSZ ignored) sits just above the old file, so the new contents
// cannot be written whole: the write fails with EFBIG as on a full disk. The
// save must report the failure and leave the old bytes as they were, with no
// temporary file behind. New contents below 16 KB are the case a buffered
// writer used to report as saved while it left an empty file.
//
// The child is this test program run again (so it starts with no threads of
// ours), with the case in its environment; it runs FullDiskChild.Save only.
#include "common/TestSupport.h"
#include "core/BatchProcessingHelper.h"
#include "core/FImage.h"
#include "core/PresetsHelper.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "tools/deconvolution/BlurKernelFiles.h"
#include "tools/deconvolution/NonBlindRuns.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <random>
#include <sys/resource.h>

namespace {

constexpr qint64 kHeadroom = 512; // the limit is the old file's size plus this

struct DiskCase
{
    const char *kind;
    const char *target;  // file name in the case's folder
    bool large;          // new contents above 16 KB
    const char *logLine; // the failure's log text before the target's path ("" = none)
};

const DiskCase kCases[] = {
    {"png24", "picture.png", false, "ERROR: Could not save file: "},
    {"png24", "picture.png", true, "ERROR: Could not save file: "},
    {"png48", "picture.png", false, "ERROR: Could not save file: "},
    {"png48", "picture.png", true, "ERROR: Could not save file: "},
    {"tiff24", "picture.tif", false, "ERROR: Could not save file: "},
    {"tiff24", "picture.tif", true, "ERROR: Could not save file: "},
    {"tiff48", "picture.tif", false, "ERROR: Could not save file: "},
    {"tiff48", "picture.tif", true, "ERROR: Could not save file: "},
    {"jpeg", "picture.jpg", false, "ERROR: Could not save file: "},
    {"jpeg", "picture.jpg", true, "ERROR: Could not save file: "},
    {"bmp", "picture.bmp", false, "ERROR: Could not save file: "},
    {"bmp", "picture.bmp", true, "ERROR: Could not save file: "},
    {"batch", "out.png", false, "ERROR: Could not save file: "},
    {"batch", "out.png", true, "ERROR: Could not save file: "},
    {"preset", "mine.op1", false, "Could not save preset: "},
    {"preset", "mine.op1", true, "Could not save preset: "},
    {"settings", "Ondrel Image/OndrelImageWindows.ini", false, "ERROR: Could not write the settings file "},
    {"settings", "Ondrel Image/OndrelImageWindows.ini", true, "ERROR: Could not write the settings file "},
    {"kernel", "kernel.bmp", false, ""},
    {"kernel", "kernel.bmp", true, ""},
};

// Noise compresses badly, so the encoded size follows the pixel count.
void fillNoise(TFImage &img, int side)
{
    ASSERT_TRUE(img.NewImage(side, side));
    std::mt19937 rng{uint32_t(side)};
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            img.SetPixelRGB96(x, y, {u(rng), u(rng), u(rng)});
}

// The old file: for the settings file a real INI text of the given size,
// for everything else plain bytes. The batch never overwrites, so its
// output has no old file.
QByteArray oldContents(const DiskCase &c)
{
    if (std::string(c.kind) == "batch")
        return {};
    if (std::string(c.kind) == "settings") {
        QByteArray text = "[Advanced]\r\nUseFastFFTLibrary=1\r\n[Other]\r\n";
        for (int i = 0; text.size() < (c.large ? 40000 : 300); ++i)
            text += "Key" + QByteArray::number(i) + "=" + QByteArray(20, 'v') + "\r\n";
        return text;
    }
    return QByteArray(300, 'o');
}

// Runs in the child: the save the case names, on the case's folder.
bool saveInChild(const DiskCase &c, const QString &dir)
{
    const QString target = dir + "/" + QString::fromLatin1(c.target);
    const std::string kind = c.kind;
    TFImage img;
    fillNoise(img, c.large ? 200 : 24);
    if (kind == "png24")
        return img.SavePNGImage(target, 0, 0);
    if (kind == "png48")
        return img.SavePNGImage(target, 0, 1);
    if (kind == "tiff24")
        return img.SaveTIFFImage(target, 0, 0);
    if (kind == "tiff48")
        return img.SaveTIFFImage(target, 0, 1);
    if (kind == "jpeg")
        return img.SaveJPEGImage(target, 95, false, true, false) == 0;
    if (kind == "bmp")
        return img.SaveImage(FIF_BMP, target);
    if (kind == "batch")
        return SaveBatchImage(img, dir, QString::fromLatin1(c.target), BFT_PNG, BFC_DEFAULT, 90, BFB_24) == 0
               && QFile::exists(target);
    if (kind == "preset") {
        TDeconvolutionPreset p;
        p.PresetName = QString(c.large ? 30000 : 1500, QLatin1Char('n'));
        return !SaveDeconvolutionPreset(dir, target, p).isEmpty();
    }
    if (kind == "settings") {
        // The settings file lives under the configuration folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir));
        if (oi::settingsFilePath() != target)
            return false;
        WriteSettingsSection([](oi::IniFile &ini) {
            for (int i = 0; i < 40; ++i)
                ini.writeString(QStringLiteral("RemoveCameraShake"), QStringLiteral("Key%1").arg(i),
                                QString(30, QLatin1Char('s')));
        });
        return oi::IniFile(target).sectionExists(QStringLiteral("RemoveCameraShake"));
    }
    if (kind == "kernel") {
        const int side = c.large ? 150 : 41;
        std::vector<float> values(size_t(side) * side);
        std::mt19937 rng(3);
        for (float &v : values)
            v = float(rng() % 1000) / 1000.0f;
        QString reason;
        const bool ok = oi::blurkernel::SaveKernelFile(target, values.data(), side, side, &reason);
        if (!ok)
            fprintf(stdout, "REASON %s\n", reason.toUtf8().constData());
        return ok;
    }
    ADD_FAILURE() << "unknown case " << kind;
    return false;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// The child's half: does nothing unless started by the test below.
TEST(FullDiskChild, Save)
{
    const QString index = qEnvironmentVariable("OI_FULL_DISK_CASE");
    if (index.isEmpty())
        GTEST_SKIP() << "runs only as the child of FullDisk.SavesEndWholeOrKeepTheOldFile";
    const DiskCase &c = kCases[index.toInt()];
    oitest::LogCapture log;
    const bool saved = saveInChild(c, qEnvironmentVariable("OI_FULL_DISK_DIR"));
    for (const QString &line : log.lines())
        fprintf(stdout, "LOG %s\n", line.toUtf8().constData());
    fprintf(stdout, "SAVED %d\n", saved ? 1 : 0);
    fflush(stdout);
}

TEST(FullDisk, SavesEndWholeOrKeepTheOldFile)
{
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const DiskCase &c = kCases[i];
        SCOPED_TRACE(std::string(c.kind) + (c.large ? " larger than 16 KB" : " under 16 KB"));
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString target = tmp.filePath(QString::fromLatin1(c.target));
        const QByteArray old = oldContents(c);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
        if (!old.isEmpty()) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(old), old.size());
        }
        const rlim_t limit = rlim_t(old.size() + kHeadroom);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OI_FULL_DISK_CASE"), QString::number(i));
        env.insert(QStringLiteral("OI_FULL_DISK_DIR"), tmp.path());
        child.setProcessEnvironment(env);
        child.setChildProcessModifier([limit] {
            // Between fork and exec: only async-signal-safe calls.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit fsize{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fsize);
        });
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FullDiskChild.Save")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const std::string shown = out.toStdString() + QString::fromUtf8(child.readAllStandardError()).toStdString();
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << shown;
        ASSERT_EQ(child.exitCode(), 0) << shown;

        // The new contents cannot fit under the limit: the save must say so.
        EXPECT_TRUE(out.contains(QStringLiteral("SAVED 0"))) << shown;
        if (old.isEmpty())
            EXPECT_FALSE(QFile::exists(target)) << "a partial output stayed behind";
        else
            EXPECT_EQ(readAll(target), old) << "the old file was not kept";
        if (*c.logLine)
            EXPECT_TRUE(out.contains(QStringLiteral("LOG ") + QString::fromLatin1(c.logLine) + target)) << shown;
        else
            EXPECT_TRUE(out.contains(QStringLiteral("REASON File too large"))) << shown;
        const QStringList left = QDir(QFileInfo(target).absolutePath())
                                     .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, old.isEmpty() ? QStringList() : QStringList{QFileInfo(target).fileName()});
    }
}
