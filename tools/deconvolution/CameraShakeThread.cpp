/*
 * Estimates a blur kernel from one grey plane by working from coarse to fine, and runs that
 * estimation as a job on a worker thread. At each level the current sharp guess is smoothed, its
 * strong gradients are compared with those of the blurred plane in the frequency domain to get a
 * kernel, and that kernel deconvolves the blurred plane into the next guess. The guess is carried
 * up to the next level, while the kernel is solved afresh in each iteration. RunJob feeds
 * EstimateBlurKernel from members guarded by FMutex, stores the outcome there, and only then
 * broadcasts it, so a receiver can fetch it through the getters.
 */
#include "tools/deconvolution/CameraShakeThread.h"
#include "core/ComplexMath.h"
#include "core/Crop.h"
#include "core/DataContainer.h"
#include "core/FFTDataContainer.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/multiscale/EdgePreservingSmooth.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// On a 0..1 scale this is about a quarter of one 8-bit step (0.001 * 255 = 0.255), so the mask
// drops only nearly flat places.
constexpr float kEdgeThreshold = 0.001f;

// Thrown inside the estimation when a container or transform fails; the
// container has logged why.
struct EstimationFailed
{
};

// Turns a failed status into an exception, so that the estimation unwinds from any depth and its
// planes are freed on the way. EstimateBlurKernel catches it and reports Failed.
void require(bool ok)
{
    if (!ok)
        throw EstimationFailed{};
}

inline float clamp01(float v) { return oi::clampNaNLow(v, 0.0f, 1.0f); }

inline int floorToInt(float v, int limit)
{
    // The shift never needs more than the kernel's size; NaN does not move.
    if (!(v == v))
        return 0;
    // Limited while still a double, because converting an out-of-range value to int is undefined.
    const double f = std::floor(static_cast<double>(v));
    return static_cast<int>(std::clamp(f, -static_cast<double>(limit), static_cast<double>(limit)));
}

// Non-negative remainder.
inline int wrap(int a, int n)
{
    // The remainder of a negative a is negative or zero in C++: -1 % 64 is -1, which becomes 63,
    // the last column of a 64 wide plane.
    const int r = a % n;
    return r < 0 ? r + n : r;
}

// Throws EstimationFailed when the plane cannot be allocated, so a caller gets a usable copy or
// none at all. SmoothAggressive passes that exception on to its own caller.
std::unique_ptr<TDataContainer> copyPlane(const TDataContainer &src)
{
    auto out = std::make_unique<TDataContainer>(src.Width(), src.Height(), false);
    require(out->ok());
    std::memcpy(out->ImageDataPtr(), src.ImageDataPtr(), static_cast<size_t>(src.ElementCount()) * sizeof(float));
    return out;
}

} // namespace

// Kernel sizes from coarse to fine, ending with K itself. Each step down gives 2 * int(s / 3.2) +
// 1, which is always odd: K = 29 gives 29, 19, 11, 7, 5, 3, returned reversed. An even K stays
// even on the last level only. Below 3 the list is empty.
std::vector<int> ShakeKernelLadder(int K)
{
    std::vector<int> sizes;
    if (K < 3)
        return sizes;
    sizes.push_back(K);
    // Ends for each K from 3 up: a size of 4 or more shrinks at every step, yet int(s / 3.2) stays
    // at least 1, so the sequence cannot jump below 3.
    while (sizes.back() != 3)
        sizes.push_back(2 * static_cast<int>(sizes.back() / 3.2) + 1);
    std::reverse(sizes.begin(), sizes.end());
    return sizes;
}

// Scales an image side by the same ratio as the kernel, rounding down: k = 3, K = 29, n = 500
// gives 51. On the last level k equals K and the side is exactly n.
int ShakeLevelSize(int k, int K, int n)
{
    return static_cast<int>(static_cast<double>(k) / K * n);
}

// Smallest pure power of 2, 3, 5 or 7 that is not below n; mixed products are not considered. For
// n = 528 the candidates are 1024, 729, 625 and 2401, so 625 wins.
int ShakeTransformSize(int n)
{
    int64_t best = INT64_MAX;
    for (int r : {2, 3, 5, 7}) {
        int64_t p = 1;
        while (p < n)
            p *= r;
        best = std::min(best, p);
    }
    return static_cast<int>(best);
}

