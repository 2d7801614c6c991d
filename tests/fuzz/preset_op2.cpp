// Multiscale presets (.op2).
#include "PresetRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using oifuzz::sameFloat;
    oifuzz::presetRoundTrip<TMultiscalePreset>(
        data, size, "op2", LoadMultiscalePreset, SaveMultiscalePreset,
        [](const TMultiscalePreset &a, const TMultiscalePreset &b) {
            const float fa[] = {a.Scale1, a.Scale2, a.Scale3, a.Scale4, a.Scale5, a.Exposure, a.Saturation, a.D1S,
                                a.D2S,    a.D3S,    a.D1M,    a.D2M,    a.D3M,    a.D1H,      a.D2H,        a.D3H,
                                a.Strength};
            const float fb[] = {b.Scale1, b.Scale2, b.Scale3, b.Scale4, b.Scale5, b.Exposure, b.Saturation, b.D1S,
                                b.D2S,    b.D3S,    b.D1M,    b.D2M,    b.D3M,    b.D1H,      b.D2H,        b.D3H,
                                b.Strength};
            bool same = a.PresetName == b.PresetName && a.Dyadic == b.Dyadic && a.StepSize == b.StepSize;
            for (size_t i = 0; i < sizeof fa / sizeof fa[0]; ++i)
                same = sameFloat(fa[i], fb[i]) && same;
            return same;
        });
    return 0;
}
