#pragma once
// Deblurring deconvolution: removes a known synthetic blur (Gaussian,
// out-of-focus disc or straight motion) from an RGB image in the Fourier
// domain, channel by channel, with one of four methods.
//
// Two layers:
//  - DeconvolveImage: the algorithm alone, a plain function over an RGB
//    container, callable from tests and benchmarks without thread or window.
//    Stop points, stage and iteration reports reach the caller through the
//    optional callbacks of TDeconvolutionControl.
//  - TDeconvolutionThread: one worker per run (a preview of the dialog's
//    section, the full image, or one batch file) on the common worker base.
//    The dialog creates it with the run's size, fills Data(), hands over the
//    parameters, calls Start once, and after the completion message reads
//    Data() or PreviewBitmap() before it stops and frees the worker.
//
// Messages the worker broadcasts:
//   WM_DECONV_STAGE          (3, channel 1..3)  Wiener and CLS, as each channel begins
//   WM_DECONV_ITERATION      (0, 0)             Lucy-Richardson and total variation,
//                                               after iterations 3, 6, 9, ... of each channel
//   WM_DECONV_PREVIEW_DONE   (0, 0 or -1)       end of a preview, after PreviewBitmap is built
//   WM_DECONV_DONE           (0, 0 or -1)       end of a full run
// The completion message always goes out, also after a stop or a failure;
// LParam -1 means the run failed (an exception, memory, a container without
// its planes, a PSF or transform that returned -1): the result must not be
// used. A run stopped by Terminate posts LParam 0 and leaves the channels
// it did not finish as they were copied in.
#include "platform/Bitmap24.h"
#include "tools/common/WorkerJob.h"
#include <functional>
#include <memory>

class TDataContainerRGB;
class TFFTDataContainer;
enum TPSFType : int; // core/PSFDataContainer.h

// The method; the values are those the presets store.
enum TDeconvolutionType : int {
    Lucy_Richardson = 0,
    Weiner = 1, // Wiener filtering (the identifier keeps its historic spelling)
    CLS = 2,    // constrained least squares
    TVP = 3,    // total variation
};

// Everything a run needs besides the image, handed over as one snapshot.
struct TDeconvolutionParameters
{
    TDeconvolutionType DeconvolutionType = Weiner;
    // Lucy-Richardson and total variation.
    int Iterations = 10;
    // The dialog offers PSF_GAUSSIAN (0), PSF_OUTOFFOCUS (4) and PSF_MOTION (7).
    TPSFType PSFType = static_cast<TPSFType>(0);
    // Gaussian width, disc radius or motion length in pixels; rounded (halves
    // to even) it is also the width of the border band of the edge taper.
    float PSFCurveWidth = 1.0f;
    // Motion direction in degrees.
    float PSFAngle = 0.0f;
    // The smoothing position P (1..110) from which Wiener, CLS and total
    // variation derive their constants. After a Wiener or CLS run the
    // worker's copy holds the derived K or gamma.
    float WienerK = 70.0f;
    // Blur the border band before Wiener, CLS and total variation
    // ("Dering image boundaries"); Lucy-Richardson ignores it.
    bool DoDeRinging = true;
    // True: build PreviewBitmap and post WM_DECONV_PREVIEW_DONE; false: WM_DECONV_DONE.
    bool Preview = false;
};

// The constants the methods derive from the smoothing position P.
double WienerConstant(double P);          // K = 1.07^P / 10000
double CLSGamma(double P);                // gamma = 3 * 1.07^(P / 3) / 1000
double TotalVariationLambda(double P);    // lambda = 1.07^(P / 1.5) / 100000
double TotalVariationTau(double Lambda);  // tau = 1.9 / (8 lambda / eps + 1), eps = 0.004f
constexpr float TotalVariationEpsilon = 0.004f;

// Callbacks of one run; any may be empty.
struct TDeconvolutionControl
{
    // Polled at the stop points: the start of the method, Wiener after the
    // spectrum product of a channel, CLS after its inverse transform,
    // Lucy-Richardson and total variation after every iteration. True ends
    // the run there; the channel in hand stays as it was.
    std::function<bool()> Terminated;
    // Wiener and CLS, as channel 1, 2 or 3 begins.
    std::function<void(int Channel)> StageStarted;
    // Lucy-Richardson and total variation, after each iteration whose
    // 1-based number (per channel) is a multiple of 3.
    std::function<void()> IterationReport;
};

enum class TDeconvolutionResult {
    Finished,
    Stopped, // a stop point saw Terminated
    Failed,  // logged; Data holds the channels finished before the failure
};

// Deconvolves Data in place: builds the PSF of Data's size (centred on the
// origin, normalised), transforms it, and runs the method on red, green and
// blue in turn, each result clamped to 0..1 (NaN as 0) and written into
// its channel before the next one starts. Every transform runs at exactly
// Data's Width x Height, so the image is treated as periodic. Wiener and CLS
// store their derived constant into Params.WienerK.
TDeconvolutionResult DeconvolveImage(TDataContainerRGB &Data, TDeconvolutionParameters &Params,
                                     const TDeconvolutionControl &Control = {});

// The edge taper: every pixel of X in the border band of width BandWidth is
// replaced by X circularly correlated with the PSF whose spectrum is
// PSFSpectrum (a hard replacement, no ramp). X's plane 2 is not touched.
// False after a failure (X then unchanged).
bool TaperEdges(TFFTDataContainer &X, const TFFTDataContainer &PSFSpectrum, int BandWidth);

// A preview picture of Data: each channel clamped to 0..1 (NaN as 0) and
// stored as Round(v x 255), halves to even. Null when Data has no planes or
// memory runs out.
oi::Bitmap24Ptr MakeDeconvolutionPreview(const TDataContainerRGB &Data);

class TDeconvolutionThread : public oi::job::ToolWorker<TDeconvolutionParameters, TDeconvolutionResult>
{
public:
    // A worker for a run of Width x Height: its RGB container (Data()) and
    // its PSF container are made here. Thread name "Deconvolution Thread".
    TDeconvolutionThread(int Width, int Height);
    ~TDeconvolutionThread() override;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // The image to deconvolve, filled by the owner before Start and replaced
    // in place by the result. Null when it could not be allocated (the run
    // then fails). Freed when the worker's loop ends: read it after
    // WM_DECONV_DONE and before stopping the worker. PreviewBitmap (Data's
    // size) is valid after WM_DECONV_PREVIEW_DONE.
    TDataContainerRGB *Data() const;
    bool Failed() const { return LastResult() == TDeconvolutionResult::Failed; }

    // For tests: runs on the worker thread right after a stage or iteration
    // message has been posted (channel, or 0 for an iteration).
    std::function<void(int)> OnProgressForTest;

protected:
    void RunJob() override;
    void LoopEnded() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
    const int FWidth;
    const int FHeight;
};