// Bends the tones around 0.5 and keeps 0 and 1 in place. A negative Strength applies an S-curve
// that steepens the middle tones, a positive one applies the inverse curve and flattens them, and
// zero only clamps. With Strength -100, a is 5 and 0.25 becomes about 0.173.
void PreprocessContrast(TDataContainer &I, int Strength)
{
    const float a = -static_cast<float>(Strength) / 20.0f;
    float *p = I.ImageDataPtr();
    const int64_t n = I.ElementCount();
    if (a > 0.0f) {
        // The raw curve does not reach 0 and 1 at the ends, so the result is stretched by s(0) and
        // s(1).
        auto s = [a](double v) { return 1.0 / (1.0 + std::exp(a * (0.5 - v))); };
        const double s0 = s(0.0), s1 = s(1.0);
        for (int64_t i = 0; i < n; ++i)
            p[i] = clamp01(static_cast<float>((s(p[i]) - s0) / (s1 - s0)));
    } else if (a < 0.0f) {
        // These are the values of the curve at 0 and 1. As a is negative here, lo is the larger
        // one and the curve falls, but inverting it still maps 0 to 0 and 1 to 1.
        const double lo = 1.0 / (1.0 + std::exp(0.5 * a));
        const double hi = 1.0 / (1.0 + std::exp(-0.5 * a));
        for (int64_t i = 0; i < n; ++i) {
            const double t = lo + p[i] * (hi - lo);
            p[i] = clamp01(static_cast<float>(0.5 - std::log((1.0 - t) / t) / a));
        }
    } else {
        for (int64_t i = 0; i < n; ++i)
            p[i] = clamp01(p[i]);
    }
}

// Weighted 3 x 3 mean with weights 3 for the centre, 2 for the sides and 1 for the corners, 15 in
// all. The outermost rows and columns keep their values, and a plane under 3 pixels on a side is
// left alone.
void SmoothAggressive(TDataContainer &I)
{
    const int w = I.Width(), h = I.Height();
    if (w < 3 || h < 3)
        return;
    // The neighbours have to be read from an untouched copy; working in place would mix already
    // smoothed pixels into the sums.
    auto src = copyPlane(I);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            auto v = [&](int dx, int dy) { return src->GetPixel(x + dx, y + dy); };
            const float sum = 3.0f * v(0, 0) + 2.0f * (v(-1, 0) + v(1, 0) + v(0, -1) + v(0, 1)) + v(-1, -1) +
                              v(1, -1) + v(-1, 1) + v(1, 1);
            I.SetPixel(x, y, sum / 15.0f);
        }
}

// Maps target pixel j to source position j * Wo / Wn without a half-pixel offset, so pixel 0 stays
// on pixel 0 and equal sizes give an exact copy. Shrinking reads at most four source pixels per
// target and does not average the ones between. Returns null when the target cannot be allocated.
std::unique_ptr<TDataContainer> ResampleBilinear(const TDataContainer &P, int Wn, int Hn)
{
    auto out = std::make_unique<TDataContainer>(Wn, Hn, false);
    if (!out->ok())
        return nullptr;
    const int Wo = P.Width(), Ho = P.Height();
    const float sx = static_cast<float>(static_cast<double>(Wo) / Wn);
    const float sy = static_cast<float>(static_cast<double>(Ho) / Hn);
    for (int i = 0; i < Hn; ++i) {
        const float v = sy * static_cast<float>(i);
        const int y0 = std::clamp(static_cast<int>(v), 0, Ho - 1);
        // At the far edge both neighbours become the last row, which repeats the border instead of
        // reading past it.
        const int y1 = std::min(y0 + 1, Ho - 1);
        const float fy = v - static_cast<float>(y0);
        for (int j = 0; j < Wn; ++j) {
            const float u = sx * static_cast<float>(j);
            const int x0 = std::clamp(static_cast<int>(u), 0, Wo - 1);
            const int x1 = std::min(x0 + 1, Wo - 1);
            const float fx = u - static_cast<float>(x0);
            const float top = P.GetPixel(x0, y0) * (1.0f - fx) + P.GetPixel(x1, y0) * fx;
            const float bottom = P.GetPixel(x0, y1) * (1.0f - fx) + P.GetPixel(x1, y1) * fx;
            out->SetPixel(j, i, top * (1.0f - fy) + bottom * fy);
        }
    }
    return out;
}

