#include "tools/filters/ArithmeticFilterThread.h"
#include "tools/filters/FilterRows.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "platform/TargetClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// The middle of n values. NaN is ordered after every number, so the selection
// stays a strict weak order whatever the pixels hold; without NaN the plain
// comparison does (and is faster).
float middle(float *v, int n)
{
    const bool anyNaN = std::any_of(v, v + n, [](float a) { return std::isnan(a); });
    if (anyNaN)
        std::nth_element(v, v + n / 2, v + n,
                         [](float a, float b) { return !std::isnan(a) && (std::isnan(b) || a < b); });
    else
        std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

// ---- Whole rows over padded rows ----
//
// Element i of an output row (its floats, RGB triple after triple) is the
// filter of element i of the window rows R[0..side-1], element i + 3 dx of
// row dy being the tap (dx, dy). So the elements of a row are independent
// lanes: a vector of them runs the same operations, in the same order, as
// Pixel does for one channel of one pixel, and gives the same bits.

// 16 Singles side by side (one AVX-512 register, two AVX2, four SSE).
typedef float Lanes16 __attribute__((vector_size(16 * sizeof(float))));
typedef double Doubles16 __attribute__((vector_size(16 * sizeof(double))));

// By reference, not by value: a vector in a register as an argument or a
// result would depend on which instruction set a caller was built for.
[[gnu::always_inline]] inline void load(Lanes16 &v, const float *p) { std::memcpy(&v, p, sizeof v); }
[[gnu::always_inline]] inline void load(float &v, const float *p) { v = *p; }
[[gnu::always_inline]] inline void store(float *p, const Lanes16 &v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline void store(float *p, const float &v) { *p = v; }

// min and max of a pair in place; without NaN the lanes get the same values
// as the plain comparisons of a sort.
template <class V> [[gnu::always_inline]] inline void exchange(V &a, V &b)
{
    const V lo = b < a ? b : a;
    b = b < a ? a : b;
    a = lo;
}

// Compare-exchange networks that leave the median of 9 and of 25 values at
// the middle index (checked on every input of zeros and ones, which by the
// zero-one principle settles every input).
constexpr int kMedian9[][2] = {{1, 2}, {4, 5}, {7, 8}, {0, 1}, {3, 4}, {6, 7}, {1, 2}, {4, 5}, {7, 8}, {0, 3},
                               {5, 8}, {4, 7}, {3, 6}, {1, 4}, {2, 5}, {4, 7}, {4, 2}, {6, 4}, {4, 2}};
constexpr int kMedian25[][2] = {
    {0, 1},   {3, 4},   {2, 4},   {2, 3},   {6, 7},   {5, 7},   {5, 6},   {9, 10},  {8, 10},  {8, 9},
    {12, 13}, {11, 13}, {11, 12}, {15, 16}, {14, 16}, {14, 15}, {18, 19}, {17, 19}, {17, 18}, {21, 22},
    {20, 22}, {20, 21}, {23, 24}, {2, 5},   {3, 6},   {0, 6},   {0, 3},   {4, 7},   {1, 7},   {1, 4},
    {11, 14}, {8, 14},  {8, 11},  {12, 15}, {9, 15},  {9, 12},  {13, 16}, {10, 16}, {10, 13}, {20, 23},
    {17, 23}, {17, 20}, {21, 24}, {18, 24}, {18, 21}, {19, 22}, {8, 17},  {9, 18},  {0, 18},  {0, 9},
    {10, 19}, {1, 19},  {1, 10},  {11, 20}, {2, 20},  {2, 11},  {12, 21}, {3, 21},  {3, 12},  {13, 22},
    {4, 22},  {4, 13},  {14, 23}, {5, 23},  {5, 14},  {15, 24}, {6, 24},  {6, 15},  {7, 16},  {7, 19},
    {13, 21}, {15, 23}, {7, 13},  {7, 15},  {1, 9},   {3, 11},  {5, 17},  {11, 17}, {9, 17},  {4, 10},
    {6, 12},  {7, 14},  {4, 6},   {4, 7},   {12, 14}, {10, 14}, {6, 7},   {10, 12}, {6, 10},  {6, 17},
    {12, 17}, {7, 17},  {7, 10},  {12, 18}, {7, 12},  {10, 18}, {12, 20}, {10, 20}, {10, 12}};

// The larger windows: Batcher's odd-even merge sort over the next power of
// two, without the comparators that reach past the n taps (the padding
// would hold +infinity, which no comparator moves) and without those that
// cannot change the middle element. Exact, like every sorting network.
struct TExchange
{
    uint8_t A, B;
};

std::vector<TExchange> medianNetwork(int n)
{
    int N = 1;
    while (N < n)
        N *= 2;
    std::vector<TExchange> net;
    for (int p = 1; p < N; p *= 2)
        for (int k = p; k >= 1; k /= 2)
            for (int j = k % p; j <= N - 1 - k; j += 2 * k)
                for (int i = 0; i <= std::min(k - 1, N - j - k - 1); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n)
                        net.push_back(TExchange{uint8_t(i + j), uint8_t(i + j + k)});
    // Backwards from the middle: a comparator matters when it touches an
    // element that matters later.
    std::vector<bool> needed(static_cast<size_t>(n), false);
    needed[static_cast<size_t>(n / 2)] = true;
    std::vector<TExchange> kept;
    for (auto e = net.rbegin(); e != net.rend(); ++e)
        if (needed[e->A] || needed[e->B]) {
            needed[e->A] = needed[e->B] = true;
            kept.push_back(*e);
        }
    return {kept.rbegin(), kept.rend()};
}

// The network of each side from 7 to 15, made once.
const std::vector<TExchange> &medianNetworkOf(int Side)
{
    static const std::vector<std::vector<TExchange>> nets = [] {
        std::vector<std::vector<TExchange>> v(TArithmeticFilter::kMaxSide + 1);
        for (int side = 7; side <= TArithmeticFilter::kMaxSide; side += 2)
            v[static_cast<size_t>(side)] = medianNetwork(side * side);
        return v;
    }();
    return nets[static_cast<size_t>(Side)];
}

template <class V>
[[gnu::always_inline]] inline void networkMedianOf(V &Result, const float *const *R, int Side, size_t i,
                                                   const TExchange *Net, int Count)
{
    V p[TArithmeticFilter::kMaxSide * TArithmeticFilter::kMaxSide];
    for (int dy = 0; dy < Side; ++dy)
        for (int dx = 0; dx < Side; ++dx)
            load(p[dy * Side + dx], R[dy] + i + 3 * static_cast<size_t>(dx));
    for (int c = 0; c < Count; ++c)
        exchange(p[Net[c].A], p[Net[c].B]);
    Result = p[Side * Side / 2];
}

template <int Side, class V> [[gnu::always_inline]] inline void medianOf(V &Result, const float *const *R, size_t i)
{
    constexpr int n = Side * Side;
    V p[n];
#pragma GCC unroll 5
    for (int dy = 0; dy < Side; ++dy)
#pragma GCC unroll 5
        for (int dx = 0; dx < Side; ++dx)
            load(p[dy * Side + dx], R[dy] + i + 3 * static_cast<size_t>(dx));
    if constexpr (Side == 3) {
#pragma GCC unroll 32
        for (const auto &e : kMedian9)
            exchange(p[e[0]], p[e[1]]);
    } else {
#pragma GCC unroll 128
        for (const auto &e : kMedian25)
            exchange(p[e[0]], p[e[1]]);
    }
    Result = p[n / 2];
}

// The minimum (from 2e32), the maximum (from 0) or the Single running sum
// of the window, taps in Pixel's order.
template <TArithmeticFilterType Type, class V>
[[gnu::always_inline]] inline void gatherOf(V &acc, const float *const *R, int Side, size_t i)
{
    if constexpr (Type == AF_MIN)
        acc = V{} + 2e32f;
    else
        acc = V{};
    for (int dy = 0; dy < Side; ++dy) {
        const float *row = R[dy] + i;
        for (int dx = 0; dx < Side; ++dx) {
            V p;
            load(p, row + 3 * static_cast<size_t>(dx));
            if constexpr (Type == AF_MIN)
                acc = p < acc ? p : acc;
            else if constexpr (Type == AF_MAX)
                acc = p > acc ? p : acc;
            else
                acc = acc + p;
        }
    }
    if constexpr (Type == AF_MEAN) {
        const double count = static_cast<double>(Side) * Side;
        if constexpr (std::is_same_v<V, float>)
            acc = static_cast<float>(static_cast<double>(acc) / count);
        else
            acc = __builtin_convertvector(__builtin_convertvector(acc, Doubles16) / count, Lanes16);
    }
}

// Below 0 (or NaN) -> 0, above 1 -> 1, as clampNaNLow.
template <class V> [[gnu::always_inline]] inline void clampUnit(V &v)
{
    const V zero{}, one = zero + 1.0f;
    v = v >= zero ? v : zero;
    v = v > one ? one : v;
}

// Side 0 for the min, max and mean of any side; 3 and 5 for the fixed median
// networks, 7 for the median of a larger side through Net.
template <TArithmeticFilterType Type, int Side, class V>
[[gnu::always_inline]] inline void elementsOf(const float *const *R, int side, size_t i, const TExchange *Net,
                                              int Count, float *Out)
{
    V v;
    if constexpr (Type == AF_MEDIAN && Side >= 7)
        networkMedianOf<V>(v, R, side, i, Net, Count);
    else if constexpr (Type == AF_MEDIAN)
        medianOf<Side, V>(v, R, i);
    else
        gatherOf<Type, V>(v, R, side, i);
    clampUnit(v);
    store(Out + i, v);
}

template <TArithmeticFilterType Type, int Side = 0>
[[gnu::always_inline]] inline void rowOf(const float *const *R, int side, size_t n, const TExchange *Net, int Count,
                                         float *Out)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        elementsOf<Type, Side, Lanes16>(R, side, i, Net, Count, Out);
    for (; i < n; ++i)
        elementsOf<Type, Side, float>(R, side, i, Net, Count, Out);
}

// One output row of n elements (the median of a window without NaN or -0).
// Built for processors with AVX-512, with AVX2 and for the rest, and picked
// when the program loads: the same operations on wider registers, the same
// bits.
OI_TARGET_CLONES("avx512f", "avx2", "default")
void vectorRow(TArithmeticFilterType Type, int Side, const float *const *R, size_t n, float *Out)
{
    switch (Type) {
    case AF_MIN: rowOf<AF_MIN>(R, Side, n, nullptr, 0, Out); break;
    case AF_MAX: rowOf<AF_MAX>(R, Side, n, nullptr, 0, Out); break;
    case AF_MEAN: rowOf<AF_MEAN>(R, Side, n, nullptr, 0, Out); break;
    case AF_MEDIAN:
        if (Side == 3) {
            rowOf<AF_MEDIAN, 3>(R, Side, n, nullptr, 0, Out);
        } else if (Side == 5) {
            rowOf<AF_MEDIAN, 5>(R, Side, n, nullptr, 0, Out);
        } else {
            const std::vector<TExchange> &net = medianNetworkOf(Side);
            rowOf<AF_MEDIAN, 7>(R, Side, n, net.data(), static_cast<int>(net.size()), Out);
        }
        break;
    }
}

// The median where the window holds NaN or -0: each channel's taps in
// Pixel's order and the same selection, so the same bits (the padding
// spares the clamps).
void listMedianRow(const float *const *R, int Side, int Pixels, float *Out)
{
    const int n = Side * Side;
    float list[3][TArithmeticFilter::kMaxSide * TArithmeticFilter::kMaxSide];
    for (int x = 0; x < Pixels; ++x) {
        const size_t at = 3 * static_cast<size_t>(x);
        int count = 0;
        for (int dy = 0; dy < Side; ++dy) {
            const float *p = R[dy] + at;
            for (int dx = 0; dx < Side; ++dx, p += 3, ++count) {
                list[0][count] = p[0];
                list[1][count] = p[1];
                list[2][count] = p[2];
            }
        }
        for (int c = 0; c < 3; ++c)
            Out[at + c] = oi::clampNaNLow(middle(list[c], n), 0.0f, 1.0f);
    }
}

} // namespace

