// 2-D forward + inverse FFT on the same planes per iteration:
//  (a) OwnFFT:     the program's own mixed-radix FFT on the thread pool,
//  (b) LibraryFFT: the math library through TFFTDataContainer (the default
//                  path; plans kept inside the library, made before the loop),
//  (c) FFTWDirect: FFTW itself, the same in-place split pair with the same
//                  zeroed imaginary input and 1/(w h) scaling, planned once
//                  with FFTW_MEASURE on every core (fftw3f_threads) outside
//                  the timed loop on fftwf_malloc planes.
//  (d) LibraryFirstCall: one pair of a size the library has not planned yet,
//                  timed once in a fresh process, planning included.
// Real time, minimum of --benchmark_repetitions when given. Goals:
// (b)/(a) <= 1.0 at 2048, 2560 and 4096; (b)/(c) <= 1.3 there and <= 1.5 at
// 2003; (d) - (b) <= 1 s at 4096. The ratios are printed after the table.
// FFTW_MEASURE on 32 threads plans for a minute or more per size.
#include "BenchSupport.h"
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
    for (auto [w, h] : {std::pair{512, 512}, {2048, 2048}, {2560, 2560}, {4096, 4096}, {1500, 1000}, {2003, 2003}})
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
    c.ForwardFFT(); // plans this size
    c.InverseFFT();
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
    fftwf_iodim dims[2] = {{h, w, w}, {w, 1, 1}};
    // FFTW_MEASURE overwrites the planes: plan first, fill afterwards. The
    // thread count is planner state shared with the library in this process:
    // back to one thread afterwards.
    fftwf_plan_with_nthreads(static_cast<int>(std::thread::hardware_concurrency()));
    fftwf_plan forward = fftwf_plan_guru_split_dft(2, dims, 0, nullptr, re, im, re, im, FFTW_MEASURE);
    // No sign argument on split arrays: the inverse swaps the pointers.
    fftwf_plan inverse = fftwf_plan_guru_split_dft(2, dims, 0, nullptr, im, re, im, re, FFTW_MEASURE);
    fftwf_plan_with_nthreads(1);
    fillRandom(re, n);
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

// A size nothing else in this process transforms before: run it first.
void BM_LibraryFirstCall(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    TFFTDataContainer c(w, h, true);
    fillRandom(c.ImageDataPtr(), static_cast<size_t>(c.ElementCount()));
    for (auto _ : state) {
        c.ForwardFFT();
        c.InverseFFT();
        benchmark::DoNotOptimize(c.ImageDataPtr()[0]);
    }
}

} // namespace

BENCHMARK(BM_LibraryFirstCall)->Args({4096, 4096})->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnFFT)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryFFT)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFTWDirect)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Default settings (library on) whatever the user's settings file says.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", QDir::toNativeSeparators(config.path()).toLocal8Bit().constData(), 1);
    benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
    fftwf_init_threads();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    oibench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *size : {"2048/2048", "2560/2560", "4096/4096", "2003/2003", "1500/1000", "512/512"}) {
        const std::string s(size);
        oibench::printRatio(reporter, ("BM_LibraryFFT/" + s).c_str(), ("BM_OwnFFT/" + s).c_str(), "library / own " + s);
        oibench::printRatio(reporter, ("BM_LibraryFFT/" + s).c_str(), ("BM_FFTWDirect/" + s).c_str(),
                            "library / FFTW direct, all cores, FFTW_MEASURE " + s);
    }
    const double first = reporter.of("BM_LibraryFirstCall/4096/4096"), planned = reporter.of("BM_LibraryFFT/4096/4096");
    if (first > 0 && planned > 0)
        std::printf("first call of a new size - planned, 4096/4096: %.0f ms\n", first - planned);
    benchmark::Shutdown();
    return 0;
}
