#pragma once
// Non-blind deconvolution: removes a known blur kernel from an RGB image,
// channel by channel, in the frequency domain with a regularised solver. The
// focus-blur dialog hands it a synthetic kernel, the camera-shake dialog the
// estimated (or loaded) one.
//
// Two layers:
//  - The algorithm as plain functions over containers (DeconvolveImage,
//    DeconvolveChannel, the lookup table, SuppressRinging, the preview
//    picture), callable from tests and benchmarks without thread or window.
//  - TCameraShakeDeconvolutionThread: one worker per preview or full run on
//    the common worker base. The dialog creates it, hands over ImageData,
//    BlurKernel and the parameters, calls Start once, and after the end
//    message reads PreviewBitmap() or ImageData() before it stops and frees
//    the worker.
//
// Messages the worker broadcasts:
//   WM_NB_DECONV_STAGE         (channel 1..3, 3)  after each channel, also when
//                                                 the run was stopped or failed
//                                                 once it had begun
//   WM_NB_DECONV_PREVIEW_DONE  (0, 0 or -1)       end of a preview, after PreviewBitmap is drawn
//   WM_NB_DECONV_DONE          (0, 0 or -1)       end of a full run
// LParam -1: the run failed (no memory, a transform that returned -1, a kernel
// that does not fit the padded plane, an unusable parameter, an exception);
// the channel that failed and those after it keep their observed values and
// the result must not be used. A run stopped by Terminate ends with LParam 0.
#include "platform/Bitmap24.h"
#include "tools/common/WorkerJob.h"
#include <functional>
#include <memory>
#include <vector>

class TDataContainer;
class TDataContainerRGB;
class TFFTDataContainer;

