#pragma once
// Lens distortion correction: every output pixel samples the image at a
// point moved radially about the centre by the polynomial
// P(r) = a r^3 + b r^2 + c r + d (a = -0.007715, b = s / 50, c = 0,
// d = Zoom - a - b - c), nearest or bilinear; a source point outside the
// image (or not a number) gives black.
//
// Two layers: TLensCorrection, the plain remapping prepared from a parameter
// snapshot over an image, callable without a thread or a window; and
// TLensCorrectionThread, the in-place worker (tools/common/InPlaceWorker.h):
// it starts idle (the dialog hands nothing over until a control changes),
// previews always start at the top row and repaint every 250 rows; the full
// run writes into a TDataContainerRGB, posts WM_WORK_PROGRESS with
// Round(y / H x 100) once rows 0..y are done, y a multiple of
// max(1, H div 10), stops within a block of rows once terminated (nothing
// posted, image untouched),
// copies the container back and posts WM_LENS_CORRECTION_DONE (LParam -1 when
// the container could not be had: nothing changed).
#include "core/FImage.h"
#include "core/PixelTypes.h"
#include "tools/common/InPlaceWorker.h"

#include <vector>

struct TLensCorrectionParams
{
    float Strength = 1.0f; // s; 0 is taken as 0.00001 by a run (not written back)
    float Zoom = 1.0f;
    int Quality = 0;       // 0 nearest, else bilinear
    float Vignette = 0.0f; // set by the dialog, read by nobody
};

class TLensCorrection
{
public:
    TLensCorrection(const TLensCorrectionParams &Params, const TFImage &Image);
    // The source point of output pixel (x, y), as the stored Singles.
    void SourcePoint(int x, int y, float &sx, float &sy) const;
    TRGB96Pixel Pixel(int x, int y) const;

private:
    std::vector<const float *> FRows;
    int FWidth = 0, FHeight = 0;
    double FR = 1.0, FCx = 0.0, FCy = 0.0;
    double FA = -0.007715, FB = 0.0, FC = 0.0, FD = 1.0;
    bool FBilinear = false;
};

class TLensCorrectionThread : public oi::inplace::TFilterToolWorker<TLensCorrectionParams, TLensCorrection>
{
public:
    TLensCorrectionThread();
    ~TLensCorrectionThread() override;

protected:
    std::optional<int> ProgressAfterRow(int y, int Height) const override;
    int FirstPreviewRow(int) const override { return 0; }
};
