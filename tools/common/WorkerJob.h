#pragma once
// Pieces the tool jobs share: turning a failed step into one logged failure,
// element-wise passes on the pool, the outcome (result and preview picture)
// that a worker hands to its owner, and the two worker shapes built on them:
//
//  - ToolWorker<P, R>: one run per worker (the deconvolution dialogs make a
//    new worker for every preview and full run).
//  - PersistentWorker<P>: one worker for the dialog's whole life (the
//    multiscale tools), on oi::WorkerThread with ResetMode::OnWake. P carries
//    at least `Task` (the tool's task enumeration) and `bool Preview`; the
//    owner hands a new P over with SetParameters and calls Start, also while
//    a job runs: the worker then runs once more, with the latest P only
//    (requests made meanwhile fold into one job). Every job leaves a
//    JobRecord: its id (RequestCount() read before the parameter snapshot,
//    so a record never claims a newer request than its values), task, kind,
//    Preview, outcome and, for a preview, a new picture that the worker never
//    touches again. The record is stored under the worker's lock before the
//    completion message goes out, so the owner's handler acts on
//    LastRecord(), not on the message: a message may arrive after a newer
//    job has finished, and the owner is idle exactly when
//    LastRecord().Id equals the RequestCount() read after its last Start.
//    A wake that brings no new request runs nothing.
//
//    A tool's worker declares (see tools/multiscale/KXMultiscaleThread.h):
//      struct Params { MyTask Task; bool Preview; ...its settings... };
//      class TMyThread : public oi::job::PersistentWorker<Params> {
//        JobKind KindOf(const Params &) const override;   // Section / Processing / None
//        void RunTask(const Params &, JobRecord &) override;  // the job: sets
//              // Outcome (Finished, Failed, NotRun) and Picture
//        std::optional<Posting> Completion(const JobRecord &) const override;
//              // the message for that record, none to post nothing
//        std::optional<Posting> FollowUp(const JobRecord &) const override;
//              // optional: one more message after it (none by default)
//        void LoopEnded() override;   // free the planes
//      };
//    A job that saw Terminated is recorded as Stopped (never taken as a
//    finished final run).
#include "core/Logging.h"
#include "core/ParallelRows.h"
#include "core/WorkerThread.h"
#include "platform/Bitmap24.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

namespace oi::job {

// Thrown inside a run when a step fails; the service that failed has
// usually logged its own line already.
struct RunFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

inline void require(bool ok, const char *what)
{
    if (!ok)
        throw RunFailure(what);
}

// A working container of w x h with both planes (a spectrum), or a failed
// run; the container has logged its own line.
template <typename C> std::unique_ptr<C> newSpectrum(int w, int h)
{
    auto c = std::make_unique<C>(w, h, true);
    require(c->ok(), "a working container could not be allocated");
    return c;
}

// In-place transforms of a container; -1 from either fails the run.
template <typename C> void forward(C &c) { require(c.ForwardFFT() == 0, "a forward Fourier transform failed"); }
template <typename C> void inverse(C &c) { require(c.InverseFFT() == 0, "an inverse Fourier transform failed"); }

// "ERROR: <tool> failed: <reason>." in the log, no box.
inline void logFailure(const char *tool, const char *reason)
{
    LogError(QStringLiteral("ERROR: %1 failed: %2.").arg(QString::fromUtf8(tool), QString::fromUtf8(reason)), false);
}

// Runs body(); any exception becomes a logged failure and the result failed.
template <typename R, typename F> R guarded(const char *tool, R failed, F &&body)
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        logFailure(tool, "not enough memory");
    } catch (const std::exception &e) {
        logFailure(tool, e.what());
    } catch (...) {
        logFailure(tool, "unexpected fault");
    }
    return failed;
}

// body(i) for every i < n on the pool (on the calling thread alone when n is
// too small to be worth a hand-over); for passes whose elements are
// independent, so the split changes no result.
template <typename F> void forEachElement(size_t n, F &&body)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, oi::kMinTaskElements), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); ++i)
            body(i);
    });
}

// body(y) for every row y < h on the pool.
template <typename F> void forEachRow(int h, F &&body)
{
    tbb::parallel_for(tbb::blocked_range<int>(0, h, 8), [&](const tbb::blocked_range<int> &rows) {
        for (int y = rows.begin(); y != rows.end(); ++y)
            body(y);
    });
}

// body(y) for every row y < h on the pool, in blocks of a tenth of the rows
// (one row each below 10 rows); after the block that starts at row y,
// Progress(Round(y / h x 100)) on the calling thread.
template <typename F, typename G> void forEachRowInTenths(int h, F &&body, G &&Progress)
{
    const int step = std::max(1, h / 10);
    for (int y0 = 0; y0 < h; y0 += step) {
        const int n = std::min(step, h - y0);
        forEachRow(n, [&](int r) { body(y0 + r); });
        Progress(oi::roundHalfEven32(static_cast<double>(y0) / h * 100.0));
    }
}

// What the last job left for the owner: written by the worker before its
// completion message, read by the GUI thread after it.
template <typename R> class Outcome
{
public:
    explicit Outcome(R initial) : m_result(initial) {}
    void set(R result, Bitmap24Ptr preview)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
        if (preview)
            m_preview = std::move(preview);
    }
    R result() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_result;
    }
    Bitmap24Ptr preview() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_preview;
    }
    void dropPreview()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_preview.reset();
    }

private:
    mutable std::mutex m_mutex;
    R m_result;
    Bitmap24Ptr m_preview;
};

