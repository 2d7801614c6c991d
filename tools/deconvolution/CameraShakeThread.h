#pragma once
// Blind estimation of a camera-shake blur kernel from a grey image.
//
// Coarse to fine over a ladder of kernel sizes (3 up to K): on every level
// the image is scaled in proportion to the kernel size, and each iteration
// smooths the latent (sharp) estimate with the edge-preserving smoother,
// estimates the kernel in the frequency domain from the latent image's
// gradients at its strong edges against the blurred image's gradients, and
// deconvolves the blurred image with that kernel to get the next latent
// image. Only the latent image carries over between iterations and levels.
//
// Two layers:
//  - EstimateBlurKernel: the algorithm, a plain function callable from tests
//    and benchmarks without thread or window; its reports go to callbacks.
//  - TCameraShakeThread: one worker per estimation on the common worker base.
//    It resets its event as soon as it wakes, so Active() is false while it
//    estimates; the owner keeps its own running flag.
//
// Messages the worker broadcasts:
//   WM_SHAKE_PROGRESS    (iteration 1..Iterations, 0)     after every iteration
//   WM_SHAKE_STAGE       (levels finished + 1, levels)    after every level
//   WM_SHAKE_SNAPSHOT    (0, 0)   after every level's stage message, with
//                                 CreateSnapshots, once SnapshotBitmap() holds
//                                 that level's picture
//   WM_SHAKE_KERNEL_DONE (0, 0)   BlurKernel() and BlurKernelBitmap() are ready
//   WM_SHAKE_KERNEL_DONE (0, -1)  the estimation was refused (kernel size
//                                 below 3 or above the image's shorter side,
//                                 no image) or failed (memory, a transform,
//                                 a fault); no kernel is set
// A stopped estimation posts nothing more and sets no kernel.
#include "core/WorkerThread.h"
#include "platform/Bitmap24.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TDataContainer;
class TFFTDataContainer;

// A square or rectangular kernel, row-major, row 0 at the top; its centre is
// the middle element (Width div 2, Height div 2).
struct TShakeKernel
{
    int Width = 0;
    int Height = 0;
    std::vector<float> Values;
    float at(int u, int v) const { return Values[static_cast<size_t>(u) + static_cast<size_t>(v) * Width]; }
    float &at(int u, int v) { return Values[static_cast<size_t>(u) + static_cast<size_t>(v) * Width]; }
};

struct TShakeParameters
{
    int Iterations = 3;          // per level; below 1 counts as 1
    int BlurKernelSize = 29;     // K; 3 .. the image's shorter side
    float Regularization = 40;   // R, added to the kernel estimate's denominator
    int PreprocessingStrength = 0; // S: 0, 100, 120, 140 from the dialog
    bool DoAggressive = false;   // 3 x 3 smoothing after the contrast curve
    bool CreateSnapshots = false;
    bool FalseColor = false;
};

struct TShakeCallbacks
{
    // Polled before the estimation and before every iteration.
    std::function<bool()> Terminated;
    std::function<void(int Iteration)> Progress;
    std::function<void(int Stage, int Levels)> Stage;
    // The picture of the kernel after a level (only with CreateSnapshots).
    std::function<void(oi::Bitmap24Ptr Snapshot)> Snapshot;
};

enum class TShakeResult { Finished, Stopped, Refused, Failed };

// Runs the estimation on Image (plane 1, values 0..1). On Finished, Kernel
// holds the K x K kernel, non-negative, summing to 1.
TShakeResult EstimateBlurKernel(const TDataContainer &Image, const TShakeParameters &Params, TShakeKernel &Kernel,
                                const TShakeCallbacks &Callbacks = {});

// ---- The steps, exposed for tests and benchmarks ----

