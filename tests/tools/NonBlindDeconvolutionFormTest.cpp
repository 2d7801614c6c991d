// The "Remove Focus Blur" dialog on the real worker: nothing computed on
// showing, the settings section (defaults, hand-edited values, OK writes the
// seven keys, Cancel writes nothing), the solver tables, the kernel size pair,
// the stage texts of a full run, failures, and the road of one request
// through the main window.
#include "common/ImageFill.h"
#include "common/Latch.h"
#include "tools/HookHeldForm.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "core/PSFDataContainer.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/ZeroAlloc.h"
#include "tools/deconvolution/NonBlindDeconvolutionForm.h"
#include "ui/MainWindowFixture.h"
#include "widgets/NumEdit.h"
#include "ui/main/ActionList.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace CameraShakeDeconvolution;

namespace {

// A w x h checkerboard of 5-pixel squares with its display bitmaps.
void makeImage(TFImage &img, int w, int h)
{
    // The squares give edges for the solvers to change. Tests that compare one pixel before and
    // after a run depend on this.
    oitest::fillImage(img, w, h, oitest::checker(5, 5));
    EXPECT_GE(img.CreateDisplayBitmap(), 0);
}

// The dialog shown on such an image.
struct ShownDialog
{
    // Declared before the dialog, which points to it, so the image is destroyed last.
    TFImage img;
    TfrmNonBlindDeconvolution dlg;
    ShownDialog(int w, int h)
    {
        makeImage(img, w, h);
        dlg.ImageContainer = &img;
        dlg.show();
    }
};

// Setting the text alone is not an entry by the user. The Return key makes the edit take the value
// over, limit it and pass it to its track.
void commit(TNumEdit *edit, const QString &text)
{
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

QString settingsFile() { return oi::settingsFilePath(); }

// No settings file (nor a folder in its place) for the tests that start
// without one, whatever ran before them in this process.
void clearSettings()
{
    // The first call deals with a file and does nothing to a folder, the second removes a folder
    // such as the one the last test of this file creates.
    QFile::remove(settingsFile());
    QDir(settingsFile()).removeRecursively();
}

// The parent folder may not exist yet, so it is made first. A failed ASSERT_TRUE leaves only this
// helper; the calling test goes on.
void writeSettings(const QString &text)
{
    QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
    QFile f(settingsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// A missing file reads as empty, so callers that must tell it from an empty file also check that
// it exists.
QByteArray settingsBytes()
{
    QFile f(settingsFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the dialog's status text each time it has handled a stage message
// (registered after the dialog, so it gets each message after the dialog).
class StageWatcher : public QObject
{
public:
    explicit StageWatcher(const QLabel *label) : m_label(label) {}
    QStringList texts;

protected:
    bool event(QEvent *e) override
    {
        // The type is checked before the cast, as the object receives other events too. The event
        // is then passed on, so the watcher only observes.
        if (e->type() == oi::OIMessageEvent::eventType() &&
            static_cast<oi::OIMessageEvent *>(e)->msg == oi::WM_NB_DECONV_STAGE)
            texts << m_label->text();
        return QObject::event(e);
    }

private:
    const QLabel *m_label;
    // Declared after the label pointer and hence initialised after it, so no message can arrive
    // while the label is unset.
    oi::MessageReceiverRegistration m_registration{this};
};

} // namespace

TEST(NonBlindDeconvolutionForm, ShowingComputesNothingAndTakesTheDefaults)
{
    oitest::LogCapture log;
    ShownDialog shown(640, 520);
    TfrmNonBlindDeconvolution &dlg = shown.dlg;
    oitest::MessageRecorder messages;
    EXPECT_EQ(dlg.windowTitle(), "Remove Focus Blur");
    EXPECT_EQ(dlg.btnPreview->text(), "Update Preview");
    EXPECT_EQ(dlg.grpBlurKernelSettings->title(), "Blur Kernel Settings");
    EXPECT_EQ(dlg.grpDeconvolutionSettings->title(), "Deconvolution Settings");
    // Delivers whatever showing the dialog may have posted, so that a run requested that way would
    // be seen by the checks below instead of coming too late for them.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(dlg.Running());
    for (uint32_t m : {oi::WM_NB_DECONV_STAGE, oi::WM_NB_DECONV_PREVIEW_DONE, oi::WM_NB_DECONV_DONE})
        EXPECT_TRUE(messages.of(m).empty());
    EXPECT_EQ(dlg.lblStatus->text(), "Idle");
    EXPECT_EQ(dlg.pgsProgress->maximum(), 100); // no run has set it yet

    EXPECT_EQ(dlg.cmbPSFType->currentText(), "Out of Focus");
    // The size track is logarithmic, size = 10^(position / 1000) / 10, so position 1000 is a size
    // of 1.
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 1000);
    EXPECT_DOUBLE_EQ(dlg.edtPSFCurveWidth->FloatValue(), 1.0);
    EXPECT_EQ(dlg.cmbDeconvolutionMethod->currentText(), "Faster");
    EXPECT_EQ(dlg.cmbSharpness->currentText(), "Medium");
    EXPECT_EQ(dlg.cmbDeconvolutionType->currentText(), "Medium");
    EXPECT_EQ(dlg.trkSmoothing->value(), 10);
    EXPECT_DOUBLE_EQ(dlg.edtSmoothing->FloatValue(), 10.0);
    EXPECT_FALSE(dlg.chkSuppressHalos->isChecked());
    EXPECT_TRUE(dlg.trkSmoothing->isEnabled());
    ASSERT_FALSE(dlg.imgPSF->pixmap().isNull());
    EXPECT_EQ(dlg.imgPSF->pixmap().size(), QSize(85, 85));

    // The section is the top-left 500 x 500; the after view shows it unprocessed.
    EXPECT_EQ(dlg.Geometry().Left, 0);
    EXPECT_EQ(dlg.Geometry().Top, 0);
    EXPECT_EQ(dlg.Geometry().SectionWidth(), 500);
    EXPECT_EQ(dlg.AfterBitmap()->toImage(), dlg.BeforeBitmap()->toImage());

    // Esc does not close this dialog.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    // A key that a child doesn't handle goes on to its parent, so Esc is also tried from inside a
    // combo box.
    QTest::keyClick(dlg.cmbSharpness, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    dlg.btnCancel->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(log.boxes().isEmpty());
}

TEST(NonBlindDeconvolutionForm, HandEditedSettingsGiveDefaultsOrLimits)
{
    // Two kinds of repair are at work: a track value out of range is limited to the track, while a
    // list index that is no item, or no number at all, gives the default item. Keys with good
    // values are still used, so one bad entry doesn't reset the others.
    writeSettings(QStringLiteral("[Advanced]\r\nUseFastFFTLibrary=1\r\n[RemoveFocusBlur]\r\n"
                                 "BlurKernelWidth=2000\r\nSmoothing=150\r\nDeconvolutionMethod=1\r\n"
                                 "BlurKernelType=7\r\nSharpness=abc\r\nNoiseArtifactSuppression=-1\r\n"
                                 "SuppressHalos=1\r\n"));
    ShownDialog shown(80, 60);
    TfrmNonBlindDeconvolution &dlg = shown.dlg;
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 2000);
    EXPECT_NEAR(dlg.edtPSFCurveWidth->FloatValue(), 10.0, 1e-9); // 10^2 / 10
    EXPECT_EQ(dlg.trkSmoothing->value(), 100);                    // limited to the track
    EXPECT_DOUBLE_EQ(dlg.edtSmoothing->FloatValue(), 100.0);
    EXPECT_EQ(dlg.cmbDeconvolutionMethod->currentIndex(), 1);
    EXPECT_EQ(dlg.cmbPSFType->currentIndex(), 0);           // not an item: default
    EXPECT_EQ(dlg.cmbSharpness->currentIndex(), 1);         // not a number: default
    EXPECT_EQ(dlg.cmbDeconvolutionType->currentIndex(), 1); // negative: default
    EXPECT_TRUE(dlg.chkSuppressHalos->isChecked());
    // "Higher quality" loaded: smoothing is off.
    EXPECT_FALSE(dlg.trkSmoothing->isEnabled());
    EXPECT_FALSE(dlg.edtSmoothing->isEnabled());
    EXPECT_FALSE(dlg.lblSmoothing->isEnabled());
    dlg.btnCancel->click();
}

TEST(NonBlindDeconvolutionForm, SolverTablesForBothMethods)
{
    ShownDialog shown(80, 60);
    TfrmNonBlindDeconvolution &dlg = shown.dlg;
    // The tables run in opposite directions: the faster solver's value grows from 0.5 to 1.2 with
    // the chosen sharpness, the robust solver's falls from 0.125 to 0.05. Swapping or sorting one
    // of them would turn the list round for that method.
    const float faster[] = {0.5f, 0.67f, 0.9f, 1.2f};
    const float higher[] = {0.125f, 0.1f, 0.075f, 0.05f};
    for (int method : {0, 1}) {
        dlg.cmbDeconvolutionMethod->setCurrentIndex(method);
        EXPECT_EQ(dlg.trkSmoothing->isEnabled(), method == 0);
        EXPECT_EQ(dlg.edtSmoothing->isEnabled(), method == 0);
        for (int s = 0; s < 4; ++s) {
            dlg.cmbSharpness->setCurrentIndex(s);
            const TNonBlindParameters p = dlg.ParametersFromControls(true);
            EXPECT_EQ(p.DeconvolutionType, method ? TDeconvolutionType::DECON_ROBUST
                                                  : TDeconvolutionType::DECON_HYPER_LAPLACIAN);
            EXPECT_EQ(p.Sharpness, method ? higher[s] : faster[s]) << method << " " << s;
        }
    }
    // A stronger setting means more iterations but a smaller RobustIterator. Both are filled in
    // whichever method is selected.
    const int iterations[] = {3, 6, 9}, iterators[] = {8, 4, 2};
    for (int n = 0; n < 3; ++n) {
        dlg.cmbDeconvolutionType->setCurrentIndex(n);
        const TNonBlindParameters p = dlg.ParametersFromControls(false);
        EXPECT_EQ(p.Iterations, iterations[n]);
        EXPECT_EQ(p.RobustIterator, iterators[n]);
        EXPECT_FALSE(p.Preview);
    }
    // Back to "Faster" before typing, because smoothing is disabled for the other method and a
    // disabled edit takes no keys.
    dlg.cmbDeconvolutionMethod->setCurrentIndex(0);
    commit(dlg.edtSmoothing, "35");
    EXPECT_EQ(dlg.trkSmoothing->value(), 35);
    dlg.cmbDeconvolutionMethod->setCurrentIndex(1);
    dlg.chkSuppressHalos->setChecked(true);
    const TNonBlindParameters p = dlg.ParametersFromControls(true);
    // The scale is reversed: smoothing 35 gives (101 - 35) x 20 = 1320, the track's end at 100
    // gives 20 and its start at 1 gives 2000.
    EXPECT_FLOAT_EQ(p.Smoothing, (101 - 35) * 20.0f); // handed over whatever the method
    EXPECT_TRUE(p.SuppressHalos);
    EXPECT_FALSE(p.RemoveArtifacts);
    EXPECT_FALSE(p.Denoise);
    EXPECT_TRUE(p.Preview);
    // The preview size is the fixed 500 x 500 field, although this image is only 80 x 60.
    EXPECT_EQ(p.PreviewBitmapWidth, 500);
    EXPECT_EQ(p.PreviewBitmapHeight, 500);
    dlg.btnCancel->click();
}

TEST(NonBlindDeconvolutionForm, KernelSizePairKernelAndPicture)
{
    ShownDialog shown(60, 1000);
    TfrmNonBlindDeconvolution &dlg = shown.dlg;
    EXPECT_EQ(dlg.Geometry().SectionWidth(), 60);
    EXPECT_EQ(dlg.Geometry().SectionHeight(), 500);

    commit(dlg.edtPSFCurveWidth, "2.5");
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 1398); // Round(log10(25) x 1000)
    commit(dlg.edtPSFCurveWidth, "0.001");          // the edit limits it to 0.01 -> track 10
    // A size of 0.01 would be log10(0.1) x 1000 = -1000, far below the track, which therefore
    // stops at its lower end, 10.
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 10);
    EXPECT_DOUBLE_EQ(dlg.edtPSFCurveWidth->FloatValue(), 0.1); // 0.1023, shown with two decimals
    commit(dlg.edtSmoothing, "7.6");
    // The edit accepts decimals but the track has whole steps, so 7.6 becomes 8. The next two
    // entries show its ends: 0 gives 1 and 250 gives 100.
    EXPECT_EQ(dlg.trkSmoothing->value(), 8);
    commit(dlg.edtSmoothing, "0");
    EXPECT_EQ(dlg.trkSmoothing->value(), 1);
    commit(dlg.edtSmoothing, "250");
    EXPECT_EQ(dlg.trkSmoothing->value(), 100);
    commit(dlg.edtPSFCurveWidth, "400");
    // 400 would need log10(4000) x 1000, about 3602. The track stops at 3000 and the edit follows
    // it down to 100, whereas the smart deconvolution dialog keeps a typed size beyond its track.
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 3000);
    EXPECT_DOUBLE_EQ(dlg.edtPSFCurveWidth->FloatValue(), 100.0);

    // The kernel: min(W, 100) x min(H, 100), as CreatePSF builds it, centred.
    dlg.trkPSFCurveWidth->setValue(1477); // 3.0
    // In the order of the list, which starts with out of focus. The smart deconvolution dialog
    // numbers its kernels differently, so indices can't be carried from one to the other.
    const TPSFType types[] = {PSF_OUTOFFOCUS, PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN, PSF_CAUCHY};
    QImage previous;
    for (int t = 0; t < 5; ++t) {
        dlg.cmbPSFType->setCurrentIndex(t);
        EXPECT_EQ(dlg.PSFTypeFromControls(), types[t]);
        // An image of 60 x 1000 gives a kernel of 60 x 100: the narrow side is taken as it is, the
        // long one is capped at 100.
        std::unique_ptr<TFFTDataContainer> k = dlg.CreateBlurKernel(60, 1000);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->Width(), 60);
        EXPECT_EQ(k->Height(), 100);
        EXPECT_TRUE(k->ComplexData());
        TPSFDataContainer expect(60, 100, true);
        // The expected kernel uses the size from the edit, not one computed from the track:
        // position 1477 is about 2.9992, but the edit holds 3.0. The exact comparison below
        // depends on this difference.
        ASSERT_EQ(expect.CreatePSF(types[t], static_cast<float>(dlg.edtPSFCurveWidth->FloatValue()), 0, false), 0);
        for (int64_t i = 0; i < k->ElementCount(); ++i)
            ASSERT_EQ(k->ImageDataPtr()[i], expect.ImageDataPtr()[i]) << t;
        // The picture follows the size.
        const QImage small = dlg.imgPSF->pixmap().toImage();
        dlg.trkPSFCurveWidth->setValue(1800);
        EXPECT_NE(dlg.imgPSF->pixmap().toImage(), small) << t;
        // Restores size 3.0, so the next type is compared and drawn from the same starting point.
        dlg.trkPSFCurveWidth->setValue(1477);
    }
    EXPECT_EQ(dlg.CreateBlurKernel(1, 1)->Width(), 1);
    dlg.btnCancel->click();
}

