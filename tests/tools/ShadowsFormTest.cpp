// The "Shadows and Highlights" dialog over pictures made in code: the first
// blur and passes, sliders and edits, section moves, and, with a worker whose
// jobs wait on a latch, requests that come while a job runs, OK, Cancel, a
// failed blur, and the main window's command.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "common/WorkerLatch.h"
#include "platform/Rounding.h"
#include "platform/ZeroAlloc.h"
#include "tools/multiscale/ShadowsForm.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

using oi::job::JobKind;

using Job = std::pair<TShadowsTask, bool>;

// A real worker whose jobs first pass a latch; it can make the allocations
// of its next blur fail.
class LatchedShadowsThread : public oitest::LatchedWorker<TShadowsThread, TShadowsParameters, Job>
{
public:
    // Set on the test's thread and consumed on the worker's, hence atomic. It is a one-shot:
    // exchange(false) in Post clears it, so a single blur is hit.
    std::atomic<bool> FailNextBlur{false};

protected:
    // Reduces a request to task and preview flag, the pair that JobsRun() lists. The settings are
    // left out, so two passes with different slider values compare equal.
    Job Describe(const TShadowsParameters &p) const override { return {p.Task, p.Preview}; }
    void RunTask(const TShadowsParameters &p, oi::job::JobRecord &r) override
    {
        LatchedWorker::RunTask(p, r);
        // Disarms the failure once the job is over. Otherwise the retry after a failed blur would
        // run out of memory as well.
        oi::setAllocFailureForTests(false);
    }
    // Forwards the message first and arms the failure afterwards. 33 is the first of the blur's
    // 33, 66 and 99, so the blur has begun and reported progress when its next allocation fails.
    void Post(uint32_t Message, int WParam, int LParam) override
    {
        TShadowsThread::Post(Message, WParam, LParam);
        if (Message == oi::WM_SHADOWS_PROGRESS && WParam == 33 && FailNextBlur.exchange(false))
            oi::setAllocFailureForTests(true);
    }
};

using LatchedShadows = oitest::WithTestWorker<TfrmShadows, LatchedShadowsThread>;
template <class D> using Shown = oitest::ShownDialog<D>;

uint64_t requests(const TfrmShadows &dlg) { return dlg.ShadowsThread()->RequestCount(); }

// The expected entries of JobsRun(): the same two tasks occur in the preview (true) and in the
// final run after OK (false), so the flag is what tells them apart.
const Job kBlur{TShadowsTask::SH_NEW_SOURCE, true};
const Job kPass{TShadowsTask::SH_PROCESS, true};
const Job kFinalBlur{TShadowsTask::SH_NEW_SOURCE, false};
const Job kFinalPass{TShadowsTask::SH_PROCESS, false};

TRGB96Pixel grey(float v) { return {v, v, v}; }

} // namespace

