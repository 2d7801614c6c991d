/*
 * Computes each output channel as a weighted sum of the input's red, green and blue plus a
 * constant, then restores luminance or replaces all three by the grey sum, and clamps last.
 */
#include "tools/filters/ColorMixerThread.h"
#include "core/BT601.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"

namespace {

float mix(const TColorMatrix &m, int row, const TRGB96Pixel &p)
{
    // Row r starts at index 4 x r. The constant is added unscaled: 0.1 lifts the output by 0.1.
    const float *w = &m[4 * row];
    return static_cast<float>(double(w[0]) * p.Red + double(w[1]) * p.Green + double(w[2]) * p.Blue + double(w[3]));
}

} // namespace

TRGB96Pixel ColorMixerPixel(const TColorMatrix &m, bool Luminosity, bool Monochrome, const TRGB96Pixel &In)
{
    TRGB96Pixel o{mix(m, 0, In), mix(m, 1, In), mix(m, 2, In)};
    if (Luminosity && !Monochrome)
        o = oi::bt601::preserveLuminance(In, o);
    if (Monochrome) {
        const float grey = mix(m, 3, In);
        o = TRGB96Pixel{grey, grey, grey};
    }
    return oi::clamp01(o);
}

TColorMixerThread::TColorMixerThread()
    : TPointToolWorker(oi::inplace::TInPlaceSetup{"Color Mixer Thread", "Channel Mixer", oi::WM_CHANNEL_MIXER_DONE, 250,
                                                  nullptr, false, false})
{
}

TColorMixerThread::~TColorMixerThread()
{
    // Called here, while FRun and this class's overrides still exist for a run to use.
    Shutdown(-1);
}
