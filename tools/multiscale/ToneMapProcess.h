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
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/common/WorkerJob.h"
#include "tools/deconvolution/DeconvolutionThread.h"

#include <QDebug>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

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

// A new plane of Source's size holding Value(r, g, b) of every pixel (the
// luma or log luminance the layers start from); null when Source has no
// pixels or memory runs out (the container logged it).
template <typename F> std::unique_ptr<TDataContainer> PixelPlane(const TDataContainerRGB &Source, F &&Value)
{
    if (!Source.ok() || Source.Width() <= 0 || Source.Height() <= 0)
        return nullptr;
    auto plane = std::make_unique<TDataContainer>(Source.Width(), Source.Height());
    if (!plane->ok())
        return nullptr;
    const float *r = Source.RedDataPtr();
    const float *g = Source.GreenDataPtr();
    const float *b = Source.BlueDataPtr();
    float *out = plane->ImageDataPtr();
    oi::job::forEachElement(static_cast<size_t>(plane->ElementCount()),
                            [&](size_t i) { out[i] = Value(r[i], g[i], b[i]); });
    return plane;
}

// The persistent worker of both tools: P carries Task (a TToneMapProcess),
// Preview and Source (TDataContainerRGB *). The task switch, the kinds, the
// completion messages, the preview output and the failure rule are the same
// for both; a tool fills in its layers and its processing:
//  - ComputeLayers: the base or layers of Params.Source (false: out of
//    memory); polls Terminated() at its stop points;
//  - LayersDescribe: the layers fit this Source;
//  - Process: the processing into Dest (the preview output or Source);
//  - FreeLayers: drops the layers.
// A failed task (logged as "ERROR: <tool> failed: ...") leaves no layers and
// WaveletsReady false, so only a new MS_BLUR makes processing run again.
template <typename P> class TToneMapWorker : public oi::job::PersistentWorker<P>
{
public:
    using Params = P;
    // A base (or the layers) describes the current Source.
    bool WaveletsReady() const { return FWaveletsReady.load(); }

protected:
    TToneMapWorker(std::string ThreadName, const char *ToolName)
        : oi::job::PersistentWorker<P>(std::move(ThreadName)), FToolName(ToolName)
    {
    }

    virtual bool ComputeLayers(const P &Params) = 0;
    virtual bool LayersDescribe(const TDataContainerRGB &Source) const = 0;
    virtual void Process(const P &Params, TDataContainerRGB &Dest, const std::function<void(int)> &Report) = 0;
    virtual void FreeLayers() = 0;
    // Runs before every task (the tone mapping takes its statistics here).
    virtual void BeforeTask() {}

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

    void RunTask(const P &Params, oi::job::JobRecord &Record) override
    {
        BeforeTask();
        if (Params.Task == MS_BLUR)
            CalculateLayers(Params, Record);
        else if (Params.Task == MS_PROCESS)
            DoProcessing(Params, Record);
        // MS_BOTH does nothing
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

    void LoopEnded() override
    {
        FreeLayers();
        FDest.reset();
        FWaveletsReady = false;
        oi::job::PersistentWorker<P>::LoopEnded();
        qDebug() << "TToneMappingThread (Multiscale) is shutting down.";
    }

private:
    void CalculateLayers(const P &Params, oi::job::JobRecord &Record)
    {
        FreeLayers();
        FDest.reset();
        const bool ok = oi::job::guarded(FToolName, false, [&] {
            oi::job::require(Params.Source != nullptr, "no image to work on");
            oi::job::require(ComputeLayers(Params), "not enough memory for the layers");
            return true;
        });
        Finish(Record, ok);
        // Also after a stop: the loop then ends without processing them.
        FWaveletsReady = ok;
    }

    void DoProcessing(const P &Params, oi::job::JobRecord &Record)
    {
        if (!FWaveletsReady)
            return; // no layers yet: nothing runs, nothing is posted
        const bool ok = oi::job::guarded(FToolName, false, [&] {
            TDataContainerRGB *source = Params.Source;
            oi::job::require(source && LayersDescribe(*source), "the layers do not fit the image");
            TDataContainerRGB *dest = source;
            if (Params.Preview) {
                if (!FDest || FDest->Width() != source->Width() || FDest->Height() != source->Height()) {
                    FDest.reset();
                    FDest = std::make_unique<TDataContainerRGB>(source->Width(), source->Height());
                    oi::job::require(FDest->ok(), "not enough memory for the preview");
                }
                dest = FDest.get();
            }
            Process(Params, *dest, FullRunReport(Params.Preview));
            if (Params.Preview) {
                Record.Picture = MakeDeconvolutionPreview(*dest);
                oi::job::require(Record.Picture != nullptr, "not enough memory for the preview picture");
            }
            return true;
        });
        if (!ok) {
            // Nothing trustworthy is left: the next request starts with layers.
            Record.Picture.reset();
            FWaveletsReady = false;
        }
        Finish(Record, ok);
    }

    void Finish(oi::job::JobRecord &Record, bool Ok)
    {
        if (!Ok)
            FreeLayers();
        Record.Outcome = Ok ? oi::job::JobOutcome::Finished : oi::job::JobOutcome::Failed;
    }

    // The full run's row reports: WM_MS_PROCESS_PROGRESS (percent, 0).
    static std::function<void(int)> FullRunReport(bool Preview)
    {
        if (Preview)
            return {};
        return [](int percent) { oi::BroadcastMessage(oi::WM_MS_PROCESS_PROGRESS, percent, 0); };
    }

    const char *const FToolName;
    std::atomic<bool> FWaveletsReady{false};
    std::unique_ptr<TDataContainerRGB> FDest; // the preview output; a full run never makes it
};
