#include "tools/filters/Resize.h"
#include "core/FImage.h"
#include "platform/Rounding.h"
#include "platform/TargetClones.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The taps of one output column (or row): source indexes and weights. Only
// the first Count entries are used.
struct Taps
{
    std::array<int, 4> Index{};
    std::array<float, 4> Weight{};
};

// Source position of output index i along an axis of Old pixels.
inline float sourcePosition(float scale, int i) { return scale * static_cast<float>(i); }

using Kernel = float (*)(float);

// Four taps at x0 - 1 .. x0 + 2; one outside 0..Old - 1 reads x0 itself.
Taps fourTaps(float x, int old, Kernel kernel)
{
    Taps t;
    const int x0 = static_cast<int>(x); // x >= 0: Trunc
    const float fx = x - static_cast<float>(x0);
    float bspline[4];
    if (!kernel)
        BSplineWeights(fx, bspline);
    for (int n = 0; n < 4; ++n) {
        const int l = x0 - 1 + n;
        t.Index[n] = (l < 0 || l > old - 1) ? x0 : l;
        t.Weight[n] = kernel ? kernel(std::fabs(x - static_cast<float>(l))) : bspline[n];
    }
    return t;
}

Taps twoTaps(float x, int old)
{
    Taps t;
    int x0 = static_cast<int>(x);
    if (x0 < 0)
        x0 = 0;
    int x1 = x0 + 1;
    if (x1 > old - 1)
        x1 = old - 1;
    const float fx = x - static_cast<float>(x0);
    t.Index = {x0, x1, 0, 0};
    t.Weight = {1.0f - fx, fx, 0.0f, 0.0f};
    return t;
}

Taps nearestTap(float x, int old)
{
    Taps t;
    t.Index[0] = oi::clampNaNLow<int>(oi::roundHalfEven32(x), 0, old - 1);
    t.Weight[0] = 1.0f;
    return t;
}

enum class Shape { Nearest, Bilinear, FourTap };

// One output column of a separable pass: the float offsets of its taps in a
// source row (3 x index) and their weights.
struct ColumnTaps
{
    std::array<int, 4> Offset{};
    std::array<float, 4> Weight{};
};

// Four floats at p: the pixel's three channels and one more, ignored.
inline __m128 load4(const float *p) { return _mm_loadu_ps(p); }

// The horizontal pass of one source row: for every output column j the
// weighted sum of its taps, channel by channel, in tap order (the same
// products and sums as the scalar rule t = w0 p0 + w1 p1 (+ w2 p2 + w3 p3)).
// Dst holds 3 newWidth floats and one spare: each column stores four lanes,
// the fourth overwritten by the next column. Columns from SafeFrom on have a
// tap on the row's last pixel, whose fourth lane would lie past the row.
template <int N>
void horizontalRow(const float *src, const ColumnTaps *cols, int newWidth, int safeFrom, float *dst)
{
    int j = 0;
    for (; j < safeFrom; ++j, dst += 3) {
        const ColumnTaps &c = cols[j];
        __m128 acc = _mm_mul_ps(_mm_set1_ps(c.Weight[0]), load4(src + c.Offset[0]));
        for (int l = 1; l < N; ++l)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(c.Weight[l]), load4(src + c.Offset[l])));
        _mm_storeu_ps(dst, acc);
    }
    for (; j < newWidth; ++j, dst += 3) {
        const ColumnTaps &c = cols[j];
        for (int ch = 0; ch < 3; ++ch) {
            float acc = c.Weight[0] * src[c.Offset[0] + ch];
            for (int l = 1; l < N; ++l)
                acc += c.Weight[l] * src[c.Offset[l] + ch];
            dst[ch] = acc;
        }
    }
}

// The vertical pass of one output row over N horizontally resampled rows:
// out = clamp01(w0 h0 + w1 h1 (+ w2 h2 + w3 h3)), eight values at a time
// (AVX2 where the processor has it, two SSE halves otherwise; the same
// products and sums either way), the clamp to the bit as oi::clamp01: NaN
// and values below 0 give +0, -0 stays -0, values above 1 give 1.
#pragma GCC diagnostic ignored "-Wpsabi" // file-local vectors, always inlined
using v8f = float __attribute__((vector_size(32)));

