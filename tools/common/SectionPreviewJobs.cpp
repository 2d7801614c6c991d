// The dialog-life worker variant of the section-preview frame: one
// persistent worker, its container, the section-job and processing requests,
// and the routing of its completion messages by the worker's job records.
#include "tools/common/SectionPreviewFrame.h"

#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "core/Logging.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>

using oi::job::JobKind;
using oi::job::JobOutcome;
using oi::job::JobRecord;

oi::job::PersistentWorkerBase *TSectionPreviewFrame::JobWorker() const
{
    return FOptions.DialogLifeWorker ? static_cast<oi::job::PersistentWorkerBase *>(FWorker.get()) : nullptr;
}

bool TSectionPreviewFrame::Running() const
{
    if (!FOptions.DialogLifeWorker)
        return FRunning;
    return !JobsIdle() || FPendingSectionJob.has_value();
}

bool TSectionPreviewFrame::JobsIdle() const
{
    // Idle once the record of the last request has been acted on: until then
    // the worker may still read or write the container.
    return FHandledId == FRequestedId;
}

void TSectionPreviewFrame::RequestSectionJob(bool Preview)
{
    if (FClosing || !JobWorker())
        return;
    if (!JobsIdle()) {
        // The container must not change under a running job: wait, with the
        // controls off at once. OK keeps its place over a section move.
        if (!FPendingSectionJob || *FPendingSectionJob)
            FPendingSectionJob = Preview;
        EnableControls(false);
        return;
    }
    StartSectionJob(Preview);
}

void TSectionPreviewFrame::RequestProcessing()
{
    if (FClosing || !JobWorker())
        return;
    FUpdateNeeded = true;
    // A section job or the full run owns the worker until its record is in;
    // the section job's own preview (or the idle moment) picks this up.
    if (FPendingSectionJob || FSectionJobId > FHandledId || FFullJobId > FHandledId)
        return;
    if (!FSectionReady || !FData) {
        RequestSectionJob(true); // after a failure the next request starts over
        return;
    }
    StartProcessing(true);
}

bool TSectionPreviewFrame::LoadData(bool Preview)
{
    if (!ImageContainer || !ImageContainer->HasPixels() || ImageContainer->Width() <= 0 ||
        ImageContainer->Height() <= 0) {
        ShowErrorBox(FOptions.FailureText);
        return false;
    }
    const TRect s = Preview ? FGeometry.Section() : TRect{0, 0, ImageContainer->Width(), ImageContainer->Height()};
    int w = s.Right - s.Left;
    int h = s.Bottom - s.Top;
    if (Preview && FOptions.PreviewContainer == TFrameOptions::TPreviewContainer::View500) {
        w = TSectionGeometry::kViewSize;
        h = TSectionGeometry::kViewSize;
    }
    // A preview container of the right size is refilled (outside the section
    // its zeros stay); the whole image always gets a new one.
    if (!Preview || !FData || !FDataIsSection || FData->Width() != w || FData->Height() != h) {
        FData.reset();
        FDataIsSection = false;
        auto data = std::make_unique<TDataContainerRGB>(w, h);
        if (!data->ok()) {
            ReportImageAllocationFailure();
            return false;
        }
        FData = std::move(data);
    }
    if (FData->CopyAreaFromImage(*ImageContainer, s.Left, s.Top, s.Right - 1, s.Bottom - 1) != 0) {
        FData.reset();
        ShowErrorBox(FOptions.FailureText);
        return false;
    }
    FDataIsSection = Preview;
    FDataSection = s;
    return true;
}

bool TSectionPreviewFrame::StartSectionJob(bool Preview)
{
    FPendingSectionJob.reset();
    FSectionReady = false;
    if (!LoadData(Preview) || !PrepareSectionJob(*FData, Preview)) {
        if (FData && !Preview)
            FData.reset(); // no whole-image copy lingers after a refused OK
        HideJobProgress();
        EnableControls(true);
        return false;
    }
    oi::job::PersistentWorkerBase *w = JobWorker();
    w->Start();
    FRequestedId = w->RequestCount();
    FSectionJobId = FRequestedId;
    EnableControls(false);
    return true;
}

void TSectionPreviewFrame::StartProcessing(bool Preview)
{
    if (!FData || !PrepareProcessing(*FData, Preview))
        return; // held back: UpdateNeeded stays for the next idle moment
    if (Preview)
        FUpdateNeeded = false;
    oi::job::PersistentWorkerBase *w = JobWorker();
    w->Start();
    FRequestedId = w->RequestCount();
    if (!Preview) {
        FFullJobId = FRequestedId;
        EnableControls(false);
    }
}

