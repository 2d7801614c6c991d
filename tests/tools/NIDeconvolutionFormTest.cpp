// The smart deconvolution dialog on the real worker: the opening preview and
// the requests during a run, the strength and kernel mappings, presets, OK in
// place, a failed run, the batch and the command in the main window.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "core/PSFDataContainer.h"
#include "core/PresetsHelper.h"
#include "platform/ZeroAlloc.h"
#include "tools/deconvolution/NIDeconvolutionForm.h"
#include "ui/MainWindowFixture.h"
#include "widgets/NumEdit.h"
#include "ui/main/ActionList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using F = TfrmNIDeconvolution;

// The pattern needs contrast: tests below compare single pixels, such as (9, 9) and (10, 10),
// before and after a run and expect a difference, so another pattern or square size can make them
// fail.
void makeImage(TFImage &img, int w, int h)
{
    oitest::fillDisplayedImage(img, w, h, oitest::checker(4, 3));
}

using oitest::choosePreset;
using oitest::commit;
using oitest::idle;

} // namespace

// Counts runs through the whole life of the dialog: run 1 is the opening preview, run 2 the
// remembered kernel click, run 3 the strength move while idle, run 4 the choice of "Custom". The
// click in the picture starts a fifth, which is checked by Running() only.
TEST(NIDeconvolutionForm, OpensWithAPreviewAndQueuesOnlyClicks)
{
    oitest::LogCapture log;
    oitest::MessageRecorder messages;
    TFImage img;
    makeImage(img, 120, 90);
    F dlg;
    oitest::showOver(dlg, img);
    EXPECT_EQ(dlg.windowTitle(), "Smart Deconvolution");
    EXPECT_EQ(dlg.btnPreview, nullptr);
    EXPECT_TRUE(dlg.Running());
    EXPECT_EQ(dlg.RunsStarted(), 1);
    EXPECT_EQ(dlg.lblStatus->text(), "Preparing image...");
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    // With no saved presets the list holds just its two fixed entries: "Default" at index 0 and
    // "Custom" at the end.
    EXPECT_EQ(dlg.cmbPresets->count(), 2);
    // A track move during the run changes the edit and the picture only.
    dlg.trkStrength->setValue(50);
    EXPECT_EQ(dlg.edtStrength->text(), "50");
    // A kernel click is remembered: one more preview after this one.
    dlg.SelectKernel(F::KERNEL_EXPONENTIAL);
    // Two clicks during one run leave a single pending request, not a queue: the count below ends
    // at 2, not 3.
    dlg.SelectKernel(F::KERNEL_CAUCHY);
    EXPECT_TRUE(dlg.UpdateNeeded());
    // Both flags are checked, because a run that has ended with a request still pending is not yet
    // the idle state.
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running() && !dlg.UpdateNeeded(); }, 30000));
    EXPECT_EQ(dlg.RunsStarted(), 2);
    EXPECT_EQ(messages.of(oi::WM_DECONV_PREVIEW_DONE).size(), 2u);
    const auto stages = messages.of(oi::WM_DECONV_STAGE);
    // Two runs of three channels give six messages. Index 2 is thus the last stage of the first
    // run: 3 stages in total, stage 3. The size is asserted, not expected, because the next line
    // indexes into the list.
    ASSERT_EQ(stages.size(), 6u);
    EXPECT_EQ(stages[2], (oitest::ReceivedMessage{oi::WM_DECONV_STAGE, 3, 3}));
    EXPECT_EQ(dlg.lblStatus->text(), "Idle");
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_NE(dlg.AfterBitmap()->pixel(10, 10), dlg.BeforeBitmap()->pixel(10, 10));
    EXPECT_EQ(dlg.AfterBitmap()->pixel(300, 300), qRgb(0, 0, 0)) << "outside the image the field stays black";
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();

    // Idle: a track change previews at once, "Custom" re-runs too.
    dlg.trkStrength->setValue(60);
    EXPECT_TRUE(dlg.Running());
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Custom");
    ASSERT_TRUE(idle(dlg));
    choosePreset(dlg, dlg.cmbPresets->count() - 1);
    EXPECT_TRUE(dlg.Running());
    ASSERT_TRUE(idle(dlg));
    // The opening preview, the remembered click, the strength move and the "Custom" choice make
    // four.
    EXPECT_EQ(dlg.RunsStarted(), 4);
    // The end of a drag in the preview previews.
    QTest::mouseClick(dlg.imgBefore, Qt::LeftButton, {}, QPoint(20, 20));
    // A click is a press and a release on the same point, so even a drag of zero length starts a
    // preview.
    EXPECT_TRUE(dlg.Running());
    ASSERT_TRUE(idle(dlg));
    dlg.done(QDialog::Rejected);
}

