#pragma once
// Histogram and per-channel statistics of the float image, and the histogram
// of a 24-bit bitmap. Each calculator fills only its own fields of the
// caller's record, so one record can hold the float image's bins and its
// statistics together.
#include "platform/Bitmap24.h"

class TFImage;

struct TImageStatistics
{
    float Bins[256][3]; // counts of red, green, blue per level
    float RedMin, GreenMin, BlueMin;
    float RedMax, GreenMax, BlueMax;
    // Note the order: red, blue, green.
    float RedMean, BlueMean, GreenMean;
    float RedStdDev, BlueStdDev, GreenStdDev;
};

// Minima, maxima, means and population standard deviations; Bins untouched.
void CalculateImageStatistics(const TFImage &Image, TImageStatistics &Statistics);
// Bins (Round(v x 255), kept inside 0..255); minima 2.0E32, maxima and means
// 0; standard deviations untouched.
void CalculateImageHistogram(const TFImage &Image, TImageStatistics &Statistics);
// Bins from the bitmap's bytes; minima 2.0E32, means 0, maxima the largest
// bin count of each channel; standard deviations untouched.
void CalculateBitmapHistogram(const oi::Bitmap24 &Bitmap, TImageStatistics &Statistics);