TEST(NonBlindDeconvolutionForm, OkWithoutPreviewShowsStagesWritesImageAndSevenKeys)
{
    oitest::LogCapture log;
    ShownDialog shown(64, 48);
    TFImage &img = shown.img;
    TfrmNonBlindDeconvolution &dlg = shown.dlg;
    const TRGB96Pixel before = img.GetPixelRGB96(12, 12);
    // Created after the dialog, so it reads each text once the dialog has updated it.
    StageWatcher watcher(dlg.lblStatus);
    // All of these differ from the defaults, except the method, so a key that was written from a
    // default would show up in the check of the settings.
    dlg.cmbPSFType->setCurrentIndex(TfrmNonBlindDeconvolution::KERNEL_GAUSSIAN);
    dlg.cmbSharpness->setCurrentIndex(3);
    dlg.cmbDeconvolutionType->setCurrentIndex(2);
    dlg.trkPSFCurveWidth->setValue(1200);
    dlg.trkSmoothing->setValue(25);
    dlg.chkSuppressHalos->setChecked(true);
    dlg.btnOK->click();
    // The click itself sets the first stage, before any message from the worker is handled. The
    // watcher therefore never records "1 / 3".
    EXPECT_EQ(dlg.lblStatus->text(), "Doing stage: 1 / 3");
    EXPECT_EQ(dlg.pgsProgress->value(), 1);
    EXPECT_EQ(dlg.pgsProgress->maximum(), 3);
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    EXPECT_FALSE(dlg.btnPreview->isEnabled());
    EXPECT_FALSE(dlg.cmbPSFType->isEnabled());
    EXPECT_FALSE(dlg.trkSmoothing->isEnabled());
    // Everything but Cancel is locked during the run, because it is the way to stop it.
    EXPECT_TRUE(dlg.btnCancel->isEnabled());
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.isVisible(); }, 30000));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // A stage message moves the text to the following stage: the first gives 2, the second 3. The
    // third has nothing to follow it, so the number stays at 3 instead of becoming 4.
    EXPECT_EQ(watcher.texts, (QStringList{"Doing stage: 2 / 3", "Doing stage: 3 / 3", "Doing stage: 3 / 3"}));
    EXPECT_NE(img.GetPixelRGB96(12, 12).Red, before.Red);
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();

    oi::IniFile ini(settingsFile());
    const QString s = QStringLiteral("RemoveFocusBlur");
    EXPECT_EQ(ini.keys(s).size(), 7);
    // The file keeps the track position, not the size it stands for, which would be about 1.58.
    EXPECT_EQ(ini.readString(s, "BlurKernelWidth"), "1200");
    EXPECT_EQ(ini.readString(s, "Smoothing"), "25");
    EXPECT_EQ(ini.readString(s, "DeconvolutionMethod"), "0");
    EXPECT_EQ(ini.readString(s, "BlurKernelType"), "1");
    EXPECT_EQ(ini.readString(s, "Sharpness"), "3");
    EXPECT_EQ(ini.readString(s, "NoiseArtifactSuppression"), "2");
    EXPECT_EQ(ini.readString(s, "SuppressHalos"), "1");
}