TEST(NIDeconvolutionForm, StatusCountsStages)
{
    // Declared before the dialog, which gets a pointer to it. Locals are destroyed in reverse
    // order, so the image outlives the dialog.
    TFImage img;
    makeImage(img, 60, 40);
    F dlg;
    dlg.ImageContainer = &img;
    QStringList labels;
    // Watch the label through the stage messages, after the dialog has them.
    struct Watch : QObject
    {
        QLabel *label = nullptr;
        QStringList *out = nullptr;
        // Registers when Watch is constructed, which is after the dialog exists. That order
        // decides what is recorded: the label is read once the dialog has already written the text
        // for the same message.
        oi::MessageReceiverRegistration reg{this};
        bool event(QEvent *e) override
        {
            // The type check must come before the cast, since other events also arrive here.
            // Messages of the program are consumed whether or not they are stage messages;
            // everything else goes on to QObject.
            if (e->type() == oi::OIMessageEvent::eventType()) {
                if (static_cast<oi::OIMessageEvent *>(e)->msg == oi::WM_DECONV_STAGE)
                    *out << label->text();
                return true;
            }
            return QObject::event(e);
        }
    } watch;
    // Both pointers must be set before show(), because the opening preview it starts is what sends
    // the stage messages, and the handler uses the pointers unchecked.
    watch.label = dlg.lblStatus;
    watch.out = &labels;
    dlg.show();
    ASSERT_TRUE(idle(dlg));
    // The text has a space after the slash and none before it. The focus blur dialog writes "1 /
    // 3", so the two formats can't be shared.
    EXPECT_EQ(labels, QStringList({"Doing stage: 1/ 3", "Doing stage: 2/ 3", "Doing stage: 3/ 3"}));
    EXPECT_EQ(dlg.pgsProgress->maximum(), 3);
    dlg.done(QDialog::Rejected);
}

TEST(NIDeconvolutionForm, StrengthKernelAndAngleReachTheWorker)
{
    TFImage img;
    makeImage(img, 40, 30);
    F dlg;
    oitest::showOver(dlg, img);
    ASSERT_TRUE(idle(dlg));
    struct Row { int position, weight; };
    // The pairs sit on the edges of the steps and fit 20 - (position - 1) / 5 in integer division:
    // position 5 gives 20 - 0 = 20, position 6 gives 20 - 1 = 19 and position 100 gives 20 - 19 =
    // 1. More strength therefore means a smaller weight, that is, less smoothing.
    for (const Row r : {Row{1, 20}, Row{5, 20}, Row{6, 19}, Row{10, 19}, Row{96, 1}, Row{100, 1}}) {
        EXPECT_EQ(F::WeightOfStrength(r.position), r.weight) << r.position;
        dlg.trkStrength->setValue(r.position);
        EXPECT_FLOAT_EQ(dlg.ParametersFromControls(true).Weight, float(r.weight)) << r.position;
        // Moving the track starts a preview, so each row waits for it to end before the next one
        // changes the controls.
        ASSERT_TRUE(idle(dlg));
    }
    // The edit acts through the track position it sets (rounded).
    commit(dlg.edtStrength, "7.4");
    // 7.4 rounds to 7, which lies in the step from 6 to 10 and so gives the weight 19.
    EXPECT_EQ(dlg.trkStrength->value(), 7);
    EXPECT_FLOAT_EQ(dlg.ParametersFromControls(true).Weight, 19.0f);
    ASSERT_TRUE(idle(dlg));

    // Listed in the order of the kernel indices. Motion comes last, and the loop leaves it
    // selected for the size and angle checks that follow.
    const TPSFType kernels[] = {PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN, PSF_CAUCHY, PSF_OUTOFFOCUS, PSF_MOTION};
    for (int i = 0; i < 6; ++i) {
        dlg.SelectKernel(i);
        EXPECT_EQ(dlg.ParametersFromControls(false).PSFType, kernels[i]);
        EXPECT_EQ(dlg.trkPSFAngle->isEnabled(), i == F::KERNEL_MOTION);
        EXPECT_EQ(dlg.edtPSFAngle->isEnabled(), i == F::KERNEL_MOTION);
        EXPECT_FALSE(dlg.imgPSF->pixmap().isNull());
        ASSERT_TRUE(idle(dlg));
    }
    // Motion blur sends five times the size; 40 stays 40 beyond the track's end.
    commit(dlg.edtPSFCurveWidth, "40");
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 2600);
    ASSERT_TRUE(idle(dlg));
    commit(dlg.edtPSFAngle, "30");
    ASSERT_TRUE(idle(dlg));
    const TNIDeconvolutionParameters p = dlg.ParametersFromControls(false);
    // 5 x 40 = 200 shows that the size is taken from the edit. On the scale 10^(position / 1000) /
    // 10, the track's end at 2600 would be about 39.81 and give only about 199.
    EXPECT_FLOAT_EQ(p.PSFCurveWidth, 200.0f);
    EXPECT_FLOAT_EQ(p.PSFAngle, 30.0f);
    EXPECT_EQ(p.DeconvolutionType, TNIDeconvolutionType::Weighted_Derivative);
    EXPECT_FALSE(p.Preview);
    // The way back from track to edit: 10^0.699 / 10 is about 0.50003, which is shown as 0.5.
    dlg.trkPSFCurveWidth->setValue(699);
    EXPECT_EQ(dlg.edtPSFCurveWidth->text(), "0.5");
    ASSERT_TRUE(idle(dlg));
    dlg.done(QDialog::Rejected);
}

