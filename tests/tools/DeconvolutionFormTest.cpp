// The deblurring dialog on the real worker: the first preview, the method
// controls, the kernel size pair, presets, OK and the registry values, and
// the command in the main window (OK keeps, Cancel during a run restores).
#include "common/DialogDriving.h"
#include "common/MessageRecorder.h"
#include "common/ImageFill.h"
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "core/PresetsHelper.h"
#include "core/PSFDataContainer.h"
#include "platform/AppPaths.h"
#include "tools/deconvolution/DeconvolutionForm.h"
#include "common/Latch.h"
#include "ui/CommandTestSupport.h"
#include "widgets/NumEdit.h"
#include "ui/main/ActionList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The checker pattern supplies edges, which deblurring changes. The tests rely on this when they
// expect a pixel to differ after a run.
void makeImage(TFImage &img, int w, int h)
{
    oitest::fillDisplayedImage(img, w, h, oitest::checker(4, 4));
}

using oitest::choosePreset;
using oitest::commit;

} // namespace

TEST(DeconvolutionForm, ShowingStartsAWienerPreviewOfTheSection)
{
    // Both recorders are made before the dialog, because showing it already starts a run whose
    // boxes and messages have to be caught.
    oitest::LogCapture log;
    oitest::MessageRecorder messages;
    TFImage img;
    makeImage(img, 120, 90);
    TfrmDeconvolution dlg;
    oitest::showOver(dlg, img);
    EXPECT_EQ(dlg.windowTitle(), "Deconvolution - Deblurring");
    EXPECT_EQ(dlg.size(), QSize(827, 682));
    // The running state and its status text have to be read before the wait below, since the run
    // finishes during that wait and the status becomes "Idle".
    EXPECT_TRUE(dlg.Running());
    EXPECT_EQ(dlg.lblStatus->text(), "Preparing image...");
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    EXPECT_EQ(dlg.lblStatus->text(), "Idle");
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
    const std::vector<oitest::ReceivedMessage> stages = messages.of(oi::WM_DECONV_STAGE);
    // Wiener reports a stage for each colour channel: the first number is the stage count, 3, the
    // second the channel, from 1.
    ASSERT_EQ(stages.size(), 3u);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(stages[c], (oitest::ReceivedMessage{oi::WM_DECONV_STAGE, 3, c + 1}));
    ASSERT_EQ(messages.of(oi::WM_DECONV_PREVIEW_DONE).size(), 1u);
    // The processed section differs from the original; outside it the field
    // stays dark.
    ASSERT_TRUE(dlg.AfterBitmap());
    // The bitmap has the width of the view, 500, although the picture is just 120 pixels wide.
    EXPECT_EQ(dlg.AfterBitmap()->width(), 500);
    EXPECT_NE(dlg.AfterBitmap()->pixel(10, 10), dlg.BeforeBitmap()->pixel(10, 10));

    // Another method shows the original section until its own preview.
    dlg.SelectMethod(TfrmDeconvolution::METHOD_LUCY_RICHARDSON);
    // The old Wiener result must not be shown as if it came from the new method, so the after view
    // goes back to the unprocessed pixels and no run starts.
    EXPECT_FALSE(dlg.Running());
    EXPECT_EQ(dlg.AfterBitmap()->pixel(10, 10), dlg.BeforeBitmap()->pixel(10, 10));
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Custom");

    // Lucy-Richardson on "Do Preview": 10 iterations post three reports a channel.
    dlg.btnPreview->click();
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    EXPECT_EQ(messages.of(oi::WM_DECONV_ITERATION).size(), 9u);
    EXPECT_EQ(dlg.lblStatus->text(), "Idle");
    EXPECT_TRUE(log.boxes().isEmpty());
    dlg.done(QDialog::Rejected);
}

