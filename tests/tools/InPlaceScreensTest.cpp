// Pictures of the in-place colour tools on a real photo, for a person to look
// at: the main window while the preview is shown, the dialog, and the main
// window after OK. Set OI_SCREENSHOT_DIR (and run under an X server with
// QT_QPA_PLATFORM=xcb to see real windows); skipped otherwise.
#include "common/TestSupport.h"
#include "ScreenshotSupport.h"
#include "tools/filters/ColorBalanceForm.h"
#include "tools/filters/ColorTempForm.h"
#include "tools/filters/ArithmeticFilterForm.h"
#include "tools/filters/ConvolutionForm.h"
#include "tools/filters/LensCorrectionForm.h"
#include "tools/filters/NonLinearFilterForm.h"
#include "tools/filters/UnsharpMaskForm.h"
#include "tools/multiscale/MicrocontrastForm.h"
#include "tools/multiscale/ToneMapForm.h"
#include "tools/multiscale/WaveletSharpenForm.h"
#include "ui/MainWindowFixture.h"
#include "ui/main/ActionList.h"
#include "ui/main/ViewGeometry.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QListWidget>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

namespace {

using oitest::saveScreenshot;

// False when the wait runs out, which ends the calling step through ASSERT_TRUE. The worker
// pointer is tested first, so a dialog that has no worker yet counts as busy.
bool idle(oi::inplace::TInPlaceToolDialog *d)
{
    return oitest::waitUntil([&] { return d->WorkerBase() && d->WorkerBase()->Idle(); }, 60000);
}

// Runs the command, lets drive() set the dialog, pictures the preview, OKs.
void runTool(TfrmMain &m, const char *action, const QString &base,
             const std::function<void(oi::inplace::TInPlaceToolDialog *)> &drive)
{
    // Queued before trigger() below, because that call stays inside the modal dialog until it
    // closes. The timer fires in the dialog's own event loop, while runTool is still on the stack,
    // so the captured references stay valid.
    QTimer::singleShot(0, [&] {
        // A failed ASSERT leaves only this lambda, and with the dialog still open trigger() would
        // not return. The guard therefore stands before the first ASSERT.
        oitest::CloseModalOnFailure closeOnFailure;
        // Null when no modal widget is open as well as when it is of another type; the next line
        // catches both.
        auto *d = dynamic_cast<oi::inplace::TInPlaceToolDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        ASSERT_TRUE(idle(d));
        drive(d);
        // The values set by drive() call for a new preview, so a second wait is needed before the
        // pictures.
        ASSERT_TRUE(idle(d));
        saveScreenshot(&m, base + "-preview-main.png");
        saveScreenshot(d, base + "-dialog.png");
        d->btnOK->click();
    });
    m.aclActions->Find(QLatin1String(action))->trigger();
    saveScreenshot(&m, base + "-after-ok.png");
}

// The program's windows at 1400 x 900, shown once the test is not skipped.
class InPlaceScreens : public oitest::ScreenshotTest
{
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        // A skip in the base SetUp() returns only from that function, so it has to be asked for
        // here, or the windows would be built anyway.
        if (IsSkipped())
            return;
        w.emplace();
        w->show();
        w->main->resize(1400, 900);
    }

    // Opens a picture of tests/data and waits until it is displayed.
    void open(const QString &file)
    {
        w->main->OpenImageFile(oitest::testData(file));
        // A failed ASSERT returns only from open(), which is why the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(w->main->ImageContainer->HasPixels());
        ASSERT_TRUE(oitest::waitUntil([&] { return w->main->AdjustmentWorkerIdle(); }));
    }

    std::optional<oitest::ProgramWindows> w;
};

} // namespace

TEST_F(InPlaceScreens, ColourToolsOnHubble)
{
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("hubble_deep_field.jpg")));
    TfrmMain &m = *w->main;
    m.ZoomToIndex(oi::view::ZoomIndex100 + 1); // 200 %
    QScrollBar *bar = m.sbxScrollBox->verticalScrollBar();
    // Until the zoomed layout gives the bar a range, maximum() / 2 is 0 and the view would stay at
    // the top.
    ASSERT_TRUE(oitest::waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum() / 2);
    ASSERT_TRUE(oitest::waitUntil([&] { return m.AdjustmentWorkerIdle(); }));
    saveScreenshot(&m, "hubble-before.png");

    runTool(m, "acnProcessColorTemp", "hubble-temp-2500", [](oi::inplace::TInPlaceToolDialog *d) {
        // runTool checks only the base class of the dialog, so the command name and the form in
        // this cast must be changed together.
        static_cast<TfrmColorTemp *>(d)->trkTemp->setValue(2500);
    });
    // The photo is not opened again, so this starts from the result of the colour temperature run.
    runTool(m, "acnProcessColorBalance", "hubble-balance-shadows-red-60", [](oi::inplace::TInPlaceToolDialog *d) {
        auto *f = static_cast<TfrmColorBalance *>(d);
        // The range is chosen before the slider moves, so that the 60 goes to the shadows.
        f->radShadows->click();
        f->trkRed->setValue(60);
    });
}

