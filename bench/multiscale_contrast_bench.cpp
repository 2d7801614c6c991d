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

float sample(int x, int y, int c)
{
    return static_cast<float>(0.45 + 0.3 * std::sin(x / (17.0 + c)) * std::cos(y / 23.0) + 0.15 * ((x * y + c) % 7) / 7.0);
}

void fillPattern(TDataContainerRGB &d)
{
    const int w = d.Width();
    for (int y = 0; y < d.Height(); ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            d.RedDataPtr()[i] = sample(x, y, 0);
            d.GreenDataPtr()[i] = sample(x, y, 1);
            d.BlueDataPtr()[i] = sample(x, y, 2);
        }
}

const TDataContainerRGB &source()
{
    static TDataContainerRGB *d = [] {
        auto *c = new TDataContainerRGB(kW, kH);
        fillPattern(*c);
        return c;
    }();
    return *d;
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
    std::vector<std::unique_ptr<TDataContainer>> planes;
    const float *src[3] = {source().RedDataPtr(), source().GreenDataPtr(), source().BlueDataPtr()};
    for (const float *s : src) {
        planes.push_back(std::make_unique<TDataContainer>(kW, kH));
        std::memcpy(planes.back()->ImageDataPtr(), s, sizeof(float) * size_t(kW) * kH);
    }
    const TKernel1D k = MakeGaussianKernel(31, 2.5f);
    for (auto _ : state)
        for (auto &p : planes)
            if (SeparableBlur(*p, k) != TBlurResult::Done)
                state.SkipWithError("blur failed");
}

void BM_LayerJobAndFullProcessing(benchmark::State &state)
{
    TDataContainerRGB work(kW, kH);
    const size_t bytes = sizeof(float) * size_t(kW) * kH;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.RedDataPtr(), source().RedDataPtr(), bytes);
        std::memcpy(work.GreenDataPtr(), source().GreenDataPtr(), bytes);
        std::memcpy(work.BlueDataPtr(), source().BlueDataPtr(), bytes);
        state.ResumeTiming();
        TMultiscaleLayers layers;
        if (CalculateWavelets(work, layers) != TMultiscaleResult::Finished ||
            DoProcessing(layers, work, settings(false)) != TMultiscaleResult::Finished)
            state.SkipWithError("run failed");
    }
}

long statusKb(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// The whole-image run as the dialog makes it: its container filled from the
// image, the layer job, the full processing. The peak resident size above
// the size before, per pixel.
void BM_PeakMemoryOfAFullRun(benchmark::State &state)
{
    (void)source();
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; } // resets the peak to the current size
        const long before = statusKb("VmRSS:");
        {
            TDataContainerRGB data(kW, kH);
            const size_t bytes = sizeof(float) * size_t(kW) * kH;
            std::memcpy(data.RedDataPtr(), source().RedDataPtr(), bytes);
            std::memcpy(data.GreenDataPtr(), source().GreenDataPtr(), bytes);
            std::memcpy(data.BlueDataPtr(), source().BlueDataPtr(), bytes);
            TMultiscaleLayers layers;
            if (CalculateWavelets(data, layers) != TMultiscaleResult::Finished ||
                DoProcessing(layers, data, settings(false)) != TMultiscaleResult::Finished)
                state.SkipWithError("run failed");
        }
        const long peak = statusKb("VmHWM:");
        state.counters["bytes_per_pixel"] = double(peak - before) * 1024.0 / (double(kW) * kH);
    }
}

void BM_ProcessingOnly500(benchmark::State &state)
{
    TDataContainerRGB section(500, 500);
    fillPattern(section);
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
