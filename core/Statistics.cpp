#include "core/Statistics.h"

#include "core/FImage.h"
#include "core/Logging.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kNoMinimum = 2.0E32f;

void failed() { LogMessage(QStringLiteral("Failed to calculate statistics for image.")); }

// Level of a channel value: Round(v x 255) with the product rounded to single
// precision first; NaN and values beyond the ends fall into the end levels.
int levelOf(float v)
{
    const float scaled = static_cast<float>(static_cast<double>(v) * 255.0);
    return static_cast<int>(oi::levelToByte(scaled));
}

} // namespace

void CalculateImageStatistics(const TFImage &Image, TImageStatistics &S)
{
    try {
        S.RedMin = S.GreenMin = S.BlueMin = kNoMinimum;
        S.RedMax = S.GreenMax = S.BlueMax = 0.0f;
        S.RedMean = S.GreenMean = S.BlueMean = 0.0f;
        const int w = Image.Width();
        const int h = Image.Height();
        // Whole-image sums in double precision.
        double sum[3] = {0, 0, 0};
        float *mins[3] = {&S.RedMin, &S.GreenMin, &S.BlueMin};
        float *maxs[3] = {&S.RedMax, &S.GreenMax, &S.BlueMax};
        for (int y = 0; y < h; ++y) {
            const float *row = Image.GetScanLine(y);
            if (!row)
                continue;
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const float v = row[3 * x + c];
                    if (v > *maxs[c])
                        *maxs[c] = v;
                    if (v < *mins[c])
                        *mins[c] = v;
                    sum[c] += v;
                }
            }
        }
        const double count = static_cast<double>(static_cast<int64_t>(w) * h);
        const double mean[3] = {sum[0] / count, sum[1] / count, sum[2] / count};
        S.RedMean = static_cast<float>(mean[0]);
        S.GreenMean = static_cast<float>(mean[1]);
        S.BlueMean = static_cast<float>(mean[2]);

        double squares[3] = {0, 0, 0};
        for (int y = 0; y < h; ++y) {
            const float *row = Image.GetScanLine(y);
            if (!row)
                continue;
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double d = static_cast<double>(row[3 * x + c]) - mean[c];
                    squares[c] += d * d;
                }
        }
        S.RedStdDev = static_cast<float>(std::sqrt(squares[0] / count));
        S.GreenStdDev = static_cast<float>(std::sqrt(squares[1] / count));
        S.BlueStdDev = static_cast<float>(std::sqrt(squares[2] / count));
    } catch (...) {
        failed();
    }
}

void CalculateImageHistogram(const TFImage &Image, TImageStatistics &S)
{
    try {
        std::memset(S.Bins, 0, sizeof(S.Bins));
        S.RedMin = S.GreenMin = S.BlueMin = kNoMinimum;
        S.RedMax = S.GreenMax = S.BlueMax = 0.0f;
        S.RedMean = S.GreenMean = S.BlueMean = 0.0f;
        // Counted in integers: a float count stops growing at 2^24.
        std::vector<uint64_t> counts(256 * 3, 0);
        const int w = Image.Width();
        for (int y = 0; y < Image.Height(); ++y) {
            const float *row = Image.GetScanLine(y);
            if (!row)
                continue;
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    ++counts[levelOf(row[3 * x + c]) * 3 + c];
        }
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                S.Bins[i][c] = static_cast<float>(counts[i * 3 + c]);
    } catch (...) {
        failed();
    }
}

void CalculateBitmapHistogram(const oi::Bitmap24 &Bitmap, TImageStatistics &S)
{
    try {
        std::memset(S.Bins, 0, sizeof(S.Bins));
        S.RedMin = S.GreenMin = S.BlueMin = kNoMinimum;
        S.RedMean = S.GreenMean = S.BlueMean = 0.0f;
        std::vector<uint64_t> counts(256 * 3, 0);
        {
            auto lock = Bitmap.lock();
            for (int y = 0; y < Bitmap.height(); ++y) {
                const uint8_t *p = Bitmap.scanLine(y);
                for (int x = 0; x < Bitmap.width(); ++x, p += 3) {
                    ++counts[p[2] * 3 + 0];
                    ++counts[p[1] * 3 + 1];
                    ++counts[p[0] * 3 + 2];
                }
            }
        }
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                S.Bins[i][c] = static_cast<float>(counts[i * 3 + c]);
        float *maxs[3] = {&S.RedMax, &S.GreenMax, &S.BlueMax};
        for (int c = 0; c < 3; ++c) {
            float m = 0.0f;
            for (int i = 0; i < 256; ++i)
                m = std::max(m, S.Bins[i][c]);
            *maxs[c] = m;
        }
    } catch (...) {
        failed();
    }
}
