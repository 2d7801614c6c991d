#pragma once
// Multiscale sharpen: the luminance of an RGB container is blurred in a
// cascade of five separable blurs (11 to 19 taps, scales 1 to 5, a kernel
// shape the user chooses), and the weighted differences between the
// luminance and each layer are added back to it, with a cap against halos;
// each pixel's colour differences stay as they were.
//
// Two layers:
//  - the plain functions BuildSeparationKernel, CalculateWavelets (the layer
//    run) and DoProcessing (the pixel pass), callable without thread or
//    window; SharpenedLuminance is the formula of one pixel's luminance;
//  - TMultiscaleSharpenThread: the dialog's one worker for its whole life, a
//    PersistentWorker (tools/common/WorkerJob.h). The owner sets
//    TMultiscaleSharpenParameters and calls Start, also while a job runs:
//    MSS_CALC_WAVELETS runs the layer run on Source, MSS_DO_PROCESSING the
//    pass (into the preview container and a new picture, or over Source in
//    place for the final run), MSS_DO_PREVIEW runs nothing.
//
// Messages the worker broadcasts:
//   WM_MS_SHARPEN_PROGRESS      (20|40|60|80|100, 0) after layer 1 .. 5;
//                               final pass: (Round(y / H x 100), 0) every
//                               tenth of the rows (every row below 10 rows);
//                               (0, 0) the last message of every pass, also
//                               of one refused for want of layers (which
//                               posts nothing else)
//   WM_MS_SHARPEN_LAYERS_READY  (0, 0) the layer run has ended (also when
//                               stopped: the layers are then partial);
//                               (0, -1) it failed (memory, a kernel whose sum
//                               is not above 0; logged): the layers are
//                               dropped, WaveletsReady is false, the worker
//                               stays alive
//   WM_MS_SHARPEN_DONE          (0, 0) a pass has ended; (0, -1) it failed
//                               (layers of another size than Source, memory):
//                               Source is untouched
// A job that finds the worker terminated at its start posts nothing but the
// pass's (0, 0).
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "tools/common/WorkerJob.h"
#include "tools/multiscale/MultiscaleHelpers.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// The task enumeration of this unit (the multiscale contrast worker has its
// own under the same name).
namespace mss {

enum class TWaveletTask : int { MSS_CALC_WAVELETS = 0, MSS_DO_PREVIEW = 1, MSS_DO_PROCESSING = 2 };

} // namespace mss

// The kernel shape of the blurs. MSS_MOFFATT has no shape: its taps stay 0,
// so a layer run with it fails (the dialog never offers it).
enum class TMSSFilter : int { MSS_GAUSSIAN = 0, MSS_EXPONENTIAL, MSS_LORENTZIAN, MSS_CAUCHY, MSS_MOFFATT };

struct TMSSSettings
{
    float D1 = 0, D2 = 0, D3 = 0, D4 = 0, D5 = 0; // detail weights, finest first
    float Halo = 0;      // percent of the excess above the halo cap that remains
    float Threshold = 0; // always 0, not read
    TMSSFilter Filter = TMSSFilter::MSS_GAUSSIAN;
};

// One snapshot per job.
struct TMultiscaleSharpenParameters
{
    mss::TWaveletTask Task = mss::TWaveletTask::MSS_CALC_WAVELETS;
    bool Preview = true;
    // The owner's container; the final pass writes into it. Not owned.
    TDataContainerRGB *Source = nullptr;
    TMSSSettings Settings;
};

inline constexpr int kSharpenLayers = 5;

// The luminance and its five layers.
struct TSharpenLayers
{
    std::unique_ptr<TDataContainer> Y;
    std::array<std::unique_ptr<TDataContainer>, kSharpenLayers> Layer;
    // All planes present and of Width x Height.
    bool Fit(int Width, int Height) const;
    void Free();
};

enum class TSharpenResult {
    Finished,
    Stopped, // Terminated was seen in the cascade: partial layers
    Failed,  // logged; the layers are dropped
    NotRun,  // terminated before the job began
};

struct TSharpenControl
{
    std::function<bool()> Terminated;
    // WM_MS_SHARPEN_PROGRESS's WParam.
    std::function<void(int Percent)> Progress;
};

// The taps and scale of layer k (0 .. 4): 11 + 2k taps, scale k + 1.
int SeparationTaps(int Layer);
float SeparationScale(int Layer);

// The n taps of the filter's shape at scale s (d = i - n div 2) and their
// sum in single precision; MSS_MOFFATT gives n zero taps and sum 0.
TKernel1D BuildSeparationKernel(int Taps, float Scale, TMSSFilter Filter);

// The layer run: Y of Source, then each layer the previous one (Y for the
// first) blurred with its kernel into a new plane, progress 20 .. 100 after
// each. A stop leaves the remaining layers partly filled (Stopped).
TSharpenResult CalculateWavelets(const TDataContainerRGB &Source, TMSSFilter Filter, TSharpenLayers &Layers,
                                 const TSharpenControl &Control = {});

// Y' = Y + D1 (Y - L1) + ... + D5 (Y - L5) (products added D1 to D5, Y
// last, in single precision), then the halo cap c = 1.15 Y: above it only
// Halo percent of the excess remains.
float SharpenedLuminance(float Y, const std::array<float, kSharpenLayers> &L, const TMSSSettings &Settings);

// The pass: Dest(x, y) = Y' with Source's U and V, back to RGB, each channel
// clamped to 0..1 (NaN as 0). Dest may be Source. FullRun posts progress every
// tenth of the rows. Failed when the layers or Dest do not have Source's size.
TSharpenResult DoProcessing(const TSharpenLayers &Layers, const TDataContainerRGB &Source, TDataContainerRGB &Dest,
                            const TMSSSettings &Settings, bool FullRun, const TSharpenControl &Control = {});

class TMultiscaleSharpenThread : public oi::job::PersistentWorker<TMultiscaleSharpenParameters>
{
public:
    // Thread name "KX Wavelet Sharpen Thread" (cut to what the system keeps).
    TMultiscaleSharpenThread();
    ~TMultiscaleSharpenThread() override;

    // The five layers exist (set by a layer run that ended, cleared only by
    // a failed one).
    bool WaveletsReady() const { return FWaveletsReady.load(); }

protected:
    oi::job::JobKind KindOf(const TMultiscaleSharpenParameters &Params) const override;
    void RunTask(const TMultiscaleSharpenParameters &Params, oi::job::JobRecord &Record) override;
    std::optional<oi::job::Posting> Completion(const oi::job::JobRecord &Record) const override;
    std::optional<oi::job::Posting> FollowUp(const oi::job::JobRecord &Record) const override;
    void LoopEnded() override;

private:
    TSharpenLayers FLayers;                   // the worker thread's own
    std::unique_ptr<TDataContainerRGB> FDest; // the preview container
    std::atomic<bool> FWaveletsReady{false};
};
