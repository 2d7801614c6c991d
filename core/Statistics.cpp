#include "core/Statistics.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "platform/Rounding.h"
#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

constexpr float kStartMin = 2.0E32f;

void logFailure()
{
    LogMessage(QStringLiteral("Failed to calculate statistics for image."));
}

// 64-bit counts of 256 levels for the three channels.
using Counts = std::array<std::array<int64_t, 3>, 256>;

void storeCounts(const Counts &counts, TImageStatistics &s)
{
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            s.Bins[i][c] = static_cast<float>(counts[i][c]);
}

void resetForHistogram(TImageStatistics &s)
{
    for (auto &b : s.Bins)
        b[0] = b[1] = b[2] = 0.0f;
    s.RedMin = s.GreenMin = s.BlueMin = kStartMin;
    s.RedMax = s.GreenMax = s.BlueMax = 0;
    s.RedMean = s.BlueMean = s.GreenMean = 0;
}

const float *rowOf(const TFImage &image, int y)
{
    const float *row = image.GetScanLine(y);
    if (!row)
        throw std::runtime_error("image row missing");
    return row;
}

// Per-row partial results, combined in row order so that the sums do not
// depend on how the rows were spread over the pool (results are the same on
// every run). Sums in double (a float running sum drifts by percent over a
// large image), counts in 64-bit integers (a float count stops at 2^24).
struct RowSums
{
    double sum[3] = {0, 0, 0};
    float min[3] = {kStartMin, kStartMin, kStartMin};
    float max[3] = {0, 0, 0};
};

} // namespace

void CalculateImageStatistics(const TFImage &Image, TImageStatistics &Statistics)
{
    TImageStatistics &s = Statistics;
    s.RedMin = s.GreenMin = s.BlueMin = kStartMin;
    s.RedMax = s.GreenMax = s.BlueMax = 0;
    s.RedMean = s.BlueMean = s.GreenMean = 0;
    try {
        const int w = Image.Width();
        const int h = Image.Height();
        const int64_t count = static_cast<int64_t>(std::max(w, 0)) * std::max(h, 0);
        std::vector<RowSums> rows(static_cast<size_t>(std::max(h, 0)));
        tbb::parallel_for(tbb::blocked_range<int>(0, std::max(h, 0)), [&](const tbb::blocked_range<int> &r) {
            for (int y = r.begin(); y != r.end(); ++y) {
                const float *p = rowOf(Image, y);
                RowSums &rs = rows[y];
                for (int x = 0; x < w; ++x, p += 3) {
                    for (int c = 0; c < 3; ++c) {
                        const float v = p[c];
                        if (v > rs.max[c])
                            rs.max[c] = v;
                        if (v < rs.min[c])
                            rs.min[c] = v;
                        rs.sum[c] += v;
                    }
                }
            }
        });
        double sum[3] = {0, 0, 0};
        float mn[3] = {kStartMin, kStartMin, kStartMin};
        float mx[3] = {0, 0, 0};
        for (const RowSums &rs : rows)
            for (int c = 0; c < 3; ++c) {
                sum[c] += rs.sum[c];
                mn[c] = std::min(mn[c], rs.min[c]);
                mx[c] = std::max(mx[c], rs.max[c]);
            }
        s.RedMin = mn[0];
        s.GreenMin = mn[1];
        s.BlueMin = mn[2];
        s.RedMax = mx[0];
        s.GreenMax = mx[1];
        s.BlueMax = mx[2];
        // 0 / 0 gives NaN for an empty image.
        const double n = static_cast<double>(count);
        s.RedMean = static_cast<float>(sum[0] / n);
        s.GreenMean = static_cast<float>(sum[1] / n);
        s.BlueMean = static_cast<float>(sum[2] / n);

        // Second pass: squared deviations from the stored means.
        const double mean[3] = {s.RedMean, s.GreenMean, s.BlueMean};
        std::vector<std::array<double, 3>> dev(rows.size(), {0, 0, 0});
        tbb::parallel_for(tbb::blocked_range<int>(0, std::max(h, 0)), [&](const tbb::blocked_range<int> &r) {
            for (int y = r.begin(); y != r.end(); ++y) {
                const float *p = rowOf(Image, y);
                auto &d = dev[y];
                for (int x = 0; x < w; ++x, p += 3)
                    for (int c = 0; c < 3; ++c) {
                        const double e = static_cast<double>(p[c]) - mean[c];
                        d[c] += e * e;
                    }
            }
        });
        double sq[3] = {0, 0, 0};
        for (const auto &d : dev)
            for (int c = 0; c < 3; ++c)
                sq[c] += d[c];
        s.RedStdDev = static_cast<float>(std::sqrt(sq[0] / n));
        s.GreenStdDev = static_cast<float>(std::sqrt(sq[1] / n));
        s.BlueStdDev = static_cast<float>(std::sqrt(sq[2] / n));
    } catch (...) {
        logFailure();
    }
}

void CalculateImageHistogram(const TFImage &Image, TImageStatistics &Statistics)
{
    resetForHistogram(Statistics);
    try {
        const int w = Image.Width();
        const int h = Image.Height();
        tbb::combinable<Counts> partial([] { return Counts{}; });
        tbb::parallel_for(tbb::blocked_range<int>(0, std::max(h, 0)), [&](const tbb::blocked_range<int> &r) {
            Counts &counts = partial.local();
            for (int y = r.begin(); y != r.end(); ++y) {
                const float *p = rowOf(Image, y);
                for (int x = 0; x < w; ++x, p += 3)
                    for (int c = 0; c < 3; ++c) {
                        // The product in double, rounded to Single, then to
                        // the nearest level (halves to even); NaN and levels
                        // below 0 count in bin 0, above 255 in bin 255.
                        const float level = static_cast<float>(static_cast<double>(p[c]) * 255.0);
                        ++counts[oi::levelToByte(level)][c];
                    }
            }
        });
        Counts total{};
        partial.combine_each([&](const Counts &c) {
            for (int i = 0; i < 256; ++i)
                for (int k = 0; k < 3; ++k)
                    total[i][k] += c[i][k];
        });
        storeCounts(total, Statistics);
    } catch (...) {
        logFailure();
    }
}

void CalculateBitmapHistogram(const oi::Bitmap24 &Bitmap, TImageStatistics &Statistics)
{
    resetForHistogram(Statistics);
    try {
        Counts counts{};
        {
            auto lock = Bitmap.lock();
            for (int y = 0; y < Bitmap.height(); ++y) {
                const uint8_t *p = Bitmap.scanLine(y);
                for (int x = 0; x < Bitmap.width(); ++x, p += 3) {
                    ++counts[p[2]][0];
                    ++counts[p[1]][1];
                    ++counts[p[0]][2];
                }
            }
        }
        storeCounts(counts, Statistics);
        int64_t most[3] = {0, 0, 0};
        for (const auto &bin : counts)
            for (int c = 0; c < 3; ++c)
                most[c] = std::max(most[c], bin[c]);
        Statistics.RedMax = static_cast<float>(most[0]);
        Statistics.GreenMax = static_cast<float>(most[1]);
        Statistics.BlueMax = static_cast<float>(most[2]);
    } catch (...) {
        logFailure();
    }
}
