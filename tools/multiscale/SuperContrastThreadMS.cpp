/*
 * Changes tonal contrast, sharpness and vibrance with the help of three luma layers.
 * CalculateSuperContrastLayers makes the plain luma, an edge-preserving smoothed copy and a
 * lightly blurred one; SuperContrastProcessing combines them with each source pixel and the
 * settings. The worker keeps the layers in FLayers between calls, so settings that act only on
 * pixels do not need them computed again. Layers must be computed before processing, and their
 * sizes must match the source.
 */
#include "tools/multiscale/SuperContrastThreadMS.h"

#include "core/BT601.h"
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "tools/multiscale/EdgePreservingSmooth.h"
#include "tools/multiscale/MultiscaleHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char *kToolName = "Super Contrast";
constexpr int kFineBaseTaps = 13;

// The per-run constants of the processing.
struct SuperContrastConstants
{
    float v, S, M, H, gd, ge;
    bool suppressHalos;
};

// Scales the sliders once per run. Vibrance 100 gives v = -2, the contrasts end up within -50 to
// 50, Detail1 = 0 gives gd = 1 and Edge1 = 0 gives ge = 0; the pixel formula tests for those last
// two values as "off".
SuperContrastConstants constantsOf(const TSuperContrastSettings &s)
{
    SuperContrastConstants c{};
    c.v = static_cast<float>(-static_cast<double>(s.Vibrance) / 50.0);
    c.S = static_cast<float>(s.ContrastShadows / 2.0);
    c.M = static_cast<float>(s.ContrastMidtones / 2.0);
    c.H = static_cast<float>(s.ContrastHighlights / 2.0);
    c.gd = static_cast<float>(s.Detail1 / 3.0 + 1.0);
    c.ge = static_cast<float>(s.Edge1 / 15.0);
    c.suppressHalos = s.SuppressHalos;
    return c;
}

inline float f(double v)
{
    return static_cast<float>(v);
}

// Works on luma only and puts the chroma back afterwards. L1 is the structure layer and L2 the
// fine base.
inline TRGB96Pixel superContrastPixel(const TRGB96Pixel &px, float Y, float L1, float L2,
                                      const SuperContrastConstants &c)
{
    // The pixel is read before it is written, so Yp equals Y.
    const float Yp = oi::bt601::luma(px.Red, px.Green, px.Blue);
    const float d1 = f(static_cast<double>(Yp) - L1);
    const float d2 = f(static_cast<double>(Yp) - L2);
    // The gain comes from the smoothed luma, so neighbouring pixels of one region get a similar
    // contrast change.
    const float g = TonalRangeGain(L1, c.S, c.M, c.H, TGainArithmetic::Double);
    const float c0 = oi::clamp01(f(SuperContrastCurve(Y, g)));
    // Structure: the compressed structure detail, or (no structure
    // sharpness) the fine detail.
    const float c1 = c.gd > 1.0f ? f(static_cast<double>(SigmoidCompress(d1, c.gd, TSigmoidArithmetic::Double)) + c0)
                                 : f(static_cast<double>(d2) + c0);
    float e = f(L2 + static_cast<double>(d2) * c.ge);
    if (c.suppressHalos) {
        const float cap = f(Y + 0.15 * Y);
        // Compresses the overshoot almost to nothing instead of cutting it flat. Y = 0.6, L2 = 0.5
        // and ge = 5 give e = 1.0; the cap is 0.69 and e becomes 0.690031.
        if (e > cap)
            e = f(cap + (static_cast<double>(e) - cap) * 1e-4);
    }
    // Must follow the halo cap, which could otherwise pull L2 down even with edge sharpness off.
    // With a contrast gain of 0 and no sharpening, Y = 0.4 and L2 = 0.5 give c1 = 0.3 and e = 0.5,
    // whose mean is again 0.4; a capped e of about 0.46 would darken the pixel.
    if (c.ge == 0.0f)
        e = L2;
    const float Yn = f((static_cast<double>(c1) + e) / 2.0);
    const float U = oi::bt601::chromaU(px.Red, px.Green, px.Blue);
    const float V = oi::bt601::chromaV(px.Red, px.Green, px.Blue);
    const TRGB96Pixel n = oi::bt601::toRGB(Yn, U, V);
    float ch[3] = {n.Red, n.Green, n.Blue};
    const float m = std::max({ch[0], ch[1], ch[2]});
    const float a = f((static_cast<double>(ch[0]) + ch[1] + ch[2]) / 3.0);
    // Grey pixels have m = a, so F is 0 and they stay grey. For channels 0.8, 0.6, 0.4 and
    // vibrance 50 (v = -1), F is -0.4: the largest channel stays, the others drop to 0.52 and
    // 0.24, which raises the saturation. A negative vibrance moves them towards the maximum.
    const float F = f(std::abs(static_cast<double>(m) - a) * 2.0 * c.v);
    for (float &x : ch)
        x = oi::clamp01(f(x + (static_cast<double>(m) - x) * F));
    return TRGB96Pixel{ch[0], ch[1], ch[2]};
}

} // namespace

double SuperContrastCurve(double Y, double g)
{
    const double y = oi::clampNaNLow(Y, 0.0, 1.0);
    // Both branches keep 0, 1/2 and 1 (also for an infinite g, where the
    // forms below would meet infinity times 0).
    if (y == 0.0 || y == 0.5 || y == 1.0)
        return y;
    // Below this gain both forms equal Y to double precision (they differ
    // from it by about g^2 / 50), and for subnormal gains tanh(g / 4) would
    // underflow to 0.
    if (std::abs(g) < 1e-8)
        return y;
    // An S-curve around 1/2, scaled so that 0 and 1 stay fixed: g = 4 takes 0.75 to about 0.803.
    if (g > 0.0)
        return 0.5 + 0.5 * std::tanh(g * (y - 0.5) / 2.0) / std::tanh(g / 4.0);
    // The exact inverse of the curve for -g, so contrast is flattened: g = -4 takes 0.803 back to
    // about 0.75.
    if (g < 0.0)
        return 0.5 + 2.0 * std::atanh(std::tanh(g / 4.0) * (2.0 * y - 1.0)) / g;
    // Reached only when g is NaN, which fails every comparison above; the luma is then kept.
    return y;
}

