/*
 * Averages a square window around each pixel, giving nearby and similarly coloured taps more
 * weight, then mixes that mean with the pixel itself. The constructor reduces the parameters to a
 * half width and two exponent factors once, so Pixel only reads prepared fields and keeps no state
 * between calls.
 */
#include "tools/filters/NonLinearFilterThread.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/filters/FilterRows.h"

#include <algorithm>
#include <cmath>

TNonLinearFilter::TNonLinearFilter(const TNonLinearFilterParams &Params, const TFImage &Image)
    : FRows(oi::filters::imageRows(Image)), FWidth(Image.Width())
{
    const int side = std::clamp(Params.Radius, 1, 99);
    FHalf = side / 2;
    FA = static_cast<float>(1.0 / (static_cast<double>(side) * side));
    float n = Params.Noise;
    // Written as a negated test so that a NaN noise value also takes the small default.
    if (!(n > 0.0f))
        n = 0.001f;
    FB = static_cast<float>(1.0 / (static_cast<double>(n) * n));
}

TRGB96Pixel TNonLinearFilter::Pixel(int x, int y) const
{
    const int h = FHalf;
    const int lastRow = static_cast<int>(FRows.size()) - 1;
    const int lastCol = FWidth - 1;
    const float *c = FRows[static_cast<size_t>(y)] + 3 * static_cast<size_t>(x);
    double s[3] = {0.0, 0.0, 0.0};
    double wsum = 0.0;
    float f = 0.0f;
    for (int dy = -h; dy <= h; ++dy) {
        const float *row = FRows[static_cast<size_t>(std::clamp(y + dy, 0, lastRow))];
        for (int dx = -h; dx <= h; ++dx) {
            const float *n = row + 3 * static_cast<size_t>(std::clamp(x + dx, 0, lastCol));
            const double dr = double(n[0]) - c[0], dg = double(n[1]) - c[1], db = double(n[2]) - c[2];
            const double d2 = dr * dr + dg * dg + db * db;
            // The centre tap has exponent 0 and weight 1, so for finite pixels wsum is at least 1
            // and the division below is sound. With noise 0.2 FB is 25: a side neighbour 0.4 away
            // in one channel gets exp(-4.11), about 0.016, and misses kWt.
            const float w = static_cast<float>(std::exp(-(d2 * FB + double(dx * dx + dy * dy) * FA)));
            s[0] += double(n[0]) * w;
            s[1] += double(n[1]) * w;
            s[2] += double(n[2]) * w;
            wsum += w;
            // Border taps repeat the edge pixel and count like any other.
            if (w > kWt)
                f = f + FA;
        }
    }
    // f is the share of taps above kWt. In a 3 x 3 window six of nine give 0.667 and q = 0.2, five
    // give 0.556 and q = 0.8.
    const float q = f > kLerpThreshold ? kLerpC : 1.0f - kLerpC;
    const double inv = 1.0 / wsum;
    float out[3];
    for (int k = 0; k < 3; ++k) {
        const double m = s[k] * inv;
        out[k] = oi::clampNaNLow(static_cast<float>(m + (double(c[k]) - m) * q), 0.0f, 1.0f);
    }
    return TRGB96Pixel{out[0], out[1], out[2]};
}

TNonLinearFilterThread::TNonLinearFilterThread()
    : TFilterToolWorker(oi::inplace::TInPlaceSetup{"Nonlinear Filter Denoise Thread", "Adaptive Filter",
                                                   oi::WM_NONLINEAR_FILTER_DONE, 100,
                                                   "TNonLinearFilterThread shutting down", true, true, 64})
{
}

TNonLinearFilterThread::~TNonLinearFilterThread()
{
    // Runs here because the ProgressAfterRow override is gone once the base destructor starts.
    Shutdown(-1);
}

std::optional<int> TNonLinearFilterThread::ProgressAfterRow(int y, int Height) const
{
    return oi::inplace::progress::atRows(y, Height, 1);
}
