#pragma once
// Arithmetic filter: every pixel becomes the minimum, maximum, median or mean
// of the n x n window around it, channel by channel.
//
// Two layers: TArithmeticFilter, the plain filter prepared from a parameter
// snapshot over an image (Pixel(x, y) is the output pixel), callable without
// a thread or a window; and TArithmeticFilterThread, the in-place worker that
// applies it (tools/common/InPlaceWorker.h): previews repaint every 100 rows;
// the full run writes into a TDataContainerRGB, posts WM_WORK_PROGRESS with
// Round(y / Height x 100) once rows 0..y are done, whenever that value
// changes, stops within a block of rows once terminated (nothing posted,
// image untouched), copies the container back and posts
// WM_ARITHMETIC_FILTER_DONE (LParam -1 when the container could not be had:
// nothing changed).
#include "core/FImage.h"
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"
#include "tools/filters/FilterRows.h"

#include <vector>

enum TArithmeticFilterType { AF_MIN, AF_MAX, AF_MEDIAN, AF_MEAN };

struct TArithmeticFilterParams
{
    int Radius = 3; // the window's side in pixels, 3 to 15, odd
    TArithmeticFilterType FilterType = AF_MEAN;
};

class TArithmeticFilter
{
public:
    // The window side is limited to 1..15 and made odd, so the median list
    // always fits its room.
    TArithmeticFilter(const TArithmeticFilterParams &Params, const TFImage &Image);
    // Taps clamped to the image; per channel the minimum (from 2e32), the
    // maximum (from 0), the median (NaN ordered last) or the mean (a Single
    // running sum over the count); then below 0 (or NaN) -> 0, above 1 -> 1.
    TRGB96Pixel Pixel(int x, int y) const;
    // Rows y0..y1-1, columns x0..x1-1 into Target: the same pixels as
    // Pixel, worked out over rows padded once and many pixels at a time.
    void Rows(int y0, int y1, int x0, int x1, const oi::inplace::TRowTarget &Target) const;

    static constexpr int kMaxSide = 15;

private:
    template <TArithmeticFilterType Type> TRGB96Pixel PixelOf(int x, int y) const;

    std::vector<const float *> FRows; // top-down row pointers
    oi::filters::TRowKinds FKinds;
    mutable oi::filters::TRowScratchPerThread FScratch;
    int FWidth = 0;
    int FHalf = 1;
    TArithmeticFilterType FType = AF_MEAN;
};

class TArithmeticFilterThread
    : public oi::inplace::TFilterToolWorker<TArithmeticFilterParams, TArithmeticFilter>
{
public:
    TArithmeticFilterThread();
    ~TArithmeticFilterThread() override;

protected:
    std::optional<int> ProgressAfterRow(int y, int Height) const override;
};