template <int N>
[[gnu::always_inline]] inline void verticalSpan(const float *const *h, const float *w, int count, float *dst)
{
    int k = 0;
    v8f wv[N];
    for (int n = 0; n < N; ++n)
        wv[n] = v8f{} + w[n];
    const v8f zero{}, one = zero + 1.0f;
    for (; k + 8 <= count; k += 8) {
        v8f hv;
        std::memcpy(&hv, h[0] + k, sizeof hv);
        v8f acc = wv[0] * hv;
        for (int n = 1; n < N; ++n) {
            std::memcpy(&hv, h[n] + k, sizeof hv);
            acc = acc + wv[n] * hv;
        }
        acc = acc >= zero ? acc : zero;
        acc = acc > one ? one : acc;
        std::memcpy(dst + k, &acc, sizeof acc);
    }
    for (; k < count; ++k) {
        float acc = w[0] * h[0][k];
        for (int n = 1; n < N; ++n)
            acc += w[n] * h[n][k];
        dst[k] = oi::clamp01(acc);
    }
}

OI_TARGET_CLONES("avx2", "default")
void verticalRow2(const float *const *h, const float *w, int count, float *dst)
{
    verticalSpan<2>(h, w, count, dst);
}

OI_TARGET_CLONES("avx2", "default")
void verticalRow4(const float *const *h, const float *w, int count, float *dst)
{
    verticalSpan<4>(h, w, count, dst);
}

// The horizontally resampled source rows one thread holds, by source row:
// consecutive output rows share most of their rows, so each is made once per
// run of rows a thread takes.
struct RowCache
{
    std::vector<float> Data;
    std::array<int, 4> Tag{-1, -1, -1, -1};
    size_t Stride = 0;
    uint64_t Call = 0; // the resample call whose rows the slots hold
    float *row(int slot) { return Data.data() + Stride * static_cast<size_t>(slot); }
};

// A pool thread's cache for calls whose rows are narrow enough to keep it
// between calls: a small resize then neither allocates nor first-touches
// per thread, nor hands the memory back to the system after every call.
constexpr size_t kKeptCacheBytes = 256 * 1024;
std::atomic<uint64_t> g_lastCall{0};

// The thread's cache made ready for call Call, rows of Stride floats.
RowCache &keptCache(uint64_t Call, size_t Stride)
{
    thread_local RowCache cache;
    if (cache.Call != Call) {
        cache.Call = Call;
        cache.Tag = {-1, -1, -1, -1};
        cache.Stride = Stride;
        if (cache.Data.size() < 4 * Stride)
            cache.Data.resize(4 * Stride);
    }
    return cache;
}

// Output rows y0..y1-1 of a separable resize with N taps an axis.
template <int N>
void separableRows(const TFImage &image, TFImage &out, const std::vector<Taps> &rows,
                   const std::vector<ColumnTaps> &cols, int safeFrom, RowCache &cache, int y0, int y1)
{
    const int newWidth = out.Width();
    const int count = 3 * newWidth;
    for (int i = y0; i < y1; ++i) {
        const Taps &r = rows[static_cast<size_t>(i)];
        const float *h[4] = {nullptr, nullptr, nullptr, nullptr};
        // Slots holding a row this output row needs stay; the others take
        // the rows still missing.
        bool keep[4] = {false, false, false, false};
        for (int k = 0; k < N; ++k)
            for (int s = 0; s < 4; ++s)
                if (cache.Tag[s] == r.Index[k]) {
                    h[k] = cache.row(s);
                    keep[s] = true;
                }
        for (int k = 0; k < N; ++k) {
            if (h[k])
                continue;
            int s = 0;
            while (keep[s])
                ++s;
            keep[s] = true;
            cache.Tag[s] = r.Index[k];
            horizontalRow<N>(image.GetScanLine(r.Index[k]), cols.data(), newWidth, safeFrom, cache.row(s));
            for (int m = k; m < N; ++m)
                if (r.Index[m] == r.Index[k])
                    h[m] = cache.row(s);
        }
        if constexpr (N == 2)
            verticalRow2(h, r.Weight.data(), count, out.GetScanLine(i));
        else
            verticalRow4(h, r.Weight.data(), count, out.GetScanLine(i));
    }
}

