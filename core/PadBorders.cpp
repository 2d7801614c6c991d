#include "core/PadBorders.h"
#include "core/ParallelRows.h"
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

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
    oi::parallelRows(0, static_cast<int>(ph), [&](int y) {
        for (int j = 0; j < n; ++j) {
            at(j, y) = at(ex + W - n + j, y);
            at(ex - n + j, y) = at(ex + j, y);
        }
    });

    // Left band, column by column; each column is smoothed top to bottom with
    // the unsmoothed value above as its neighbour, so a column's values hang
    // on the column before it alone. The band is worked on transposed (each
    // column of P a contiguous line of L), where every column is one pass
    // over consecutive memory instead of one cache line per value.
    const int firstBand = n, lastBand = ex - n - 1; // columns of the band
    if (firstBand <= lastBand) {
        const int cols = ex;                  // columns 0 .. ex - 1 of P
        std::vector<float> L(static_cast<size_t>(cols) * ph);
        auto line = [&](int m) { return L.data() + static_cast<size_t>(m) * ph; };
        constexpr int kTile = 64;
        oi::parallelRows(0, static_cast<int>((ph + kTile - 1) / kTile), [&](int tile) {
            const ptrdiff_t y0 = ptrdiff_t(tile) * kTile, y1 = std::min<ptrdiff_t>(ph, y0 + kTile);
            for (int m = 0; m < cols; ++m)
                for (ptrdiff_t y = y0; y < y1; ++y)
                    line(m)[y] = at(m, y);
        });
        for (int m = firstBand; m <= lastBand; ++m) {
            const float o = stepFraction(ex - n, m);
            float *col = line(m);
            const float *left = line(m - 1), *target = line(ex - n);
            for (ptrdiff_t y = 0; y < ph; ++y)
                col[y] = towards(left[y], target[y], o);
            float w, c;
            smoothingWeights(ex, m, w, c);
            float prev = col[0];
            for (ptrdiff_t y = 0; y <= ph - 2; ++y) {
                const float cur = col[y];
                col[y] = (prev * w + col[y + 1] * w) + cur * c;
                prev = cur;
            }
        }
        oi::parallelRows(0, static_cast<int>((ph + kTile - 1) / kTile), [&](int tile) {
            const ptrdiff_t y0 = ptrdiff_t(tile) * kTile, y1 = std::min<ptrdiff_t>(ph, y0 + kTile);
            for (int m = firstBand; m <= lastBand; ++m)
                for (ptrdiff_t y = y0; y < y1; ++y)
                    at(m, y) = line(m)[y];
        });
    }

    // Right band: a copy of the left band.
    oi::parallelRows(0, static_cast<int>(ph), [&](int y) {
        for (int j = 0; j < ex; ++j)
            at(ex + W + j, y) = at(j, y);
    });
}

} // namespace oi
