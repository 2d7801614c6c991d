// The "Multiscale Sharpen" dialog over pictures made in code: the first layer
// run and pass, sliders, edits without handlers, the separation filter and
// Reset, and, with a worker whose jobs wait on a latch, requests that come
// while a job runs, OK, Cancel, a failed layer run, and the main window's
// command.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "common/WorkerLatch.h"
#include "platform/ZeroAlloc.h"
#include "tools/multiscale/MultiscaleSharpenForm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

using mss::TWaveletTask;
using Job = std::tuple<TWaveletTask, bool, TMSSFilter>;

// Records each job as task, preview flag and filter, and can hold it at a gate, so a test can act
// while a job is under way. It can also make one layer run fail by letting its allocations fail.
class LatchedSharpenThread : public oitest::LatchedWorker<TMultiscaleSharpenThread, TMultiscaleSharpenParameters, Job>
{
public:
    // Atomic because the test sets it on its own thread and the worker takes it in RunTask.
    std::atomic<bool> FailNextLayers{false};

protected:
    Job Describe(const TMultiscaleSharpenParameters &p) const override
    {
        // Slider values are not part of a Job, so two passes with different weights compare equal.
        // Tests that care about the weights read Parameters() instead.
        return {p.Task, p.Preview, p.Settings.Filter};
    }
    void RunTask(const TMultiscaleSharpenParameters &p, oi::job::JobRecord &r) override
    {
        // The task is tested first, so a pass does not use up the flag. The exchange clears it, so
        // one request to fail spoils a single layer run.
        const bool fail = p.Task == TWaveletTask::MSS_CALC_WAVELETS && FailNextLayers.exchange(false);
        if (fail)
            oi::setAllocFailureForTests(true);
        // The failure switch is on just for this call and is turned off again afterwards, so the
        // next job can allocate.
        LatchedWorker::RunTask(p, r);
        if (fail)
            oi::setAllocFailureForTests(false);
    }
};

using LatchedSharpen = oitest::WithTestWorker<TfrmMultiscaleSharpen, LatchedSharpenThread>;
template <class D> using Shown = oitest::ShownDialog<D>;

uint64_t requests(const TfrmMultiscaleSharpen &dlg) { return dlg.SharpenThread()->RequestCount(); }

constexpr auto G = TMSSFilter::MSS_GAUSSIAN;
constexpr auto Lz = TMSSFilter::MSS_LORENTZIAN;
Job layers(bool preview = true, TMSSFilter f = Lz) { return {TWaveletTask::MSS_CALC_WAVELETS, preview, f}; }
// A pass carries MSS_GAUSSIAN in its settings whatever filter the layers were built with; the
// tests expect this value even after a Lorentzian or Cauchy layer run.
Job pass(bool preview = true) { return {TWaveletTask::MSS_DO_PROCESSING, preview, G}; }

void chooseFilter(TfrmMultiscaleSharpen &dlg, int index)
{
    // Setting the index from code does not emit activated, which Qt sends for a user's choice, so
    // the signal is emitted by hand to reach the dialog's handler.
    dlg.cmbFilter->setCurrentIndex(index);
    Q_EMIT dlg.cmbFilter->activated(index);
}

} // namespace

