/*
 * Deconvolves an RGB float image in place by dividing spectra, one colour channel after another.
 * The kernel and a small weighted stencil are transformed once and merged into a single
 * denominator; each channel is then padded, transformed, filtered, transformed back and cropped
 * into the image. The worker takes its parameters and image pointer at the start of a job, passes
 * stop requests and stage messages through a control object, and ends by storing a result with an
 * optional preview bitmap. Because the work is in place, a stopped run can leave some channels
 * filtered and others not.
 */
#include "tools/deconvolution/NIDeconvolutionThread.h"
#include "core/Crop.h"
#include "core/FImage.h"
#include "core/PSFDataContainer.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/common/WorkerJob.h"
#include <atomic>
#include <tbb/parallel_invoke.h>

namespace {

using oi::job::require;

constexpr const char *kTool = "Smart deconvolution";

using oi::job::newSpectrum;

// Y^ := Y^ conj(K^) / D element by element, with D given by d(i, dr, di):
// conj(K^) first, then the division, in exactly the operations of
// ComplexMultiplyPSF followed by the division, in one pass on the pool.
template <class Denominator>
void filterSpectrum(TFFTDataContainer &Y, const TPSFDataContainer &K, Denominator d)
{
    float *yr = Y.ImageDataPtr();
    float *yi = Y.ComplexDataPtr();
    const float *kr = K.ImageDataPtr();
    const float *ki = K.ComplexDataPtr();
    oi::job::forEachElement(static_cast<size_t>(Y.ElementCount()), [&](size_t i) {
        // Both parts are computed before either is written back, since Y is source and target at
        // once. With Y = 1 + 2i, K = 1 + 1i and D = 2, a is 3 and b is 1, and the result is 1.5 +
        // 0.5i.
        const float a = yr[i] * kr[i] + yi[i] * ki[i];
        const float b = yi[i] * kr[i] - yr[i] * ki[i];
        float dr, di;
        d(i, dr, di);
        const float e = dr * dr + di * di;
        // A zero denominator drops the element instead of putting infinities or NaN into the
        // spectrum, from where the inverse transform would spread them over the whole channel.
        // Very small values whose squares underflow end here too.
        if (e == 0.0f) {
            yr[i] = 0.0f;
            yi[i] = 0.0f;
            return;
        }
        yr[i] = (a * dr + b * di) / e;
        yi[i] = (b * dr - a * di) / e;
    });
}

bool spectraFit(const TFFTDataContainer &Y, const TPSFDataContainer &K, const TFFTDataContainer &G)
{
    // Both planes must exist in all three containers and the sizes must match, because the filter
    // walks them with one shared index.
    return Y.ok() && K.ok() && G.ok() && Y.ComplexData() && K.ComplexData() && G.ComplexData()
        && K.Width() == Y.Width() && K.Height() == Y.Height() && G.Width() == Y.Width() && G.Height() == Y.Height();
}

TNIDeconvolutionResult deconvolve(TFImage &image, const TNIDeconvolutionParameters &params,
                                  const TNIDeconvolutionControl &control)
{
    // Each callback in control may be empty, so it is tested before it is called.
    auto stopped = [&] { return control.Terminated && control.Terminated(); };
    auto counted = [&](auto transform, auto &c) {
        transform(c);
        if (control.TransformDone)
            control.TransformDone();
    };
    auto forward = [&](auto &c) { counted([](auto &x) { oi::job::forward(x); }, c); };
    auto inverse = [&](auto &c) { counted([](auto &x) { oi::job::inverse(x); }, c); };
    if (stopped())
        return TNIDeconvolutionResult::Stopped;
    require(image.HasPixels(), "the image holds no pixels");
    const int W = image.Width(), H = image.Height();
    const int Wp = W + oi::padImageBorder(W), Hp = H + oi::padImageBorder(H);
    // Every plane the run works on is made here, once: the channels reuse
    // them instead of mapping fresh pages each time.
    auto Y = newSpectrum<TFFTDataContainer>(Wp, Hp);
    auto K = newSpectrum<TPSFDataContainer>(Wp, Hp);
    auto D = newSpectrum<TFFTDataContainer>(Wp, Hp);
    std::unique_ptr<TDataContainer> padScratch;
    const int ox = PaddedSourceOffset(Wp, W);
    const int oy = PaddedSourceOffset(Hp, H);
    // Strength 10 arrives as weight 19 and gives 0.019 here.
    const float w = params.Weight / 1000.0f;

    // The channel-independent spectra, once per run. The kernel's and the
    // stencil's are made side by side on the pool (each transform's values
    // do not depend on the threads that run it), so neither waits through
    // the other's tail. A stop seen after a step skips what follows it in
    // that branch and ends the run before any channel is touched.
    std::atomic<bool> stop{false};
    // Both branches may call this at the same time, hence the atomic. Once a stop has been seen it
    // stays set, so the check after the join agrees with what the branches did.
    auto checkStop = [&] {
        if (!stop.load() && stopped())
            stop.store(true);
        return stop.load();
    };
    tbb::parallel_invoke(
        [&] {
            require(K->CreatePSF(params.PSFType, params.PSFCurveWidth, params.PSFAngle, true) == 0,
                    "the point-spread function could not be made");
            if (!checkStop())
                forward(*K);
        },
        [&] {
            // Until the two spectra are merged below, D holds the stencil alone.
            require(BuildDerivativeStencil(*D, w), "the stencil could not be made");
            if (!checkStop())
                forward(*D);
        });
    if (checkStop())
        return TNIDeconvolutionResult::Stopped;
    // D := K^ K^ + G^ in G^'s planes: the denominator is the same for every
    // channel.
    {
        float *dr = D->ImageDataPtr();
        float *di = D->ComplexDataPtr();
        const float *kr = K->ImageDataPtr();
        const float *ki = K->ComplexDataPtr();
        oi::job::forEachElement(static_cast<size_t>(D->ElementCount()), [&](size_t i) {
            // The complex square of K^ plus G^: K^ = 3 + 1i with G^ = 0.5 gives 8.5 + 6i.
            const float r = kr[i] * kr[i] - ki[i] * ki[i] + dr[i];
            const float m = 2.0f * kr[i] * ki[i] + di[i];
            dr[i] = r;
            di[i] = m;
        });
    }
    // From here on D and K are only read; each channel overwrites Y alone.
    const float *dr = D->ImageDataPtr();
    const float *di = D->ComplexDataPtr();

    for (int c = 0; c < 3; ++c) {
        if (control.StageStarted)
            control.StageStarted(c + 1);
        // Channel c is read from the image before its own result is written, and the write touches
        // only every third float, so the later channels are still the original data when their
        // turn comes.
        require(PadImageForFFTInto(image, c, *Y, padScratch), "the image could not be padded");
        if (c == 2)
            padScratch.reset(); // the last channel is padded: give its memory back
        forward(*Y);
        filterSpectrum(*Y, *K, [&](size_t i, float &r, float &m) {
            r = dr[i];
            m = di[i];
        });
        inverse(*Y);
        oi::job::forEachRow(H, [&](int y) {
            // The offsets skip the border that the padding put before the image, so pixel (0, 0)
            // is read from (ox, oy) of the padded plane.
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
        // A stop seen here leaves channels 0 to c filtered and the rest as they were. It is also
        // checked after the last channel, so a completely written image can still be reported as
        // Stopped.
        if (stopped())
            return TNIDeconvolutionResult::Stopped;
    }
    return TNIDeconvolutionResult::Finished;
}

} // namespace

bool BuildDerivativeStencil(TFFTDataContainer &G, float w)
{
    const int Wp = G.Width(), Hp = G.Height();
    // Coordinates 0 and 1 must both exist in each direction, so a side below 2 is refused before
    // anything is written.
    if (!G.ok() || !G.ComplexData() || Wp < 2 || Hp < 2)
        return false;
    G.ZeroComplexData();
    const float quarter = w / 4.0f;
    G.SetPixel(0, 0, w);
    // The transform is periodic, so column Wp - 1 is the neighbour to the left of column 0 and row
    // Hp - 1 the one above row 0; the stencil is thus centred on (0, 0). The four quarters cancel
    // and the sum stays w: for w = 0.019 they are 0.00475 each.
    G.SetPixel(Wp - 1, 0, quarter);
    G.SetPixel(0, Hp - 1, quarter);
    G.SetPixel(1, 0, -quarter);
    G.SetPixel(0, 1, -quarter);
    return true;
}

bool ApplySmartFilter(TFFTDataContainer &Y, const TPSFDataContainer &K, const TFFTDataContainer &G)
{
    // Y is left untouched when the spectra do not fit.
    if (!spectraFit(Y, K, G))
        return false;
    const float *kr = K.ImageDataPtr();
    const float *ki = K.ComplexDataPtr();
    const float *gr = G.ImageDataPtr();
    const float *gi = G.ComplexDataPtr();
    filterSpectrum(Y, K, [&](size_t i, float &dr, float &di) {
        // The same denominator as the merged one in deconvolve, worked out per element so that G
        // stays unchanged. The two formulas must be kept in step.
        dr = kr[i] * kr[i] - ki[i] * ki[i] + gr[i];
        di = 2.0f * kr[i] * ki[i] + gi[i];
    });
    return true;
}

TNIDeconvolutionResult DeconvolveWeightedDerivative(TFImage &Image, const TNIDeconvolutionParameters &Params,
                                                    const TNIDeconvolutionControl &Control)
{
    // Failed is the result handed to guarded for a run that breaks off in one of the require
    // checks.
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
            // The bitmap stores its channels in the reverse order of the image: byte 0 takes
            // channel 2 and byte 2 takes channel 0.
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

// The thread has to end here, while RunJob and the members it uses still exist, and not in a base
// class destructor.
TNIDeconvolutionThread::~TNIDeconvolutionThread() { Shutdown(-1); }

// Only the pointer is kept; the image belongs to the caller and must live until the job is over.
void TNIDeconvolutionThread::SetImageContainer(TFImage *Image) { FImage.store(Image); }
TFImage *TNIDeconvolutionThread::ImageContainer() const { return FImage.load(); }

void TNIDeconvolutionThread::RunJob()
{
    const TNIDeconvolutionParameters params = BeginJob();
    // Loaded once, so the filter and the preview work on the same image even if the container is
    // changed during the job.
    TFImage *image = FImage.load();
    TNIDeconvolutionResult result = TNIDeconvolutionResult::Failed;
    if (!image || !image->HasPixels()) {
        oi::job::logFailure(kTool, "no image to work on");
    } else if (params.DeconvolutionType != TNIDeconvolutionType::Weighted_Derivative) {
        // Any other type counts as finished with the image unchanged; a preview then shows the
        // unfiltered section.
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
    // The picture is made after a stopped or failed run too, from whatever the channels hold by
    // then.
    if (params.Preview && image && image->HasPixels()) {
        preview = MakeNIPreviewBitmap(*image);
        if (!preview) {
            oi::job::logFailure(kTool, "the preview picture could not be made");
            // A missing picture overrides the filter's own result, so a preview without a bitmap
            // is never reported as Finished.
            result = TNIDeconvolutionResult::Failed;
        }
    }
    // Every job ends with its completion message, a stopped one with 0.
    m_outcome.set(result, std::move(preview));
}