bool resample(int newWidth, int newHeight, const TFImage &image, TFImage &result, Shape shape, Kernel kernel)
{
    const int w = image.Width();
    const int h = image.Height();
    if (!image.HasPixels() || newWidth < 1 || newHeight < 1)
        return false;
    // Everything that can fail comes first; the result is written only after.
    // Every pixel of the new image is written below.
    TFImage out;
    if (!out.NewImageForOverwrite(newWidth, newHeight))
        return false;
    std::vector<Taps> cols, rows;
    std::vector<ColumnTaps> columnTaps;
    try {
        cols.resize(static_cast<size_t>(newWidth));
        rows.resize(static_cast<size_t>(newHeight));
        if (shape != Shape::Nearest)
            columnTaps.resize(static_cast<size_t>(newWidth));
    } catch (...) {
        return false;
    }
    const float sx = static_cast<float>(w) / static_cast<float>(newWidth);
    const float sy = static_cast<float>(h) / static_cast<float>(newHeight);
    auto tapsOf = [&](float pos, int old) {
        switch (shape) {
        case Shape::Nearest: return nearestTap(pos, old);
        case Shape::Bilinear: return twoTaps(pos, old);
        case Shape::FourTap: break;
        }
        return fourTaps(pos, old, kernel);
    };
    for (int j = 0; j < newWidth; ++j)
        cols[static_cast<size_t>(j)] = tapsOf(sourcePosition(sx, j), w);
    for (int i = 0; i < newHeight; ++i)
        rows[static_cast<size_t>(i)] = tapsOf(sourcePosition(sy, i), h);

    if (shape == Shape::Nearest) {
        tbb::parallel_for(tbb::blocked_range<int>(0, newHeight, 4), [&](const tbb::blocked_range<int> &range) {
            for (int i = range.begin(); i < range.end(); ++i) {
                const float *src = image.GetScanLine(rows[static_cast<size_t>(i)].Index[0]);
                float *dst = out.GetScanLine(i);
                for (int j = 0; j < newWidth; ++j, dst += 3) {
                    const float *p = src + 3 * static_cast<size_t>(cols[static_cast<size_t>(j)].Index[0]);
                    dst[0] = p[0];
                    dst[1] = p[1];
                    dst[2] = p[2];
                }
            }
        });
        result.AdoptImage(out);
        return true;
    }

    // Separable: every source row a thread needs is resampled across once
    // (weights of its columns), then each output row sums its rows with the
    // row weights. The same weights as a 2-D window (w_row x w_col), summed
    // by rows first: equal to the window's sum up to float rounding; for
    // bilinear it is the very same arithmetic.
    const int taps = shape == Shape::Bilinear ? 2 : 4;
    int safeFrom = newWidth;
    for (int j = 0; j < newWidth; ++j) {
        ColumnTaps &c = columnTaps[static_cast<size_t>(j)];
        const Taps &t = cols[static_cast<size_t>(j)];
        for (int l = 0; l < 4; ++l) {
            c.Offset[l] = 3 * t.Index[l];
            c.Weight[l] = t.Weight[l];
            if (l < taps && t.Index[l] == w - 1 && safeFrom == newWidth)
                safeFrom = j;
        }
    }
    const size_t stride = 3 * static_cast<size_t>(newWidth) + 4;
    const bool keep = 4 * stride * sizeof(float) <= kKeptCacheBytes;
    const uint64_t call = ++g_lastCall;
    tbb::enumerable_thread_specific<RowCache> caches([stride] {
        RowCache c;
        c.Data.resize(4 * stride);
        c.Stride = stride;
        return c;
    });
    // Runs of rows long enough that a thread's rows share most horizontal
    // passes, short enough to keep every core busy.
    const int grain = std::max(4, newHeight / (8 * tbb::info::default_concurrency()));
    try {
        tbb::parallel_for(tbb::blocked_range<int>(0, newHeight, grain), [&](const tbb::blocked_range<int> &range) {
            RowCache &cache = keep ? keptCache(call, stride) : caches.local();
            if (taps == 2)
                separableRows<2>(image, out, rows, columnTaps, safeFrom, cache, range.begin(), range.end());
            else
                separableRows<4>(image, out, rows, columnTaps, safeFrom, cache, range.begin(), range.end());
        });
    } catch (...) {
        return false; // a thread's row cache could not be allocated
    }
    result.AdoptImage(out);
    return true;
}

} // namespace

