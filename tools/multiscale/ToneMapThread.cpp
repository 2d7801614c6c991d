#include "tools/multiscale/ToneMapThread.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "platform/TargetClones.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tonemap {

float Luminance(float r, float g, float b)
{
    return static_cast<float>(0.2125 * r + 0.7154 * g + 0.0721 * b);
}

void TStatisticsAccumulator::AddRow(const float *Rgb, int Count)
{
    for (int i = 0; i < Count; ++i, Rgb += 3) {
        const float r = Rgb[0], g = Rgb[1], b = Rgb[2];
        // One non-finite value would make every mean, and so every output, NaN.
        if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b))
            continue;
        const float l = Luminance(r, g, b);
        if (l < m_min)
            m_min = l;
        if (l > m_max)
            m_max = l;
        m_r += r;
        m_g += g;
        m_b += b;
        m_l += l;
        ++m_count;
    }
}

void TStatisticsAccumulator::Add(const TStatisticsAccumulator &o)
{
    m_r += o.m_r;
    m_g += o.m_g;
    m_b += o.m_b;
    m_l += o.m_l;
    m_count += o.m_count;
    m_min = std::min(m_min, o.m_min);
    m_max = std::max(m_max, o.m_max);
}

tonemap::TStatistics TStatisticsAccumulator::Result() const
{
    tonemap::TStatistics s;
    s.MinLum = m_min;
    s.MaxLum = m_max;
    s.Count = m_count;
    if (m_count == 0)
        return s;
    const double n = static_cast<double>(m_count);
    // Summed in double, each sum stored as Single before the division.
    const auto mean = [n](double sum) { return static_cast<float>(static_cast<float>(sum) / n); };
    s.ChannelAverage = TRGB96Pixel{mean(m_r), mean(m_g), mean(m_b)};
    if (static_cast<float>(m_l) > 0.0f) {
        s.AvLum = mean(m_l);
        s.LogAvLum = static_cast<float>(std::log(static_cast<double>(s.AvLum)));
    }
    return s;
}

tonemap::TStatistics Statistics(const TFImage &Image)
{
    if (!Image.HasPixels())
        return tonemap::TStatistics{};
    const int W = Image.Width();
    // Rows summed in parallel, each row's sums in double; the totals do not
    // depend on how the rows were split beyond the last bits of a double.
    const TStatisticsAccumulator all = tbb::parallel_reduce(
        tbb::blocked_range<int>(0, Image.Height(), 16), TStatisticsAccumulator{},
        [&](const tbb::blocked_range<int> &r, TStatisticsAccumulator acc) {
            for (int y = r.begin(); y < r.end(); ++y)
                acc.AddRow(Image.GetScanLine(y), W);
            return acc;
        },
        [](TStatisticsAccumulator a, const TStatisticsAccumulator &b) {
            a.Add(b);
            return a;
        });
    return all.Result();
}

float AutomaticExponent(const tonemap::TStatistics &s)
{
    const double lnMax = std::log(static_cast<double>(s.MaxLum));
    double r = (lnMax - s.LogAvLum) / (lnMax - std::log(static_cast<double>(s.MinLum)));
    // A black pixel (ln 0 = -Inf) gives 0 here by itself; no maximum, a
    // uniform image or a negative luminance leave r without a value, and
    // rounding on a near-uniform image can push it just below 0, where
    // r^1.4 would be NaN.
    if (!std::isfinite(r))
        r = 0.0;
    r = std::clamp(r, 0.0, 1.0);
    return static_cast<float>(0.3 + 0.7 * std::pow(r, 1.4));
}

TOperator MakeOperator(const TToneMapParams &p, const tonemap::TStatistics &s)
{
    TOperator op;
    // A typed Intensity far below 0 overflows Single: f is then +Inf, and the
    // operator gives black.
    const double f = std::exp(-static_cast<double>(p.Intensity));
    op.F = f > std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity() : static_cast<float>(f);
    op.M = p.Contrast != 0.0f ? p.Contrast : AutomaticExponent(s);
    op.Chromatic = p.Chromatic;
    op.Light = p.Light;
    op.ChannelAverage = s.ChannelAverage;
    op.AvLum = s.AvLum;
    return op;
}

