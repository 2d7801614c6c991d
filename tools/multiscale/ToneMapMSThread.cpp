/*
 * Compresses the tonal range of an image in the log domain. The whole image's luminance extremes
 * are taken first, then a section's log luminance is smoothed into a base, and the processing
 * scales each pixel by an exponential of its base and of its difference from that base. The worker
 * class runs these steps in that order and keeps the base between tasks, so changed settings need
 * only the last step. The statistics are guarded by a mutex and outlive the base.
 */
#include "tools/multiscale/ToneMapMSThread.h"

#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "core/FImage.h"
#include "tools/multiscale/EdgePreservingSmooth.h"

#include <tbb/parallel_reduce.h>
#include <algorithm>
#include <cmath>

namespace {

constexpr const char *kToolName = "Tone Mapping (Multiscale)";

TToneMapStatistics merged(TToneMapStatistics a, const TToneMapStatistics &b)
{
    a.MinLum = std::min(a.MinLum, b.MinLum);
    a.MaxLum = std::max(a.MaxLum, b.MaxLum);
    a.MinPosLum = std::min(a.MinPosLum, b.MinPosLum);
    return a;
}

// The per-run constants of the processing.
struct ToneMapConstants
{
    double s, k, d, p, b;
    double minLum, minPosLum;
};

ToneMapConstants constantsOf(const TToneMapStatistics &st, const TToneMapSettings &set)
{
    ToneMapConstants c{};
    // Negative for a positive Saturation: 100 gives -0.2, which pushes the weaker channels away
    // from the strongest one.
    c.s = -static_cast<double>(set.Saturation) / 500.0;
    const double range = static_cast<double>(st.MaxLum) - static_cast<double>(st.MinLum);
    // A uniform image has no range: k = 0 maps it as Exposure 500 would,
    // instead of an infinite scale that ends in NaN.
    c.k = range != 0.0 ? (static_cast<double>(set.Exposure) / 100.0 - 5.0) / range : 0.0;
    c.d = static_cast<double>(set.Detail1) / 50.0;
    // Gamma 1 gives the exponent 1 / 2.2, about 0.45; a higher Gamma brightens values between 0
    // and 1.
    c.p = 1.0 / (static_cast<double>(set.Gamma) + 1.2);
    // The sign flips here: a Blackpoint of 0.01 becomes b = -0.01 and lifts black, a negative one
    // cuts the shadows.
    c.b = -static_cast<double>(set.Blackpoint);
    c.minLum = st.MinLum;
    c.minPosLum = st.MinPosLum;
    return c;
}

inline float blackPoint(float c, double b)
{
    if (!(1.0 - b > 0.0))
        return c >= 1.0f ? 1.0f : 0.0f; // b = 1: no stretch is left, only a step at 1
    if (c < b)
        return 0.0f;
    // Maps b to 0 and keeps 1 at 1: with b = 0.2, 0.6 becomes 0.5; with b = -0.01, 0 becomes about
    // 0.0099.
    return static_cast<float>((c - b) / (1.0 - b));
}

inline TRGB96Pixel toneMapPixel(TRGB96Pixel px, float Y, float B, const ToneMapConstants &c)
{
    // Equals k (B - minLum) + d (Y - B) - 4.3. At Exposure 0, k times the range is -5, so without
    // detail the exponent falls from -4.3 at the darkest base to -9.3 at the brightest: bright
    // areas are held back more.
    const float v = static_cast<float>(c.k * B + c.d * (static_cast<double>(Y) - B) - (c.k * c.minLum + 4.3));
    const double e = static_cast<float>(std::exp(static_cast<double>(v)));
    float ch[3] = {px.Red, px.Green, px.Blue};
    for (float &x : ch)
        x = static_cast<float>(x / c.minPosLum * e);
    // Taken before the loop changes any channel, so all three are measured against the same
    // maximum, and the strongest channel keeps its value in the saturation step.
    const float m = std::max({ch[0], ch[1], ch[2]});
    for (float &x : ch) {
        // With s = -0.2 and m = 1, 0.5 becomes 0.4 and 0.1 becomes -0.08. The latter must be cut
        // to 0 before pow, which gives NaN for a negative base with a fractional exponent.
        x = static_cast<float>(x + (static_cast<double>(m) - x) * c.s);
        if (x < 0.0f)
            x = 0.0f;
        x = static_cast<float>(std::pow(static_cast<double>(x), c.p));
        x = oi::clamp01(blackPoint(x, c.b));
    }
    return TRGB96Pixel{ch[0], ch[1], ch[2]};
}

} // namespace

TToneMapBase::TToneMapBase() = default;
TToneMapBase::~TToneMapBase() = default;
TToneMapBase::TToneMapBase(TToneMapBase &&) noexcept = default;
TToneMapBase &TToneMapBase::operator=(TToneMapBase &&) noexcept = default;

// Compares sizes only, so another section of equal size passes too; the base has to be recomputed
// whenever the pixels change.
bool TToneMapBase::Describes(const TDataContainerRGB &Source) const
{
    return YData && Layer3 && YData->Width() == Source.Width() && YData->Height() == Source.Height() &&
           Layer3->Width() == Source.Width() && Layer3->Height() == Source.Height();
}