float SuperContrastSigma(float DetailSize)
{
    // Sizes 0, 50 and 100 give 0.05, 0.3 and 0.55.
    return static_cast<float>((static_cast<double>(DetailSize) - 50.0) / 200.0 + 0.3);
}

TSuperContrastLayers::TSuperContrastLayers() = default;
TSuperContrastLayers::~TSuperContrastLayers() = default;
TSuperContrastLayers::TSuperContrastLayers(TSuperContrastLayers &&) noexcept = default;
TSuperContrastLayers &TSuperContrastLayers::operator=(TSuperContrastLayers &&) noexcept = default;

// Compares presence and size only, not content, so new pixels of the same size need a fresh
// computation. Layers from a stopped run lack Layer2 and are refused here.
bool TSuperContrastLayers::Describes(const TDataContainerRGB &Source) const
{
    for (const auto *p : {YData.get(), Layer1.get(), Layer2.get()})
        if (!p || p->Width() != Source.Width() || p->Height() != Source.Height())
            return false;
    return true;
}

bool CalculateSuperContrastLayers(const TDataContainerRGB &Source, float DetailSize, float EdgeSize,
                                  TSuperContrastLayers &Layers, const std::function<bool()> &Stop)
{
    // Cleared first, so a failure leaves no old layers behind and their memory is free for the new
    // ones.
    Layers = TSuperContrastLayers();
    auto y = PixelPlane(Source, [](float r, float g, float b) { return oi::bt601::luma(r, g, b); });
    if (!y)
        return false;
    EdgePreservingOptions options = EdgePreservingOptions::SuperContrast();
    options.stop = Stop;
    using namespace smoother_rows;
    auto structure = EdgePreservingSmoothed(*y, SuperContrastSigma(DetailSize), kSuperContrastLambda,
                                            kSuperContrastPasses, kSuperContrastAttenuation, options);
    if (!structure)
        return false;
    // A stop still returns true, because false is kept for failures; the missing Layer2 marks the
    // result as incomplete.
    if (Stop && Stop()) {
        // Stopped: the partial layers are never processed, so the fine base
        // is not worth the wait.
        Layers.YData = std::move(y);
        Layers.Layer1 = std::move(structure);
        return true;
    }
    const TKernel1D kernel = MakeGaussianKernel(kFineBaseTaps, EdgeSize / 20.0f, TBlurArithmetic::Double);
    TBlurOptions blur;
    blur.Arithmetic = TBlurArithmetic::Double;
    auto fine = SeparableBlurred(*y, kernel, blur);
    if (!fine)
        return false;
    Layers.YData = std::move(y);
    Layers.Layer1 = std::move(structure);
    Layers.Layer2 = std::move(fine);
    return true;
}

// Dest may be Source: each pixel is read before it is written, and everything about its
// neighbourhood comes from the layers. On a mismatch it returns false before touching Dest.
bool SuperContrastProcessing(const TDataContainerRGB &Source, const TSuperContrastLayers &Layers,
                             const TSuperContrastSettings &Settings, TDataContainerRGB &Dest,
                             const std::function<void(int)> &Report)
{
    if (!Source.ok() || !Dest.ok() || !Layers.Describes(Source) || Dest.Width() != Source.Width() ||
        Dest.Height() != Source.Height())
        return false;
    const SuperContrastConstants c = constantsOf(Settings);
    const int w = Source.Width();
    const float *Y = Layers.YData->ImageDataPtr();
    const float *L1 = Layers.Layer1->ImageDataPtr();
    const float *L2 = Layers.Layer2->ImageDataPtr();
    ProcessToneMapRows(Source.Height(), Report, [&](int y) {
        const size_t row = static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const size_t i = row + x;
            Dest.SetPixel(x, y, superContrastPixel(Source.GetPixel(x, y), Y[i], L1[i], L2[i], c));
        }
    });
    return true;
}

// ---------------------------------------------------------------- the worker

TSuperContrastThread::TSuperContrastThread() : TToneMapWorker("Super Contrast Thread", kToolName) {}

TSuperContrastThread::~TSuperContrastThread()
{
    // Ends the job loop while FLayers and this class's overrides still exist.
    Shutdown();
}

// True means no failure, not complete layers: after a stop LayersDescribe still answers false.
bool TSuperContrastThread::ComputeLayers(const TSuperContrastParams &Params)
{
    return CalculateSuperContrastLayers(*Params.Source, Params.DetailSize, Params.EdgeSize, FLayers,
                                        [this] { return Terminated(); });
}

bool TSuperContrastThread::LayersDescribe(const TDataContainerRGB &Source) const
{
    return FLayers.Describes(Source);
}

void TSuperContrastThread::Process(const TSuperContrastParams &Params, TDataContainerRGB &Dest,
                                   const std::function<void(int)> &Report)
{
    // With layers that do not fit, Dest stays unchanged and no error comes back from here;
    // LayersDescribe is the test to make beforehand.
    SuperContrastProcessing(*Params.Source, FLayers, Params.Settings, Dest, Report);
}

void TSuperContrastThread::FreeLayers()
{
    // Assigning an empty set releases the planes, and LayersDescribe is false until ComputeLayers
    // has run again.
    FLayers = TSuperContrastLayers();
}
