#include "tools/filters/DenoiseThread.h"

#include "core/BT601.h"
#include "core/DataContainer.h"
#include "core/ParallelRows.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/filters/DCT.h"

#include <QDebug>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr const char *kTool = "Denoise";
constexpr int kChannels = 3; // Y, U, V

// One channel of the patch row at area row y0, its P rows of the channel in
// Channel (row stride Width): every patch from left to right is transformed,
// thresholded, transformed back and added into Sums (and 1 into Counts, when
// given). P is a constant so that the per-patch loops use vector registers.
template <int P>
void denoisePatches(const float *Channel, int Width, float Threshold, float *Sums, float *Counts, size_t Stride, int y0)
{
    alignas(64) TDCTBlock patch;
    alignas(64) TDCTBlock coefficients;
    for (int x0 = 0; x0 + P <= Width; ++x0) {
        for (int dy = 0; dy < P; ++dy) {
            const float *__restrict in = Channel + static_cast<size_t>(dy) * Width + x0;
            float *__restrict out = patch.data() + dy * kDCTBlockStride;
            for (int dx = 0; dx < P; ++dx)
                out[dx] = in[dx];
        }
        if constexpr (P == 16)
            DCT2D16(patch, coefficients, false);
        else
            DCT2D8(patch, coefficients, false);
        // Strictly below the threshold goes (the DC too); NaN stays.
        for (int dy = 0; dy < P; ++dy) {
            float *k = coefficients.data() + dy * kDCTBlockStride;
            for (int dx = 0; dx < P; ++dx)
                k[dx] = std::fabs(k[dx]) < Threshold ? 0.0f : k[dx];
        }
        if constexpr (P == 16)
            DCT2D16(coefficients, patch, true);
        else
            DCT2D8(coefficients, patch, true);
        for (int dy = 0; dy < P; ++dy) {
            const size_t at = static_cast<size_t>(y0 + dy) * Stride + x0;
            float *__restrict sum = Sums + at;
            const float *__restrict value = patch.data() + dy * kDCTBlockStride;
            for (int dx = 0; dx < P; ++dx)
                sum[dx] += value[dx];
            if (Counts) {
                float *__restrict count = Counts + at;
                for (int dx = 0; dx < P; ++dx)
                    count[dx] += 1.0f;
            }
        }
    }
}

// The least work of a band, in patch pixels times P (a patch costs about P^3
// per channel): about 50 microseconds on one core, so that a small image is
// cut into few bands and wakes few threads.
constexpr double kMinBandWork = 1 << 18;
// Bands per thread, so that a thread that falls behind (a busy machine) holds
// up only part of the rows.
constexpr int kBandsPerThread = 2;

// Areas up to this many pixels have the pages of their planes faulted in on
// the calling thread before the pool starts: taken by many threads at once,
// the page faults of a fresh plane contend for the process's memory map and
// cost a small image more than its patches. Bigger areas leave them to the
// bands (a serial pass over their planes would cost more than it saves).
constexpr int64_t kTouchedArea = int64_t(1) << 22;

// Writes a 0 into every page of a zero plane of Count floats.
void touchPages(float *Plane, size_t Count)
{
    constexpr size_t kFloatsPerPage = 4096 / sizeof(float);
    for (size_t i = 0; i < Count; i += kFloatsPerPage)
        Plane[i] = 0.0f;
}

// What every patch row of one run shares.
struct TPatchPass
{
    const TFImage &Source;
    TRect Area; // inside the image
    int P;      // patch side
    float Threshold[kChannels];
    float *Sums[kChannels];
    float *Counts;
    int Stride; // the planes' width: the area's
    const TDCTDenoiseControl &Control;

    bool Terminated() const { return Control.Terminated && Control.Terminated(); }

