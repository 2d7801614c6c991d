/*
 * Builds Gaussian kernels, blurs planes with them, and evaluates two per-value curves that do not
 * depend on the blur. The blur entry points check their input and end in blurPlanes, which filters
 * rows into a temporary plane and then columns into the target. Each pass is split over TBB
 * threads, and the second starts only when the first has finished, because a column needs filtered
 * rows above and below it. One atomic flag carries a stop request across the threads and both
 * passes.
 */
#include "tools/multiscale/MultiscaleHelpers.h"
#include "core/DataContainer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

TKernel1D MakeGaussianKernel(int Taps, float Width, TBlurArithmetic SumArithmetic)
{
    TKernel1D k;
    if (Taps <= 0)
        return k;
    k.Taps.resize(static_cast<size_t>(Taps));
    const int centre = Taps / 2;
    const double s = Width;
    for (int i = 0; i < Taps; ++i) {
        const int d = i - centre;
        // With 3 taps and Width 1 the offsets -1, 0, 1 give about 0.6065, 1, 0.6065 and a Sum near
        // 2.213. Width 0 makes the centre tap 0 / 0, so Sum becomes NaN and validKernel refuses
        // the kernel.
        k.Taps[static_cast<size_t>(i)] = static_cast<float>(std::exp(-static_cast<double>(d * d) / (2.0 * s * s)));
    }
    if (SumArithmetic == TBlurArithmetic::Single) {
        float sum = 0.0f;
        for (float t : k.Taps)
            sum += t;
        k.Sum = sum;
    } else {
        double sum = 0.0;
        for (float t : k.Taps)
            sum += t;
        k.Sum = static_cast<float>(sum);
    }
    return k;
}