TEST(MultiscaleSharpenForm, ShowRunsTheLayersThenAPassOfTheSection)
{
    Shown<TfrmMultiscaleSharpen> s;
    EXPECT_EQ(s.dlg.windowTitle(), "Multiscale Sharpen");
    EXPECT_EQ(s.dlg.size(), QSize(834, 701));
    EXPECT_EQ(s.dlg.grpStatus->title(), "Status");
    EXPECT_EQ(s.dlg.lblStatus->text(), "Working...");
    // Until the first layers exist there is nothing to run a pass on, so OK, the sliders and the
    // filter are off, while Cancel must work from the start.
    EXPECT_FALSE(s.dlg.btnOK->isEnabled());
    EXPECT_FALSE(s.dlg.trkD1->isEnabled());
    EXPECT_FALSE(s.dlg.cmbFilter->isEnabled());
    EXPECT_TRUE(s.dlg.btnCancel->isEnabled());
    EXPECT_TRUE(s.dlg.grpStatus->isEnabled());
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.dlg.lblStatus->text(), "Idle");
    EXPECT_EQ(s.dlg.pgsProgress->value(), 0);
    EXPECT_TRUE(s.dlg.btnOK->isEnabled());
    EXPECT_TRUE(s.dlg.cmbFilter->isEnabled());
    EXPECT_EQ(s.dlg.cmbFilter->currentText(), "Lorentzian");
    EXPECT_EQ(s.dlg.cmbFilter->count(), 4);
    EXPECT_TRUE(s.dlg.SharpenThread()->WaveletsReady());
    EXPECT_EQ(s.dlg.Data()->Width(), 500);
    // One request for the layers and one for the pass that follows them.
    EXPECT_EQ(requests(s.dlg), 2u);
    // All weights 0: the section itself, apart from the conversion's
    // rounding; black beyond the image.
    const oi::Bitmap24Ptr after = s.dlg.AfterBitmap();
    for (auto [x, y] : {std::pair{0, 0}, std::pair{77, 41}, std::pair{119, 89}}) {
        // The test picture holds its column in red and its row in green, so an unchanged pixel at
        // (77, 41) reads 77 and 41, give or take 1.
        const QRgb q = after->pixel(x, y);
        EXPECT_NEAR(qRed(q), x, 1);
        EXPECT_NEAR(qGreen(q), y, 1);
    }
    EXPECT_EQ(after->pixel(300, 300), qRgb(0, 0, 0));
    // Defaults: D 0, halo reduction 100 (Halo 0).
    const TMSSSettings st = s.dlg.PassSettings();
    EXPECT_EQ(st.D1, 0.0f);
    EXPECT_EQ(st.Halo, 0.0f);
}

TEST(MultiscaleSharpenForm, SlidersOnlyPassFiltersRebuildAndEditsWaitForTheNextPass)
{
    oitest::MessageRecorder rec;
    Shown<LatchedSharpen> s;
    ASSERT_TRUE(oitest::idle(s.dlg));
    // Drops the messages of the opening run, so the checks below count only what the sliders and
    // the filter cause.
    rec.received.clear();
    s.dlg.trkD2->setValue(40);
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.dlg.edtD2->FloatValue(), 40.0);
    EXPECT_EQ(s.dlg.W()->JobsRun(), (std::vector<Job>{layers(), pass(), pass()}));
    EXPECT_TRUE(rec.of(oi::WM_MS_SHARPEN_LAYERS_READY).empty()) << "a slider does not rebuild";
    // The weight is the slider's value divided by 50, so 40 gives 0.8.
    EXPECT_FLOAT_EQ(s.dlg.SharpenThread()->Parameters().Settings.D2, 0.8f);

    // An edit has no handler: nothing runs, the track stays.
    oitest::commit(s.dlg.edtD1, "30");
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.dlg.trkD1->value(), 0);
    EXPECT_EQ(s.dlg.W()->JobsRun().size(), 3u);
    // The next pass takes it.
    s.dlg.trkHalo->setValue(20);
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_FLOAT_EQ(s.dlg.SharpenThread()->Parameters().Settings.D1, 0.6f);
    // Halo runs against its slider: 100 - 20 = 80. The D1 value just above comes from the edit, 30
    // / 50 = 0.6, although its track still stands at 0.
    EXPECT_FLOAT_EQ(s.dlg.SharpenThread()->Parameters().Settings.Halo, 80.0f);

    // Another filter: a layer run with its shape, then a pass.
    chooseFilter(s.dlg, 3);
    // Choosing a filter turns the controls off at once, before the layer run has finished, because
    // the present layers no longer match the choice.
    EXPECT_FALSE(s.dlg.trkD1->isEnabled());
    ASSERT_TRUE(oitest::idle(s.dlg));
    const auto jobs = s.dlg.W()->JobsRun();
    // Four jobs came before: the opening layers and pass, then one pass each for D2 and Halo. The
    // new filter adds two.
    ASSERT_EQ(jobs.size(), 6u);
    EXPECT_EQ(jobs[4], layers(true, TMSSFilter::MSS_CAUCHY));
    EXPECT_EQ(jobs[5], pass());
    std::vector<int> progress;
    for (const auto &m : rec.of(oi::WM_MS_SHARPEN_PROGRESS))
        progress.push_back(int(m.wParam));
    // The list spans two passes, the layer run and its pass, in that order. Only the layer run
    // climbs, in steps of 20; a slider's pass leaves the bar at 0.
    EXPECT_EQ(progress, (std::vector<int>{0, 0, 20, 40, 60, 80, 100, 0}));
}

