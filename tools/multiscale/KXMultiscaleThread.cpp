/*
 * Splits the luminance of an RGB container into three smoothed base layers plus an edge map, then
 * rebuilds the image from them with a gain per scale and tonal range. CalculateWavelets fills a
 * TMultiscaleLayers, and DoProcessing reads it and writes RGB, so one layer job can serve many
 * processing runs. TKXMultiscaleThread keeps the layers between jobs: RunTask picks one of the two
 * functions, and Completion turns the outcome into the message to post. A processing job therefore
 * needs an earlier layer job that left whole planes of the same size, which FWaveletsReady and Fit
 * check.
 */
#include "tools/multiscale/KXMultiscaleThread.h"

#include "core/BT601.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/deconvolution/DeconvolutionThread.h"
#include "tools/multiscale/EdgePreservingSmooth.h"
#include "tools/multiscale/MultiscaleHelpers.h"

#include <QDebug>
#include <tbb/task_group.h>
#include <algorithm>
#include <cmath>

namespace {

constexpr const char *kTool = "Multiscale Contrast";

using oi::job::require;

// Never returns null: a failed allocation leaves through require, which the guarded layer job
// turns into Failed.
std::unique_ptr<TDataContainer> newPlane(int w, int h)
{
    auto p = std::make_unique<TDataContainer>(w, h, false);
    require(p->ok(), "a working plane could not be allocated");
    return p;
}

// Terminated may be left empty, as with the default TMultiscaleControl, and calling an empty
// std::function throws, hence the test first.
bool stopped(const TMultiscaleControl &c) { return c.Terminated && c.Terminated(); }

void progress(const TMultiscaleControl &c, int value, int mode)
{
    if (c.Progress)
        c.Progress(value, mode);
}

} // namespace

// DoProcessing dereferences all seven planes after this one check, so a plane added to the struct
// and read there belongs in this list too.
bool TMultiscaleLayers::Fit(int Width, int Height) const
{
    for (const auto *Plane : {&Y, &U, &V, &Layer1, &Layer3, &Layer5, &EdgeMap})
        if (!PlaneFits(*Plane, Width, Height))
            return false;
    return true;
}

// After this Fit fails because Y is gone, even though the edge map and EdgeMax are kept.
void TMultiscaleLayers::FreeLayers()
{
    Y.reset();
    U.reset();
    V.reset();
    Layer1.reset();
    Layer3.reset();
    Layer5.reset();
}

void TMultiscaleLayers::FreeAll()
{
    FreeLayers();
    EdgeMap.reset();
    EdgeMax = 0.0f;
}