// Reads the kernel out of a cyclic plane whose origin is the kernel's middle. Negative offsets sit
// at the far end: for Width 3, u = 0, 1, 2 reads columns Wf - 1, 0 and 1. EmbedKernel is the
// reverse, and the two must use the same middle index.
TShakeKernel ExtractKernel(const TDataContainer &Plane, int Width, int Height)
{
    TShakeKernel k;
    k.Width = Width;
    k.Height = Height;
    k.Values.assign(static_cast<size_t>(Width) * Height, 0.0f);
    const int Wf = Plane.Width(), Hf = Plane.Height();
    for (int v = 0; v < Height; ++v)
        for (int u = 0; u < Width; ++u)
            k.at(u, v) = Plane.GetPixel(wrap(u - Width / 2, Wf), wrap(v - Height / 2, Hf));
    return k;
}

// Puts the middle element at (0, 0), so that multiplying by the transform of this plane blurs
// without also moving the image.
void EmbedKernel(const TShakeKernel &Kernel, TDataContainer &Plane)
{
    Plane.ZeroData();
    const int Wp = Plane.Width(), Hp = Plane.Height();
    for (int v = 0; v < Kernel.Height; ++v)
        for (int u = 0; u < Kernel.Width; ++u)
            Plane.SetPixel(wrap(u - Kernel.Width / 2, Wp), wrap(v - Kernel.Height / 2, Hp), Kernel.at(u, v));
}

void NormalizeKernel(TShakeKernel &Kernel)
{
    double sum = 0.0;
    for (float v : Kernel.Values)
        sum += v;
    // Written as a negated comparison so that a NaN sum also ends up here.
    if (!(sum > 0.0) || !std::isfinite(sum)) {
        // Nothing to normalise (an image without gradients): a dot kernel.
        std::fill(Kernel.Values.begin(), Kernel.Values.end(), 0.0f);
        if (!Kernel.Values.empty())
            Kernel.at(Kernel.Width / 2, Kernel.Height / 2) = 1.0f;
        return;
    }
    for (float &v : Kernel.Values)
        v = static_cast<float>(v / sum);
}

// Moves by whole pixels, first along x and then along y, and spreads each value with weights 0.1,
// 1, 0.1 over 1.2. This light blur happens even for a zero shift. What crosses the border is lost,
// so the sum may drop and CentreKernel normalises afterwards.
void ShiftKernel(TShakeKernel &Kernel, float dx, float dy)
{
    const int w = Kernel.Width, h = Kernel.Height;
    const float wSide = 0.1f / 1.2f, wMid = 1.0f / 1.2f;
    auto pass = [&](const TShakeKernel &in, int f, bool alongX) {
        TShakeKernel out = in;
        auto sample = [&](int u, int v) -> float {
            if (u < 0 || u >= w || v < 0 || v >= h)
                return 0.0f;
            return in.at(u, v);
        };
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u) {
                if (alongX)
                    out.at(u, v) = wSide * sample(u - f - 1, v) + wMid * sample(u - f, v) + wSide * sample(u - f + 1, v);
                else
                    out.at(u, v) = wSide * sample(u, v - f - 1) + wMid * sample(u, v - f) + wSide * sample(u, v - f + 1);
            }
        return out;
    };
    // A limit of w + 2 is enough: from a shift of w + 1 on, even the side samples fall outside and
    // the result is all zero.
    const TShakeKernel x = pass(Kernel, floorToInt(dx, w + 2), true);
    Kernel = pass(x, floorToInt(dy, h + 2), false);
}