TEST(DeconvolutionForm, MethodControlsFollowTheMethodAndKernel)
{
    TFImage img;
    makeImage(img, 40, 30);
    TfrmDeconvolution dlg;
    oitest::showOver(dlg, img);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    struct Row
    {
        int method;
        bool iterations, autoUpdate, smoothing, dering;
    };
    // Wiener comes last because the dialog opens on it: each selection is then a real change, and
    // the last one can be seen to start a preview. It also leaves the dialog on Wiener for the
    // kernel checks below.
    const Row rows[] = {
        {TfrmDeconvolution::METHOD_CLS, false, false, true, true},
        {TfrmDeconvolution::METHOD_LUCY_RICHARDSON, true, false, false, false},
        {TfrmDeconvolution::METHOD_TOTAL_VARIATION, true, false, true, false},
        {TfrmDeconvolution::METHOD_WIENER, false, true, true, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.method);
        dlg.SelectMethod(r.method);
        EXPECT_EQ(dlg.trkIterations->isEnabled(), r.iterations);
        EXPECT_EQ(dlg.edtIterations->isEnabled(), r.iterations);
        EXPECT_EQ(dlg.lblIterations->isEnabled(), r.iterations);
        EXPECT_EQ(dlg.chkWienerAutoUpdate->isEnabled(), r.autoUpdate);
        EXPECT_EQ(dlg.trkWienerSmoothing->isEnabled(), r.smoothing);
        EXPECT_EQ(dlg.chkDering->isEnabled(), r.dering);
        // Only Wiener with auto update starts a preview by itself.
        EXPECT_EQ(dlg.Running(), r.method == TfrmDeconvolution::METHOD_WIENER);
        // Returns at once for the first three methods. After Wiener it lets the preview end, so
        // that the kernel change below meets an idle dialog.
        ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    }
    // The angle has a meaning for a kernel with a direction, so its controls stay off until
    // "Motion Blur" is chosen.
    EXPECT_FALSE(dlg.trkPSFAngle->isEnabled());
    dlg.SelectKernel(TfrmDeconvolution::KERNEL_MOTION);
    EXPECT_TRUE(dlg.trkPSFAngle->isEnabled());
    EXPECT_TRUE(dlg.edtPSFAngle->isEnabled());
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));

    // "Motion Blur" size 4 gives a kernel 20 pixels long; the disabled
    // dering box still passes its state.
    commit(dlg.edtPSFCurveWidth, "4");
    dlg.SelectMethod(TfrmDeconvolution::METHOD_LUCY_RICHARDSON);
    TDeconvolutionParameters p = dlg.ParametersFromControls(false);
    EXPECT_FLOAT_EQ(p.PSFCurveWidth, 20.0f);
    EXPECT_EQ(p.DeconvolutionType, Lucy_Richardson);
    EXPECT_EQ(p.PSFType, PSF_MOTION);
    EXPECT_TRUE(p.DoDeRinging);
    // Iterations and WienerK are still at their defaults, 10 and 70. The smoothing control is
    // disabled for Lucy-Richardson, yet its value is passed on as well.
    EXPECT_EQ(p.Iterations, 10);
    EXPECT_FLOAT_EQ(p.WienerK, 70.0f);

    // The size pair is logarithmic: 2.5 puts the track at 1398.
    dlg.SelectKernel(TfrmDeconvolution::KERNEL_GAUSSIAN);
    commit(dlg.edtPSFCurveWidth, "2.5");
    // The figures follow track = 1000 * (1 + log10(size)): log10(2.5) is 0.39794, which gives
    // 1397.94 and rounds to 1398. Backwards, 2600 gives 10^1.6 = 39.81. Size 1 sits at 1000.
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 1398);
    EXPECT_NEAR(dlg.edtPSFCurveWidth->FloatValue(), 2.5, 0.005);
    dlg.trkPSFCurveWidth->setValue(2600);
    EXPECT_NEAR(dlg.edtPSFCurveWidth->FloatValue(), 39.81, 0.01);
    dlg.done(QDialog::Rejected);
}

