// Shadows and highlights, and multiscale sharpen, on a 6000 x 4000 RGB image
// made in code, each full run as a multiple of one 31-tap SeparableBlur pass
// (s 2.5) over the image's three planes in the same run: the shadows tool's
// three 25-tap blurs and its final pass, and the sharpen tool's five-layer
// cascade and its final pass (Lorentzian). The peak memory of each final run
// in bytes per pixel (the dialog's whole-image container included; a final
// run makes no preview container), and each pixel pass alone on 500 x 500
// (one slider move).
#include "BenchSupport.h"
#include "bench/MultiscaleRuns.h"

#include <string>
#include <thread>

namespace {

using namespace oibench;

constexpr int kW = 6000, kH = 4000;
const TDataContainerRGB &picture() { return sharedPattern<kW, kH>(); }

void BM_SeparableBlur31_ThreePlanes(benchmark::State &state) { blur31ThreePlanes(state, picture()); }

template <bool (*Run)(TDataContainerRGB &)> void BM_FullRun(benchmark::State &state)
{
    TDataContainerRGB work(kW, kH);
    for (auto _ : state) {
        state.PauseTiming();
        copyPlanes(picture(), work);
        state.ResumeTiming();
        if (!Run(work))
            state.SkipWithError("run failed");
    }
}

template <bool (*Run)(TDataContainerRGB &)> void BM_PeakMemory(benchmark::State &state)
{
    (void)picture();
    for (auto _ : state) {
        bool ok = false;
        state.counters["bytes_per_pixel"] = peakBytesPerPixel(double(kW) * kH, [&] {
            TDataContainerRGB data(kW, kH);
            copyPlanes(picture(), data);
            ok = Run(data);
        });
        if (!ok)
            state.SkipWithError("run failed");
    }
}

void BM_ShadowsPassOnly500(benchmark::State &state)
{
    TDataContainerRGB section(500, 500), dest(500, 500);
    fillPattern(section);
    TShadowsPlanes planes;
    if (BlurChannels(section, 1, planes) != TShadowsResult::Finished)
        state.SkipWithError("blur failed");
    for (auto _ : state)
        if (ShadowsPass(planes, section, dest, shadowsSettings(), false) != TShadowsResult::Finished)
            state.SkipWithError("pass failed");
}

void BM_SharpenPassOnly500(benchmark::State &state)
{
    TDataContainerRGB section(500, 500), dest(500, 500);
    fillPattern(section);
    TSharpenLayers layers;
    if (CalculateWavelets(section, kFilter, layers) != TSharpenResult::Finished)
        state.SkipWithError("layers failed");
    for (auto _ : state)
        if (DoProcessing(layers, section, dest, sharpenSettings(), false) != TSharpenResult::Finished)
            state.SkipWithError("pass failed");
}

} // namespace

BENCHMARK(BM_SeparableBlur31_ThreePlanes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FullRun<shadowsFullRun>)->Name("BM_ShadowsFullRun")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FullRun<sharpenFullRun>)->Name("BM_SharpenFullRun")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PeakMemory<shadowsFullRun>)->Name("BM_ShadowsPeakMemory")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeakMemory<sharpenFullRun>)->Name("BM_SharpenPeakMemory")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ShadowsPassOnly500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharpenPassOnly500)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        oibench::printRatio(r, "BM_ShadowsFullRun", "BM_SeparableBlur31_ThreePlanes",
                            "shadows: three blurs + final pass (6000 x 4000) / one 31-tap blur of its three planes");
        oibench::printRatio(r, "BM_SharpenFullRun", "BM_SeparableBlur31_ThreePlanes",
                            "sharpen: cascade + final pass (6000 x 4000) / one 31-tap blur of its three planes");
        // A slider move is far below the yardstick: four decimals.
        const double blur = r.of("BM_SeparableBlur31_ThreePlanes");
        for (auto [name, label] : {std::pair{"BM_ShadowsPassOnly500", "shadows"}, std::pair{"BM_SharpenPassOnly500", "sharpen"}})
            if (const double move = r.of(name); move > 0 && blur > 0)
                std::printf("%s pass alone (500 x 500) / one 31-tap blur of the 6000 x 4000 planes: %.4f\n", label,
                            move / blur);
    });
}
