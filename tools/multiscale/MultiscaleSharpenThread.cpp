/*
 * Computes the sharpened image in two stages and runs them on a worker thread. CalculateWavelets
 * turns the source into a luminance plane and five blurred planes, kept in FLayers; DoProcessing
 * then weighs the differences and writes RGB. Since the layers outlive the run, new weights need
 * just the second stage. RunTask picks the stage from the task, FWaveletsReady blocks a pass
 * before layers exist, and the outcome left in the job record decides what Completion posts. The
 * source must have the same size in both stages.
 */
#include "tools/multiscale/MultiscaleSharpenThread.h"

#include "core/BT601.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/multiscale/PreviewPass.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <cstdlib>

using mss::TWaveletTask;

namespace {

constexpr const char *kTool = "Multiscale Sharpen";

// An empty function counts as "not stopped", so callers may pass a default TSharpenControl;
// calling an empty std::function would throw.
bool stopped(const TSharpenControl &c) { return c.Terminated && c.Terminated(); }

void progress(const TSharpenControl &c, int percent)
{
    if (c.Progress)
        c.Progress(percent);
}

} // namespace

// DoProcessing dereferences the layer pointers without a test of its own and relies on this check.
bool TSharpenLayers::Fit(int Width, int Height) const
{
    if (!PlaneFits(Y, Width, Height))
        return false;
    for (const auto &l : Layer)
        if (!PlaneFits(l, Width, Height))
            return false;
    return true;
}

void TSharpenLayers::Free()
{
    Y.reset();
    for (auto &l : Layer)
        l.reset();
}

// The count is odd for every layer, so the kernel has a centre tap at distance 0 and equal arms:
// layer 2 has 15 taps, reaching 7 pixels to each side.
int SeparationTaps(int Layer) { return 11 + 2 * Layer; }
// Starts at 1, so the kernel formulas never divide by 0 for these layers.
float SeparationScale(int Layer) { return static_cast<float>(Layer + 1); }

// The taps are not normalised; their total goes along in Sum. Except for MSS_MOFFATT, the centre
// tap is 1 and the others fall off with distance.
TKernel1D BuildSeparationKernel(int Taps, float Scale, TMSSFilter Filter)
{
    TKernel1D k;
    // A negative count cast to size_t would ask for a huge vector; held to 0, it gives an empty
    // kernel with sum 0.
    k.Taps.assign(static_cast<size_t>(std::max(0, Taps)), 0.0f);
    const double s = Scale;
    for (int i = 0; i < Taps; ++i) {
        // Distance from the centre tap: 11 taps run from -5 to 5.
        const int d = i - Taps / 2;
        float v = 0.0f;
        switch (Filter) {
        case TMSSFilter::MSS_GAUSSIAN: v = static_cast<float>(std::exp(-double(d * d) / (s * s * 2.0))); break;
        case TMSSFilter::MSS_EXPONENTIAL: {
            // Dividing twice gives the square of the scale: distance 3 at scale 2 is 3 / 2 / 2 =
            // 0.75, a tap of about 0.47.
            const float e = -(static_cast<float>(std::abs(d)) / Scale) / Scale; // exp(-|d| / s^2)
            v = std::exp(e);
            break;
        }
        case TMSSFilter::MSS_LORENTZIAN: {
            // The squared distance is divided by the scale and then squared again, so the tap
            // falls with the fourth power of the distance. Distance 2 at scale 2 gives q = 2 and a
            // tap of 1 / 5.
            const float q = static_cast<float>(d * d) / Scale;
            v = 1.0f / (q * q + 1.0f);
            break;
        }
        // Equal to s^2 / (d^2 + s^2): the tap is one half where the distance equals the scale.
        case TMSSFilter::MSS_CAUCHY: v = static_cast<float>(s * (s / (double(d * d) + s * s))); break;
        case TMSSFilter::MSS_MOFFATT: break; // no shape: the taps stay 0
        }
        k.Taps[static_cast<size_t>(i)] = v;
    }
    float sum = 0.0f;
    for (float t : k.Taps)
        sum += t;
    k.Sum = sum;
    return k;
}

