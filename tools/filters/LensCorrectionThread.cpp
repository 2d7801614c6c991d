#include "tools/filters/LensCorrectionThread.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/filters/FilterRows.h"

#include <algorithm>
#include <cmath>

TLensCorrection::TLensCorrection(const TLensCorrectionParams &Params, const TFImage &Image)
    : FRows(oi::filters::imageRows(Image)), FWidth(Image.Width()), FHeight(Image.Height()),
      FBilinear(Params.Quality != 0)
{
    FR = std::min(FWidth, FHeight) / 2.0;
    FCx = FWidth / 2.0;
    FCy = FHeight / 2.0;
    const float s = Params.Strength == 0.0f ? 0.00001f : Params.Strength;
    FB = s / 50.0;
    FD = Params.Zoom - FA - FB - FC;
}

void TLensCorrection::SourcePoint(int x, int y, float &sx, float &sy) const
{
    const float u = static_cast<float>((x - FCx) / FR);
    const float v = static_cast<float>((y - FCy) / FR);
    const float r = static_cast<float>(std::sqrt(double(u) * u + double(v) * v));
    const double rd = r;
    const float p = static_cast<float>(FA * rd * rd * rd + FB * rd * rd + FC * rd + FD);
    // P(r) = 0 gives an infinite k; with u = 0 the product is NaN: both are
    // outside for the caller's test.
    const float k = static_cast<float>(1.0 / std::fabs(double(p)));
    sx = static_cast<float>(FCx + double(u) * k * FR);
    sy = static_cast<float>(FCy + double(v) * k * FR);
}

TRGB96Pixel TLensCorrection::Pixel(int x, int y) const
{
    float sx = 0.0f, sy = 0.0f;
    SourcePoint(x, y, sx, sy);
    // Tested on the stored floats before any Floor: NaN and infinities fail.
    if (!(sx >= 0.0f && sx < float(FWidth) && sy >= 0.0f && sy < float(FHeight)))
        return TRGB96Pixel{0.0f, 0.0f, 0.0f};
    const int x0 = std::min(static_cast<int>(std::floor(sx)), FWidth - 1);
    const int y0 = std::min(static_cast<int>(std::floor(sy)), FHeight - 1);
    const float *p00 = FRows[static_cast<size_t>(y0)] + 3 * static_cast<size_t>(x0);
    float out[3];
    if (!FBilinear) {
        for (int c = 0; c < 3; ++c)
            out[c] = oi::clampNaNLow(p00[c], 0.0f, 1.0f);
        return TRGB96Pixel{out[0], out[1], out[2]};
    }
    // On the last column and row the missing neighbour is the edge pixel.
    const int x1 = std::min(x0 + 1, FWidth - 1);
    const int y1 = std::min(y0 + 1, FHeight - 1);
    const double fx = double(sx) - x0, fy = double(sy) - y0;
    const float *p10 = FRows[static_cast<size_t>(y0)] + 3 * static_cast<size_t>(x1);
    const float *p01 = FRows[static_cast<size_t>(y1)] + 3 * static_cast<size_t>(x0);
    const float *p11 = FRows[static_cast<size_t>(y1)] + 3 * static_cast<size_t>(x1);
    for (int c = 0; c < 3; ++c) {
        const double v = (1.0 - fx) * (1.0 - fy) * p00[c] + fx * (1.0 - fy) * p10[c] + (1.0 - fx) * fy * p01[c] +
                         fx * fy * p11[c];
        out[c] = oi::clampNaNLow(static_cast<float>(v), 0.0f, 1.0f);
    }
    return TRGB96Pixel{out[0], out[1], out[2]};
}

TLensCorrectionThread::TLensCorrectionThread()
    : TFilterToolWorker(oi::inplace::TInPlaceSetup{"Lens Correction Thread", "Lens Correction",
                                                   oi::WM_LENS_CORRECTION_DONE, 250, nullptr, true, true, 64})
{
}

TLensCorrectionThread::~TLensCorrectionThread()
{
    Shutdown(-1);
}

std::optional<int> TLensCorrectionThread::ProgressAfterRow(int y, int Height) const
{
    // Every tenth of the image; an image of fewer than 10 rows reports
    // after every row.
    return oi::inplace::progress::atRows(y, Height, std::max(1, Height / 10));
}