// Drops everything under 5 % of the peak, which also removes all negative values as the limit is
// never below 0. A NaN passes both comparisons untouched, makes the sum NaN, and so leads to the
// dot kernel of NormalizeKernel.
void CleanKernel(TShakeKernel &Kernel)
{
    float M = 0.0f;
    for (float v : Kernel.Values)
        if (v > M)
            M = v;
    const float limit = 0.05f * M;
    for (float &v : Kernel.Values)
        if (v < limit)
            v = 0.0f;
    NormalizeKernel(Kernel);
}

// Expects a kernel that sums to 1, as CleanKernel leaves it, since the weighted sums are used as
// the centroid without dividing. For width 29 and a centroid at 17, dx is -2.5, its floor is -3,
// and the centroid lands on index 14.
void CentreKernel(TShakeKernel &Kernel)
{
    double cx = 0.0, cy = 0.0;
    for (int v = 0; v < Kernel.Height; ++v)
        for (int u = 0; u < Kernel.Width; ++u) {
            cx += static_cast<double>(u) * Kernel.at(u, v);
            cy += static_cast<double>(v) * Kernel.at(u, v);
        }
    // The exact half (14.5 for 29), not the middle index: kept so, a centred
    // kernel moves by Floor(0.5) = 0.
    const float dx = -static_cast<float>(cx - Kernel.Width / 2.0);
    const float dy = -static_cast<float>(cy - Kernel.Height / 2.0);
    ShiftKernel(Kernel, dx, dy);
    NormalizeKernel(Kernel);
}

// A pixel counts as an edge when one of three tests passes. The squared tests are far more
// sensitive to small rises than the plain gradient: from 0.5 to 0.5005 the step is only 0.0005,
// but ax is about 0.022 and passes. The same step downwards gives NaN and is rejected.
bool ShakeEdgeMask(float l, float lRight, float lDown)
{
    const float gx = lRight - l, gy = lDown - l;
    const float m = std::sqrt(gx * gx + gy * gy);
    // The root of a difference of squares: negative where L falls, and the
    // NaN root then fails its test.
    const double ax = std::sqrt(static_cast<double>(lRight) * lRight - static_cast<double>(l) * l);
    const double ay = std::sqrt(static_cast<double>(lDown) * lDown - static_cast<double>(l) * l);
    return m > kEdgeThreshold || ax / 0.7071 > kEdgeThreshold || ay / 0.7071 > kEdgeThreshold;
}

// Writes forward differences into a centred window of the larger planes. The last row and column
// of L have no forward neighbour and are skipped, and whatever lies outside the written window
// stays as it was. Only the gradients of L are masked; those of B go in complete.
void MaskedGradients(const TDataContainer &L, const TDataContainer &B, TDataContainer &Px, TDataContainer &Py,
                     TDataContainer &Bx, TDataContainer &By)
{
    const int Wl = L.Width(), Hl = L.Height();
    // All four planes share this offset, so it cancels when one spectrum is multiplied by the
    // conjugate of another, and the kernel still appears around the origin.
    const int ox = (Px.Width() - Wl) / 2, oy = (Px.Height() - Hl) / 2;
    for (int y = 0; y + 1 < Hl; ++y)
        for (int x = 0; x + 1 < Wl; ++x) {
            const float l = L.GetPixel(x, y), lr = L.GetPixel(x + 1, y), ld = L.GetPixel(x, y + 1);
            const float mask = ShakeEdgeMask(l, lr, ld) ? 1.0f : 0.0f;
            const float b = B.GetPixel(x, y);
            Px.SetPixel(x + ox, y + oy, mask * (lr - l));
            Py.SetPixel(x + ox, y + oy, mask * (ld - l));
            Bx.SetPixel(x + ox, y + oy, B.GetPixel(x + 1, y) - b);
            By.SetPixel(x + ox, y + oy, B.GetPixel(x, y + 1) - b);
        }
}

