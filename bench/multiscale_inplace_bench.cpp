// Full runs of simple tone mapping, micro contrast and wavelet sharpen on a
// 6000 x 4000 float image, each against one memcpy of the image's pixels
// (288 MB): tone mapping without its statistics, micro contrast with its
// working copy and the copy back, wavelet sharpen without its layer
// calculation (timed on its own); the tone-mapping and micro-contrast rules
// alone, every row in one parallel loop. Also wavelet sharpen's peak
// resident memory above the image, in bytes per pixel.
#include "BenchSupport.h"
#include "tools/multiscale/MicroContrastThread.h"
#include "tools/multiscale/ToneMapThread.h"
#include "tools/multiscale/WaveletSharpenThread.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace {
constexpr int W = 6000, H = 4000;

TFImage &image() { return oibench::sharedPatternImage<W, H>(); }

// One full run through the worker, its once-only preparation untimed.
template <class Worker, class Params> void fullRun(benchmark::State &state, const Params &p)
{
    TFImage &img = image();
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Worker>();
        w->SetTarget(&img, nullptr, 0);
        w->StartPreparation();
        w->WaitIdle(-1);
        state.ResumeTiming();
        w->HandOver(p, false);
        w->WaitIdle(-1);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

void BM_MemcpyFloatImage(benchmark::State &state) { oibench::memcpyBitmap(state, image().FreeImageBitmap()); }

void BM_ToneMapStatistics(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(tonemap::Statistics(image()));
}

void BM_ToneMapFullRun(benchmark::State &state)
{
    TToneMapParams p;
    p.Intensity = -2.0f;
    p.Light = 0.2f;
    fullRun<TToneMapThread>(state, p);
}

void BM_MicroContrastFullRun(benchmark::State &state) { fullRun<TMicroContrastThread>(state, TMicroContrastParams{60}); }

// The per-pixel rules alone, every row in one parallel loop into a buffer
// of the image's size (touched before the timing): what the tools' own
// arithmetic costs, apart from the in-place skeleton around it.
template <class RowFn> void ruleAlone(benchmark::State &state, int firstRow, int lastRow, RowFn row)
{
    TFImage &img = image();
    std::vector<float> out(size_t(W) * H * 3, 1.0f);
    for (auto _ : state)
        tbb::parallel_for(tbb::blocked_range<int>(firstRow, lastRow, 8), [&](const tbb::blocked_range<int> &r) {
            for (int y = r.begin(); y < r.end(); ++y)
                row(img, y, out.data() + size_t(y) * W * 3);
        });
}

void BM_ToneMapRuleAlone(benchmark::State &state)
{
    TToneMapParams p;
    p.Intensity = -2.0f;
    p.Light = 0.2f;
    const tonemap::TOperator op = tonemap::MakeOperator(p, tonemap::Statistics(image()));
    ruleAlone(state, 0, H, [&](const TFImage &img, int y, float *out) {
        tonemap::PixelRow(op, img.GetScanLine(y), out, W);
    });
}

void BM_MicroContrastRuleAlone(benchmark::State &state)
{
    ruleAlone(state, 1, H - 1, [](const TFImage &img, int y, float *out) {
        MicroContrastRow(img, y, 1, W - 1, 60.0f, out + 3);
    });
}

TWaveletSharpenParams gains()
{
    TWaveletSharpenParams p;
    p.Sharpening = {40, 30, 20, 0, 0};
    p.SuppressHalos = true;
    return p;
}

void BM_WaveletLayers(benchmark::State &state)
{
    TWaveletPlanes planes;
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculateWaveletLayers(image(), planes, [](int) {}));
}

void BM_WaveletSharpenFullRun(benchmark::State &state) { fullRun<TWaveletSharpenThread>(state, gains()); }

// The peak resident memory of a whole wavelet-sharpen session (layers, a
// full run, the end) above what the process held with the image loaded.
void BM_WaveletPeakMemory(benchmark::State &state)
{
    TFImage &img = image();
    double perPixel = 0;
    for (auto _ : state)
        perPixel = oibench::peakBytesPerPixel(double(W) * H, [&img] {
            TWaveletSharpenThread w;
            w.SetTarget(&img, nullptr, 0);
            w.StartPreparation();
            w.WaitIdle(-1);
            w.HandOver(gains(), false);
            w.WaitIdle(-1);
        });
    state.counters["peak_bytes_per_pixel"] = perPixel;
}

} // namespace

BENCHMARK(BM_MemcpyFloatImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToneMapStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToneMapFullRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MicroContrastFullRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToneMapRuleAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MicroContrastRuleAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WaveletLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WaveletSharpenFullRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WaveletPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        oibench::printRatiosToImageMemcpy(r, W, H,
                                          {"BM_ToneMapStatistics", "BM_ToneMapFullRun", "BM_MicroContrastFullRun",
                                           "BM_ToneMapRuleAlone", "BM_MicroContrastRuleAlone",
                                           "BM_WaveletLayers", "BM_WaveletSharpenFullRun"});
    });
}
