#include "tools/deconvolution/SDDeconvolutionThread.h"
#include "core/BT601.h"
#include "core/DataContainer.h"
#include "core/DataContainerYUV.h"
#include "core/PSFDataContainer.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/common/WorkerJob.h"
#include "tools/multiscale/MultiscaleHelpers.h"
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kTaps = 2 * SDKernelRadius + 1;

using oi::job::forEachElement;
using oi::job::require;

constexpr const char *kTool = "Deconvolution";

// A double-precision sum over the plane (whole-image sums never run in
// single). Fixed blocks summed in order: the same total on every run.
template <typename F> double sumElements(size_t n, F &&term)
{
    constexpr size_t kBlock = 65536;
    std::vector<double> partial((n + kBlock - 1) / kBlock, 0.0);
    tbb::parallel_for(size_t(0), partial.size(), [&](size_t b) {
        double acc = 0.0;
        const size_t end = std::min(n, (b + 1) * kBlock);
        for (size_t i = b * kBlock; i < end; ++i)
            acc += term(i);
        partial[b] = acc;
    });
    double total = 0.0;
    for (double v : partial)
        total += v;
    return total;
}

std::unique_ptr<TDataContainer> newPlane(int w, int h)
{
    auto c = std::make_unique<TDataContainer>(w, h, false);
    require(c->ok(), "a working plane could not be allocated");
    return c;
}

// The planes and kernel of one run.
struct Run
{
    TDataContainerYUV &data;
    const TSDDeconvolutionParameters &params;
    const TSDDeconvolutionControl &control;
    const int w, h;
    const size_t n;
    TPSF1DKernel kernel{};
    float kernelSum = 0.0f;
    std::unique_ptr<TDataContainer> temp;

    Run(TDataContainerYUV &d, const TSDDeconvolutionParameters &p, const TSDDeconvolutionControl &c)
        : data(d), params(p), control(c), w(d.Width()), h(d.Height()), n(static_cast<size_t>(d.ElementCount()))
    {
        kernelSum = BuildKernel1D(p.PSFType, p.PSFCurveWidth, kernel);
        require(std::isfinite(kernelSum) && kernelSum != 0.0f, "the blur kernel sums to zero");
        temp = newPlane(w, h);
    }

    void blur(const TDataContainer &x, TDataContainer &target)
    {
        require(SeparableBlur(x, target, *temp, kernel, kernelSum), "the blur failed");
    }
    bool stopped() const { return control.Terminated && control.Terminated(); }
    void report() const
    {
        if (control.IterationDone)
            control.IterationDone();
    }

    // g := the y of Data.
    std::unique_ptr<TDataContainer> observed()
    {
        auto g = newPlane(w, h);
        float *gp = g->ImageDataPtr();
        const TYUV96Pixel *px = data.DataPtr();
        forEachElement(n, [&](size_t i) { gp[i] = px[i].y; });
        return g;
    }
    // The largest y, the search starting at 0.
    float maxOf(const TDataContainer &g) const
    {
        const float *gp = g.ImageDataPtr();
        float m = 0.0f;
        for (size_t i = 0; i < n; ++i)
            if (gp[i] > m)
                m = gp[i];
        return m;
    }
    void haloLimit(TDataContainer &f)
    {
        float *fp = f.ImageDataPtr();
        const TYUV96Pixel *px = data.DataPtr();
        forEachElement(n, [&](size_t i) { fp[i] = HaloSoftLimit(fp[i], px[i].y); });
    }
    void writeY(const TDataContainer &f)
    {
        const float *fp = f.ImageDataPtr();
        TYUV96Pixel *px = data.DataPtr();
        forEachElement(n, [&](size_t i) { px[i].y = fp[i]; });
    }
    // The end of the methods that limit halos only at the end.
    TSDDeconvolutionResult finish(TDataContainer &f)
    {
        if (params.SuppressHalos)
            haloLimit(f);
        writeY(f);
        return TSDDeconvolutionResult::Finished;
    }
};

