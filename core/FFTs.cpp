#include "core/FFTs.h"
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

// How this is made fast without changing a single rounding:
//  - Several rows or columns (lanes) go through the transform together, one
//    lane per element of a small float vector. Every lane sees exactly the
//    operations of the one-line transform, so the results are those of the
//    scalar code, bit for bit; the vector only does four (or, where the
//    processor has 256-bit vectors, eight) lines at once.
//  - Columns are gathered four or eight adjacent columns at a time, so each
//    row of the plane is read in blocks instead of one float per line.
//  - The digit-reversed reordering happens while the lines are gathered.
//  - Work arrays are per thread and per 2-D transform, sized to the length and
//    the largest factor: no allocation per pass, never shared.

namespace {

// Butterfly constants, given by their single-precision bit patterns.
const float c31 = std::bit_cast<float>(0xBFC00000u); // cos(2 pi/3) - 1
const float c32 = std::bit_cast<float>(0x3F5DB3D7u); // sin(2 pi/3)
const float c51 = std::bit_cast<float>(0xBFA00000u); // (cos(2 pi/5) + cos(4 pi/5))/2 - 1
const float c52 = std::bit_cast<float>(0x3F0F1BBDu); // (cos(2 pi/5) - cos(4 pi/5))/2
const float c53 = std::bit_cast<float>(0xBF737871u); // -sin(2 pi/5)
const float c54 = std::bit_cast<float>(0xBFC4F8C4u); // -(sin(2 pi/5) + sin(4 pi/5))
const float c55 = std::bit_cast<float>(0x3EB9FEB1u); // sin(2 pi/5) - sin(4 pi/5)
const float c8 = std::bit_cast<float>(0x3F3504F3u);  // cos(pi/4)

constexpr int kRadixTable[6] = {2, 3, 4, 5, 8, 10};
const char *const kTooLarge = "FFT is too large.";

// Lanes: four floats, the width the baseline instruction set holds in one
// register, or eight where the processor has 256-bit registers (a vector wider
// than the registers makes the compiler split it, spill it and run several
// times slower, so the eight-float engine is compiled for AVX2 only).
typedef float v4sf __attribute__((vector_size(16)));
typedef float v8sf __attribute__((vector_size(32)));

// A zeroed, 64-byte aligned array of lane values. (std::vector is not used
// for them: its allocation code is compiled for the baseline instruction set,
// where nothing promises the 32-byte alignment that AVX stores need.)
template <class T>
class LaneArray
{
public:
    LaneArray() = default;
    LaneArray(const LaneArray &) = delete;
    LaneArray &operator=(const LaneArray &) = delete;
    ~LaneArray() { std::free(m_data); }
    size_t size() const { return m_size; }
    T *data() { return m_data; }
    T &operator[](size_t i) { return m_data[i]; }
    // Grows to count elements (contents are not kept); throws std::bad_alloc.
    void resize(size_t count)
    {
        const size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
        void *p = bytes ? std::aligned_alloc(64, bytes) : nullptr;
        if (bytes && !p)
            throw std::bad_alloc();
        if (p)
            std::memset(p, 0, bytes);
        std::free(m_data);
        m_data = static_cast<T *>(p);
        m_size = count;
    }

private:
    T *m_data = nullptr;
    size_t m_size = 0;
};

// ---------------------------------------------------------------------------
// The plan of one length: factors and the bookkeeping of the passes.

struct FactorPlan
{
    int n = 0;
    int m = 0;               // number of factors
    int maxFactor = 0;
    std::vector<int> f;      // f[1..m]
    std::vector<int> sofar;  // sofar[1..m]
    std::vector<int> remain; // remain[1..m + 2]

    explicit FactorPlan(int length)
    {
        n = length;
        const std::vector<int> list = FactorizeLength(length);
        m = static_cast<int>(list.size());
        f.assign(m + 1, 0);
        for (int i = 0; i < m; ++i) {
            f[i + 1] = list[i];
            maxFactor = std::max(maxFactor, list[i]);
        }
        if (maxFactor > kMaxRadixFactor)
            throw EMathError(kTooLarge);
        sofar.assign(m + 1, 0);
        remain.assign(m + 3, 0);
        if (m == 0)
            return;
        sofar[1] = 1;
        remain[1] = n;
        remain[2] = n / f[1];
        for (int i = 2; i <= m; ++i) {
            sofar[i] = sofar[i - 1] * f[i - 1];
            remain[i + 1] = remain[i] / f[i];
        }
    }
};

// Roots of unity of one radix: r[0] = 1, r[1] = e^(-2 pi i/radix) rounded to
// Single from double, r[k] = r[1] r[k-1] in Single.
inline void computeTwiddles(int radix, TSRComplex *r)
{
    r[0] = TSRComplex{1.0f, 0.0f};
    if (radix < 2)
        return;
    const double a = 2.0 * std::numbers::pi / radix;
    r[1] = TSRComplex{static_cast<float>(std::cos(a)), static_cast<float>(-std::sin(a))};
    for (int k = 2; k < radix; ++k)
        r[k] = r[1] * r[k - 1];
}

// Step of the twiddle recursion of one pass: e^(-2 pi i/(sofar radix)).
inline TSRComplex passStep(int sofar, int radix)
{
    const double omega = 2.0 * std::numbers::pi / (static_cast<double>(sofar) * radix);
    return TSRComplex{static_cast<float>(std::cos(omega)), static_cast<float>(-std::sin(omega))};
}

// Twiddles of one data offset: t[0] = 1, t[1] = tw, t[k] = tw t[k-1].
inline void dataTwiddles(const TSRComplex &tw, int radix, TSRComplex *t)
{
    t[0] = TSRComplex{1.0f, 0.0f};
    t[1] = tw;
    for (int k = 2; k < radix; ++k)
        t[k] = tw * t[k - 1];
}

// ---------------------------------------------------------------------------
// Line passes of the 2-D transform.

enum class LineMode {
    ForwardReal,   // input re only (im taken as 0), both parts written
    Forward,       // both parts in and out
    Inverse,       // conjugated in, scaled conjugate out, both parts written
    InverseRealOut // as Inverse, only the real part written
};

} // namespace

