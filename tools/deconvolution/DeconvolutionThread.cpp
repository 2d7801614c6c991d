#include "tools/deconvolution/DeconvolutionThread.h"
#include "core/DataContainerRGB.h"
#include "core/FFTDataContainer.h"
#include "core/ParallelRows.h"
#include "core/PSFDataContainer.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

double WienerConstant(double P) { return std::pow(1.07, P) / 10000.0; }
double CLSGamma(double P) { return 3.0 * std::pow(1.07, P / 3.0) / 1000.0; }
double TotalVariationLambda(double P) { return std::pow(1.07, P / 1.5) / 100000.0; }
double TotalVariationTau(double Lambda)
{
    return 1.9 / (8.0 * Lambda / static_cast<double>(TotalVariationEpsilon) + 1.0);
}

namespace {

using oi::job::forEachElement;
using oi::job::require;

constexpr const char *kTool = "Deconvolution";

using oi::job::forward;
using oi::job::inverse;

std::unique_ptr<TFFTDataContainer> newFFTContainer(int w, int h)
{
    return oi::job::newSpectrum<TFFTDataContainer>(w, h);
}

// X^ := X^ * factor(i), a real factor per element, in double precision.
template <typename Factor> void scaleSpectrum(TFFTDataContainer &X, Factor &&factor)
{
    float *re = X.ImageDataPtr();
    float *im = X.ComplexDataPtr();
    forEachElement(static_cast<size_t>(X.ElementCount()), [&](size_t i) {
        const double f = factor(i);
        re[i] = static_cast<float>(re[i] * f);
        im[i] = static_cast<float>(im[i] * f);
    });
}

// X^ := X^ * H^ (or * conj(H^)), in double precision.
void multiplySpectrum(TFFTDataContainer &X, const TFFTDataContainer &H, bool conjugate)
{
    float *re = X.ImageDataPtr();
    float *im = X.ComplexDataPtr();
    const float *hr = H.ImageDataPtr();
    const float *hi = H.ComplexDataPtr();
    const double s = conjugate ? -1.0 : 1.0;
    forEachElement(static_cast<size_t>(X.ElementCount()), [&](size_t i) {
        const double ar = re[i], ai = im[i];
        const double br = hr[i], bi = s * hi[i];
        re[i] = static_cast<float>(ar * br - ai * bi);
        im[i] = static_cast<float>(ar * bi + ai * br);
    });
}

// Clamped to 0..1 (NaN as 0) into a channel plane.
void clampInto(float *dest, const float *src, size_t n)
{
    forEachElement(n, [&](size_t i) { dest[i] = oi::clamp01(src[i]); });
}

class Deconvolver
{
public:
    Deconvolver(TDataContainerRGB &data, const TFFTDataContainer &psfSpectrum, TDeconvolutionParameters &params,
                const TDeconvolutionControl &control)
        : m_data(data), m_H(psfSpectrum), m_params(params), m_control(control), m_w(data.Width()), m_h(data.Height()),
          m_n(static_cast<size_t>(data.ElementCount())), m_channels{data.RedDataPtr(), data.GreenDataPtr(),
                                                                    data.BlueDataPtr()}
    {
    }