TSDDeconvolutionResult vanCittert(Run &run)
{
    auto g = run.observed();
    auto f = run.observed();
    auto b = newPlane(run.w, run.h);
    const float step = run.params.DeconvolutionStrength / 10.0f;
    const float *gp = g->ImageDataPtr();
    float *fp = f->ImageDataPtr();
    const float *bp = b->ImageDataPtr();
    for (int it = 0; it < run.params.Interations; ++it) {
        run.blur(*f, *b);
        forEachElement(run.n, [&](size_t i) {
            const float v = fp[i] + step * (gp[i] - bp[i]);
            fp[i] = v < 0.0f ? 0.0f : v;
        });
        if (run.stopped())
            return TSDDeconvolutionResult::Stopped;
        run.report();
    }
    return run.finish(*f);
}

TSDDeconvolutionResult lucyRichardson(Run &run)
{
    auto g = run.observed();
    auto f = run.observed();
    auto b = newPlane(run.w, run.h);
    float *gp = g->ImageDataPtr();
    float *fp = f->ImageDataPtr();
    float *bp = b->ImageDataPtr();
    TYUV96Pixel *px = run.data.DataPtr();
    const bool aggressive = run.params.Aggressive;
    const bool halos = run.params.SuppressHalos;
    for (int it = 0; it < run.params.Interations; ++it) {
        run.blur(*f, *b);
        // b := g / b, the correction before its blur.
        forEachElement(run.n, [&](size_t i) { bp[i] = bp[i] == 0.0f ? 0.0f : gp[i] / bp[i]; });
        run.blur(*b, *b);
        forEachElement(run.n, [&](size_t i) {
            fp[i] = fp[i] * bp[i];
            if (aggressive) {
                // The observed plane itself moves on by the correction.
                float v = fp[i] * bp[i];
                if (halos)
                    v = HaloSoftLimit(v, px[i].y);
                px[i].y = v;
                gp[i] = v;
            }
        });
        if (run.stopped())
            return TSDDeconvolutionResult::Stopped;
        run.report();
    }
    const float s = run.params.DeconvolutionStrength;
    const float keep = 1.0f - s;
    const bool limit = halos && !aggressive;
    forEachElement(run.n, [&](size_t i) {
        const float fi = fp[i];
        const float fc = (fi < 0.0f || std::isnan(fi)) ? 0.0f : fi;
        float out = gp[i] * keep + fc * s;
        if (limit)
            out = HaloSoftLimit(out, gp[i]);
        fp[i] = out;
    });
    run.writeY(*f);
    return TSDDeconvolutionResult::Finished;
}

TSDDeconvolutionResult jansenVanCittert(Run &run)
{
    auto g = run.observed();
    const float M = run.maxOf(*g);
    if (!(M > 0.0f)) {
        // A = 0 leaves the relaxation undefined: the input stays as it is,
        // with the messages of a normal run.
        run.report();
        for (int it = 0; it < run.params.Interations; ++it) {
            if (run.stopped())
                return TSDDeconvolutionResult::Stopped;
            run.report();
        }
        return TSDDeconvolutionResult::Finished;
    }
    auto f = run.observed();
    auto b = newPlane(run.w, run.h);
    const float A = M * 0.5f;
    const float Q = 1.0f / (A * A);
    const float *gp = g->ImageDataPtr();
    float *fp = f->ImageDataPtr();
    const float *bp = b->ImageDataPtr();
    auto relaxedStep = [&](bool limitToMax) {
        forEachElement(run.n, [&](size_t i) {
            const float d = bp[i] - A;
            const float r = 1.0f - d * d * Q;
            float v = fp[i] + r * (gp[i] - bp[i]);
            if (v < 0.0f)
                v = 0.0f;
            if (limitToMax && v > M)
                v = M;
            fp[i] = v;
        });
    };
    run.blur(*g, *b);
    relaxedStep(false);
    run.report();
    for (int it = 0; it < run.params.Interations; ++it) {
        run.blur(*f, *b);
        relaxedStep(true);
        if (run.stopped())
            return TSDDeconvolutionResult::Stopped;
        run.report();
    }
    return run.finish(*f);
}

TSDDeconvolutionResult landweber(Run &run)
{
    auto g = run.observed();
    const float M = run.maxOf(*g);
    auto f = run.observed();
    auto e = newPlane(run.w, run.h);
    const float *gp = g->ImageDataPtr();
    float *fp = f->ImageDataPtr();
    float *ep = e->ImageDataPtr();
    for (int it = 0; it < run.params.Interations; ++it) {
        run.blur(*f, *e);
        forEachElement(run.n, [&](size_t i) { ep[i] = gp[i] - ep[i]; });
        run.blur(*e, *e);
        forEachElement(run.n, [&](size_t i) {
            float v = fp[i] + ep[i];
            if (v < 0.0f)
                v = 0.0f;
            if (v > M)
                v = M;
            fp[i] = v;
        });
        if (run.stopped())
            return TSDDeconvolutionResult::Stopped;
        run.report();
    }
    return run.finish(*f);
}

