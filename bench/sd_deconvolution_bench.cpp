// Sharpening deconvolution: 10 iterations of each method on a 2048 x 2048
// luminance plane, the separable blur alone, and the smart deconvolution of a
// 2048 x 2048 RGB image. bench/richardson_lucy_reference.py times a reference
// Richardson-Lucy on the same plane (same formula) for comparison. The smart
// deconvolution is also reported as a multiple of one forward + inverse
// transform of its padded plane (it needs four: the kernel's and the
// stencil's forward, then a pair per channel; the "pairs" counter counts
// them). The same at 6000 x 4000: the preparation before the first channel,
// the longest wait for a stop, and the whole run.
#include "BenchSupport.h"
#include "core/Crop.h"
#include "core/FFTDataContainer.h"
#include "core/DataContainer.h"
#include "core/DataContainerYUV.h"
#include "core/PSFDataContainer.h"
#include "tools/deconvolution/NIDeconvolutionThread.h"
#include "tools/deconvolution/SDDeconvolutionThread.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr int kSide = 2048;

// The plane the reference script builds the same way.
float sample(int x, int y)
{
    return static_cast<float>(0.5 + 0.3 * std::sin(x / 17.0) * std::cos(y / 23.0) + 0.1 * ((x * y) % 7) / 7.0);
}

const TDataContainerYUV &source()
{
    static TDataContainerYUV *data = [] {
        auto *d = new TDataContainerYUV(kSide, kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                d->SetPixel(x, y, TYUV96Pixel{sample(x, y), 0.0f, 0.0f});
        return d;
    }();
    return *data;
}

void BM_Method(benchmark::State &state, TSDDeconvolutionType method)
{
    TDataContainerYUV work(kSide, kSide);
    TSDDeconvolutionParameters p;
    p.DeconvolutionType = method;
    p.Interations = 10;
    p.PSFType = PSF_GAUSSIAN;
    p.PSFCurveWidth = 1.5f;
    p.DeconvolutionStrength = 1.0f;
    p.SuppressHalos = true;
    const size_t bytes = sizeof(TYUV96Pixel) * static_cast<size_t>(work.ElementCount());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.DataPtr(), source().DataPtr(), bytes);
        state.ResumeTiming();
        if (DeconvolveLuminance(work, p) != TSDDeconvolutionResult::Finished)
            state.SkipWithError("run failed");
    }
}

void BM_SeparableBlur(benchmark::State &state)
{
    TDataContainer X(kSide, kSide), T(kSide, kSide), tmp(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            X.SetPixel(x, y, sample(x, y));
    TPSF1DKernel k;
    const float S = BuildKernel1D(PSF_GAUSSIAN, 1.5f, k);
    for (auto _ : state)
        SeparableBlur(X, T, tmp, k, S);
}

void BM_SmartDeconvolution(benchmark::State &state)
{
    auto image = oibench::patternImage(kSide, kSide);
    TNIDeconvolutionParameters p;
    p.DeconvolutionType = TNIDeconvolutionType::Weighted_Derivative;
    p.PSFType = PSF_GAUSSIAN;
    p.PSFCurveWidth = 1.5f;
    p.Weight = 10.0f;
    int transforms = 0;
    TNIDeconvolutionControl control;
    control.TransformDone = [&] { ++transforms; };
    for (auto _ : state)
        if (DeconvolveWeightedDerivative(*image, p, control) != TNIDeconvolutionResult::Finished)
            state.SkipWithError("run failed");
    // Forward + inverse pairs of the padded plane per run.
    state.counters["pairs"] = state.iterations() ? transforms / 2.0 / double(state.iterations()) : 0.0;
}

// 6000 x 4000 RGB, as the dialog runs it on a 24-megapixel photo. The time
// is that of the preparation (what the dialog shows as "Preparing image...":
// from the start until the first channel begins); "cancel_s" is the longest
// wait for a stop: one asked for as the first channel begins is seen once
// that channel is written.
constexpr int kBigW = 6000, kBigH = 4000;

TNIDeconvolutionParameters bigParams()
{
    TNIDeconvolutionParameters p;
    p.DeconvolutionType = TNIDeconvolutionType::Weighted_Derivative;
    p.PSFType = PSF_GAUSSIAN;
    p.PSFCurveWidth = 1.5f;
    p.Weight = 10.0f;
    return p;
}

void BM_Smart24MPPreparing(benchmark::State &state)
{
    auto image = oibench::patternImage(kBigW, kBigH);
    using Clock = std::chrono::steady_clock;
    double cancelSum = 0.0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now(), staged;
        bool stop = false;
        TNIDeconvolutionControl control;
        control.Terminated = [&] { return stop; };
        control.StageStarted = [&](int) {
            staged = Clock::now();
            stop = true;
        };
        if (DeconvolveWeightedDerivative(*image, bigParams(), control) != TNIDeconvolutionResult::Stopped)
            state.SkipWithError("run did not stop");
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(staged - start).count());
        cancelSum += std::chrono::duration<double>(end - staged).count();
    }
    state.counters["cancel_s"] = state.iterations() ? cancelSum / double(state.iterations()) : 0.0;
}

void BM_Smart24MPFull(benchmark::State &state)
{
    auto image = oibench::patternImage(kBigW, kBigH);
    for (auto _ : state)
        if (DeconvolveWeightedDerivative(*image, bigParams()) != TNIDeconvolutionResult::Finished)
            state.SkipWithError("run failed");
}

void BM_Smart24MPPaddedFFTPair(benchmark::State &state)
{
    oibench::transformPairLoop(state, kBigW + oi::padImageBorder(kBigW), kBigH + oi::padImageBorder(kBigH));
}

// One forward + inverse of the plane the smart deconvolution pads to.
void BM_SmartPaddedFFTPair(benchmark::State &state)
{
    oibench::transformPairLoop(state, kSide + oi::padImageBorder(kSide));
}

} // namespace

BENCHMARK_CAPTURE(BM_Method, LucyRichardson, TSDDeconvolutionType::Lucy_Richardson)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Method, VanCittert, TSDDeconvolutionType::Van_Cittert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Method, JansenVanCittert, TSDDeconvolutionType::Jansen_Van_Cittert)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Method, Landweber, TSDDeconvolutionType::Landweber)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Method, MaximumEntropy, TSDDeconvolutionType::Maximum_Entropy)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeparableBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmartDeconvolution)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SmartPaddedFFTPair)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Smart24MPPreparing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Smart24MPFull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Smart24MPPaddedFFTPair)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char **argv)
{
    benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        oibench::printRatio(r, "BM_SmartDeconvolution", "BM_SmartPaddedFFTPair",
                            "smart deconvolution (RGB) / one forward+inverse of its padded plane");
        oibench::printRatio(r, "BM_Smart24MPPreparing", "BM_Smart24MPPaddedFFTPair",
                            "smart 6000x4000 preparation / one forward+inverse of its padded plane");
        oibench::printRatio(r, "BM_Smart24MPFull", "BM_Smart24MPPaddedFFTPair",
                            "smart 6000x4000 (RGB) / one forward+inverse of its padded plane");
    });
}
