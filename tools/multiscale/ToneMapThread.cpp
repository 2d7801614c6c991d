#include "tools/multiscale/ToneMapThread.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <algorithm>
#include <cmath>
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

float channel(const TOperator &op, float c, float cAvg, float l)
{
    if (!(c > 0.0f))
        return 0.0f; // 0 and negatives give 0 (and NaN, below)
    const double chroma = op.Chromatic;
    const float local = static_cast<float>(chroma * c + (1.0 - chroma) * l);
    const float global = static_cast<float>(chroma * cAvg + (1.0 - chroma) * op.AvLum);
    const float ia = static_cast<float>(op.Light * static_cast<double>(local) + (1.0 - op.Light) * global);
    const float fia = static_cast<float>(static_cast<double>(op.F) * ia);
    const float p = static_cast<float>(std::pow(static_cast<double>(fia), static_cast<double>(op.M)));
    const float out = static_cast<float>(c / (static_cast<double>(c) + p));
    if (std::isnan(out))
        return 0.0f;
    return std::max(std::min(out, 1.0f), 0.0f);
}

} // namespace

TRGB96Pixel Pixel(const TOperator &op, const TRGB96Pixel &in)
{
    const float l = Luminance(in.Red, in.Green, in.Blue);
    return TRGB96Pixel{channel(op, in.Red, op.ChannelAverage.Red, l),
                       channel(op, in.Green, op.ChannelAverage.Green, l),
                       channel(op, in.Blue, op.ChannelAverage.Blue, l)};
}

} // namespace tonemap

TToneMapThread::TToneMapThread()
    : TPointToolWorker({"Tone Mapping Thread", "Tone Mapping", oi::WM_TONE_MAP_DONE, 250})
{
}

TToneMapThread::~TToneMapThread() { Shutdown(-1); }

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