std::unique_ptr<TDataContainer> ComputeEdgeMap(const TDataContainer &Y, float &EdgeMax,
                                               const std::function<bool()> &Stop)
{
    const int w = Y.Width(), h = Y.Height();
    auto E = std::make_unique<TDataContainer>(w, h, false);
    EdgeMax = 0.0f;
    if (!E->ok())
        return nullptr;
    // With a zero map the factor 1 - e is 1 for each pixel, so "protect edges" damps nothing on
    // such a small plane.
    if (w < 3 || h < 3)
        return E; // no interior: the map stays 0
    const float *y = Y.ImageDataPtr();
    float *e = E->ImageDataPtr();
    const size_t W = static_cast<size_t>(w);
    auto at = [&](int x, int yy) { return y[static_cast<size_t>(x) + static_cast<size_t>(yy) * W]; };
    // Per row the largest strength; the rows are then scanned in order.
    std::vector<float> rowMax(static_cast<size_t>(h), 0.0f);
    oi::job::forEachRow(h - 2, [&](int r) {
        // The loop counts the h - 2 interior rows from 0, so row r of the loop is image row r + 1;
        // the 3 x 3 neighbourhood then stays inside the plane.
        const int j = r + 1;
        float m = 0.0f;
        for (int i = 1; i <= w - 2; ++i) {
            // The sums are built term by term in float; another order of the additions could round
            // differently and change the map.
            float gx = -at(i - 1, j - 1);
            gx = gx - 2.0f * at(i - 1, j);
            gx = gx - at(i - 1, j + 1);
            gx = gx + at(i + 1, j - 1);
            gx = gx + 2.0f * at(i + 1, j);
            gx = gx + at(i + 1, j + 1);
            float gy = -at(i - 1, j - 1);
            gy = gy + at(i - 1, j + 1);
            gy = gy - 2.0f * at(i, j - 1);
            gy = gy + 2.0f * at(i, j + 1);
            gy = gy - at(i + 1, j - 1);
            gy = gy + at(i + 1, j + 1);
            // The strength is gx plus the square of gy (kept as it has always
            // been), its magnitude taken in double.
            const float s = gx + gy * gy;
            // The root of the square is the absolute value: gx = -0.5 and gy = 0.2 give s = -0.46
            // and v = 0.46.
            const float v = static_cast<float>(std::sqrt(static_cast<double>(s) * static_cast<double>(s)));
            e[static_cast<size_t>(i) + static_cast<size_t>(j) * W] = v;
            if (v > m)
                m = v;
        }
        // Each row writes its own slot, so the parallel rows need no lock for the maximum.
        rowMax[static_cast<size_t>(j)] = m;
    });
    for (float m : rowMax)
        if (m > EdgeMax)
            EdgeMax = m;
    // A flat plane has a largest strength of 0; the inverse is then set to 0 instead of dividing
    // by it.
    const float inv = EdgeMax > 0.0f ? 1.0f / EdgeMax : 0.0f;
    oi::job::forEachRow(h - 2, [&](int r) {
        float *line = e + static_cast<size_t>(r + 1) * W;
        for (int i = 1; i <= w - 2; ++i) {
            const float v = line[i];
            // Strengths from a fifteenth of the largest upwards saturate at 1. With EdgeMax = 3, v
            // = 0.1 becomes 0.5 and anything from about 0.2 becomes 1.
            line[i] = v == 0.0f ? 0.0f : oi::clampNaNLow(v * inv * 15.0f, 0.0f, 1.0f);
        }
    });
    TBlurOptions options;
    options.Stop = Stop;
    // Only Failed gives a null map. A stopped blur still returns its map, so the caller does not
    // mistake a cancel for lack of memory.
    if (SeparableBlur(*E, MakeGaussianKernel(31, 2.5f), options) == TBlurResult::Failed)
        return nullptr;
    return E;
}

TMultiscaleResult CalculateWavelets(const TDataContainerRGB &Source, TMultiscaleLayers &Layers,
                                    const TMultiscaleControl &Control)
{
    // Tested before anything is freed, so a job that does not run leaves the earlier layers as
    // they were.
    if (stopped(Control))
        return TMultiscaleResult::NotRun;
    const TMultiscaleResult r = oi::job::guarded(kTool, TMultiscaleResult::Failed, [&] {
        // The old planes go before the new ones are allocated, so two full sets are never held at
        // once.
        Layers.FreeAll();
        require(Source.ok(), "the image container holds no pixels");
        const int w = Source.Width(), h = Source.Height();
        Layers.Y = newPlane(w, h);
        Layers.U = newPlane(w, h);
        Layers.V = newPlane(w, h);
        progress(Control, 15, 0);
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        float *py = Layers.Y->ImageDataPtr(), *pu = Layers.U->ImageDataPtr(), *pv = Layers.V->ImageDataPtr();
        const float *R = Source.RedDataPtr(), *G = Source.GreenDataPtr(), *B = Source.BlueDataPtr();
        oi::job::forEachElement(n, [&](size_t i) {
            const TYUV96Pixel p = oi::bt601::toYUV(R[i], G[i], B[i]);
            py[i] = p.y;
            pu[i] = p.u;
            pv[i] = p.v;
        });
        // A cancel here is seen again by the smoothers at their first stop
        // point, so the job ends as a stopped one.
        Layers.EdgeMap = ComputeEdgeMap(*Layers.Y, Layers.EdgeMax, Control.Terminated);
        require(Layers.EdgeMap != nullptr, "the edge map could not be made");

        // The three smoothings share only read access to Y.
        EdgePreservingOptions o = EdgePreservingOptions::MultiscaleContrast();
        o.stop = Control.Terminated;
        o.passDone = [&Control](int, int) { progress(Control, 8, -1); };
        using namespace smoother_rows;
        std::unique_ptr<TDataContainer> layers[3];
        tbb::task_group tasks;
        // k is captured by value because the loop moves on while the tasks run; each task writes
        // only its own slot of the array, so no lock is needed.
        for (int k = 0; k < 3; ++k)
            tasks.run([&, k] {
                layers[k] = EdgePreservingSmoothed(*Layers.Y, kMultiscaleContrastSigmas[k], kMultiscaleContrastLambda,
                                                   kMultiscaleContrastPasses, kMultiscaleContrastAttenuation, o);
            });
        // The tasks hold references to the local array and options, so nothing may leave this
        // scope before the wait has returned.
        tasks.wait(); // rethrows what a task threw, once all have ended
        for (const auto &l : layers)
            require(l != nullptr, "a smoothed layer could not be allocated");
        // The planes reach Layers only after all three have been checked, in the order of the
        // sigmas: small, medium, large scale.
        Layers.Layer1 = std::move(layers[0]);
        Layers.Layer3 = std::move(layers[1]);
        Layers.Layer5 = std::move(layers[2]);
        progress(Control, 100, 0);
        // Asked only after the planes are in place, so a stopped job still leaves a full set that
        // Fit accepts.
        return stopped(Control) ? TMultiscaleResult::Stopped : TMultiscaleResult::Finished;
    });
    if (r == TMultiscaleResult::Failed)
        Layers.FreeLayers();
    return r;
}

