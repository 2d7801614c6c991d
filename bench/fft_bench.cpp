// 2-D forward + inverse FFT on the same planes per iteration:
//  (a) OwnFFT:     the program's own mixed-radix FFT on the thread pool,
//  (b) LibraryFFT: the math library through TFFTDataContainer (plans,
//                  executes and destroys a plan every call, as the program does),
//  (c) FFTWDirect: FFTW itself, the same in-place split pair with the same
//                  zeroed imaginary input and 1/(w h) scaling, planned once
//                  with FFTW_ESTIMATE outside the timed loop on fftwf_malloc
//                  planes, one thread.
// Real time. Goals: (b)/(c) <= 1.2 at every size; (a) no slower than (b) from
// 2048 x 2048 up.
#include "core/FFTDataContainer.h"
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace {

void fillRandom(float *p, size_t n)
{
    std::mt19937 gen(42);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (size_t i = 0; i < n; ++i)
        p[i] = d(gen);
}

void sizes(benchmark::internal::Benchmark *b)
{
    for (auto [w, h] : {std::pair{512, 512}, {2048, 2048}, {4096, 4096}, {1500, 1000}, {2003, 2003}})
        b->Args({w, h});
}

void BM_OwnFFT(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    TFFTDataContainer c(w, h, true);
    fillRandom(c.ImageDataPtr(), static_cast<size_t>(c.ElementCount()));
    for (auto _ : state) {
        if (c.ForwardFFTRadix() != 0 || c.InverseFFTRadix() != 0) {
            state.SkipWithError("own FFT failed");
            break;
        }
        benchmark::DoNotOptimize(c.ImageDataPtr()[0]);
    }
}

void BM_LibraryFFT(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    TFFTDataContainer c(w, h, true);
    if (!c.UsesMathLibrary()) {
        state.SkipWithError("libOIMath64.so not bound");
        return;
    }
    fillRandom(c.ImageDataPtr(), static_cast<size_t>(c.ElementCount()));
    for (auto _ : state) {
        c.ForwardFFT();
        c.InverseFFT();
        benchmark::DoNotOptimize(c.ImageDataPtr()[0]);
    }
}

void BM_FFTWDirect(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const size_t n = static_cast<size_t>(w) * h;
    float *re = fftwf_alloc_real(n);
    float *im = fftwf_alloc_real(n);
    fillRandom(re, n);
    std::memset(im, 0, n * sizeof(float));
    fftwf_iodim dims[2] = {{h, w, w}, {w, 1, 1}};
    fftwf_plan forward = fftwf_plan_guru_split_dft(2, dims, 0, nullptr, re, im, re, im, FFTW_ESTIMATE);
    // No sign argument on split arrays: the inverse swaps the pointers.
    fftwf_plan inverse = fftwf_plan_guru_split_dft(2, dims, 0, nullptr, im, re, im, re, FFTW_ESTIMATE);
    const float s = static_cast<float>(1.0 / static_cast<double>(static_cast<int64_t>(w) * h));
    for (auto _ : state) {
        std::memset(im, 0, n * sizeof(float));
        fftwf_execute_split_dft(forward, re, im, re, im);
        fftwf_execute_split_dft(inverse, im, re, im, re);
        for (size_t i = 0; i < n; ++i)
            re[i] *= s;
        for (size_t i = 0; i < n; ++i)
            im[i] *= s;
        benchmark::DoNotOptimize(re[0]);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(re);
    fftwf_free(im);
}

} // namespace

BENCHMARK(BM_OwnFFT)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryFFT)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFTWDirect)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Default settings (library on) whatever the user's settings file says.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", QDir::toNativeSeparators(config.path()).toLocal8Bit().constData(), 1);
    benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