TArithmeticFilter::TArithmeticFilter(const TArithmeticFilterParams &Params, const TFImage &Image)
    : FWidth(Image.Width()), FType(Params.FilterType)
{
    const int side = std::clamp(Params.Radius, 1, kMaxSide);
    FHalf = side / 2;
    FRows = oi::filters::imageRows(Image);
    FKinds = oi::filters::TRowKinds(FRows, FWidth);
}

void TArithmeticFilter::Rows(int y0, int y1, int x0, int x1, const oi::inplace::TRowTarget &Target) const
{
    if (y1 <= y0 || x1 <= x0)
        return;
    const int side = 2 * FHalf + 1;
    oi::filters::TRowScratch &scratch = FScratch.local();
    oi::filters::TPaddedRows &pad = scratch.Pad;
    std::vector<float> &buffer = scratch.Out;
    pad.Fill(FRows, FWidth, y0, y1, x0, x1, FHalf, FKinds);
    const size_t n = 3 * static_cast<size_t>(x1 - x0);
    const float *R[kMaxSide];
    for (int y = y0; y < y1; ++y) {
        float *out = Target.Interleaved(y, x0);
        if (!out) {
            buffer.resize(n);
            out = buffer.data();
        }
        for (int dy = 0; dy < side; ++dy)
            R[dy] = pad.Row(y - FHalf + dy);
        // The order a selection gives NaN and the two zeros is not that of
        // min and max: such windows keep the selection.
        if (FType == AF_MEDIAN && pad.WindowHasNaNOrNegativeZero(y))
            listMedianRow(R, side, x1 - x0, out);
        else
            vectorRow(FType, side, R, n, out);
        if (out == buffer.data())
            Target.Store(y, x0, x1, out);
    }
}

