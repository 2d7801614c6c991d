#pragma once
// What the multiscale tone-mapping worker (ToneMapMSThread.h) and the super
// contrast worker (SuperContrastThreadMS.h) share: their task enumeration,
// the three messages they report with, and the row loop of their processing.
//
// Messages (both workers):
//   WM_MS_PROCESS_PROGRESS  (percent, -1)   after each smoothing pass of the
//                                           base or layer task (33, 67, 100)
//   WM_MS_PROCESS_PROGRESS  (percent, 0)    full (non-preview) processing,
//                                           after every tenth of the rows
//   WM_MS_BASE_READY        (0, 0 or -1)    the base or the layers are ready;
//                                           -1: the task failed (logged)
//   WM_MS_PROCESS_DONE      (0, 0 or -1)    a processing run ended; for a
//                                           preview the job record holds its
//                                           new picture; -1: it failed
// A task that does nothing (MS_BOTH, or processing before any base) posts
// nothing. A failed task leaves the worker alive without layers, so the
// owner's next request has to start with MS_BLUR.
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/common/WorkerJob.h"

#include <algorithm>
#include <functional>

// The task of the next wake-up. MS_BOTH is declared and does nothing.
enum TToneMapProcess : int { MS_BLUR, MS_PROCESS, MS_BOTH };

// How the rows of a full run report: every Height div 10 rows (at least
// every row), WParam y / Height x 100 rounded half to even.
inline int ToneMapReportStep(int Height)
{
    return std::max(1, Height / 10);
}
inline int ToneMapRowPercent(int y, int Height)
{
    return oi::roundHalfEven32(static_cast<double>(y) / Height * 100.0);
}

// Row(y) for every row of a plane Height rows tall, on the pool. With Report,
// the rows go in blocks of ToneMapReportStep rows, and Report(percent) is
// called after each block for its first row (a multiple of the step), so the
// reports come in order and each after its row is written. Rows are
// independent, so the split changes no result.
template <typename RowFn>
void ProcessToneMapRows(int Height, const std::function<void(int Percent)> &Report, RowFn &&Row)
{
    if (Height <= 0)
        return;
    if (!Report) {
        oi::job::forEachRow(Height, Row);
        return;
    }
    const int step = ToneMapReportStep(Height);
    for (int y0 = 0; y0 < Height; y0 += step) {
        const int y1 = std::min(Height, y0 + step);
        tbb::parallel_for(tbb::blocked_range<int>(y0, y1, 4), [&](const tbb::blocked_range<int> &rows) {
            for (int y = rows.begin(); y != rows.end(); ++y)
                Row(y);
        });
        Report(ToneMapRowPercent(y0, Height));
    }
}

// The persistent worker of both tools: P carries Task (a TToneMapProcess)
// and Preview. The kinds and the completion messages are the same for both.
template <typename P> class TToneMapWorker : public oi::job::PersistentWorker<P>
{
public:
    // A base (or the layers) describes the current Source.
    bool WaveletsReady() const { return FWaveletsReady.load(); }

protected:
    using oi::job::PersistentWorker<P>::PersistentWorker;

    oi::job::JobKind KindOf(const P &Params) const override
    {
        switch (Params.Task) {
        case MS_BLUR:
            return oi::job::JobKind::Section;
        case MS_PROCESS:
            return oi::job::JobKind::Processing;
        default:
            return oi::job::JobKind::None;
        }
    }

    std::optional<oi::job::Posting> Completion(const oi::job::JobRecord &Record) const override
    {
        using oi::job::JobOutcome;
        if (Record.Outcome == JobOutcome::NotRun || Record.Kind == oi::job::JobKind::None)
            return std::nullopt;
        const int32_t status = Record.Outcome == JobOutcome::Failed ? -1 : 0;
        const uint32_t msg = Record.Kind == oi::job::JobKind::Section ? oi::WM_MS_BASE_READY : oi::WM_MS_PROCESS_DONE;
        return oi::job::Posting{msg, 0, status};
    }

    // The full run's row reports: WM_MS_PROCESS_PROGRESS (percent, 0).
    static std::function<void(int)> FullRunReport(bool Preview)
    {
        if (Preview)
            return {};
        return [](int percent) { oi::BroadcastMessage(oi::WM_MS_PROCESS_PROGRESS, percent, 0); };
    }

    std::atomic<bool> FWaveletsReady{false};
};
