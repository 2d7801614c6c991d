/*
 * Lifts shadows and pulls down highlights, with plain functions for the arithmetic and a worker
 * that runs them. RunTask takes one parameter snapshot, lets EnsurePlanes blur the source's
 * channels when the kept planes no longer match, then hands both to ShadowsPass, which forms the
 * factors once and applies ShadowsPixel to each pixel. FPlanes outlives a job, so a changed
 * setting costs only the pixel pass. The blur must come first: ShadowsPass refuses planes of
 * another size but does not look at their generation.
 */
#include "tools/multiscale/ShadowsThread.h"

#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/multiscale/MultiscaleHelpers.h"
#include "tools/multiscale/PreviewPass.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char *kTool = "Shadows and Highlights";
constexpr int kBlurTaps = 25;
constexpr float kBlurWidth = 10.0f;

void progress(const TShadowsControl &c, int percent)
{
    // The control may be default-constructed, and calling an empty std::function would throw.
    if (c.Progress)
        c.Progress(percent);
}

// A single-precision value computed in double and rounded once.
inline float dbl(double v) { return static_cast<float>(v); }

// NaN fails both comparisons and passes through unchanged.
inline float limit02(float v) { return v > 2.0f ? 2.0f : (v < 0.0f ? 0.0f : v); }

} // namespace

bool TShadowsPlanes::Fit(uint64_t SourceGeneration, int SourceWidth, int SourceHeight) const
{
    // Generation 0 marks freed planes, so it is refused even if a caller asks for generation 0.
    return Generation != 0 && Generation == SourceGeneration && FitSize(SourceWidth, SourceHeight);
}

bool TShadowsPlanes::FitSize(int SourceWidth, int SourceHeight) const
{
    return Width == SourceWidth && Height == SourceHeight && PlaneFits(R, Width, Height) &&
           PlaneFits(G, Width, Height) && PlaneFits(B, Width, Height);
}

void TShadowsPlanes::Free()
{
    R.reset();
    G.reset();
    B.reset();
    Generation = 0;
    Width = Height = 0;
}

// Turns slider units into the factors of ShadowsPixel. A tonal range of 0 gives tS = tH = 3; 100
// gives tS = 0.5 and tH = 0.8, so a wider range means a smaller factor and a lower cut-off in the
// pixel formula.
TShadowsFactors TShadowsFactors::From(const TShadowsSettings &p)
{
    TShadowsFactors f;
    const float S = p.Shadows == 0.0f ? 1.0f : p.Shadows;
    f.kS = S / 80.0f;
    f.kH = p.Highlights / 80.0f;
    // Saturation 50 is neutral (s = 0); the default 70 gives (35 - 25) / 100 = 0.1.
    f.s = (p.Saturation / 2.0f - 25.0f) / 100.0f;
    const float rS = dbl(double(p.ShadowsTonalRange) * 1.25);
    const float rH = dbl(double(p.HighlightsTonalRange) * 1.1);
    // With the default range 50, rS is 62.5 and tS = 37.5 x 2 / 100 + 1 = 1.75.
    f.tS = dbl(double((100.0f - rS) * 2.0f / 100.0f) + 1.0);
    f.tH = dbl(double((100.0f - rH) * 2.0f / 100.0f) + 1.0);
    f.w = p.Smoothing;
    return f;
}

