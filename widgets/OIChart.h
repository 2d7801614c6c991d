#pragma once
// The histogram picture of the Levels panel: 256 columns by 110 rows, the
// red, green and blue histograms mixed additively or overlaid.
#include "platform/Bitmap24.h"

#include <QColor>
#include <type_traits>

enum TOIChartStyle { OICS_MIXED, OICS_OVERLAY };

constexpr int OIChartWidth = 256;
constexpr int OIChartHeight = 110;

// Bins[i][0..2] are the red, green and blue counts of level i.
oi::Bitmap24Ptr RenderHistogramChartBins(const float (*Bins)[3], int Channel, const QColor &Background,
                                         int ScaleStep, TOIChartStyle Style);

// Channel: 0 all three, 1 red, 2 green, 3 blue. ScaleStep 0..9 scales the
// (step + 1)-th highest count to the full height. The caller owns the result.
// Takes any statistics record whose Bins holds 256 entries of three floats.
template <typename TStatistics>
oi::Bitmap24Ptr RenderHistogramChart(const TStatistics &Statistics, int Channel, const QColor &Background,
                                     int ScaleStep, TOIChartStyle Style)
{
    static_assert(sizeof(Statistics.Bins) == sizeof(float) * 3 * 256, "256 bins of three float counts");
    return RenderHistogramChartBins(reinterpret_cast<const float (*)[3]>(&Statistics.Bins[0]), Channel,
                                    Background, ScaleStep, Style);
}

// Sorts Values[First..Last] ascending in place.
void SortSingles(float *Values, int First, int Last);