TEST(NonBlindDeconvolutionForm, CancelLeavesTheSettingsFileAsItWas)
{
    // Covers both starting points: without a file, none may be created; with one, its bytes must
    // stay the same, including the keys it lacks.
    for (const bool existing : {false, true}) {
        if (existing)
            writeSettings(QStringLiteral("[RemoveFocusBlur]\r\nSharpness=2\r\n"));
        else
            clearSettings();
        const QByteArray before = settingsBytes();
        ShownDialog shown(50, 40);
        TfrmNonBlindDeconvolution &dlg = shown.dlg;
        dlg.cmbSharpness->setCurrentIndex(0);
        dlg.btnPreview->click();
        // The preview has to finish first, so that the test shows that not even a completed run
        // saves the settings.
        ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 30000));
        dlg.btnCancel->click();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(settingsBytes(), before) << existing;
        EXPECT_EQ(QFile::exists(settingsFile()), existing);
    }
}

TEST(NonBlindDeconvolutionForm, PreviewOfASmallImageSitsTopLeftOnBlack)
{
    oitest::LogCapture log;
    ShownDialog shown(300, 200);
    TfrmNonBlindDeconvolution &dlg = shown.dlg;
    // An image smaller than the 500 x 500 field in both directions has no other section to move
    // to.
    EXPECT_FALSE(dlg.Geometry().Draggable());
    dlg.btnPreview->click();
    EXPECT_TRUE(dlg.Running());
    EXPECT_FALSE(dlg.cmbDeconvolutionMethod->isEnabled());
    // A second request during the run is remembered, once.
    dlg.StartDeconvolution(true);
    // The request is only marked, not started, because the worker is busy with the first one.
    EXPECT_TRUE(dlg.UpdateNeeded());
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 30000));
    EXPECT_EQ(dlg.lblStatus->text(), "Idle");
    EXPECT_EQ(dlg.pgsProgress->value(), 0);
    EXPECT_TRUE(dlg.cmbDeconvolutionMethod->isEnabled());
    EXPECT_TRUE(dlg.trkSmoothing->isEnabled());
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    const QImage after = dlg.AfterBitmap()->toImage();
    const QImage original = dlg.BeforeBitmap()->toImage();
    EXPECT_NE(after, original);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x)
            if (x >= 300 || y >= 200) {
                // The mask drops the alpha byte, so only the colour has to be black. All columns
                // from 300 and all rows from 200 lie outside the image.
                ASSERT_EQ(after.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
            }
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
    dlg.btnCancel->click();
}

