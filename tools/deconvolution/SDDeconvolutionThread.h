#pragma once
// Sharpening deconvolution in the spatial domain: the luminance of an image is
// restored by one of five iterative methods against a separable 25-tap blur;
// u and v are never touched.
//
// Two layers:
//  - DeconvolveLuminance (and the kernel, blur and preview helpers beside
//    it): the algorithm alone, plain functions over containers, callable from
//    tests and benchmarks without thread or window. Stop points and iteration
//    reports reach the caller through TSDDeconvolutionControl.
//  - TSDDeconvolutionThread: one worker per run (a preview of the dialog's
//    section, the whole image, or one batch file) on the common worker base.
//    The owner creates it with the run's size, fills Data(), hands over the
//    parameters, calls Start once, and after the completion message reads
//    Data() or PreviewBitmap() before it stops and frees the worker.
//
// Messages the worker broadcasts:
//   WM_SD_DECONV_ITERATION     (0, 0)        after every iteration (Jansen-Van
//                                            Cittert also after its initial step)
//   WM_SD_DECONV_PREVIEW_DONE  (0, 0 or -1)  end of a preview; PreviewBitmap holds it
//   WM_SD_DECONV_DONE          (0, 0 or -1)  end of a full run; Data's y holds it
// A run stopped by Terminate posts nothing more. LParam -1 means the run
// failed (memory, a container without its plane, a kernel that sums to 0, any
// exception): the result must not be used.
#include "platform/Bitmap24.h"
#include "tools/common/WorkerJob.h"
#include <array>
#include <functional>
#include <memory>

class TDataContainer;
class TDataContainerYUV;
enum TPSFType : int; // core/PSFDataContainer.h

// The method. Scoped: the deblurring worker has its own Lucy_Richardson.
enum class TSDDeconvolutionType : int {
    Lucy_Richardson = 0,
    Van_Cittert = 1,
    Maximum_Entropy = 2,
    Jansen_Van_Cittert = 3,
    Landweber = 4,
};

// The one-dimensional blur kernel: index 12 + d holds the tap at offset d,
// d = -12..12; indexes 25..127 stay 0.
using TPSF1DKernel = std::array<float, 128>;
constexpr int SDKernelRadius = 12;

// Everything a run needs besides the image, handed over as one snapshot.
struct TSDDeconvolutionParameters
{
    TSDDeconvolutionType DeconvolutionType = TSDDeconvolutionType::Lucy_Richardson;
    int Interations = 0; // the number of iterations
    // PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN or PSF_CAUCHY; any other
    // shape gives a zero kernel and the run fails.
    TPSFType PSFType = static_cast<TPSFType>(0);
    float PSFCurveWidth = 0.0f;         // w, in pixels
    float DeconvolutionStrength = 0.0f; // s: Van Cittert and Lucy-Richardson
    bool Aggressive = false;            // Lucy-Richardson rewrites the observed plane
    bool SuppressHalos = true;          // the soft limit at 115 % of the input
    // True: build PreviewBitmap and post WM_SD_DECONV_PREVIEW_DONE.
    bool Preview = false;
};

// Callbacks of one run; either may be empty.
struct TSDDeconvolutionControl
{
    // Polled after every iteration; true ends the run there, with no further
    // report and Data's y as it stood (maximum entropy has already replaced
    // values <= 0 by 0.01, aggressive Lucy-Richardson its observed plane).
    std::function<bool()> Terminated;
    // After every iteration (and the initial step of Jansen-Van Cittert).
    std::function<void()> IterationDone;
};

enum class TSDDeconvolutionResult {
    Finished,
    Stopped, // Terminated said so
    Failed,  // logged; Data's y must not be used
};

// Fills Kernel for the shape and width (double arithmetic, stored as single)
// and returns the sum of its 25 taps (0 for an unknown shape).
float BuildKernel1D(TPSFType PSFType, float Width, TPSF1DKernel &Kernel);

// Target := X blurred by the 25 taps along rows, then along columns, each pass
// divided by KernelSum; samples beyond an edge repeat the edge sample. Temp
// receives the row pass and must differ from both; Target may be X. All three
// planes have X's size. False (nothing guaranteed in Target) when a plane is
// missing, the sizes differ or KernelSum is not above 0. The multiscale
// tools' SeparableBlur (tools/multiscale/MultiscaleHelpers.h) in single
// precision.
bool SeparableBlur(const TDataContainer &X, TDataContainer &Target, TDataContainer &Temp, const TPSF1DKernel &Kernel,
                   float KernelSum);

// The halo soft limit: above L = Y + 0.15 Y a value keeps only 1/10000 of its
// excess.
float HaloSoftLimit(float Value, float Y);

// Runs the method on Data's y and, when it finishes, writes the result as the
// new y (u and v kept). Data must hold its pixels.
TSDDeconvolutionResult DeconvolveLuminance(TDataContainerYUV &Data, const TSDDeconvolutionParameters &Params,
                                           const TSDDeconvolutionControl &Control = {});

// The 24-bit picture of Data (y, u, v back to R, G, B, each clamped to 0..1
// with NaN as 0, then Round(x 255), halves to even). Null when Data has no
// pixels or memory runs out.
oi::Bitmap24Ptr MakeSDPreviewBitmap(const TDataContainerYUV &Data);

class TSDDeconvolutionThread : public oi::job::ToolWorker<TSDDeconvolutionParameters, TSDDeconvolutionResult>
{
public:
    // A worker for a run of Width x Height: Data() is made here, zeroed.
    // Thread name "Spatial-Domain Deconvolution Thread" (cut to what the
    // system keeps).
    TSDDeconvolutionThread(int Width, int Height);
    ~TSDDeconvolutionThread() override;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // The pixels as y, u, v: filled by the owner before Start, the y replaced
    // by a full run's result. Null when it could not be allocated (the run
    // then fails). Freed when the loop ends.
    TDataContainerYUV *Data() const;

    // For tests: runs on the worker thread after each iteration message.
    std::function<void()> OnIterationForTest;

protected:
    void RunJob() override;
    void JobEnded() override;
    void LoopEnded() override;

private:
    std::unique_ptr<TDataContainerYUV> FData;
    const int FWidth;
    const int FHeight;
};
