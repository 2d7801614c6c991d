// The dialog-life worker variant of the section-preview frame and the
// persistent worker shape, with a stand-in worker whose jobs wait on a latch:
// the order of section jobs and processing, deferred section moves and OK,
// closing, failures and the job records.
#include "common/DialogDriving.h"
#include "common/Latch.h"
#include "common/MessageRecorder.h"
#include "common/ImageFill.h"
#include "common/TestSupport.h"
#include "core/DataContainerRGB.h"
#include "core/FImage.h"
#include "tools/common/SectionPreviewFrame.h"
#include "tools/deconvolution/DeconvolutionThread.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using oi::job::JobKind;
using oi::job::JobOutcome;
using oi::job::JobRecord;

// KindOf maps Layers to a Section job, Process to a Processing job and Nothing to no kind. A
// Nothing job is still logged and still waits at the latch, but sets no outcome.
enum class FakeTask { Layers, Nothing, Process };

struct FakeParams
{
    FakeTask Task = FakeTask::Layers;
    bool Preview = true;
    // Borrowed: the container must outlive the job that uses it. Null makes a Layers or Process
    // job fail, and a full Process run writes its result into it.
    TDataContainerRGB *Source = nullptr;
    int Tag = 0;
};

// "Layers" copies the container; "Process" inverts it (a preview into a new
// picture, the full run into the container), refusing a container of another
// size than its layers.
class FakeJobWorker : public oi::job::PersistentWorker<FakeParams>
{
public:
    FakeJobWorker() : PersistentWorker("Fake Job Worker") {}
    // Shutdown belongs in this destructor. By the time the base destructor runs, Gate, Mutex and
    // the logs are already destroyed, and a job still in RunTask would be using them.
    ~FakeJobWorker() override { Shutdown(); }

    // Holds jobs after they are logged and before they do their work, so a test can inspect the
    // dialog while a job is under way. Release(1) lets a single job through a closed latch.
    oitest::Latch Gate;
    // Set by the test thread and read by the worker after the latch, so a flag changed while a job
    // is held still decides how that job ends.
    std::atomic<bool> FailLayers{false};
    std::atomic<bool> FailProcess{false};
    std::mutex Mutex;
    std::vector<std::pair<FakeTask, bool>> Jobs; // task and Preview, in order
    std::vector<int> Tags;

