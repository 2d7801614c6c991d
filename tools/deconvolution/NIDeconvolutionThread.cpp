#include "tools/deconvolution/NIDeconvolutionThread.h"
#include "core/ComplexMath.h"
#include "core/Crop.h"
#include "core/FImage.h"
#include "core/PSFDataContainer.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/common/WorkerJob.h"
#include <atomic>

namespace {

using oi::job::require;

constexpr const char *kTool = "Smart deconvolution";

using oi::job::newSpectrum;

TNIDeconvolutionResult deconvolve(TFImage &image, const TNIDeconvolutionParameters &params,
                                  const TNIDeconvolutionControl &control)
{
    auto stopped = [&] { return control.Terminated && control.Terminated(); };
    if (stopped())
        return TNIDeconvolutionResult::Stopped;
    require(image.HasPixels(), "the image holds no pixels");
    const int W = image.Width(), H = image.Height();
    std::unique_ptr<TDataContainer> P = PadImageForFFT(image, 0);
    require(P && P->ok(), "the image could not be padded");
    const int Wp = P->Width(), Hp = P->Height();
    auto Y = newSpectrum<TFFTDataContainer>(Wp, Hp);
    auto K = newSpectrum<TPSFDataContainer>(Wp, Hp);
    auto G = newSpectrum<TFFTDataContainer>(Wp, Hp);
    const int ox = PaddedSourceOffset(Wp, W);
    const int oy = PaddedSourceOffset(Hp, H);
    const float w = params.Weight / 1000.0f;

    require(K->CreatePSF(params.PSFType, params.PSFCurveWidth, params.PSFAngle, true) == 0,
            "the point-spread function could not be made");
    oi::job::forward(*K);
    require(BuildDerivativeStencil(*G, w), "the stencil could not be made");
    oi::job::forward(*G);

    for (int c = 0; c < 3; ++c) {
        if (control.StageStarted)
            control.StageStarted(c + 1);
        if (c > 0) {
            P.reset();
            P = PadImageForFFT(image, c);
            require(P && P->ok(), "the image could not be padded");
        }
        require(Y->FastCopyTo(*P) == 0, "the padded channel could not be copied");
        oi::job::forward(*Y);
        require(ApplySmartFilter(*Y, *K, *G), "the spectra do not match");
        oi::job::inverse(*Y);
        oi::job::forEachRow(H, [&](int y) {
            const float *src = Y->GetScanLine(y + oy) + ox;
            float *dst = image.GetScanLine(y);
            for (int x = 0; x < W; ++x) {
                float v = src[x];
                if (v < 0.0f)
                    v = 0.0f;
                else if (v > 1.0f)
                    v = 1.0f; // NaN passes
                dst[3 * static_cast<size_t>(x) + c] = v;
            }
        });
        if (stopped())
            return TNIDeconvolutionResult::Stopped;
    }
    return TNIDeconvolutionResult::Finished;
}

} // namespace

bool BuildDerivativeStencil(TFFTDataContainer &G, float w)
{
    const int Wp = G.Width(), Hp = G.Height();
    if (!G.ok() || !G.ComplexData() || Wp < 2 || Hp < 2)
        return false;
    G.ZeroComplexData();
    const float quarter = w / 4.0f;
    G.SetPixel(0, 0, w);
    G.SetPixel(Wp - 1, 0, quarter);
    G.SetPixel(0, Hp - 1, quarter);
    G.SetPixel(1, 0, -quarter);
    G.SetPixel(0, 1, -quarter);
    return true;
}