// Returns what one scale adds to the luminance. With S, M and H all at 0 the gain is 0 and so is
// the contribution, which leaves the pixel's luminance as it was.
float LayerContribution(float Base, float Detail, float K, float S, float M, float H, float *Gain)
{
    const float g = (S > 0.0f || M > 0.0f || H > 0.0f) ? TonalRangeGain(Base, S, M, H) : 0.0f;
    if (Gain)
        *Gain = g;
    // K scales the detail before the compression, so strength acts on the curve's input and is not
    // a plain factor on the result.
    if (g > 0.0f)
        return SigmoidCompress(Detail * K / 100.0f, g) * 100.0f;
    if (g == 0.0f)
        return 0.0f;
    // Reached for a negative gain, where K plays no part: g = -0.25 and a detail of 0.08 give
    // 0.06.
    return (g + 1.0f) * Detail;
}

TMultiscaleResult DoProcessing(const TMultiscaleLayers &Layers, TDataContainerRGB &Dest,
                               const TKXMultiscaleParameters &Params, const TMultiscaleControl &Control,
                               std::array<float, 3> *LastGains)
{
    // Terminated is looked at only here; a run that has begun goes through all rows and never
    // returns Stopped.
    if (stopped(Control))
        return TMultiscaleResult::NotRun;
    const int w = Dest.Width(), h = Dest.Height();
    if (!Dest.ok() || w <= 0 || h <= 0 || !Layers.Fit(w, h))
        return TMultiscaleResult::Failed; // no layers, or layers of another container
    const TProcessingType &t = Params.ProcessingType;
    // Each range has its own divisor: a slider value of 60 becomes 30 in the shadows, 20 in the
    // midtones and 15 in the highlights.
    const float S[3] = {t.D1S / 2.0f, t.D2S / 2.0f, t.D3S / 2.0f};
    const float M[3] = {t.D1M / 3.0f, t.D2M / 3.0f, t.D3M / 3.0f};
    const float H[3] = {t.D1H / 4.0f, t.D2H / 4.0f, t.D3H / 4.0f};
    // Strength 0, 50 and 100 give K = 0.5, 1.0 and 1.5.
    const float K = static_cast<float>((static_cast<double>(Params.Strength) - 50.0) / 100.0 + 1.0);
    const bool protect = Params.ProtectEdges;
    const float *y = Layers.Y->ImageDataPtr(), *u = Layers.U->ImageDataPtr(), *v = Layers.V->ImageDataPtr();
    const float *l1 = Layers.Layer1->ImageDataPtr(), *l3 = Layers.Layer3->ImageDataPtr();
    const float *l5 = Layers.Layer5->ImageDataPtr(), *e = Layers.EdgeMap->ImageDataPtr();
    float *R = Dest.RedDataPtr(), *G = Dest.GreenDataPtr(), *B = Dest.BlueDataPtr();
    const size_t W = static_cast<size_t>(w);

    // Reads only the stored planes, never Dest, so repeated runs with new settings start from the
    // same luminance and do not pile up.
    auto row = [&](int yy) {
        for (size_t i = yy * W, end = i + W; i < end; ++i) {
            const float Y = y[i];
            // The three details are neighbouring differences: Y less layer 1, layer 1 less layer
            // 3, layer 3 less layer 5. Each is weighted by the tonal range of its smoother plane,
            // not of the pixel itself.
            const float c1 = LayerContribution(l1[i], Y - l1[i], K, S[0], M[0], H[0]);
            const float c2 = LayerContribution(l3[i], l1[i] - l3[i], K, S[1], M[1], H[1]);
            const float c3 = LayerContribution(l5[i], l3[i] - l5[i], K, S[2], M[2], H[2]);
            const float sum = c1 + c2 + c3;
            // Protection scales the added detail, not the luminance: e = 0.25 keeps three quarters
            // of the sum, and e = 1 keeps the pixel at Y.
            const float Yp = protect ? sum * (1.0f - e[i]) + Y : sum + Y;
            const TRGB96Pixel p = ClampedRGB(oi::bt601::toRGB(Yp, u[i], v[i]));
            R[i] = p.Red;
            G[i] = p.Green;
            B[i] = p.Blue;
        }
    };
    if (Params.Preview) {
        oi::job::forEachRow(h, row);
    } else {
        // Rows in blocks of the progress step: after the block that starts at
        // row y (a multiple of the step), Round(y / H x 100).
        const int step = std::max(1, h / 10);
        // The step is at least 1, or the loop would not advance for images under 10 rows. With h =
        // 25 the step is 2, giving 13 blocks, the last of one row, and values from 0 to 96.
        for (int y0 = 0; y0 < h; y0 += step) {
            const int n = std::min(step, h - y0);
            oi::job::forEachRow(n, [&](int r) { row(y0 + r); });
            progress(Control, oi::roundHalfEven32(static_cast<double>(y0) / h * 100.0), 0);
        }
    }
    // Worked out again after the loops, because rows run in parallel and the last pixel need not
    // be the last one computed. The contributions are dropped; only the gains are wanted.
    if (LastGains) {
        const size_t i = W * static_cast<size_t>(h) - 1;
        LayerContribution(l1[i], y[i] - l1[i], K, S[0], M[0], H[0], &(*LastGains)[0]);
        LayerContribution(l3[i], l1[i] - l3[i], K, S[1], M[1], H[1], &(*LastGains)[1]);
        LayerContribution(l5[i], l3[i] - l5[i], K, S[2], M[2], H[2], &(*LastGains)[2]);
    }
    return TMultiscaleResult::Finished;
}

