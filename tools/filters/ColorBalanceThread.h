#pragma once
// Colour balance: shifts of the shadows, midtones and highlights of each
// channel, turned into one 65536-entry lookup table per channel.
//
// Two layers: the pure functions (the curves D, L and M, the table builder
// BuildColorBalanceTables and the pixel mapping ColorBalancePixel), callable
// without a thread or a window; and TColorBalanceThread, the in-place worker
// (tools/common/InPlaceWorker.h): it rebuilds the tables when a run starts
// and when a preview restarts, repaints every 250 rows, changes the image in
// place in the full run with "Working: N% done" after every 100th row
// ((y + 1) a multiple of 100), cannot be stopped in mid-run (closing waits
// for it) and ends with WM_COLOR_BALANCE_DONE.
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"
#include <cstdint>
#include <vector>

struct TColorBalanceParams
{
    // Slider positions x 200 (levels of 65535): midtones, shadows, highlights.
    float Red = 0, Green = 0, Blue = 0;
    float SRed = 0, SGreen = 0, SBlue = 0;
    float HRed = 0, HGreen = 0, HBlue = 0;
    uint8_t TonalRange = 1; // the range the dialog shows; no computation reads it
    bool Luminance = true;  // keep each pixel's luminance
};

namespace colorbalance {
constexpr int kLevels = 65536;
// The transfer curves at level i (0..65535), in double, stored as Single.
float CurveD(int i);
float CurveL(int i);
float CurveM(int i);
} // namespace colorbalance

// Output level per input level 0..65535 for each channel.
struct TColorBalanceTables
{
    std::vector<float> Red, Green, Blue;
};
void BuildColorBalanceTables(const TColorBalanceParams &Params, TColorBalanceTables &Tables);
// Round(v x 65535) with NaN taken as 0, clamped to 0..65535.
int ColorBalanceIndex(float v);
TRGB96Pixel ColorBalancePixel(const TColorBalanceTables &Tables, bool Luminance, const TRGB96Pixel &In);

class TColorBalanceThread : public oi::inplace::TPointToolWorker<TColorBalanceParams, TColorBalanceThread>
{
public:
    TColorBalanceThread();
    ~TColorBalanceThread() override;
    TRGB96Pixel Pixel(const TRGB96Pixel &In) const { return ColorBalancePixel(FTables, FLuminance, In); }

protected:
    void PrepareRun(oi::inplace::TRunKind Kind) override;
    std::optional<int> ProgressAfterRow(int y, int Height) const override
    {
        return oi::inplace::progress::afterRows(y, Height, 100);
    }

private:
    TColorBalanceTables FTables;
    bool FLuminance = true;
};
