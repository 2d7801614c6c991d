#pragma once
// Wavelet sharpen: five bands of luminance detail, each amplified by its own
// gain. The bands are the differences between successive members of a
// cascade of 3 x 3 box blurs of the luminance Y (L1 from Y, L2 from L1, ...
// L5 from L4), computed once; the gains then change the preview at no
// further blurring cost.
//
// Two layers: the pure functions (CalculateWaveletLayers over the image, the
// sharpened pixel and row over the planes), callable without a thread or a
// window; and TWaveletSharpenThread, the in-place worker
// (tools/common/InPlaceWorker.h). Its once-only preparation is the layer
// calculation (task WT_CALC_WAVELETS), run when the dialog opens, with
// WM_WAVELET_PROGRESS 15, 30, 45, 60, 75, 100 and then
// WM_WAVELET_LAYERS_READY; no preview runs until the first hand-over.
// Previews (WT_DO_PREVIEW) start at the first visible row, repaint every 500
// rows and end with WM_WAVELET_PREVIEW_DONE before their last
// WM_REDRAW_DISPLAY. The full run (WT_DO_PROCESSING) writes every row in
// place (every input comes from the planes), posts WM_WORK_PROGRESS every
// max(1, Height div 10) rows, has no stop point (closing waits for it) and
// ends with WM_WAVELET_SHARPEN_DONE.
//
// Failure: when a plane (or the blur's temporary) cannot be allocated, the
// planes made so far are freed, WaveletsReady stays false,
// WM_WAVELET_THREAD_EXIT is posted and the worker ends by itself. The loop's
// end frees the planes and posts WM_WAVELET_THREAD_EXIT as well.
#include "core/BlurDataContainer.h"
#include "core/FImage.h"
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// The worker's jobs (scoped by this unit: the multiscale contrast worker has
// a task type of the same name).
namespace wavelet {
enum TWaveletTask { WT_CALC_WAVELETS, WT_DO_PREVIEW, WT_DO_PROCESSING };
} // namespace wavelet

struct TWaveletSharpenParams
{
    // Sharpening1..Sharpening5: the gains from the finest band to the
    // coarsest, 0..100 as the edits show them.
    std::array<float, 5> Sharpening{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    bool SuppressHalos = false; // limit brightening to 1.33 Y
};

// The eight planes of the image's size (32 bytes per pixel).
struct TWaveletPlanes
{
    std::unique_ptr<TBlurDataContainer> Y;
    std::unique_ptr<TDataContainer> U, V;
    std::array<std::unique_ptr<TBlurDataContainer>, 5> Layers;
    void clear();
};

// Builds Y, U, V and the five layers from the image, calling Progress with
// 15 once the planes exist and 30, 45, 60, 75, 100 after each layer. False,
// with Planes cleared, when a plane cannot be allocated (the container has
// reported it). FailingPlane (0..7: Y, U, V, L1..L5) makes that plane fail
// as an allocation that ran out of memory would: for tests.
bool CalculateWaveletLayers(const TFImage &Image, TWaveletPlanes &Planes, const std::function<void(int)> &Progress,
                            int FailingPlane = -1);

// The sharpened pixel from the luminance, its five layers and its colour.
TRGB96Pixel WaveletSharpenPixel(float Y, const float (&L)[5], float U, float V, const TWaveletSharpenParams &Params);

// Columns x0..x1-1 of row y as RGB triples, from the planes only.
void WaveletSharpenRow(const TWaveletPlanes &Planes, const TWaveletSharpenParams &Params, int y, int x0, int x1,
                       float *Out);

class TWaveletSharpenThread : public oi::inplace::TInPlaceWorker<TWaveletSharpenParams>
{
public:
    TWaveletSharpenThread();
    ~TWaveletSharpenThread() override;

    // The planes and layers exist.
    bool WaveletsReady() const { return FWaveletsReady.load(); }
    // The job at hand: the layer calculation until the layers are ready,
    // then the kind of the last hand-over.
    wavelet::TWaveletTask Task() const
    {
        if (!WaveletsReady())
            return wavelet::WT_CALC_WAVELETS;
        return FullRunHandedOver() ? wavelet::WT_DO_PROCESSING : wavelet::WT_DO_PREVIEW;
    }
    // For tests: the plane (0..7) whose allocation fails.
    void SetFailingPlane(int Plane) { FFailingPlane = Plane; }

protected:
    bool PrepareOnce() override;
    void PrepareRun(oi::inplace::TRunKind Kind) override;
    void ComputeRow(int y, int x0, int x1, float *Out) const override;
    std::optional<int> ProgressAfterRow(int y, int Height) const override;
    void PreviewEnded() override;
    void LoopEnding() override;

private:
    TWaveletPlanes FPlanes;
    TWaveletSharpenParams FParams;
    std::atomic<bool> FWaveletsReady{false};
    int FFailingPlane = -1;
};