// Deconvolves B with the kernel in one step per frequency: conj(K) * theta / (|K|^2 * theta +
// delta). Theta weighs the match with B in values and derivatives, delta penalises gradients in
// the result. Returns null when an allocation or transform fails.
std::unique_ptr<TDataContainer> UpdateLatentImage(const TDataContainer &B, const TShakeKernel &Kernel)
{
    int padX = 0, padY = 0;
    std::unique_ptr<TFFTDataContainer> Bp = PadForFFT(B, padX, padY);
    if (!Bp || !Bp->ok())
        return nullptr;
    const int Wp = Bp->Width(), Hp = Bp->Height();
    const int ox = PaddedSourceOffset(Wp, B.Width()), oy = PaddedSourceOffset(Hp, B.Height());
    TFFTDataContainer Kf(Wp, Hp, true);
    if (!Kf.ok())
        return nullptr;
    EmbedKernel(Kernel, Kf);
    if (Kf.ForwardFFT() != 0 || Bp->ForwardFFT() != 0)
        return nullptr;

    // |F|^2 of the six difference filters has a closed form: a first
    // difference gives 2 - 2 cos w, a second (1 - e^-iw)^2 its square, the
    // mixed one the product of the two first differences.
    std::vector<double> px(Wp), py(Hp);
    for (int u = 0; u < Wp; ++u)
        px[u] = 2.0 - 2.0 * std::cos(2.0 * M_PI * u / Wp);
    for (int v = 0; v < Hp; ++v)
        py[v] = 2.0 - 2.0 * std::cos(2.0 * M_PI * v / Hp);
    float *kr = Kf.ImageDataPtr(), *ki = Kf.ComplexDataPtr();
    float *br = Bp->ImageDataPtr(), *bi = Bp->ComplexDataPtr();
    for (int v = 0; v < Hp; ++v)
        for (int u = 0; u < Wp; ++u) {
            const size_t i = static_cast<size_t>(u) + static_cast<size_t>(v) * Wp;
            const double dx = px[u], dy = py[v];
            const float theta =
                static_cast<float>(50.0 + 25.0 * dx + 12.5 * dx * dx + 25.0 * dy + 12.5 * dy * dy + 12.5 * dx * dy);
            // Zero at frequency (0, 0), where the filter is therefore plain 1 / K and the penalty
            // leaves the mean brightness alone. At the highest frequency of even sizes dx = dy =
            // 4, so theta is 850 and delta 8; where the kernel has no response there, the result
            // is 0 instead of amplified noise.
            const float delta = static_cast<float>(dx + dy);
            const float den = (kr[i] * kr[i] + ki[i] * ki[i]) * theta + delta;
            float qr = 0.0f, qi = 0.0f;
            // The denominator can vanish only where delta is 0 and the kernel has no response;
            // that frequency is then dropped.
            if (den != 0.0f) {
                qr = kr[i] * theta / den;
                qi = -ki[i] * theta / den;
            }
            const float r = br[i] * qr - bi[i] * qi;
            const float im = br[i] * qi + bi[i] * qr;
            br[i] = r;
            bi[i] = im;
        }
    if (Bp->InverseFFT() != 0)
        return nullptr;
    auto L = std::make_unique<TDataContainer>(B.Width(), B.Height(), false);
    if (!L->ok())
        return nullptr;
    // Cuts the source area back out of the padding, so the result has the size of B again.
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            L->SetPixel(x, y, clamp01(Bp->GetPixel(x + ox, y + oy)));
    return L;
}

// Built once on first use by linear interpolation between the rows. Index 14 lies halfway between
// 0 and 28, which gives red 171 + 0.5 * 84 = 213.
const std::array<std::array<uint8_t, 3>, 256> &ShakeFalseColorPalette()
{
    static const std::array<std::array<uint8_t, 3>, 256> table = [] {
        struct Row { int at; int r, g, b; };
        static const Row rows[] = {{0, 171, 0, 0},     {28, 255, 0, 0},     {114, 255, 255, 0},
                                   {142, 253, 255, 0}, {170, 91, 255, 30},  {198, 2, 240, 108},
                                   {203, 0, 215, 133}, {227, 0, 80, 255},   {255, 0, 1, 206}};
        std::array<std::array<uint8_t, 3>, 256> t{};
        for (size_t s = 0; s + 1 < std::size(rows); ++s) {
            const Row &a = rows[s], &b = rows[s + 1];
            // The end row is included, so a shared index is written twice with the same colour and
            // the last segment reaches 255.
            for (int i = a.at; i <= b.at; ++i) {
                const double f = static_cast<double>(i - a.at) / (b.at - a.at);
                t[i] = {static_cast<uint8_t>(oi::roundHalfEven(a.r + f * (b.r - a.r))),
                        static_cast<uint8_t>(oi::roundHalfEven(a.g + f * (b.g - a.g))),
                        static_cast<uint8_t>(oi::roundHalfEven(a.b + f * (b.b - a.b)))};
            }
        }
        return t;
    }();
    return table;
}

