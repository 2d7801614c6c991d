#include "tools/filters/ConvolutionFilterThread.h"
#include "tools/filters/FilterRows.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"

#include <algorithm>

float ConvolutionDivisor(const TConvolutionKernel &Kernel)
{
    float sum = 0.0f;
    for (float k : Kernel)
        sum = sum + k;
    return sum == 0.0f ? 1.0f : sum;
}

TConvolutionFilter::TConvolutionFilter(const TConvolutionFilterParams &Params, const TFImage &Image)
    : FKernel(Params.FilterKernel), FDivisor(ConvolutionDivisor(Params.FilterKernel)), FWidth(Image.Width())
{
    FRows = oi::filters::imageRows(Image);
}

TRGB96Pixel TConvolutionFilter::Pixel(int x, int y) const
{
    const int lastRow = static_cast<int>(FRows.size()) - 1;
    const int lastCol = FWidth - 1;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int dy = -2; dy <= 2; ++dy) {
        const float *row = FRows[static_cast<size_t>(std::clamp(y + dy, 0, lastRow))];
        for (int dx = -2; dx <= 2; ++dx) {
            const double k = FKernel[kernelIndex(dy + 2, dx + 2)];
            const float *p = row + 3 * static_cast<size_t>(std::clamp(x + dx, 0, lastCol));
            sum[0] += p[0] * k;
            sum[1] += p[1] * k;
            sum[2] += p[2] * k;
        }
    }
    const double d = FDivisor;
    return TRGB96Pixel{oi::clampNaNLow(static_cast<float>(sum[0] / d), 0.0f, 1.0f),
                       oi::clampNaNLow(static_cast<float>(sum[1] / d), 0.0f, 1.0f),
                       oi::clampNaNLow(static_cast<float>(sum[2] / d), 0.0f, 1.0f)};
}

TConvolutionFilterThread::TConvolutionFilterThread()
    : TFilterToolWorker(oi::inplace::TInPlaceSetup{"Convolution Filter Thread", "Convolution Filter",
                                                   oi::WM_CONVOLUTION_DONE, 100,
                                                   "TConvolutionFilterThread shutting down", true, true, 64})
{
}

TConvolutionFilterThread::~TConvolutionFilterThread()
{
    Shutdown(-1);
}

std::optional<int> TConvolutionFilterThread::ProgressAfterRow(int y, int Height) const
{
    return oi::inplace::progress::atRows(y, Height, 1);
}
