#pragma once
// The blur kernel (point-spread function) of the frequency-domain
// deconvolution tools: an FFT container whose real plane CreatePSF fills with
// a kernel of one shape, normalised to sum 1, centred on
// (Width div 2, Height div 2) or, with Center, moved to (0, 0) with
// wrap-around so that a convolution by FFT does not shift the image.
#include "core/FFTDataContainer.h"

// A fixed underlying type: a number read from a preset may be any int, and
// CreatePSF refuses those outside the list.
enum TPSFType : int {
    PSF_GAUSSIAN = 0,     // exp(-r^2 / (2 w^2))
    PSF_EXPONENTIAL = 1,  // exp(-|dy| / w / w) x exp(-|dx| / w / w)
    PSF_LORENTZIAN = 2,   // 1 / (1 + (r^2 / w)^2)
    PSF_MOFFAT = 3,       // the Lorentzian curve
    PSF_OUTOFFOCUS = 4,   // disc of radius w with a two-pixel linear rim
    PSF_AUTOMATIC = 5,    // nothing: the plane stays zero
    PSF_SCRIPT = 6,       // nothing: the plane stays zero
    PSF_MOTION = 7,       // anti-aliased line of length w at Angle degrees
    PSF_CAUCHY = 8,       // the Lorentzian curve
};

class TPSFDataContainer : public TFFTDataContainer
{
public:
    using TFFTDataContainer::TFFTDataContainer;

    // Fills the real plane (never the imaginary one) and returns 0.
    // CurveWidth is the curves' width, the disc's radius and the line's length
    // in pixels; Angle (degrees, from +x towards +y, which points down) is
    // read by PSF_MOTION only. PSF_AUTOMATIC and PSF_SCRIPT give a zero plane
    // whatever the width. Refused with "Could not create point-spread
    // function. [1004]" and -1, the plane untouched: a width <= 0 or not
    // finite, a non-finite angle for PSF_MOTION, an unknown type, a container
    // without its plane, or no memory for the work plane.
    int CreatePSF(TPSFType PSFType, float CurveWidth, float Angle, bool Center);
};