float BicubicKernel(float d)
{
    if (d < 1.0f)
        return d * d * d - 2.0f * d * d + 1.0f;
    return -(d - 1.0f) * (d - 2.0f) * (d - 2.0f);
}

float MitchellKernel(float d)
{
    if (d < 1.0f)
        return 7.0f * d * d * d / 6.0f - 2.0f * d * d + 8.0f / 9.0f;
    return -7.0f * d * d * d / 18.0f + 2.0f * d * d - 10.0f * d / 3.0f + 16.0f / 9.0f;
}

float LagrangeKernel(float d)
{
    if (d < 1.0f)
        return (d - 2.0f) * (d + 1.0f) * (d - 1.0f) / 2.0f;
    return -(d - 3.0f) * (d - 2.0f) * (d - 1.0f) / 6.0f;
}

void BSplineWeights(float t, float w[4])
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    w[0] = (1.0f - t) * (1.0f - t) * (1.0f - t) / 6.0f;
    w[1] = (3.0f * t3 - 6.0f * t2 + 4.0f) / 6.0f;
    w[2] = (-3.0f * t3 + 3.0f * t2 + 3.0f * t + 1.0f) / 6.0f;
    w[3] = t3 / 6.0f;
}

bool ResizeNearest(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result)
{
    return resample(NewWidth, NewHeight, Image, Result, Shape::Nearest, nullptr);
}

bool ResizeBilinear(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result)
{
    return resample(NewWidth, NewHeight, Image, Result, Shape::Bilinear, nullptr);
}

bool ResizeBicubic(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result)
{
    return resample(NewWidth, NewHeight, Image, Result, Shape::FourTap, BicubicKernel);
}

bool ResizeMitchell(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result)
{
    return resample(NewWidth, NewHeight, Image, Result, Shape::FourTap, MitchellKernel);
}

bool ResizeLagrange(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result)
{
    return resample(NewWidth, NewHeight, Image, Result, Shape::FourTap, LagrangeKernel);
}

bool ResizeBSpline(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result)
{
    // No kernel: the weights come from the fraction, once per position.
    return resample(NewWidth, NewHeight, Image, Result, Shape::FourTap, nullptr);
}

QStringList ResampleMethodNames()
{
    return {QStringLiteral("Nearest neighbor"), QStringLiteral("Bilinear"), QStringLiteral("Bicubic"),
            QStringLiteral("Mitchell"),         QStringLiteral("Lagrange"), QStringLiteral("B-Spline")};
}

bool ResizeImage(TResampleMethod Method, int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result)
{
    switch (Method) {
    case TResampleMethod::Nearest: return ResizeNearest(NewWidth, NewHeight, Image, Result);
    case TResampleMethod::Bilinear: return ResizeBilinear(NewWidth, NewHeight, Image, Result);
    case TResampleMethod::Bicubic: return ResizeBicubic(NewWidth, NewHeight, Image, Result);
    case TResampleMethod::Mitchell: return ResizeMitchell(NewWidth, NewHeight, Image, Result);
    case TResampleMethod::Lagrange: return ResizeLagrange(NewWidth, NewHeight, Image, Result);
    case TResampleMethod::BSpline: return ResizeBSpline(NewWidth, NewHeight, Image, Result);
    }
    return false;
}