TEST(NonBlindDeconvolutionForm, ARunThatCannotStartShowsABoxAndKeepsTheImage)
{
    oitest::LogCapture log;
    ShownDialog shown(64, 48);
    TFImage &img = shown.img;
    TfrmNonBlindDeconvolution &dlg = shown.dlg;
    const TRGB96Pixel before = img.GetPixelRGB96(10, 10);
    // Active only around the click: the run has to fail while it is being started, inside click()
    // itself. That is why the checks below need no wait.
    oi::setAllocFailureForTests(true);
    dlg.btnOK->click();
    oi::setAllocFailureForTests(false);
    // The dialog stays open with its controls unlocked, so the user can try again. The smart
    // deconvolution dialog closes as rejected when its full run fails.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.Running());
    EXPECT_TRUE(log.boxes().contains("Remove Focus Blur failed. See the log for details."))
        << log.boxes().join("\n").toStdString();
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_TRUE(dlg.cmbPSFType->isEnabled());
    EXPECT_EQ(dlg.lblStatus->text(), "Idle");
    EXPECT_EQ(img.GetPixelRGB96(10, 10).Red, before.Red);
    // The next run works.
    dlg.btnOK->click();
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.isVisible(); }, 30000));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

namespace {

// The dialog with every run held, its gate closed, after its first x step.
using StepHeldDeconvolution = oitest::HookHeldForm<TfrmNonBlindDeconvolution, TCameraShakeDeconvolutionThread,
                                                   &TCameraShakeDeconvolutionThread::OnXStepForTest>;

} // namespace