    // Patch row y0 (area rows y0 .. y0 + P - 1) of channels First..Last: one
    // strip of the P source rows converted to those channels (Strip grows to
    // fit and is kept for the next row), then every patch from left to right,
    // each channel in turn.
    void Row(int y0, int First, int Last, std::vector<float> &Strip) const
    {
        if (Terminated())
            return;
        const int aw = Area.Right - Area.Left;
        const size_t plane = static_cast<size_t>(P) * aw;
        if (Strip.size() < plane * (Last - First + 1))
            Strip.resize(plane * (Last - First + 1));
        for (int dy = 0; dy < P; ++dy) {
            const float *rgb = Source.GetScanLine(Area.Top + y0 + dy) + 3 * static_cast<size_t>(Area.Left);
            for (int c = First; c <= Last; ++c) {
                float *out = Strip.data() + (c - First) * plane + static_cast<size_t>(dy) * aw;
                for (int x = 0; x < aw; ++x) {
                    const double r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
                    out[x] = c == 0   ? oi::bt601::luma(r, g, b)
                             : c == 1 ? oi::bt601::chromaU(r, g, b)
                                      : oi::bt601::chromaV(r, g, b);
                }
            }
        }
        for (int c = First; c <= Last; ++c) {
            const float *channel = Strip.data() + (c - First) * plane;
            float *counts = c == 0 ? Counts : nullptr;
            if (P == 16)
                denoisePatches<16>(channel, aw, Threshold[c], Sums[c], counts, Stride, y0);
            else
                denoisePatches<8>(channel, aw, Threshold[c], Sums[c], counts, Stride, y0);
            if (Control.RowDone)
                Control.RowDone();
        }
    }

    // Stage r of the patch rows Begin..End - 1: those whose top image row is
    // r modulo P, from the top.
    void Stage(int Begin, int End, int r, int First, int Last, std::vector<float> &Strip) const
    {
        for (int y0 = Begin + ((r - Area.Top - Begin) % P + P) % P; y0 < End; y0 += P)
            Row(y0, First, Last, Strip);
    }

    // The first patch row of each band, and the end: about equal bands whose
    // inner borders have a top image row that is 0 modulo P.
    std::vector<int> Bands(int Rows, int Count) const
    {
        std::vector<int> starts{0};
        for (int k = 1; k < Count; ++k) {
            int b = static_cast<int>(static_cast<long long>(Rows) * k / Count);
            b -= ((Area.Top + b) % P + P) % P;
            if (b > starts.back())
                starts.push_back(b);
        }
        starts.push_back(Rows);
        return starts;
    }

    // How many bands the rows are cut into: enough work in each to pay for
    // a hand-over, at most two per thread of the pool, one on a one-thread
    // pool.
    int BandCount(int Rows, int Channels, int Threads) const
    {
        if (Control.Bands > 0)
            return Control.Bands;
        if (Threads <= 1)
            return 1;
        const double rowWork = double(Area.Right - Area.Left) * P * P * P * Channels;
        const int minRows = std::max(P, static_cast<int>(std::ceil(kMinBandWork / std::max(rowWork, 1.0))));
        return std::clamp(Rows / minRows, 1, kBandsPerThread * Threads);
    }

    // Stage r of band b, then each later stage of b as it becomes ready
    // (Pending[b * P + r]: what stage r of band b still waits for); a stage
    // of the band above that becomes ready goes to Group.
    void Wave(const std::vector<int> &Starts, int b, int r, int First, int Last, std::atomic<int> *Pending,
              tbb::task_group &Group, tbb::enumerable_thread_specific<std::vector<float>> &Strips) const
    {
        std::vector<float> &strip = Strips.local();
        for (;;) {
            Stage(Starts[b], Starts[b + 1], r, First, Last, strip);
            if (r + 1 == P)
                return;
            if (b > 0 && Pending[static_cast<size_t>(b - 1) * P + r + 1].fetch_sub(1) == 1)
                Group.run([=, this, &Starts, &Group, &Strips] {
                    Wave(Starts, b - 1, r + 1, First, Last, Pending, Group, Strips);
                });
            if (Pending[static_cast<size_t>(b) * P + r + 1].fetch_sub(1) != 1)
                return;
            ++r;
        }
    }

