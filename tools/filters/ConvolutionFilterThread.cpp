#include "tools/filters/ConvolutionFilterThread.h"
#include "tools/filters/FilterRows.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "platform/TargetClones.h"

#include <algorithm>
#include <cstring>

float ConvolutionDivisor(const TConvolutionKernel &Kernel)
{
    float sum = 0.0f;
    for (float k : Kernel)
        sum = sum + k;
    return sum == 0.0f ? 1.0f : sum;
}

TConvolutionFilter::TConvolutionFilter(const TConvolutionFilterParams &Params, const TFImage &Image)
    : FKernel(Params.FilterKernel), FDivisor(ConvolutionDivisor(Params.FilterKernel)),
      FRows(oi::filters::imageRows(Image)), FKinds(FRows, Image.Width()), FWidth(Image.Width())
{
}

TRGB96Pixel TConvolutionFilter::Pixel(int x, int y) const
{
    const int lastRow = static_cast<int>(FRows.size()) - 1;
    const int lastCol = FWidth - 1;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int dy = -2; dy <= 2; ++dy) {
        const float *row = FRows[static_cast<size_t>(std::clamp(y + dy, 0, lastRow))];
        for (int dx = -2; dx <= 2; ++dx) {
            const double k = FKernel[kernelIndex(dy + 2, dx + 2)];
            const float *p = row + 3 * static_cast<size_t>(std::clamp(x + dx, 0, lastCol));
            sum[0] += p[0] * k;
            sum[1] += p[1] * k;
            sum[2] += p[2] * k;
        }
    }
    const double d = FDivisor;
    return TRGB96Pixel{oi::clampNaNLow(static_cast<float>(sum[0] / d), 0.0f, 1.0f),
                       oi::clampNaNLow(static_cast<float>(sum[1] / d), 0.0f, 1.0f),
                       oi::clampNaNLow(static_cast<float>(sum[2] / d), 0.0f, 1.0f)};
}

namespace {

// 8 Singles and 8 Doubles side by side: the sums of eight output elements
// (floats of a row, RGB triple after triple) at once, each with the same
// operations in the same order as Pixel's sum of its channel.
typedef float Floats8 __attribute__((vector_size(8 * sizeof(float))));
typedef double Doubles8 __attribute__((vector_size(8 * sizeof(double))));

struct TTap
{
    const double *Row; // the padded row in double precision, moved to the tap's column
    double Weight;
    bool Unit; // Weight is 1: the product is the value itself, to the bit
};

// Output elements [i, i + 8 x Vectors) of a row from the taps, in their order.
template <int Vectors>
[[gnu::always_inline]] inline void sumsOf(const TTap *Taps, int Count, size_t i, double Divisor, float *Out)
{
    Doubles8 sum[Vectors];
    for (int v = 0; v < Vectors; ++v)
        sum[v] = Doubles8{};
    for (int t = 0; t < Count; ++t) {
        const double *p = Taps[t].Row + i;
        if (Taps[t].Unit) {
#pragma GCC unroll 4
            for (int v = 0; v < Vectors; ++v) {
                Doubles8 d;
                std::memcpy(&d, p + 8 * v, sizeof d);
                sum[v] += d;
            }
        } else {
            const double k = Taps[t].Weight;
#pragma GCC unroll 4
            for (int v = 0; v < Vectors; ++v) {
                Doubles8 d;
                std::memcpy(&d, p + 8 * v, sizeof d);
                sum[v] += d * k;
            }
        }
    }
    const Floats8 zero{}, one = zero + 1.0f;
#pragma GCC unroll 4
    for (int v = 0; v < Vectors; ++v) {
        Floats8 r = __builtin_convertvector(sum[v] / Divisor, Floats8);
        r = r >= zero ? r : zero;
        r = r > one ? one : r;
        std::memcpy(Out + i + 8 * v, &r, sizeof r);
    }
}

// One output row of n elements. Built for AVX-512, AVX2 and the rest, picked
// when the program loads; no fused multiply-add, so all give the same bits.
OI_TARGET_CLONES("avx512f", "avx2", "default")
void convolutionRow(const TTap *Taps, int Count, size_t n, double Divisor, float *Out)
{
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        sumsOf<4>(Taps, Count, i, Divisor, Out);
    for (; i + 8 <= n; i += 8)
        sumsOf<1>(Taps, Count, i, Divisor, Out);
    for (; i < n; ++i) {
        double sum = 0.0;
        for (int t = 0; t < Count; ++t)
            sum += Taps[t].Row[i] * Taps[t].Weight;
        Out[i] = oi::clampNaNLow(static_cast<float>(sum / Divisor), 0.0f, 1.0f);
    }
}

// Every value of the padded rows in double precision, once, rather than once
// for each of the 25 taps that read it (the conversion is exact).
OI_TARGET_CLONES("avx512f", "avx2", "default")
void widen(const float *In, size_t n, double *Out)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Floats8 f;
        std::memcpy(&f, In + i, sizeof f);
        const Doubles8 d = __builtin_convertvector(f, Doubles8);
        std::memcpy(Out + i, &d, sizeof d);
    }
    for (; i < n; ++i)
        Out[i] = In[i];
}

} // namespace

void TConvolutionFilter::Rows(int y0, int y1, int x0, int x1, const oi::inplace::TRowTarget &Target) const
{
    if (y1 <= y0 || x1 <= x0)
        return;
    oi::filters::TRowScratch &scratch = FScratch.local();
    oi::filters::TPaddedRows &pad = scratch.Pad;
    std::vector<float> &buffer = scratch.Out;
    pad.Fill(FRows, FWidth, y0, y1, x0, x1, 2, FKinds);
    const float *top = pad.Row(pad.First());
    std::vector<double> &wide = scratch.Wide;
    wide.resize(pad.Stride() * static_cast<size_t>(pad.Count()));
    widen(top, wide.size(), wide.data());
    const size_t n = 3 * static_cast<size_t>(x1 - x0);
    for (int y = y0; y < y1; ++y) {
        // A zero weight adds a zero to a sum that is never -0, which leaves
        // it as it is, unless it meets an infinity or a NaN.
        const bool allTaps = pad.WindowHasNonFinite(y);
        TTap taps[25];
        int count = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const float k = FKernel[kernelIndex(dy + 2, dx + 2)];
                if (allTaps || k != 0.0f)
                    taps[count++] = TTap{wide.data() + (pad.Row(y + dy) - top) + 3 * (dx + 2), k, k == 1.0f};
            }
        float *out = Target.Interleaved(y, x0);
        if (!out) {
            buffer.resize(n);
            out = buffer.data();
        }
        convolutionRow(taps, count, n, FDivisor, out);
        if (out == buffer.data())
            Target.Store(y, x0, x1, out);
    }
}

TConvolutionFilterThread::TConvolutionFilterThread()
    : TFilterToolWorker(oi::inplace::TInPlaceSetup{"Convolution Filter Thread", "Convolution Filter",
                                                   oi::WM_CONVOLUTION_DONE, 100,
                                                   "TConvolutionFilterThread shutting down", true, true, 64})
{
}

TConvolutionFilterThread::~TConvolutionFilterThread()
{
    Shutdown(-1);
}

std::optional<int> TConvolutionFilterThread::ProgressAfterRow(int y, int Height) const
{
    return oi::inplace::progress::atRows(y, Height, 1);
}