TEST(ShadowsForm, ShowBlursTheSectionAndPassesTwice)
{
    oitest::MessageRecorder rec;
    Shown<TfrmShadows> s(120, 90, [](int, int) { return grey(0.1f); });
    EXPECT_EQ(s.dlg.windowTitle(), "Shadows and Highlights");
    EXPECT_EQ(s.dlg.size(), QSize(839, 617));
    // Read before idle() has waited for anything, so these lines catch the dialog while its first
    // jobs are outstanding: controls off, Cancel on, progress shown.
    EXPECT_FALSE(s.dlg.btnOK->isEnabled());
    EXPECT_FALSE(s.dlg.trkShadows->isEnabled());
    EXPECT_TRUE(s.dlg.btnCancel->isEnabled());
    EXPECT_TRUE(s.dlg.pgsProgress->isVisible());
    EXPECT_TRUE(s.dlg.lblStatus->isVisible());
    EXPECT_EQ(s.dlg.lblStatus->text(), "Working...");
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_TRUE(s.dlg.btnOK->isEnabled());
    EXPECT_TRUE(s.dlg.trkSmoothing->isEnabled());
    EXPECT_FALSE(s.dlg.pgsProgress->isVisible());
    EXPECT_FALSE(s.dlg.lblStatus->isVisible());
    // The section's own size; the blur's pass and one more.
    EXPECT_EQ(s.dlg.Data()->Width(), 120);
    EXPECT_EQ(s.dlg.Data()->Height(), 90);
    EXPECT_EQ(requests(s.dlg), 2u);
    // One progress message for each of the three colour planes, 33, 66 and 99; the second job is a
    // pass alone and adds none.
    EXPECT_EQ(rec.of(oi::WM_SHADOWS_PROGRESS).size(), 3u);
    EXPECT_EQ(rec.of(oi::WM_SHADOWS_BASE_READY).size(), 1u);
    EXPECT_EQ(rec.of(oi::WM_SHADOWS_DONE).size(), 2u);
    // The defaults change the image slightly: grey 0.1 gives 0.101104.
    const oi::Bitmap24Ptr after = s.dlg.AfterBitmap();
    ASSERT_EQ(after->width(), 120);
    // 0.101104 * 255 is 25.78, so the 8-bit picture must hold 26, where the untouched 0.1 would
    // also be near 25.5; the shown state comes from the settings below.
    EXPECT_EQ(qRed(after->pixel(60, 45)), oi::roundHalfEven32(0.101104 * 255));
    // Defaults: shadows 0, ranges 50 and 75, halo reduction 50, saturation 0.
    const TShadowsSettings st = s.dlg.Settings();
    EXPECT_EQ(st.Shadows, 0.0f);
    EXPECT_EQ(st.ShadowsTonalRange, 50.0f);
    EXPECT_EQ(st.HighlightsTonalRange, 75.0f);
    EXPECT_EQ(st.Smoothing, 50.0f);
    EXPECT_EQ(st.Saturation, 70.0f);
    // Black beyond the image in the 500 x 500 view.
    EXPECT_EQ(s.dlg.imgBefore->Rendered().pixel(300, 300), qRgb(0, 0, 0));
}

TEST(ShadowsForm, SlidersAndEditsOnlyPassAndEditsClamp)
{
    oitest::MessageRecorder rec;
    Shown<TfrmShadows> s(120, 90, [](int, int) { return grey(0.1f); });
    ASSERT_TRUE(oitest::idle(s.dlg));
    // Drops the messages of the opening blur, so that the counts below belong to the slider alone.
    rec.received.clear();
    const uint64_t n = requests(s.dlg);
    s.dlg.trkShadows->setValue(100);
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(requests(s.dlg), n + 1);
    EXPECT_TRUE(rec.of(oi::WM_SHADOWS_PROGRESS).empty()) << "no blur";
    EXPECT_TRUE(rec.of(oi::WM_SHADOWS_BASE_READY).empty());
    // The same value that a uniform grey of 0.1 gives with Shadows 100 in the job tests: 0.210431
    // * 255 is 53.66, shown as 54.
    EXPECT_EQ(qRed(s.dlg.AfterBitmap()->pixel(5, 5)), oi::roundHalfEven32(0.210431 * 255));
    // Typed values out of range are held to it and the track follows.
    struct Case { TNumEdit *edit; QSlider *track; const char *text; int position; };
    // One value above the range, one below it, and one fraction that has to settle on a whole
    // track position.
    for (const Case &c : {Case{s.dlg.edtShadows, s.dlg.trkShadows, "500", 200},
                          Case{s.dlg.edtColorCorrection, s.dlg.trkColorCorrection, "-250", -100},
                          Case{s.dlg.edtHighlightsTR, s.dlg.trkHighlightsTR, "33.4", 33}}) {
        oitest::commit(c.edit, c.text);
        EXPECT_EQ(c.track->value(), c.position) << c.text;
    }
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.dlg.Settings().Shadows, 200.0f);
    // The stored saturation is the track position plus 70: -250 is held to -100, which becomes
    // -30, just as the neutral position 0 stands for the default 70.
    EXPECT_EQ(s.dlg.Settings().Saturation, -30.0f);
    // One request from the slider and one from each of the three committed edits.
    EXPECT_EQ(s.dlg.Worker()->RequestCount(), n + 4);
}