// The list holds "Default" at index 0, the saved presets after it and "Custom" last, and the
// indexes below depend on that order. The Ask members are functions the dialog calls for its
// questions; replacing them gives the answers without opening a modal box.
TEST(DeconvolutionForm, PresetsSaveApplyDeleteAndCustom)
{
    oitest::LogCapture log;
    TFImage img;
    makeImage(img, 40, 30);
    TfrmDeconvolution dlg;
    oitest::showOver(dlg, img);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    const QString folder = PresetFolder(kDeblurDeconvolutionFolder);
    ASSERT_FALSE(folder.isEmpty());
    // This test writes and deletes real files, so the preset folder has to lie under the
    // configuration root that the environment sets.
    EXPECT_TRUE(folder.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
    EXPECT_EQ(dlg.cmbPresets->count(), 2);
    EXPECT_EQ(dlg.cmbPresets->itemText(0), "Default");
    EXPECT_EQ(dlg.cmbPresets->itemText(1), "Custom");

    // Set some values and save them as "Sharp".
    dlg.SelectMethod(TfrmDeconvolution::METHOD_CLS);
    commit(dlg.edtWienerSmoothing, "40");
    commit(dlg.edtPSFCurveWidth, "2.5");
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Custom");
    dlg.Ask.PresetName = [] { return std::optional<QString>("Sharp"); };
    dlg.Ask.PresetFile = [](const QString &f) { return QDir(f).filePath("sharp.op1"); };
    dlg.btnPresetAdd->click();
    ASSERT_TRUE(QFile::exists(QDir(folder).filePath("sharp.op1")));
    ASSERT_EQ(dlg.cmbPresets->count(), 3);
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Sharp");
    // The same name in another case finds the first equal entry.
    dlg.Ask.PresetName = [] { return std::optional<QString>("SHARP"); };
    // A second file name keeps sharp.op1 in place, so both presets are listed and the count rises
    // to 4.
    dlg.Ask.PresetFile = [](const QString &f) { return QDir(f).filePath("sharp2.op1"); };
    dlg.btnPresetAdd->click();
    ASSERT_EQ(dlg.cmbPresets->count(), 4);
    EXPECT_EQ(dlg.cmbPresets->currentIndex(), 1);

    // "Default" puts the defaults back, the preset its values.
    choosePreset(dlg, 0);
    EXPECT_EQ(dlg.MethodIndex(), TfrmDeconvolution::METHOD_WIENER);
    EXPECT_EQ(dlg.trkWienerSmoothing->value(), 70);
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 1000);
    EXPECT_EQ(dlg.cmbPresets->currentIndex(), 0);
    // "Default" selects Wiener, which starts a preview by itself, so it has to finish before the
    // next preset is applied. The saved preset uses CLS and needs no such wait.
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    choosePreset(dlg, 1);
    EXPECT_EQ(dlg.MethodIndex(), TfrmDeconvolution::METHOD_CLS);
    EXPECT_EQ(dlg.trkWienerSmoothing->value(), 40);
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 1398);
    EXPECT_FALSE(dlg.trkIterations->isEnabled());
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Sharp");
    // "Custom" changes nothing; touching a setting selects it.
    choosePreset(dlg, dlg.cmbPresets->count() - 1);
    EXPECT_EQ(dlg.trkWienerSmoothing->value(), 40);
    choosePreset(dlg, 1);
    // One step away from the preset's 40 is enough to leave the preset.
    dlg.trkWienerSmoothing->setValue(41);
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Custom");

    // Delete, answering No: the file stays, the list reloads, "Default" applies.
    choosePreset(dlg, 1);
    dlg.Ask.ConfirmDelete = [] { return false; };
    dlg.btnPresetRemove->click();
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("sharp.op1")));
    EXPECT_EQ(dlg.cmbPresets->currentIndex(), 0);
    EXPECT_EQ(dlg.MethodIndex(), TfrmDeconvolution::METHOD_WIENER);
    EXPECT_EQ(dlg.trkWienerSmoothing->value(), 70);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    // Yes removes the file.
    choosePreset(dlg, 1);
    dlg.Ask.ConfirmDelete = [] { return true; };
    dlg.btnPresetRemove->click();
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("sharp.op1")));
    // What remains is "Default", the "SHARP" preset in sharp2.op1, and "Custom".
    EXPECT_EQ(dlg.cmbPresets->count(), 3);
    // "Default" and "Custom" cannot be deleted.
    bool asked = false;
    // The assignment also returns true, so a question would be recorded and answered Yes. The flag
    // staying false shows that the refusal comes before the question.
    dlg.Ask.ConfirmDelete = [&] { return asked = true; };
    dlg.cmbPresets->setCurrentIndex(0);
    dlg.btnPresetRemove->click();
    EXPECT_FALSE(asked);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));

    // A hand-edited file: indexes out of range give the first items, a comma
    // decimal reads, an absurd number is limited like a typed one.
    QFile f(QDir(folder).filePath("edited.op1"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each value tries one kind of bad input: 9 and 7 lie beyond the method and kernel lists, 55,5
    // has a comma, 99999 is above the limit of 1000, and abc is no number at all.
    f.write("[Preset Name]\r\nName=Edited\r\n[Preset Data]\r\nDecon Method=9\r\nBlur Kernel=7\r\n"
            "Smoothing=55,5\r\nIterations=99999\r\nBlur Kernel Size=abc\r\n");
    f.close();
    // The file was written without the dialog, so the list has to be read again before the preset
    // can be found.
    dlg.LoadPresetList();
    int edited = dlg.cmbPresets->findText("Edited");
    // findText gives -1 for a missing entry and index 0 is "Default", so a loaded preset must be
    // above 0.
    ASSERT_GT(edited, 0);
    choosePreset(dlg, edited);
    EXPECT_EQ(dlg.MethodIndex(), TfrmDeconvolution::METHOD_WIENER);
    EXPECT_EQ(dlg.KernelIndex(), TfrmDeconvolution::KERNEL_GAUSSIAN);
    // 55.5 reaches the track as 56 (halves to even), which sets its edit.
    EXPECT_EQ(dlg.trkWienerSmoothing->value(), 56);
    EXPECT_NEAR(dlg.edtWienerSmoothing->FloatValue(), 56, 1e-4);
    EXPECT_EQ(dlg.trkIterations->value(), 1000);
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    dlg.done(QDialog::Rejected);
}

TEST(DeconvolutionForm, OkWritesTheImageAndTheRegistryValues)
{
    oitest::LogCapture log;
    TFImage img;
    makeImage(img, 64, 48);
    const TRGB96Pixel before = img.GetPixelRGB96(20, 20);
    TfrmDeconvolution dlg;
    oitest::showOver(dlg, img);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    // The iterations edit is disabled under Wiener, but a value committed to it is still stored:
    // the registry check below expects 7.
    commit(dlg.edtIterations, "7");
    commit(dlg.edtPSFCurveWidth, "1.5");
    dlg.SelectKernel(TfrmDeconvolution::KERNEL_OUT_OF_FOCUS);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    dlg.btnOK->click();
    // OK starts a run over the whole picture, and the dialog closes when that run is done. Waiting
    // for it to disappear therefore covers both the processing and the saving.
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.isVisible(); }, 20000));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
    EXPECT_NE(img.GetPixelRGB96(20, 20).Red, before.Red);

    auto s = oi::registrySettings();
    s->beginGroup("Deconvolution");
    EXPECT_EQ(s->value("Iterations").toInt(), 7);
    // The typed size is stored, not the one read back from the track: 1.5 would round to position
    // 1176, which is 1.49968 and outside this tolerance.
    EXPECT_NEAR(s->value("BlurKernelWidth").toDouble(), 1.5, 1e-6);
    EXPECT_NEAR(s->value("BlurKernelAngle").toDouble(), 0.0, 1e-6);
    // Method and kernel are stored as their list indexes: 0 is Wiener and 1 is the out-of-focus
    // kernel.
    EXPECT_EQ(s->value("DeconvolutionMethod").toInt(), 0);
    EXPECT_EQ(s->value("BlurKernelType").toInt(), 1);
}