    // Returns a copy taken under the lock, so tests can poll it while the worker thread appends.
    // Two calls give two separate vectors, whose iterators must not be mixed.
    std::vector<std::pair<FakeTask, bool>> JobsRun()
    {
        std::lock_guard<std::mutex> l(Mutex);
        return Jobs;
    }

protected:
    JobKind KindOf(const FakeParams &p) const override
    {
        return p.Task == FakeTask::Layers ? JobKind::Section
                                          : p.Task == FakeTask::Process ? JobKind::Processing : JobKind::None;
    }
    void RunTask(const FakeParams &p, JobRecord &r) override
    {
        {
            // The lock must end before the latch. Held across Gate.Pass it would block JobsRun,
            // and a test polling for the job it has just held would hang. Logging first means a
            // job counts as soon as it starts, not when it finishes.
            std::lock_guard<std::mutex> l(Mutex);
            Jobs.emplace_back(p.Task, p.Preview);
            Tags.push_back(p.Tag);
        }
        // Posted ahead of the latch so that a held section job has already reported progress,
        // which lets a test check the progress bar in mid-job.
        if (p.Task == FakeTask::Layers)
            oi::BroadcastMessage(oi::WM_MS_CONTRAST_PROGRESS, 15, 0);
        // No outcome has been set at this point, so a job terminated while it waits here is left
        // for the base class to record.
        Gate.Pass(*this);
        if (p.Task == FakeTask::Nothing)
            return;
        if (p.Task == FakeTask::Layers) {
            if (FailLayers.load() || !p.Source) {
                // Forgetting the old size makes a later Process job fail on any non-empty
                // container until a Layers job succeeds again.
                m_w = m_h = 0;
                r.Outcome = JobOutcome::Failed;
                return;
            }
            m_w = p.Source->Width();
            m_h = p.Source->Height();
            r.Outcome = JobOutcome::Finished;
            return;
        }
        // The size check turns a wrong job order into a failure: after layers from a 500 wide
        // section, a full run on a 64 wide image fails unless that image's own Layers job came in
        // between. Checking before any pixel is written leaves the container untouched on failure.
        if (FailProcess.load() || !p.Source || p.Source->Width() != m_w || p.Source->Height() != m_h) {
            r.Outcome = JobOutcome::Failed;
            return;
        }
        TDataContainerRGB &s = *p.Source;
        if (p.Preview) {
            // The section must stay unchanged between previews. Inverting it in place would make
            // every second preview undo the one before: 10/255 becomes 245/255, then 10/255 again.
            TDataContainerRGB inv(s.Width(), s.Height());
            for (int y = 0; y < s.Height(); ++y)
                for (int x = 0; x < s.Width(); ++x) {
                    const TRGB96Pixel q = s.GetPixel(x, y);
                    inv.SetPixel(x, y, {1 - q.Red, 1 - q.Green, 1 - q.Blue});
                }
            r.Picture = MakeDeconvolutionPreview(inv);
        } else {
            for (int y = 0; y < s.Height(); ++y)
                for (int x = 0; x < s.Width(); ++x) {
                    const TRGB96Pixel q = s.GetPixel(x, y);
                    s.SetPixel(x, y, {1 - q.Red, 1 - q.Green, 1 - q.Blue});
                }
        }
        r.Outcome = JobOutcome::Finished;
    }
    // A NotRun outcome posts nothing. Section jobs report failure with a message of their own,
    // while processing uses one message for both results and puts -1 in lParam on failure, 0
    // otherwise.
    std::optional<oi::job::Posting> Completion(const JobRecord &r) const override
    {
        if (r.Outcome == JobOutcome::NotRun)
            return std::nullopt;
        if (r.Kind == JobKind::Section)
            return oi::job::Posting{r.Outcome == JobOutcome::Failed ? oi::WM_MS_CONTRAST_LAYERS_FAILED
                                                                     : oi::WM_MS_CONTRAST_LAYERS_READY};
        return oi::job::Posting{oi::WM_MS_CONTRAST_DONE, 0, r.Outcome == JobOutcome::Failed ? -1 : 0};
    }

private:
    // Touched only inside RunTask, so they need no lock.
    int m_w = 0, m_h = 0; // the worker thread's own
};

TSectionPreviewFrame::TFrameOptions jobOptions()
{
    TSectionPreviewFrame::TFrameOptions o;
    o.DialogLifeWorker = true;
    // These have to match what FakeJobWorker::Completion posts, or the dialog would not learn that
    // a job has ended.
    o.JobMessages = {oi::WM_MS_CONTRAST_LAYERS_READY, oi::WM_MS_CONTRAST_LAYERS_FAILED, oi::WM_MS_CONTRAST_DONE};
    o.ProgressMessages = {oi::WM_MS_CONTRAST_PROGRESS};
    o.HasPreviewButton = false;
    o.HasPresets = true;
    o.StatusInPreview = true;
    o.CustomPresetRunsPreview = true;
    o.ClientSize = QSize(836, 639);
    o.FailureText = QStringLiteral("Fake job failed.");
    return o;
}

class FakeJobTool : public TSectionPreviewFrame
{
public:
    // The image is borrowed and must outlive the dialog. With holdFirst, the very first section
    // job waits at the latch.
    explicit FakeJobTool(TFImage *image, bool holdFirst = false) : TSectionPreviewFrame(nullptr, jobOptions()), HoldFirst(holdFirst)
    {
        ImageContainer = image;
    }

