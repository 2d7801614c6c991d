// Pictures of the sharpening and smart deconvolution dialogs on real photos,
// for a person to look at. Set OI_SCREENSHOT_DIR (and run under an X server
// with QT_QPA_PLATFORM=xcb to see real windows); skipped otherwise.
#include "common/TestSupport.h"
#include "tools/deconvolution/NIDeconvolutionForm.h"
#include "tools/deconvolution/SDDeconvolutionForm.h"
#include "ui/MainWindowFixture.h"
#include "widgets/NumEdit.h"
#include "ui/main/ActionList.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// An unset variable and an empty one both come back as an empty string, which the test takes as
// the sign to skip.
QString screenshotDir()
{
    return QString::fromLocal8Bit(qgetenv("OI_SCREENSHOT_DIR"));
}

void save(QWidget *w, const QString &name)
{
    QTest::qWait(150); // let the window paint
    // EXPECT lets the run go on after a failed save, so one picture that can't be written doesn't
    // cost the others.
    EXPECT_TRUE(w->grab().save(QDir(screenshotDir()).filePath(name))) << name.toStdString();
}

// Opens the photo, runs the command, lets drive() work the dialog, then
// pictures the main window with the result.
void runOnPhoto(const QString &photo, const char *action, const std::function<void(QDialog *)> &drive,
                const QString &resultName)
{
    oitest::ProgramWindows w;
    w.show();
    w.main->resize(1400, 900);
    w.main->OpenImageFile(oitest::testData(photo));
    ASSERT_TRUE(w.main->ImageContainer->HasPixels());
    // Has to be queued before trigger(): the modal dialog holds that call until it closes, and the
    // timer fires from the event loop running meanwhile. The captures by reference stay valid
    // because this frame is still waiting in trigger().
    QTimer::singleShot(0, [&] {
        // An ASSERT leaves just the lambda it stands in, not runOnPhoto, so after a failure in
        // drive() the dialog would still be open and trigger() still waiting.
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        drive(dlg);
    });
    w.main->aclActions->Find(action)->trigger();
    save(w.main.get(), resultName);
}

} // namespace

TEST(DeconvolutionScreens, SharpenAndSmartOnPhotos)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "OI_SCREENSHOT_DIR not set";
    QDir().mkpath(screenshotDir());

    for (const QString photo : {QStringLiteral("moon.png"), QStringLiteral("hubble_deep_field.jpg")}) {
        const QString base = QFileInfo(photo).baseName();
        runOnPhoto(photo, "acnProcessSDDeconvolution", [&](QDialog *d) {
            // The cast is unchecked, so the action name and the dialog class must be changed
            // together.
            auto *dlg = static_cast<TfrmSDDeconvolution *>(d);
            dlg->SelectMethod(TfrmSDDeconvolution::METHOD_LUCY_RICHARDSON);
            dlg->edtIterations->setText("30");
            QTest::keyClick(dlg->edtIterations, Qt::Key_Return);
            dlg->edtPSFCurveWidth->setText("1.5");
            QTest::keyClick(dlg->edtPSFCurveWidth, Qt::Key_Return);
            dlg->chkSuppressHalos->setChecked(true);
            save(dlg, base + "-sharpen-before.png");
            dlg->btnPreview->click();
            // The preview goes on after click() returns, and a picture taken sooner could show it
            // unfinished. On a timeout the ASSERT returns before OK is clicked.
            ASSERT_TRUE(oitest::waitUntil([&] { return !dlg->Running(); }, 60000));
            save(dlg, base + "-sharpen-preview.png");
            dlg->btnOK->click();
        }, base + "-sharpen-result.png");
    }

    runOnPhoto("chelsea.png", "acnProcessNIDeconvolution", [&](QDialog *d) {
        auto *dlg = static_cast<TfrmNIDeconvolution *>(d);
        // Waits out a run that may have begun on opening, then again after the edit below, as no
        // preview button is clicked here.
        ASSERT_TRUE(oitest::waitUntil([&] { return !dlg->Running(); }, 60000));
        dlg->edtPSFCurveWidth->setText("1.5");
        QTest::keyClick(dlg->edtPSFCurveWidth, Qt::Key_Return);
        ASSERT_TRUE(oitest::waitUntil([&] { return !dlg->Running(); }, 60000));
        save(dlg, "chelsea-smart-preview.png");
        dlg->btnOK->click();
    }, "chelsea-smart-result.png");
}
