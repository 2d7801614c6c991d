#pragma once
// Adaptive filter: a window mean weighted by colour difference and distance,
// blended back with the pixel by how uniform the window is. Flat areas keep
// 80 % of the mean, edges and detail 80 % of the pixel.
//
// Two layers: TNonLinearFilter, the plain filter prepared from a parameter
// snapshot over an image, callable without a thread or a window; and
// TNonLinearFilterThread, the in-place worker (tools/common/InPlaceWorker.h):
// previews repaint every 100 rows; the full run writes into a
// TDataContainerRGB, posts WM_WORK_PROGRESS with Round(y / Height x 100) after
// every row y, stops after any row once terminated (nothing posted, image
// untouched), copies the container back and posts WM_NONLINEAR_FILTER_DONE
// (LParam -1 when the container could not be had: nothing changed).
#include "core/FImage.h"
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"

#include <vector>

struct TNonLinearFilterParams
{
    int Radius = 3;      // window side R: 3, 5 or 7
    float Noise = 0.2f;  // N, the noise level / 100
};

class TNonLinearFilter
{
public:
    // Weight threshold, mix factor and uniformity threshold.
    static constexpr float kWt = 0.02f;
    static constexpr float kLerpC = 0.2f;
    static constexpr float kLerpThreshold = 0.66f;

    // The run's own values: h = R div 2, a = 1 / R^2, and N at or below 0
    // taken as 0.001 (the handed-over value is not changed), b = 1 / N^2.
    TNonLinearFilter(const TNonLinearFilterParams &Params, const TFImage &Image);
    TRGB96Pixel Pixel(int x, int y) const;

private:
    std::vector<const float *> FRows;
    int FWidth = 0;
    int FHalf = 1;
    float FA = 1.0f / 9.0f;
    float FB = 25.0f;
};

class TNonLinearFilterThread : public oi::inplace::TFilterToolWorker<TNonLinearFilterParams, TNonLinearFilter>
{
public:
    TNonLinearFilterThread();
    ~TNonLinearFilterThread() override;

protected:
    std::optional<int> ProgressAfterRow(int y, int Height) const override;
};
