// Shared main of every test program: an offscreen Qt application, FreeImage
// initialised once, and a private settings folder per process so no test sees
// another's presets or settings file.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <FreeImage.h>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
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