// The engine, once for the baseline instruction set, once for AVX2.
namespace {
namespace baseline {
#include "core/FFTKernel.h"
} // namespace baseline
} // namespace

// clang ignores GCC's target pragma: it takes the target as an attribute
// of every function in the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace {
namespace wide {
#include "core/FFTKernel.h"
} // namespace wide
} // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

std::atomic<bool> g_noWideVectorsForTests{false};

bool haveWideVectors()
{
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2 && !g_noWideVectorsForTests.load(std::memory_order_relaxed);
}

// Four or eight lines at a time, unless a line is so long that the wider work
// arrays would cost too much memory per thread.
constexpr int kMaxBatchedLength = 1 << 20;

void lines(float *re, float *im, int n, int lineCount, ptrdiff_t elemStride, ptrdiff_t lineStride, LineMode mode)
{
    if (n <= 0 || lineCount <= 0)
        return;
    if (n > kMaxBatchedLength || lineCount == 1)
        baseline::transformLines<float, 1>(re, im, n, lineCount, elemStride, lineStride, mode);
    else if (haveWideVectors() && lineCount > 4)
        wide::transformLines<v8sf, 8>(re, im, n, lineCount, elemStride, lineStride, mode);
    else
        baseline::transformLines<v4sf, 4>(re, im, n, lineCount, elemStride, lineStride, mode);
}

// One line through the scalar engine: out[i] = in[perm(i)], conjugated for
// the inverse, then the passes and the inverse scaling.
void oneLine(const TSRComplex *Input, TSRComplex *Output, int n, bool inverse)
{
    if (n <= 0)
        return;
    const FactorPlan plan(n); // throws before anything is written
    baseline::Scratch<float> sc;
    sc.reserveFor(plan);
    baseline::CV<float> *y = sc.y.data();
    baseline::forEachDigitReversed(plan, [&](int i, int k) {
        y[i] = baseline::CV<float>{Input[k].Re, inverse ? -Input[k].Im : Input[k].Im};
    });
    baseline::runPasses(plan, y, sc);
    if (inverse) {
        const float s = static_cast<float>(1.0 / n);
        for (int i = 0; i < n; ++i)
            Output[i] = TSRComplex{s * y[i].re, (-s) * y[i].im};
    } else {
        for (int i = 0; i < n; ++i)
            Output[i] = TSRComplex{y[i].re, y[i].im};
    }
}

} // namespace

std::vector<int> FactorizeLength(int n)
{
    std::vector<int> list;
    if (n <= 0)
        return list;
    if (n == 1) {
        list.push_back(1);
        return list;
    }
    for (int i = 5; n > 1 && i >= 0;) {
        if (n % kRadixTable[i] == 0) {
            n /= kRadixTable[i];
            list.push_back(kRadixTable[i]);
        } else {
            --i;
        }
    }
    // 8 x 2 becomes 4 x 4: two radix-4 passes beat a radix-8 and a radix-2.
    if (!list.empty() && list.back() == 2) {
        for (int i = static_cast<int>(list.size()) - 2; i >= 0; --i) {
            if (list[i] == 8) {
                list[i] = 4;
                list.back() = 4;
                break;
            }
        }
    }
    if (n > 1) {
        const int bound = static_cast<int>(std::sqrt(static_cast<double>(n)));
        for (int j = 2; j <= bound; ++j) {
            while (n % j == 0) {
                n /= j;
                list.push_back(j);
            }
        }
        if (n > 1)
            list.push_back(n);
    }
    std::reverse(list.begin(), list.end());
    return list;
}

bool RadixLengthSupported(int n)
{
    if (n < 0)
        return false;
    for (int f : FactorizeLength(n))
        if (f > kMaxRadixFactor)
            return false;
    return true;
}

void RadixFFT(const TSRComplex *Input, TSRComplex *Output, int n)
{
    oneLine(Input, Output, n, false);
}

void RadixInverseFFT(const TSRComplex *Input, TSRComplex *Output, int n)
{
    oneLine(Input, Output, n, true);
}

namespace oi {

void RadixForwardFFT2D(float *re, float *im, int width, int height)
{
    // Rows (input real), then columns.
    lines(re, im, width, height, 1, width, LineMode::ForwardReal);
    lines(re, im, height, width, width, 1, LineMode::Forward);
}

void RadixForwardComplexFFT2D(float *re, float *im, int width, int height)
{
    lines(re, im, width, height, 1, width, LineMode::Forward);
    lines(re, im, height, width, width, 1, LineMode::Forward);
}

void setRadixBaselineVectorsForTests(bool baseline)
{
    g_noWideVectorsForTests.store(baseline);
}

void RadixInverseFFT2D(float *re, float *im, int width, int height)
{
    lines(re, im, width, height, 1, width, LineMode::Inverse);
    lines(re, im, height, width, width, 1, LineMode::InverseRealOut);
}

} // namespace oi
