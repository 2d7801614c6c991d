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
#include "bench/BenchSupport.h"
#include "core/FImage.h"
#include "tools/filters/DenoiseThread.h"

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

} // namespace

BENCHMARK(BM_DCTDenoiseOneThread1MP)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DCTDenoise12MP)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DCTDenoise3MP)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