    bool HoldFirst;
    // When false, PrepareProcessing refuses previews but still accepts full runs.
    bool PreviewEnabled = true;
    int Tag = 0;
    std::vector<std::pair<int, intptr_t>> Progress;
    // The cast holds because CreateDialogWorker makes no other type. The result is null once the
    // dialog has closed and dropped its worker, so tests use it only while the dialog is open.
    FakeJobWorker *W() const { return static_cast<FakeJobWorker *>(Worker()); }

protected:
    void InitialiseTool() override { RequestSectionJob(true); }
    int ProgressMaximum(TRunKind) const override { return 100; }
    // Jobs go to the worker from CreateDialogWorker and previews come back in the job record, so
    // this hook and the next two have nothing to supply.
    std::unique_ptr<oi::WorkerThread> CreateWorker(TRunKind, TFImage &, const TRect &) override { return nullptr; }
    oi::Bitmap24Ptr TakePreviewBitmap(oi::WorkerThread &) override { return nullptr; }
    bool CopyResultToImage(oi::WorkerThread &, TFImage &) override { return false; }
    std::unique_ptr<oi::job::PersistentWorkerBase> CreateDialogWorker() override
    {
        auto w = std::make_unique<FakeJobWorker>();
        // The latch has to be closed before the frame receives the worker, because showing the
        // dialog starts the first job and a later Close could miss it.
        if (HoldFirst)
            w->Gate.Close();
        return w;
    }
    bool PrepareSectionJob(TDataContainerRGB &Source, bool Preview) override
    {
        W()->SetParameters({FakeTask::Layers, Preview, &Source, ++Tag});
        return true;
    }
    bool PrepareProcessing(TDataContainerRGB &Source, bool Preview) override
    {
        // Refusing before SetParameters leaves the worker's last parameters and Tag as they were;
        // the frame then remembers that an update is needed.
        if (Preview && !PreviewEnabled)
            return false;
        W()->SetParameters({FakeTask::Process, Preview, &Source, ++Tag});
        return true;
    }
    void HandleProgressMessage(const oi::OIMessageEvent &m) override
    {
        Progress.emplace_back(int(m.wParam), m.lParam);
        ShowJobProgress(int(m.wParam), m.lParam < 0);
    }
};

// Expected preview colour for image pixel (x, y), whose source is red x, green y and blue 7. Pixel
// (10, 20) gives (245, 235, 248); the modulo covers images wider than 256.
QRgb inverted(int x, int y) { return qRgb(255 - x % 256, 255 - y % 256, 255 - 7); }

using Job = std::pair<FakeTask, bool>;
const Job kLayers{FakeTask::Layers, true};
const Job kPreview{FakeTask::Process, true};
const Job kFullLayers{FakeTask::Layers, false};
const Job kFull{FakeTask::Process, false};

// Shows the dialog, lets the first layers and preview run, then starts a
// preview (a slider) that waits on the latch.
void showAndHoldAPreview(FakeJobTool &dlg)
{
    dlg.show();
    ASSERT_TRUE(oitest::idle(dlg));
    // Closing only after the dialog is idle lets the first two jobs through, so the third log
    // entry below is the held preview. A failed ASSERT leaves just this helper, which is why
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    dlg.W()->Gate.Close();
    dlg.RequestProcessing(); // a slider
    ASSERT_TRUE(oitest::waitUntil([&] { return dlg.W()->JobsRun().size() == 3; }));
}

} // namespace

