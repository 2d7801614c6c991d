// Main of the OpenGL tests: like the other test programs, but on a real X
// server (xvfb-run) with Mesa's software renderer. Without a display the
// program falls back to the offscreen platform and every test skips.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <FreeImage.h>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    const char *display = std::getenv("DISPLAY");
    if (!platform || (std::strcmp(platform, "xcb") == 0 && (!display || !*display)))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string tmpl = QDir::tempPath().toStdString() + "/oi-test-XXXXXX";
    char *dir = mkdtemp(tmpl.data());
    if (dir)
        setenv("XDG_CONFIG_HOME", dir, 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    FreeImage_Initialise(FALSE);
    int rc = RUN_ALL_TESTS();
    FreeImage_DeInitialise();
    if (dir)
        QDir(QString::fromLocal8Bit(dir)).removeRecursively();
    return rc;
}