// The close comes while the full run is held after its first x step.
TEST(NonBlindDeconvolutionForm, CloseDuringAFullRunStopsAndRestores)
{
    // Earlier tests save settings. Without this the last check, that closing wrote no file, would
    // prove nothing.
    clearSettings();
    TFImage img;
    makeImage(img, 90, 70);
    StepHeldDeconvolution dlg;
    dlg.ImageContainer = &img;
    dlg.show();
    dlg.cmbDeconvolutionMethod->setCurrentIndex(1);
    dlg.cmbDeconvolutionType->setCurrentIndex(2); // the longest robust schedule
    dlg.btnOK->click();
    ASSERT_TRUE(dlg.Running());
    // Waits until the worker really is inside the run, so that the close below meets a running
    // solver and not one that has yet to begin or has already ended.
    ASSERT_TRUE(oitest::waitUntil([&] { return dlg.Held.load() == 1; }, 30000));
    EXPECT_TRUE(dlg.Running());
    dlg.close(); // the close box
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.lblStatus->text(), "Stopping...");
    // The worker is gone as soon as close() returns, so stopping it and waiting for its end both
    // happen inside that call. This must stay so, because the image is destroyed soon afterwards.
    EXPECT_FALSE(dlg.Worker());
    EXPECT_FALSE(QFile::exists(settingsFile()));
}

