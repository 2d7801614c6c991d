// The DCT denoiser's full run on a 12 MP (4000 x 3000) noisy RGB image, P = 8,
// and on 3 MP (2000 x 1500), P = 16: time, and the peak resident memory the
// run adds beyond the image, in bytes per pixel (counter extra_B_per_px).
//
// bench/dct_denoise_compare_opencv.py runs this program and OpenCV's
// xphoto.dctDenoising, each in its own process, on the same image and prints
// the ratios. Alone, the program makes its own seeded image; with
// OI_DCT_BENCH_INPUT=<file> it reads that file instead: raw float32 R, G, B
// per pixel, rows from the top, values 0..1, of the benchmark's size
// (OI_DCT_BENCH_INPUT_16 for the P = 16 case). OI_DCT_BENCH_SIZE=<w>x<h>
// (OI_DCT_BENCH_SIZE_16) changes a case's size, for machines where the
// comparison's other side does not fit.
//
// The thread table: the full run (and the section preview) on seeded squares
// of 64 to 1024 pixels, P = 8 and 16, once on every core and once with the
// pool held to one thread; after the runs it prints all cores / one thread,
// fastest and median of the repetitions, per size:
//   dct_denoise_bench --benchmark_filter=Square --benchmark_enable_random_interleaving=true
// (interleaving the repetitions keeps a changing load on a shared machine out
// of the ratios).
#include "bench/BenchSupport.h"
#include "core/FImage.h"
#include "tools/filters/DenoiseThread.h"

#include <tbb/global_control.h>
#include <tbb/info.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace {

// A smooth scene with seeded Gaussian noise of sigma 10 / 255.
std::unique_ptr<TFImage> noisyImage(int w, int h)
{
    auto img = std::make_unique<TFImage>();
    if (!img->NewImage(w, h))
        std::abort();
    std::mt19937 gen(12345);
    std::normal_distribution<float> noise(0.0f, 10.0f / 255.0f);
    for (int y = 0; y < h; ++y) {
        float *row = img->GetScanLine(y);
        for (int x = 0; x < w; ++x) {
            const float base = 0.2f + 0.6f * x / w;
            row[3 * x] = base + noise(gen);
            row[3 * x + 1] = 0.5f + 0.3f * std::sin(y * 0.01f) + noise(gen);
            row[3 * x + 2] = 0.8f - 0.5f * y / h + noise(gen);
        }
    }
    return img;
}

std::unique_ptr<TFImage> inputImage(const char *variable, int w, int h)
{
    const char *path = std::getenv(variable);
    if (!path)
        return noisyImage(w, h);
    auto img = std::make_unique<TFImage>();
    if (!img->NewImage(w, h))
        std::abort();
    std::ifstream in(path, std::ios::binary);
    for (int y = 0; y < h && in; ++y)
        in.read(reinterpret_cast<char *>(img->GetScanLine(y)), std::streamsize(sizeof(float)) * 3 * w);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %d x %d x 3 floats from %s\n", variable, w, h, path);
        std::abort();
    }
    return img;
}

long statusBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::atol(line.c_str() + n + 1) * 1024;
    return 0;
}

// The peak resident size starts again from the present one.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The size in variable ("<w>x<h>"), or w x h.
void sizeFrom(const char *variable, int &w, int &h)
{
    const char *text = std::getenv(variable);
    int a = 0, b = 0;
    if (text && std::sscanf(text, "%dx%d", &a, &b) == 2 && a > 0 && b > 0) {
        w = a;
        h = b;
    }
}

void fullRun(benchmark::State &state, int w, int h, const char *variable, const char *sizeVariable)
{
    sizeFrom(sizeVariable, w, h);
    const int p = int(state.range(0));
    const std::unique_ptr<TFImage> source = inputImage(variable, w, h);
    TFImage work;
    if (!work.NewImage(w, h))
        std::abort();
    TDCTDenoiseParameters params;
    params.Preview = false;
    params.PatchSize = p;
    params.Sigma = 3.0f * 10.0f / 255.0f;
    params.ChromaSigma = params.Sigma;
    double extra = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < h; ++y)
            std::memcpy(work.GetScanLine(y), source->GetScanLine(y), sizeof(float) * 3 * w);
        resetPeak();
        const long before = statusBytes("VmRSS:");
        state.ResumeTiming();
        if (DenoiseImage(work, params) != TDCTDenoiseResult::Finished)
            state.SkipWithError("the run failed");
        state.PauseTiming();
        extra = std::max(extra, double(statusBytes("VmHWM:") - before) / (double(w) * h));
        state.ResumeTiming();
    }
    state.counters["extra_B_per_px"] = extra;
    state.counters["threads"] = tbb::info::default_concurrency();
    state.counters["P"] = p;
    state.counters["width"] = w;
    state.counters["height"] = h;
}