TEST(ShadowsForm, ASectionDragBlursTheNewSection)
{
    oitest::MessageRecorder rec;
    Shown<TfrmShadows> s(900, 700);
    ASSERT_TRUE(oitest::idle(s.dlg));
    // The image is 900 wide, but the section is cut to the 500 pixel view; only this part is
    // blurred for the preview.
    EXPECT_EQ(s.dlg.Data()->Width(), 500);
    rec.received.clear();
    const uint64_t n = requests(s.dlg);
    // The pointer goes 200 left and 50 up, so the section moves 200 right and 50 down over the
    // image.
    oitest::drag(s.dlg.imgBefore, QPoint(300, 300), QPoint(100, 250));
    EXPECT_FALSE(s.dlg.btnOK->isEnabled()) << "the blur disables the controls";
    ASSERT_TRUE(oitest::idle(s.dlg));
    // A moved section costs two requests, as on opening: the blur with its own pass, then one more
    // pass.
    EXPECT_EQ(requests(s.dlg), n + 2);
    EXPECT_EQ(rec.of(oi::WM_SHADOWS_PROGRESS).size(), 3u);
    EXPECT_EQ(s.dlg.Geometry().Left, 200);
    // The picture shows the new section (coordinates 210, 60 at 10, 10).
    const QRgb q = s.dlg.AfterBitmap()->pixel(10, 10);
    // The test picture encodes x in red and y in green. The tolerance of 12 leaves room for the
    // slight change that the default settings make.
    EXPECT_NEAR(qRed(q), 210, 12);
    EXPECT_NEAR(qGreen(q), 60, 12);
}

TEST(ShadowsForm, ASliderDuringAPassGivesExactlyOneMorePass)
{
    Shown<LatchedShadows> s;
    ASSERT_TRUE(oitest::idle(s.dlg));
    // Closed only after the opening blur and pass are through, so the next job is the one that
    // gets held.
    s.dlg.W()->Gate.Close();
    s.dlg.trkShadows->setValue(40);
    // A job is listed before it waits at the latch. Size 3 therefore means that the slider's pass
    // has started and is now held.
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == 3; }));
    // Three changes arrive while the pass is held. They must merge into a single further pass that
    // uses the last value, 70, and not queue up as three.
    for (int v : {50, 60, 70})
        s.dlg.trkShadows->setValue(v);
    s.dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.dlg.W()->JobsRun(), (std::vector<Job>{kBlur, kPass, kPass, kPass}));
    EXPECT_EQ(s.dlg.ShadowsThread()->Parameters().Settings.Shadows, 70.0f);
}

TEST(ShadowsForm, ASectionReleaseDuringAPassWaitsForIt)
{
    Shown<LatchedShadows> s(900, 700);
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.W()->Gate.Close();
    s.dlg.trkHighlights->setValue(40);
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == 3; }));
    // Kept for comparing the address only: the held pass still works on this container, so the
    // dialog must not swap it before the pass has ended.
    TDataContainerRGB *before = s.dlg.Data();
    oitest::drag(s.dlg.imgNavigator, QPoint(10, 10), QPoint(30, 20));
    EXPECT_FALSE(s.dlg.btnOK->isEnabled()) << "controls off at once";
    EXPECT_FALSE(s.dlg.trkHighlights->isEnabled());
    // Delivers whatever is already queued, giving a section job that starts too early the chance
    // to show up in the list.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(s.dlg.W()->JobsRun().size(), 3u) << "the section job waits for the pass";
    EXPECT_EQ(s.dlg.Data(), before);
    s.dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::idle(s.dlg));
    // The held pass finishes first, then the new section is blurred and passed; no extra pass runs
    // on the old section in between.
    EXPECT_EQ(s.dlg.W()->JobsRun(), (std::vector<Job>{kBlur, kPass, kPass, kBlur, kPass}));
    EXPECT_TRUE(s.dlg.btnOK->isEnabled());
}