    // Every patch row of channels First..Last in the bands that start at
    // Starts, on the calling arena.
    //
    // The inner borders of the bands lie at stage 0. Within a band the stages
    // run in order. Stage r of a band and stage s of the band below add into
    // the same pixels only when s < r (the lower band's early stages reach up
    // past its border), so stage r of a band waits only for stage r - 1 of
    // itself and of the band below: a wavefront rising from the bottom band,
    // with no barrier across the image, and every pixel gets its patches in
    // the same order as from whole-image stages.
    void Rows(const std::vector<int> &Starts, int First, int Last,
              tbb::enumerable_thread_specific<std::vector<float>> &Strips) const
    {
        const int bands = static_cast<int>(Starts.size()) - 1;
        if (bands == 1) {
            for (int r = 0; r < P; ++r)
                Stage(Starts[0], Starts[1], r, First, Last, Strips.local());
            return;
        }
        std::unique_ptr<std::atomic<int>[]> pending(new std::atomic<int>[static_cast<size_t>(bands) * P]);
        for (int b = 0; b < bands; ++b)
            for (int r = 0; r < P; ++r)
                pending[static_cast<size_t>(b) * P + r] = r == 0 ? 0 : (b + 1 < bands ? 2 : 1);
        tbb::task_group group;
        for (int b = 0; b < bands; ++b)
            group.run([&, b] { Wave(Starts, b, 0, First, Last, pending.get(), group, Strips); });
        group.wait();
    }

    // Every patch row, each pixel's patches added stage by stage (stage r:
    // the patch rows whose top image row is r modulo P), or in plain row
    // order on this thread for OneThread. Together: one pass whose rows do
    // Y, U and V; otherwise a pass per channel, Y, then U, then V.
    void Passes(bool Together) const
    {
        const int rows = (Area.Bottom - Area.Top) - P + 1;
        if (rows <= 0)
            return;
        tbb::enumerable_thread_specific<std::vector<float>> strips;
        if (Control.OneThread) {
            for (int c = 0; c < (Together ? 1 : kChannels); ++c)
                for (int y0 = 0; y0 < rows; ++y0)
                    Row(y0, Together ? 0 : c, Together ? kChannels - 1 : c, strips.local());
            return;
        }
        const auto allowed = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
        const int threads = std::min<int>(tbb::this_task_arena::max_concurrency(), static_cast<int>(allowed));
        const std::vector<int> starts = Bands(rows, BandCount(rows, Together ? kChannels : 1, threads));
        const int bands = static_cast<int>(starts.size()) - 1;
        auto passes = [&] {
            if (Together) {
                Rows(starts, 0, kChannels - 1, strips);
            } else {
                for (int c = 0; c < kChannels; ++c)
                    Rows(starts, c, c, strips);
            }
        };
        if (bands == 1) {
            passes();
            return;
        }
        // Only as many threads as the bands keep busy are woken.
        tbb::task_arena arena(std::max(1, std::min(threads, (bands + kBandsPerThread - 1) / kBandsPerThread)));
        arena.execute(passes);
    }
};

TRect clipToImage(const TRect &Area, const TFImage &Image)
{
    TRect r;
    r.Left = std::max(Area.Left, 0);
    r.Top = std::max(Area.Top, 0);
    r.Right = std::min(Area.Right, Image.Width());
    r.Bottom = std::min(Area.Bottom, Image.Height());
    return r;
}

// The average of the sums at index i, back in R, G, B (unclamped).
TRGB96Pixel averageAt(const TDCTDenoisePlanes &Planes, size_t i, float n)
{
    const float y = Planes.FRedWeights->ImageDataPtr()[i] / n;
    const float u = Planes.FGreenWeights->ImageDataPtr()[i] / n;
    const float v = Planes.FBlueWeights->ImageDataPtr()[i] / n;
    return oi::bt601::toRGB(y, u, v);
}

} // namespace

// ---------------------------------------------------------------- planes

TDCTDenoisePlanes::TDCTDenoisePlanes() = default;
TDCTDenoisePlanes::~TDCTDenoisePlanes() = default;

bool TDCTDenoisePlanes::Create(int Width, int Height)
{
    Free();
    bool ok = true;
    for (auto *plane : {&FRedWeights, &FGreenWeights, &FBlueWeights, &FAverages}) {
        *plane = std::make_unique<TDataContainer>(Width, Height);
        ok = ok && (*plane)->ok();
        if (!ok)
            break; // the container has said why
    }
    if (!ok)
        Free();
    return ok;
}