TEST(PersistentWorker, RecordsFoldRequestsAndSkipEmptyWakes)
{
    oitest::MessageRecorder rec;
    // Declared before the worker so that it is destroyed after it, as jobs keep a pointer to it.
    TDataContainerRGB data(4, 4);
    FakeJobWorker w;
    EXPECT_EQ(w.LastRecord().Id, 0u);
    w.Gate.Close();
    w.SetParameters({FakeTask::Layers, true, &data, 1});
    w.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return w.JobsRun().size() == 1; }));
    // Three requests while the job waits fold into one job with the last values.
    for (int tag : {2, 3, 4}) {
        // Tags 2 and 3 ask for a preview and tag 4 for a full run, so a record with Preview false
        // shows that the last request won.
        w.SetParameters({FakeTask::Process, tag != 4, &data, tag});
        w.Start();
    }
    w.Gate.Open();
    ASSERT_TRUE(w.WaitIdle(5000));
    ASSERT_TRUE(oitest::waitUntil([&] { return rec.received.size() == 3; }));
    EXPECT_EQ(w.JobsRun(), (std::vector<Job>{kLayers, kFull}));
    const JobRecord r = w.LastRecord();
    // Ids count requests, not jobs: four Start calls led to two jobs, and the last record carries
    // Id 4.
    EXPECT_EQ(r.Id, 4u);
    EXPECT_EQ(r.Id, w.RequestCount());
    EXPECT_EQ(r.Kind, JobKind::Processing);
    EXPECT_FALSE(r.Preview);
    EXPECT_EQ(r.Outcome, JobOutcome::Finished);
    EXPECT_EQ(rec.received[0].msg, oi::WM_MS_CONTRAST_PROGRESS);
    EXPECT_EQ(rec.received[1].msg, oi::WM_MS_CONTRAST_LAYERS_READY);
    EXPECT_EQ(rec.received[2].msg, oi::WM_MS_CONTRAST_DONE);
    // A no-op task posts nothing; a preview's record carries a new picture.
    w.SetParameters({FakeTask::Nothing, true, &data, 5});
    w.Start();
    ASSERT_TRUE(w.WaitIdle(5000));
    EXPECT_EQ(w.LastRecord().Outcome, JobOutcome::NotRun);
    w.SetParameters({FakeTask::Process, true, &data, 6});
    w.Start();
    ASSERT_TRUE(w.WaitIdle(5000));
    const oi::Bitmap24Ptr first = w.LastRecord().Picture;
    ASSERT_TRUE(first);
    // Without new parameters, Start repeats the last ones, here a second preview.
    w.Start();
    ASSERT_TRUE(w.WaitIdle(5000));
    EXPECT_NE(w.LastRecord().Picture, first) << "every preview gets its own picture";
    QCoreApplication::sendPostedEvents();
    // One from the full run and one from each of the two previews; the Nothing job adds none.
    EXPECT_EQ(rec.of(oi::WM_MS_CONTRAST_DONE).size(), 3u);
}

TEST(PersistentWorker, ATerminatedJobIsRecordedStopped)
{
    TDataContainerRGB data(4, 4);
    FakeJobWorker w;
    w.Gate.Close();
    w.SetParameters({FakeTask::Layers, true, &data, 1});
    w.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return w.JobsRun().size() == 1; }));
    w.Terminate();
    ASSERT_TRUE(w.WaitFor(5000));
    EXPECT_EQ(w.LastRecord().Outcome, JobOutcome::Stopped);
}