namespace {

// acc[x] += line[x] * k over the n elements, in the blur's arithmetic. Every
// element's sum runs in tap order whatever the loop order outside, so the
// result does not depend on how the plane is split.
template <TBlurArithmetic A> inline void accumulate(float *acc, const float *line, float k, int n)
{
    if constexpr (A == TBlurArithmetic::Single) {
        for (int x = 0; x < n; ++x)
            acc[x] += line[x] * k;
    } else {
        const double kd = k;
        for (int x = 0; x < n; ++x)
            acc[x] = static_cast<float>(static_cast<double>(acc[x]) + static_cast<double>(line[x]) * kd);
    }
}

// Multiplies by a reciprocal already rounded to single, so even the Double form starts from a
// single-precision factor.
template <TBlurArithmetic A> inline void scale(float *out, const float *acc, float r, int n)
{
    if constexpr (A == TBlurArithmetic::Single) {
        for (int x = 0; x < n; ++x)
            out[x] = acc[x] * r;
    } else {
        const double rd = r;
        for (int x = 0; x < n; ++x)
            out[x] = static_cast<float>(static_cast<double>(acc[x]) * rd);
    }
}

// Columns handled per block: a width of 600 splits into blocks of 256, 256 and 88.
constexpr int kColumnBlock = 256;

// The input may be the same memory as out, since it is no longer read once the row pass ends. The
// temporary plane must be separate: the column pass still needs rows that in-place writing would
// already have replaced. Returns false after a stop.
template <TBlurArithmetic A>
bool blurPlanes(const float *in, float *tmp, float *out, int w, int h, const float *k, int n, float r,
                const std::function<bool()> &stop)
{
    const int half = n / 2;
    std::atomic<bool> stopped{false};
    // Runs on TBB worker threads, possibly several at once, so the caller's stop test must
    // tolerate concurrent calls. Relaxed ordering is enough because the flag guards no other data
    // and parallel_for waits for its tasks.
    auto stopNow = [&] {
        if (stopped.load(std::memory_order_relaxed))
            return true;
        if (stop && stop()) {
            stopped.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    };
    const size_t W = static_cast<size_t>(w);

    // Row pass: each row padded with its edge values, so every output element
    // reads n consecutive samples.
    tbb::parallel_for(tbb::blocked_range<int>(0, h, 4), [&](const tbb::blocked_range<int> &rows) {
        // For 5 taps and the row a b c d this holds a a a b c d d d; output x sums elements x to x
        // + 4, centred on its own sample. The odd tap count makes the last read land exactly on
        // the last element.
        std::vector<float> padded(W + 2 * static_cast<size_t>(half));
        std::vector<float> acc(W);
        for (int y = rows.begin(); y != rows.end(); ++y) {
            if (stopped.load(std::memory_order_relaxed))
                return;
            const float *line = in + y * W;
            for (int i = 0; i < half; ++i) {
                padded[static_cast<size_t>(i)] = line[0];
                padded[W + half + static_cast<size_t>(i)] = line[W - 1];
            }
            std::copy(line, line + W, padded.begin() + half);
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (int t = 0; t < n; ++t)
                accumulate<A>(acc.data(), padded.data() + t, k[t], w);
            scale<A>(tmp + y * W, acc.data(), r, w);
            if (stopNow())
                return;
        }
    });
    // Nothing has been written to out yet, so a stop here leaves an in-place plane unchanged.
    if (stopped.load())
        return false;

    // Column pass, walked row by row over blocks of columns so that memory
    // is read along rows.
    const int blocks = (w + kColumnBlock - 1) / kColumnBlock;
    tbb::parallel_for(tbb::blocked_range<int>(0, blocks, 1), [&](const tbb::blocked_range<int> &range) {
        std::vector<float> acc(kColumnBlock);
        for (int b = range.begin(); b != range.end(); ++b) {
            if (stopped.load(std::memory_order_relaxed))
                return;
            const int x0 = b * kColumnBlock;
            const int bw = std::min(kColumnBlock, w - x0);
            for (int y = 0; y < h; ++y) {
                std::fill(acc.begin(), acc.begin() + bw, 0.0f);
                for (int t = 0; t < n; ++t) {
                    // Rows beyond the edge repeat the edge row: with 5 taps, y = 0 in a taller
                    // plane reads rows 0, 0, 0, 1, 2.
                    const int yy = std::clamp(y + t - half, 0, h - 1);
                    accumulate<A>(acc.data(), tmp + yy * W + x0, k[t], bw);
                }
                scale<A>(out + y * W + x0, acc.data(), r, bw);
            }
            // Polled after the block is written, so a stop seen after the last block still reports
            // a stopped blur.
            if (stopNow())
                return;
        }
    });
    return !stopped.load();
}

// The comparison with 0 also rejects a NaN sum, and isfinite rejects an infinite one.
bool validKernel(int Count, float Sum)
{
    return Count >= 1 && Count <= kMaxBlurTaps && Count % 2 == 1 && Sum > 0.0f && std::isfinite(Sum);
}

} // namespace

// The order matters: the pointer is tested before anything is read through it.
bool PlaneFits(const std::unique_ptr<TDataContainer> &Plane, int Width, int Height)
{
    return Plane && Plane->ImageDataPtr() && Plane->Width() == Width && Plane->Height() == Height;
}

TBlurResult SeparableBlur(const TDataContainer &X, TDataContainer &Target, TDataContainer &Temp, const float *Taps,
                          int Count, float Sum, const TBlurOptions &Options)
{
    const int w = X.Width(), h = X.Height();
    // All refusals come before the first write, so a failed call leaves Target as it was.
    if (!Taps || !validKernel(Count, Sum) || !X.ImageDataPtr() || !Target.ImageDataPtr() || !Temp.ImageDataPtr()
        || w <= 0 || h <= 0 || Target.Width() != w || Target.Height() != h || Temp.Width() != w
        || Temp.Height() != h || &Temp == &X || &Temp == &Target)
        return TBlurResult::Failed;
    const std::vector<float> k(Taps, Taps + Count); // one copy the passes share read-only
    bool finished;
    if (Options.Arithmetic == TBlurArithmetic::Single) {
        const float r = 1.0f / Sum;
        finished = blurPlanes<TBlurArithmetic::Single>(X.ImageDataPtr(), Temp.ImageDataPtr(), Target.ImageDataPtr(),
                                                       w, h, k.data(), Count, r, Options.Stop);
    } else {
        const float r = static_cast<float>(1.0 / static_cast<double>(Sum));
        finished = blurPlanes<TBlurArithmetic::Double>(X.ImageDataPtr(), Temp.ImageDataPtr(), Target.ImageDataPtr(),
                                                       w, h, k.data(), Count, r, Options.Stop);
    }
    return finished ? TBlurResult::Done : TBlurResult::Stopped;
}

TBlurResult SeparableBlur(TDataContainer &Plane, const TKernel1D &Kernel, const TBlurOptions &Options)
{
    if (!Plane.ImageDataPtr() || !validKernel(Kernel.Count(), Kernel.Sum))
        return TBlurResult::Failed;
    TDataContainer temp(Plane.Width(), Plane.Height(), false);
    if (!temp.ok())
        return TBlurResult::Failed;
    // Plane serves as both source and target, which blurPlanes allows because temp is a separate
    // plane.
    return SeparableBlur(Plane, Plane, temp, Kernel.Taps.data(), Kernel.Count(), Kernel.Sum, Options);
}

std::unique_ptr<TDataContainer> SeparableBlurred(const TDataContainer &Plane, const TKernel1D &Kernel,
                                                 const TBlurOptions &Options, TBlurResult *Result)
{
    auto fail = [&] {
        if (Result)
            *Result = TBlurResult::Failed;
        return nullptr;
    };
    if (!Plane.ImageDataPtr() || !validKernel(Kernel.Count(), Kernel.Sum))
        return fail();
    auto out = std::make_unique<TDataContainer>(Plane.Width(), Plane.Height(), false);
    TDataContainer temp(Plane.Width(), Plane.Height(), false);
    if (!out->ok() || !temp.ok())
        return fail();
    // A stopped blur still returns its plane, so a caller that passes a Stop test needs Result to
    // tell partial work from a finished blur.
    const TBlurResult r = SeparableBlur(Plane, *out, temp, Kernel.Taps.data(), Kernel.Count(), Kernel.Sum, Options);
    if (r == TBlurResult::Failed)
        return fail();
    if (Result)
        *Result = r;
    return out;
}

float SigmoidCompress(float x, float g, TSigmoidArithmetic Arithmetic)
{
    // Without this test the quotient below would be 0 / 0.
    if (g == 0.0f)
        return x; // the limit of the curve as g tends to 0
    const double gx = Arithmetic == TSigmoidArithmetic::SingleProduct ? static_cast<double>(g * x)
                                                                     : static_cast<double>(g) * static_cast<double>(x);
    // With g = 4, x = 0.25 rises to about 0.303 and x = 1 falls to about 0.633. Changing the sign
    // of g changes nothing, as both tanh terms flip together.
    return static_cast<float>(0.5 * std::tanh(gx / 2.0) / std::tanh(static_cast<double>(g) / 4.0));
}

// L is not clamped here, so the end values hold only for inputs within 0..1. At L = 0.5 with S, M
// and H all 1 the terms are 5/32, 10/32, 10/32, 5/32 and 1/32, together 0.96875.
float TonalRangeGain(float L, float S, float M, float H, TGainArithmetic Arithmetic)
{
    if (Arithmetic == TGainArithmetic::Double) {
        const double l = L, q = 1.0 - l;
        const double v = 5.0 * (q * q * q * q) * l * S + 10.0 * (q * q * q) * (l * l) * M
                         + 10.0 * (q * q) * (l * l * l) * M + 5.0 * q * (l * l * l * l) * H + l * l * l * l * l;
        return static_cast<float>(v);
    }
    // Regrouping these products or the final sum can change the last bits of the result, so the
    // order of operations is part of the Single form.
    const float q = 1.0f - L;
    const float t1 = 5.0f * (q * q * q * q) * L * S;
    const float t2 = 10.0f * (q * q * q) * (L * L) * M;
    const float t3 = 10.0f * (q * q) * (L * L * L) * M;
    const float t4 = 5.0f * q * (L * L * L * L) * H;
    const float t5 = L * L * L * L * L;
    return t1 + t2 + t3 + t4 + t5;
}