TRGB96Pixel ShadowsPixel(const TRGB96Pixel &Pixel, const TRGB96Pixel &Blurred, const TShadowsFactors &F)
{
    // Brightness steering: the neighbourhood's (Mb) blended with the pixel's
    // own (M) by the smoothing weight.
    const float bR = Blurred.Red * 255.0f, bG = Blurred.Green * 255.0f, bB = Blurred.Blue * 255.0f;
    const float Mb = (bR + bG + bB) / 3.0f;
    float c[3] = {Pixel.Red * 255.0f, Pixel.Green * 255.0f, Pixel.Blue * 255.0f};
    for (float &v : c)
        if (v == 0.0f)
            v = 0.000001f; // the factor below divides by the channel
    const float M = (c[0] + c[1] + c[2]) / 3.0f;
    // Weight 0 keeps the pixel's own brightness, 100 takes the neighbourhood's. With M = 40, Mb =
    // 120 and w = 50, E is 80.
    const float E = M + (Mb - M) * F.w / 100.0f;
    // For finite planes with a non-zero Mb the three ratios add up to 3, so J is 1 apart from
    // rounding, whatever the colour.
    const float J = (bR / Mb + bG / Mb + bB / Mb) / 3.0f; // NaN when Mb is 0: the output is then 0

    // Falls as E rises and reaches 0 where the shadows end. With tS = 1.75 the subtracted part is
    // 0.525: E = 0 gives 4.475, limited to 2, and from about E = 85 upwards g is 0 and L is 1, so
    // nothing is lifted.
    const float g = limit02(50.0f / (E + 10.0f) - dbl(double(F.tS) * 0.3));
    const float L = dbl(1.0 + double(g * J * F.kS));
    // The mirror image for bright regions: with the default tH = 1.35 h stays 0 up to about E =
    // 141 and grows towards 255.
    const float h = limit02(50.0f / (265.0f - E) - dbl(double(F.tH) * 0.3));
    const float U = dbl(1.0 + double(h * J * F.kH));
    const float D = (255.0f - M) * U - (255.0f - M);

    float out[3];
    for (int i = 0; i < 3; ++i) {
        const float ch = c[i];
        // Shadows: the same lift (L - 1) M on every channel, then the colour
        // moved towards the channel's own gain by the saturation.
        const float P = dbl(double(ch) + double(M * (L - 1.0f)));
        // With ch = 40, M = 50, L = 1.5 and s = 0.1, P is 65, the channel's own gain would give
        // 60, and Q becomes 64.5.
        const float Q = P + (ch * L - P) * F.s;
        const float f = dbl(double(Q) / double(ch));
        // Highlights.
        const float V = M - (M - ch * f) * F.s * h * J;
        // At s = 0, V equals M and k is 1 - D / M: M = 200 and U = 1.1 give D = 5.5 and k =
        // 0.9725, a slight darkening.
        const float k = dbl(1.0 - double((D + M - V) / V));
        out[i] = ClampOutput(ch * f * k / 255.0f);
    }
    return TRGB96Pixel{out[0], out[1], out[2]};
}

TShadowsResult BlurChannels(const TDataContainerRGB &Source, uint64_t Generation, TShadowsPlanes &Planes,
                            const TShadowsControl &Control)
{
    bool wasStopped = false;
    const bool ok = oi::job::guarded(kTool, false, [&] {
        // Dropping the old planes first means a failure halfway cannot leave them looking valid.
        Planes.Free();
        oi::job::require(Source.ok() && Source.Width() > 0 && Source.Height() > 0,
                         "the image container holds no pixels");
        const int w = Source.Width(), h = Source.Height();
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        const TKernel1D kernel = MakeGaussianKernel(kBlurTaps, kBlurWidth);
        TBlurOptions options;
        options.Stop = Control.Terminated;
        const float *channels[3] = {Source.RedDataPtr(), Source.GreenDataPtr(), Source.BlueDataPtr()};
        std::unique_ptr<TDataContainer> *planes[3] = {&Planes.R, &Planes.G, &Planes.B};
        for (int c = 0; c < 3; ++c) {
            auto p = std::make_unique<TDataContainer>(w, h, false);
            oi::job::require(p->ok(), "a blurred plane could not be allocated");
            std::copy(channels[c], channels[c] + n, p->ImageDataPtr());
            progress(Control, 33 * (c + 1));
            const TBlurResult r = SeparableBlur(*p, kernel, options);
            oi::job::require(r != TBlurResult::Failed, "a plane could not be blurred");
            // The loop goes on after a stop, so all three planes still exist at full size and the
            // size check in ShadowsPass holds.
            if (r == TBlurResult::Stopped)
                wasStopped = true;
            *planes[c] = std::move(p);
        }
        // Stamped only after the third plane is in place, so a non-zero generation implies a
        // complete set.
        Planes.Generation = Generation;
        Planes.Width = w;
        Planes.Height = h;
        return true;
    });
    if (!ok) {
        Planes.Free();
        return TShadowsResult::Failed;
    }
    return wasStopped ? TShadowsResult::Stopped : TShadowsResult::Finished;
}

TShadowsResult ShadowsPass(const TShadowsPlanes &Planes, const TDataContainerRGB &Source, TDataContainerRGB &Dest,
                           const TShadowsSettings &Settings, bool FullRun, const TShadowsControl &Control)
{
    const int w = Source.Width(), h = Source.Height();
    if (!Source.ok() || !Dest.ok() || w <= 0 || h <= 0 || Dest.Width() != w || Dest.Height() != h ||
        !Planes.FitSize(w, h))
        return TShadowsResult::Failed;
    const TShadowsFactors f = TShadowsFactors::From(Settings);
    const float *sR = Source.RedDataPtr(), *sG = Source.GreenDataPtr(), *sB = Source.BlueDataPtr();
    const float *bR = Planes.R->ImageDataPtr(), *bG = Planes.G->ImageDataPtr(), *bB = Planes.B->ImageDataPtr();
    float *dR = Dest.RedDataPtr(), *dG = Dest.GreenDataPtr(), *dB = Dest.BlueDataPtr();
    // Row offsets are formed in size_t, because y * w can exceed an int on very large images.
    const size_t W = static_cast<size_t>(w);
    // Each pixel reads only itself and its planes: in place is safe.
    auto row = [&](int y) {
        for (size_t i = static_cast<size_t>(y) * W, end = i + W; i < end; ++i) {
            const TRGB96Pixel p = ShadowsPixel({sR[i], sG[i], sB[i]}, {bR[i], bG[i], bB[i]}, f);
            dR[i] = p.Red;
            dG[i] = p.Green;
            dB[i] = p.Blue;
        }
    };
    if (FullRun)
        oi::job::forEachRowInTenths(h, row, [&](int percent) { progress(Control, percent); });
    else
        oi::job::forEachRow(h, row);
    return TShadowsResult::Finished;
}