TEST(ShadowsForm, OkDuringAPreviewClosesOnlyOnTheFinalRun)
{
    Shown<LatchedShadows> s(64, 48);
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.W()->Gate.Close();
    s.dlg.trkShadows->setValue(120);
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == 3; }));
    // Taken while the preview pass is held. Until the final pass runs, the image itself has to
    // keep this value.
    const TRGB96Pixel before = s.img.GetPixelRGB96(10, 10);
    s.dlg.btnOK->click();
    EXPECT_FALSE(s.dlg.btnOK->isEnabled());
    s.dlg.W()->Gate.Release(1); // the preview pass ends
    // Release(1) lets exactly one job through, so the fourth entry is the final blur, now waiting
    // at the latch in its turn.
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == 4; }));
    QCoreApplication::sendPostedEvents(); // the preview's done was posted before the next job began
    EXPECT_TRUE(s.dlg.isVisible()) << "the preview's done does not close the dialog";
    EXPECT_EQ(s.img.GetPixelRGB96(10, 10).Red, before.Red);
    s.dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::waitUntil([&] { return !s.dlg.isVisible(); }, 10000));
    EXPECT_EQ(s.dlg.result(), QDialog::Accepted);
    // The worker is gone once the dialog has closed.
    EXPECT_EQ(s.dlg.W(), nullptr);
    EXPECT_GT(s.img.GetPixelRGB96(10, 10).Red, before.Red);
}

TEST(ShadowsForm, CancelDuringTheFinalBlurNeverClosesWithOk)
{
    Shown<LatchedShadows> s(64, 48);
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.trkShadows->setValue(120);
    // Lets the pass at 120 finish first, so that the list holds three jobs and the final blur
    // becomes the fourth. With Shadows at 120 a completed final run would visibly change the pixel
    // compared below.
    ASSERT_TRUE(oitest::idle(s.dlg));
    const TRGB96Pixel before = s.img.GetPixelRGB96(10, 10);
    s.dlg.W()->Gate.Close();
    s.dlg.btnOK->click();
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == 4; }));
    EXPECT_EQ(s.dlg.W()->JobsRun().back(), kFinalBlur);
    s.dlg.btnCancel->click(); // terminate, wake, join: the held job sees Terminated
    EXPECT_FALSE(s.dlg.isVisible());
    EXPECT_EQ(s.dlg.result(), QDialog::Rejected);
    QCoreApplication::sendPostedEvents(); // a late done, if any, does nothing
    EXPECT_EQ(s.dlg.result(), QDialog::Rejected);
    EXPECT_EQ(s.img.GetPixelRGB96(10, 10).Red, before.Red);
}

TEST(ShadowsForm, TheProgressStaysEnabledWhileTheRunDisablesTheControls)
{
    Shown<LatchedShadows> s(64, 48);
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.W()->Gate.Close();
    s.dlg.btnOK->click();
    // No slider was moved, so the final blur follows directly on the opening blur and pass as the
    // third job.
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->JobsRun().size() == 3; }));
    EXPECT_EQ(s.dlg.W()->JobsRun().back(), kFinalBlur);
    // The controls, the views and OK wait; the bar and "Working..." in the
    // "Preview" group show the run as live, and Cancel stays usable.
    EXPECT_FALSE(s.dlg.btnOK->isEnabled());
    EXPECT_FALSE(s.dlg.trkShadows->isEnabled());
    EXPECT_FALSE(s.dlg.btnBefore->isEnabled());
    EXPECT_TRUE(s.dlg.pgsProgress->isVisible());
    EXPECT_TRUE(s.dlg.pgsProgress->isEnabled());
    EXPECT_TRUE(s.dlg.lblStatus->isEnabled());
    EXPECT_TRUE(s.dlg.btnCancel->isEnabled());
    s.dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::waitUntil([&] { return !s.dlg.isVisible(); }, 10000));
    EXPECT_EQ(s.dlg.result(), QDialog::Accepted);
}