namespace {

// The per-pixel rule, four pixels at a time in double precision, each step
// rounded to Single where the rule stores a Single:
//   local  = Single(chroma C + (1 - chroma) L)
//   Ia     = Single(Light local + (1 - Light) global)
//   fIa    = Single(f Ia)
//   p      = Single(fIa^m)
//   out    = Single(C / (C + p)), NaN -> 0, limited to 0..1; C <= 0 or NaN -> 0.
// fIa^m is 2^(m log2 fIa) from polynomials good to about 1e-13 relative
// (the Single it is rounded to differs from the library pow's by at most one
// unit in the last place, which moves the output by less than 2e-8); zero,
// negative, infinite and NaN bases and exponents beyond +-1000 take std::pow.
// Rows take this path when |m| > 2; channel8 below serves the rest.
// File-local helpers, always inlined. None takes or returns a 32-byte
// vector by value: they are compiled for the baseline machine and called
// from the avx2 clones too, and a vector passed by value between the two
// would change the calling convention (clang refuses it). Constants are
// scalars, which the vector operators broadcast.
using v4d = double __attribute__((vector_size(32)));
using v4u = uint64_t __attribute__((vector_size(32)));
using v4l = int64_t __attribute__((vector_size(32)));
using v4f = float __attribute__((vector_size(16)));

// The rule's last step on a vector of outputs: NaN -> 0, limited to 0..1,
// 0 where the pixel's C was not positive.
template <class V, class M>
[[gnu::always_inline]] inline void limitOutput(V &out, const M &positive)
{
    const V zero{}, one = zero + 1.0f;
    out = out != out ? zero : out; // NaN
    out = one < out ? one : out;
    out = out < zero ? zero : out;
    out = positive ? out : zero;
}

// 1.5 x 2^52: adding it to a double below 2^51 in magnitude leaves that
// value's nearest integer (halves to even) in the low bits of the sum.
constexpr double kShift = 6755399441055744.0;
constexpr uint64_t kShiftBits = 0x4338000000000000ULL;

// log2 x for positive, finite, normal x: x = m 2^e with m in [sqrt 1/2,
// sqrt 2), ln m = 2 atanh s, s = (m - 1) / (m + 1), |s| < 0.172, by its series
// to s^13 (the next term is below 2e-11), evaluated in pairs of terms to keep
// the chain of dependent steps short.
[[gnu::always_inline]] inline void log2Positive(const v4d &x, v4d &result)
{
    const v4u bits = (v4u)(x);
    v4u e = ((bits >> 52) & 0x7ffULL) - 1023ULL;
    const v4u mbits = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
    v4d m = (v4d)(mbits);
    const auto big = m > 1.4142135623730951;
    m = big ? m * 0.5 : m;
    e = e - (v4u)(big); // the mask is -1 where m was halved
    const v4d s = (m - 1.0) / (m + 1.0);
    const v4d s2 = s * s;
    const v4d s4 = s2 * s2;
    const v4d s8 = s4 * s4;
    // 1 + s2/3 + s4/5 + ... + s12/13
    const v4d a = 1.0 + s2 * (1.0 / 3.0);
    const v4d b = (1.0 / 5.0) + s2 * (1.0 / 7.0);
    const v4d c = (1.0 / 9.0) + s2 * (1.0 / 11.0);
    const v4d poly = (a + s4 * b) + s8 * (c + s4 * (1.0 / 13.0));
    const v4d lnm = 2.0 * s * poly;
    const v4u ebits = e + kShiftBits;
    const v4d ed = (v4d)(ebits) - kShift; // e exactly
    result = ed + lnm * 1.4426950408889634; // 1 / ln 2
}

// 2^y for |y| <= 1000: y = n + f, |f| <= 1/2, 2^f = e^(f ln 2) by its Taylor
// series to the 10th power (the next term is below 2e-12), in pairs as above,
// n added to the exponent.
[[gnu::always_inline]] inline void exp2Bounded(const v4d &y, v4d &result)
{
    const v4d t = y + kShift;
    const v4u n = (v4u)(t) - kShiftBits;
    const v4d f = (y - (t - kShift)) * 0.6931471805599453;
    const v4d f2 = f * f;
    const v4d f4 = f2 * f2;
    const v4d f8 = f4 * f4;
    const v4d a = 1.0 + f;
    const v4d b = (1.0 / 2.0) + f * (1.0 / 6.0);
    const v4d c = (1.0 / 24.0) + f * (1.0 / 120.0);
    const v4d d = (1.0 / 720.0) + f * (1.0 / 5040.0);
    const v4d g = (1.0 / 40320.0) + f * (1.0 / 362880.0);
    const v4d p = ((a + f2 * b) + f4 * (c + f2 * d)) + f8 * (g + f2 * (1.0 / 3628800.0));
    const v4u bits = (v4u)(p) + (n << 52);
    result = (v4d)(bits);
}

// Single to double and back, four lanes.
#define OI_WIDE4(v) __builtin_convertvector(v, v4d)
#define OI_NARROW4(v) __builtin_convertvector(v, v4f)

// What the rule takes from the operator, in the form it uses.
struct TRowConstants
{
    double Chroma, OneMinusChroma, Light, F, M;
    double GlobalTerm[3]; // (1 - Light) x Single(chroma avg + (1 - chroma) AvLum) per channel
    // m as a Single, and split into MHi, its first 12 significant bits (so
    // that MHi times a binary exponent is exact in Single), and MLo = m - MHi.
    float MF, MHi, MLo;
};

// One channel of four pixels.
[[gnu::always_inline]] inline v4f channel4(const TRowConstants &k, int ch, v4f c, v4f l)
{
    const v4d cd = OI_WIDE4(c);
    const v4f local = OI_NARROW4(k.Chroma * cd + k.OneMinusChroma * OI_WIDE4(l));
    const v4f ia = OI_NARROW4(k.Light * OI_WIDE4(local) + k.GlobalTerm[ch]);
    const v4d fia = OI_WIDE4(OI_NARROW4(k.F * OI_WIDE4(ia)));
    v4d log2Fia;
    log2Positive(fia, log2Fia);
    const v4d y = k.M * log2Fia;
    const auto positive = c > 0.0f;
    // Lanes outside the polynomials' range: a base that is not a positive
    // finite number, or a power beyond +-1000 (also NaN).
    const auto inRange = (fia > 0.0) & (fia <= 3.5e38) & (y >= -1000.0) & (y <= 1000.0);
    const v4d zero{};
    v4d pd;
    exp2Bounded(inRange ? y : zero, pd);
    // Any lane positive but out of range (both masks are 0 or -1 a lane).
    const auto outside = __builtin_convertvector(positive, v4l) & ~inRange;
    uint64_t w[4];
    std::memcpy(w, &outside, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) != 0)
        for (int i = 0; i < 4; ++i)
            if (positive[i] != 0 && inRange[i] == 0)
                pd[i] = std::pow(fia[i], k.M);
    const v4d p = OI_WIDE4(OI_NARROW4(pd));
    v4f out = OI_NARROW4(cd / (cd + p));
    limitOutput(out, positive);
    return out;
}

