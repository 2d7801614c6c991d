// Multiscale contrast on a 6000 x 4000 RGB image made in code: the layer job
// plus the full processing, as a multiple of one 31-tap SeparableBlur pass
// (s 2.5) over the image's three planes in the same run; the peak memory of
// that run in bytes per pixel (the dialog's whole-image container included);
// and the processing job alone on a 500 x 500 section (one slider move).
#include "BenchSupport.h"
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "tools/multiscale/KXMultiscaleThread.h"
#include "tools/multiscale/MultiscaleHelpers.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr int kW = 6000, kH = 4000;

const TDataContainerRGB &source()
{
    return oibench::sharedPattern<kW, kH>();
}

TKXMultiscaleParameters settings(bool preview)
{
    TKXMultiscaleParameters p;
    p.Task = TWaveletTask::KXMT_DO_PROCESSING;
    p.Preview = preview;
    TProcessingType &t = p.ProcessingType;
    t.D1S = t.D2S = t.D3S = 40;
    t.D1M = t.D2M = t.D3M = 60;
    t.D1H = t.D2H = t.D3H = 30;
    return p;
}

// The yardstick: one blur pass over the three planes.
void BM_SeparableBlur31_ThreePlanes(benchmark::State &state)
{
    oibench::blur31ThreePlanes(state, source());
}

void BM_LayerJobAndFullProcessing(benchmark::State &state)
{
    TDataContainerRGB work(kW, kH);
    for (auto _ : state) {
        state.PauseTiming();
        oibench::copyPlanes(source(), work);
        state.ResumeTiming();
        TMultiscaleLayers layers;
        if (CalculateWavelets(work, layers) != TMultiscaleResult::Finished ||
            DoProcessing(layers, work, settings(false)) != TMultiscaleResult::Finished)
            state.SkipWithError("run failed");
    }
}

// The whole-image run as the dialog makes it: its container filled from the
// image, the layer job, the full processing. The peak resident size above
// the size before, per pixel.
void BM_PeakMemoryOfAFullRun(benchmark::State &state)
{
    (void)source();
    for (auto _ : state)
        state.counters["bytes_per_pixel"] = oibench::peakBytesPerPixel(double(kW) * kH, [&] {
            TDataContainerRGB data(kW, kH);
            oibench::copyPlanes(source(), data);
            TMultiscaleLayers layers;
            if (CalculateWavelets(data, layers) != TMultiscaleResult::Finished ||
                DoProcessing(layers, data, settings(false)) != TMultiscaleResult::Finished)
                state.SkipWithError("run failed");
        });
}

void BM_ProcessingOnly500(benchmark::State &state)
{
    TDataContainerRGB section(500, 500);
    oibench::fillPattern(section);
    TMultiscaleLayers layers;
    if (CalculateWavelets(section, layers) != TMultiscaleResult::Finished)
        state.SkipWithError("layers failed");
    for (auto _ : state)
        if (DoProcessing(layers, section, settings(true)) != TMultiscaleResult::Finished)
            state.SkipWithError("run failed");
}

} // namespace

BENCHMARK(BM_SeparableBlur31_ThreePlanes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LayerJobAndFullProcessing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PeakMemoryOfAFullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ProcessingOnly500)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        oibench::printRatio(r, "BM_LayerJobAndFullProcessing", "BM_SeparableBlur31_ThreePlanes",
                            "layer job + full processing (6000 x 4000) / one 31-tap blur of its three planes");
        // A slider move is far below the yardstick: four decimals.
        const double move = r.of("BM_ProcessingOnly500"), blur = r.of("BM_SeparableBlur31_ThreePlanes");
        if (move > 0 && blur > 0)
            std::printf("processing alone (500 x 500) / one 31-tap blur of the 6000 x 4000 planes: %.4f\n", move / blur);
    });
}