TRGB96Pixel TArithmeticFilter::Pixel(int x, int y) const
{
    switch (FType) {
    case AF_MIN: return PixelOf<AF_MIN>(x, y);
    case AF_MAX: return PixelOf<AF_MAX>(x, y);
    case AF_MEDIAN: return PixelOf<AF_MEDIAN>(x, y);
    case AF_MEAN: break;
    }
    return PixelOf<AF_MEAN>(x, y);
}

template <TArithmeticFilterType Type> TRGB96Pixel TArithmeticFilter::PixelOf(int x, int y) const
{
    const int h = FHalf;
    const int lastRow = static_cast<int>(FRows.size()) - 1;
    const int lastCol = FWidth - 1;
    float mn[3] = {2e32f, 2e32f, 2e32f};
    float mx[3] = {0.0f, 0.0f, 0.0f};
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float list[3][kMaxSide * kMaxSide];
    int count = 0;
    for (int dy = -h; dy <= h; ++dy) {
        const float *row = FRows[static_cast<size_t>(std::clamp(y + dy, 0, lastRow))];
        for (int dx = -h; dx <= h; ++dx) {
            const float *p = row + 3 * static_cast<size_t>(std::clamp(x + dx, 0, lastCol));
            for (int c = 0; c < 3; ++c) {
                if constexpr (Type == AF_MIN) {
                    if (p[c] < mn[c])
                        mn[c] = p[c];
                } else if constexpr (Type == AF_MAX) {
                    if (p[c] > mx[c])
                        mx[c] = p[c];
                } else if constexpr (Type == AF_MEAN) {
                    sum[c] = sum[c] + p[c];
                } else {
                    list[c][count] = p[c];
                }
            }
            ++count;
        }
    }
    float out[3];
    for (int c = 0; c < 3; ++c) {
        if constexpr (Type == AF_MIN)
            out[c] = mn[c];
        else if constexpr (Type == AF_MAX)
            out[c] = mx[c];
        else if constexpr (Type == AF_MEAN)
            out[c] = static_cast<float>(static_cast<double>(sum[c]) / count);
        else
            out[c] = middle(list[c], count);
        out[c] = oi::clampNaNLow(out[c], 0.0f, 1.0f);
    }
    return TRGB96Pixel{out[0], out[1], out[2]};
}

TArithmeticFilterThread::TArithmeticFilterThread()
    : TFilterToolWorker(oi::inplace::TInPlaceSetup{"Arithmetic Filter Thread", "Arithmetic Filter",
                                                   oi::WM_ARITHMETIC_FILTER_DONE, 100, nullptr, true, true, 64})
{
}

TArithmeticFilterThread::~TArithmeticFilterThread()
{
    Shutdown(-1);
}

std::optional<int> TArithmeticFilterThread::ProgressAfterRow(int y, int Height) const
{
    return oi::inplace::progress::atRows(y, Height, 1);
}
