// The "Tone Mapping" and "Super Contrast" dialogs offscreen: the first base
// and preview, how each track reaches the worker (at the release, during the
// drag, or as a new base), typed values, and, with the real workers held on a
// latch, OK during a preview, a pan during processing, Cancel during a job
// and a failed base; then both commands through the main window.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/Latch.h"
#include "common/TestSupport.h"
#include "core/DataContainerRGB.h"
#include "tools/multiscale/SuperContrastFormMS.h"
#include "tools/multiscale/ToneMapMSForm.h"
#include "ui/CommandTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <type_traits>

namespace {

using oi::job::JobKind;

// A tool's real worker whose base and processing first pass a latch, and
// whose base can be made to fail.
template <class Worker> class Gated : public Worker
{
public:
    using Worker::Worker;
    // The worker thread must end here, while the latch, the counters and the overrides below still
    // exist. Left to the base destructor, a running job could use members already destroyed.
    ~Gated() override { this->Shutdown(); }
    oitest::Latch Gate;
    // Set by the test on the main thread and read by the job on the worker thread, hence atomic,
    // like the two counters.
    std::atomic<bool> FailLayers{false};
    // Counts previews and full runs alike, and is raised before the gate, so a job that is still
    // held is already included.
    std::atomic<int> ProcessRuns{0};
    // Jobs that reached the gate.
    std::atomic<int> Held{0};

protected:
    bool ComputeLayers(const typename Worker::Params &p) override
    {
        ++Held;
        Gate.Pass(*this);
        // A forced failure skips the real computation, so the worker is left without a base and
        // the failure takes the same path as a real one. The flag is read after the gate, so a
        // test may still change it while the job is held.
        return !FailLayers.load() && Worker::ComputeLayers(p);
    }
    void Process(const typename Worker::Params &p, TDataContainerRGB &Dest,
                 const std::function<void(int)> &Report) override
    {
        ++ProcessRuns;
        ++Held;
        Gate.Pass(*this);
        Worker::Process(p, Dest, Report);
    }
};

template <class Dialog> class GatedDialog : public Dialog
{
public:
    using WorkerType = std::conditional_t<std::is_same_v<Dialog, TfrmMSToneMapping>, TToneMapMSThread, TSuperContrastThread>;
    // Copied to the worker when the dialog creates it, so it has to be set before that; afterwards
    // a test changes the worker's own FailLayers.
    bool FailFirstLayers = false;
    // The cast holds because CreateDialogWorker below makes no other type. After Cancel the dialog
    // has no worker, and the result is then null.
    Gated<WorkerType> *W() const { return static_cast<Gated<WorkerType> *>(this->Worker()); }

protected:
    std::unique_ptr<oi::job::PersistentWorkerBase> CreateDialogWorker() override
    {
        std::unique_ptr<Gated<WorkerType>> w;
        // The two workers are constructed differently: tone mapping takes the whole image, which
        // it needs for its statistics, and super contrast takes nothing. The branch is chosen at
        // compile time, so the unsuitable constructor call is never compiled.
        if constexpr (std::is_same_v<Dialog, TfrmMSToneMapping>)
            w = std::make_unique<Gated<WorkerType>>(this->ImageContainer);
        else
            w = std::make_unique<Gated<WorkerType>>();
        w->FailLayers = FailFirstLayers;
        return w;
    }
};

template <class Dialog> struct Shown
{
    explicit Shown(int w = 120, int h = 90, bool failFirstLayers = false)
    {
        // The image and the failure flag have to be in place before show(), which starts the first
        // base.
        oitest::fillCoordinateImage(img, w, h);
        dlg.ImageContainer = &img;
        dlg.FailFirstLayers = failFirstLayers;
        dlg.show();
    }
    ~Shown()
    {
        // A test that leaves early through a failed ASSERT still has its dialog open; closing it
        // here ends its work before the members go.
        if (dlg.isVisible())
            dlg.done(QDialog::Rejected);
    }
    uint64_t requests() const { return dlg.W()->RequestCount(); }
    // Declared before the dialog, so it is destroyed after it: the dialog and its worker hold a
    // pointer to this image.
    TFImage img;
    GatedDialog<Dialog> dlg;
};

// A track of each dialog that previews (the first settings row).
QSlider *previewTrack(TfrmMSToneMapping &d) { return d.trkSaturation; }
QSlider *previewTrack(TfrmSuperContrast &d) { return d.trkContrastMidtones; }

// A user's drag of a track: press, moves, release.
void dragTrack(QSlider *t, std::initializer_list<int> positions)
{
    // While the slider is down, setValue still signals each change, but the dialog can see that
    // the thumb is held. Setting it up again below sends the release signal, as a mouse would.
    t->setSliderDown(true);
    for (int p : positions)
        t->setValue(p);
    t->setSliderDown(false);
}

template <class Dialog> void expectFirstBaseThenPreview()
{
    Shown<Dialog> s;
    // Checked before any event is processed, so the controls are off from the moment of showing,
    // while Cancel and the before button stay usable.
    EXPECT_FALSE(s.dlg.btnOK->isEnabled());
    EXPECT_FALSE(previewTrack(s.dlg)->isEnabled());
    EXPECT_TRUE(s.dlg.btnCancel->isEnabled());
    EXPECT_TRUE(s.dlg.btnBefore->isEnabled());
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_TRUE(s.dlg.btnOK->isEnabled());
    EXPECT_TRUE(previewTrack(s.dlg)->isEnabled());
    EXPECT_FALSE(s.dlg.pgsProgress->isVisible());
    EXPECT_FALSE(s.dlg.lblStatus->isVisible());
    EXPECT_EQ(s.dlg.lblStatus->text(), "Working...");
    EXPECT_TRUE(s.dlg.W()->WaveletsReady());
    // The section container is 500 wide although the image is 120: a smaller image is padded, not
    // given a smaller container.
    EXPECT_EQ(s.dlg.Data()->Width(), 500);
    EXPECT_EQ(s.requests(), 2u) << "one base, one preview";
    EXPECT_EQ(s.dlg.W()->LastRecord().Kind, JobKind::Processing);
    // A click on a small image's preview moves nothing and computes the same
    // section's base again.
    s.dlg.imgBefore->OnMouseDown(30, 30, Qt::LeftButton);
    s.dlg.imgBefore->OnMouseUp(30, 30, Qt::NoButton);
    EXPECT_FALSE(s.dlg.btnOK->isEnabled());
    ASSERT_TRUE(oitest::idle(s.dlg));
    // Two more requests, a base and its preview, on top of the first two.
    EXPECT_EQ(s.requests(), 4u);
    EXPECT_EQ(s.dlg.Geometry().Left, 0);
}

} // namespace