namespace {

// The dialog with every run held, its gate closed, right after its first
// iteration report.
class IterationHeldDeconvolution : public TfrmDeconvolution
{
public:
    // The gate is closed in the constructor, before the dialog is shown and can start a run.
    explicit IterationHeldDeconvolution(QWidget *owner) : TfrmDeconvolution(owner) { Gate.Close(); }
    oitest::Latch Gate;
    // Atomic because the worker thread counts it up while the test reads it on the GUI thread.
    std::atomic<int> Held{0};

protected:
    // Keeps the worker the base class builds and adds a hook to it. The hook captures a plain
    // pointer because ownership moves to the caller on return; the hook lives inside that same
    // worker, so the pointer is good whenever it is called.
    std::unique_ptr<TDeconvolutionThread> MakeWorker(int w, int h) override
    {
        std::unique_ptr<TDeconvolutionThread> t = TfrmDeconvolution::MakeWorker(w, h);
        TDeconvolutionThread *worker = t.get();
        t->OnProgressForTest = [this, worker](int channel) {
            // Reports for another channel number pass freely. The first Wiener preview depends on
            // this, since it has to finish while the gate is closed.
            if (channel != 0)
                return;
            // Counted before the worker blocks, so a test that sees 1 knows that the run has
            // reached the gate.
            ++Held;
            Gate.Pass(*worker);
        };
        return t;
    }
};

} // namespace

