#pragma once
// Multiscale contrast: the luminance of an RGB container is split into three
// edge-preserving base layers of growing scale, and the image is rebuilt with
// a detail gain per scale (small, medium, large) and per tonal range
// (shadows, midtones, highlights), optionally damped along strong edges.
//
// Two layers:
//  - the plain functions CalculateWavelets (the layer job: Y, U, V planes, the
//    edge map and the three smoothed layers, the smoothings as three oneTBB
//    tasks) and DoProcessing (the recombination, one pass over the pixels),
//    callable without thread or window;
//  - TKXMultiscaleThread: the dialog's one worker for its whole life, a
//    PersistentWorker (tools/common/WorkerJob.h): the owner sets
//    TKXMultiscaleParameters (Task, Preview, Source, settings) and calls
//    Start; the task KXMT_CALC_WAVELETS runs the layer job on Source,
//    KXMT_DO_PROCESSING the processing job, which writes Source (and, for a
//    preview, the job record's new picture); KXMT_DO_PREVIEW runs nothing.
//
// Messages the worker broadcasts:
//   WM_MS_CONTRAST_PROGRESS       (15, 0) planes made; (8, -1) after every
//                                 smoothing pass of each layer (add 8);
//                                 (100, 0) layers ready; during a full
//                                 processing (Round(y / H x 100), 0) every
//                                 tenth of the rows
//   WM_MS_CONTRAST_LAYERS_READY   (0, 0)  the layer job has finished (also
//                                 when stopped: its layers are partial)
//   WM_MS_CONTRAST_LAYERS_FAILED  (0, 0)  the layer job failed (memory, an
//                                 exception in any task; logged): its planes
//                                 are freed, WaveletsReady is false, the
//                                 worker stays alive
//   WM_MS_CONTRAST_DONE           (0, 0)  a processing job has finished;
//                                 (0, -1) it failed or was refused (no
//                                 layers, or layers of another size than
//                                 Source): Source is then untouched
// A job that finds the worker terminated at its start posts nothing.
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "tools/common/WorkerJob.h"

#include <array>
#include <functional>
#include <memory>

enum class TWaveletTask : int { KXMT_CALC_WAVELETS = 0, KXMT_DO_PREVIEW = 1, KXMT_DO_PROCESSING = 2 };

enum class TProcessingRange : int { PR_GLOBAL = 0, PR_SHADOWS, PR_MIDTONES, PR_HIGHLIGHTS };

// The twelve detail values (0 to 100) of the four ranges; Dk is layer k (1
// small, 2 medium, 3 large). The worker reads only the nine S, M and H values.
struct TProcessingType
{
    float D1G = 0, D2G = 0, D3G = 0;
    float D1S = 0, D2S = 0, D3S = 0;
    float D1M = 0, D2M = 0, D3M = 0;
    float D1H = 0, D2H = 0, D3H = 0;
    TProcessingRange Adjust = TProcessingRange::PR_GLOBAL;
};

// One snapshot per job.
struct TKXMultiscaleParameters
{
    TWaveletTask Task = TWaveletTask::KXMT_CALC_WAVELETS;
    bool Preview = true;
    // The owner's container: the layer job reads it, the processing job
    // writes its result into it. Not owned.
    TDataContainerRGB *Source = nullptr;
    TProcessingType ProcessingType;
    float Strength = 50.0f; // 0 to 100, 50 neutral
    bool ProtectEdges = true;
    // Written by the dialog with its slider values; the processing job leaves
    // in them the gains of layers 1, 2 and 3 at the last pixel it processed.
    float Sharpening1 = 0.0f, Sharpening3 = 0.0f, Sharpening5 = 0.0f;
    // Set by the dialog (True, 0); nothing reads them.
    bool Dyadic = true;
    int StepSize = 0;
    int BaseSize = 0;
    int PreviewStartRow = 0;
};

// What the layer job leaves for the processing jobs.
struct TMultiscaleLayers
{
    std::unique_ptr<TDataContainer> Y, U, V;
    std::unique_ptr<TDataContainer> Layer1, Layer3, Layer5; // smoothed Y, sigma 0.05, 0.15, 0.3
    std::unique_ptr<TDataContainer> EdgeMap;                // 0 to 1
    float EdgeMax = 0.0f;
    // All planes present and of Width x Height.
    bool Fit(int Width, int Height) const;
    void FreeLayers(); // Y, U, V and the three layers; the edge map stays
    void FreeAll();
};

enum class TMultiscaleResult {
    Finished,
    Stopped, // Terminated was seen during the smoothings: partial layers
    Failed,  // logged; the layer planes are freed
    NotRun,  // terminated before the job began
};

struct TMultiscaleControl
{
    std::function<bool()> Terminated;
    // WM_MS_CONTRAST_PROGRESS's parameters. The three smoothing tasks call
    // it at the same time: it must be thread-safe (BroadcastMessage is).
    std::function<void(int Value, int Mode)> Progress;
};

// The edge map of Y (W x H): |gx + gy^2| of the Sobel sums over the interior,
// scaled by 15 / its largest value and limited to 0..1, the border 0, then
// blurred in place with the Gaussian of 31 taps, s 2.5. Returns the largest
// raw strength (0 for a plane under 3 pixels in either direction, whose map
// stays 0). Null map when memory runs out. Stop is polled by the blur after
// every row and every block of columns; a stop leaves the map partly
// blurred.
std::unique_ptr<TDataContainer> ComputeEdgeMap(const TDataContainer &Y, float &EdgeMax,
                                               const std::function<bool()> &Stop = {});

// The layer job on Source (steps 1 to 7; the message is the caller's).
TMultiscaleResult CalculateWavelets(const TDataContainerRGB &Source, TMultiscaleLayers &Layers,
                                    const TMultiscaleControl &Control = {});

// The processing job: writes the recombined image into Dest (Source of the
// worker). Failed when the layers do not fit Dest. LastGains, when given,
// receives the gains of layers 1, 2, 3 at the last pixel. Progress (full
// runs only) every tenth of the rows.
TMultiscaleResult DoProcessing(const TMultiscaleLayers &Layers, TDataContainerRGB &Dest,
                               const TKXMultiscaleParameters &Params, const TMultiscaleControl &Control = {},
                               std::array<float, 3> *LastGains = nullptr);

// The contribution of one layer: gain g = TonalRangeGain(base; S, M, H) when
// one of them is above 0, else 0; c = SigmoidCompress(detail K / 100, g) x 100
// for g > 0, 0 for g = 0, (g + 1) detail for g < 0.
float LayerContribution(float Base, float Detail, float K, float S, float M, float H, float *Gain = nullptr);

class TKXMultiscaleThread : public oi::job::PersistentWorker<TKXMultiscaleParameters>
{
public:
    // Thread name "KX Wavelet Sharpen Thread" (cut to what the system keeps).
    TKXMultiscaleThread();
    ~TKXMultiscaleThread() override;

    // True after a layer job that succeeded.
    bool WaveletsReady() const { return FWaveletsReady.load(); }

protected:
    oi::job::JobKind KindOf(const TKXMultiscaleParameters &Params) const override;
    void RunTask(const TKXMultiscaleParameters &Params, oi::job::JobRecord &Record) override;
    std::optional<oi::job::Posting> Completion(const oi::job::JobRecord &Record) const override;
    void LoopEnded() override;

private:
    TMultiscaleLayers FLayers; // the worker thread's own
    std::atomic<bool> FWaveletsReady{false};
};
