#pragma once
// Super contrast: works on the BT.601 luma with two layers, a structure base
// (the edge-preserving smoothing of the luma) and a fine base (a 13-tap
// Gaussian blur of it). Processing bends the luma with a contrast curve whose
// steepness follows the tonal range of each pixel's structure base, adds
// structure detail (through the sigmoid compressor) or fine detail, blends in
// an edge-sharpened copy of the fine base with an optional halo cap, puts the
// new luma back with the pixel's own colour difference and changes the
// vibrance.
//
// Two layers:
//  - the plain functions below (curve, layers, processing), callable from
//    tests and benchmarks without a thread or a window;
//  - TSuperContrastThread: the dialog's one worker, with the tasks and
//    messages of ToneMapProcess.h.
//
// Arithmetic is in double; every stored intermediate is a 32-bit float.
#include "tools/multiscale/ToneMapProcess.h"

#include <functional>
#include <memory>

class TDataContainer;
class TDataContainerRGB;

// The contrast curve c0(Y) of steepness g, for Y limited to 0..1: 0 and 1
// stay, g > 0 steepens the mid-tones, g < 0 flattens them, g = 0 (or NaN)
// gives Y. The logistic forms q(g (Y - 1/2)) normalised between q(-g/2) and
// q(g/2), and their inverse for g < 0, divide 0 by 0 as g tends to 0 (a
// structure base below about 1e-3 at neutral settings gives g = L^5 there);
// these are the same functions in a form that stays exact down to the
// smallest g:
//   g > 0: 1/2 + tanh(g (Y - 1/2) / 2) / (2 tanh(g / 4))
//   g < 0: 1/2 + 2 atanh(tanh(g / 4) (2 Y - 1)) / g
// and Y itself for |g| < 1e-8, where both equal Y to double precision.
// Not clamped (the processing clamps).
double SuperContrastCurve(double Y, double g);

// (DetailSize - 50) / 200 + 0.3: 0.05 .. 0.55 over the slider's 0 .. 100.
float SuperContrastSigma(float DetailSize);

struct TSuperContrastLayers
{
    std::unique_ptr<TDataContainer> YData;  // the luma of Source
    std::unique_ptr<TDataContainer> Layer1; // the structure base, smoothed luma
    std::unique_ptr<TDataContainer> Layer2; // the fine base, Gaussian-blurred luma
    TSuperContrastLayers();
    ~TSuperContrastLayers();
    TSuperContrastLayers(TSuperContrastLayers &&) noexcept;
    TSuperContrastLayers &operator=(TSuperContrastLayers &&) noexcept;
    bool Describes(const TDataContainerRGB &Source) const;
};

struct TSuperContrastSettings
{
    float ContrastShadows = 0.0f;    // -100 .. 100
    float ContrastMidtones = 0.0f;   // -100 .. 100
    float ContrastHighlights = 0.0f; // -100 .. 100
    float Detail1 = 0.0f;            // structure sharpness, 0 .. 100
    float Edge1 = 0.0f;              // edge sharpness, 0 .. 100
    float Vibrance = 0.0f;           // -100 .. 100
    bool SuppressHalos = true;       // soft cap of the edge value at 1.15 x luma
};

// YData := the luma of Source; Layer1 := its smoothing with sigma
// SuperContrastSigma(DetailSize), lambda 1.5, 3 passes, attenuation 0.25
// (posting WM_MS_PROCESS_PROGRESS (33/67/100, -1) after each pass, Stop
// polled at its stop points); Layer2 := its blur with a 13-tap Gaussian of
// width EdgeSize / 20, accumulated in double. False when memory ran out
// (Layers then empty; the containers logged it).
bool CalculateSuperContrastLayers(const TDataContainerRGB &Source, float DetailSize, float EdgeSize,
                                  TSuperContrastLayers &Layers, const std::function<bool()> &Stop = {});

// Processes every pixel of Source into Dest (Dest may be Source: the full run
// works in place); Report gets the full run's row percentages. False when the
// layers do not describe Source or Dest has another size.
bool SuperContrastProcessing(const TDataContainerRGB &Source, const TSuperContrastLayers &Layers,
                             const TSuperContrastSettings &Settings, TDataContainerRGB &Dest,
                             const std::function<void(int Percent)> &Report = {});

struct TSuperContrastParams
{
    TToneMapProcess Task = MS_BOTH;
    bool Preview = true;
    TDataContainerRGB *Source = nullptr; // owned by the dialog, unchanged while a job reads it
    float DetailSize = 50.0f;            // the layers' structure size
    float EdgeSize = 20.0f;              // the fine base's width x 20 (the dialog passes 20)
    TSuperContrastSettings Settings;
};

class TSuperContrastThread : public TToneMapWorker<TSuperContrastParams>
{
public:
    // Thread name "Super Contrast Thread".
    TSuperContrastThread();
    ~TSuperContrastThread() override;

protected:
    bool ComputeLayers(const TSuperContrastParams &Params) override;
    bool LayersDescribe(const TDataContainerRGB &Source) const override;
    void Process(const TSuperContrastParams &Params, TDataContainerRGB &Dest,
                 const std::function<void(int)> &Report) override;
    void FreeLayers() override;

private:
    TSuperContrastLayers FLayers; // the worker thread's own
};