TEST(ToneMapDialog, ShowComputesTheBaseThenOnePreview)
{
    expectFirstBaseThenPreview<TfrmMSToneMapping>();
    expectFirstBaseThenPreview<TfrmSuperContrast>();
}

TEST(ToneMapDialog, ToneMappingPreviewIsTheWholeImageMappingOfTheZeroFilledSection)
{
    Shown<TfrmMSToneMapping> s;
    EXPECT_EQ(s.dlg.windowTitle(), "Tone Mapping");
    EXPECT_EQ(s.dlg.size(), QSize(810, 605));
    ASSERT_TRUE(oitest::idle(s.dlg));
    // Start values: black point track and edit at 1.
    EXPECT_EQ(s.dlg.trkBlackpoint->value(), 1);
    EXPECT_EQ(s.dlg.edtBlackpoint->FloatValue(), 1.0);
    EXPECT_EQ(s.dlg.trkGamma->value(), 1000);
    EXPECT_EQ(s.dlg.edtD1->FloatValue(), 1.0);
    const TToneMapSettings set = s.dlg.Settings();
    EXPECT_FLOAT_EQ(set.Blackpoint, 0.01f);
    // The same mapping computed here: whole-image statistics, the section in
    // a zero-filled 500 x 500 container.
    const TToneMapStatistics st = CalculateToneMapStatistics(s.img);
    // The minimum comes from the whole image, not from the section, whose zero padding is no part
    // of the picture.
    EXPECT_EQ(s.dlg.W()->Statistics().MinPosLum, st.MinPosLum);
    TDataContainerRGB c(500, 500), out(500, 500);
    // The corners are inclusive, so 0..119 by 0..89 is the full 120 x 90 image.
    ASSERT_EQ(c.CopyAreaFromImage(s.img, 0, 0, 119, 89), 0);
    TToneMapBase base;
    ASSERT_TRUE(CalculateToneMapBase(c, st.MinPosLum, base));
    ASSERT_TRUE(ToneMapProcessing(c, base, st, set, out));
    const oi::Bitmap24Ptr after = s.dlg.AfterBitmap();
    // Two opposite corners of the image, a point inside it, and one in the padding.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{77, 41}, std::pair{119, 89}, std::pair{300, 300}}) {
        const TRGB96Pixel p = out.GetPixel(x, y);
        EXPECT_EQ(after->pixel(x, y), qRgb(oi::levelToByte(p.Red * 255), oi::levelToByte(p.Green * 255),
                                           oi::levelToByte(p.Blue * 255)));
    }
    // The zeros beyond the image map like black: the black point's lift only.
    EXPECT_EQ(after->pixel(300, 300), qRgb(3, 3, 3));
}

