#pragma once
// Multiscale tone mapping: compresses the dynamic range of an image in the
// natural logarithm of its Rec. 709 luminance. The base layer is the
// edge-preserving smoothing of the log luminance; processing maps the base
// onto a range chosen by the exposure, adds back a share of the detail (log
// luminance minus base), scales red, green and blue by the resulting factor
// and applies saturation, a display gamma and a black point.
//
// Two layers:
//  - the plain functions below (statistics, base, processing), callable from
//    tests and benchmarks without a thread or a window;
//  - TToneMapMSThread: the dialog's one worker (a persistent worker, see
//    ToneMapProcess.h for its tasks and messages). It takes the luminance
//    statistics of the whole image once, at its first job, and keeps them
//    for its life, so previews and the full run share one range.
//
// Arithmetic is in double; every stored intermediate is a 32-bit float.
#include "tools/multiscale/ToneMapProcess.h"

#include <functional>
#include <memory>
#include <mutex>

class TDataContainer;
class TDataContainerRGB;
class TFImage;

// Over the pixels whose luminance 0.2126 R + 0.7152 G + 0.0722 B is above 0,
// with L = that luminance + 1e-6. Black (or negative) pixels take no part:
// counted with L = 1e-6 they would divide every channel by 1e-6 and white
// out the picture. An image without such a pixel reads as black, L = 1e-6.
struct TToneMapStatistics
{
    float MinLum = 2e32f;    // the smallest ln L
    float MaxLum = -2e32f;   // the largest ln L
    float MinPosLum = 2e32f; // the smallest L
};

// The five settings of a processing run, as the worker receives them.
struct TToneMapSettings
{
    float Exposure = 0.0f;    // -1000 .. 1000
    float Gamma = 1.0f;       // 0.01 .. 10
    float Saturation = 0.0f;  // -100 .. 100
    float Detail1 = 1.0f;     // 0 .. 100
    float Blackpoint = 0.01f; // -1 .. 1
};

// The log-luminance plane of a Source and its smoothing.
struct TToneMapBase
{
    std::unique_ptr<TDataContainer> YData;  // ln L, L <= 0 read as MinPosLum
    std::unique_ptr<TDataContainer> Layer3; // the base layer
    TToneMapBase();
    ~TToneMapBase();
    TToneMapBase(TToneMapBase &&) noexcept;
    TToneMapBase &operator=(TToneMapBase &&) noexcept;
    bool Describes(const TDataContainerRGB &Source) const;
};

// The statistics of every pixel of Image. ln is taken only of L > 0, so
// negative or NaN data leave the extremes alone (an image without any
// positive L keeps the initial values).
TToneMapStatistics CalculateToneMapStatistics(const TFImage &Image);

// YData := ln L of Source (L = 0.2126 R + 0.7152 G + 0.0722 B, no offset;
// L <= 0 read as MinPosLum) and Layer3 := its edge-preserving smoothing
// (sigma 0.3, lambda 5.12, 3 passes, attenuation 0.5, posting
// WM_MS_PROCESS_PROGRESS (33/67/100, -1) after each pass). Stop is polled at
// the smoother's stop points; a stop leaves a partial base and returns true.
// False when memory ran out (Base is then empty; the containers logged it).
bool CalculateToneMapBase(const TDataContainerRGB &Source, float MinPosLum, TToneMapBase &Base,
                          const std::function<bool()> &Stop = {});

// Processes every pixel of Source with its base into Dest (Dest may be
// Source: the full run works in place). Report, when given, gets the full
// run's row percentages (ToneMapProcess.h). False when Base does not describe
// Source or Dest has another size.
//   k = (Exposure / 100 - 5) / (MaxLum - MinLum), 0 for a range of 0;
//   v = k B + d (Y - B) - (k MinLum + 4.3), d = Detail1 / 50; e = exp v;
//   c := c / MinPosLum x e; saturation s = -Saturation / 500 moves c by
//   (max - c) s; c < 0 := 0; c := c^(1 / (Gamma + 1.2)); black point
//   b = -Blackpoint: c < b := 0, else (c - b) / (1 - b) (b = 1: 1 at c >= 1,
//   else 0); clamped to 0..1 with NaN as 0.
bool ToneMapProcessing(const TDataContainerRGB &Source, const TToneMapBase &Base, const TToneMapStatistics &Stats,
                       const TToneMapSettings &Settings, TDataContainerRGB &Dest,
                       const std::function<void(int Percent)> &Report = {});

struct TToneMapMSParams
{
    TToneMapProcess Task = MS_BOTH;
    // Processing: into the worker's own output and a new picture (true), or
    // into Source in place (false).
    bool Preview = true;
    // The run's input, owned by the dialog; it stays unchanged until the job
    // that reads it has left its task.
    TDataContainerRGB *Source = nullptr;
    TToneMapSettings Settings;
};

class TToneMapMSThread : public TToneMapWorker<TToneMapMSParams>
{
public:
    // ImageContainer is read once, at the first job, for the statistics; it
    // must stay alive and unchanged while the worker runs. Thread name
    // "Tone Mapping (Multiscale) Thread".
    explicit TToneMapMSThread(const TFImage *ImageContainer);
    ~TToneMapMSThread() override;

    // The statistics (valid once a job has run).
    TToneMapStatistics Statistics() const;

protected:
    void BeforeTask() override;
    bool ComputeLayers(const TToneMapMSParams &Params) override;
    bool LayersDescribe(const TDataContainerRGB &Source) const override;
    void Process(const TToneMapMSParams &Params, TDataContainerRGB &Dest,
                 const std::function<void(int)> &Report) override;
    void FreeLayers() override;

private:
    const TFImage *FImageContainer;
    mutable std::mutex FStatsMutex;
    bool FStatsTaken = false;
    TToneMapStatistics FStats;
    TToneMapBase FBase; // the worker thread's own
};
