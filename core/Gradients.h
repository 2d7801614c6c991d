#pragma once
// Backward differences of plane 1 in new FFT containers, ready to be
// transformed (the gradient priors of the camera-shake deconvolution). No
// wrap-around: the first row (DiffY) or column (DiffX) of the result is 0.
// The result has the source's size, with plane 2 (all 0) when ComplexData.
// The caller owns it; null when it could not be allocated (its container
// logged why) or the source has no plane.
#include <memory>

class TDataContainer;
class TFFTDataContainer;

// D[x, y] = S[x, y] - S[x, y - 1] for y >= 1.
std::unique_ptr<TFFTDataContainer> DiffY(const TDataContainer &Source, bool ComplexData);
// D[x, y] = S[x, y] - S[x - 1, y] for x >= 1.
std::unique_ptr<TFFTDataContainer> DiffX(const TDataContainer &Source, bool ComplexData);
