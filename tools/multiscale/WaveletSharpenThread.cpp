/*
 * Splits an image into one luminance and two colour planes, blurs the luminance into five layers
 * and builds sharpened pixels from those planes alone. The free functions do the arithmetic; the
 * worker calls CalculateWaveletLayers in PrepareOnce, copies the parameters in PrepareRun and
 * serves ComputeRow from both. FWaveletsReady guards the planes: it is raised after they are
 * filled and lowered before the loop's end frees them. Broadcast messages report the progress, the
 * outcome and the end.
 */
#include "tools/multiscale/WaveletSharpenThread.h"
#include "core/BT601.h"
#include "core/ParallelRows.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <new>
#include <stdexcept>

void TWaveletPlanes::clear()
{
    Y.reset();
    U.reset();
    V.reset();
    for (auto &l : Layers)
        l.reset();
}

namespace {

// A plane of the image's size; a failing one is made as a container whose
// allocation was refused, so it reports itself as any other would.
template <class Plane> std::unique_ptr<Plane> plane(int W, int H, bool Fail)
{
    auto p = std::make_unique<Plane>(Fail ? 0 : W, H);
    if (!p->ok())
        p.reset();
    return p;
}

} // namespace

bool CalculateWaveletLayers(const TFImage &Image, TWaveletPlanes &Planes, const std::function<void(int)> &Progress,
                            int FailingPlane)
{
    // Cleared before the first test, so a false result never leaves planes of an earlier image
    // behind.
    Planes.clear();
    if (!Image.HasPixels())
        return false;
    const int W = Image.Width(), H = Image.Height();
    try {
        // Each plane is tried only if the one before it exists, so the first failure stops the
        // chain and a non-null V proves that Y and U are there too.
        Planes.Y = plane<TBlurDataContainer>(W, H, FailingPlane == 0);
        Planes.U = Planes.Y ? plane<TDataContainer>(W, H, FailingPlane == 1) : nullptr;
        Planes.V = Planes.U ? plane<TDataContainer>(W, H, FailingPlane == 2) : nullptr;
        bool all = Planes.V != nullptr;
        for (int k = 0; k < 5 && all; ++k) {
            Planes.Layers[k] = plane<TBlurDataContainer>(W, H, FailingPlane == 3 + k);
            all = Planes.Layers[k] != nullptr;
        }
        if (!all) {
            Planes.clear();
            return false;
        }
        Progress(15);
        const int grain = oi::rowGrain(3 * static_cast<size_t>(W), 8);
        // Each row writes its own part of the planes, so rows can run in parallel. parallel_for
        // returns when all rows are done, which the first blur needs, since it reads neighbouring
        // rows of Y.
        tbb::parallel_for(tbb::blocked_range<int>(0, H, grain), [&](const tbb::blocked_range<int> &r) {
            for (int y = r.begin(); y < r.end(); ++y) {
                const float *p = Image.GetScanLine(y);
                float *yy = Planes.Y->GetScanLine(y), *u = Planes.U->GetScanLine(y), *v = Planes.V->GetScanLine(y);
                for (int x = 0; x < W; ++x, p += 3) {
                    const TYUV96Pixel c = oi::bt601::toYUV(p[0], p[1], p[2]);
                    yy[x] = c.y;
                    u[x] = c.u;
                    v[x] = c.v;
                }
            }
        });
        const TDataContainer *previous = Planes.Y.get();
        for (int k = 0; k < 5; ++k) {
            TBlurDataContainer &layer = *Planes.Layers[k];
            // The previous plane is const and is copied into the new layer, which is then blurred
            // in place. Each layer therefore starts from the blurred one before it, and Y itself
            // stays sharp for the first difference.
            if (layer.FastCopyTo(*previous) != 0 || layer.BoxBlur(1) < 0) {
                Planes.clear();
                return false;
            }
            previous = &layer;
            // The steps give 30, 45, 60 and 75 for k = 0 to 3; the last would give 90 and is
            // reported as 100 instead.
            Progress(k == 4 ? 100 : 30 + 15 * k);
        }
        return true;
    } catch (const std::bad_alloc &) {
        // The blur's temporary plane.
        ReportImageAllocationFailure();
        Planes.clear();
        return false;
    }
}

