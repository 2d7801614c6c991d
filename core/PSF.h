#pragma once
// Small grey pictures of blur kernels for the deconvolution dialogs (100 x 100,
// 85 x 85 in the focus-blur dialog). Each routine returns a new 24-bit bitmap
// of Width x Height whose pixels carry the same level in blue, green and red,
// the kernel centred on (Width div 2, Height div 2); the caller is its only
// owner. On failure (a size <= 0, no memory) the routine logs its line and
// returns null; the dialog then shows an empty picture.
//
// Levels are v x 255 in single precision, NaN taken as 0, clamped to 0..255
// and rounded half to even, so a width of 0 or NaN still gives a clean
// picture.
#include "platform/Bitmap24.h"

oi::Bitmap24Ptr CreateGaussianPSFPreview(int Width, int Height, float CurveWidth);
oi::Bitmap24Ptr CreateExponentialPSFPreview(int Width, int Height, float CurveWidth);
// The Lorentzian and Cauchy pictures are identical (one curve, two names in
// the kernel lists).
oi::Bitmap24Ptr CreateLorentzianPSFPreview(int Width, int Height, float CurveWidth);
oi::Bitmap24Ptr CreateCauchyPSFPreview(int Width, int Height, float CurveWidth);
// A disc of Radius with a grey rim two pixels wide. Logs nothing on failure.
oi::Bitmap24Ptr CreateOutOfFocusPSFPreview(int Width, int Height, int Radius);
// A white anti-aliased line of Length pixels through the centre at Angle
// degrees (from +x towards +y, which points down), its ends rounded to whole
// pixels.
oi::Bitmap24Ptr CreateMotionBlurPSFPreview(int Width, int Height, int Length, float Angle);