TEST(ToneMapDialog, SuperContrastLayout)
{
    Shown<TfrmSuperContrast> s;
    EXPECT_EQ(s.dlg.windowTitle(), "Super Contrast");
    EXPECT_EQ(s.dlg.size(), QSize(823, 630));
    EXPECT_EQ(s.dlg.grpContrast->title(), "Contrast Adjustments");
    EXPECT_EQ(s.dlg.grpSharpening->title(), "Sharpening and Color Adjustments");
    EXPECT_EQ(s.dlg.lblContrastShadows->text(), "Contrast - Shadows");
    EXPECT_EQ(s.dlg.lblD1Size->text(), "Structure Size");
    EXPECT_EQ(s.dlg.trkD1Size->value(), 50);
    EXPECT_TRUE(s.dlg.chkSuppressHalos->isChecked());
    EXPECT_EQ(s.dlg.chkSuppressHalos->text(), "Suppress Halos");
    ASSERT_TRUE(oitest::idle(s.dlg));
    // Neutral settings leave the section nearly as it was.
    const QRgb q = s.dlg.AfterBitmap()->pixel(60, 40);
    // The expected red and green are the pixel's own x and y, the pattern of the coordinate image.
    EXPECT_NEAR(qRed(q), 60, 2);
    EXPECT_NEAR(qGreen(q), 40, 2);
}

TEST(ToneMapDialog, ToneMappingTracksPreviewOnceAtTheRelease)
{
    Shown<TfrmMSToneMapping> s;
    ASSERT_TRUE(oitest::idle(s.dlg));
    for (QSlider *t : {s.dlg.trkExposure, s.dlg.trkGamma, s.dlg.trkSaturation, s.dlg.trkD1, s.dlg.trkBlackpoint}) {
        SCOPED_TRACE(t->objectName().toStdString());
        // Requests are counted when they are made, not when they finish, so the counts can be
        // checked at once without waiting for the worker.
        const uint64_t n = s.requests();
        t->setSliderDown(true);
        t->setValue(t->value() + 7);
        t->setValue(t->value() + 5);
        EXPECT_EQ(s.requests(), n) << "nothing while the thumb is held";
        t->setSliderDown(false);
        // Two moves under one hold give a single request at the release, which carries the last
        // value.
        EXPECT_EQ(s.requests(), n + 1);
        // The keyboard (or the wheel) runs one at once.
        t->setValue(t->value() - 1);
        EXPECT_EQ(s.requests(), n + 2);
        ASSERT_TRUE(oitest::idle(s.dlg));
        EXPECT_EQ(s.dlg.W()->LastRecord().Kind, JobKind::Processing);
    }
    // A press and release without a move runs nothing.
    const uint64_t n = s.requests();
    dragTrack(s.dlg.trkExposure, {});
    EXPECT_EQ(s.requests(), n);
    // The worker got the edits' values.
    const TToneMapMSParams p = s.dlg.W()->Parameters();
    // Each track ends 7 + 5 - 1 = 11 above its start. Exposure goes from 0 to 11, and the black
    // point from 1 to 12, which the settings hold as 0.12.
    EXPECT_FLOAT_EQ(p.Settings.Exposure, 11);
    EXPECT_FLOAT_EQ(p.Settings.Gamma, 1.03f); // 10^(1.011) / 10 shown with two decimals
    EXPECT_FLOAT_EQ(p.Settings.Blackpoint, 0.12f);
    EXPECT_EQ(p.Task, MS_PROCESS);
    EXPECT_TRUE(p.Preview);
}