void TDCTDenoisePlanes::Free()
{
    FRedWeights.reset();
    FGreenWeights.reset();
    FBlueWeights.reset();
    FAverages.reset();
}

int DCTPatchSize(int PatchSize)
{
    return PatchSize == 16 ? 16 : 8;
}

// ---------------------------------------------------------------- the passes

TDCTDenoiseResult AccumulatePatches(const TFImage &Source, const TRect &Area, const TDCTDenoiseParameters &Params,
                                    TDCTDenoisePlanes &Planes, bool ChannelsTogether, const TDCTDenoiseControl &Control)
{
    const TRect area = clipToImage(Area, Source);
    const int aw = area.Right - area.Left;
    const int ah = area.Bottom - area.Top;
    if (!Source.HasPixels() || !Planes.FAverages || !Planes.FRedWeights || !Planes.FGreenWeights ||
        !Planes.FBlueWeights || !Planes.FAverages->ok() || Planes.FAverages->Width() != aw ||
        Planes.FAverages->Height() != ah)
        return TDCTDenoiseResult::Failed;
    const int P = DCTPatchSize(Params.PatchSize);
    const TPatchPass pass{
        Source,
        area,
        P,
        {Params.Sigma, Params.ChromaSigma, Params.ChromaSigma},
        {Planes.FRedWeights->ImageDataPtr(), Planes.FGreenWeights->ImageDataPtr(), Planes.FBlueWeights->ImageDataPtr()},
        Planes.FAverages->ImageDataPtr(),
        aw,
        Control};
    if (static_cast<int64_t>(aw) * ah <= kTouchedArea)
        for (TDataContainer *plane :
             {Planes.FRedWeights.get(), Planes.FGreenWeights.get(), Planes.FBlueWeights.get(), Planes.FAverages.get()})
            touchPages(plane->ImageDataPtr(), static_cast<size_t>(aw) * ah);
    pass.Passes(ChannelsTogether);
    return pass.Terminated() ? TDCTDenoiseResult::Stopped : TDCTDenoiseResult::Finished;
}

TDCTDenoiseResult DenoiseImage(TFImage &Source, const TDCTDenoiseParameters &Params, const TDCTDenoiseControl &Control)
{
    return oi::job::guarded(kTool, TDCTDenoiseResult::Failed, [&] {
        if (!Source.HasPixels()) {
            oi::job::logFailure(kTool, "the image holds no pixels");
            return TDCTDenoiseResult::Failed;
        }
        const int w = Source.Width();
        const int h = Source.Height();
        TDCTDenoisePlanes planes;
        if (!planes.Create(w, h)) {
            oi::job::logFailure(kTool, "the working planes could not be allocated");
            return TDCTDenoiseResult::Failed;
        }
        const TDCTDenoiseResult result = AccumulatePatches(Source, TRect{0, 0, w, h}, Params, planes, true, Control);
        if (result != TDCTDenoiseResult::Finished)
            return result;
        const float *counts = planes.FAverages->ImageDataPtr();
        oi::parallelRows(0, h, oi::rowGrain(3 * static_cast<size_t>(w)), [&](int y) {
            float *row = Source.GetScanLine(y);
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                const float n = counts[i];
                if (n == 0.0f)
                    continue; // no patch covers it: it keeps its value
                const TRGB96Pixel p = averageAt(planes, i, n);
                row[3 * x] = oi::clamp01(p.Red);
                row[3 * x + 1] = oi::clamp01(p.Green);
                row[3 * x + 2] = oi::clamp01(p.Blue);
            }
        });
        return TDCTDenoiseResult::Finished;
    });
}