TEST(DeconvolutionForm, CommandKeepsOnOkAndRestoresOnCancelDuringTheRun)
{
    oitest::ProgramWindows w;
    // The command creates its dialog through this table, so replacing the entry makes the real
    // menu action open the held version.
    w.main->SetToolDialogs(oitest::replacingDialog<TfrmDeconvolution>(
        TToolId::Deconvolution, [](QWidget *owner) { return std::make_unique<IterationHeldDeconvolution>(owner); }));
    QAction *action = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        oitest::openWithCommand(w, "coffee.png", "acnProcessDeconvolution", "&Deconvolution for Deblurring...",
                                action));
    const TRGB96Pixel original = w.main->ImageContainer->GetPixelRGB96(100, 100);

    // Cancel while the full run is held after its first iteration report:
    // the image comes back as it was.
    bool sawIteration = false;
    // trigger() does not return until the modal dialog closes. The callback is queued beforehand
    // and runs inside the dialog's own event loop, where it can operate the dialog.
    QTimer::singleShot(0, [&] {
        // An ASSERT leaves just this callback, with the modal dialog still open and trigger()
        // still waiting. This guard is for that exit.
        oitest::CloseModalOnFailure closeOnFailure;
        // The class has no Q_OBJECT macro, so qobject_cast cannot be used to find it.
        auto *dlg = dynamic_cast<IterationHeldDeconvolution *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        ASSERT_TRUE(oitest::waitUntil([&] { return !dlg->Running(); }, 20000));
        dlg->SelectMethod(TfrmDeconvolution::METHOD_LUCY_RICHARDSON);
        commit(dlg->edtIterations, "1000");
        dlg->btnOK->click();
        // The text shows that the report arrived on the GUI thread, and the count shows that the
        // worker stopped after it. Both are needed before Cancel counts as pressed during the run.
        // Nothing opens the gate afterwards, so the cancel alone has to end the run.
        sawIteration = oitest::waitUntil(
            [&] { return dlg->lblStatus->text().startsWith("Doing iteration: ") && dlg->Held.load() == 1; }, 20000);
        dlg->btnCancel->click();
    });
    action->trigger();
    // Puts the program's own dialogs back before the command is triggered a second time.
    w.main->SetToolDialogs(DefaultToolDialogs());
    EXPECT_TRUE(sawIteration);
    const TRGB96Pixel after = w.main->ImageContainer->GetPixelRGB96(100, 100);
    EXPECT_EQ(after.Red, original.Red);
    EXPECT_EQ(after.Blue, original.Blue);
    // This has to be checked before the second run, which logs the same sentence when it succeeds.
    EXPECT_FALSE(w.logTexts().contains("Deconvolution completed successfully."));

    // OK keeps the result and the main window says so.
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<TfrmDeconvolution *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        ASSERT_TRUE(oitest::waitUntil([&] { return !dlg->Running(); }, 20000));
        dlg->btnOK->click();
    });
    action->trigger();
    EXPECT_TRUE(w.logTexts().contains("Deconvolution completed successfully.")) << w.logTexts().join("\n").toStdString();
    EXPECT_NE(w.main->ImageContainer->GetPixelRGB96(100, 100).Red, original.Red);
    EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
}

