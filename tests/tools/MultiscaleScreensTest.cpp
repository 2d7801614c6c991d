// Pictures of "Shadows and Highlights" and "Multiscale Sharpen" on real
// photos, for a person to look at: each dialog with its preview, and the main
// window after OK. Set OI_SCREENSHOT_DIR (and run under an X server with
// QT_QPA_PLATFORM=xcb to see real windows); skipped otherwise.
#include "common/DialogDriving.h"
#include "common/TestSupport.h"
#include "ScreenshotSupport.h"
#include "tools/multiscale/MultiscaleSharpenForm.h"
#include "tools/multiscale/ShadowsForm.h"
#include "ui/MainWindowFixture.h"
#include "ui/main/ActionList.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using oitest::saveScreenshot;

// Opens Photo, runs the command, lets Drive set and picture the dialog, OKs
// and pictures the main window.
template <class Dialog>
void runOn(const char *Photo, const char *Action, const QString &Base, const std::function<void(Dialog &)> &Drive)
{
    oitest::ProgramWindows w;
    w.show();
    w.main->resize(1400, 900);
    w.main->OpenImageFile(oitest::testData(QString::fromLatin1(Photo)));
    ASSERT_TRUE(w.main->ImageContainer->HasPixels());
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        ASSERT_TRUE(oitest::idle(*d));
        Drive(*d);
        ASSERT_TRUE(oitest::idle(*d));
        d->btnOK->click();
    });
    w.main->aclActions->Find(QLatin1String(Action))->trigger();
    saveScreenshot(w.main.get(), Base + "-after-ok.png");
}

} // namespace

using MultiscaleScreens = oitest::ScreenshotTest;

TEST_F(MultiscaleScreens, ShadowsAndSharpenOnPhotos)
{
    runOn<TfrmShadows>("hubble_deep_field.jpg", "acnProcessShadowHighlight", "shadows-hubble", [](TfrmShadows &d) {
        saveScreenshot(&d, "shadows-hubble-defaults.png");
        d.trkShadows->setValue(150);
        ASSERT_TRUE(oitest::idle(d));
        saveScreenshot(&d, "shadows-hubble-150.png");
        d.trkSmoothing->setValue(0);
        ASSERT_TRUE(oitest::idle(d));
        saveScreenshot(&d, "shadows-hubble-150-halo0.png");
    });
    runOn<TfrmShadows>("chelsea.png", "acnProcessShadowHighlight", "shadows-chelsea", [](TfrmShadows &d) {
        d.trkHighlights->setValue(150);
        ASSERT_TRUE(oitest::idle(d));
        saveScreenshot(&d, "shadows-chelsea-highlights150.png");
    });
    for (const char *photo : {"moon.png", "camera.png"}) {
        const QString base = QStringLiteral("sharpen-") + QString::fromLatin1(photo).section('.', 0, 0);
        runOn<TfrmMultiscaleSharpen>(photo, "acnProcessMultiscaleSharpen", base, [&](TfrmMultiscaleSharpen &d) {
            d.trkD1->setValue(100);
            d.trkD2->setValue(80);
            d.trkD3->setValue(50);
            for (int f = 0; f < d.cmbFilter->count(); ++f) {
                d.cmbFilter->setCurrentIndex(f);
                Q_EMIT d.cmbFilter->activated(f);
                ASSERT_TRUE(oitest::idle(d));
                saveScreenshot(&d, base + "-" + d.cmbFilter->currentText() + ".png");
            }
            d.trkHalo->setValue(0);
            ASSERT_TRUE(oitest::idle(d));
            saveScreenshot(&d, base + "-Cauchy-halo0.png");
        });
    }
}