// The road of one request: Enhance > "Remove Focus Blur...", a preview, OK,
// and Cancel giving every pixel back.
TEST(NonBlindDeconvolutionForm, RoadOfOneRequestThroughTheMainWindow)
{
    oitest::ProgramWindows w;
    w.show();
    w.main->OpenImageFile(oitest::testData("coffee.png"));
    ASSERT_TRUE(w.main->ImageContainer->HasPixels());
    QAction *action = w.main->aclActions->Find("acnProcessRemoveFocusBlur");
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(action->text(), "Remove Focus Blur...");
    TFImage &image = *w.main->ImageContainer;
    // A copy of every row, three floats per pixel. The dialog works on the image of the main
    // window, so a reference would change along with it.
    std::vector<float> original;
    for (int y = 0; y < image.Height(); ++y)
        original.insert(original.end(), image.GetScanLine(y), image.GetScanLine(y) + 3 * image.Width());

    // Cancel after a preview: every float pixel as it was.
    bool undoDuring = false;
    // Scheduled before trigger(), which blocks until the dialog closes, so that the steps run in
    // the dialog's event loop.
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<TfrmNonBlindDeconvolution *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        // Undo becomes available while the dialog is merely open and nothing has been computed, so
        // it does not depend on a run.
        undoDuring = oitest::waitUntil([&] { return w.main->acnEditUndo->isEnabled(); }, 30000);
        EXPECT_FALSE(dlg->Running());
        dlg->cmbDeconvolutionMethod->setCurrentIndex(1);
        dlg->btnPreview->click();
        ASSERT_TRUE(oitest::waitUntil([&] { return !dlg->Running(); }, 30000));
        dlg->btnCancel->click();
    });
    action->trigger();
    EXPECT_TRUE(undoDuring);
    std::vector<float> now;
    for (int y = 0; y < image.Height(); ++y)
        now.insert(now.end(), image.GetScanLine(y), image.GetScanLine(y) + 3 * image.Width());
    // Compares the exact floats. A result that was only recomputed or converted back from 8 bits
    // would differ in the last digits and fail.
    EXPECT_TRUE(now == original);
    // The success line may appear only after OK, so it is tested as absent here and as present
    // after the second round.
    EXPECT_FALSE(w.logTexts().contains("Remove Focus Blur Deconvolution completed successfully."));
    EXPECT_EQ(w.main->lblStatus->text(), "Status: idle");

    // Preview, then OK: the result stays and the main window says so.
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<TfrmNonBlindDeconvolution *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        dlg->trkPSFCurveWidth->setValue(1477);
        dlg->btnPreview->click();
        ASSERT_TRUE(oitest::waitUntil([&] { return !dlg->Running(); }, 30000));
        dlg->btnOK->click();
    });
    action->trigger();
    EXPECT_TRUE(w.logTexts().contains("Remove Focus Blur Deconvolution completed successfully."))
        << w.logTexts().join("\n").toStdString();
    EXPECT_TRUE(w.main->acnEditUndo->isEnabled());
    EXPECT_EQ(w.main->lblStatus->text(), "Status: idle");
    // The copy is a flat list in row order, so the red value of pixel (300, 200) is at 3 x (200 x
    // width + 300).
    EXPECT_NE(image.GetPixelRGB96(300, 200).Red, original[3 * (200 * image.Width() + 300)]);
    EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
}