bool ApplySmartFilter(TFFTDataContainer &Y, const TPSFDataContainer &K, const TFFTDataContainer &G)
{
    if (!Y.ok() || !K.ok() || !G.ok() || !Y.ComplexData() || !K.ComplexData() || !G.ComplexData()
        || G.Width() != Y.Width() || G.Height() != Y.Height())
        return false;
    if (ComplexMultiplyPSF(Y, K, true) != 0)
        return false;
    float *yr = Y.ImageDataPtr();
    float *yi = Y.ComplexDataPtr();
    const float *kr = K.ImageDataPtr();
    const float *ki = K.ComplexDataPtr();
    const float *gr = G.ImageDataPtr();
    const float *gi = G.ComplexDataPtr();
    const size_t n = static_cast<size_t>(Y.ElementCount());
    oi::job::forEachElement(n, [&](size_t i) {
        const float dr = kr[i] * kr[i] - ki[i] * ki[i] + gr[i];
        const float di = 2.0f * kr[i] * ki[i] + gi[i];
        const float e = dr * dr + di * di;
        if (e == 0.0f) {
            yr[i] = 0.0f;
            yi[i] = 0.0f;
            return;
        }
        const float a = yr[i], b = yi[i];
        yr[i] = (a * dr + b * di) / e;
        yi[i] = (b * dr - a * di) / e;
    });
    return true;
}

TNIDeconvolutionResult DeconvolveWeightedDerivative(TFImage &Image, const TNIDeconvolutionParameters &Params,
                                                    const TNIDeconvolutionControl &Control)
{
    return oi::job::guarded(kTool, TNIDeconvolutionResult::Failed, [&] { return deconvolve(Image, Params, Control); });
}

oi::Bitmap24Ptr MakeNIPreviewBitmap(const TFImage &Image)
{
    if (!Image.HasPixels())
        return nullptr;
    auto bmp = oi::Bitmap24::create(Image.Width(), Image.Height());
    if (!bmp)
        return nullptr;
    const int w = Image.Width();
    oi::job::forEachRow(Image.Height(), [&](int y) {
        const float *src = Image.GetScanLine(y);
        uint8_t *dst = bmp->scanLine(y);
        for (int x = 0; x < w; ++x) {
            dst[3 * x + 0] = oi::unitToByte(oi::clamp01(src[3 * x + 2]));
            dst[3 * x + 1] = oi::unitToByte(oi::clamp01(src[3 * x + 1]));
            dst[3 * x + 2] = oi::unitToByte(oi::clamp01(src[3 * x + 0]));
        }
    });
    return bmp;
}

TNIDeconvolutionThread::TNIDeconvolutionThread(int, int)
    : ToolWorker("NIDeconvolution Thread", oi::WM_DECONV_PREVIEW_DONE, oi::WM_DECONV_DONE)
{
}

TNIDeconvolutionThread::~TNIDeconvolutionThread() { Shutdown(-1); }

void TNIDeconvolutionThread::SetImageContainer(TFImage *Image) { FImage.store(Image); }
TFImage *TNIDeconvolutionThread::ImageContainer() const { return FImage.load(); }

void TNIDeconvolutionThread::RunJob()
{
    const TNIDeconvolutionParameters params = BeginJob();
    TFImage *image = FImage.load();
    TNIDeconvolutionResult result = TNIDeconvolutionResult::Failed;
    if (!image || !image->HasPixels()) {
        oi::job::logFailure(kTool, "no image to work on");
    } else if (params.DeconvolutionType != TNIDeconvolutionType::Weighted_Derivative) {
        result = TNIDeconvolutionResult::Finished;
    } else {
        TNIDeconvolutionControl control;
        control.Terminated = [this] { return Terminated(); };
        control.StageStarted = [this](int channel) {
            oi::BroadcastMessage(oi::WM_DECONV_STAGE, 3, channel);
            if (OnStageForTest)
                OnStageForTest(channel);
        };
        result = DeconvolveWeightedDerivative(*image, params, control);
    }
    oi::Bitmap24Ptr preview;
    if (params.Preview && image && image->HasPixels()) {
        preview = MakeNIPreviewBitmap(*image);
        if (!preview) {
            oi::job::logFailure(kTool, "the preview picture could not be made");
            result = TNIDeconvolutionResult::Failed;
        }
    }
    // Every job ends with its completion message, a stopped one with 0.
    m_outcome.set(result, std::move(preview));
}
