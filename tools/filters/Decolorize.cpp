/*
 * Turns an image grey in place, with fixed weights or with weights chosen for that image. The
 * conversions share one parallel pixel loop that writes a function's result to all three channels.
 * The adaptive one first samples pairs of points, keeps those whose colours differ enough, scores
 * each candidate triple against them and converts with the best. Sampling reads the same image
 * that is then overwritten, so it has to finish first.
 */
#include "tools/filters/Decolorize.h"
#include "core/FImage.h"
#include "core/ParallelRows.h"
#include "platform/Rounding.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <tbb/parallel_for.h>

namespace {

struct TSamplePoint
{
    int x;
    int y;
};

// Round((k + 0.5) * extent / count), limited to the image.
int gridCoordinate(double k, int extent, int count)
{
    // The clamp matters when the grid is as dense as the image or denser: extent 2, count 4, k = 3
    // gives 1.75, which rounds to 2, one past the last pixel.
    const int64_t v = oi::roundHalfEven((k + 0.5) * extent / count);
    return static_cast<int>(std::clamp<int64_t>(v, 0, extent - 1));
}

// Rows are independent, so they are spread over the pool; the caller still
// waits for the whole image, as a GUI-thread command must.
template <typename Fn>
void forEachPixel(TFImage &Image, Fn fn)
{
    const int w = Image.Width();
    const int grain = oi::rowGrain(3 * static_cast<size_t>(w), 16);
    tbb::parallel_for(tbb::blocked_range<int>(0, Image.Height(), grain), [&](const tbb::blocked_range<int> &r) {
        for (int y = r.begin(); y < r.end(); ++y) {
            float *row = Image.GetScanLine(y);
            if (!row)
                continue;
            for (int x = 0; x < w; ++x, row += 3) {
                const float g = fn(row[0], row[1], row[2]);
                row[0] = row[1] = row[2] = g;
            }
        }
    });
}

} // namespace

void ConvertToGrayMean(TFImage &Image)
{
    forEachPixel(Image, [](float r, float g, float b) { return (r + g + b) * 0.33f; });
}

void ConvertToGrayLuminance(TFImage &Image)
{
    forEachPixel(Image, [](float r, float g, float b) {
        // The double constants make the sum run in double; it is narrowed to float once, at the
        // end.
        return static_cast<float>(0.2126 * r + 0.7152 * g + 0.0722 * b);
    });
}

// Walks all triples of tenths that add up to 1: i is blue, j green and red takes the rest, 11 + 10
// + ... + 1 = 66 in all. The order counts, because SmartDecolor settles ties for the earlier
// triple; the first is pure red.
std::vector<TRGB96Pixel> BuildWeightCandidates()
{
    std::vector<TRGB96Pixel> out;
    out.reserve(66);
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10 - i; ++j)
            out.push_back({static_cast<float>(10 - i - j) / 10.0f, static_cast<float>(j) / 10.0f,
                           static_cast<float>(i) / 10.0f});
    return out;
}

// Keeps a pair only if its scaled colour distance reaches 0.05: a gap of 0.1 in one channel gives
// 0.071 and stays, one of 0.05 gives 0.035 and goes. Both vectors grow together, so index k means
// the same pair in each.
void AddColorContrastPair(const TRGB96Pixel &P1, const TRGB96Pixel &P2,
                          std::vector<TRGB96Pixel> &Differences, std::vector<float> &Contrasts)
{
    const TRGB96Pixel d{P1.Red - P2.Red, P1.Green - P2.Green, P1.Blue - P2.Blue};
    const float delta = std::sqrt(d.Red * d.Red + d.Green * d.Green + d.Blue * d.Blue) / 1.41f;
    // NaN compares false, so pairs holding NaN are never kept.
    if (delta >= 0.05f) {
        Differences.push_back(d);
        Contrasts.push_back(delta);
    }
}

