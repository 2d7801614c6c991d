#pragma once
// Convolution filter: a 5 x 5 kernel applied as a correlation (no flip), the
// top-left weight on the pixel two columns left and two rows up, edge pixels
// repeated, the sums divided by the kernel sum (1 when that is exactly 0; a
// negative or tiny sum divides as it is) and clamped to 0..1.
//
// Two layers: TConvolutionFilter, the plain filter prepared from a parameter
// snapshot over an image, callable without a thread or a window; and
// TConvolutionFilterThread, the in-place worker (tools/common/InPlaceWorker.h):
// previews repaint every 100 rows; the full run writes into a
// TDataContainerRGB, posts WM_WORK_PROGRESS with Round(y / Height x 100) once
// rows 0..y are done, whenever that value changes, stops within a block of
// rows once terminated (nothing posted, image untouched), copies the
// container back and posts WM_CONVOLUTION_DONE (LParam -1 when the container
// could not be had: nothing changed).
#include "core/FImage.h"
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"
#include "tools/filters/ConvolutionKernels.h"
#include "tools/filters/FilterRows.h"

#include <vector>

struct TConvolutionFilterParams
{
    TConvolutionKernel FilterKernel{}; // column by column
};

// The sum of the 25 weights, or 1 when it is exactly 0.
float ConvolutionDivisor(const TConvolutionKernel &Kernel);

class TConvolutionFilter
{
public:
    TConvolutionFilter(const TConvolutionFilterParams &Params, const TFImage &Image);
    TRGB96Pixel Pixel(int x, int y) const;
    // Rows y0..y1-1, columns x0..x1-1 into Target: the same pixels as
    // Pixel, worked out over rows padded once and many pixels at a time.
    void Rows(int y0, int y1, int x0, int x1, const oi::inplace::TRowTarget &Target) const;
    float Divisor() const { return FDivisor; }

private:
    TConvolutionKernel FKernel;
    float FDivisor = 1.0f;
    std::vector<const float *> FRows;
    oi::filters::TRowKinds FKinds;
    int FWidth = 0;
    mutable oi::filters::TRowScratchPerThread FScratch;
};

class TConvolutionFilterThread : public oi::inplace::TFilterToolWorker<TConvolutionFilterParams, TConvolutionFilter>
{
public:
    TConvolutionFilterThread();
    ~TConvolutionFilterThread() override;

protected:
    std::optional<int> ProgressAfterRow(int y, int Height) const override;
};