TEST(NIDeconvolutionForm, PresetsApplyAndAlwaysPreview)
{
    oitest::LogCapture log;
    TFImage img;
    makeImage(img, 40, 30);
    F dlg;
    oitest::showOver(dlg, img);
    ASSERT_TRUE(idle(dlg));
    const QString folder = PresetFolder(kSmartDeconvolutionFolder);
    ASSERT_TRUE(folder.endsWith("Ondrel Image/Smart Deconvolution"));
    dlg.SelectKernel(F::KERNEL_MOTION);
    ASSERT_TRUE(idle(dlg));
    commit(dlg.edtPSFCurveWidth, "3");
    ASSERT_TRUE(idle(dlg));
    commit(dlg.edtPSFAngle, "45");
    ASSERT_TRUE(idle(dlg));
    commit(dlg.edtStrength, "80");
    ASSERT_TRUE(idle(dlg));
    // These callbacks answer for the name and file questions, so that the click runs to its end
    // without a window waiting for input.
    dlg.Ask.PresetName = [] { return std::optional<QString>("Shake"); };
    dlg.Ask.PresetFile = [](const QString &f) { return QDir(f).filePath("shake.op1"); };
    dlg.btnPresetAdd->click();
    TDeconvolutionPreset saved;
    ASSERT_TRUE(LoadDeconvolutionPreset(kSmartDeconvolutionFolder, QDir(folder).filePath("shake.op1"), saved));
    EXPECT_EQ(saved.DeconMethod, 0);
    EXPECT_EQ(saved.BlurKernel, F::KERNEL_MOTION);
    // The preset keeps what the controls show, not what the worker gets: size 3 instead of the
    // fivefold motion size 15, and below it strength 80 instead of the weight 5 it maps to.
    EXPECT_FLOAT_EQ(saved.BlurKernelSize, 3.0f);
    EXPECT_FLOAT_EQ(saved.BlurKernelAngle, 45.0f);
    EXPECT_FLOAT_EQ(saved.DeconStrength, 80.0f);
    EXPECT_EQ(saved.Iterations, 0);
    EXPECT_TRUE(saved.AutoUpdate);
    EXPECT_FALSE(saved.Dering);
    EXPECT_FALSE(saved.Aggressive);
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Shake");
    EXPECT_FALSE(dlg.Running()) << "saving runs nothing";

    // Taken as a baseline, because every commit above has already started previews of its own.
    int runs = dlg.RunsStarted();
    choosePreset(dlg, 0);
    EXPECT_EQ(dlg.KernelIndex(), F::KERNEL_GAUSSIAN);
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 1000);
    EXPECT_EQ(dlg.trkPSFAngle->value(), 0);
    EXPECT_EQ(dlg.trkStrength->value(), 10);
    EXPECT_FALSE(dlg.trkPSFAngle->isEnabled());
    EXPECT_EQ(dlg.RunsStarted(), runs + 1) << "one preview, however many controls changed";
    ASSERT_TRUE(idle(dlg));
    runs = dlg.RunsStarted();
    // The saved preset sits between "Default" and "Custom", so it has index 1.
    choosePreset(dlg, 1);
    EXPECT_EQ(dlg.KernelIndex(), F::KERNEL_MOTION);
    EXPECT_EQ(dlg.trkPSFAngle->value(), 45);
    EXPECT_TRUE(dlg.trkPSFAngle->isEnabled());
    EXPECT_EQ(dlg.trkStrength->value(), 80);
    EXPECT_EQ(dlg.RunsStarted(), runs + 1);
    ASSERT_TRUE(idle(dlg));

    // Deleting (answer No) reloads, applies "Default" and previews once.
    runs = dlg.RunsStarted();
    dlg.Ask.ConfirmDelete = [] { return false; };
    dlg.btnPresetRemove->click();
    EXPECT_EQ(dlg.cmbPresets->currentIndex(), 0);
    EXPECT_EQ(dlg.KernelIndex(), F::KERNEL_GAUSSIAN);
    EXPECT_EQ(dlg.RunsStarted(), runs + 1);
    ASSERT_TRUE(idle(dlg));
    // On "Default" the delete button does nothing at all.
    runs = dlg.RunsStarted();
    // The refused delete above has left index 0 selected, so this click meets "Default".
    dlg.btnPresetRemove->click();
    EXPECT_EQ(dlg.RunsStarted(), runs);

    // A hand-edited file: a kernel index out of range gives Gaussian.
    QFile f(QDir(folder).filePath("edited.op1"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each value tests another repair: method 3 falls back to 0, kernel 6 is one past the last
    // index 5, the size uses a decimal comma and must read as 2.5, and strength 500 is limited to
    // the track's end at 100.
    f.write("[Preset Name]\r\nName=Edited\r\n[Preset Data]\r\nDecon Method=3\r\nBlur Kernel=6\r\n"
            "Blur Kernel Size=2,5\r\nDecon Strength=500\r\n");
    f.close();
    dlg.LoadPresetList();
    const int edited = dlg.cmbPresets->findText("Edited");
    // findText gives -1 for a missing entry and 0 would be "Default", so only a positive index can
    // be the new preset.
    ASSERT_GT(edited, 0);
    choosePreset(dlg, edited);
    EXPECT_EQ(dlg.MethodIndex(), 0);
    EXPECT_EQ(dlg.KernelIndex(), F::KERNEL_GAUSSIAN);
    // The size arrives unscaled, since the fallback kernel is Gaussian and the factor of five
    // belongs to motion blur.
    EXPECT_FLOAT_EQ(dlg.ParametersFromControls(true).PSFCurveWidth, 2.5f);
    EXPECT_EQ(dlg.trkStrength->value(), 100);
    ASSERT_TRUE(idle(dlg));
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
    dlg.done(QDialog::Rejected);
}

TEST(NIDeconvolutionForm, OkDeconvolvesInPlace)
{
    oitest::LogCapture log;
    TFImage img;
    makeImage(img, 64, 48);
    // Sampled before the dialog opens, so that it serves both checks: unchanged after the preview,
    // changed after OK.
    const TRGB96Pixel before = img.GetPixelRGB96(9, 9);
    F dlg;
    oitest::showOver(dlg, img);
    ASSERT_TRUE(idle(dlg));
    EXPECT_EQ(img.GetPixelRGB96(9, 9).Red, before.Red) << "previews work on a copy";
    dlg.btnOK->click();
    // The click returns while the full run is still going. The dialog closes itself later, when
    // the run has ended, hence the wait for it to hide.
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.isVisible(); }, 30000));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.lblStatus->text(), "Idle");
    EXPECT_NE(img.GetPixelRGB96(9, 9).Red, before.Red);
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
}