// ---------------------------------------------------------------- the worker

TShadowsThread::TShadowsThread() : PersistentWorker("Shadows Thread") {}

TShadowsThread::~TShadowsThread()
{
    // The job loop calls this class's overrides and uses FPlanes and FDest, so it has to end
    // before they are destroyed; the base destructor would be too late.
    Shutdown();
}

void TShadowsThread::RaiseSourceGeneration()
{
    // Only the counter changes here; EnsurePlanes compares it when a job runs. Several raises
    // before the next job therefore cost one blur.
    UpdateParameters([](TShadowsParameters &p) { ++p.SourceGeneration; });
}

void TShadowsThread::Post(uint32_t Message, int WParam, int LParam)
{
    oi::BroadcastMessage(Message, WParam, LParam);
}

oi::job::JobKind TShadowsThread::KindOf(const TShadowsParameters &Params) const
{
    return Params.Task == TShadowsTask::SH_NEW_SOURCE ? oi::job::JobKind::Section : oi::job::JobKind::Processing;
}

// Stopped is written only when a blur ran and did not fail, so the caller must initialise it.
// WM_SHADOWS_BASE_READY follows a preview blur even if it was stopped, but is not posted when the
// planes already fit.
bool TShadowsThread::EnsurePlanes(const TShadowsParameters &Params, const TShadowsControl &Control, bool &Stopped)
{
    const TDataContainerRGB &s = *Params.Source;
    if (FPlanes.Fit(Params.SourceGeneration, s.Width(), s.Height()))
        return true;
    const TShadowsResult r = BlurChannels(s, Params.SourceGeneration, FPlanes, Control);
    if (r == TShadowsResult::Failed)
        return false;
    Stopped = r == TShadowsResult::Stopped;
    if (Params.Preview)
        Post(oi::WM_SHADOWS_BASE_READY, 99, 0);
    return true;
}

void TShadowsThread::RunTask(const TShadowsParameters &Params, oi::job::JobRecord &Record)
{
    using oi::job::JobOutcome;
    TShadowsControl control;
    control.Terminated = [this] { return Terminated(); };
    control.Progress = [this](int percent) { Post(oi::WM_SHADOWS_PROGRESS, percent, 0); };
    // Set before any early return, so each of them leaves a failure for Completion to report.
    Record.Outcome = JobOutcome::Failed;
    if (!Params.Source || !Params.Source->ok()) {
        oi::job::logFailure(kTool, "the image container holds no pixels");
        FPlanes.Free();
        return;
    }
    bool blurStopped = false;
    if (!EnsurePlanes(Params, control, blurStopped))
        return;
    // A final blur ends here: the final pass is a job of its own.
    const bool pass = Params.Task == TShadowsTask::SH_PROCESS || Params.Preview;
    if (pass && !RunPixelPass(kTool, *Params.Source, Params.Preview, FDest, Record, [&](TDataContainerRGB &Dest) {
            return ShadowsPass(FPlanes, *Params.Source, Dest, Params.Settings, !Params.Preview, control) ==
                   TShadowsResult::Finished;
        }))
        return;
    // The pass has run by now if one was due; Stopped only records that it used partly blurred
    // planes.
    Record.Outcome = blurStopped ? JobOutcome::Stopped : JobOutcome::Finished;
}

std::optional<oi::job::Posting> TShadowsThread::Completion(const oi::job::JobRecord &Record) const
{
    using oi::job::JobOutcome;
    if (Record.Outcome == JobOutcome::NotRun)
        return std::nullopt;
    // A stopped job posts 0 like a finished one; only a failure gives -1.
    return oi::job::Posting{oi::WM_SHADOWS_DONE, 0, Record.Outcome == JobOutcome::Failed ? -1 : 0};
}

void TShadowsThread::LoopEnded()
{
    // Both buffers are released when the loop ends, without waiting for the worker object to be
    // destroyed.
    FPlanes.Free();
    FDest.reset();
    PersistentWorker::LoopEnded();
}
