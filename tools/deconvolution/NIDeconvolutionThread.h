#pragma once
// Smart deconvolution: removes a known blur from a float image in one pass in
// the frequency domain, channel by channel, in place. Each channel is padded
// for the FFT, filtered by conj(K^) / (K^ K^ + G^) with K^ the spectrum of
// the point-spread function and G^ that of a small weighted derivative
// stencil, transformed back, cropped, clamped to 0..1 and written back.
//
// Two layers:
//  - DeconvolveWeightedDerivative (and the stencil and filter helpers): the
//    algorithm alone, plain functions over an image and FFT containers,
//    callable from tests and benchmarks without thread or window.
//  - TNIDeconvolutionThread: one worker per run (preview image, the image
//    itself, or a batch image) on the common worker base.
//
// Messages the worker broadcasts:
//   WM_DECONV_STAGE         (3, channel 1..3)  as each channel begins
//   WM_DECONV_PREVIEW_DONE  (0, 0 or -1)       after every preview job, once PreviewBitmap is drawn
//   WM_DECONV_DONE          (0, 0 or -1)       after every full job
// The completion message goes out after every job, also one stopped by
// Terminate (LParam 0, the channels not yet written unchanged). LParam -1
// means the job failed: channels written before the failure stay written.
#include "platform/Bitmap24.h"
#include "tools/common/WorkerJob.h"
#include <atomic>
#include <functional>
#include <memory>

class TFImage;
class TFFTDataContainer;
class TPSFDataContainer;
enum TPSFType : int; // core/PSFDataContainer.h

// The job. Scoped, as other tools have types of the same member names.
enum class TNIDeconvolutionType : int {
    Derivative = 0,          // nothing at all
    Weighted_Derivative = 1, // the deconvolution
};

struct TNIDeconvolutionParameters
{
    TNIDeconvolutionType DeconvolutionType = TNIDeconvolutionType::Derivative;
    TPSFType PSFType = static_cast<TPSFType>(0);
    float PSFCurveWidth = 0.0f; // handed to CreatePSF
    float PSFAngle = 0.0f;      // degrees, motion blur
    float Weight = 0.0f;        // the stencil uses w = Weight / 1000
    bool Preview = false;
    int Interations = 0;        // kept with the others; no job reads it
};

struct TNIDeconvolutionControl
{
    // Polled before the job, between the steps that make the kernel's and
    // the stencil's spectra, and after each channel (a channel once begun is
    // written).
    std::function<bool()> Terminated;
    // As channel 1, 2 or 3 begins.
    std::function<void(int Channel)> StageStarted;
    // After every forward or inverse transform of a padded plane (tests and
    // benchmarks count them). The kernel's and the stencil's transforms run
    // at the same time: Terminated and TransformDone may then be called from
    // two threads at once.
    std::function<void()> TransformDone;
};

enum class TNIDeconvolutionResult {
    Finished,
    Stopped,
    Failed, // logged by the service that failed, or here
};

// G: all zero but w at (0, 0), w / 4 at the left and upper neighbours of the
// origin and -w / 4 at the right and lower ones (with wrap-around). False
// when G has no planes or is smaller than 2 x 2.
bool BuildDerivativeStencil(TFFTDataContainer &G, float w);

// For every frequency, with D = K^ K^ + G^ (the complex square, not
// K^ conj(K^)): Y^ := Y^ conj(K^) / D, and 0 where |D|^2 is exactly 0. All
// three hold spectra of the same size. False (Y unchanged) otherwise.
bool ApplySmartFilter(TFFTDataContainer &Y, const TPSFDataContainer &K, const TFFTDataContainer &G);

// The whole job on Image in place, channels red, green, blue in turn.
TNIDeconvolutionResult DeconvolveWeightedDerivative(TFImage &Image, const TNIDeconvolutionParameters &Params,
                                                    const TNIDeconvolutionControl &Control = {});

// The image as a 24-bit picture: each channel clamped to 0..1 (NaN as 0),
// Round(x 255), halves to even. Null when the image has no pixels or memory
// runs out.
oi::Bitmap24Ptr MakeNIPreviewBitmap(const TFImage &Image);

class TNIDeconvolutionThread : public oi::job::ToolWorker<TNIDeconvolutionParameters, TNIDeconvolutionResult>
{
public:
    // The size arguments are kept for the worker shape; the run takes its
    // size from the image. Thread name "NIDeconvolution Thread".
    TNIDeconvolutionThread(int Width = 0, int Height = 0);
    ~TNIDeconvolutionThread() override;

    // The image deconvolved in place; not owned. Set before Start.
    void SetImageContainer(TFImage *Image);
    TFImage *ImageContainer() const;

    // For tests: runs on the worker thread right after a stage message.
    std::function<void(int)> OnStageForTest;

protected:
    void RunJob() override;

private:
    std::atomic<TFImage *> FImage{nullptr};
};
