#pragma once
// The adjustment pipeline's arithmetic, free of threads and windows: the
// lookup tables built from one parameter set, the colour matrix, auto levels
// and the per-pixel rule. The worker (ProcessingThread.h) only wraps these with
// its protocol, so tests and benchmarks call them directly.
#include "ui/adjust/ProcessingTypes.h"
#include <cstdint>
#include <vector>

constexpr int ADJUST_LUT_SIZE = 65536;

struct TAdjustTables
{
    TAdjustTables(); // allocates every table; identities where they start so

    std::vector<TIntegerRGB96Pixel> LUT;      // combined curve per channel
    std::vector<uint16_t> ContrastLUT;        // contrast, then zone contrast
    std::vector<uint16_t> ExposureLUT;        // exposure and gamma
    std::vector<uint16_t> LevelsLUT;          // one levels curve at a time
    std::vector<float> ZOnesLut;              // tone curve on lightness, 0..1
    std::vector<TIntegerRGB96Pixel> AutoLUT;  // auto-levels stretch
    std::vector<TIntegerRGB96Pixel> CurvesLUT; // per-channel curves; identity
    std::vector<uint16_t> RedLUT, GreenLUT, BlueLUT; // final tables per pixel
    double Coeff[9] = {};                     // colour matrix, row by row
    std::vector<int32_t> CoeffLUT[9];         // entry i = Trunc(i * Coeff[n])
    // The same entries by input channel, the three a pixel reads together in
    // one place: ByInput[c][4 i + r] = CoeffLUT[3 r + c][i] (slot 3 unused).
    // One cache line per channel instead of three.
    std::vector<int32_t> CoeffByInput[3];
};

// Which per-pixel stages actually change anything for a parameter set: a
// stage that is off, or on with neutral values, is skipped.
bool ToneStageApplies(const TAdjustParameters &p);
bool ColorStageApplies(const TAdjustParameters &p);

// Rebuilds every table of t from p (all stages but the colour matrix).
// PixelCount is the pixel count auto levels compares the histogram with.
void BuildLookupTables(const TAdjustParameters &p, int64_t PixelCount, TAdjustTables &t);

// The hue, saturation and value matrix and its nine integer tables.
void BuildColorMatrix(int32_t Hue, float Saturation, float Value, TAdjustTables &t);

// The auto-levels stretch from a 256-level histogram (counts of red, green,
// blue per level). A channel whose white level is not above its black level
// keeps the identity.
void ComputeAutoLevels(const float (&Bins)[256][3], TAutoMode AutoMode, float BlackClip, float WhiteClip,
                       int64_t PixelCount, TIntegerRGB96Pixel *AutoLUT);

// The sigmoid contrast curve at t for gain k around the centre 0.5, before
// scaling to 16 bits. Gains too small to tell the curve from a straight line
// in double precision give t itself, the curve's limit.
float SigmoidContrastCurve(double k, float t);

// The gain of the zone-contrast curve at t.
double ZoneContrastGain(const TAdjustParameters &p, float t);

// The per-pixel stages that apply for one run, with the values they add.
struct TPixelStages
{
    bool Tone = false;
    bool Colors = false;
    int32_t ColorTemp = 0;
    int32_t Tint = 0;
};
TPixelStages PixelStagesFor(const TAdjustParameters &p);

// One pixel through the stages and the final tables: 16-bit results.
void AdjustPixel(const TAdjustTables &t, const TPixelStages &s, float r, float g, float b, uint16_t out[3]);

// A row of float pixels (3 floats each) into 24-bit blue, green, red bytes
// (the upper byte of each 16-bit result).
void AdjustRowToBitmap(const TAdjustTables &t, const TPixelStages &s, const float *row, int width, uint8_t *bgr);

// A row of float pixels adjusted in place: each channel becomes its 16-bit
// result / 65535.
void AdjustRowInPlace(const TAdjustTables &t, const TPixelStages &s, float *row, int width);
