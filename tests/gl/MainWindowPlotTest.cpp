// The print and surface-plot commands of the real main window on an X server:
// the dialogs open over the window, and the plot draws through the window's
// region. Screenshots land in the output folder.
#include "ui/MainWindowFixture.h"
#include "ui/dialogs/PrintForm.h"
#include "ui/plot/ThreeDPlotForm.h"
#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QToolButton>

using oitest::ProgramWindows;

namespace {

QImage screenShot()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

QString shotPath(const QString &name)
{
    const QString folder = oitest::outputDir() + "/screenshots";
    QDir().mkpath(folder);
    return folder + "/" + name;
}

} // namespace

TEST(MainWindowGL, PrintAndSurfacePlotOverTheWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    ProgramWindows w;
    w.show();
    w.main->OpenImageFile(oitest::testData("chelsea.png"));
    ASSERT_TRUE(w.main->acnFilePrint->isEnabled());

    bool printSeen = false;
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<TfrmPrint *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        printSeen = true;
        dlg->trkScale->setValue(25);
        QTest::mouseClick(dlg->btnCenter, Qt::LeftButton);
        QTest::qWaitForWindowExposed(dlg);
        QTest::qWait(300);
        EXPECT_TRUE(screenShot().save(shotPath("main-print-chelsea.png")));
        dlg->reject();
    });
    w.main->acnFilePrint->trigger();
    EXPECT_TRUE(printSeen);

    w.main->OpenImageFile(oitest::testData("moon.png"));
    w.main->ValidROI = true;
    w.main->RegionOfInterest = {60, 40, 460, 400};
    bool plotSeen = false;
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<TfrmThreeDPlot *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        plotSeen = true;
        QTest::qWaitForWindowExposed(dlg);
        EXPECT_TRUE(oitest::waitUntil([dlg] { return dlg->BuildCount() > 0; }, 10000));
        EXPECT_EQ(dlg->SurfWidth, 128);
        EXPECT_EQ(dlg->SurfHeight, 115); // Round(360 / 400 * 128)
        dlg->cmbPalette->setCurrentIndex(PAL_RAINBOW);
        dlg->cmbPaletteChange();
        dlg->radChart->button(CHART_TOWER)->click();
        QTest::qWait(300);
        EXPECT_TRUE(screenShot().save(shotPath("main-surface-plot-moon.png")));
        dlg->reject();
    });
    w.main->acnImageSurfacePlot->trigger();
    EXPECT_TRUE(plotSeen);
}
