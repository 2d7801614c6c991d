#include "tools/filters/ArithmeticFilterThread.h"
#include "tools/filters/FilterRows.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>

namespace {

// The middle of n values. NaN is ordered after every number, so the selection
// stays a strict weak order whatever the pixels hold; without NaN the plain
// comparison does (and is faster).
float middle(float *v, int n)
{
    const bool anyNaN = std::any_of(v, v + n, [](float a) { return std::isnan(a); });
    if (anyNaN)
        std::nth_element(v, v + n / 2, v + n,
                         [](float a, float b) { return !std::isnan(a) && (std::isnan(b) || a < b); });
    else
        std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

} // namespace

TArithmeticFilter::TArithmeticFilter(const TArithmeticFilterParams &Params, const TFImage &Image)
    : FWidth(Image.Width()), FType(Params.FilterType)
{
    const int side = std::clamp(Params.Radius, 1, kMaxSide);
    FHalf = side / 2;
    FRows = oi::filters::imageRows(Image);
}

TRGB96Pixel TArithmeticFilter::Pixel(int x, int y) const
{
    switch (FType) {
    case AF_MIN: return PixelOf<AF_MIN>(x, y);
    case AF_MAX: return PixelOf<AF_MAX>(x, y);
    case AF_MEDIAN: return PixelOf<AF_MEDIAN>(x, y);
    case AF_MEAN: break;
    }
    return PixelOf<AF_MEAN>(x, y);
}

template <TArithmeticFilterType Type> TRGB96Pixel TArithmeticFilter::PixelOf(int x, int y) const
{
    const int h = FHalf;
    const int lastRow = static_cast<int>(FRows.size()) - 1;
    const int lastCol = FWidth - 1;
    float mn[3] = {2e32f, 2e32f, 2e32f};
    float mx[3] = {0.0f, 0.0f, 0.0f};
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float list[3][kMaxSide * kMaxSide];
    int count = 0;
    for (int dy = -h; dy <= h; ++dy) {
        const float *row = FRows[static_cast<size_t>(std::clamp(y + dy, 0, lastRow))];
        for (int dx = -h; dx <= h; ++dx) {
            const float *p = row + 3 * static_cast<size_t>(std::clamp(x + dx, 0, lastCol));
            for (int c = 0; c < 3; ++c) {
                if constexpr (Type == AF_MIN) {
                    if (p[c] < mn[c])
                        mn[c] = p[c];
                } else if constexpr (Type == AF_MAX) {
                    if (p[c] > mx[c])
                        mx[c] = p[c];
                } else if constexpr (Type == AF_MEAN) {
                    sum[c] = sum[c] + p[c];
                } else {
                    list[c][count] = p[c];
                }
            }
            ++count;
        }
    }
    float out[3];
    for (int c = 0; c < 3; ++c) {
        if constexpr (Type == AF_MIN)
            out[c] = mn[c];
        else if constexpr (Type == AF_MAX)
            out[c] = mx[c];
        else if constexpr (Type == AF_MEAN)
            out[c] = static_cast<float>(static_cast<double>(sum[c]) / count);
        else
            out[c] = middle(list[c], count);
        out[c] = oi::clampNaNLow(out[c], 0.0f, 1.0f);
    }
    return TRGB96Pixel{out[0], out[1], out[2]};
}

TArithmeticFilterThread::TArithmeticFilterThread()
    : TFilterToolWorker(oi::inplace::TInPlaceSetup{"Arithmetic Filter Thread", "Arithmetic Filter",
                                                   oi::WM_ARITHMETIC_FILTER_DONE, 100, nullptr, true, true, 64})
{
}

TArithmeticFilterThread::~TArithmeticFilterThread()
{
    Shutdown(-1);
}

std::optional<int> TArithmeticFilterThread::ProgressAfterRow(int y, int Height) const
{
    return oi::inplace::progress::atRows(y, Height, 1);
}
