#pragma once
// Pieces the picture-taking tests share: the folder named by
// OI_SCREENSHOT_DIR, a fixture that skips when it is not set, and one
// window grabbed into it.
#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace oitest {

inline QString screenshotDir()
{
    return QString::fromLocal8Bit(qgetenv("OI_SCREENSHOT_DIR"));
}

// Skips the test when OI_SCREENSHOT_DIR is not set, else makes the folder.
class ScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (screenshotDir().isEmpty())
            GTEST_SKIP() << "OI_SCREENSHOT_DIR not set";
        QDir().mkpath(screenshotDir());
    }
};

// Grabs w into name in the screenshot folder once it has painted.
inline void saveScreenshot(QWidget *w, const QString &name)
{
    QTest::qWait(200); // let the window paint
    EXPECT_TRUE(w->grab().save(QDir(screenshotDir()).filePath(name))) << name.toStdString();
}

} // namespace oitest