// The shape of a tool's worker: one run per worker, its parameters
// handed over as one snapshot, and a completion message that always goes out
// (the preview's or the full run's, after the event is reset) carrying
// LParam -1 when the run failed. P has a Preview flag; R an enumerator Failed.
template <typename P, typename R> class ToolWorker : public oi::WorkerThread
{
public:
    // Taken as a whole when the job begins.
    void SetParameters(const P &Params) { m_params.Set(Params); }
    P Parameters() const { return m_params.Get(); }
    // The picture of the last preview; the owner may keep the pointer.
    oi::Bitmap24Ptr PreviewBitmap() const { return m_outcome.preview(); }
    // The outcome of the last job; Failed also before any job ran.
    R LastResult() const { return m_outcome.result(); }

protected:
    ToolWorker(std::string Name, uint32_t PreviewDoneMessage, uint32_t DoneMessage)
        : WorkerThread(std::move(Name), ResetMode::AfterJob), m_previewDone(PreviewDoneMessage), m_done(DoneMessage)
    {
    }

    // The job's parameters; also picks the message that will end it.
    P BeginJob()
    {
        P p = m_params.Get();
        m_previewRun = p.Preview;
        return p;
    }
    // The job in hand is a preview (worker thread only).
    bool PreviewRun() const { return m_previewRun; }
    // The message of the job in hand.
    void PostCompletion() const
    {
        const int32_t status = LastResult() == R::Failed ? -1 : 0;
        oi::BroadcastMessage(m_previewRun ? m_previewDone : m_done, 0, status);
    }
    void JobEnded() override { PostCompletion(); }
    void LoopEnded() override { m_outcome.dropPreview(); }

    oi::WorkerParameters<P> m_params;
    Outcome<R> m_outcome{R::Failed};

private:
    const uint32_t m_previewDone;
    const uint32_t m_done;
    bool m_previewRun = false; // the worker thread's own
};

// ---------------------------------------------------------------- the persistent shape

// What a job of a persistent worker was, as far as its owner cares.
enum class JobKind {
    None,       // a task that runs nothing
    Section,    // prepares the owner's container (layers, base, blur)
    Processing, // makes the result (a preview picture, or the full container)
};

enum class JobOutcome {
    Finished,
    Stopped, // Terminated was seen: a partial result, never a finished run
    Failed,  // logged; LParam -1 (or the tool's failure message)
    NotRun,  // nothing was done (a no-op task, or terminated before the job)
};

struct JobRecord
{
    uint64_t Id = 0;   // RequestCount() when the job took its parameters
    int Task = 0;      // the tool's task enumerator
    JobKind Kind = JobKind::None;
    bool Preview = false;
    JobOutcome Outcome = JobOutcome::NotRun;
    oi::Bitmap24Ptr Picture; // a preview processing's new picture, else null
};

// A message a finished job posts.
struct Posting
{
    uint32_t Message = 0;
    int32_t WParam = 0;
    int32_t LParam = 0;
};

// The part of a persistent worker its owner (the section-preview frame) sees.
class PersistentWorkerBase : public oi::WorkerThread
{
public:
    // The record of the last job that ran (Id 0 before any).
    JobRecord LastRecord() const
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        return m_last;
    }

protected:
    explicit PersistentWorkerBase(std::string Name) : WorkerThread(std::move(Name), ResetMode::OnWake) {}
    void StoreRecord(const JobRecord &Record)
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_last = Record;
    }
    void LoopEnded() override
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_last.Picture.reset();
    }

private:
    mutable std::mutex m_recordMutex;
    JobRecord m_last;
};

template <typename P> class PersistentWorker : public PersistentWorkerBase
{
public:
    // Taken as a whole when the next job begins.
    void SetParameters(const P &Params) { m_params.Set(Params); }
    P Parameters() const { return m_params.Get(); }
    // Changes some fields under the lock (also the worker's own write-backs).
    template <typename F> void UpdateParameters(F &&Change) { m_params.Update(std::forward<F>(Change)); }

protected:
    explicit PersistentWorker(std::string Name) : PersistentWorkerBase(std::move(Name)) {}

    virtual JobKind KindOf(const P &Params) const = 0;
    // Runs the job for Params; sets Record.Outcome (and Picture for a
    // preview). Id, Task, Kind and Preview are filled in already.
    virtual void RunTask(const P &Params, JobRecord &Record) = 0;
    virtual std::optional<Posting> Completion(const JobRecord &Record) const = 0;
    // A message that goes out after the completion (a tool whose protocol
    // ends every job with one more message); none by default.
    virtual std::optional<Posting> FollowUp(const JobRecord &Record) const { return std::nullopt; }

    void RunJob() final
    {
        JobRecord record;
        record.Id = RequestCount(); // before the snapshot: never newer than its values
        if (record.Id == LastRecord().Id)
            return; // woken again for a request already served
        const P params = m_params.Get();
        record.Task = static_cast<int>(params.Task);
        record.Kind = KindOf(params);
        record.Preview = params.Preview;
        record.Outcome = JobOutcome::NotRun;
        if (!Terminated())
            RunTask(params, record);
        if (Terminated() && record.Outcome == JobOutcome::Finished)
            record.Outcome = JobOutcome::Stopped;
        StoreRecord(record);
        if (const std::optional<Posting> p = Completion(record))
            oi::BroadcastMessage(p->Message, p->WParam, p->LParam);
        if (const std::optional<Posting> p = FollowUp(record))
            oi::BroadcastMessage(p->Message, p->WParam, p->LParam);
    }

    oi::WorkerParameters<P> m_params;
};

} // namespace oi::job