// Each band is scaled by its gain and added to Y, and the five results are averaged, so y is Y
// plus a fifth of the summed, scaled bands. With Y = 0.5, a first band of 0.1 at gain 10 and the
// other gains 0, the terms are 1.5 and four times 0.5, giving 3.5 / 5 = 0.7. All gains at 0 give Y
// back.
TRGB96Pixel WaveletSharpenPixel(float Y, const float (&L)[5], float U, float V, const TWaveletSharpenParams &p)
{
    const float D[5] = {Y - L[0], L[0] - L[1], L[1] - L[2], L[2] - L[3], L[3] - L[4]};
    double sum = 0.0;
    for (int k = 0; k < 5; ++k)
        sum += static_cast<float>(static_cast<double>(D[k]) * p.Sharpening[k] + Y);
    float y = static_cast<float>(sum / 5.0);
    if (p.SuppressHalos) {
        // Continuing with Y = 0.5, the cap is 0.665 and 0.7 becomes 0.665 + 0.035 x 0.0001 =
        // 0.6650035. The tiny slope keeps brighter results in order above the cap. Darkening is
        // not limited.
        const float cap = static_cast<float>(Y + 0.33 * Y);
        if (y > cap)
            y = static_cast<float>(cap + (static_cast<double>(y) - cap) * 0.0001);
    }
    const TRGB96Pixel o = oi::bt601::toRGB(y, U, V);
    return oi::clamp01(o);
}

// Out points at the triple for column x0, not at column 0, and needs room for x1 - x0 triples. All
// eight planes must exist, as none is tested here.
void WaveletSharpenRow(const TWaveletPlanes &Planes, const TWaveletSharpenParams &Params, int y, int x0, int x1,
                       float *Out)
{
    const float *yy = Planes.Y->GetScanLine(y), *u = Planes.U->GetScanLine(y), *v = Planes.V->GetScanLine(y);
    const float *l[5];
    for (int k = 0; k < 5; ++k)
        l[k] = Planes.Layers[k]->GetScanLine(y);
    for (int x = x0; x < x1; ++x, Out += 3) {
        const float L[5] = {l[0][x], l[1][x], l[2][x], l[3][x], l[4][x]};
        const TRGB96Pixel o = WaveletSharpenPixel(yy[x], L, u[x], v[x], Params);
        Out[0] = o.Red;
        Out[1] = o.Green;
        Out[2] = o.Blue;
    }
}

TWaveletSharpenThread::TWaveletSharpenThread()
    : TInPlaceWorker({"Wavelet Sharpen Thread", "Wavelet Sharpen", oi::WM_WAVELET_SHARPEN_DONE, 500, nullptr,
                      /*StopsBetweenRows=*/false, /*ThroughContainer=*/false})
{
}

// Shutdown has to be called from this destructor: by the time the base's destructor runs, FPlanes
// is gone and virtual calls no longer reach the overrides of this class.
TWaveletSharpenThread::~TWaveletSharpenThread() { Shutdown(-1); }

bool TWaveletSharpenThread::PrepareOnce()
{
    const bool ok = Image() && CalculateWaveletLayers(
                                   *Image(), FPlanes,
                                   [](int percent) { oi::BroadcastMessage(oi::WM_WAVELET_PROGRESS, percent, 0); },
                                   FFailingPlane);
    if (!ok) {
        FPlanes.clear();
        FWaveletsReady = false;
        oi::BroadcastMessage(oi::WM_WAVELET_THREAD_EXIT, 0, 0);
        return false;
    }
    // Raised before the message goes out, so a dialog that reacts to it by handing over a job
    // already finds the layers ready.
    FWaveletsReady = true;
    oi::BroadcastMessage(oi::WM_WAVELET_LAYERS_READY, 0, 0);
    return true;
}

void TWaveletSharpenThread::PrepareRun(oi::inplace::TRunKind)
{
    if (!FWaveletsReady)
        throw std::runtime_error("the wavelet layers are missing");
    // ComputeRow reads this copy, so all rows of one run use the same gains.
    FParams = Params();
}

void TWaveletSharpenThread::ComputeRow(int y, int x0, int x1, float *Out) const
{
    WaveletSharpenRow(FPlanes, FParams, y, x0, x1, Out);
}

std::optional<int> TWaveletSharpenThread::ProgressAfterRow(int y, int Height) const
{
    // Height div 10 is 0 below ten rows: every row then.
    return oi::inplace::progress::atRows(y, Height, std::max(1, Height / 10));
}

void TWaveletSharpenThread::PreviewEnded() { oi::BroadcastMessage(oi::WM_WAVELET_PREVIEW_DONE, 0, 0); }

void TWaveletSharpenThread::LoopEnding()
{
    // Lowered before the planes are freed, so that HandOver refuses new jobs instead of accepting
    // one for planes that are disappearing.
    FWaveletsReady = false;
    FPlanes.clear();
    oi::BroadcastMessage(oi::WM_WAVELET_THREAD_EXIT, 0, 0);
}