// Scales by the largest value, so the peak has full brightness whatever the kernel sums to. A
// kernel without a positive value, or with an infinite one, is drawn as if all values were 0, and
// so is a single NaN. Returns null when the bitmap cannot be created.
oi::Bitmap24Ptr KernelToBitmap(const float *Values, int Width, int Height, bool FalseColor)
{
    oi::Bitmap24Ptr bmp = oi::Bitmap24::create(Width, Height);
    if (!bmp)
        return nullptr;
    float M = 0.0f;
    bool finiteMax = true;
    const size_t n = static_cast<size_t>(Width) * Height;
    for (size_t i = 0; i < n; ++i) {
        if (std::isinf(Values[i]) && Values[i] > 0)
            finiteMax = false;
        if (Values[i] > M)
            M = Values[i];
    }
    const auto &palette = ShakeFalseColorPalette();
    auto lock = bmp->lock();
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const float v = Values[static_cast<size_t>(x) + static_cast<size_t>(y) * Width];
            float g = 0.0f;
            if (M > 0.0f && finiteMax && std::isfinite(v))
                g = std::fabs(v) / M * 255.0f;
            if (FalseColor) {
                // The palette runs backwards: the peak takes index 0, dark red, and zero takes
                // index 255, blue.
                const int idx = static_cast<int>(oi::clampNaNLow<double>(oi::roundHalfEven(255.0f - g), 0.0, 255.0));
                bmp->setPixel(x, y, palette[idx][0], palette[idx][1], palette[idx][2]);
            } else {
                const uint8_t level = oi::levelToByte(g);
                bmp->setPixel(x, y, level, level, level);
            }
        }
    return bmp;
}