TEST(MultiscaleSharpenForm, ResetSelectsLorentzianWithoutARunAndOkRebuildsWithIt)
{
    Shown<LatchedSharpen> s(64, 48);
    ASSERT_TRUE(oitest::idle(s.dlg));
    chooseFilter(s.dlg, 0);
    ASSERT_TRUE(oitest::idle(s.dlg));
    // Moves a single track off its default. Reset then changes only this one, and a slider set to
    // the value it already has emits no valueChanged, so exactly one pass follows.
    s.dlg.trkD1->setValue(50);
    ASSERT_TRUE(oitest::idle(s.dlg));
    const size_t before = s.dlg.W()->JobsRun().size();
    s.dlg.btnReset->click();
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.dlg.cmbFilter->currentText(), "Lorentzian");
    EXPECT_EQ(s.dlg.trkD1->value(), 0);
    const auto afterReset = s.dlg.W()->JobsRun();
    ASSERT_EQ(afterReset.size(), before + 1) << "one track moved: one pass, no layer run";
    EXPECT_EQ(afterReset.back(), pass());
    // There are six jobs now: layers, pass, Gaussian layers, pass, the pass for D1 and the pass
    // for Reset. Six minus four is index 2, the Gaussian layer run.
    EXPECT_EQ(afterReset[afterReset.size() - 4], layers(true, G)) << "the layers in use are still Gaussian";
    // With the gate closed the next job is recorded but held, so the wait below can look at the
    // layer run before the final pass is added behind it.
    s.dlg.W()->Gate.Close();
    s.dlg.btnOK->click();
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == before + 2; }));
    EXPECT_EQ(s.dlg.W()->JobsRun().back(), layers(false, Lz)) << "OK rebuilds with Lorentzian";
    s.dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::waitUntil([&] { return !s.dlg.isVisible(); }, 10000));
    EXPECT_EQ(s.dlg.result(), QDialog::Accepted);
}

TEST(MultiscaleSharpenForm, ASliderDuringAPassGivesExactlyOneMorePassAndOkStaysEnabled)
{
    Shown<LatchedSharpen> s;
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.W()->Gate.Close();
    s.dlg.trkD1->setValue(10);
    // The third job is the pass for D1, now held at the gate after the opening layers and pass.
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == 3; }));
    EXPECT_TRUE(s.dlg.btnOK->isEnabled());
    EXPECT_TRUE(s.dlg.trkD3->isEnabled());
    // Three changes during the held pass merge into one more pass, which takes the last value: 40
    // / 50 = 0.8.
    for (int v : {20, 30, 40})
        s.dlg.trkD1->setValue(v);
    s.dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.dlg.W()->JobsRun(), (std::vector<Job>{layers(), pass(), pass(), pass()}));
    EXPECT_FLOAT_EQ(s.dlg.SharpenThread()->Parameters().Settings.D1, 0.8f);
}

TEST(MultiscaleSharpenForm, ASectionReleaseDuringAPassWaitsForIt)
{
    // The picture has to be larger than the 500 pixel section, or there would be no room to move
    // it.
    Shown<LatchedSharpen> s(900, 700);
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.W()->Gate.Close();
    s.dlg.trkD4->setValue(40);
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == 3; }));
    // Dragging the picture 100 pixels to the left and up moves the section 100 to the right and
    // down, hence Left = 100 at the end.
    oitest::drag(s.dlg.imgBefore, QPoint(300, 300), QPoint(200, 200));
    EXPECT_FALSE(s.dlg.btnOK->isEnabled()) << "controls off at once";
    // Delivers what is already queued, so a layer run wrongly started by the release would have
    // its chance to show.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(s.dlg.W()->JobsRun().size(), 3u) << "the layer run waits for the pass";
    s.dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.dlg.W()->JobsRun(), (std::vector<Job>{layers(), pass(), pass(), layers(), pass()}));
    EXPECT_EQ(s.dlg.Geometry().Left, 100);
    EXPECT_EQ(s.dlg.lblStatus->text(), "Idle");
}