TEST(ShadowsForm, AFailedFinalBlurShowsTheBoxWritesNothingAndStaysOpen)
{
    oitest::LogCapture log;
    Shown<LatchedShadows> s(64, 48);
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.trkShadows->setValue(150);
    ASSERT_TRUE(oitest::idle(s.dlg));
    const TRGB96Pixel before = s.img.GetPixelRGB96(10, 10);
    // Set while the worker is idle, so the next blur it hits is the final one that OK starts.
    s.dlg.W()->FailNextBlur = true;
    s.dlg.btnOK->click();
    // Waits for idle and not for the dialog to disappear, because after a failure it has to remain
    // open.
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_TRUE(s.dlg.isVisible());
    ASSERT_FALSE(log.boxes().isEmpty());
    EXPECT_TRUE(log.boxes().contains("Shadows and highlights failed. See the log for details."));
    EXPECT_EQ(s.img.GetPixelRGB96(10, 10).Red, before.Red);
    EXPECT_TRUE(s.dlg.btnOK->isEnabled());
    EXPECT_FALSE(s.dlg.pgsProgress->isVisible());
    EXPECT_EQ(s.dlg.Data(), nullptr) << "no whole-image copy lingers";
    // The next request starts with a blur of the section.
    s.dlg.trkShadows->setValue(160);
    ASSERT_TRUE(oitest::idle(s.dlg));
    const auto jobs = s.dlg.W()->JobsRun();
    ASSERT_GE(jobs.size(), 2u);
    // Looks at the last two entries only: what matters is that the slider, which normally costs
    // just a pass, now brings a blur with it.
    EXPECT_EQ(jobs[jobs.size() - 2], kBlur);
    EXPECT_EQ(jobs.back(), kPass);
    EXPECT_EQ(s.dlg.Data()->Width(), 64);
    // OK now succeeds.
    s.dlg.btnOK->click();
    ASSERT_TRUE(oitest::waitUntil([&] { return !s.dlg.isVisible(); }, 10000));
    EXPECT_EQ(s.dlg.result(), QDialog::Accepted);
    EXPECT_EQ(s.dlg.W(), nullptr);
}

TEST(ShadowsForm, TinyImagesRunToTheEnd)
{
    // Sizes down to a single pixel, and strips longer than the 500 pixel view but narrower than
    // the blur's 25 taps, so that edge clamping works on both sides at once.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 700}, std::pair{700, 5}}) {
        Shown<TfrmShadows> s(w, h, [](int x, int) { return grey(x % 2 ? 0.2f : 0.05f); });
        ASSERT_TRUE(oitest::idle(s.dlg));
        s.dlg.trkShadows->setValue(100);
        ASSERT_TRUE(oitest::idle(s.dlg));
        // Column 0 is even and holds the dark 0.05, which Shadows 100 must raise; the comparison
        // after OK relies on that.
        const TRGB96Pixel before = s.img.GetPixelRGB96(0, 0);
        s.dlg.btnOK->click();
        ASSERT_TRUE(oitest::waitUntil([&] { return !s.dlg.isVisible(); }, 30000)) << w << " x " << h;
        EXPECT_EQ(s.dlg.result(), QDialog::Accepted);
        EXPECT_GT(s.img.GetPixelRGB96(0, 0).Red, before.Red);
    }
}

TEST(ShadowsForm, OkWritesTheImageAndLogsCancelRestoresEveryPixel)
{
    // Drives the dialog through the main window's action instead of building it directly. The
    // callback moves two sliders away from their defaults so that OK has a clear effect and Cancel
    // has something to leave undone.
    oitest::okOrCancelThroughCommand<TfrmShadows>("acnProcessShadowHighlight",
                                                  "Shadows and Highlights (legacy) completed successfully.",
                                                  [](TfrmShadows &dlg) {
                                                      dlg.trkShadows->setValue(120);
                                                      dlg.trkHighlights->setValue(60);
                                                  });
}