TSharpenResult CalculateWavelets(const TDataContainerRGB &Source, TMSSFilter Filter, TSharpenLayers &Layers,
                                 const TSharpenControl &Control)
{
    // Checked before anything is freed, so a run that never begins leaves the earlier layers
    // usable.
    if (stopped(Control))
        return TSharpenResult::NotRun;
    bool wasStopped = false;
    const bool ok = oi::job::guarded(kTool, false, [&] {
        // The old planes go first, so that old and new layers never take up memory together.
        Layers.Free();
        oi::job::require(Source.ok() && Source.Width() > 0 && Source.Height() > 0,
                         "the image container holds no pixels");
        const int w = Source.Width(), h = Source.Height();
        auto y = std::make_unique<TDataContainer>(w, h, false);
        oi::job::require(y->ok(), "the luminance plane could not be allocated");
        const float *R = Source.RedDataPtr(), *G = Source.GreenDataPtr(), *B = Source.BlueDataPtr();
        float *py = y->ImageDataPtr();
        oi::job::forEachElement(static_cast<size_t>(w) * static_cast<size_t>(h),
                                [&](size_t i) { py[i] = oi::bt601::luma(R[i], G[i], B[i]); });
        Layers.Y = std::move(y);
        TBlurOptions options;
        options.Stop = Control.Terminated;
        // Each round blurs the result of the round before, so the smoothing builds up from layer
        // to layer.
        const TDataContainer *previous = Layers.Y.get();
        for (int k = 0; k < kSharpenLayers; ++k) {
            const TKernel1D kernel = BuildSeparationKernel(SeparationTaps(k), SeparationScale(k), Filter);
            TBlurResult r = TBlurResult::Failed;
            auto layer = SeparableBlurred(*previous, kernel, options, &r);
            // A kernel whose sum is not above 0 is refused here, so no layer
            // of infinities or NaN is ever made.
            oi::job::require(layer != nullptr, "a layer could not be made (memory, or a kernel without weight)");
            // The loop goes on after a stop on purpose: all five planes must exist at full size,
            // or Fit would refuse the partial layers that RunTask counts as made.
            if (r == TBlurResult::Stopped)
                wasStopped = true;
            Layers.Layer[static_cast<size_t>(k)] = std::move(layer);
            // Read back from the array, because the move has left the local pointer empty.
            previous = Layers.Layer[static_cast<size_t>(k)].get();
            progress(Control, 20 * (k + 1));
        }
        return true;
    });
    // A failure midway may leave some planes made and others not; dropping them all keeps a mixed
    // set from being used.
    if (!ok) {
        Layers.Free();
        return TSharpenResult::Failed;
    }
    return wasStopped ? TSharpenResult::Stopped : TSharpenResult::Finished;
}

// Example: Y = 0.5, L1 = 0.3, D1 = 1 and the other weights 0 give 0.2 + 0.5 = 0.7. The cap is
// 0.575, so with Halo 40 the result is 0.575 + 0.125 x 0.4 = 0.625.
float SharpenedLuminance(float Y, const std::array<float, kSharpenLayers> &L, const TMSSSettings &S)
{
    // Every detail is taken against Y itself, not between neighbouring layers.
    const float d[kSharpenLayers] = {S.D1, S.D2, S.D3, S.D4, S.D5};
    float sum = d[0] * (Y - L[0]);
    for (int k = 1; k < kSharpenLayers; ++k)
        sum = sum + d[k] * (Y - L[static_cast<size_t>(k)]);
    float Yp = sum + Y;
    // Only brightening is capped; a result darker than Y passes unchanged. For Y = 0 the cap is 0
    // as well, so the whole gain counts as excess.
    const float cap = static_cast<float>(double(Y) + 0.15 * double(Y));
    if (Yp > cap)
        Yp = static_cast<float>(double(cap) + (double(Yp) - double(cap)) * double(S.Halo) / 100.0);
    return Yp;
}

TSharpenResult DoProcessing(const TSharpenLayers &Layers, const TDataContainerRGB &Source, TDataContainerRGB &Dest,
                            const TMSSSettings &Settings, bool FullRun, const TSharpenControl &Control)
{
    // All refusals come before the first write, which keeps the image whole when Dest is Source.
    // Control.Terminated is not read in this function: a pass that has begun covers all rows
    // instead of leaving a half-sharpened image.
    const int w = Source.Width(), h = Source.Height();
    if (!Source.ok() || !Dest.ok() || w <= 0 || h <= 0 || Dest.Width() != w || Dest.Height() != h ||
        !Layers.Fit(w, h))
        return TSharpenResult::Failed;
    const float *sR = Source.RedDataPtr(), *sG = Source.GreenDataPtr(), *sB = Source.BlueDataPtr();
    float *dR = Dest.RedDataPtr(), *dG = Dest.GreenDataPtr(), *dB = Dest.BlueDataPtr();
    const float *l[kSharpenLayers];
    for (int k = 0; k < kSharpenLayers; ++k)
        l[k] = Layers.Layer[static_cast<size_t>(k)]->ImageDataPtr();
    const size_t W = static_cast<size_t>(w);
    // Each pixel reads only itself and its layers: in place is safe.
    auto row = [&](int y) {
        for (size_t i = static_cast<size_t>(y) * W, end = i + W; i < end; ++i) {
            // Luminance is computed from Source again; Layers.Y takes part here just in the size
            // check.
            const TYUV96Pixel p = oi::bt601::toYUV(sR[i], sG[i], sB[i]);
            const float Yp = SharpenedLuminance(p.y, {l[0][i], l[1][i], l[2][i], l[3][i], l[4][i]}, Settings);
            const TRGB96Pixel q = ClampedRGB(oi::bt601::toRGB(Yp, p.u, p.v));
            dR[i] = q.Red;
            dG[i] = q.Green;
            dB[i] = q.Blue;
        }
    };
    if (FullRun)
        oi::job::forEachRowInTenths(h, row, [&](int percent) { progress(Control, percent); });
    else
        oi::job::forEachRow(h, row);
    return TSharpenResult::Finished;
}