// Kernel sizes from 3 up to K (K itself last). Empty for K below 3.
std::vector<int> ShakeKernelLadder(int K);
// The side of level k of K for an image side n: Trunc(k / K x n).
int ShakeLevelSize(int k, int K, int n);
// The smallest power of 2, 3, 5 or 7 that is at least n.
int ShakeTransformSize(int n);
// The contrast curve of strength S, in place, every value limited to 0..1.
void PreprocessContrast(TDataContainer &I, int Strength);
// (3 centre + 2 each side neighbour + each diagonal) / 15 inside, borders kept.
void SmoothAggressive(TDataContainer &I);
// Bilinear resampling to Wn x Hn; null when memory runs out.
std::unique_ptr<TDataContainer> ResampleBilinear(const TDataContainer &P, int Wn, int Hn);
// The Width x Height kernel around the origin of a periodic plane (plane 1).
TShakeKernel ExtractKernel(const TDataContainer &Plane, int Width, int Height);
// Writes the kernel into a zeroed plane with its middle element at the origin.
void EmbedKernel(const TShakeKernel &Kernel, TDataContainer &Plane);
// Divides by the sum (taken in double). A sum at or below 0, or not finite,
// makes the kernel a delta at its middle element.
void NormalizeKernel(TShakeKernel &Kernel);
// Moves the kernel by Floor(dx), Floor(dy) whole pixels with the small
// 0.1 / 1 / 0.1 spread along each axis; samples outside count as 0.
void ShiftKernel(TShakeKernel &Kernel, float dx, float dy);
// Zeroes everything below 5 % of the largest value (at least 0), negative
// values included, and normalises.
void CleanKernel(TShakeKernel &Kernel);
// Moves the centroid onto the exact half of the size (14.5 for 29) with
// ShiftKernel, and normalises.
void CentreKernel(TShakeKernel &Kernel);
// The masked latent gradients Px, Py and the blurred gradients Bx, By written
// into four zeroed planes of the transform size, offset to their middle.
void MaskedGradients(const TDataContainer &L, const TDataContainer &B, TDataContainer &Px, TDataContainer &Py,
                     TDataContainer &Bx, TDataContainer &By);
// The edge mask of one pixel: latent values here, right and below.
bool ShakeEdgeMask(float l, float lRight, float lDown);
// The next latent image from B deconvolved with the kernel (values 0..1).
// Null after a failure.
std::unique_ptr<TDataContainer> UpdateLatentImage(const TDataContainer &B, const TShakeKernel &Kernel);

// The false-colour palette of kernel pictures, red, green, blue per entry:
// entry 0 is the strongest value, entry 255 zero.
const std::array<std::array<uint8_t, 3>, 256> &ShakeFalseColorPalette();
// The picture of a kernel of any size: g = |v| / max x 255; grey Round(g), or
// the palette entry Round(255 - g). A maximum at or below 0, or a value that
// is not finite, gives level 0. Drawn under the new bitmap's lock.
oi::Bitmap24Ptr KernelToBitmap(const float *Values, int Width, int Height, bool FalseColor);
inline oi::Bitmap24Ptr KernelToBitmap(const TShakeKernel &K, bool FalseColor)
{
    return KernelToBitmap(K.Values.data(), K.Width, K.Height, FalseColor);
}

class TCameraShakeThread : public oi::WorkerThread
{
public:
    // Width and Height are not used: the size comes from ImageData.
    TCameraShakeThread(int Width = 0, int Height = 0);
    ~TCameraShakeThread() override;

    // The grey image; the worker owns it from here on.
    void SetImageData(std::unique_ptr<TDataContainer> Image);
    void SetParameters(const TShakeParameters &Params);
    TShakeParameters Parameters() const;

    // Not read by the estimation; kept for the dialog's hand-over.
    bool DoGamma = false;
    bool DoAutoLevels = false;
    float NoiseSuppression = 0.0f;

    // After WM_SHAKE_KERNEL_DONE (0, 0): the kernel (K x K, real plane only)
    // and its picture; valid until the worker is stopped.
    TFFTDataContainer *BlurKernel() const;
    oi::Bitmap24Ptr BlurKernelBitmap() const;
    // The picture of the last finished level: a new immutable bitmap per
    // level; whoever holds the pointer keeps that picture alive and unchanged.
    oi::Bitmap24Ptr SnapshotBitmap() const;
    TShakeResult LastResult() const;

protected:
    void RunJob() override;
    void LoopEnded() override;
    // Runs on the worker thread right after a WM_SHAKE_PROGRESS or
    // WM_SHAKE_STAGE message has been posted (tests hold an estimation here).
    virtual void MessagePosted(uint32_t Msg) {}

private:
    mutable std::mutex FMutex;
    std::unique_ptr<TDataContainer> FImageData;
    TShakeParameters FParams;
    std::unique_ptr<TFFTDataContainer> FBlurKernel;
    oi::Bitmap24Ptr FBlurKernelBitmap;
    oi::Bitmap24Ptr FSnapshotBitmap;
    TShakeResult FLastResult = TShakeResult::Failed;
};