TEST(ToneMapDialog, SuperContrastTracksPreviewWhileDraggedAndStructureSizeAtTheRelease)
{
    Shown<TfrmSuperContrast> s;
    ASSERT_TRUE(oitest::idle(s.dlg));
    for (QSlider *t : {s.dlg.trkContrastShadows, s.dlg.trkContrastMidtones, s.dlg.trkContrastHighlights, s.dlg.trkD1,
                       s.dlg.trkEdge, s.dlg.trkVibrance}) {
        SCOPED_TRACE(t->objectName().toStdString());
        const uint64_t n = s.requests();
        // The three positions are worked out before the call, so all of them are relative to the
        // value at the start: 13 above it is where the track ends.
        dragTrack(t, {t->value() + 4, t->value() + 9, t->value() + 13});
        EXPECT_EQ(s.requests(), n + 4) << "three during the drag, one at the release";
        ASSERT_TRUE(oitest::idle(s.dlg));
        EXPECT_EQ(s.dlg.W()->LastRecord().Kind, JobKind::Processing);
    }
    // "Structure Size": nothing during the drag, one layer run at the release,
    // then its preview.
    uint64_t n = s.requests();
    s.dlg.trkD1Size->setSliderDown(true);
    s.dlg.trkD1Size->setValue(70);
    s.dlg.trkD1Size->setValue(80);
    EXPECT_EQ(s.requests(), n);
    s.dlg.trkD1Size->setSliderDown(false);
    EXPECT_FALSE(s.dlg.btnOK->isEnabled()) << "the layers disable the controls";
    ASSERT_TRUE(oitest::idle(s.dlg));
    // The release asks for new layers, and their completion asks for the preview: two requests,
    // although the track was moved twice.
    EXPECT_EQ(s.requests(), n + 2);
    EXPECT_FLOAT_EQ(s.dlg.W()->Parameters().DetailSize, 80);
    // The keyboard: at once.
    n = s.requests();
    s.dlg.trkD1Size->setValue(81);
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.requests(), n + 2);
    // "Suppress Halos" reruns the preview.
    n = s.requests();
    s.dlg.chkSuppressHalos->click();
    EXPECT_EQ(s.requests(), n + 1);
    ASSERT_TRUE(oitest::idle(s.dlg));
    const TSuperContrastParams p = s.dlg.W()->Parameters();
    EXPECT_FALSE(p.Settings.SuppressHalos);
    EXPECT_FLOAT_EQ(p.EdgeSize, 20);
    // Vibrance started at 0 and the drag above left it 13 higher.
    EXPECT_FLOAT_EQ(p.Settings.Vibrance, 13);
}

