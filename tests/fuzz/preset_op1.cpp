// Deconvolution presets (.op1).
#include "PresetRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using oifuzz::sameFloat;
    oifuzz::presetRoundTrip<TDeconvolutionPreset>(
        data, size, "op1", LoadDeconvolutionPreset, SaveDeconvolutionPreset,
        [](const TDeconvolutionPreset &a, const TDeconvolutionPreset &b) {
            return a.PresetName == b.PresetName && a.DeconMethod == b.DeconMethod && a.Iterations == b.Iterations
                   && a.BlurKernel == b.BlurKernel && sameFloat(a.BlurKernelSize, b.BlurKernelSize)
                   && sameFloat(a.BlurKernelAngle, b.BlurKernelAngle) && sameFloat(a.DeconStrength, b.DeconStrength)
                   && sameFloat(a.Smoothing, b.Smoothing) && a.AutoUpdate == b.AutoUpdate && a.Dering == b.Dering
                   && sameFloat(a.DampingFactor, b.DampingFactor) && a.Damping == b.Damping
                   && a.Aggressive == b.Aggressive;
        });
    return 0;
}