// Pixels 4 Blocks long from In to Out (the same memory or apart).
OI_TARGET_CLONES("avx2", "default")
void pixelBlocks(const TRowConstants &k, const float *In, float *Out, size_t Blocks)
{
    for (size_t b = 0; b < Blocks; ++b, In += 12, Out += 12) {
        const v4f r{In[0], In[3], In[6], In[9]};
        const v4f g{In[1], In[4], In[7], In[10]};
        const v4f bl{In[2], In[5], In[8], In[11]};
        // L = Single(0.2125 R + 0.7154 G + 0.0721 B), as Luminance.
        const v4f l = OI_NARROW4(0.2125 * OI_WIDE4(r) + 0.7154 * OI_WIDE4(g) + 0.0721 * OI_WIDE4(bl));
        const v4f o[3] = {channel4(k, 0, r, l), channel4(k, 1, g, l), channel4(k, 2, bl, l)};
        for (int i = 0; i < 4; ++i)
            for (int ch = 0; ch < 3; ++ch)
                Out[3 * i + ch] = o[ch][i];
    }
}

#undef OI_WIDE4
#undef OI_NARROW4

// The rule eight pixels a step with fIa^m in Single: the steps up to fIa
// and the last quotient exactly as channel4 (in double, rounded where the
// rule stores a Single), the power as 2^(m log2 fIa) in Single arithmetic.
// m log2 fIa = MHi e + (MLo e + m log2 mant) keeps the large part exact, so
// the power is good to about 5e-7 relative and the output, C / (C + p),
// moves by less than 1.5e-7. For |m| <= 2 only (the automatic exponent is
// 0.3..1); a base that is not a normal positive Single, or a power outside
// the normal Singles, takes the library pow in double as the rule says.
using f8 = float __attribute__((vector_size(32)));
using i8 = int32_t __attribute__((vector_size(32)));
using u8 = uint32_t __attribute__((vector_size(32)));
using d8 = double __attribute__((vector_size(64)));