TEST(NIDeconvolutionForm, FailedFullRunShowsABoxAndCancels)
{
    oitest::LogCapture log;
    TFImage img;
    makeImage(img, 64, 48);
    F dlg;
    oitest::showOver(dlg, img);
    ASSERT_TRUE(idle(dlg));
    // Switched on only after the opening preview has finished, so that the failure hits the full
    // run and not the preview.
    oi::setAllocFailureForTests(true);
    dlg.btnOK->click();
    const bool closed = oitest::waitUntil([&] { return !dlg.isVisible(); }, 30000);
    // Must be switched off before the assertion: a failed ASSERT_TRUE leaves the test at once, and
    // the failing allocations would then spread to the tests after it.
    oi::setAllocFailureForTests(false);
    ASSERT_TRUE(closed);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(log.boxes().contains("Smart deconvolution failed. See the log for details."))
        << log.boxes().join("\n").toStdString();
}

TEST(NIDeconvolutionForm, BatchOfThreeFiles)
{
    oitest::LogCapture log;
    QTemporaryDir out;
    TFImage img;
    makeImage(img, 40, 30);
    F dlg;
    oitest::showOver(dlg, img);
    ASSERT_TRUE(idle(dlg));
    EXPECT_EQ(dlg.lblBatch->text(), "Batch Processing: idle");
    const QStringList files = {oitest::testData("camera.png"), oitest::testData("moon.png"),
                               oitest::testData("coffee.png")};
    // In the name pattern $O stands for the source name and $C for a counter that starts at 1, so
    // moon.png as the second file becomes moon_smart_2.png.
    oitest::startBatch(dlg, oitest::pngBatch(files, out.path(), "$O_smart_$C"));
    EXPECT_TRUE(dlg.DoingBatch());
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.DoingBatch(); }, 60000));
    EXPECT_EQ(dlg.lblStatus->text().toStdString(), "Batch processing done. Processed 3 image(s). 0 image(s) not processed.");
    EXPECT_FALSE(dlg.Running());
    for (const char *name : {"camera_smart_1.png", "moon_smart_2.png", "coffee_smart_3.png"})
        EXPECT_TRUE(QFile::exists(out.filePath(name))) << name;
    // Unlike OK, a finished batch leaves the dialog open.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
    dlg.done(QDialog::Rejected);
}

