#pragma once
// The per-value steps every float image takes when it is read (in the
// decoder process and for pasted bitmaps alike), so that both give the same
// bits.
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <algorithm>
#include <cmath>

namespace oi::pixelsteps {

// The running maximum of the finite values seen, from 0.
inline float finiteMax(float m, float v) { return (std::isfinite(v) && v > m) ? v : m; }

// The largest finite value (0 at least) of `values` floats in each of
// `height` rows; row(y) gives row y's first value.
template <typename Row>
float largestFinite(int height, int values, Row row)
{
    return tbb::parallel_reduce(
        tbb::blocked_range<int>(0, height, 16), 0.0f,
        [&](const tbb::blocked_range<int> &range, float m) {
            for (int y = range.begin(); y < range.end(); ++y) {
                const float *p = row(y);
                for (int i = 0; i < values; ++i)
                    m = finiteMax(m, p[i]);
            }
            return m;
        },
        [](float a, float b) { return std::max(a, b); });
}

// A value scaled by s = 1 / largest: negatives become 0; infinities pass
// untouched, so that they are counted and read as 0 or 1 afterwards, as NaN is.
inline float scaledToUnit(float v, float s)
{
    const float scaled = v * s;
    return (scaled < 0.0f && std::isfinite(scaled)) ? 0.0f : scaled;
}

// NaN and -Inf become 0, +Inf 1 in the three channels at p; true when any
// of them held such a value.
inline bool readNonFinite(float *p)
{
    bool replaced = false;
    for (int c = 0; c < 3; ++c) {
        if (std::isfinite(p[c]))
            continue;
        p[c] = p[c] > 0.0f ? 1.0f : 0.0f; // NaN compares false
        replaced = true;
    }
    return replaced;
}

} // namespace oi::pixelsteps
