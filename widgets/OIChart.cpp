#include "widgets/OIChart.h"

#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>
#include <vector>

void SortSingles(float *Values, int First, int Last)
{
    // Quicksort around the middle element; a NaN never compares, so the
    // scans are bounded by the range ends.
    while (First < Last) {
        int i = First;
        int j = Last;
        const float pivot = Values[First + (Last - First) / 2];
        while (i <= j) {
            while (i <= Last && Values[i] < pivot)
                ++i;
            while (j >= First && Values[j] > pivot)
                --j;
            if (i <= j) {
                std::swap(Values[i], Values[j]);
                ++i;
                --j;
            }
        }
        // Recurse into the smaller part, loop over the larger one.
        if (j - First < Last - i) {
            if (First < j)
                SortSingles(Values, First, j);
            First = i;
        } else {
            if (i < Last)
                SortSingles(Values, i, Last);
            Last = j;
        }
    }
}

oi::Bitmap24Ptr RenderHistogramChartBins(const float (*Bins)[3], int Channel, const QColor &Background,
                                         int ScaleStep, TOIChartStyle Style)
{
    constexpr int W = OIChartWidth;
    constexpr int H = OIChartHeight;
    oi::Bitmap24Ptr result = oi::Bitmap24::create(W, H);
    if (!result)
        return result;
    const uint8_t bgR = static_cast<uint8_t>(Background.red());
    const uint8_t bgG = static_cast<uint8_t>(Background.green());
    const uint8_t bgB = static_cast<uint8_t>(Background.blue());
    result->fill(bgR, bgG, bgB);
    if (!Bins)
        return result;

    // One scale for all three channels: the mean of their (step + 1)-th
    // highest counts fills the height.
    const int step = std::clamp(ScaleStep, 0, W - 1);
    float sorted[3][W];
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < W; ++i)
            sorted[c][i] = Bins[i][c];
        SortSingles(sorted[c], 0, W - 1);
    }
    const double reference =
        (static_cast<double>(sorted[0][W - 1 - step]) + sorted[1][W - 1 - step] + sorted[2][W - 1 - step]) / 3.0;
    if (!(reference > 0.0) || !std::isfinite(reference))
        return result; // nothing to scale to: the background alone
    const double scale = H / reference;

    // Level of each channel's picture at each pixel: 0, 200 (bar top) or 255.
    std::vector<uint8_t> level(3 * W * H, 0);
    auto at = [&](int c, int x, int y) -> uint8_t & { return level[(static_cast<size_t>(c) * H + y) * W + x]; };
    for (int c = 0; c < 3; ++c) {
        if (Channel != 0 && Channel != c + 1)
            continue;
        for (int x = 0; x < W; ++x) {
            const int64_t h = oi::roundHalfEven(static_cast<double>(Bins[x][c]) * scale);
            const int64_t y = std::max<int64_t>(0, H - h);
            const int top = static_cast<int>(std::min<int64_t>(y + 1, H));
            for (int r = top; r < H; ++r)
                at(c, x, r) = 255;
            if (top < H) // a count that rounds to 1 has its top below the picture
                at(c, x, top) = 200;
        }
    }

    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            uint8_t r = at(0, x, y);
            uint8_t g = at(1, x, y);
            uint8_t b = at(2, x, y);
            if (Style == OICS_MIXED) {
                if (r == 0 && g == 0 && b == 0) {
                    r = bgR, g = bgG, b = bgB;
                } else if (r == g && g == b && r != bgR && g != bgG && b != bgB) {
                    r = g = b = 210;
                } else if ((r == 255 && g == 255 && b == 200) || (r == 255 && g == 200 && b == 255)
                           || (r == 200 && g == 255 && b == 255)) {
                    r = g = b = 180;
                }
            } else {
                if (b != 0)
                    r = g = 0;
                if (g != 0)
                    r = 0;
                if (r == 0 && g == 0 && b == 0)
                    r = bgR, g = bgG, b = bgB;
            }
            result->setPixel(x, y, r, g, b);
        }
    }
    return result;
}
