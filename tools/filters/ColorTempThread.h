#pragma once
// Colour temperature: tints the image with the colour of a black-body light
// of a given temperature while keeping each pixel's luminance.
//
// Two layers: the pure functions (KtoRGB, the light colour; ColorTempPixel
// with its two methods), callable without a thread or a window; and
// TColorTempThread, the in-place worker (tools/common/InPlaceWorker.h): the
// light colour is computed when a run starts and when a preview restarts,
// repaints every 250 rows, changes the image in place in the full run,
// stops after any row once terminated (posting nothing more), reports
// "Working: N% done" at rows 0, 100, 200, ... and ends with
// WM_COLOR_TEMP_DONE.
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"
#include <cstdint>

struct TColorTempParams
{
    float Temperature = 6000.0f; // kelvin
    float Strength = 100.0f;     // always 100 from the dialog; read by nothing
    uint8_t Method = 0;          // 0 "Preserve contrast and saturation", 1 "High accuracy"
};

// The light colour of tempK (clamped to 1000..40000 K), each channel 0..1.
void KtoRGB(float &r, float &g, float &b, float tempK);
// One pixel lit by (wr, wg, wb) with Method, its luminance kept, clamped.
TRGB96Pixel ColorTempPixel(const TRGB96Pixel &Light, uint8_t Method, const TRGB96Pixel &In);

class TColorTempThread : public oi::inplace::TPointToolWorker<TColorTempParams, TColorTempThread>
{
public:
    TColorTempThread();
    ~TColorTempThread() override;
    TRGB96Pixel Pixel(const TRGB96Pixel &In) const { return ColorTempPixel(FLight, FMethod, In); }

protected:
    void PrepareRun(oi::inplace::TRunKind Kind) override;
    std::optional<int> ProgressAfterRow(int y, int Height) const override
    {
        return oi::inplace::progress::atRows(y, Height, 100);
    }

private:
    TRGB96Pixel FLight{1, 1, 1};
    uint8_t FMethod = 0;
};