TSDDeconvolutionResult maximumEntropy(Run &run)
{
    TYUV96Pixel *px = run.data.DataPtr();
    forEachElement(run.n, [&](size_t i) {
        if (px[i].y <= 0.0f)
            px[i].y = 0.01f;
    });
    auto g = run.observed();
    auto lambda = newPlane(run.w, run.h); // zero
    auto p = newPlane(run.w, run.h);
    auto q = newPlane(run.w, run.h);
    const float *gp = g->ImageDataPtr();
    float *lp = lambda->ImageDataPtr();
    float *pp = p->ImageDataPtr();
    const float *qp = q->ImageDataPtr();
    const size_t n = run.n;
    double scale = 1.0;
    const double sumG = sumElements(n, [&](size_t i) { return static_cast<double>(gp[i]); });
    for (int it = 0; it < run.params.Interations; ++it) {
        run.blur(*lambda, *p);
        forEachElement(n, [&](size_t i) { pp[i] = std::exp(pp[i]); });
        const double P = sumElements(n, [&](size_t i) { return static_cast<double>(pp[i]); });
        forEachElement(n, [&](size_t i) { pp[i] = static_cast<float>(pp[i] / P); });
        run.blur(*p, *q);
        const double sumQ = sumElements(n, [&](size_t i) { return static_cast<double>(qp[i]); });
        scale = sumG / sumQ;
        forEachElement(n, [&](size_t i) {
            // A logarithm whose source is not positive counts as 0.
            const double termG = gp[i] < 0.0f ? 0.0 : std::log(gp[i] / scale);
            const double termQ = qp[i] <= 0.0f ? 0.0 : std::log(static_cast<double>(qp[i]));
            lp[i] = static_cast<float>(lp[i] + termG - termQ);
        });
        run.report();
        if (run.stopped())
            return TSDDeconvolutionResult::Stopped;
    }
    const bool halos = run.params.SuppressHalos;
    const bool preview = run.params.Preview;
    forEachElement(n, [&](size_t i) {
        float out = static_cast<float>(pp[i] * scale);
        if (halos)
            out = HaloSoftLimit(out, px[i].y);
        if (!preview && out < 0.0f)
            out = 0.0f;
        pp[i] = out;
    });
    run.writeY(*p);
    return TSDDeconvolutionResult::Finished;
}

} // namespace

float BuildKernel1D(TPSFType PSFType, float Width, TPSF1DKernel &Kernel)
{
    Kernel.fill(0.0f);
    const double w = Width;
    for (int d = -SDKernelRadius; d <= SDKernelRadius; ++d) {
        const double dd = d;
        double v = 0.0;
        switch (PSFType) {
        case PSF_GAUSSIAN: v = std::exp(-(dd * dd) / (2.0 * w * w)); break;
        case PSF_EXPONENTIAL: v = std::exp(-(std::fabs(dd) / w) / w); break;
        case PSF_LORENTZIAN: {
            const double t = dd * dd / w;
            v = 1.0 / (t * t + 1.0);
            break;
        }
        case PSF_CAUCHY: v = w * (w / (dd * dd + w * w)); break;
        default: v = 0.0; break;
        }
        Kernel[static_cast<size_t>(d + SDKernelRadius)] = static_cast<float>(v);
    }
    float sum = 0.0f;
    for (int t = 0; t < kTaps; ++t)
        sum += Kernel[static_cast<size_t>(t)];
    return sum;
}

bool SeparableBlur(const TDataContainer &X, TDataContainer &Target, TDataContainer &Temp, const TPSF1DKernel &Kernel,
                   float KernelSum)
{
    return SeparableBlur(X, Target, Temp, Kernel.data(), kTaps, KernelSum) == TBlurResult::Done;
}

float HaloSoftLimit(float Value, float Y)
{
    const float L = static_cast<float>(static_cast<double>(Y) + static_cast<double>(Y) * 0.15);
    if (Value > L)
        return static_cast<float>(L + (static_cast<double>(Value) - L) * 0.0001);
    return Value;
}

