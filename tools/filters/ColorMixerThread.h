#pragma once
// Channel mixer: each output channel a weighted sum of the input red, green
// and blue plus a constant, or one grey sum for all three.
//
// Two layers: the pure pixel function ColorMixerPixel, callable without a
// thread or a window; and TColorMixerThread, the in-place worker
// (tools/common/InPlaceWorker.h): repaints every 250 rows, changes the image
// in place in the full run with "Working: N% done" at rows 0, 100, 200, ...,
// cannot be stopped in mid-run (closing waits) and ends with
// WM_CHANNEL_MIXER_DONE.
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"
#include <array>
#include <cstdint>

// Four rows of four (output red, green, blue, grey; weights of input red,
// green, blue, then the constant), as fractions.
using TColorMatrix = std::array<float, 16>;

struct TColorMixerParams
{
    TColorMatrix FColors{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.21f, 0.72f, 0.07f, 0};
    bool Luminosity = false; // preserve luminance (not with Monochrome)
    bool Monochrome = false; // the grey row for all three channels
    // Handed over by the dialog's original shape but read by nothing.
    uint8_t OutputChannel = 0;
    float Red = 0, Green = 0, Blue = 0, Constant = 0;
};

TRGB96Pixel ColorMixerPixel(const TColorMatrix &m, bool Luminosity, bool Monochrome, const TRGB96Pixel &In);

class TColorMixerThread : public oi::inplace::TPointToolWorker<TColorMixerParams, TColorMixerThread>
{
public:
    TColorMixerThread();
    ~TColorMixerThread() override;
    TRGB96Pixel Pixel(const TRGB96Pixel &In) const { return ColorMixerPixel(FRun.FColors, FRun.Luminosity, FRun.Monochrome, In); }

protected:
    void PrepareRun(oi::inplace::TRunKind) override { FRun = Params(); }
    std::optional<int> ProgressAfterRow(int y, int Height) const override
    {
        return oi::inplace::progress::atRows(y, Height, 100);
    }

private:
    TColorMixerParams FRun;
};
