// The two non-blind dialogs write their section of the settings file on OK.
#include "common/TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "tools/deconvolution/NonBlindRuns.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// Checks that WriteSettingsSection changes only what its callback writes and gives up when the
// existing file cannot be read. Each test first puts a small file with an [Advanced] section at
// the settings path, then calls the function and looks at what is left on disk. The seeding QFile
// sits in its own block so that it is flushed and closed before the function opens the same path.
TEST(SettingsSection, OtherSectionsStayAndTheSectionIsWritten)
{
    const QString path = oi::settingsFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Advanced]\r\nUseFastFFTLibrary=0\r\n");
    }
    WriteSettingsSection([](oi::IniFile &ini) { ini.writeInteger("RemoveCameraShake", "BlurKernelSize", 45); });
    const oi::IniFile ini(path);
    // The fallback 1 differs from the stored 0, so a lost section fails here instead of passing by
    // default.
    EXPECT_EQ(ini.readInteger("Advanced", "UseFastFFTLibrary", 1), 0);
    EXPECT_EQ(ini.readInteger("RemoveCameraShake", "BlurKernelSize", 0), 45);
}

TEST(SettingsSection, AFileThatCannotBeReadIsNotReplaced)
{
    // A settings file too large to read: writing the section alone would
    // throw away whatever else it holds.
    const QString path = oi::settingsFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Advanced]\r\nUseFastFFTLibrary=0\r\n");
        // 20 << 20 is 20971520 bytes; the valid section stays at the front, so only the size
        // stands in the way.
        ASSERT_TRUE(f.resize(qint64(20) << 20));
    }
    oitest::LogCapture log;
    bool called = false;
    WriteSettingsSection([&](oi::IniFile &) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(QFileInfo(path).size(), qint64(20) << 20);
    ASSERT_TRUE(oitest::waitUntil([&] { return !log.lines().isEmpty(); }));
    EXPECT_TRUE(log.lines().first().startsWith("ERROR: Could not read the settings file "));
}
