#include "tools/filters/DenoiseThread.h"

#include "core/BT601.h"
#include "core/DataContainer.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/filters/DCT.h"

#include <QDebug>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <cmath>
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
    // strip of the P source rows converted to those channels, then every
    // patch from left to right, each channel in turn.
    void Row(int y0, int First, int Last) const
    {
        if (Terminated())
            return;
        const int aw = Area.Right - Area.Left;
        const size_t plane = static_cast<size_t>(P) * aw;
        std::vector<float> strip(plane * (Last - First + 1));
        for (int dy = 0; dy < P; ++dy) {
            const float *rgb = Source.GetScanLine(Area.Top + y0 + dy) + 3 * static_cast<size_t>(Area.Left);
            for (int c = First; c <= Last; ++c) {
                float *out = strip.data() + (c - First) * plane + static_cast<size_t>(dy) * aw;
                for (int x = 0; x < aw; ++x) {
                    const double r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
                    out[x] = c == 0   ? oi::bt601::luma(r, g, b)
                             : c == 1 ? oi::bt601::chromaU(r, g, b)
                                      : oi::bt601::chromaV(r, g, b);
                }
            }
        }
        for (int c = First; c <= Last; ++c) {
            const float *channel = strip.data() + (c - First) * plane;
            float *counts = c == 0 ? Counts : nullptr;
            if (P == 16)
                denoisePatches<16>(channel, aw, Threshold[c], Sums[c], counts, Stride, y0);
            else
                denoisePatches<8>(channel, aw, Threshold[c], Sums[c], counts, Stride, y0);
            if (Control.RowDone)
                Control.RowDone();
        }
    }

    // Every patch row of channels First..Last, in the P stages (or in order
    // on this thread for OneThread).
    void Rows(int First, int Last) const
    {
        const int rows = (Area.Bottom - Area.Top) - P + 1;
        if (rows <= 0)
            return;
        if (Control.OneThread) {
            for (int y0 = 0; y0 < rows; ++y0)
                Row(y0, First, Last);
            return;
        }
        // Stage r: the patch rows whose top image row is r modulo P, so a
        // preview adds in the same order as a full run over the same pixels.
        for (int r = 0; r < P; ++r) {
            const int first = ((r - Area.Top) % P + P) % P;
            if (first >= rows)
                continue;
            const int count = (rows - first + P - 1) / P;
            tbb::parallel_for(tbb::blocked_range<int>(0, count, 1), [&](const tbb::blocked_range<int> &range) {
                for (int i = range.begin(); i != range.end(); ++i)
                    Row(first + i * P, First, Last);
            });
        }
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
    if (ChannelsTogether) {
        pass.Rows(0, kChannels - 1);
    } else {
        for (int c = 0; c < kChannels; ++c)
            pass.Rows(c, c);
    }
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
        oi::job::forEachRow(h, [&](int y) {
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
