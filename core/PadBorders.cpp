#include "core/PadBorders.h"
#include <cmath>
#include <cstddef>

namespace oi {

namespace {

// One interpolation step: from prev towards target by o, where the product
// target x o is rounded to single first and the rest is formed in double.
inline float towards(float prev, float target, float o)
{
    const float part = target * o;
    return static_cast<float>(static_cast<double>(prev) * (1.0 - static_cast<double>(o)) + static_cast<double>(part));
}

// The fraction of the remaining distance covered at band position k of a band
// whose far end (the row or column next to the image) is at `end`.
inline float stepFraction(int end, int k) { return static_cast<float>(1.0 / static_cast<double>(end - k + 1)); }

// Smoothing weight of the band line at position k of a border of width e:
// 0.1 at the band's edges, 0.3 in its middle; the centre tap keeps 1 - 2 w.
inline void smoothingWeights(int e, int k, float &w, float &c)
{
    const double half = e * 0.5;
    w = static_cast<float>((1.0 - std::fabs(half - k) / half) * 0.2 + 0.1);
    c = static_cast<float>(1.0 - 2.0 * static_cast<double>(w));
}

} // namespace

void fillPadBorders(float *P, int W, int H, int ex, int ey, int n)
{
    const ptrdiff_t pw = static_cast<ptrdiff_t>(W) + 2 * static_cast<ptrdiff_t>(ex);
    const ptrdiff_t ph = static_cast<ptrdiff_t>(H) + 2 * static_cast<ptrdiff_t>(ey);
    auto at = [&](ptrdiff_t x, ptrdiff_t y) -> float & { return P[x + y * pw]; };
    const int x0 = ex, x1 = ex + W; // image columns [x0, x1)

    // Top seeds: the last image rows go to the top of P, the first image rows
    // are repeated just above the image.
    for (int i = 0; i < n; ++i)
        for (int x = x0; x < x1; ++x) {
            at(x, i) = at(x, ey + H - n + i);
            at(x, ey - n + i) = at(x, ey + i);
        }

    // Top band: each row moves from the row above it towards the row just
    // above the image, then is smoothed left to right on smoothed values.
    for (int l = n; l <= ey - n - 1; ++l) {
        const float o = stepFraction(ey - n, l);
        for (int x = x0; x < x1; ++x)
            at(x, l) = towards(at(x, l - 1), at(x, ey - n), o);
        float w, c;
        smoothingWeights(ey, l, w, c);
        float prev = at(x0, l);
        for (int x = x0; x <= x1 - 2; ++x) {
            const float v = (prev * w + at(x + 1, l) * w) + at(x, l) * c;
            at(x, l) = v;
            prev = v;
        }
    }

    // Bottom band: a copy of the top band.
    for (int i = 0; i < ey; ++i)
        for (int x = x0; x < x1; ++x)
            at(x, ey + H + i) = at(x, i);

    // Left and right seeds over every row of P.
    for (ptrdiff_t y = 0; y < ph; ++y)
        for (int j = 0; j < n; ++j) {
            at(j, y) = at(ex + W - n + j, y);
            at(ex - n + j, y) = at(ex + j, y);
        }

    // Left band, column by column; each column is smoothed top to bottom with
    // the unsmoothed value above as its neighbour.
    for (int m = n; m <= ex - n - 1; ++m) {
        const float o = stepFraction(ex - n, m);
        for (ptrdiff_t y = 0; y < ph; ++y)
            at(m, y) = towards(at(m - 1, y), at(ex - n, y), o);
        float w, c;
        smoothingWeights(ex, m, w, c);
        float prev = at(m, 0);
        for (ptrdiff_t y = 0; y <= ph - 2; ++y) {
            const float cur = at(m, y);
            at(m, y) = (prev * w + at(m, y + 1) * w) + cur * c;
            prev = cur;
        }
    }

    // Right band: a copy of the left band.
    for (ptrdiff_t y = 0; y < ph; ++y)
        for (int j = 0; j < ex; ++j)
            at(ex + W + j, y) = at(j, y);
}

} // namespace oi