TEST(ToneMapDialog, TypedValuesMoveTheTracks)
{
    Shown<TfrmMSToneMapping> t;
    ASSERT_TRUE(oitest::idle(t.dlg));
    struct Case { TNumEdit *edit; QSlider *track; const char *typed; int position; const char *shown; };
    // A typed value passes through the track, which holds whole numbers within its range, and the
    // edit then shows what the track holds: 2.5 becomes 2 and 5000 becomes 1000. The gamma track
    // is logarithmic, 1000 * log10(10 * gamma): 1.5 gives 1176, and anything below 0.1 ends at 0.
    for (const Case &c : {Case{t.dlg.edtExposure, t.dlg.trkExposure, "2.5", 2, "2"},
                          Case{t.dlg.edtExposure, t.dlg.trkExposure, "5000", 1000, "1000"},
                          Case{t.dlg.edtGamma, t.dlg.trkGamma, "0.05", 0, "0.1"},
                          Case{t.dlg.edtGamma, t.dlg.trkGamma, "1.5", 1176, "1.5"},
                          Case{t.dlg.edtGamma, t.dlg.trkGamma, "10", 2000, "10"},
                          Case{t.dlg.edtBlackpoint, t.dlg.trkBlackpoint, "-100", -100, "-100"}}) {
        SCOPED_TRACE(c.typed);
        const uint64_t n = t.requests();
        oitest::commit(c.edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.track->value(), c.position);
        EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.shown));
        // Typing changes both the edit and the track, yet must lead to one request, not two.
        EXPECT_EQ(t.requests(), n + 1);
        ASSERT_TRUE(oitest::idle(t.dlg));
    }
    EXPECT_FLOAT_EQ(t.dlg.W()->Parameters().Settings.Blackpoint, -1.0f);
    // A typed gamma below 0.1 when the thumb is already at 0 stays as typed.
    oitest::commit(t.dlg.edtGamma, QStringLiteral("0.05"));
    EXPECT_EQ(t.dlg.trkGamma->value(), 0);
    // The commit before this one moved the thumb from 2000 to 0, and the edit was rewritten as
    // 0.1. This time the position does not change, so no change signal arrives to rewrite the
    // text.
    oitest::commit(t.dlg.edtGamma, QStringLiteral("0.05"));
    EXPECT_EQ(t.dlg.edtGamma->text(), "0.05");

    Shown<TfrmSuperContrast> c;
    ASSERT_TRUE(oitest::idle(c.dlg));
    oitest::commit(c.dlg.edtD1, QStringLiteral("12.5"));
    EXPECT_EQ(c.dlg.trkD1->value(), 12);
    EXPECT_EQ(c.dlg.edtD1->text(), "12");
    oitest::commit(c.dlg.edtContrastShadows, QStringLiteral("-250"));
    // The track ends at -100, and the worker gets that limit, not the typed -250.
    EXPECT_EQ(c.dlg.trkContrastShadows->value(), -100);
    ASSERT_TRUE(oitest::idle(c.dlg));
    EXPECT_FLOAT_EQ(c.dlg.W()->Parameters().Settings.ContrastShadows, -100);
}

namespace {

// OK while a preview processing is held: the controls go off at once, the
// bar and "Working..." show, and the dialog closes only on the full run's
// own completion, with the image written.
template <class Dialog> void expectOkWaitsForThePreview()
{
    Shown<Dialog> s;
    ASSERT_TRUE(oitest::idle(s.dlg));
    const std::vector<float> before = oitest::pixels(s.img);
    // Closed only once the dialog is idle, so the first base and preview pass freely and the next
    // job is the one that is held.
    s.dlg.W()->Gate.Close();
    previewTrack(s.dlg)->setValue(40);
    // The first preview was run 1, so a count of 2 means the new preview has reached the gate and
    // is waiting there.
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->ProcessRuns.load() == 2; }));
    const uint64_t n = s.requests();
    s.dlg.btnOK->click();
    EXPECT_FALSE(s.dlg.btnOK->isEnabled());
    EXPECT_FALSE(previewTrack(s.dlg)->isEnabled());
    EXPECT_TRUE(s.dlg.btnCancel->isEnabled());
    EXPECT_TRUE(s.dlg.pgsProgress->isVisible());
    EXPECT_TRUE(s.dlg.lblStatus->isVisible());
    EXPECT_EQ(s.requests(), n) << "the container stays as the running job reads it";
    // Delivers whatever is queued while the preview is still held; the dialog must not take any of
    // it as the end of the full run.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(s.dlg.isVisible());
    s.dlg.W()->Gate.Open();
    // Opening the gate lets the held preview finish and then the work for the whole image pass,
    // hence the longer wait.
    ASSERT_TRUE(oitest::waitUntil([&] { return !s.dlg.isVisible(); }, 30000));
    EXPECT_EQ(s.dlg.result(), QDialog::Accepted);
    EXPECT_NE(oitest::pixels(s.img), before);
}

