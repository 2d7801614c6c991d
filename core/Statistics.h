#pragma once
// Histogram and per-channel statistics of the float image or of a 24-bit
// bitmap, for the main window's read-outs and the adjustment pipeline's auto
// levels. Nothing here keeps state.
//
// Each calculator fills the fields it names and leaves the others of the
// caller's record as they were, so that one record can hold the float image's
// bins (CalculateImageHistogram) and its statistics (CalculateImageStatistics)
// together. Sums are taken in double and counts in 64-bit integers, then
// stored as the record's floats.
#include "platform/Bitmap24.h"

class TFImage;

// Pixel counts of one level.
struct TStatisticsBin
{
    float Red;
    float Green;
    float Blue;
};

struct TImageStatistics
{
    TStatisticsBin Bins[256];
    float RedMin, GreenMin, BlueMin;
    float RedMax, GreenMax, BlueMax;
    // Note the order red, blue, green of the means and the deviations.
    float RedMean, BlueMean, GreenMean;
    float RedStdDev, BlueStdDev, GreenStdDev;
};

// Minima (start 2.0E32), maxima (start 0), means and population standard
// deviations per channel; Bins untouched. NaN values are neither minimum nor
// maximum but enter the sums. A 0 x 0 image gives NaN means and deviations.
void CalculateImageStatistics(const TFImage &Image, TImageStatistics &Statistics);

// Bins from level Round(v x 255) of every channel value (halves to even);
// levels below 0 and NaN count in bin 0, above 255 in bin 255. Minima :=
// 2.0E32, maxima and means := 0; deviations untouched.
void CalculateImageHistogram(const TFImage &Image, TImageStatistics &Statistics);

// Bins from the bytes of a 24-bit bitmap (blue, green, red); each maximum :=
// the channel's largest bin count (to scale the chart); minima := 2.0E32,
// means := 0; deviations untouched. Takes the bitmap's lock while reading.
void CalculateBitmapHistogram(const oi::Bitmap24 &Bitmap, TImageStatistics &Statistics);