void TSectionPreviewFrame::JobMessage(const oi::OIMessageEvent &Message)
{
    const auto &progress = FOptions.ProgressMessages;
    if (std::find(progress.begin(), progress.end(), Message.msg) != progress.end()) {
        HandleProgressMessage(Message);
        return;
    }
    const auto &jobs = FOptions.JobMessages;
    if (std::find(jobs.begin(), jobs.end(), Message.msg) == jobs.end())
        return;
    // The record, not the message, says what finished: the message may be
    // an older job's, overtaken by a newer record.
    const JobRecord record = JobWorker()->LastRecord();
    if (record.Id > FHandledId && record.Id <= FRequestedId) {
        FHandledId = record.Id;
        HandleRecord(record);
    }
    if (!FClosing)
        RunWhenIdle();
    if (!FClosing)
        JobMessageHandled();
}

void TSectionPreviewFrame::HandleRecord(const JobRecord &Record)
{
    switch (Record.Kind) {
    case JobKind::Section:
        HideJobProgress();
        if (Record.Outcome != JobOutcome::Finished) {
            JobFailed();
            return;
        }
        FSectionReady = true;
        EnableControls(true);
        // A section job that made a picture as well (a blur followed by its
        // first pixel pass) shows it at once.
        if (Record.Preview && Record.Picture)
            ShowRecordPicture(Record);
        // The finished job's own Preview decides: OK's layers go on to the
        // full processing.
        StartProcessing(Record.Preview);
        return;
    case JobKind::Processing:
        HideJobProgress();
        if (!Record.Preview) {
            if (Record.Id != FFullJobId)
                return;
            FFullJobId = 0;
            if (Record.Outcome == JobOutcome::Finished && FData && ImageContainer &&
                CopyDataToImage(*FData, *ImageContainer)) {
                done(QDialog::Accepted);
                return;
            }
            JobFailed();
            return;
        }
        if (Record.Outcome != JobOutcome::Finished || !Record.Picture) {
            JobFailed();
            return;
        }
        ShowRecordPicture(Record);
        return;
    case JobKind::None:
        return;
    }
}

void TSectionPreviewFrame::ShowRecordPicture(const JobRecord &Record)
{
    // A picture of a section the user has dragged away from is not shown
    // over the new one.
    if (FDataIsSection && FDataSection.Left == FGeometry.Section().Left &&
        FDataSection.Top == FGeometry.Section().Top) {
        FAfterBMP = Record.Picture;
        ShowAfterBitmap();
    }
}

void TSectionPreviewFrame::RunWhenIdle()
{
    if (!JobsIdle())
        return;
    if (FPendingSectionJob) {
        StartSectionJob(*FPendingSectionJob);
        return;
    }
    if (FUpdateNeeded && FSectionReady)
        StartProcessing(true);
}

void TSectionPreviewFrame::JobFailed()
{
    // Nothing is written; the next request starts with a section job (on a
    // section container again after a failed OK).
    FSectionReady = false;
    FFullJobId = 0;
    FPendingSectionJob.reset();
    // No whole-image copy lingers after a failed OK (nothing reads it now).
    if (FData && !FDataIsSection && JobsIdle())
        FData.reset();
    HideJobProgress();
    EnableControls(true);
    ShowErrorBox(FOptions.FailureText);
}

bool TSectionPreviewFrame::CopyDataToImage(const TDataContainerRGB &Source, TFImage &Dest)
{
    if (Source.Width() != Dest.Width() || Source.Height() != Dest.Height())
        return false;
    return Source.CopyAreaToImage(Dest, 0, 0, Dest.Width() - 1, Dest.Height() - 1) == 0;
}

void TSectionPreviewFrame::ShowJobProgress(int Value, bool Add)
{
    if (pgsProgress->maximum() != 100)
        pgsProgress->setRange(0, 100);
    pgsProgress->setValue(std::clamp(Add ? pgsProgress->value() + Value : Value, 0, 100));
    if (FOptions.StatusInPreview) {
        pgsProgress->show();
        lblStatus->show();
    }
}

void TSectionPreviewFrame::HideJobProgress()
{
    pgsProgress->setValue(0);
    if (FOptions.StatusInPreview) {
        pgsProgress->hide();
        lblStatus->hide();
    }
}