TSDDeconvolutionResult DeconvolveLuminance(TDataContainerYUV &Data, const TSDDeconvolutionParameters &Params,
                                           const TSDDeconvolutionControl &Control)
{
    return oi::job::guarded(kTool, TSDDeconvolutionResult::Failed, [&] {
        require(Data.ok(), "the image container holds no pixels");
        Run run(Data, Params, Control);
        switch (Params.DeconvolutionType) {
        case TSDDeconvolutionType::Van_Cittert: return vanCittert(run);
        case TSDDeconvolutionType::Lucy_Richardson: return lucyRichardson(run);
        case TSDDeconvolutionType::Jansen_Van_Cittert: return jansenVanCittert(run);
        case TSDDeconvolutionType::Landweber: return landweber(run);
        case TSDDeconvolutionType::Maximum_Entropy: return maximumEntropy(run);
        }
        throw oi::job::RunFailure("unknown method");
    });
}

oi::Bitmap24Ptr MakeSDPreviewBitmap(const TDataContainerYUV &Data)
{
    if (!Data.ok())
        return nullptr;
    auto bmp = oi::Bitmap24::create(Data.Width(), Data.Height());
    if (!bmp)
        return nullptr;
    const int w = Data.Width();
    oi::job::forEachRow(Data.Height(), [&](int y) {
        const TYUV96Pixel *src = Data.DataPtr() + static_cast<size_t>(y) * w;
        uint8_t *dst = bmp->scanLine(y);
        for (int x = 0; x < w; ++x) {
            const TYUV96Pixel p = src[x];
            const TRGB96Pixel rgb = oi::bt601::toRGB(p.y, p.u, p.v);
            const float r = rgb.Red, g = rgb.Green, b = rgb.Blue;
            dst[3 * x + 0] = oi::unitToByte(oi::clamp01(b));
            dst[3 * x + 1] = oi::unitToByte(oi::clamp01(g));
            dst[3 * x + 2] = oi::unitToByte(oi::clamp01(r));
        }
    });
    return bmp;
}

TSDDeconvolutionThread::TSDDeconvolutionThread(int Width, int Height)
    : ToolWorker("Spatial-Domain Deconvolution Thread", oi::WM_SD_DECONV_PREVIEW_DONE, oi::WM_SD_DECONV_DONE),
      FWidth(Width), FHeight(Height)
{
    TSDDeconvolutionParameters defaults;
    defaults.PSFType = PSF_GAUSSIAN;
    m_params.Set(defaults);
    try {
        auto data = std::make_unique<TDataContainerYUV>(Width, Height);
        if (data->ok())
            FData = std::move(data);
    } catch (const std::bad_alloc &) {
    }
}

TSDDeconvolutionThread::~TSDDeconvolutionThread() { Shutdown(-1); }

TDataContainerYUV *TSDDeconvolutionThread::Data() const { return FData.get(); }

void TSDDeconvolutionThread::RunJob()
{
    const TSDDeconvolutionParameters params = BeginJob();
    TSDDeconvolutionResult result = TSDDeconvolutionResult::Failed;
    oi::Bitmap24Ptr preview;
    if (Terminated()) {
        result = TSDDeconvolutionResult::Stopped;
    } else if (!FData) {
        oi::job::logFailure(kTool, "the image container could not be allocated");
    } else {
        TSDDeconvolutionControl control;
        control.Terminated = [this] { return Terminated(); };
        control.IterationDone = [this] {
            oi::BroadcastMessage(oi::WM_SD_DECONV_ITERATION, 0, 0);
            if (OnIterationForTest)
                OnIterationForTest();
        };
        result = DeconvolveLuminance(*FData, params, control);
        if (params.Preview && result == TSDDeconvolutionResult::Finished) {
            preview = MakeSDPreviewBitmap(*FData);
            if (!preview) {
                oi::job::logFailure(kTool, "the preview picture could not be made");
                result = TSDDeconvolutionResult::Failed;
            }
        }
    }
    m_outcome.set(result, std::move(preview));
}

void TSDDeconvolutionThread::JobEnded()
{
    // A stopped run says nothing more.
    if (LastResult() != TSDDeconvolutionResult::Stopped)
        PostCompletion();
}

void TSDDeconvolutionThread::LoopEnded()
{
    FData.reset();
    ToolWorker::LoopEnded();
}
