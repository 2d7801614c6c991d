#pragma once
// Micro contrast: a 3 x 3 operator on the luminance. Each pixel is pushed
// away from its eight neighbours by Strength / 50 (the diagonal ones weigh
// sqrt 2), pulled back where it overshoots a neighbour and blended back to
// its own luminance near edges; the colour (U, V) is kept.
//
// Two layers: the pure operator (MicroContrastPixel over a neighbourhood and
// MicroContrastRow over image rows), callable without a thread or a window;
// and TMicroContrastThread, the in-place worker (tools/common/InPlaceWorker.h).
// It computes the interior only (rows 1..Height-2, columns 1..Width-2), so
// every neighbour lies inside the image: the preview starts at row 1 at the
// earliest (a start row of 0 is taken as 1) and repaints every 250 rows; the
// full run writes into a working copy, from the unchanged image, with
// "Working: N% done" after rows 100, 200, ... (WM_WORK_PROGRESS), stops
// between rows when the dialog closes (freeing the copy, the image
// unchanged, nothing posted), copies the interior back after its last row
// and posts WM_MICRO_CONTRAST_DONE (LParam -1 when the copy could not be
// allocated: nothing was written).
#include "core/FImage.h"
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"

struct TMicroContrastParams
{
    float Strength = 0.0f; // 0..100
};

// The operator at the centre of N, the 3 x 3 neighbourhood numbered row by
// row from the row above. Channels in 0..1 (NaN gives 0).
TRGB96Pixel MicroContrastPixel(const TRGB96Pixel (&N)[9], float Strength);

// Columns x0..x1-1 of row y as RGB triples; 1 <= y <= Height-2 and
// 1 <= x0 <= x1 <= Width-1.
void MicroContrastRow(const TFImage &Image, int y, int x0, int x1, float Strength, float *Out);
// Rows y0..y1-1 of the same into Target (the full run's block of rows);
// the same bits as MicroContrastRow row by row.
void MicroContrastRows(const TFImage &Image, int y0, int y1, int x0, int x1, float Strength,
                       const oi::inplace::TRowTarget &Target);

class TMicroContrastThread : public oi::inplace::TInPlaceWorker<TMicroContrastParams>
{
public:
    TMicroContrastThread();
    ~TMicroContrastThread() override;

protected:
    void PrepareRun(oi::inplace::TRunKind Kind) override;
    void ComputeRow(int y, int x0, int x1, float *Out) const override;
    void ComputeRows(int y0, int y1, int x0, int x1, const oi::inplace::TRowTarget &Target) const override;
    std::optional<int> ProgressAfterRow(int y, int Height) const override
    {
        return oi::inplace::progress::atRows(y, Height, 100);
    }
    oi::inplace::TArea Area(int Width, int Height) const override
    {
        return oi::inplace::TArea{1, 1, Width - 1, Height - 1};
    }
    int FirstPreviewRow(int Requested) const override { return Requested < 1 ? 1 : Requested; }

private:
    float FStrength = 0.0f;
};