// ---------------------------------------------------------------- the worker

TKXMultiscaleThread::TKXMultiscaleThread() : PersistentWorker("KX Wavelet Sharpen Thread") {}

// Shut down here and not left to the base destructor: by then FLayers and this class's overrides,
// which the worker uses, would be gone.
TKXMultiscaleThread::~TKXMultiscaleThread()
{
    Shutdown();
}

oi::job::JobKind TKXMultiscaleThread::KindOf(const TKXMultiscaleParameters &Params) const
{
    switch (Params.Task) {
    case TWaveletTask::KXMT_CALC_WAVELETS: return oi::job::JobKind::Section;
    case TWaveletTask::KXMT_DO_PROCESSING: return oi::job::JobKind::Processing;
    case TWaveletTask::KXMT_DO_PREVIEW: break;
    }
    return oi::job::JobKind::None;
}

void TKXMultiscaleThread::RunTask(const TKXMultiscaleParameters &Params, oi::job::JobRecord &Record)
{
    using oi::job::JobOutcome;
    TMultiscaleControl control;
    control.Terminated = [this] { return Terminated(); };
    control.Progress = [](int value, int mode) { oi::BroadcastMessage(oi::WM_MS_CONTRAST_PROGRESS, value, mode); };
    // NotRun passes through as it is, which makes Completion post nothing.
    auto outcome = [](TMultiscaleResult r) {
        switch (r) {
        case TMultiscaleResult::Finished: return JobOutcome::Finished;
        case TMultiscaleResult::Stopped: return JobOutcome::Stopped;
        case TMultiscaleResult::Failed: return JobOutcome::Failed;
        case TMultiscaleResult::NotRun: break;
        }
        return JobOutcome::NotRun;
    };

    switch (Params.Task) {
    case TWaveletTask::KXMT_CALC_WAVELETS: {
        // Cleared before the layers are touched, so a job that fails or does not run leaves
        // processing refused.
        FWaveletsReady = false;
        if (!Params.Source) {
            FLayers.FreeLayers();
            Record.Outcome = JobOutcome::Failed;
            return;
        }
        const TMultiscaleResult r = CalculateWavelets(*Params.Source, FLayers, control);
        // Stopped layers are partial but whole planes: they count as made.
        FWaveletsReady = r == TMultiscaleResult::Finished || r == TMultiscaleResult::Stopped;
        Record.Outcome = outcome(r);
        return;
    }
    case TWaveletTask::KXMT_DO_PROCESSING: {
        // Layers from a stopped job pass this test; a missing source or a failed layer job does
        // not.
        if (!Params.Source || !FWaveletsReady) {
            Record.Outcome = JobOutcome::Failed;
            return;
        }
        std::array<float, 3> gains{};
        const TMultiscaleResult r = DoProcessing(FLayers, *Params.Source, Params, control, &gains);
        Record.Outcome = outcome(r);
        if (r != TMultiscaleResult::Finished)
            return;
        // Under the parameter lock, so it cannot race the dialog's writes.
        UpdateParameters([&](TKXMultiscaleParameters &p) {
            // Params is this job's snapshot, so the gains go into the shared parameters. Indices
            // 0, 1 and 2 belong to layers 1, 3 and 5.
            p.Sharpening1 = gains[0];
            p.Sharpening3 = gains[1];
            p.Sharpening5 = gains[2];
        });
        // Made after DoProcessing, so the picture shows the recombined pixels now in Source.
        if (Params.Preview) {
            Record.Picture = MakeDeconvolutionPreview(*Params.Source);
            if (!Record.Picture) {
                oi::job::logFailure(kTool, "the preview picture could not be made");
                Record.Outcome = JobOutcome::Failed;
            }
        }
        return;
    }
    case TWaveletTask::KXMT_DO_PREVIEW:
        return; // no job
    }
}