// Pictures to look at: the dialog after its first Wiener preview and after a
// Lucy-Richardson preview, and the main window after OK.
TEST(DeconvolutionForm, ScreenshotsOfCoffee)
{
    oitest::ProgramWindows w;
    w.main->resize(1400, 900);
    w.show();
    w.main->OpenImageFile(oitest::testData("coffee.png"));
    ASSERT_TRUE(w.main->ImageContainer->HasPixels());
    const QString dir = oitest::outputDir();
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<TfrmDeconvolution *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        ASSERT_TRUE(oitest::waitUntil([&] { return !dlg->Running(); }, 20000));
        QTest::qWait(100);
        EXPECT_TRUE(dlg->grab().save(dir + "/deblur-wiener.png"));
        dlg->SelectMethod(TfrmDeconvolution::METHOD_LUCY_RICHARDSON);
        commit(dlg->edtIterations, "20");
        commit(dlg->edtPSFCurveWidth, "1.5");
        // Lucy-Richardson starts no preview by itself, so the button has to be clicked to have a
        // result to picture.
        dlg->btnPreview->click();
        ASSERT_TRUE(oitest::waitUntil([&] { return !dlg->Running(); }, 20000));
        QTest::qWait(100);
        EXPECT_TRUE(dlg->grab().save(dir + "/deblur-lucy.png"));
        dlg->PageControl1->setCurrentIndex(1);
        EXPECT_TRUE(dlg->grab().save(dir + "/deblur-settings.png"));
        // Opened with show(), which returns at once, so the window can be grabbed and closed
        // within this callback.
        TfrmBatchProcessing batch(dlg);
        batch.show();
        EXPECT_TRUE(batch.grab().save(dir + "/deblur-batch.png"));
        batch.close();
        // OK just starts the full run. The modal loop goes on after the callback ends, and
        // trigger() returns once the run has closed the dialog.
        dlg->btnOK->click();
    });
    w.main->aclActions->Find("acnProcessDeconvolution")->trigger();
    EXPECT_TRUE(w.logTexts().contains("Deconvolution completed successfully."));
    QTest::qWait(200);
    EXPECT_TRUE(w.main->grab().save(dir + "/deblur-ok.png"));
    EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
}

