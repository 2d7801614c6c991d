#pragma once
// Pixel math: one arithmetic function with one value applied to the red,
// green and blue channel of every pixel.
//
// Two layers: the pure pixel function (PixelMathPixel, with the run's value
// from PixelMathRunValue), callable without a thread or a window; and
// TPixelMathThread, the in-place worker that applies it (tools/common/
// InPlaceWorker.h): previews repaint every 500 rows, the full run changes the
// image in place, stops after any row once terminated, posts no progress and
// ends with WM_PIXEL_MATH_DONE (LParam -1 when it failed).
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"

enum TPixelMathType { pmAdd, pmSubtract, pmMultiply, pmDivide, pmLog, pmSquareRoot };

struct TPixelMathParams
{
    TPixelMathType MathType = pmAdd;
    float Value = 0.0f;
};

// The value a run works with: dividing by 0 divides by 1 (the pixel stays);
// the handed-over value itself is never changed.
float PixelMathRunValue(TPixelMathType MathType, float Value);
// One channel: the function in double precision, stored as Single, then
// above 1 becomes 1 and below 0 (or NaN) becomes 0. Log takes a channel of 0
// or less as 0.0001; the square root of a negative channel is 0.
float PixelMathChannel(TPixelMathType MathType, float Channel, float Value);
TRGB96Pixel PixelMathPixel(TPixelMathType MathType, const TRGB96Pixel &In, float Value);

class TPixelMathThread : public oi::inplace::TPointToolWorker<TPixelMathParams, TPixelMathThread>
{
public:
    TPixelMathThread();
    ~TPixelMathThread() override;
    TRGB96Pixel Pixel(const TRGB96Pixel &In) const { return PixelMathPixel(FMathType, In, FValue); }

protected:
    void PrepareRun(oi::inplace::TRunKind Kind) override;

private:
    TPixelMathType FMathType = pmAdd; // the run's
    float FValue = 0.0f;
};