// The picture is opened once and the five tools run in turn, each on the result of the one before.
// Moving or removing a run changes all later pictures.
TEST_F(InPlaceScreens, FiltersOnCoffee)
{
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("coffee.png")));
    TfrmMain &m = *w->main;
    saveScreenshot(&m, "coffee-before.png");

    runTool(m, "acnProcessMeanMedianFilter", "coffee-median-5", [](oi::inplace::TInPlaceToolDialog *d) {
        auto *f = static_cast<TfrmArithmeticFilter *>(d);
        f->grpFilterTypeItems->button(AF_MEDIAN)->click();
        // Indexes count from 0: by the picture names, 1 is size 5 here and 2 is size 7 in the
        // adaptive filter below.
        f->cmbRadius->setCurrentIndex(1);
    });
    runTool(m, "acnProcessConvolutionFilter", "coffee-sharpen-strong", [](oi::inplace::TInPlaceToolDialog *d) {
        static_cast<TfrmConvolutionFilter *>(d)->lstFilters->setCurrentRow(1);
    });
    runTool(m, "acnProcessAdaptiveFilter", "coffee-adaptive-7", [](oi::inplace::TInPlaceToolDialog *d) {
        static_cast<TfrmNonLinearFilter *>(d)->cmbRadius->setCurrentIndex(2);
    });
    runTool(m, "acnProcessUnsharpMask", "coffee-unsharp-50", [](oi::inplace::TInPlaceToolDialog *d) {
        static_cast<TfrmUnsharpMask *>(d)->trkStrength->setValue(50);
    });
    runTool(m, "acnProcessLensCorrection", "coffee-lens-50", [](oi::inplace::TInPlaceToolDialog *d) {
        static_cast<TfrmLensCorrection *>(d)->trkCorrection->setValue(50);
    });
    saveScreenshot(w->log.get(), "coffee-log.png");
}

// The three multiscale in-place tools: micro contrast 60 and wavelet gains
// 40, 30, 20, 0, 0 on the moon; tone mapping (Intensity -2, Adaption 0.8) on
// the astronaut.
TEST_F(InPlaceScreens, MultiscaleToolsOnMoonAndAstronaut)
{
    TfrmMain &m = *w->main;
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("moon.png")));
    saveScreenshot(&m, "moon-before.png");
    runTool(m, "acnProcessMicrocontrast", "moon-micro-contrast-60", [](oi::inplace::TInPlaceToolDialog *d) {
        static_cast<TfrmMicroContrast *>(d)->trkStrength->setValue(60);
    });
    // Opened afresh, so the wavelet run does not start from the micro contrast result.
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("moon.png")));
    runTool(m, "acnProcessWaveletSharpen", "moon-wavelet-40-30-20", [](oi::inplace::TInPlaceToolDialog *d) {
        auto *f = static_cast<TfrmWaveletSharpen *>(d);
        // runTool clicks OK later, and click() on a disabled button does nothing, which would
        // leave the dialog open.
        ASSERT_TRUE(oitest::waitUntil([&] { return f->btnOK->isEnabled(); }, 60000));
        f->trkVerySmallDetail->setValue(40);
        f->trkSmallDetail->setValue(30);
        f->trkMediumDetail->setValue(20);
    });
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("astronaut.png")));
    saveScreenshot(&m, "astronaut-before.png");
    runTool(m, "acnProcessToneMap", "astronaut-tone-map", [](oi::inplace::TInPlaceToolDialog *d) {
        auto *f = static_cast<TfrmToneMap *>(d);
        // Sliders hold whole numbers: -20 is Intensity -2 in tenths, and 80 is Adaption 0.8 in
        // hundredths.
        f->trkIntensity->setValue(-20);
        f->trkContrast->setValue(80);
    });
}