// Single to double and back, eight lanes.
#define OI_WIDE8(v) __builtin_convertvector(v, d8)
#define OI_NARROW8(v) __builtin_convertvector(v, f8)

// 1.5 x 2^23: adding it to and taking it from |v| < 2^22 leaves v's nearest
// integer (halves to even), exactly.
constexpr float kShift8 = 12582912.0f;

[[gnu::always_inline]] inline void channel8(const TRowConstants &k, int ch, const f8 &c, const f8 &l, f8 &out)
{
    const d8 cd = OI_WIDE8(c);
    const f8 local = OI_NARROW8(k.Chroma * cd + k.OneMinusChroma * OI_WIDE8(l));
    const f8 ia = OI_NARROW8(k.Light * OI_WIDE8(local) + k.GlobalTerm[ch]);
    const f8 fia = OI_NARROW8(k.F * OI_WIDE8(ia));
    // log2 fIa = e + log2 mant, mant in [sqrt 1/2, sqrt 2); log2 mant from
    // ln mant = 2 atanh s, s = (mant - 1) / (mant + 1), |s| < 0.172, to s^9.
    const i8 bits = (i8)(fia);
    i8 e = ((bits >> 23) & 0xff) - 127;
    f8 mant = (f8)((bits & 0x007fffff) | 0x3f800000);
    const i8 big = mant > 1.41421356f;
    mant = big ? mant * 0.5f : mant;
    e = e - big; // the mask is -1 where mant was halved
    const f8 s = (mant - 1.0f) / (mant + 1.0f);
    const f8 s2 = s * s, s4 = s2 * s2;
    const f8 series = (1.0f + s2 * (1.0f / 3.0f)) + s4 * (((1.0f / 5.0f) + s2 * (1.0f / 7.0f)) + s4 * (1.0f / 9.0f));
    const f8 log2Mant = s * series * 2.8853900817779268f; // 2 / ln 2
    const f8 ef = __builtin_convertvector(e, f8);
    const f8 a = k.MHi * ef; // exact
    const f8 na = (a + kShift8) - kShift8;
    const f8 t = (a - na) + (k.MLo * ef + k.MF * log2Mant);
    const f8 nt = (t + kShift8) - kShift8;
    const f8 x = (t - nt) * 0.69314718f; // (t - nt) exactly, |t - nt| <= 1/2
    const f8 x2 = x * x, x4 = x2 * x2;
    const f8 two = ((1.0f + x) + x2 * ((1.0f / 2.0f) + x * (1.0f / 6.0f))) +
                   x4 * (((1.0f / 24.0f) + x * (1.0f / 120.0f)) + x2 * ((1.0f / 720.0f) + x * (1.0f / 5040.0f)));
    const i8 n = __builtin_convertvector(na + nt, i8);
    // In unsigned arithmetic: lanes out of range wrap (and are replaced below).
    f8 p = (f8)((u8)(two) + ((u8)(n) << 23));
    const i8 positive = c > 0.0f;
    // A normal positive finite base and a power that stays a normal Single.
    const i8 inRange = (bits >= 0x00800000) & (bits < 0x7f800000) & (n >= -125) & (n <= 127);
    const i8 outside = positive & ~inRange;
    int any = 0;
    for (int i = 0; i < 8; ++i)
        any |= outside[i];
    if (any != 0)
        for (int i = 0; i < 8; ++i)
            if (outside[i] != 0)
                p[i] = static_cast<float>(std::pow(static_cast<double>(fia[i]), k.M));
    out = OI_NARROW8(cd / (cd + OI_WIDE8(p)));
    limitOutput(out, positive);
}