TEST(MultiscaleSharpenForm, OkDuringAPreviewClosesOnlyOnTheFinalPass)
{
    Shown<LatchedSharpen> s(64, 48);
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.W()->Gate.Close();
    s.dlg.trkD1->setValue(100);
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == 3; }));
    // The ramp of the picture is sharpened only at its edge.
    const TRGB96Pixel before = s.img.GetPixelRGB96(63, 20);
    s.dlg.btnOK->click();
    EXPECT_FALSE(s.dlg.btnOK->isEnabled());
    // Lets only the held preview pass go. The gate stays closed for the job after it, so the
    // dialog can be checked between the preview's end and the final layers.
    s.dlg.W()->Gate.Release(1);
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == 4; }));
    QCoreApplication::sendPostedEvents(); // the preview's done was posted before the next job began
    EXPECT_TRUE(s.dlg.isVisible()) << "the preview's done does not close the dialog";
    // The preview flag is off: OK builds new layers for the image itself instead of using those of
    // the section.
    EXPECT_EQ(s.dlg.W()->JobsRun().back(), layers(false));
    s.dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::waitUntil([&] { return !s.dlg.isVisible(); }, 10000));
    EXPECT_EQ(s.dlg.result(), QDialog::Accepted);
    EXPECT_NE(s.img.GetPixelRGB96(63, 20).Red, before.Red);
}

TEST(MultiscaleSharpenForm, CancelDuringTheFinalLayersNeverClosesWithOk)
{
    Shown<LatchedSharpen> s(64, 48);
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.trkD1->setValue(100);
    ASSERT_TRUE(oitest::idle(s.dlg));
    const TRGB96Pixel before = s.img.GetPixelRGB96(20, 20);
    s.dlg.W()->Gate.Close();
    s.dlg.btnOK->click();
    // The fourth job is the final layer run, held at the gate, so Cancel comes before any final
    // pass could write to the image.
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == 4; }));
    s.dlg.btnCancel->click();
    EXPECT_FALSE(s.dlg.isVisible());
    QCoreApplication::sendPostedEvents(); // a late layers-ready does nothing
    EXPECT_EQ(s.dlg.result(), QDialog::Rejected);
    EXPECT_EQ(s.img.GetPixelRGB96(20, 20).Red, before.Red);
}

TEST(MultiscaleSharpenForm, AFailedFinalLayerRunShowsTheBoxAndStaysOpen)
{
    oitest::LogCapture log;
    Shown<LatchedSharpen> s(64, 48);
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.trkD1->setValue(100);
    ASSERT_TRUE(oitest::idle(s.dlg));
    const TRGB96Pixel before = s.img.GetPixelRGB96(20, 20);
    // Set after the opening jobs are done, so the layer run that OK asks for is the one that
    // fails.
    s.dlg.W()->FailNextLayers = true;
    s.dlg.btnOK->click();
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_TRUE(s.dlg.isVisible());
    EXPECT_TRUE(log.boxes().contains("Multiscale sharpen failed. See the log for details."));
    EXPECT_EQ(s.img.GetPixelRGB96(20, 20).Red, before.Red);
    EXPECT_EQ(s.dlg.lblStatus->text(), "Idle");
    EXPECT_TRUE(s.dlg.btnOK->isEnabled());
    // The failed run leaves no layers to use. That is why the slider below, which would otherwise
    // cause just a pass, brings a layer run first.
    EXPECT_FALSE(s.dlg.SharpenThread()->WaveletsReady());
    // The next request starts with a layer run on the section.
    s.dlg.trkD2->setValue(10);
    ASSERT_TRUE(oitest::idle(s.dlg));
    const auto jobs = s.dlg.W()->JobsRun();
    EXPECT_EQ(jobs[jobs.size() - 2], layers());
    EXPECT_EQ(jobs.back(), pass());
    // The data is the 500 pixel wide section again, even for a 64x48 picture, and not the whole
    // image that OK asked for.
    EXPECT_EQ(s.dlg.Data()->Width(), 500);
}

TEST(MultiscaleSharpenForm, OkWritesTheImageAndLogsCancelRestoresEveryPixel)
{
    oitest::okOrCancelThroughCommand<TfrmMultiscaleSharpen>("acnProcessMultiscaleSharpen",
                                                            "Multiscale Sharpen completed successfully.",
                                                            [](TfrmMultiscaleSharpen &dlg) {
                                                                // Nonzero weights make the result differ from the
                                                                // input, which weights of 0 would not. The Halo
                                                                // track at 0 stands for a Halo setting of 100.
                                                                dlg.trkD1->setValue(100);
                                                                dlg.trkD3->setValue(60);
                                                                dlg.trkHalo->setValue(0);
                                                            });
}
