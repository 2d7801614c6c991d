#include "tools/multiscale/MicroContrastThread.h"
#include "core/BT601.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"

#include <cmath>
#include <vector>

namespace {

// The operator from the nine luminances and the centre pixel.
TRGB96Pixel fromLumas(const float (&L)[9], const TRGB96Pixel &c, float Strength)
{
    const float k = static_cast<float>(Strength / 50.0);
    const float r = static_cast<float>(std::sqrt(2.0));
    const float Y = oi::bt601::luma(c.Red, c.Green, c.Blue);
    const float U = oi::bt601::chromaU(c.Red, c.Green, c.Blue);
    const float V = oi::bt601::chromaV(c.Red, c.Green, c.Blue);
    int sign[9];
    for (int n = 0; n < 9; ++n)
        sign[n] = L[n] > Y ? -1 : (L[n] < Y ? 1 : 0);
    sign[4] = 0;
    // Not a gradient magnitude: the horizontal difference as it is, the
    // vertical one squared and divided by 8.
    const double dv = static_cast<double>(L[7]) - L[1];
    float e = static_cast<float>(std::fabs(static_cast<double>(L[5]) - L[3]) + dv * dv / 8.0);
    if (e > 1.0f)
        e = 1.0f;
    float out = Y;
    for (int n : {0, 1, 2, 3, 5, 6, 7, 8}) {
        const double w = (n == 0 || n == 2 || n == 6 || n == 8) ? r : 1.0;
        out = static_cast<float>(out + (static_cast<double>(Y) - L[n]) * w * k);
    }
    for (int row = 0; row < 3; ++row) {
        for (int n = 3 * row; n < 3 * row + 3; ++n)
            if ((L[n] > out && sign[n] == 1) || (L[n] < out && sign[n] == -1))
                out = static_cast<float>(0.75 * out + 0.25 * L[n]);
        out = static_cast<float>(out * (1.0 - e) + static_cast<double>(Y) * e);
    }
    const TRGB96Pixel o = oi::bt601::toRGB(out, U, V);
    return oi::clamp01(o);
}

} // namespace

TRGB96Pixel MicroContrastPixel(const TRGB96Pixel (&N)[9], float Strength)
{
    float L[9];
    for (int n = 0; n < 9; ++n)
        L[n] = oi::bt601::luma(N[n].Red, N[n].Green, N[n].Blue);
    return fromLumas(L, N[4], Strength);
}

void MicroContrastRow(const TFImage &Image, int y, int x0, int x1, float Strength, float *Out)
{
    if (x1 <= x0)
        return;
    // The luminances of the three rows over x0-1..x1, computed once each.
    const int n = x1 - x0 + 2;
    std::vector<float> lum(3 * static_cast<size_t>(n));
    const float *rows[3];
    for (int j = 0; j < 3; ++j) {
        rows[j] = Image.GetScanLine(y - 1 + j);
        const float *p = rows[j] + 3 * static_cast<size_t>(x0 - 1);
        float *l = lum.data() + static_cast<size_t>(j) * n;
        for (int i = 0; i < n; ++i, p += 3)
            l[i] = oi::bt601::luma(p[0], p[1], p[2]);
    }
    for (int x = x0; x < x1; ++x, Out += 3) {
        const int i = x - x0; // column x-1 in the luminance rows
        float L[9];
        for (int j = 0; j < 3; ++j)
            for (int d = 0; d < 3; ++d)
                L[3 * j + d] = lum[static_cast<size_t>(j) * n + i + d];
        const float *c = rows[1] + 3 * static_cast<size_t>(x);
        const TRGB96Pixel o = fromLumas(L, TRGB96Pixel{c[0], c[1], c[2]}, Strength);
        Out[0] = o.Red;
        Out[1] = o.Green;
        Out[2] = o.Blue;
    }
}

TMicroContrastThread::TMicroContrastThread()
    : TInPlaceWorker({"TMicroContrast Thread", "Micro Contrast", oi::WM_MICRO_CONTRAST_DONE, 250, nullptr, true, true})
{
}

TMicroContrastThread::~TMicroContrastThread() { Shutdown(-1); }

void TMicroContrastThread::PrepareRun(oi::inplace::TRunKind) { FStrength = Params().Strength; }

void TMicroContrastThread::ComputeRow(int y, int x0, int x1, float *Out) const
{
    MicroContrastRow(*Image(), y, x0, x1, FStrength, Out);
}
