#pragma once
// Simple tone mapping: a global photoreceptor operator. Every channel value
// C becomes C / (C + (f x Ia)^m), Ia an adaptation level mixed from the
// pixel and the image's averages, f = e^(-Intensity), m the automatic
// exponent from the image's luminance statistics (or Contrast when not 0).
//
// Two layers: the pure functions (the statistics accumulator, the automatic
// exponent and the pixel operator), callable without a thread or a window;
// and TToneMapThread, the in-place worker (tools/common/InPlaceWorker.h):
// it gathers the statistics once before its first job, previews from the
// first visible row repainting every 250 rows, changes the image in place in
// the full run with "Working: N% done" at rows 0, 250, 500, ... (WM_WORK_PROGRESS),
// stops between rows when the dialog closes (the main window then restores
// its snapshot) and ends with WM_TONE_MAP_DONE.
//
// No output is ever NaN: a channel at or below 0 gives 0, a result that is
// still not a number gives 0, then the clamp to 0..1.
#include "core/FImage.h"
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"

#include <cstdint>

struct TToneMapParams
{
    float Intensity = 0.0f; // f = e^(-Intensity)
    float Contrast = 0.0f;  // the exponent m; 0 selects the automatic one
    float Chromatic = 1.0f; // channel against luminance in the adaptation level
    float Light = 0.5f;     // the pixel's own level against the image average
};

namespace tonemap {

// The luminance statistics of the image (the multiscale tone mapping has
// statistics of its own, of the log luminance).
struct TStatistics
{
    TRGB96Pixel ChannelAverage{0.0f, 0.0f, 0.0f};
    float MinLum = 2e32f;
    float MaxLum = 0.0f;
    float AvLum = 0.0f;
    float LogAvLum = 0.0f; // ln of the mean, not the mean of the logs
    int64_t Count = 0;     // pixels counted (those with three finite channels)
};

// L = 0.2125 R + 0.7154 G + 0.0721 B in double, stored as Single.
float Luminance(float r, float g, float b);

// Sums in double over the pixels of finite channels; rows may come from
// anywhere (a test feeds generated rows).
class TStatisticsAccumulator
{
public:
    // Count RGB triples of one row.
    void AddRow(const float *Rgb, int Count);
    void Add(const TStatisticsAccumulator &Other);
    TStatistics Result() const;

private:
    double m_r = 0, m_g = 0, m_b = 0, m_l = 0;
    int64_t m_count = 0;
    float m_min = 2e32f, m_max = 0.0f;
};

// The statistics of every pixel of the image.
TStatistics Statistics(const TFImage &Image);

// m = 0.3 + 0.7 x r^1.4, r = (ln Max - LogAv) / (ln Max - ln Min) in double,
// taken as 0 where it has no finite value, then limited to 0..1.
float AutomaticExponent(const TStatistics &Stats);

// What a run derives from its parameters and the statistics.
struct TOperator
{
    float F = 1.0f; // e^(-Intensity); +Inf when that overflows (black)
    float M = 0.3f;
    float Chromatic = 1.0f;
    float Light = 0.5f;
    TRGB96Pixel ChannelAverage{0.0f, 0.0f, 0.0f};
    float AvLum = 0.0f;
};
TOperator MakeOperator(const TToneMapParams &Params, const TStatistics &Stats);

// The tone-mapped pixel, each channel in 0..1 and never NaN.
TRGB96Pixel Pixel(const TOperator &Op, const TRGB96Pixel &In);
// Pixel over Count RGB triples, In to Out (the same memory or apart); the
// same results as Pixel, several pixels at once.
void PixelRow(const TOperator &Op, const float *In, float *Out, int Count);

} // namespace tonemap

class TToneMapThread : public oi::inplace::TPointToolWorker<TToneMapParams, TToneMapThread>
{
public:
    TToneMapThread();
    ~TToneMapThread() override;
    TRGB96Pixel Pixel(const TRGB96Pixel &In) const { return tonemap::Pixel(FOperator, In); }
    // The statistics (valid once the preparation has run).
    const tonemap::TStatistics &Statistics() const { return FStats; }

protected:
    bool PrepareOnce() override;
    void PrepareRun(oi::inplace::TRunKind Kind) override;
    // Whole rows through PixelRow rather than pixel by pixel.
    void ComputeRow(int y, int x0, int x1, float *Out) const override;
    std::optional<int> ProgressAfterRow(int y, int Height) const override
    {
        return oi::inplace::progress::atRows(y, Height, 250);
    }

private:
    tonemap::TStatistics FStats;
    tonemap::TOperator FOperator;
};