// ---------------------------------------------------------------- the worker

TMultiscaleSharpenThread::TMultiscaleSharpenThread() : PersistentWorker("KX Wavelet Sharpen Thread") {}

TMultiscaleSharpenThread::~TMultiscaleSharpenThread()
{
    // Must happen in this destructor: once the base destructor runs, FLayers, FDest and the
    // overrides that the worker thread uses are already gone.
    Shutdown();
}

// Completion and FollowUp choose their messages by this kind; for None neither posts anything.
oi::job::JobKind TMultiscaleSharpenThread::KindOf(const TMultiscaleSharpenParameters &Params) const
{
    switch (Params.Task) {
    case TWaveletTask::MSS_CALC_WAVELETS: return oi::job::JobKind::Section;
    case TWaveletTask::MSS_DO_PROCESSING: return oi::job::JobKind::Processing;
    case TWaveletTask::MSS_DO_PREVIEW: break;
    }
    return oi::job::JobKind::None;
}

void TMultiscaleSharpenThread::RunTask(const TMultiscaleSharpenParameters &Params, oi::job::JobRecord &Record)
{
    using oi::job::JobOutcome;
    TSharpenControl control;
    control.Terminated = [this] { return Terminated(); };
    control.Progress = [](int percent) { oi::BroadcastMessage(oi::WM_MS_SHARPEN_PROGRESS, percent, 0); };

    switch (Params.Task) {
    case TWaveletTask::MSS_CALC_WAVELETS: {
        // Stays Failed when there is no source, so that case takes the same path as a failed run.
        TSharpenResult r = TSharpenResult::Failed;
        if (Params.Source)
            r = CalculateWavelets(*Params.Source, Params.Settings.Filter, FLayers, control);
        else
            oi::job::logFailure(kTool, "the image container holds no pixels");
        switch (r) {
        case TSharpenResult::Finished:
        case TSharpenResult::Stopped: // partial layers count as made
            FWaveletsReady = true;
            Record.Outcome = r == TSharpenResult::Finished ? JobOutcome::Finished : JobOutcome::Stopped;
            return;
        case TSharpenResult::Failed:
            // Needed for a null source, where CalculateWavelets was not called and layers from an
            // earlier run may still be held.
            FLayers.Free();
            FWaveletsReady = false;
            Record.Outcome = JobOutcome::Failed;
            return;
        // Leaves the outcome, the layers and FWaveletsReady as they were.
        case TSharpenResult::NotRun: return;
        }
        return;
    }
    case TWaveletTask::MSS_DO_PROCESSING: {
        // Refused without layers: NotRun posts only the closing (0, 0).
        if (!Params.Source || !FWaveletsReady)
            return;
        // Failure is assumed first and replaced only when both the pass and, for a preview, its
        // picture succeed.
        Record.Outcome = JobOutcome::Failed;
        if (RunPixelPass(kTool, *Params.Source, Params.Preview, FDest, Record, [&](TDataContainerRGB &Dest) {
                return DoProcessing(FLayers, *Params.Source, Dest, Params.Settings, !Params.Preview, control) ==
                       TSharpenResult::Finished;
            }))
            Record.Outcome = JobOutcome::Finished;
        return;
    }
    case TWaveletTask::MSS_DO_PREVIEW: return; // no job
    }
}

std::optional<oi::job::Posting> TMultiscaleSharpenThread::Completion(const oi::job::JobRecord &Record) const
{
    using oi::job::JobOutcome;
    if (Record.Outcome == JobOutcome::NotRun)
        return std::nullopt;
    // The status travels as the second message value, so the owner can tell a failure from an end
    // or a stop, which both give 0.
    const int32_t status = Record.Outcome == JobOutcome::Failed ? -1 : 0;
    switch (Record.Kind) {
    case oi::job::JobKind::Section: return oi::job::Posting{oi::WM_MS_SHARPEN_LAYERS_READY, 0, status};
    case oi::job::JobKind::Processing: return oi::job::Posting{oi::WM_MS_SHARPEN_DONE, 0, status};
    case oi::job::JobKind::None: break;
    }
    return std::nullopt;
}

std::optional<oi::job::Posting> TMultiscaleSharpenThread::FollowUp(const oi::job::JobRecord &Record) const
{
    // Every pass ends with (0, 0), also one that was refused.
    if (Record.Kind == oi::job::JobKind::Processing)
        return oi::job::Posting{oi::WM_MS_SHARPEN_PROGRESS, 0, 0};
    return std::nullopt;
}

void TMultiscaleSharpenThread::LoopEnded()
{
    // The big planes are released when the loop ends, not when the object dies. The flag is
    // cleared with them so that WaveletsReady does not promise layers that are gone.
    FLayers.Free();
    FDest.reset();
    FWaveletsReady = false;
    PersistentWorker::LoopEnded();
    qDebug("TMultiscaleSharpenThread shutting down");
}