    TDeconvolutionResult run()
    {
        switch (m_params.DeconvolutionType) {
        case Lucy_Richardson:
            return lucyRichardson();
        case Weiner:
            return wiener();
        case CLS:
            return cls();
        case TVP:
            return totalVariation();
        }
        throw oi::job::RunFailure("unknown deconvolution method");
    }

private:
    bool terminated() const { return m_control.Terminated && m_control.Terminated(); }
    // The earlier channel whose input equals channel c's bit for bit (a grey
    // picture), or -1. Its result is then channel c's as well: the solvers
    // are deterministic, so copying it gives the same bits as solving again.
    int sameInputAs(int c) const
    {
        for (int j = 0; j < c; ++j)
            if (m_sameInput[c][j])
                return j;
        return -1;
    }
    void findEqualChannels()
    {
        for (int c = 1; c < 3; ++c)
            for (int j = 0; j < c; ++j)
                m_sameInput[c][j] = std::memcmp(m_channels[c], m_channels[j], m_n * sizeof(float)) == 0;
    }
    // An iterative method's channel with the same input as channel j: its
    // result copied, with the stop points and reports of the iterations.
    TDeconvolutionResult repeatChannel(int c, int j, int iterations)
    {
        for (int i = 1; i <= iterations; ++i) {
            if (terminated())
                return TDeconvolutionResult::Stopped;
            iterationDone(i);
        }
        oi::parallelCopy(m_channels[c], m_channels[j], m_n * sizeof(float));
        return TDeconvolutionResult::Finished;
    }
    void stage(int channel) const
    {
        if (m_control.StageStarted)
            m_control.StageStarted(channel);
    }
    void iterationDone(int i) const
    {
        if (i % 3 == 0 && m_control.IterationReport)
            m_control.IterationReport();
    }
    int bandWidth() const
    {
        const int64_t b = oi::roundHalfEven(m_params.PSFCurveWidth);
        return static_cast<int>(std::clamp<int64_t>(b, 0, INT32_MAX));
    }
    // Channel c into plane 1 of X, tapered when asked.
    void loadChannel(TFFTDataContainer &X, int c, bool taper) const
    {
        oi::parallelCopy(X.ImageDataPtr(), m_channels[c], m_n * sizeof(float));
        if (taper)
            require(TaperEdges(X, m_H, bandWidth()), "the edge taper failed");
    }

    TDeconvolutionResult wiener()
    {
        if (terminated())
            return TDeconvolutionResult::Stopped;
        const double K = WienerConstant(m_params.WienerK);
        m_params.WienerK = static_cast<float>(K);
        return filterChannels(K, nullptr);
    }

    TDeconvolutionResult cls()
    {
        if (terminated())
            return TDeconvolutionResult::Stopped;
        // The five-point Laplacian wrapped around the origin. Sums, so that a
        // side of 1 or 2 still gives a kernel of sum 0 (a wrapped neighbour
        // may be the origin itself or the other neighbour).
        auto L = newFFTContainer(m_w, m_h);
        float *l = L->ImageDataPtr();
        auto at = [&](int x, int y) -> float & { return l[static_cast<size_t>(x) + static_cast<size_t>(y) * m_w]; };
        at(0, 0) += 4.0f;
        at(1 % m_w, 0) -= 1.0f;
        at(m_w - 1, 0) -= 1.0f;
        at(0, 1 % m_h) -= 1.0f;
        at(0, m_h - 1) -= 1.0f;
        forward(*L);
        const double gamma = CLSGamma(m_params.WienerK);
        m_params.WienerK = static_cast<float>(gamma);
        return filterChannels(gamma, L.get());
    }

    // Wiener (no regulariser) and CLS (regulariser spectrum L) per channel:
    // X^ := X^ Re(H^) / (|H^|^2 + c |L^|^2), |L^|^2 taken as 1 for Wiener.
    // The factor is real: the numerator is Re(H^), not conj(H^); the two agree
    // for the centred, symmetric kernels of this tool. Wiener's stop point
    // follows the product, CLS's the inverse transform.
    TDeconvolutionResult filterChannels(double c, const TFFTDataContainer *L)
    {
        const float *hr = m_H.ImageDataPtr();
        const float *hi = m_H.ComplexDataPtr();
        const float *lr = L ? L->ImageDataPtr() : nullptr;
        const float *li = L ? L->ComplexDataPtr() : nullptr;
        // One working plane for the three channels (loading a channel
        // overwrites plane 1; the forward transform ignores plane 2).
        auto X = newFFTContainer(m_w, m_h);
        for (int ch = 0; ch < 3; ++ch) {
            stage(ch + 1);
            loadChannel(*X, ch, m_params.DoDeRinging);
            forward(*X);
            scaleSpectrum(*X, [&](size_t i) {
                const double r = hr[i], im = hi[i];
                const double reg = L ? static_cast<double>(lr[i]) * lr[i] + static_cast<double>(li[i]) * li[i] : 1.0;
                return r / (r * r + im * im + c * reg);
            });
            if (!L && terminated())
                return TDeconvolutionResult::Stopped;
            inverse(*X);
            if (L && terminated())
                return TDeconvolutionResult::Stopped;
            clampInto(m_channels[ch], X->ImageDataPtr(), m_n);
        }
        return TDeconvolutionResult::Finished;
    }