namespace {

// The estimation proper; throws EstimationFailed or a standard exception.
TShakeResult estimate(const TDataContainer &Image, const TShakeParameters &P, TShakeKernel &Kernel,
                      const TShakeCallbacks &cb)
{
    auto stopped = [&] { return cb.Terminated && cb.Terminated(); };
    const int W = Image.Width(), H = Image.Height();
    const int K = P.BlurKernelSize;
    const int iterations = std::max(1, P.Iterations);

    auto I = copyPlane(Image);
    PreprocessContrast(*I, P.PreprocessingStrength);
    if (P.DoAggressive)
        SmoothAggressive(*I);

    const std::vector<int> ladder = ShakeKernelLadder(K);
    const int levels = static_cast<int>(ladder.size());
    std::unique_ptr<TDataContainer> L;
    TShakeKernel kernel;
    const EdgePreservingOptions smoothing = EdgePreservingOptions::CameraShake();

    for (int n = 1; n <= levels; ++n) {
        const int k = ladder[n - 1];
        const int Wl = ShakeLevelSize(k, K, W), Hl = ShakeLevelSize(k, K, H);
        // The k - 1 extra pixels keep the cyclic wrap-around from folding opposite image borders
        // into the kernel area.
        const int Wf = ShakeTransformSize(Wl + k - 1), Hf = ShakeTransformSize(Hl + k - 1);

        auto B = ResampleBilinear(*I, Wl, Hl);
        require(B != nullptr);
        // The first level starts from the blurred plane itself, later ones from the sharper guess
        // of the level before. B is always taken from the full-size plane, so resampling losses do
        // not add up.
        L = ResampleBilinear(n == 1 ? *I : *L, Wl, Hl);
        require(L != nullptr);

        TFFTDataContainer Px(Wf, Hf, true), Py(Wf, Hf, true), Bx(Wf, Hf, true), By(Wf, Hf, true);
        require(Px.ok() && Py.ok() && Bx.ok() && By.ok());
        // Starts again at 0.1 on each level and falls by a tenth per iteration (0.1, 0.09, 0.081),
        // so later iterations smooth less and let finer edges through.
        float sigma = 0.1f;
        const float R = P.Regularization;

        for (int i = 1; i <= iterations; ++i) {
            if (stopped())
                return TShakeResult::Stopped;
            // Smooths L in place only to pick out its edges. The detail lost is no problem, as
            // UpdateLatentImage builds the next L from B.
            require(EdgePreservingSmooth(*L, sigma, 2.0f, 3, 0.75f, smoothing));
            Px.ZeroComplexData();
            Py.ZeroComplexData();
            Bx.ZeroComplexData();
            By.ZeroComplexData();
            MaskedGradients(*L, *B, Px, Py, Bx, By);
            sigma = sigma * 0.9f;

            // The planes are reused as accumulators from here on. The numerator must be formed
            // before the denominator, because the latter overwrites the spectra in Px and Py.
            require(Px.ForwardFFT() == 0 && Py.ForwardFFT() == 0 && Bx.ForwardFFT() == 0 && By.ForwardFFT() == 0);
            // Numerator conj(Px) Bx + conj(Py) By into Bx.
            require(ComplexMultiply(Bx, Px, true) == 0 && ComplexMultiply(By, Py, true) == 0 &&
                    ComplexAdd(Bx, By) == 0);
            // Denominator |Px|^2 + |Py|^2 + R + iR into Px.
            require(ComplexMultiply(Px, Px, true) == 0 && ComplexMultiply(Py, Py, true) == 0 &&
                    ComplexAdd(Px, Py) == 0);
            float *dr = Px.ImageDataPtr(), *di = Px.ComplexDataPtr();
            const int64_t count = Px.ElementCount();
            for (int64_t e = 0; e < count; ++e) {
                // A nonzero R keeps the divisor away from zero at frequencies where the masked
                // gradients have no energy.
                dr[e] = dr[e] + R;
                di[e] = di[e] + R;
            }
            require(ComplexDivide(Bx, Px, false) == 0);
            require(Bx.InverseFFT() == 0);

            kernel = ExtractKernel(Bx, k, k);
            // The order matters: cleaning also normalises, which the centroid in CentreKernel
            // relies on, and stray noise far from the middle would otherwise pull that centroid
            // away.
            CleanKernel(kernel);
            CentreKernel(kernel);
            L = UpdateLatentImage(*B, kernel);
            require(L != nullptr);
            if (cb.Progress)
                cb.Progress(i);
        }
        // Announces the level that comes next, so the last call passes levels + 1: with six levels
        // it is Stage(7, 6).
        if (cb.Stage)
            cb.Stage(n + 1, levels);
        if (P.CreateSnapshots && cb.Snapshot)
            cb.Snapshot(KernelToBitmap(kernel, P.FalseColor));
    }
    Kernel = std::move(kernel);
    return TShakeResult::Finished;
}

} // namespace

// Writes Kernel only on Finished; with any other result the caller's kernel is unchanged. A stop
// request is tested before the input, so it wins over Refused. No exception gets out, because each
// one thrown by the estimation becomes Failed.
TShakeResult EstimateBlurKernel(const TDataContainer &Image, const TShakeParameters &Params, TShakeKernel &Kernel,
                                const TShakeCallbacks &Callbacks)
{
    if (Callbacks.Terminated && Callbacks.Terminated())
        return TShakeResult::Stopped;
    const int K = Params.BlurKernelSize;
    if (!Image.ImageDataPtr() || K < 3 || K > std::min(Image.Width(), Image.Height()))
        return TShakeResult::Refused;
    try {
        TShakeKernel k;
        const TShakeResult r = estimate(Image, Params, k, Callbacks);
        if (r == TShakeResult::Finished)
            Kernel = std::move(k);
        return r;
    } catch (const EstimationFailed &) {
    } catch (const std::bad_alloc &) {
    } catch (...) {
    }
    return TShakeResult::Failed;
}

// ---- The worker ----

TCameraShakeThread::TCameraShakeThread(int, int) : oi::WorkerThread("Camera Shake Thread", ResetMode::OnWake) {}