// A stopped layer job is announced as ready, in step with FWaveletsReady; only Failed selects the
// failure message or the -1.
std::optional<oi::job::Posting> TKXMultiscaleThread::Completion(const oi::job::JobRecord &Record) const
{
    using oi::job::JobOutcome;
    if (Record.Outcome == JobOutcome::NotRun)
        return std::nullopt;
    switch (Record.Kind) {
    case oi::job::JobKind::Section:
        return oi::job::Posting{Record.Outcome == JobOutcome::Failed ? oi::WM_MS_CONTRAST_LAYERS_FAILED
                                                                      : oi::WM_MS_CONTRAST_LAYERS_READY};
    case oi::job::JobKind::Processing:
        return oi::job::Posting{oi::WM_MS_CONTRAST_DONE, 0, Record.Outcome == JobOutcome::Failed ? -1 : 0};
    case oi::job::JobKind::None: break;
    }
    return std::nullopt;
}

void TKXMultiscaleThread::LoopEnded()
{
    // The planes are released and the flag cleared together, so WaveletsReady never stays true for
    // layers that are gone once the loop has ended.
    FLayers.FreeAll();
    FWaveletsReady = false;
    PersistentWorker::LoopEnded();
    qDebug("TMultiscaleContrastThread shutting down");
}