namespace {

// coffee.png blurred by a disc of radius 3 (the kernel CreatePSF builds),
// borders repeated, written as an 8-bit PNG.
QString writeDefocusedCoffee(const QString &folder)
{
    const QImage src = QImage(oitest::testData("coffee.png")).convertToFormat(QImage::Format_RGB888);
    // Nine pixels reach four to each side of the centre, enough for the disc of radius 3 with a
    // margin of one.
    constexpr int K = 9;
    TPSFDataContainer disc(K, K, true);
    EXPECT_EQ(disc.CreatePSF(PSF_OUTOFFOCUS, 3.0f, 0.0f, false), 0);
    QImage out(src.size(), QImage::Format_RGB888);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            double r = 0, g = 0, b = 0;
            for (int j = 0; j < K; ++j)
                for (int i = 0; i < K; ++i) {
                    const double k = disc.GetPixel(i, j);
                    // Indices beyond the edge are clamped to the nearest border pixel, which
                    // repeats the borders: at x = 0 and i = 0 the column would be -4 and becomes
                    // 0.
                    const QRgb p = src.pixel(std::clamp(x + i - K / 2, 0, src.width() - 1),
                                             std::clamp(y + j - K / 2, 0, src.height() - 1));
                    r += k * qRed(p);
                    g += k * qGreen(p);
                    b += k * qBlue(p);
                }
            out.setPixel(x, y, qRgb(int(r + 0.5), int(g + 0.5), int(b + 0.5)));
        }
    const QString path = folder + "/coffee-defocused.png";
    EXPECT_TRUE(out.save(path));
    return path;
}

} // namespace