TCameraShakeThread::~TCameraShakeThread()
{
    // Has to happen here and not in the base destructor: RunJob is virtual and uses members of
    // this class, which are gone by then.
    Shutdown();
}

// Takes ownership. RunJob works on the plain pointer without holding the lock, so the image must
// not be replaced while a job is running.
void TCameraShakeThread::SetImageData(std::unique_ptr<TDataContainer> Image)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FImageData = std::move(Image);
}

void TCameraShakeThread::SetParameters(const TShakeParameters &Params)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FParams = Params;
}

TShakeParameters TCameraShakeThread::Parameters() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FParams;
}

// The thread keeps ownership, and the lock covers only reading the pointer. It stays valid until
// the next successful job replaces the kernel or LoopEnded frees it.
TFFTDataContainer *TCameraShakeThread::BlurKernel() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FBlurKernel.get();
}

oi::Bitmap24Ptr TCameraShakeThread::BlurKernelBitmap() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FBlurKernelBitmap;
}

oi::Bitmap24Ptr TCameraShakeThread::SnapshotBitmap() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FSnapshotBitmap;
}

TShakeResult TCameraShakeThread::LastResult() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FLastResult;
}

void TCameraShakeThread::RunJob()
{
    TShakeParameters params;
    const TDataContainer *image = nullptr;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Copied, so later calls of SetParameters affect the next job and not this one.
        params = FParams;
        image = FImageData.get();
    }
    TShakeCallbacks cb;
    cb.Terminated = [this] { return Terminated(); };
    cb.Progress = [this](int i) {
        oi::BroadcastMessage(oi::WM_SHAKE_PROGRESS, i, 0);
        MessagePosted(oi::WM_SHAKE_PROGRESS);
    };
    cb.Stage = [this](int stage, int levels) {
        oi::BroadcastMessage(oi::WM_SHAKE_STAGE, stage, levels);
        MessagePosted(oi::WM_SHAKE_STAGE);
    };
    cb.Snapshot = [this](oi::Bitmap24Ptr bmp) {
        {
            // The lock ends before the broadcast, because a receiver fetches the picture through
            // SnapshotBitmap, which takes the same mutex.
            std::lock_guard<std::mutex> lock(FMutex);
            FSnapshotBitmap = std::move(bmp);
        }
        oi::BroadcastMessage(oi::WM_SHAKE_SNAPSHOT, 0, 0);
    };

    TShakeKernel kernel;
    TShakeResult result = TShakeResult::Refused;
    if (image)
        result = EstimateBlurKernel(*image, params, kernel, cb);
    if (result == TShakeResult::Finished) {
        try {
            auto out = std::make_unique<TFFTDataContainer>(kernel.Width, kernel.Height, false);
            oi::Bitmap24Ptr picture = KernelToBitmap(kernel, params.FalseColor);
            if (out->ok() && picture) {
                std::memcpy(out->ImageDataPtr(), kernel.Values.data(), kernel.Values.size() * sizeof(float));
                // Kernel and picture are replaced together and only when both exist, so after a
                // failure the previous pair is still there and still matches.
                std::lock_guard<std::mutex> lock(FMutex);
                FBlurKernel = std::move(out);
                FBlurKernelBitmap = std::move(picture);
            } else {
                result = TShakeResult::Failed;
            }
        } catch (...) {
            result = TShakeResult::Failed;
        }
    }
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FLastResult = result;
    }
    // The result is already stored when the message goes out. LParam is 0 for success and -1 for
    // refused or failed. A stopped job sends no message, so whoever stops it must not wait for
    // one.
    if (result == TShakeResult::Finished)
        oi::BroadcastMessage(oi::WM_SHAKE_KERNEL_DONE, 0, 0);
    else if (result != TShakeResult::Stopped)
        oi::BroadcastMessage(oi::WM_SHAKE_KERNEL_DONE, 0, -1);
}

// Frees the image and all results, which ends the life of a pointer obtained from BlurKernel.
// Parameters and last result stay readable.
void TCameraShakeThread::LoopEnded()
{
    std::lock_guard<std::mutex> lock(FMutex);
    FImageData.reset();
    FSnapshotBitmap.reset();
    FBlurKernelBitmap.reset();
    FBlurKernel.reset();
}