// A pan released while a processing job runs waits for it, with the controls
// off at once, then computes the new section's base and its preview.
template <class Dialog> void expectPanWaits()
{
    // Larger than the 500 x 500 section in both directions, so there is room to pan.
    Shown<Dialog> s(900, 700);
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.W()->Gate.Close();
    previewTrack(s.dlg)->setValue(30);
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->ProcessRuns.load() == 2; }));
    const uint64_t n = s.requests();
    // Dragging the picture left by 200 and up by 50 moves the section right and down by as much,
    // so its corner lands on image pixel (200, 50), which is checked at the end.
    oitest::drag(s.dlg.imgBefore, QPoint(300, 300), QPoint(100, 250));
    EXPECT_FALSE(s.dlg.btnOK->isEnabled());
    EXPECT_FALSE(previewTrack(s.dlg)->isEnabled());
    EXPECT_EQ(s.requests(), n);
    s.dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::idle(s.dlg));
    // The pan waited without a request of its own; after the held preview it asks for a base and
    // then a preview.
    EXPECT_EQ(s.requests(), n + 2);
    EXPECT_EQ(s.dlg.Data()->GetPixel(0, 0).Red, s.img.GetPixelRGB96(200, 50).Red);
    EXPECT_TRUE(s.dlg.btnOK->isEnabled());
}

// Cancel while a job is held: the worker is stopped, its late completion
// does nothing, and the image is untouched.
template <class Dialog> void expectCancelDuringAJob(bool duringFullBase)
{
    Shown<Dialog> s(300, 200);
    oitest::LogCapture log;
    ASSERT_TRUE(oitest::idle(s.dlg));
    const std::vector<float> before = oitest::pixels(s.img);
    s.dlg.W()->Gate.Close();
    // Read after the gate is closed and while nothing runs, so a later increase can come only from
    // the job started below.
    const int held = s.dlg.W()->Held.load();
    // OK starts with the base of the whole image, while a moved track goes straight to processing,
    // so the two cases are held in different worker methods. Both raise Held, which is why the
    // wait below uses it and not ProcessRuns.
    if (duringFullBase)
        s.dlg.btnOK->click();
    else
        previewTrack(s.dlg)->setValue(25);
    ASSERT_TRUE(oitest::waitUntil([&] { return s.dlg.W()->Held.load() > held; })) << "no job reached the gate";
    // The gate is still closed here, so the cancel has to get the worker out of its wait rather
    // than let the job run to its end.
    s.dlg.btnCancel->click();
    EXPECT_FALSE(s.dlg.isVisible());
    EXPECT_EQ(s.dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(s.dlg.Worker());
    // Sent by hand to act as completions that arrive after the cancel, one for a processing and
    // one for a base.
    oi::BroadcastMessage(oi::WM_MS_PROCESS_DONE, 0, 0);
    oi::BroadcastMessage(oi::WM_MS_BASE_READY, 0, -1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(oitest::pixels(s.img), before);
    EXPECT_TRUE(log.boxes().isEmpty());
}

// A failed base shows the frame's box, enables the controls and stays open;
// the next request starts with a base.
template <class Dialog> void expectFailedBase(const char *text)
{
    // The capture must exist before the dialog is shown, because the first base, started by
    // showing it, is the one that fails.
    oitest::LogCapture log;
    Shown<Dialog> s(120, 90, true);
    ASSERT_TRUE(oitest::waitUntil([&] { return !log.boxes().isEmpty(); }));
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(log.boxes(), QStringList{QString::fromLatin1(text)});
    EXPECT_TRUE(s.dlg.isVisible());
    EXPECT_TRUE(s.dlg.btnOK->isEnabled());
    EXPECT_TRUE(previewTrack(s.dlg)->isEnabled());
    // With no base ready, the next change of a track cannot go straight to processing, which is
    // why two requests follow it below.
    EXPECT_FALSE(s.dlg.W()->WaveletsReady());
    EXPECT_FALSE(s.dlg.pgsProgress->isVisible());
    s.dlg.W()->FailLayers = false;
    const uint64_t n = s.requests();
    previewTrack(s.dlg)->setValue(previewTrack(s.dlg)->value() + 10);
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.requests(), n + 2) << "a base, then the preview";
    EXPECT_TRUE(s.dlg.W()->WaveletsReady());
    // Still the one box from the first failure; the successful retry adds none.
    EXPECT_EQ(log.boxes().size(), 1);
}

} // namespace

