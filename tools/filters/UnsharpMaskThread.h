#pragma once
// Unsharp mask (basic): the luminance of the image as it was when the dialog
// opened, box-blurred per radius; where a pixel is brighter than its blur the
// difference, times the amount, is added to its luminance (never darkened,
// so no dark halo); colour differences stay.
//
// Two layers: the plain pieces (UnsharpMaskBlur fills the blurred plane from
// the y of a TDataContainerYUV, UnsharpMaskPixel is the pixel rule,
// TUnsharpMask applies the rule at (x, y)), callable without a thread or a
// window; and TUnsharpMaskThread, the in-place worker (tools/common/
// InPlaceWorker.h). It owns the y, u, v copy (Original) and the blurred plane,
// both of the image's size, made when it is created (ok() tells whether they
// could be had). A run blurs again first when its snapshot carries a newer
// blur request (the first run always blurs) and posts WM_UNSHARP_BLUR_READY
// after every blur. Previews repaint every 500 rows; the full run writes the
// image in place (it reads only the copy and the blur), posts no progress,
// does not stop between rows and ends with WM_UNSHARP_MASK_DONE.
#include "core/BlurDataContainer.h"
#include "core/DataContainerYUV.h"
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"

#include <cstdint>
#include <memory>

struct TUnsharpMaskParams
{
    int Radius = 1;         // box-blur radius, at least 1
    float Amount = 0.0f;    // strength / 25
    float Threshold = 0.0f; // the difference must exceed it
    // Counts the radius changes: a snapshot with a newer count blurs again.
    uint64_t BlurRequest = 0;
};

// The y plane of Original into Blurred, box-blurred with the radius (at least
// 1). Throws std::bad_alloc when the blur's scratch plane cannot be had.
void UnsharpMaskBlur(const TDataContainerYUV &Original, TBlurDataContainer &Blurred, int Radius);

// D = Y - Yb; Y' = Y + Amount x D where D > Threshold, else Y; back to RGB
// (BT.601), each channel above 1 -> 1, then below 0 (or NaN) -> 0.
TRGB96Pixel UnsharpMaskPixel(const TYUV96Pixel &Original, float Blurred, float Amount, float Threshold);

class TUnsharpMask
{
public:
    TUnsharpMask(const TUnsharpMaskParams &Params, const TDataContainerYUV &Original,
                 const TBlurDataContainer &Blurred)
        : FOriginal(Original), FBlurred(Blurred), FAmount(Params.Amount), FThreshold(Params.Threshold)
    {
    }
    TRGB96Pixel Pixel(int x, int y) const
    {
        return UnsharpMaskPixel(FOriginal.GetPixel(x, y), FBlurred.GetScanLine(y)[x], FAmount, FThreshold);
    }

private:
    const TDataContainerYUV &FOriginal;
    const TBlurDataContainer &FBlurred;
    float FAmount, FThreshold;
};

class TUnsharpMaskThread : public oi::inplace::TInPlaceWorker<TUnsharpMaskParams>
{
public:
    TUnsharpMaskThread(int Width, int Height);
    ~TUnsharpMaskThread() override;

    // Both planes could be allocated.
    bool ok() const { return Original.ok() && FBlurred.ok(); }
    bool BlurPlaneOk() const { return FBlurred.ok(); }
    // y, u, v of every pixel of the image as it is now (GUI thread, before
    // the first hand-over). 0, or -1 when the image does not fit.
    int TakeOriginal(const TFImage &Image);

    TDataContainerYUV Original;

protected:
    void PrepareRun(oi::inplace::TRunKind Kind) override;
    void ComputeRow(int y, int x0, int x1, float *Out) const override;

private:
    TBlurDataContainer FBlurred;
    bool FBlurValid = false;
    uint64_t FBlurRequest = 0;
    std::unique_ptr<TUnsharpMask> FRule;
};
