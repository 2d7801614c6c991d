/*
 * Sharpens from a private y, u, v copy of the image. TakeOriginal fills that copy and has to run
 * before the first hand-over; PrepareRun then brings the blurred luminance up to date and builds
 * the pixel rule, which ComputeRow applies to one stretch of a row.
 */
#include "tools/filters/UnsharpMaskThread.h"
#include "core/BT601.h"
#include "core/FImage.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <stdexcept>

void UnsharpMaskBlur(const TDataContainerYUV &Original, TBlurDataContainer &Blurred, int Radius)
{
    if (Original.CopyYDataToContainer(Blurred) != 0)
        throw std::runtime_error("the luminance could not be copied for the blur");
    Blurred.BoxBlur(std::max(1, Radius));
}

TRGB96Pixel UnsharpMaskPixel(const TYUV96Pixel &Original, float Blurred, float Amount, float Threshold)
{
    const float d = Original.y - Blurred;
    // With y 0.6, blur 0.5, Amount 2 and Threshold 0, d is 0.1 and y becomes 0.8; with y 0.4, d is
    // negative and y stays.
    const float y = d > Threshold ? Original.y + Amount * d : Original.y;
    const TRGB96Pixel p = oi::bt601::toRGB(y, Original.u, Original.v);
    return TRGB96Pixel{oi::clampNaNLow(p.Red, 0.0f, 1.0f), oi::clampNaNLow(p.Green, 0.0f, 1.0f),
                       oi::clampNaNLow(p.Blue, 0.0f, 1.0f)};
}

TUnsharpMaskThread::TUnsharpMaskThread(int Width, int Height)
    : TInPlaceWorker(oi::inplace::TInPlaceSetup{"Unsharp Mask Thread", "Unsharp Mask", oi::WM_UNSHARP_MASK_DONE, 500,
                                                nullptr, false, false}),
      Original(Width, Height), FBlurred(Width, Height)
{
}

TUnsharpMaskThread::~TUnsharpMaskThread()
{
    // Called here because the base destructor would run only after the planes, FRule and the
    // overrides that a run uses are gone.
    Shutdown(-1);
}

int TUnsharpMaskThread::TakeOriginal(const TFImage &Image)
{
    if (!ok() || Image.Width() != Original.Width() || Image.Height() != Original.Height())
        return -1;
    return Original.CopyAndConvertFromImage(Image, 0, 0, Image.Width() - 1, Image.Height() - 1);
}

void TUnsharpMaskThread::PrepareRun(oi::inplace::TRunKind)
{
    if (!ok())
        throw std::runtime_error("the luminance copy is missing");
    // A radius change carries a newer request; the blur takes the snapshot's
    // radius, so one blur always uses one radius.
    if (!FBlurValid || Params().BlurRequest != FBlurRequest) {
        // Cleared before the blur, so that after a throw the next run blurs again even if its
        // request number is the same.
        FBlurValid = false;
        FBlurRequest = Params().BlurRequest;
        try {
            UnsharpMaskBlur(Original, FBlurred, Params().Radius);
        } catch (...) {
            // The dialog's wait cursor goes whether the blur worked or not.
            oi::BroadcastMessage(oi::WM_UNSHARP_BLUR_READY, 0, 0);
            throw;
        }
        FBlurValid = true;
        oi::BroadcastMessage(oi::WM_UNSHARP_BLUR_READY, 0, 0);
    }
    // Rebuilt for every run, so a new Amount or Threshold takes effect without another blur.
    FRule = std::make_unique<TUnsharpMask>(Params(), Original, FBlurred);
}

void TUnsharpMaskThread::ComputeRow(int y, int x0, int x1, float *Out) const
{
    // Reads only the copy and the blur: Out may be the image's own row.
    for (int x = x0; x < x1; ++x, Out += 3) {
        const TRGB96Pixel p = FRule->Pixel(x, y);
        Out[0] = p.Red;
        Out[1] = p.Green;
        Out[2] = p.Blue;
    }
}