TEST(ToneMapDialog, OkDuringAPreviewClosesOnlyOnItsOwnFullRun)
{
    expectOkWaitsForThePreview<TfrmMSToneMapping>();
    expectOkWaitsForThePreview<TfrmSuperContrast>();
}

TEST(ToneMapDialog, APanReleasedDuringProcessingWaits)
{
    expectPanWaits<TfrmMSToneMapping>();
    expectPanWaits<TfrmSuperContrast>();
}

TEST(ToneMapDialog, CancelDuringAJobStopsAndLeavesTheImage)
{
    // The first pass cancels a held preview, the second a held base of the whole image.
    for (bool fullBase : {false, true}) {
        SCOPED_TRACE(fullBase);
        expectCancelDuringAJob<TfrmMSToneMapping>(fullBase);
        expectCancelDuringAJob<TfrmSuperContrast>(fullBase);
    }
}

TEST(ToneMapDialog, AFailedBaseShowsTheBoxAndEnablesTheControls)
{
    expectFailedBase<TfrmMSToneMapping>("Tone mapping failed. See the log for details.");
    expectFailedBase<TfrmSuperContrast>("Super contrast failed. See the log for details.");
}

TEST(ToneMapDialog, CommandsWriteAndLogOrRestore)
{
    // The table gives each command the log line it writes on success and a way to reach a track in
    // its dialog; the lambdas capture nothing, so they convert to plain function pointers.
    struct Case { const char *action; const char *line; QSlider *(*track)(QDialog *); };
    const Case cases[] = {
        {"acnProcessMultiScaleToneMap", "Tone Mapping (Multiscale) completed successfully.",
         [](QDialog *d) { return qobject_cast<TfrmMSToneMapping *>(d)->trkExposure; }},
        {"acnProcessSuperContrast", "Super Contrast completed successfully.",
         [](QDialog *d) { return qobject_cast<TfrmSuperContrast *>(d)->trkContrastMidtones; }}};
    for (const Case &c : cases)
        for (bool ok : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.action << (ok ? " OK" : " Cancel"));
            // A fresh window for each run, so neither the image nor the log carries over from the
            // run before.
            oitest::OpenedWindow w(64, 48);
            ASSERT_TRUE(w.main->ImageContainer->HasPixels());
            const std::vector<float> before = oitest::pixels(*w.main->ImageContainer);
            // Queued before the command is triggered, because the trigger does not return until
            // the modal dialog closes; the timer fires inside the dialog's own event loop.
            QTimer::singleShot(0, [&] {
                // A failed ASSERT returns from this lambda with the dialog still open, which would
                // leave the test stuck; this guard closes it on the way out.
                oitest::CloseModalOnFailure closeOnFailure;
                auto *dlg = qobject_cast<TToneMapDialogFrame *>(QApplication::activeModalWidget());
                ASSERT_TRUE(dlg);
                ASSERT_TRUE(oitest::idle(*dlg));
                c.track(dlg)->setValue(60);
                ASSERT_TRUE(oitest::idle(*dlg));
                (ok ? dlg->btnOK : dlg->btnCancel)->click();
            });
            w.main->aclActions->Find(c.action)->trigger();
            const std::vector<float> after = oitest::pixels(*w.main->ImageContainer);
            // The success line must appear after OK and must be missing after Cancel.
            EXPECT_EQ(w.logTexts().contains(QString::fromLatin1(c.line)), ok);
            if (ok)
                EXPECT_NE(after, before);
            else
                EXPECT_EQ(after, before);
            EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
        }
}