// Pixels 8 Blocks long from In to Out (the same memory or apart).
OI_TARGET_CLONES("avx2", "default")
void pixelBlocks8(const TRowConstants &k, const float *In, float *Out, size_t Blocks)
{
    for (size_t b = 0; b < Blocks; ++b, In += 24, Out += 24) {
        f8 r, g, bl;
        for (int i = 0; i < 8; ++i) {
            r[i] = In[3 * i];
            g[i] = In[3 * i + 1];
            bl[i] = In[3 * i + 2];
        }
        const f8 l = OI_NARROW8(0.2125 * OI_WIDE8(r) + 0.7154 * OI_WIDE8(g) + 0.0721 * OI_WIDE8(bl));
        f8 o[3];
        channel8(k, 0, r, l, o[0]);
        channel8(k, 1, g, l, o[1]);
        channel8(k, 2, bl, l, o[2]);
        for (int i = 0; i < 8; ++i)
            for (int ch = 0; ch < 3; ++ch)
                Out[3 * i + ch] = o[ch][i];
    }
}

#undef OI_WIDE8
#undef OI_NARROW8

TRowConstants constantsOf(const TOperator &op)
{
    TRowConstants k{};
    k.Chroma = op.Chromatic;
    k.OneMinusChroma = 1.0 - k.Chroma;
    k.Light = op.Light;
    k.F = op.F;
    k.M = op.M;
    k.MF = op.M;
    uint32_t bits = 0;
    std::memcpy(&bits, &k.MF, sizeof bits);
    bits &= 0xfffff000u;
    std::memcpy(&k.MHi, &bits, sizeof bits);
    k.MLo = k.MF - k.MHi; // exact
    const float avg[3] = {op.ChannelAverage.Red, op.ChannelAverage.Green, op.ChannelAverage.Blue};
    for (int ch = 0; ch < 3; ++ch) {
        const float global = static_cast<float>(k.Chroma * avg[ch] + k.OneMinusChroma * op.AvLum);
        k.GlobalTerm[ch] = (1.0 - k.Light) * global;
    }
    return k;
}

} // namespace

void PixelRow(const TOperator &op, const float *In, float *Out, int Count)
{
    if (Count <= 0)
        return;
    const TRowConstants k = constantsOf(op);
    // The Single power where m allows it (always, from the dialog), else
    // the power in double.
    const bool single = std::fabs(op.M) <= 2.0f;
    const int lanes = single ? 8 : 4;
    const auto blocksOf = [&](const float *from, float *to, size_t n) {
        if (single)
            pixelBlocks8(k, from, to, n);
        else
            pixelBlocks(k, from, to, n);
    };
    const size_t blocks = static_cast<size_t>(Count) / lanes;
    blocksOf(In, Out, blocks);
    // The last pixels through a block of their own, so every pixel takes the
    // same arithmetic.
    const size_t done = 3 * lanes * blocks, rest = 3 * static_cast<size_t>(Count) - done;
    if (rest > 0) {
        float tail[24] = {};
        std::copy(In + done, In + done + rest, tail);
        blocksOf(tail, tail, 1);
        std::copy(tail, tail + rest, Out + done);
    }
}

TRGB96Pixel Pixel(const TOperator &op, const TRGB96Pixel &in)
{
    const float i[3] = {in.Red, in.Green, in.Blue};
    float o[3];
    PixelRow(op, i, o, 1);
    return TRGB96Pixel{o[0], o[1], o[2]};
}

} // namespace tonemap

TToneMapThread::TToneMapThread()
    : TPointToolWorker({"Tone Mapping Thread", "Tone Mapping", oi::WM_TONE_MAP_DONE, 250})
{
}

TToneMapThread::~TToneMapThread() { Shutdown(-1); }

void TToneMapThread::ComputeRow(int y, int x0, int x1, float *Out) const
{
    tonemap::PixelRow(FOperator, Image()->GetScanLine(y) + 3 * static_cast<size_t>(x0), Out, x1 - x0);
}

bool TToneMapThread::PrepareOnce()
{
    if (Image())
        FStats = tonemap::Statistics(*Image());
    return true;
}

void TToneMapThread::PrepareRun(oi::inplace::TRunKind)
{
    FOperator = tonemap::MakeOperator(Params(), FStats);
}