TToneMapStatistics CalculateToneMapStatistics(const TFImage &Image)
{
    const int w = Image.Width();
    const int h = Image.Height();
    if (!Image.HasPixels() || w <= 0 || h <= 0)
        return {};
    // Only extremes are kept, so any split of the rows gives the same result.
    TToneMapStatistics all = tbb::parallel_reduce(
        tbb::blocked_range<int>(0, h, 16), TToneMapStatistics{},
        [&](const tbb::blocked_range<int> &rows, TToneMapStatistics st) {
            for (int y = rows.begin(); y != rows.end(); ++y) {
                const float *p = Image.GetScanLine(y);
                for (int x = 0; x < w; ++x, p += 3) {
                    const double lum = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
                    if (!(lum > 0.0))
                        continue; // black, negative or NaN
                    // MinPosLum stays linear while MinLum and MaxLum are natural logs. The offset
                    // keeps the log above about -13.8 however small the luminance is.
                    const float L = static_cast<float>(lum + 1e-6);
                    st.MinPosLum = std::min(st.MinPosLum, L);
                    const float l = static_cast<float>(std::log(static_cast<double>(L)));
                    st.MaxLum = std::max(st.MaxLum, l);
                    st.MinLum = std::min(st.MinLum, l);
                }
            }
            return st;
        },
        merged);
    // Reached when no pixel had a positive luminance. Equal log extremes make the range 0, which
    // constantsOf turns into k = 0, and MinPosLum stays a usable divisor and log argument.
    if (!(all.MinPosLum < 2e32f)) {
        const float black = 1e-6f;
        all.MinPosLum = black;
        all.MinLum = all.MaxLum = static_cast<float>(std::log(static_cast<double>(black)));
    }
    return all;
}

bool CalculateToneMapBase(const TDataContainerRGB &Source, float MinPosLum, TToneMapBase &Base,
                          const std::function<bool()> &Stop)
{
    // Emptied first, so a failure leaves no old base behind; both planes are stored only once both
    // exist.
    Base = TToneMapBase();
    auto y = PixelPlane(Source, [MinPosLum](float r, float g, float b) {
        float L = static_cast<float>(0.2126 * r + 0.7152 * g + 0.0722 * b);
        if (L <= 0.0f)
            L = MinPosLum; // black takes the darkest log value of the image
        return static_cast<float>(std::log(static_cast<double>(L)));
    });
    if (!y)
        return false;
    EdgePreservingOptions options = EdgePreservingOptions::MultiscaleToneMapping();
    options.stop = Stop;
    using namespace smoother_rows;
    auto base = EdgePreservingSmoothed(*y, kToneMappingSigma, kToneMappingLambda, kToneMappingPasses,
                                       kToneMappingAttenuation, options);
    if (!base)
        return false;
    Base.YData = std::move(y);
    Base.Layer3 = std::move(base);
    return true;
}

bool ToneMapProcessing(const TDataContainerRGB &Source, const TToneMapBase &Base, const TToneMapStatistics &Stats,
                       const TToneMapSettings &Settings, TDataContainerRGB &Dest,
                       const std::function<void(int)> &Report)
{
    if (!Source.ok() || !Dest.ok() || !Base.Describes(Source) || Dest.Width() != Source.Width() ||
        Dest.Height() != Source.Height())
        return false;
    const ToneMapConstants c = constantsOf(Stats, Settings);
    const int w = Source.Width();
    const float *Y = Base.YData->ImageDataPtr();
    const float *B = Base.Layer3->ImageDataPtr();
    // Each pixel depends only on its own source value, luminance and base, and is read before it
    // is written, so Dest may be Source.
    ProcessToneMapRows(Source.Height(), Report, [&](int y) {
        // Widened before the multiplication: 50000 rows of 50000 pixels would overflow an int.
        const size_t row = static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            Dest.SetPixel(x, y, toneMapPixel(Source.GetPixel(x, y), Y[row + x], B[row + x], c));
    });
    return true;
}

// ---------------------------------------------------------------- the worker

TToneMapMSThread::TToneMapMSThread(const TFImage *ImageContainer)
    : TToneMapWorker("Tone Mapping (Multiscale) Thread", kToolName), FImageContainer(ImageContainer)
{
}

TToneMapMSThread::~TToneMapMSThread()
{
    // Done here and not left to the base class, because the task overrides and the members they
    // use are gone once this destructor has finished.
    Shutdown();
}

TToneMapStatistics TToneMapMSThread::Statistics() const
{
    // Returns a copy, so callers need no lock afterwards. The mutex is not recursive: never call
    // this with it held.
    std::lock_guard<std::mutex> lock(FStatsMutex);
    return FStats;
}

void TToneMapMSThread::BeforeTask()
{
    // The whole image's range, once for the worker's life, so the preview
    // sections and the full run are mapped alike.
    std::lock_guard<std::mutex> lock(FStatsMutex);
    if (FStatsTaken)
        return;
    // Set before the calculation, so the pass is not repeated by later tasks whatever its outcome.
    FStatsTaken = true;
    if (FImageContainer)
        FStats = oi::job::guarded(kToolName, TToneMapStatistics{},
                                  [&] { return CalculateToneMapStatistics(*FImageContainer); });
}

bool TToneMapMSThread::ComputeLayers(const TToneMapMSParams &Params)
{
    // Relies on BeforeTask having run, as MinPosLum stands in for black pixels before the log.
    return CalculateToneMapBase(*Params.Source, Statistics().MinPosLum, FBase, [this] { return Terminated(); });
}

bool TToneMapMSThread::LayersDescribe(const TDataContainerRGB &Source) const
{
    return FBase.Describes(Source);
}

void TToneMapMSThread::Process(const TToneMapMSParams &Params, TDataContainerRGB &Dest,
                               const std::function<void(int)> &Report)
{
    ToneMapProcessing(*Params.Source, FBase, Statistics(), Params.Settings, Dest, Report);
}

void TToneMapMSThread::FreeLayers()
{
    // Drops only the planes; the statistics stay, so a later base is mapped with the same range.
    FBase = TToneMapBase();
}