    TDeconvolutionResult lucyRichardson()
    {
        if (terminated())
            return TDeconvolutionResult::Stopped;
        const int iterations = m_params.Iterations;
        // The estimate and the working plane serve all three channels.
        std::vector<float> O(m_n);
        auto T = newFFTContainer(m_w, m_h);
        float *t = T->ImageDataPtr();
        findEqualChannels();
        for (int c = 0; c < 3; ++c) {
            if (const int j = sameInputAs(c); j >= 0) {
                if (repeatChannel(c, j, iterations) == TDeconvolutionResult::Stopped)
                    return TDeconvolutionResult::Stopped;
                continue;
            }
            // G, the observed values, is the channel itself until the end.
            const float *G = m_channels[c];
            oi::parallelCopy(O.data(), G, m_n * sizeof(float));
            for (int i = 1; i <= iterations; ++i) {
                oi::parallelCopy(t, O.data(), m_n * sizeof(float));
                forward(*T);
                multiplySpectrum(*T, m_H, false);
                inverse(*T); // B, the re-blurred estimate
                forEachElement(m_n, [&](size_t k) {
                    const double b = t[k] == 0.0f ? 1.0 : static_cast<double>(t[k]);
                    t[k] = static_cast<float>(G[k] / b);
                });
                forward(*T);
                multiplySpectrum(*T, m_H, true);
                inverse(*T); // the correction
                forEachElement(m_n, [&](size_t k) { O[k] = static_cast<float>(static_cast<double>(O[k]) * t[k]); });
                if (terminated())
                    return TDeconvolutionResult::Stopped;
                iterationDone(i);
            }
            clampInto(m_channels[c], O.data(), m_n);
        }
        return TDeconvolutionResult::Finished;
    }

    TDeconvolutionResult totalVariation()
    {
        if (terminated())
            return TDeconvolutionResult::Stopped;
        const double eps = TotalVariationEpsilon;
        const double lambda = TotalVariationLambda(m_params.WienerK);
        const double tau = TotalVariationTau(lambda);
        const int iterations = m_params.Iterations;
        const float *hr = m_H.ImageDataPtr();
        const int w = m_w, h = m_h;
        // One working plane and two value planes for the three channels.
        auto work = newFFTContainer(w, h);
        float *a = work->ImageDataPtr();
        std::vector<float> f(m_n), Y(m_n);
        findEqualChannels();
        for (int c = 0; c < 3; ++c) {
            if (const int j = sameInputAs(c); j >= 0) {
                if (repeatChannel(c, j, iterations) == TDeconvolutionResult::Stopped)
                    return TDeconvolutionResult::Stopped;
                continue;
            }
            loadChannel(*work, c, m_params.DoDeRinging);
            oi::parallelCopy(f.data(), a, m_n * sizeof(float));
            // Y = F^-1(F(X) Re(H^)).
            forward(*work);
            scaleSpectrum(*work, [&](size_t i) { return static_cast<double>(hr[i]); });
            inverse(*work);
            oi::parallelCopy(Y.data(), a, m_n * sizeof(float));
            // The gradient field of the sweep: p_y of the row above and p_x
            // of the pixel to the left are all it reads back.
            std::vector<float> pyRow(static_cast<size_t>(w), 0.0f);
            for (int i = 1; i <= iterations; ++i) {
                oi::parallelCopy(a, f.data(), m_n * sizeof(float));
                forward(*work);
                scaleSpectrum(*work, [&](size_t k) {
                    const double r = hr[k];
                    return r * r;
                });
                inverse(*work);
                // One raster sweep, in place: the neighbours below and to the
                // right still hold the previous iteration's values.
                for (int y = 0; y < h; ++y) {
                    float *row = f.data() + static_cast<size_t>(y) * w;
                    const float *below = y + 1 < h ? row + w : nullptr;
                    const float *arow = a + static_cast<size_t>(y) * w;
                    const float *yrow = Y.data() + static_cast<size_t>(y) * w;
                    float pxLeft = 0.0f;
                    for (int x = 0; x < w; ++x) {
                        const double v = row[x];
                        const double gy = below ? below[x] - v : 0.0;
                        const double gx = x + 1 < w ? row[x + 1] - v : 0.0;
                        const double norm = std::sqrt(eps * eps + gy * gy + gx * gx);
                        const float py = static_cast<float>(gy / norm);
                        const float px = static_cast<float>(gx / norm);
                        double d = 0.0;
                        if (x > 0 && y > 0)
                            d = (static_cast<double>(py) - pyRow[x]) + (static_cast<double>(px) - pxLeft);
                        pyRow[x] = py;
                        pxLeft = px;
                        row[x] = static_cast<float>(v - tau * (static_cast<double>(arow[x]) - yrow[x] - lambda * d));
                    }
                }
                if (terminated())
                    return TDeconvolutionResult::Stopped;
                iterationDone(i);
            }
            clampInto(m_channels[c], f.data(), m_n);
        }
        return TDeconvolutionResult::Finished;
    }

