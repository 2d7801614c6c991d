#pragma once
// Pieces the multiscale benchmarks share: a 6000 x 4000 RGB picture made in
// code, the yardstick (one 31-tap SeparableBlur pass, s 2.5, over its three
// planes), a copy of it into a working container, and the peak resident
// memory of a run per pixel.
#include "BenchSupport.h"
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "tools/multiscale/MultiscaleHelpers.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace oibench {

constexpr int kMultiscaleW = 6000, kMultiscaleH = 4000;

inline float multiscaleSample(int x, int y, int c)
{
    return static_cast<float>(0.45 + 0.3 * std::sin(x / (17.0 + c)) * std::cos(y / 23.0) +
                              0.15 * ((x * y + c) % 7) / 7.0);
}

inline void fillMultiscalePattern(TDataContainerRGB &d)
{
    const int w = d.Width();
    for (int y = 0; y < d.Height(); ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            d.RedDataPtr()[i] = multiscaleSample(x, y, 0);
            d.GreenDataPtr()[i] = multiscaleSample(x, y, 1);
            d.BlueDataPtr()[i] = multiscaleSample(x, y, 2);
        }
}

// The 6000 x 4000 picture, made once.
inline const TDataContainerRGB &multiscaleSource()
{
    static TDataContainerRGB *d = [] {
        auto *c = new TDataContainerRGB(kMultiscaleW, kMultiscaleH);
        fillMultiscalePattern(*c);
        return c;
    }();
    return *d;
}

// Dest := the picture (same size).
inline void copyMultiscaleSource(TDataContainerRGB &Dest)
{
    const size_t bytes = sizeof(float) * size_t(kMultiscaleW) * kMultiscaleH;
    std::memcpy(Dest.RedDataPtr(), multiscaleSource().RedDataPtr(), bytes);
    std::memcpy(Dest.GreenDataPtr(), multiscaleSource().GreenDataPtr(), bytes);
    std::memcpy(Dest.BlueDataPtr(), multiscaleSource().BlueDataPtr(), bytes);
}

// The yardstick: one 31-tap blur pass over the picture's three planes.
inline void blur31ThreePlanes(benchmark::State &state)
{
    std::vector<std::unique_ptr<TDataContainer>> planes;
    const float *src[3] = {multiscaleSource().RedDataPtr(), multiscaleSource().GreenDataPtr(),
                           multiscaleSource().BlueDataPtr()};
    for (const float *s : src) {
        planes.push_back(std::make_unique<TDataContainer>(kMultiscaleW, kMultiscaleH));
        std::memcpy(planes.back()->ImageDataPtr(), s, sizeof(float) * size_t(kMultiscaleW) * kMultiscaleH);
    }
    const TKernel1D k = MakeGaussianKernel(31, 2.5f);
    for (auto _ : state)
        for (auto &p : planes)
            if (SeparableBlur(*p, k) != TBlurResult::Done)
                state.SkipWithError("blur failed");
}

inline long procStatusKb(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// Runs run() once per iteration and reports the peak resident size above
// the size before it, per pixel of the picture, as bytes_per_pixel.
inline void peakBytesPerPixel(benchmark::State &state, const std::function<bool()> &run)
{
    (void)multiscaleSource();
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; } // resets the peak to the current size
        const long before = procStatusKb("VmRSS:");
        if (!run())
            state.SkipWithError("run failed");
        const long peak = procStatusKb("VmHWM:");
        state.counters["bytes_per_pixel"] = double(peak - before) * 1024.0 / (double(kMultiscaleW) * kMultiscaleH);
    }
}

// "label: ratio" with four decimals (a slider move is far below the yardstick).
inline void printSmallRatio(const RatioReporter &r, const char *numerator, const char *denominator, const char *label)
{
    const double a = r.of(numerator), b = r.of(denominator);
    if (a > 0 && b > 0)
        std::printf("%s: %.4f\n", label, a / b);
}

} // namespace oibench