namespace {

// The preview of a section far from the image's corner against the same
// pixels of OK's full run, more than 50 pixels inside the section.
template <class Dialog> int previewAgainstFullRun(void (*settle)(Dialog &))
{
    TFImage img;
    oitest::fillImage(img, 900, 700, [](int x, int y) {
        // Slow waves with steps of 0.3 between tiles of 90 x 70 pixels, so that both flat areas
        // and hard edges fall inside the compared area. The values stay between 0.05 and 0.85.
        const float v = 0.3f + 0.25f * std::sin(x * 0.021f) * std::cos(y * 0.013f) + ((x / 90 + y / 70) % 2) * 0.3f;
        return TRGB96Pixel{v, 0.8f * v, 0.5f * v + 0.1f};
    });
    img.CreateDisplayBitmap();
    GatedDialog<Dialog> d;
    d.ImageContainer = &img;
    d.show();
    EXPECT_TRUE(oitest::idle(d));
    oitest::drag(d.imgBefore, QPoint(300, 300), QPoint(100, 200)); // the section at (200, 100)
    EXPECT_TRUE(oitest::idle(d));
    // The caller's settings are applied after the pan, so the preview compared below is of the new
    // section with the final values.
    settle(d);
    EXPECT_TRUE(oitest::idle(d));
    // A copy, because the image and the dialog's bitmaps may change once OK starts the full run.
    const oi::Bitmap24Ptr preview = d.AfterBitmap()->clone();
    d.btnOK->click();
    EXPECT_TRUE(oitest::waitUntil([&] { return !d.isVisible(); }, 60000));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    int worst = 0;
    // The outer 50 pixels are left out: near the section's border the filters lack the neighbours
    // that the full image gives them, so the two results may differ there.
    for (int y = 50; y < 450; ++y)
        for (int x = 50; x < 450; ++x) {
            const QRgb p = preview->pixel(x, y);
            // The section's corner is at (200, 100), so preview pixel (50, 50) is image pixel
            // (250, 150).
            const TRGB96Pixel f = img.GetPixelRGB96(200 + x, 100 + y);
            worst = std::max({worst, std::abs(qRed(p) - oi::levelToByte(f.Red * 255)),
                              std::abs(qGreen(p) - oi::levelToByte(f.Green * 255)),
                              std::abs(qBlue(p) - oi::levelToByte(f.Blue * 255))});
        }
    return worst;
}

} // namespace

TEST(ToneMapDialog, PreviewMatchesTheFullRunInsideTheSection)
{
    // The plus turns the lambda into the plain function pointer that the parameter takes.
    const int tone = previewAgainstFullRun<TfrmMSToneMapping>(+[](TfrmMSToneMapping &d) {
        d.trkExposure->setValue(350);
        d.trkD1->setValue(40);
        d.trkSaturation->setValue(30);
    });
    // Two levels of 255 leave room for rounding and for what little of the border's influence
    // reaches this far in.
    EXPECT_LE(tone, 2);
    const int contrast = previewAgainstFullRun<TfrmSuperContrast>(+[](TfrmSuperContrast &d) {
        d.trkContrastMidtones->setValue(60);
        d.trkD1->setValue(30);
        d.trkEdge->setValue(40);
        d.trkVibrance->setValue(25);
    });
    EXPECT_LE(contrast, 2);
}
