#include "tools/filters/Resize.h"
#include "core/FImage.h"
#include "platform/Rounding.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <array>
#include <cmath>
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

bool resample(int newWidth, int newHeight, const TFImage &image, TFImage &result, Shape shape, Kernel kernel)
{
    const int w = image.Width();
    const int h = image.Height();
    if (!image.HasPixels() || newWidth < 1 || newHeight < 1)
        return false;
    // Everything that can fail comes first; the result is written only after.
    TFImage out;
    if (!out.NewImage(newWidth, newHeight))
        return false;
    std::vector<Taps> cols, rows;
    try {
        cols.resize(static_cast<size_t>(newWidth));
        rows.resize(static_cast<size_t>(newHeight));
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

    tbb::parallel_for(tbb::blocked_range<int>(0, newHeight, 4), [&](const tbb::blocked_range<int> &range) {
        for (int i = range.begin(); i < range.end(); ++i) {
            const Taps &r = rows[static_cast<size_t>(i)];
            float *dst = out.GetScanLine(i);
            if (shape == Shape::Nearest) {
                const float *src = image.GetScanLine(r.Index[0]);
                for (int j = 0; j < newWidth; ++j, dst += 3) {
                    const float *p = src + 3 * static_cast<size_t>(cols[static_cast<size_t>(j)].Index[0]);
                    dst[0] = p[0];
                    dst[1] = p[1];
                    dst[2] = p[2];
                }
                continue;
            }
            if (shape == Shape::Bilinear) {
                const float *top = image.GetScanLine(r.Index[0]);
                const float *bottom = image.GetScanLine(r.Index[1]);
                const float fy = r.Weight[1];
                for (int j = 0; j < newWidth; ++j, dst += 3) {
                    const Taps &c = cols[static_cast<size_t>(j)];
                    const size_t a = 3 * static_cast<size_t>(c.Index[0]);
                    const size_t b = 3 * static_cast<size_t>(c.Index[1]);
                    const float fx = c.Weight[1];
                    for (int ch = 0; ch < 3; ++ch) {
                        const float t = top[a + ch] * (1.0f - fx) + top[b + ch] * fx;
                        const float u = bottom[a + ch] * (1.0f - fx) + bottom[b + ch] * fx;
                        dst[ch] = oi::clamp01(t * (1.0f - fy) + u * fy);
                    }
                }
                continue;
            }
            const float *src[4];
            for (int k = 0; k < 4; ++k)
                src[k] = image.GetScanLine(r.Index[k]);
            for (int j = 0; j < newWidth; ++j, dst += 3) {
                const Taps &c = cols[static_cast<size_t>(j)];
                float acc[3] = {0.0f, 0.0f, 0.0f};
                for (int k = 0; k < 4; ++k)
                    for (int l = 0; l < 4; ++l) {
                        const float wgt = c.Weight[l] * r.Weight[k];
                        const float *p = src[k] + 3 * static_cast<size_t>(c.Index[l]);
                        acc[0] += wgt * p[0];
                        acc[1] += wgt * p[1];
                        acc[2] += wgt * p[2];
                    }
                dst[0] = oi::clamp01(acc[0]);
                dst[1] = oi::clamp01(acc[1]);
                dst[2] = oi::clamp01(acc[2]);
            }
        }
    });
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