namespace {

// A real worker that waits before its job until released.
class HeldThread : public TDeconvolutionThread
{
public:
    HeldThread(int w, int h) : TDeconvolutionThread(w, h) {}
    // The thread has to stop while this class still exists, because RunJob is overridden here and
    // reads Hold. In the base destructor both would already be gone.
    ~HeldThread() override { Shutdown(); }
    std::atomic<bool> Hold{true};

protected:
    void RunJob() override
    {
        // Also ends on termination, so a dialog can close while its worker is still held.
        while (Hold.load() && !Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        TDeconvolutionThread::RunJob();
    }
};

class HeldDeconvolution : public TfrmDeconvolution
{
public:
    // Points to the newest worker, which the dialog owns. Use it just while that run is going on;
    // the next MakeWorker call replaces it. Made counts the workers, so a test can tell how many
    // runs were started.
    HeldThread *Last = nullptr;
    int Made = 0;

protected:
    std::unique_ptr<TDeconvolutionThread> MakeWorker(int w, int h) override
    {
        auto t = std::make_unique<HeldThread>(w, h);
        Last = t.get();
        ++Made;
        return t;
    }
};

// sendEvent delivers the message before it returns, so the caller can check the bar and the status
// on the next line. That is also why the event can live on the stack.
void send(QWidget *to, uint32_t msg, int wParam, int lParam)
{
    oi::OIMessageEvent e(msg, wParam, lParam);
    QCoreApplication::sendEvent(to, &e);
}

} // namespace

TEST(DeconvolutionForm, ProgressOfFullRunsAndAutoPreviewRequests)
{
    TFImage img;
    // Wider than the 500-pixel view, so the shown section can be moved by a drag.
    makeImage(img, 700, 520);
    HeldDeconvolution dlg;
    oitest::showOver(dlg, img);
    ASSERT_EQ(dlg.Made, 1); // the first Wiener preview
    // Check-box clicks during the run: one more preview. The views take no
    // drags meanwhile.
    EXPECT_FALSE(dlg.imgBefore->isEnabled());
    EXPECT_FALSE(dlg.imgNavigator->isEnabled());
    // The worker is held, so both clicks arrive during the run. They set one flag instead of
    // queuing two runs, and a single second worker follows when the first ends.
    QTest::mouseClick(dlg.chkDering, Qt::LeftButton);
    QTest::mouseClick(dlg.chkDering, Qt::LeftButton);
    EXPECT_TRUE(dlg.UpdateNeeded());
    dlg.Last->Hold = false;
    ASSERT_TRUE(oitest::waitUntil([&] { return dlg.Made == 2; }, 20000));
    // Last now points to the second worker, which starts held like the first and needs its own
    // release.
    dlg.Last->Hold = false;
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    // Delivers what is still queued, so that a third run started by a late message would show up
    // in the count.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dlg.Made, 2);

    // A drag end re-runs the Wiener preview at once.
    EXPECT_TRUE(dlg.imgBefore->isEnabled());
    dlg.imgBefore->OnMouseDown(100, 100, Qt::LeftButton);
    dlg.imgBefore->OnMouseMove(90, 95, Qt::LeftButton);
    // Dragging from (100, 100) to (90, 95) pulls the picture 10 left and 5 up, so the section's
    // corner moves from (0, 0) to (10, 5).
    EXPECT_EQ(dlg.Geometry().Left, 10);
    EXPECT_EQ(dlg.Geometry().Top, 5);
    dlg.imgBefore->OnMouseUp(90, 95, Qt::NoButton);
    // Checked without waiting: the new worker has to exist as soon as the mouse-up handler
    // returns.
    ASSERT_EQ(dlg.Made, 3);
    dlg.Last->Hold = false;
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));

    // A full Wiener run moves the bar to 3, 7 and 10 of 10 as the channels begin.
    dlg.btnOK->click();
    // This worker is never released, so it sends no reports of its own and the messages below
    // alone move the bar.
    ASSERT_TRUE(dlg.Running());
    EXPECT_EQ(dlg.pgsProgress->maximum(), 10);
    // Channel c of 3 on a scale of 10, rounded: 3.33 gives 3, 6.67 gives 7, and the last gives 10.
    const int expected[] = {3, 7, 10};
    for (int c = 1; c <= 3; ++c) {
        send(&dlg, oi::WM_DECONV_STAGE, 3, c);
        EXPECT_EQ(dlg.pgsProgress->value(), expected[c - 1]);
        EXPECT_EQ(dlg.lblStatus->text(), QString("Doing stage %1 / 3").arg(c));
    }
    // Iteration reports count up and stop at the maximum.
    dlg.pgsProgress->setValue(0);
    // The messages carry just zeros, so the count comes from the bar, which was reset above. Two
    // reports more than the maximum of 10 test that it stops there.
    for (int i = 1; i <= 12; ++i)
        send(&dlg, oi::WM_DECONV_ITERATION, 0, 0);
    EXPECT_EQ(dlg.pgsProgress->value(), 10);
    EXPECT_EQ(dlg.lblStatus->text(), "Doing iteration: 10/10");
    dlg.done(QDialog::Rejected);
    // The full run is still held when the dialog closes, so done() has to stop that worker and let
    // go of it before it returns.
    EXPECT_EQ(dlg.Worker(), nullptr);
}

TEST(DeconvolutionForm, ClickedListItemsRunTheirHandlers)
{
    TFImage img;
    makeImage(img, 40, 30);
    TfrmDeconvolution dlg;
    oitest::showOver(dlg, img);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    EXPECT_FALSE(dlg.edtIterations->isEnabled());
    // Clicks the button itself instead of calling SelectMethod, so the connection from the button
    // to its handler is tested too. The button ids are the method and kernel constants.
    dlg.grpDeconvolutionMethodItems->button(TfrmDeconvolution::METHOD_LUCY_RICHARDSON)->click();
    EXPECT_EQ(dlg.MethodIndex(), TfrmDeconvolution::METHOD_LUCY_RICHARDSON);
    EXPECT_TRUE(dlg.edtIterations->isEnabled());
    EXPECT_FALSE(dlg.edtPSFAngle->isEnabled());
    dlg.grpPSFTypeItems->button(TfrmDeconvolution::KERNEL_MOTION)->click();
    EXPECT_EQ(dlg.KernelIndex(), TfrmDeconvolution::KERNEL_MOTION);
    EXPECT_TRUE(dlg.edtPSFAngle->isEnabled());
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 20000));
    dlg.done(QDialog::Rejected);
}
