#pragma once
// DCT denoise: every P x P patch of the image (P = 8 or 16), at every position
// with a step of one pixel, is transformed channel by channel in BT.601
// Y, U, V (tools/filters/DCT.h), its coefficients whose magnitude is below the
// channel's threshold are set to 0 (the DC coefficient too; one equal to the
// threshold stays), it is transformed back, and each pixel becomes the
// average of the reconstructions of all patches that cover it.
//
// Two layers:
//  - DenoiseImage (in place) and DenoisePreview (a section into a 24-bit
//    bitmap): the algorithm alone, plain functions callable from tests and
//    benchmarks without thread or window; AccumulatePatches beside them is
//    the patch pass both share. Stop points and per-row reports reach the
//    caller through TDCTDenoiseControl.
//  - TDCTDenoiseThread: one worker per run on the common worker base. The
//    dialog sets Source and the parameters, calls Start once, and after the
//    end message reads PreviewBitmap() (the image is already written) before
//    it stops and frees the worker.
//
// Each pixel receives its patches in a fixed order: stage by stage (stage r:
// the patch rows whose top image row y0 has y0 mod P = r), then from left to
// right, so a run gives the same bits on every run and with any number of
// threads. Two patch rows of one stage are at least P rows apart and add into
// disjoint rows of the sums; no lock is taken per pixel. On the pool the rows
// are cut into bands whose inner borders lie at stage 0, and each band runs
// its stages in order; stage r of a band waits only for stage r - 1 of itself
// and of the band below (the only one that reaches into its rows with earlier
// stages), a wavefront without a barrier across the image. The band count
// follows the work, so a small image wakes few threads and a tiny one runs on
// the calling thread alone.
//
// Memory: the four Single planes of the run's area (16 bytes a pixel) and,
// per thread, a strip of P rows converted to Y, U, V.
//
// Pixels that no patch covers (an image or area narrower or lower than P)
// keep their value in a full run; a preview shows their source bytes.
//
// Messages the worker broadcasts:
//   WM_DCT_DENOISE_PROGRESS      (1, 0)        a patch row of one channel is done
//   WM_DCT_DENOISE_DONE          (0, 0 or -1)  a full run ended, then PROGRESS (0, 0)
//   WM_DCT_DENOISE_PROGRESS      (0, 0)        a run ended (the bar's reset)
//   WM_DCT_DENOISE_PREVIEW_DONE  (0, 0 or -1)  a preview ended, after PROGRESS (0, 0)
//   WM_DCT_DENOISE_THREAD_EXIT   (0, 0)        the loop ends
// The end messages go out on every path, also after a stop. LParam -1 means
// the run failed (a plane that could not be allocated, any exception): the
// image and the preview bitmap are then as they were.
#include "core/FImage.h"
#include "platform/Bitmap24.h"
#include "tools/common/WorkerJob.h"
#include <functional>
#include <memory>

class TDataContainer;

// Everything a run needs besides the image, handed over as one snapshot.
struct TDCTDenoiseParameters
{
    // True: a preview of PreviewArea into PreviewBitmap; false: the whole image.
    bool Preview = true;
    float Sigma = 30.0f;      // threshold of the Y coefficients
    float ChromaSigma = 0.0f; // threshold of the U and V coefficients
    int PatchSize = 8;        // P: 16 gives 16, anything else 8
    // Receives the preview at its top-left pixel (clipped to its size).
    oi::Bitmap24Ptr PreviewBitmap;
    // The section a preview denoises, image coordinates, Right and Bottom
    // exclusive; clipped to the image.
    TRect PreviewArea{};
};

// Callbacks of one run; each may be empty. Both are called from pool threads.
struct TDCTDenoiseControl
{
    // Polled as each patch row begins and once the patch pass is over; true
    // skips the remaining rows and writes nothing.
    std::function<bool()> Terminated;
    // After each patch row of one channel.
    std::function<void()> RowDone;
    // All patch rows in increasing order on the calling thread, without the
    // stages or bands (a reference for tests and benchmarks; the sums then differ
    // only in the order of their additions).
    bool OneThread = false;
    // How many bands of patch rows run side by side; 0 picks from the area's
    // size and the pool. Any count gives the same sums (tests try several).
    int Bands = 0;
};

enum class TDCTDenoiseResult {
    Finished,
    Stopped, // Terminated said so; nothing written
    Failed,  // logged; nothing written
};

// The four working planes of a run, all of the area's size.
struct TDCTDenoisePlanes
{
    std::unique_ptr<TDataContainer> FRedWeights;   // sums of reconstructed Y
    std::unique_ptr<TDataContainer> FGreenWeights; // sums of reconstructed U
    std::unique_ptr<TDataContainer> FBlueWeights;  // sums of reconstructed V
    std::unique_ptr<TDataContainer> FAverages;     // patches covering each pixel
    TDCTDenoisePlanes();
    ~TDCTDenoisePlanes();
    // All four zero-filled, or false with none held (each missing plane has
    // logged "[0998]").
    bool Create(int Width, int Height);
    void Free();
};

// The patch size a parameter set asks for: 16 or 8.
int DCTPatchSize(int PatchSize);

// Adds every patch lying wholly inside Area of Source into Planes (pixel (x,
// y) at (x - Area.Left, y - Area.Top)); Planes have the area's size and are
// zero. ChannelsTogether: one pass whose rows do Y, U and V (the full run);
// otherwise a pass per channel, Y, then U, then V (the preview).
TDCTDenoiseResult AccumulatePatches(const TFImage &Source, const TRect &Area, const TDCTDenoiseParameters &Params,
                                    TDCTDenoisePlanes &Planes, bool ChannelsTogether,
                                    const TDCTDenoiseControl &Control = {});

// Denoises the whole image in place (Params.Preview is not looked at). Each
// covered pixel becomes the average, back in R, G, B, each clamped to 0..1
// (NaN to 0); uncovered pixels keep their value.
TDCTDenoiseResult DenoiseImage(TFImage &Source, const TDCTDenoiseParameters &Params,
                               const TDCTDenoiseControl &Control = {});

// Denoises Params.PreviewArea of Source into Dest from its top-left pixel:
// bytes blue, green, red, each Round(clamp(v) x 255), halves to even, NaN as 0.
TDCTDenoiseResult DenoisePreview(const TFImage &Source, const TDCTDenoiseParameters &Params, oi::Bitmap24 &Dest,
                                 const TDCTDenoiseControl &Control = {});

class TDCTDenoiseThread : public oi::job::ToolWorker<TDCTDenoiseParameters, TDCTDenoiseResult>
{
public:
    // Thread name "DCT Denoise Thread" (cut to what the system keeps).
    TDCTDenoiseThread();
    ~TDCTDenoiseThread() override;

    // The image every run reads and the full run writes; not owned. Set
    // before Start.
    TFImage *Source = nullptr;

    // For tests: runs on a pool thread after each progress message.
    std::function<void()> OnRowForTest;

protected:
    void RunJob() override;
    void JobEnded() override;
    void LoopEnded() override;

private:
    // The full run and the preview run of the job in hand.
    TDCTDenoiseResult FDoProcessingLines(const TDCTDenoiseParameters &Params, const TDCTDenoiseControl &Control);
    TDCTDenoiseResult FDoPreview(const TDCTDenoiseParameters &Params, const TDCTDenoiseControl &Control);
};