namespace CameraShakeDeconvolution {

// The solver. The deblurring worker has an enumeration of the same name; each
// lives in its own namespace.
enum class TDeconvolutionType : int {
    DECON_WEIGHTED_DERIVATIVE = 0, // one solve with weighted derivative priors
    DECON_NORM_SPARSITY = 1,       // normalised sparsity, half-quadratic splitting
    DECON_HYPER_LAPLACIAN = 2,     // hyper-Laplacian prior, lookup table ("Faster")
    DECON_ROBUST = 3,              // L1 data term, total-variation prior ("Higher quality")
};

// Everything a run reads besides the image and the kernel. A new worker has
// all numbers 0 and all flags false.
struct TNonBlindParameters
{
    TDeconvolutionType DeconvolutionType = TDeconvolutionType::DECON_WEIGHTED_DERIVATIVE;
    // Hyper-Laplacian: the exponent alpha of the prior. Robust: the shrinkage
    // weight s; its continuation starts at theta = 1 / s, so s must be > 0.
    float Sharpness = 0.0f;
    // Hyper-Laplacian: lambda, the weight of the data term.
    float Smoothing = 0.0f;
    // Hyper-Laplacian outer iterations; above 10 counts as 10.
    int Iterations = 0;
    // Robust: divisor of beta and theta per pass; below 2 counts as 2.
    int RobustIterator = 0;
    // Hyper-Laplacian and robust: soft limit at 1.33 x the observed value.
    bool SuppressHalos = false;
    // The worker runs SuppressRinging after the three channels.
    bool RemoveArtifacts = false;
    // The worker draws PreviewBitmap and posts WM_NB_DECONV_PREVIEW_DONE.
    bool Preview = false;
    int PreviewBitmapWidth = 0;
    int PreviewBitmapHeight = 0;
    // Accepted and read by no method.
    float Weight = 0.0f;
    float NoiseLevel = 0.0f;
    bool Denoise = false;
};

// The limits the solvers apply to their counters.
constexpr int MaxHyperLaplacianIterations = 10;
constexpr int MinRobustIterator = 2;

// The hyper-Laplacian lookup table: row j (beta = 2.828^j) maps a gradient
// v = (i - 5000) / 5000, i = 0..10000, to the minimiser w of
// |w|^alpha + beta / 2 (w - v)^2 found by four Newton steps from w = v, or to
// 0 where that w does not cost less than 0 does.
constexpr int HyperLUTRows = 10;
constexpr int HyperLUTEntries = 10001;
constexpr float HyperBetaStep = 2.828f;
// One entry.
float HyperLUTEntry(float Alpha, float Beta, float V);
// All rows, row-major (HyperLUTRows x HyperLUTEntries).
std::vector<float> BuildHyperLUT(float Alpha);
// The entry of a gradient value: Round((g + 1) x 5000) with g clamped to
// [-1, 1]; NaN reads entry 5000 (0 in every row).
int HyperLUTIndex(float Gradient);

// The halo limit: v above L = g0 + 0.33 g0 becomes L + (v - L) x 0.0001.
float LimitHalo(float V, float Observed);

// The continuation of the robust method: the outer betas 1, 1/q, 1/q^2, ...
// above 0.01 and, inside each, the thetas 1/s, 1/(s q), ... above 0.01.
// q below 2 counts as 2; an s <= 0 or not finite gives no thetas.
std::vector<float> RobustBetaSchedule(int RobustIterator);
std::vector<float> RobustThetaSchedule(float Sharpness, int RobustIterator);

// Callbacks of one run; any may be empty.
struct TNonBlindControl
{
    // Polled before the run and before every w-step of the hyper-Laplacian
    // and robust methods. True leaves the channel in hand and the ones after
    // it as they were.
    std::function<bool()> Terminated;
    // After each of the three channels (1, 2, 3), whatever happened to it.
    std::function<void(int Channel)> ChannelDone;
    // After each x-step (solve in the frequency domain).
    std::function<void()> XStepDone;
};

enum class TNonBlindResult {
    Finished,
    Stopped, // a stop point saw Terminated
    Failed,  // see the header comment; LParam -1
};

// Deconvolves Image in place with Kernel (Kw x Kh in plane 1, its centre at
// the middle element (Kw div 2, Kh div 2)): red, green, blue in turn, each
// padded with PadForFFT; every result value is clamped to 0..1 (NaN as 0).
// The kernel must fit the padded plane (1 <= Kw <= Wp, 1 <= Kh <= Hp).
TNonBlindResult DeconvolveImage(TDataContainerRGB &Image, const TDataContainer &Kernel,
                                const TNonBlindParameters &Params, const TNonBlindControl &Control = {});
// One plane (W x H, plane 1) in place. Lut: BuildHyperLUT(Params.Sharpness),
// needed by the hyper-Laplacian method only (null there fails the run).
TNonBlindResult DeconvolveChannel(TDataContainer &Channel, const TDataContainer &Kernel,
                                  const TNonBlindParameters &Params, const std::vector<float> *Lut,
                                  const TNonBlindControl &Control = {});

// Edge-aware Gaussian of one plane, in place: sigma R over a window of
// Round(R) div 2 pixels each side, neighbours counted only when they differ
// from the centre by less than Threshold; rows first, then columns. False
// when memory runs out (plane unchanged).
bool RangeLimitedGaussian(float *Plane, int Width, int Height, float R, float Threshold);
// The ringing pass over all three planes: base = RangeLimitedGaussian(x, 20,
// 0.1); d = RangeLimitedGaussian(x - base + 0.5, 12, 0.3);
// x = clamp(x - d + 0.5, 0, 1). False when memory runs out.
bool SuppressRinging(TDataContainerRGB &Image);

// The preview picture: Bitmap black, Image drawn 1:1 at its top-left corner
// (the overlap only), each channel clamped to 0..1 (NaN as 0) and rounded.
void DrawPreviewBitmap(const TDataContainerRGB &Image, oi::Bitmap24 &Bitmap);

class TCameraShakeDeconvolutionThread : public oi::job::ToolWorker<TNonBlindParameters, TNonBlindResult>
{
public:
    // Width and Height are accepted and not used: the size comes from
    // ImageData. Thread name "Camera Shake Deconvolution Thread".
    TCameraShakeDeconvolutionThread(int Width, int Height);
    ~TCameraShakeDeconvolutionThread() override;

    // The image or preview section; replaced in place by the result. The
    // worker owns it; valid until its loop ends (read it after
    // WM_NB_DECONV_DONE, before stopping the worker).
    void SetImageData(std::unique_ptr<TDataContainerRGB> Data);
    TDataContainerRGB *ImageData() const;
    // The kernel in plane 1; owned by the worker, never changed by a run.
    void SetBlurKernel(std::unique_ptr<TFFTDataContainer> Kernel);
    const TFFTDataContainer *BlurKernel() const;

    // PreviewBitmap, after WM_NB_DECONV_PREVIEW_DONE: PreviewBitmapWidth x
    // PreviewBitmapHeight, the result at the top-left on black.

    // For tests: runs on the worker thread after every x-step.
    std::function<void()> OnXStepForTest;

protected:
    void RunJob() override;
    void JobEnded() override;
    void LoopEnded() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace CameraShakeDeconvolution

using CameraShakeDeconvolution::TCameraShakeDeconvolutionThread;