TEST(SectionPreviewJobs, ShowRunsTheSectionJobThenAPreviewInsidePreview)
{
    TFImage img;
    oitest::fillCoordinateImage(img, 800, 600);
    FakeJobTool dlg(&img, true);
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(836, 639));
    EXPECT_EQ(dlg.lblStatus->parentWidget(), dlg.grpPreview);
    EXPECT_EQ(dlg.pgsProgress->parentWidget(), dlg.grpPreview);
    EXPECT_EQ(dlg.grpStatus, nullptr);
    EXPECT_EQ(dlg.lblStatus->text(), "Working...");
    ASSERT_TRUE(dlg.W());
    EXPECT_TRUE(dlg.Running());
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    EXPECT_FALSE(dlg.imgBefore->isEnabled());
    EXPECT_FALSE(dlg.cmbPresets->isEnabled());
    EXPECT_TRUE(dlg.btnCancel->isEnabled());
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Progress.empty(); }));
    EXPECT_TRUE(dlg.pgsProgress->isVisible());
    EXPECT_TRUE(dlg.lblStatus->isVisible());
    EXPECT_EQ(dlg.pgsProgress->value(), 15);
    dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::idle(dlg));
    EXPECT_EQ(dlg.W()->JobsRun(), (std::vector<Job>{kLayers, kPreview}));
    EXPECT_EQ(dlg.Data()->Width(), 500);
    EXPECT_EQ(dlg.AfterBitmap()->pixel(10, 20), inverted(10, 20));
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_TRUE(dlg.imgBefore->isEnabled());
    EXPECT_FALSE(dlg.pgsProgress->isVisible());
    EXPECT_FALSE(dlg.lblStatus->isVisible());
    // "Custom" runs a preview of the current settings.
    dlg.cmbPresets->setCurrentIndex(dlg.cmbPresets->count() - 1);
    // setCurrentIndex does not emit activated, which Qt keeps for user choices, so the test emits
    // it by hand.
    Q_EMIT dlg.cmbPresets->activated(dlg.cmbPresets->count() - 1);
    ASSERT_TRUE(oitest::idle(dlg));
    EXPECT_EQ(dlg.W()->JobsRun().size(), 3u);
    EXPECT_EQ(dlg.W()->JobsRun().back(), kPreview);
    dlg.done(QDialog::Rejected);
}

TEST(SectionPreviewJobs, ASectionReleaseDuringAPreviewWaitsThenLayersThenPreview)
{
    TFImage img;
    oitest::fillCoordinateImage(img, 900, 700);
    FakeJobTool dlg(&img);
    ASSERT_NO_FATAL_FAILURE(showAndHoldAPreview(dlg));
    // Sliders during the preview go to the worker at once.
    dlg.RequestProcessing();
    dlg.RequestProcessing();
    // Dragging 50 left and 40 up moves the section origin from (0, 0) to (50, 40), so the
    // preview's first pixel is later compared with inverted(50, 40).
    oitest::drag(dlg.imgBefore, QPoint(100, 100), QPoint(50, 60));
    EXPECT_EQ(dlg.Geometry().Left, 50);
    EXPECT_TRUE(dlg.PendingSectionJob().has_value());
    EXPECT_FALSE(dlg.btnOK->isEnabled()) << "the controls go off at once";
    EXPECT_FALSE(dlg.imgBefore->isEnabled());
    dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::idle(dlg));
    // The folded preview of the three slider requests, then the section's layers and its preview.
    EXPECT_EQ(dlg.W()->JobsRun(), (std::vector<Job>{kLayers, kPreview, kPreview, kPreview, kLayers, kPreview}));
    EXPECT_EQ(dlg.AfterBitmap()->pixel(0, 0), inverted(50, 40));
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    dlg.done(QDialog::Rejected);
}

TEST(SectionPreviewJobs, OkDuringAPreviewWithAnUpdateWaitingClosesOnlyOnTheFullRun)
{
    TFImage img;
    oitest::fillCoordinateImage(img, 64, 48);
    FakeJobTool dlg(&img);
    ASSERT_NO_FATAL_FAILURE(showAndHoldAPreview(dlg));
    // The refused request leaves an update waiting. Previews are allowed again before OK, so that
    // update could run if the dialog put it ahead of OK's own jobs.
    dlg.PreviewEnabled = false;
    dlg.RequestProcessing(); // held back: an update waits
    EXPECT_TRUE(dlg.UpdateNeeded());
    dlg.PreviewEnabled = true;
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    dlg.W()->Gate.Release(1); // the preview ends
    ASSERT_TRUE(oitest::waitUntil([&] { return dlg.W()->JobsRun().size() == 4; }));
    QCoreApplication::sendPostedEvents(); // the preview's done was posted before the next job began
    EXPECT_TRUE(dlg.isVisible()) << "the preview's done does not close the dialog";
    EXPECT_EQ(dlg.W()->JobsRun().back(), kFullLayers) << "OK's layers before the waiting update";
    // The whole image is 64 wide while a section container is 500 wide, so this shows that the
    // full container is in place.
    EXPECT_EQ(dlg.Data()->Width(), 64);
    dlg.W()->Gate.Release(1);
    ASSERT_TRUE(oitest::waitUntil([&] { return dlg.W()->JobsRun().size() == 5; }));
    EXPECT_EQ(dlg.W()->JobsRun().back(), kFull);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(dlg.isVisible());
    dlg.W()->Gate.Release(1);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.isVisible(); }));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(img.GetPixelRGB96(5, 6).Red, 1.0f - 5 / 255.0f);
    EXPECT_EQ(dlg.Worker(), nullptr);
}

