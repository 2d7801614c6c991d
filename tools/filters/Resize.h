#pragma once
// Resampling of the float image to a new size, six methods. Each routine
// reads Image (unchanged) and writes the whole result into Result, which it
// first makes a new image of NewWidth x NewHeight (every pixel of it
// written, so its memory is not zeroed first: TFImage::NewImageForOverwrite); Result is only
// written once that allocation worked, so a caller can swap it in on
// success and keep its image on failure.
//
// Source position of output pixel (j, i): x = sx j, y = sy i in single
// precision, sx = W / NewWidth, sy = H / NewHeight. There is no half-pixel
// offset: output 0 samples source 0 and the last output samples W - sx.
//   Nearest   the pixel at (Round(x), Round(y)) limited to the image, values
//             passed unchanged (no clamping).
//   Bilinear  2 x 2 taps, x1 = x0 + 1 limited to W - 1; clamped to 0..1.
//   Bicubic, Mitchell, Lagrange, B-spline
//             4 x 4 taps at x0 - 1 .. x0 + 2 (rows likewise); a tap outside
//             the image takes the sample's own column x0 (row y0), not the
//             nearest edge; summed in single precision, along each source
//             row first (weights of the columns), then down the four rows
//             (weights of the rows); clamped to 0..1.
// Output rows are split over the thread pool; every row is computed the same
// way whichever thread runs it. Fresh pages of the new image are first
// touched by the thread that writes them.
//
// False when Image has no pixels, a size is below 1 or Result cannot be
// allocated ("Error allocating image memory." in the log); Result is then
// left as it was.
#include <QStringList>
#include <cstdint>

class TFImage;

bool ResizeNearest(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result);
bool ResizeBilinear(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result);
bool ResizeBicubic(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result);
bool ResizeMitchell(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result);
bool ResizeLagrange(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result);
bool ResizeBSpline(int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result);

// The methods in the order of the dialog's list.
enum class TResampleMethod { Nearest, Bilinear, Bicubic, Mitchell, Lagrange, BSpline };
QStringList ResampleMethodNames();
bool ResizeImage(TResampleMethod Method, int NewWidth, int NewHeight, const TFImage &Image, TFImage &Result);

// The kernels of the three distance-weighted four-tap methods, d = 0 to 2.
float BicubicKernel(float d);
float MitchellKernel(float d);
float LagrangeKernel(float d);
// The four B-spline weights for taps -1, 0, +1, +2 at fraction t.
void BSplineWeights(float t, float w[4]);
