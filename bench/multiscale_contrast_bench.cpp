// Multiscale contrast on a 6000 x 4000 RGB image made in code: the layer job
// plus the full processing, as a multiple of one 31-tap SeparableBlur pass
// (s 2.5) over the image's three planes in the same run; the peak memory of
// that run in bytes per pixel (the dialog's whole-image container included);
// and the processing job alone on a 500 x 500 section (one slider move).
#include "MultiscaleBench.h"
#include "tools/multiscale/KXMultiscaleThread.h"

#include <string>
#include <thread>

namespace {

using namespace oibench;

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

void BM_SeparableBlur31_ThreePlanes(benchmark::State &state) { blur31ThreePlanes(state); }

void BM_LayerJobAndFullProcessing(benchmark::State &state)
{
    TDataContainerRGB work(kMultiscaleW, kMultiscaleH);
    for (auto _ : state) {
        state.PauseTiming();
        copyMultiscaleSource(work);
        state.ResumeTiming();
        TMultiscaleLayers layers;
        if (CalculateWavelets(work, layers) != TMultiscaleResult::Finished ||
            DoProcessing(layers, work, settings(false)) != TMultiscaleResult::Finished)
            state.SkipWithError("run failed");
    }
}

// The whole-image run as the dialog makes it: its container filled from the
// image, the layer job, the full processing.
void BM_PeakMemoryOfAFullRun(benchmark::State &state)
{
    peakBytesPerPixel(state, [] {
        TDataContainerRGB data(kMultiscaleW, kMultiscaleH);
        copyMultiscaleSource(data);
        TMultiscaleLayers layers;
        return CalculateWavelets(data, layers) == TMultiscaleResult::Finished &&
               DoProcessing(layers, data, settings(false)) == TMultiscaleResult::Finished;
    });
}

void BM_ProcessingOnly500(benchmark::State &state)
{
    TDataContainerRGB section(500, 500);
    fillMultiscalePattern(section);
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
        oibench::printSmallRatio(r, "BM_ProcessingOnly500", "BM_SeparableBlur31_ThreePlanes",
                                 "processing alone (500 x 500) / one 31-tap blur of the 6000 x 4000 planes");
    });
}