TEST(SectionPreviewJobs, CancelDuringTheSectionJobStopsItAndALateLayersReadyDoesNothing)
{
    TFImage img;
    oitest::fillCoordinateImage(img, 64, 48);
    const TRGB96Pixel before = img.GetPixelRGB96(3, 4);
    FakeJobTool dlg(&img, true);
    dlg.show();
    // Cancel has to meet a job that is already running. The latch is never opened here, so closing
    // must end the held job by itself.
    ASSERT_TRUE(oitest::waitUntil([&] { return dlg.W()->JobsRun().size() == 1; }));
    QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.Worker(), nullptr);
    EXPECT_EQ(dlg.Data(), nullptr);
    EXPECT_EQ(dlg.lblStatus->text(), "Working...") << "no \"Stopping...\"";
    // Stands in for messages still queued when the dialog closed; they must neither touch the
    // image nor need the worker.
    oi::BroadcastMessage(oi::WM_MS_CONTRAST_LAYERS_READY, 0, 0);
    oi::BroadcastMessage(oi::WM_MS_CONTRAST_DONE, 0, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(img.GetPixelRGB96(3, 4).Red, before.Red);
}

TEST(SectionPreviewJobs, AFailedSectionJobShowsTheBoxAndTheNextRequestStartsOver)
{
    oitest::LogCapture log;
    TFImage img;
    oitest::fillCoordinateImage(img, 64, 48);
    FakeJobTool dlg(&img, true);
    dlg.show();
    // The worker exists once the dialog is shown, and its job is held, so the flag is in place
    // before the job reads it.
    dlg.W()->FailLayers = true;
    dlg.W()->Gate.Open();
    ASSERT_TRUE(oitest::idle(dlg));
    EXPECT_EQ(log.boxes(), QStringList{"Fake job failed."});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_FALSE(dlg.SectionReady());
    EXPECT_FALSE(dlg.pgsProgress->isVisible());
    dlg.W()->FailLayers = false;
    dlg.RequestProcessing(); // the next slider move
    ASSERT_TRUE(oitest::idle(dlg));
    // The failed section is not ready, so a plain slider request runs the layers again before its
    // preview.
    EXPECT_EQ(dlg.W()->JobsRun(), (std::vector<Job>{kLayers, kLayers, kPreview}));
    EXPECT_EQ(dlg.AfterBitmap()->pixel(3, 4), inverted(3, 4));

    // A failed full processing writes nothing and leaves the dialog open; the
    // next request rebuilds a section container first.
    dlg.W()->FailProcess = true;
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    ASSERT_TRUE(oitest::idle(dlg));
    EXPECT_EQ(log.boxes().size(), 2);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_EQ(img.GetPixelRGB96(3, 4).Red, 3 / 255.0f);
    dlg.W()->FailProcess = false;
    dlg.RequestProcessing();
    ASSERT_TRUE(oitest::idle(dlg));
    // Back to the section width after OK had put the 64 wide full container in its place.
    EXPECT_EQ(dlg.Data()->Width(), 500);
    const auto jobs = dlg.W()->JobsRun();
    EXPECT_EQ(std::vector<Job>(jobs.end() - 4, jobs.end()), (std::vector<Job>{kFullLayers, kFull, kLayers, kPreview}));
    dlg.done(QDialog::Rejected);
}