void BM_DCTDenoise12MP(benchmark::State &state)
{
    fullRun(state, 4000, 3000, "OI_DCT_BENCH_INPUT", "OI_DCT_BENCH_SIZE");
}

void BM_DCTDenoise3MP(benchmark::State &state)
{
    fullRun(state, 2000, 1500, "OI_DCT_BENCH_INPUT_16", "OI_DCT_BENCH_SIZE_16");
}

// One thread, all patch rows in order, on 1 MP: the work per core, for
// comparing with the pooled runs above.
void BM_DCTDenoiseOneThread1MP(benchmark::State &state)
{
    const std::unique_ptr<TFImage> source = noisyImage(1000, 1000);
    TFImage work;
    if (!work.NewImage(1000, 1000))
        std::abort();
    TDCTDenoiseParameters params;
    params.Preview = false;
    params.PatchSize = int(state.range(0));
    params.Sigma = params.ChromaSigma = 3.0f * 10.0f / 255.0f;
    TDCTDenoiseControl control;
    control.OneThread = true;
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < 1000; ++y)
            std::memcpy(work.GetScanLine(y), source->GetScanLine(y), sizeof(float) * 3 * 1000);
        state.ResumeTiming();
        DenoiseImage(work, params, control);
    }
    state.counters["P"] = double(state.range(0));
}

// Args: side, P, threads (1, or 0 for every core), preview (1) or full run (0).
void BM_DCTDenoiseSquare(benchmark::State &state)
{
    const int side = int(state.range(0));
    const bool oneThread = state.range(2) == 1;
    const bool preview = state.range(3) == 1;
    std::unique_ptr<tbb::global_control> limit;
    if (oneThread)
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
    const std::unique_ptr<TFImage> source = noisyImage(side, side);
    TFImage work;
    if (!work.NewImage(side, side))
        std::abort();
    TDCTDenoiseParameters params;
    params.Preview = preview;
    params.PatchSize = int(state.range(1));
    params.Sigma = params.ChromaSigma = 3.0f * 10.0f / 255.0f;
    params.PreviewArea = TRect{0, 0, side, side};
    params.PreviewBitmap = oi::Bitmap24::create(side, side);
    for (auto _ : state) {
        TDCTDenoiseResult result;
        if (preview) {
            result = DenoisePreview(*source, params, *params.PreviewBitmap);
        } else {
            state.PauseTiming();
            for (int y = 0; y < side; ++y)
                std::memcpy(work.GetScanLine(y), source->GetScanLine(y), sizeof(float) * 3 * side);
            state.ResumeTiming();
            result = DenoiseImage(work, params);
        }
        if (result != TDCTDenoiseResult::Finished)
            state.SkipWithError("the run failed");
    }
    state.counters["threads"] = oneThread ? 1 : tbb::info::default_concurrency();
}

constexpr int kSquareSides[] = {64, 128, 256, 512, 1024};

void squareArgs(benchmark::internal::Benchmark *b)
{
    for (int preview : {0, 1})
        for (int p : {8, 16})
            for (int side : kSquareSides)
                for (int threads : {1, 0})
                    if (!preview || p == 8)
                        b->Args({side, p, threads, preview});
}

void printThreadTable(const oibench::RatioReporter &reporter)
{
    bool heading = false;
    for (int preview : {0, 1})
        for (int p : {8, 16})
            for (int side : kSquareSides) {
                const std::string base = "BM_DCTDenoiseSquare/" + std::to_string(side) + "/" + std::to_string(p) + "/";
                const std::string all = base + "0/" + std::to_string(preview);
                const std::string one = base + "1/" + std::to_string(preview);
                if (reporter.of(all.c_str()) <= 0 || reporter.of(one.c_str()) <= 0)
                    continue;
                if (!heading) {
                    std::printf("\nDCT denoise, every core / one thread (below 1: the pool helps):\n");
                    heading = true;
                }
                oibench::printRatioMinMedian(reporter, all.c_str(), one.c_str(),
                                             std::string(preview ? "preview" : "full run") + " P " + std::to_string(p) +
                                                 " " + std::to_string(side) + "x" + std::to_string(side));
            }
    if (heading)
        oibench::printMachine();
}

} // namespace

BENCHMARK(BM_DCTDenoiseSquare)
    ->Apply(squareArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.05)
    ->Repetitions(9)
    ->ReportAggregatesOnly(false);
BENCHMARK(BM_DCTDenoiseOneThread1MP)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DCTDenoise12MP)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DCTDenoise3MP)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The ratio table after the runs; a machine-readable format (the OpenCV
// comparison asks for JSON) gets the library's own reporter alone.
int main(int argc, char **argv)
{
    bool plain = true;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0 && std::strcmp(argv[i] + 19, "console") != 0)
            plain = false;
    benchmark::Initialize(&argc, argv);
    if (plain) {
        oibench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printThreadTable(reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