TEST(NIDeconvolutionForm, CommandLogsItsSuccessLine)
{
    oitest::ProgramWindows w;
    QAction *action = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        oitest::openWithCommand(w, "chelsea.png", "acnProcessNIDeconvolution", "Smart Deconvolution...", action));
    const TRGB96Pixel original = w.main->ImageContainer->GetPixelRGB96(100, 100);
    // Has to be scheduled before trigger(), which returns only when the modal dialog is closed.
    // The callback then runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        // A failed ASSERT_TRUE leaves only this lambda, not the test. The guard is there to close
        // the dialog in that case, as trigger() would otherwise not return.
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<F *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        ASSERT_TRUE(idle(*dlg));
        dlg->btnOK->click();
    });
    action->trigger();
    EXPECT_TRUE(w.logTexts().contains("Deconvolution completed successfully.")) << w.logTexts().join("\n").toStdString();
    EXPECT_NE(w.main->ImageContainer->GetPixelRGB96(100, 100).Red, original.Red);
    EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
}

TEST(NIDeconvolutionForm, ClickedListItemsRunTheirHandlers)
{
    TFImage img;
    makeImage(img, 40, 30);
    F dlg;
    oitest::showOver(dlg, img);
    ASSERT_TRUE(idle(dlg));
    EXPECT_FALSE(dlg.edtPSFAngle->isEnabled());
    int runs = dlg.RunsStarted();
    // Goes through the button as a user would, while the tests above call SelectKernel directly.
    // This covers the connection from the list item to its handler.
    dlg.grpPSFTypeItems->button(F::KERNEL_MOTION)->click();
    EXPECT_EQ(dlg.KernelIndex(), F::KERNEL_MOTION);
    EXPECT_TRUE(dlg.edtPSFAngle->isEnabled());
    EXPECT_EQ(dlg.RunsStarted(), runs + 1);
    ASSERT_TRUE(idle(dlg));
    runs = dlg.RunsStarted();
    dlg.grpDeconvolutionMethodItems->button(0)->click();
    EXPECT_EQ(dlg.MethodIndex(), 0);
    EXPECT_EQ(dlg.RunsStarted(), runs + 1);
    ASSERT_TRUE(idle(dlg));
    dlg.done(QDialog::Rejected);
}