TDCTDenoiseResult DenoisePreview(const TFImage &Source, const TDCTDenoiseParameters &Params, oi::Bitmap24 &Dest,
                                 const TDCTDenoiseControl &Control)
{
    return oi::job::guarded(kTool, TDCTDenoiseResult::Failed, [&] {
        if (!Source.HasPixels() || Dest.isEmpty()) {
            oi::job::logFailure(kTool, "the image or the preview bitmap is missing");
            return TDCTDenoiseResult::Failed;
        }
        const TRect area = clipToImage(Params.PreviewArea, Source);
        const int aw = area.Right - area.Left;
        const int ah = area.Bottom - area.Top;
        if (aw <= 0 || ah <= 0)
            return TDCTDenoiseResult::Finished; // nothing to show
        TDCTDenoisePlanes planes;
        if (!planes.Create(aw, ah)) {
            oi::job::logFailure(kTool, "the working planes could not be allocated");
            return TDCTDenoiseResult::Failed;
        }
        const TDCTDenoiseResult result = AccumulatePatches(Source, area, Params, planes, false, Control);
        if (result != TDCTDenoiseResult::Finished)
            return result;
        const float *counts = planes.FAverages->ImageDataPtr();
        const int w = std::min(aw, Dest.width());
        const int h = std::min(ah, Dest.height());
        auto lock = Dest.lock();
        for (int y = 0; y < h; ++y) {
            uint8_t *out = Dest.scanLine(y);
            for (int x = 0; x < w; ++x, out += 3) {
                const size_t i = static_cast<size_t>(y) * aw + x;
                const float n = counts[i];
                // Uncovered pixels show their source value.
                const TRGB96Pixel p =
                    n == 0.0f ? Source.GetPixelRGB96(area.Left + x, area.Top + y) : averageAt(planes, i, n);
                out[0] = oi::unitToByte(oi::clamp01(p.Blue));
                out[1] = oi::unitToByte(oi::clamp01(p.Green));
                out[2] = oi::unitToByte(oi::clamp01(p.Red));
            }
        }
        return TDCTDenoiseResult::Finished;
    });
}

// ---------------------------------------------------------------- the worker

TDCTDenoiseThread::TDCTDenoiseThread()
    : ToolWorker("DCT Denoise Thread", oi::WM_DCT_DENOISE_PREVIEW_DONE, oi::WM_DCT_DENOISE_DONE)
{
    m_params.Set(TDCTDenoiseParameters{});
}

TDCTDenoiseThread::~TDCTDenoiseThread()
{
    Shutdown(-1);
}

void TDCTDenoiseThread::RunJob()
{
    const TDCTDenoiseParameters params = BeginJob();
    TDCTDenoiseControl control;
    control.Terminated = [this] { return Terminated(); };
    control.RowDone = [this] {
        oi::BroadcastMessage(oi::WM_DCT_DENOISE_PROGRESS, 1, 0);
        if (OnRowForTest)
            OnRowForTest();
    };
    const TDCTDenoiseResult result = params.Preview ? FDoPreview(params, control) : FDoProcessingLines(params, control);
    m_outcome.set(result, result == TDCTDenoiseResult::Finished && params.Preview ? params.PreviewBitmap : nullptr);
}

TDCTDenoiseResult TDCTDenoiseThread::FDoProcessingLines(const TDCTDenoiseParameters &Params,
                                                        const TDCTDenoiseControl &Control)
{
    if (!Source) {
        oi::job::logFailure(kTool, "no image was given");
        return TDCTDenoiseResult::Failed;
    }
    return DenoiseImage(*Source, Params, Control);
}

TDCTDenoiseResult TDCTDenoiseThread::FDoPreview(const TDCTDenoiseParameters &Params, const TDCTDenoiseControl &Control)
{
    if (!Source || !Params.PreviewBitmap) {
        oi::job::logFailure(kTool, "no image or no preview bitmap was given");
        return TDCTDenoiseResult::Failed;
    }
    return DenoisePreview(*Source, Params, *Params.PreviewBitmap, Control);
}

void TDCTDenoiseThread::JobEnded()
{
    // The bar's reset comes after a full run's end and before a preview's.
    if (PreviewRun()) {
        oi::BroadcastMessage(oi::WM_DCT_DENOISE_PROGRESS, 0, 0);
        PostCompletion();
    } else {
        PostCompletion();
        oi::BroadcastMessage(oi::WM_DCT_DENOISE_PROGRESS, 0, 0);
    }
}

void TDCTDenoiseThread::LoopEnded()
{
    oi::BroadcastMessage(oi::WM_DCT_DENOISE_THREAD_EXIT, 0, 0);
    qDebug("TDCTDenoiseThread shutting down");
    ToolWorker::LoopEnded();
}
