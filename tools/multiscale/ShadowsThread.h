#pragma once
// Shadows and highlights: dark regions are lifted and bright regions pulled
// down, both steered by a heavily blurred copy (Gaussian, 25 taps, s 10) of
// the red, green and blue planes, so a pixel's gain follows its
// neighbourhood's brightness rather than its own.
//
// Two layers:
//  - the plain functions BlurChannels (the three blurred planes of a source)
//    and ShadowsPass (one pass over the pixels), callable without thread or
//    window; ShadowsPixel is the formula of one pixel;
//  - TShadowsThread: the dialog's one worker for its whole life, a
//    PersistentWorker (tools/common/WorkerJob.h). The owner sets
//    TShadowsParameters and calls Start, also while a job runs.
//
// When the planes are blurred: the owner raises the source generation
// (RaiseSourceGeneration, the "data update needed" request) whenever it gives
// a new or refilled Source; every job's snapshot carries it, and the planes
// remember the generation and size they were blurred from. A job blurs when
// either differs, so a request made while a blur runs is never lost and
// planes of one size are never paired with a container of another. The
// worker never clears the owner's request.
//
// Jobs (the frame's two kinds):
//  - SH_NEW_SOURCE (a section job): blur; for a preview then post
//    WM_SHADOWS_BASE_READY and run one pixel pass into the preview container
//    (its picture goes into the job record); for the final run the blur only
//    (the final pixel pass follows as its own job);
//  - SH_PROCESS (processing): one pixel pass (blurring first when the planes
//    do not match Source), into the preview container and a new picture, or
//    for the final run over Source in place.
//
// Messages the worker broadcasts:
//   WM_SHADOWS_PROGRESS     (33|66|99, 0) a plane has been filled and is about
//                           to be blurred; (Round(y / H x 100), 0) final pass,
//                           every tenth of the rows (every row below 10 rows)
//   WM_SHADOWS_BASE_READY   (99, 0) the blur of a preview has finished
//   WM_SHADOWS_DONE         (0, 0) at the end of every job that ran;
//                           (0, -1) it failed (memory, a refused source;
//                           logged): the planes are dropped, Source is
//                           untouched, the worker stays alive
// A job that finds the worker terminated at its start posts nothing. A stop
// during a blur leaves the plane partly blurred; the job still ends its pass
// and posts its done, and its record says Stopped. WM_RESERVED_SHADOWS is
// never posted.
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "tools/common/WorkerJob.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

enum class TShadowsTask : int { SH_NEW_SOURCE = 0, SH_PROCESS = 1 };

// The six settings as the worker takes them.
struct TShadowsSettings
{
    float Shadows = 0.0f;              // 0 to 200; 0 is taken as 1
    float Highlights = 0.0f;           // 0 to 200
    float Saturation = 70.0f;          // 70 + the dialog's colour correction
    float ShadowsTonalRange = 50.0f;   // 0 to 100
    float HighlightsTonalRange = 75.0f; // 0 to 100
    float Smoothing = 50.0f;           // 100 - the dialog's halo reduction
};

// One snapshot per job.
struct TShadowsParameters
{
    TShadowsTask Task = TShadowsTask::SH_NEW_SOURCE;
    bool Preview = true;
    // The owner's container; the final pass writes into it. Not owned.
    TDataContainerRGB *Source = nullptr;
    // Raised by the owner for every new or refilled Source.
    uint64_t SourceGeneration = 1;
    TShadowsSettings Settings;
};

// The blurred planes and what they were blurred from.
struct TShadowsPlanes
{
    std::unique_ptr<TDataContainer> R, G, B;
    uint64_t Generation = 0; // 0: none
    int Width = 0, Height = 0;
    // Blurred from this generation at this size.
    bool Fit(uint64_t SourceGeneration, int SourceWidth, int SourceHeight) const;
    // All three planes present and of this size, whatever their generation.
    bool FitSize(int SourceWidth, int SourceHeight) const;
    void Free();
};

enum class TShadowsResult {
    Finished,
    Stopped, // Terminated was seen during a blur: partly blurred planes
    Failed,  // logged; the planes are dropped
};

struct TShadowsControl
{
    std::function<bool()> Terminated;
    // WM_SHADOWS_PROGRESS's WParam.
    std::function<void(int Percent)> Progress;
};

// The gains of one set of settings, formed once per pass.
struct TShadowsFactors
{
    float kS = 0, kH = 0, s = 0, tS = 0, tH = 0, w = 0;
    static TShadowsFactors From(const TShadowsSettings &Settings);
};

// One output pixel from the pixel and its blurred neighbourhood (both 0 to
// 1); every channel in 0..1, NaN taken as 0.
TRGB96Pixel ShadowsPixel(const TRGB96Pixel &Pixel, const TRGB96Pixel &Blurred, const TShadowsFactors &Factors);

// The three planes of Source, each blurred with the Gaussian of 25 taps, s 10
// (progress 33, 66, 99 before each blur); Planes then remember Generation and
// Source's size, also after a stop. Failed (the planes freed, Generation 0)
// when a plane cannot be allocated or a blur is refused.
TShadowsResult BlurChannels(const TDataContainerRGB &Source, uint64_t Generation, TShadowsPlanes &Planes,
                            const TShadowsControl &Control = {});

// One pass: Dest(x, y) = ShadowsPixel(Source(x, y), planes(x, y)). Dest may be
// Source. FullRun posts progress every tenth of the rows. Failed when the
// planes or Dest do not have Source's size.
TShadowsResult ShadowsPass(const TShadowsPlanes &Planes, const TDataContainerRGB &Source, TDataContainerRGB &Dest,
                           const TShadowsSettings &Settings, bool FullRun, const TShadowsControl &Control = {});

class TShadowsThread : public oi::job::PersistentWorker<TShadowsParameters>
{
public:
    // Thread name "Shadows Thread".
    TShadowsThread();
    ~TShadowsThread() override;

    // The owner gives a new or refilled Source: the next job blurs.
    void RaiseSourceGeneration();

protected:
    oi::job::JobKind KindOf(const TShadowsParameters &Params) const override;
    void RunTask(const TShadowsParameters &Params, oi::job::JobRecord &Record) override;
    std::optional<oi::job::Posting> Completion(const oi::job::JobRecord &Record) const override;
    void LoopEnded() override;
    // Every message the jobs post goes through here (tests hold a job at one).
    virtual void Post(uint32_t Message, int WParam, int LParam);

private:
    // Blurs when the planes do not fit; false after a failure.
    bool EnsurePlanes(const TShadowsParameters &Params, const TShadowsControl &Control, bool &Stopped);
    TShadowsPlanes FPlanes;                  // the worker thread's own
    std::unique_ptr<TDataContainerRGB> FDest; // the preview container
};