// Pictures to look at: the dialog after a "Faster" and a "Higher quality"
// preview of the defocused coffee, and the main window after OK.
TEST(NonBlindDeconvolutionForm, ScreenshotsOfDefocusedCoffee)
{
    const QString dir = oitest::outputDir();
    const QString input = writeDefocusedCoffee(dir);
    oitest::ProgramWindows w;
    w.main->resize(1400, 900);
    w.show();
    w.main->OpenImageFile(input);
    ASSERT_TRUE(w.main->ImageContainer->HasPixels());
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<TfrmNonBlindDeconvolution *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        // Gives the dialog time to lay out and paint before it is grabbed. The pictures are not
        // compared with anything; the test checks only that they can be saved.
        QTest::qWait(100);
        EXPECT_TRUE(dlg->grab().save(dir + "/focus-blur-shown.png"));
        dlg->cmbPSFType->setCurrentIndex(TfrmNonBlindDeconvolution::KERNEL_OUT_OF_FOCUS);
        commit(dlg->edtPSFCurveWidth, "3");
        EXPECT_DOUBLE_EQ(dlg->edtPSFCurveWidth->FloatValue(), 3.0);
        for (const auto &[method, name] : {std::pair{0, "faster"}, std::pair{1, "higher-quality"}}) {
            dlg->cmbDeconvolutionMethod->setCurrentIndex(method);
            dlg->btnPreview->click();
            ASSERT_TRUE(oitest::waitUntil([&] { return !dlg->Running(); }, 60000));
            QTest::qWait(100);
            EXPECT_TRUE(dlg->grab().save(dir + "/focus-blur-" + name + ".png"));
        }
        // The last method of the loop is still selected, so the image in the main window is the
        // "Higher quality" result.
        dlg->btnOK->click();
    });
    w.main->aclActions->Find("acnProcessRemoveFocusBlur")->trigger();
    EXPECT_TRUE(w.logTexts().contains("Remove Focus Blur Deconvolution completed successfully."));
    QTest::qWait(200);
    EXPECT_TRUE(w.main->grab().save(dir + "/focus-blur-ok.png"));
    EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
}

// Small images: the one-pixel image runs with a one-pixel kernel; a narrow
// tall one previews a 60 x 500 section.
TEST(NonBlindDeconvolutionForm, TinyAndNarrowImagesRun)
{
    oitest::LogCapture log;
    {
        // In a block of its own, so this dialog and its image are gone before the one-pixel cases
        // begin.
        ShownDialog shown(60, 1000);
        shown.dlg.btnPreview->click();
        ASSERT_TRUE(oitest::waitUntil([&] { return !shown.dlg.Running(); }, 30000));
        EXPECT_TRUE(shown.dlg.isVisible());
        shown.dlg.btnCancel->click();
    }
    for (const bool robust : {false, true}) {
        ShownDialog shown(1, 1);
        shown.dlg.cmbDeconvolutionMethod->setCurrentIndex(robust ? 1 : 0);
        shown.dlg.btnOK->click();
        ASSERT_TRUE(oitest::waitUntil([&] { return !shown.dlg.isVisible(); }, 30000));
        EXPECT_EQ(shown.dlg.result(), QDialog::Accepted);
        // One pixel has no neighbours to draw detail from. Both solvers must come out within 1e-4
        // of 0.2 and not at zero or an invalid number.
        EXPECT_NEAR(shown.img.GetPixelRGB96(0, 0).Red, 0.2f, 1e-4);
    }
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
}

// A settings file that cannot be read or written: the dialog starts with its
// defaults, OK keeps the image result and the log says why nothing was saved.
TEST(NonBlindDeconvolutionForm, UnwritableSettingsFileKeepsTheResult)
{
    oitest::LogCapture log;
    ASSERT_TRUE(QDir().mkpath(settingsFile())); // a folder where the file should be
    ShownDialog shown(40, 30);
    const TRGB96Pixel before = shown.img.GetPixelRGB96(7, 7);
    // Index 1 is "Medium", the default, so the unreadable settings have not kept the dialog from
    // filling its controls.
    EXPECT_EQ(shown.dlg.cmbSharpness->currentIndex(), 1);
    shown.dlg.btnOK->click();
    ASSERT_TRUE(oitest::waitUntil([&] { return !shown.dlg.isVisible(); }, 30000));
    EXPECT_EQ(shown.dlg.result(), QDialog::Accepted);
    EXPECT_NE(shown.img.GetPixelRGB96(7, 7).Red, before.Red);
    bool logged = false;
    // Only the start of the line is compared, so whatever follows it in the message may vary.
    for (const QString &l : log.lines())
        logged = logged || l.startsWith("ERROR: Could not read the settings file");
    EXPECT_TRUE(logged) << log.lines().join("\n").toStdString();
    // Failing to save is written to the log without a box, since the image result the user asked
    // for was still delivered.
    EXPECT_TRUE(log.boxes().isEmpty());
}