    TDataContainerRGB &m_data;
    const TFFTDataContainer &m_H;
    TDeconvolutionParameters &m_params;
    const TDeconvolutionControl &m_control;
    const int m_w;
    const int m_h;
    const size_t m_n;
    float *const m_channels[3];
    bool m_sameInput[3][3] = {};
};

// Builds the PSF's spectrum into psf, then runs the method; catches every
// fault of the run.
TDeconvolutionResult deconvolveWith(TDataContainerRGB &data, TPSFDataContainer &psf, TDeconvolutionParameters &params,
                                    const TDeconvolutionControl &control)
{
    return oi::job::guarded(kTool, TDeconvolutionResult::Failed, [&] {
        require(data.ok() && psf.ok(), "a working container could not be allocated");
        require(psf.Width() == data.Width() && psf.Height() == data.Height(), "the kernel and image sizes differ");
        require(psf.CreatePSF(params.PSFType, params.PSFCurveWidth, params.PSFAngle, true) == 0,
                "the point-spread function could not be built");
        forward(psf);
        return Deconvolver(data, psf, params, control).run();
    });
}

} // namespace

TDeconvolutionResult DeconvolveImage(TDataContainerRGB &Data, TDeconvolutionParameters &Params,
                                     const TDeconvolutionControl &Control)
{
    return oi::job::guarded(kTool, TDeconvolutionResult::Failed, [&] {
        TPSFDataContainer psf(Data.Width(), Data.Height(), true);
        return deconvolveWith(Data, psf, Params, Control);
    });
}

bool TaperEdges(TFFTDataContainer &X, const TFFTDataContainer &PSFSpectrum, int BandWidth)
{
    const int w = X.Width(), h = X.Height();
    if (!X.ImageDataPtr() || !PSFSpectrum.ok() || PSFSpectrum.Width() != w || PSFSpectrum.Height() != h)
        return false;
    if (BandWidth <= 0)
        return true; // no pixel lies in an empty band
    try {
        auto T = newFFTContainer(w, h);
        oi::parallelCopy(T->ImageDataPtr(), X.ImageDataPtr(), static_cast<size_t>(X.ElementCount()) * sizeof(float));
        forward(*T);
        multiplySpectrum(*T, PSFSpectrum, true);
        inverse(*T);
        const int64_t b = BandWidth;
        const float *blurred = T->ImageDataPtr();
        float *x = X.ImageDataPtr();
        oi::parallelRows(0, h, oi::rowGrain(w), [&](int y) {
            const bool bandRow = y < b || y > h - b - 1;
            for (int c = 0; c < w; ++c) {
                if (bandRow || c < b || c > w - b - 1) {
                    const size_t i = static_cast<size_t>(c) + static_cast<size_t>(y) * w;
                    x[i] = blurred[i];
                }
            }
        });
        return true;
    } catch (...) {
        return false;
    }
}

