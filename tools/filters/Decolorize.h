#pragma once
// Whole-image grey conversions, run on the GUI thread by the Image menu.
#include "core/PixelTypes.h"
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

class TFImage;

// g = (R + G + B) * 0.33 in every channel, unclamped.
void ConvertToGrayMean(TFImage &Image);
// g = Rec. 709 luma, unclamped.
void ConvertToGrayLuminance(TFImage &Image);
// Contrast-preserving decolorization: picks the weight triple among
// BuildWeightCandidates() whose grey best keeps sampled colour contrasts, then
// writes the clamped weighted sum. Returns the chosen triple. The global pairs
// come from a shuffle seeded from the clock unless a seed is given.
TRGB96Pixel SmartDecolor(TFImage &Image, std::optional<uint32_t> Seed = std::nullopt);

// The pieces, exposed for tests.
std::vector<TRGB96Pixel> BuildWeightCandidates();
void AddColorContrastPair(const TRGB96Pixel &P1, const TRGB96Pixel &P2,
                          std::vector<TRGB96Pixel> &Differences, std::vector<float> &Contrasts);
struct TDecolorPairs
{
    std::vector<TRGB96Pixel> Differences;
    std::vector<float> Contrasts;
};
TDecolorPairs CollectColorContrastPairs(const TFImage &Image, std::mt19937 &Rng);
// E(w) = sum_k ln(exp(-((l+d)/s)^2) + exp(-((l-d)/s)^2)) / (K + 1), summed in double.
double DecolorEnergy(const TRGB96Pixel &W, const TDecolorPairs &Pairs);
