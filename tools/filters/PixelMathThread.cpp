/*
 * Computes the new value of each channel and feeds it to the in-place worker. PrepareRun fixes the
 * function and value for a run, and Pixel then passes them through PixelMathPixel to
 * PixelMathChannel for each channel.
 */
#include "tools/filters/PixelMathThread.h"
#include "platform/Messaging.h"
#include <algorithm>
#include <cmath>

// Callers of PixelMathChannel go through this first: with a raw divisor of 0 a positive channel
// would become infinite and end as 1, and 0 / 0 would end as 0.
float PixelMathRunValue(TPixelMathType MathType, float Value)
{
    return MathType == pmDivide && Value == 0.0f ? 1.0f : Value;
}

float PixelMathChannel(TPixelMathType MathType, float Channel, float Value)
{
    double c = Channel;
    const double v = Value;
    double r = c;
    switch (MathType) {
    case pmAdd: r = c + v; break;
    case pmSubtract: r = c - v; break;
    case pmMultiply: r = c * v; break;
    case pmDivide: r = c / v; break;
    case pmLog:
        if (c <= 0.0)
            c = 0.0001;
        r = std::log(c + 1.0) * v;
        break;
    case pmSquareRoot:
        // A float file may hold negatives: their root is taken as 0, not NaN.
        r = std::sqrt(c > 0.0 ? c : 0.0);
        break;
    }
    float s = static_cast<float>(r);
    if (s > 1.0f)
        s = 1.0f;
    // NaN fails the test above as well, so the negated comparison is what catches it.
    if (!(s >= 0.0f))
        s = 0.0f;
    return s;
}

TRGB96Pixel PixelMathPixel(TPixelMathType MathType, const TRGB96Pixel &In, float Value)
{
    return TRGB96Pixel{PixelMathChannel(MathType, In.Red, Value), PixelMathChannel(MathType, In.Green, Value),
                       PixelMathChannel(MathType, In.Blue, Value)};
}

TPixelMathThread::TPixelMathThread()
    : TPointToolWorker(oi::inplace::TInPlaceSetup{"Pixel Math Thread", "Pixel Math", oi::WM_PIXEL_MATH_DONE, 500,
                                                  "TPixelMath shutting down", true, false})
{
}

TPixelMathThread::~TPixelMathThread()
{
    Shutdown(-1);
}

void TPixelMathThread::PrepareRun(oi::inplace::TRunKind)
{
    FMathType = Params().MathType;
    // Resolved once per run, so Pixel needs no zero check of its own.
    FValue = PixelMathRunValue(FMathType, Params().Value);
}