TDecolorPairs CollectColorContrastPairs(const TFImage &Image, std::mt19937 &Rng)
{
    TDecolorPairs pairs;
    const int W = Image.Width(), H = Image.Height();
    if (W <= 0 || H <= 0)
        return pairs;

    // Scales the sides to a grid of about 64 x 64 points in the image's proportions: 640 x 480
    // gives 74 x 56. The added 0.5 keeps each side at 1 or more, so no division by zero follows.
    const float s = 64.0f / std::sqrt(static_cast<float>(static_cast<double>(W) * H));
    int gw = static_cast<int>(oi::roundHalfEven(static_cast<double>(s * static_cast<float>(W)) + 0.5));
    int gh = static_cast<int>(oi::roundHalfEven(static_cast<double>(s * static_cast<float>(H)) + 0.5));

    std::vector<TSamplePoint> A;
    A.reserve(static_cast<size_t>(gw) * gh);
    for (int a = 0; a < gw; ++a)
        for (int b = 0; b < gh; ++b)
            A.push_back({gridCoordinate(a, W, gw), gridCoordinate(b, H, gh)});
    std::vector<TSamplePoint> B = A;

    // Global pairs: every grid point against a randomly chosen one.
    for (size_t i = B.size(); i-- > 1;) {
        // Shuffles a copy of the grid, so each point serves once on either side. A point paired
        // with itself has distance 0 and is dropped later.
        std::uniform_int_distribution<size_t> pick(0, i);
        std::swap(B[i], B[pick(Rng)]);
    }
    for (size_t i = 0; i < A.size(); ++i)
        AddColorContrastPair(Image.GetPixelRGB96(A[i].x, A[i].y), Image.GetPixelRGB96(B[i].x, B[i].y),
                             pairs.Differences, pairs.Contrasts);

    // Local pairs: neighbours on a grid of half the density.
    gw /= 2;
    gh /= 2;
    // Horizontal neighbours first, then vertical ones. A side halved to 0 leaves both loops empty,
    // so gridCoordinate never gets a count of 0.
    for (int a = 0; a <= gw - 2; ++a)
        for (int b = 0; b < gh; ++b) {
            const int y = gridCoordinate(b, H, gh);
            AddColorContrastPair(Image.GetPixelRGB96(gridCoordinate(a, W, gw), y),
                                 Image.GetPixelRGB96(gridCoordinate(a + 1, W, gw), y),
                                 pairs.Differences, pairs.Contrasts);
        }
    for (int a = 0; a < gw; ++a)
        for (int b = 0; b <= gh - 2; ++b) {
            const int x = gridCoordinate(a, W, gw);
            AddColorContrastPair(Image.GetPixelRGB96(x, gridCoordinate(b, H, gh)),
                                 Image.GetPixelRGB96(x, gridCoordinate(b + 1, H, gh)),
                                 pairs.Differences, pairs.Contrasts);
        }
    return pairs;
}

// Higher is better. A pair adds about 0 when its grey difference l is near +delta or -delta, so
// the sign is free. With delta 0.1, l = 0.1 adds about 0 and l = 0 adds ln(2 exp(-4)), about -3.3.
double DecolorEnergy(const TRGB96Pixel &W, const TDecolorPairs &Pairs)
{
    const double sigma = 0.05f;
    double sum = 0.0;
    const size_t K = Pairs.Contrasts.size();
    for (size_t k = 0; k < K; ++k) {
        const TRGB96Pixel &d = Pairs.Differences[k];
        const double l = static_cast<double>(W.Red) * d.Red + static_cast<double>(W.Green) * d.Green
                         + static_cast<double>(W.Blue) * d.Blue;
        const double delta = Pairs.Contrasts[k];
        const double p = (l + delta) / sigma, m = (l - delta) / sigma;
        sum += std::log(std::exp(-p * p) + std::exp(-m * m));
    }
    // K + 1 keeps an empty pair list at 0 instead of 0 / 0.
    return sum / static_cast<double>(K + 1);
}

TRGB96Pixel SmartDecolor(TFImage &Image, std::optional<uint32_t> Seed)
{
    const std::vector<TRGB96Pixel> candidates = BuildWeightCandidates();
    if (Image.Width() <= 0 || Image.Height() <= 0)
        return candidates.front();

    std::mt19937 rng(Seed ? *Seed
                          : static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const TDecolorPairs pairs = CollectColorContrastPairs(Image, rng);

    // Start from the first candidate so that a run in which every energy is
    // -inf (all pairs underflow) still ends on a defined triple.
    size_t best = 0;
    double bestEnergy = -1e8;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const double e = DecolorEnergy(candidates[i], pairs);
        // Strictly greater, so the first of equal energies wins. An image without kept pairs
        // scores 0 throughout and ends on pure red.
        if (e > bestEnergy) {
            bestEnergy = e;
            best = i;
        }
    }

    // Each pixel is read before it is written and the analysis is done by
    // then, so the image itself serves as the source: no copy is needed.
    const TRGB96Pixel w = candidates[best];
    forEachPixel(Image, [w](float r, float g, float b) {
        return oi::clamp01(w.Red * r + w.Green * g + w.Blue * b);
    });
    return w;
}