oi::Bitmap24Ptr MakeDeconvolutionPreview(const TDataContainerRGB &Data)
{
    if (!Data.ok())
        return nullptr;
    oi::Bitmap24Ptr bmp = oi::Bitmap24::create(Data.Width(), Data.Height());
    if (!bmp)
        return nullptr;
    const int w = Data.Width();
    oi::parallelRows(0, Data.Height(), oi::rowGrain(3 * static_cast<size_t>(w)), [&](int y) {
        uint8_t *p = bmp->scanLine(y);
        const size_t row = static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = oi::unitToByte(Data.BlueDataPtr()[row + x]);
            p[1] = oi::unitToByte(Data.GreenDataPtr()[row + x]);
            p[2] = oi::unitToByte(Data.RedDataPtr()[row + x]);
        }
    });
    return bmp;
}

struct TDeconvolutionThread::Private
{
    // Made by the constructor, freed when the loop ends (or with the worker
    // when it never ran).
    std::atomic<TDataContainerRGB *> data{nullptr};
    std::unique_ptr<TPSFDataContainer> psf;

    void freeContainers()
    {
        delete data.exchange(nullptr);
        psf.reset();
    }
};

TDeconvolutionThread::TDeconvolutionThread(int Width, int Height)
    : ToolWorker("Deconvolution Thread", oi::WM_DECONV_PREVIEW_DONE, oi::WM_DECONV_DONE),
      d(std::make_unique<Private>()), FWidth(Width), FHeight(Height)
{
    // A container that cannot be allocated logs its own line (and box); the
    // run then fails instead of the constructor.
    try {
        d->psf = std::make_unique<TPSFDataContainer>(Width, Height, true);
        d->data = new TDataContainerRGB(Width, Height);
    } catch (...) {
        oi::job::logFailure(kTool, "not enough memory");
    }
}

TDeconvolutionThread::~TDeconvolutionThread()
{
    Shutdown(-1);
    d->freeContainers();
}

TDataContainerRGB *TDeconvolutionThread::Data() const { return d->data.load(); }

void TDeconvolutionThread::RunJob()
{
    TDeconvolutionParameters params = BeginJob();
    TDeconvolutionResult result = TDeconvolutionResult::Failed;
    oi::Bitmap24Ptr preview;
    TDataContainerRGB *data = d->data.load();
    if (!data || !d->psf) {
        oi::job::logFailure(kTool, "a working container could not be allocated");
    } else {
        result = oi::job::guarded(kTool, TDeconvolutionResult::Failed, [&] {
            TDeconvolutionControl control;
            control.Terminated = [this] { return Terminated(); };
            control.StageStarted = [this](int channel) {
                oi::BroadcastMessage(oi::WM_DECONV_STAGE, 3, channel);
                if (OnProgressForTest)
                    OnProgressForTest(channel);
            };
            control.IterationReport = [this] {
                oi::BroadcastMessage(oi::WM_DECONV_ITERATION, 0, 0);
                if (OnProgressForTest)
                    OnProgressForTest(0);
            };
            TDeconvolutionResult r = deconvolveWith(*data, *d->psf, params, control);
            // Wiener and CLS leave their derived constant in the property.
            m_params.Update([&](TDeconvolutionParameters &p) { p.WienerK = params.WienerK; });
            if (params.Preview && r != TDeconvolutionResult::Failed) {
                preview = MakeDeconvolutionPreview(*data);
                if (!preview) {
                    oi::job::logFailure(kTool, "the preview picture could not be made");
                    r = TDeconvolutionResult::Failed;
                }
            }
            return r;
        });
    }
    // The completion message goes out also after a stop or a failure.
    m_outcome.set(result, std::move(preview));
}

void TDeconvolutionThread::LoopEnded()
{
    d->freeContainers();
    ToolWorker::LoopEnded();
}
