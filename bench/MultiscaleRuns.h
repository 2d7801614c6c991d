#pragma once
// The full runs of shadows and highlights and of multiscale sharpen with the
// settings the benchmarks share: the three blurs and the final pass, the
// five-layer cascade (Lorentzian) and the final pass, in place.
#include "core/DataContainerRGB.h"
#include "tools/multiscale/MultiscaleSharpenThread.h"
#include "tools/multiscale/ShadowsThread.h"

namespace oibench {

inline TShadowsSettings shadowsSettings()
{
    TShadowsSettings s;
    s.Shadows = 120;
    s.Highlights = 60;
    return s;
}

inline TMSSSettings sharpenSettings()
{
    TMSSSettings s;
    s.D1 = 1.0f;
    s.D2 = 0.8f;
    s.D3 = 0.6f;
    s.D4 = 0.4f;
    s.D5 = 0.2f;
    s.Halo = 30.0f;
    return s;
}

constexpr auto kFilter = TMSSFilter::MSS_LORENTZIAN;

inline bool shadowsFullRun(TDataContainerRGB &work)
{
    TShadowsPlanes planes;
    return BlurChannels(work, 1, planes) == TShadowsResult::Finished &&
           ShadowsPass(planes, work, work, shadowsSettings(), true) == TShadowsResult::Finished;
}

inline bool sharpenFullRun(TDataContainerRGB &work)
{
    TSharpenLayers layers;
    return CalculateWavelets(work, kFilter, layers) == TSharpenResult::Finished &&
           DoProcessing(layers, work, work, sharpenSettings(), true) == TSharpenResult::Finished;
}

} // namespace oibench
