#include "core/BlurDataContainer.h"

#include "core/ParallelRows.h"
#include "platform/ZeroAlloc.h"
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <vector>

namespace {

// The running window sum of one line of n values read at src[i * stride],
// written to dst[x * stride]. Single precision, added left to right.
void blurLine(const float *src, float *dst, int n, ptrdiff_t stride, int radius, float d)
{
    float sum = 0.0f;
    for (int64_t i = -static_cast<int64_t>(radius); i <= radius; ++i)
        sum = sum + src[std::clamp<int64_t>(i, 0, n - 1) * stride];
    for (int x = 0; x < n; ++x) {
        dst[x * stride] = sum / d;
        const int64_t in = std::min<int64_t>(n - 1, static_cast<int64_t>(x) + radius + 1);
        const int64_t out = std::max<int64_t>(0, static_cast<int64_t>(x) - radius);
        sum = (sum + src[in * stride]) - src[out * stride];
    }
}

struct FreeZeroed
{
    size_t bytes;
    void operator()(float *p) const { oi::freeZeroed(p, bytes); }
};

} // namespace

int TBlurDataContainer::BoxBlur(int Radius)
{
    const auto start = std::chrono::steady_clock::now();
    if (!FIntensityPtr)
        return -1;
    // A window of one leaves the plane as it is. The running sum would not:
    // (s + next) - s rounds away from next.
    if (Radius <= 0)
        return 0;
    const int radius = Radius;
    const size_t bytes = PlaneBytes();
    std::unique_ptr<float, FreeZeroed> temp(static_cast<float *>(oi::allocZeroed(bytes)), FreeZeroed{bytes});
    if (!temp)
        throw std::bad_alloc();
    const float d = static_cast<float>(2.0 * radius + 1.0);
    const int w = FWidth;
    const int h = FHeight;
    float *plane = FIntensityPtr;
    float *t = temp.get();

    // Rows of plane 1 into the temporary plane.
    // Small planes stay on this thread: the hand-over would cost more.
    tbb::parallel_for(tbb::blocked_range<int>(0, h, oi::rowGrain(w, 16)), [&](const tbb::blocked_range<int> &r) {
        for (int y = r.begin(); y != r.end(); ++y)
            blurLine(plane + static_cast<size_t>(y) * w, t + static_cast<size_t>(y) * w, w, 1, radius, d);
    });
    // Columns of the temporary plane back into plane 1, in strips of adjacent
    // columns so that each row is read a cache line at a time.
    constexpr int kStrip = 64;
    const int strips = (w + kStrip - 1) / kStrip;
    const int stripGrain = oi::rowGrain(static_cast<size_t>(kStrip) * h);
    tbb::parallel_for(tbb::blocked_range<int>(0, strips, stripGrain), [&](const tbb::blocked_range<int> &r) {
        std::vector<float> sums(kStrip);
        for (int s = r.begin(); s != r.end(); ++s) {
            const int x0 = s * kStrip;
            const int cols = std::min(kStrip, w - x0);
            const float *src = t + x0;
            float *dst = plane + x0;
            auto row = [&](int64_t y) { return src + std::clamp<int64_t>(y, 0, h - 1) * w; };
            std::fill(sums.begin(), sums.begin() + cols, 0.0f);
            for (int64_t i = -static_cast<int64_t>(radius); i <= radius; ++i) {
                const float *line = row(i);
                for (int c = 0; c < cols; ++c)
                    sums[c] = sums[c] + line[c];
            }
            for (int y = 0; y < h; ++y) {
                float *out = dst + static_cast<size_t>(y) * w;
                const float *in = row(static_cast<int64_t>(y) + radius + 1);
                const float *gone = row(static_cast<int64_t>(y) - radius);
                for (int c = 0; c < cols; ++c) {
                    out[c] = sums[c] / d;
                    sums[c] = (sums[c] + in[c]) - gone[c];
                }
            }
        }
    });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<int>(ms.count());
}
