// The deblurring methods on a 4096 x 4096 RGB image (a Gaussian kernel of
// width 3, "Dering image boundaries" on as the dialog starts, 10 iterations
// for Lucy-Richardson and total variation), each reported as a multiple of
// one 4096 x 4096 forward + inverse transform pair of the FFT container
// measured in the same run.
//
// Transform pairs each method needs (the kernel's own forward transform
// counts one half): Wiener 6.5 (3 channels x (taper + filter)), CLS 7
// (plus the regulariser), Lucy-Richardson 60.5 (2 pairs per iteration and
// channel), total variation 36.5 (taper, the data term, 1 per iteration).
// A ratio near those counts means the element-wise passes around the
// transforms cost little; the total-variation sweep is sequential.
//
// LucyRichardson10Grey2048 runs the tool on a 2048 x 2048 grey picture (three
// equal channels), the case bench/deblur_lucy_skimage.py times
// skimage.restoration.richardson_lucy on (one plane, 10 iterations).
//
// With OI_DEBLUR_DUMP=<folder> the program also writes the red channel, the
// kernel and our Wiener result (no taper) as raw float32 files for
// bench/deblur_compare_skimage.py, which takes the WienerNoTaper time.
#include "bench/BenchSupport.h"
#include "core/DataContainerRGB.h"
#include "core/FFTDataContainer.h"
#include "core/PSFDataContainer.h"
#include "tools/deconvolution/DeconvolutionThread.h"
#include <QFile>
#include <cmath>
#include <cstring>
#include <random>

namespace {

constexpr int kSide = 4096;

// A smooth scene with edges and a little noise, values inside 0..1.
const TDataContainerRGB &scene()
{
    static TDataContainerRGB *s = [] {
        auto *c = new TDataContainerRGB(kSide, kSide);
        if (!c->ok())
            std::abort();
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const size_t i = x + static_cast<size_t>(y) * kSide;
                const float base = 0.5f + 0.3f * std::sin(x * 0.01f) * std::cos(y * 0.013f);
                const float edge = ((x / 256 + y / 256) % 2) ? 0.1f : 0.0f;
                c->RedDataPtr()[i] = base + edge + noise(gen);
                c->GreenDataPtr()[i] = 0.8f * base + noise(gen);
                c->BlueDataPtr()[i] = 0.6f * base + edge + noise(gen);
            }
        return c;
    }();
    return *s;
}

void copyScene(TDataContainerRGB &dest)
{
    const TDataContainerRGB &src = scene();
    const size_t bytes = static_cast<size_t>(src.ElementCount()) * sizeof(float);
    std::memcpy(dest.RedDataPtr(), src.RedDataPtr(), bytes);
    std::memcpy(dest.GreenDataPtr(), src.GreenDataPtr(), bytes);
    std::memcpy(dest.BlueDataPtr(), src.BlueDataPtr(), bytes);
}

TDeconvolutionParameters parameters(TDeconvolutionType type, bool dering = true)
{
    TDeconvolutionParameters p;
    p.DeconvolutionType = type;
    p.PSFType = PSF_GAUSSIAN;
    p.PSFCurveWidth = 3.0f;
    p.WienerK = 40.0f;
    p.Iterations = 10;
    p.DoDeRinging = dering;
    return p;
}

void BM_TransformPair(benchmark::State &state)
{
    TFFTDataContainer c(kSide, kSide, true);
    std::memcpy(c.ImageDataPtr(), scene().RedDataPtr(), static_cast<size_t>(c.ElementCount()) * sizeof(float));
    for (auto _ : state) {
        if (c.ForwardFFT() != 0 || c.InverseFFT() != 0) {
            state.SkipWithError("transform failed");
            break;
        }
        benchmark::DoNotOptimize(c.ImageDataPtr()[0]);
    }
    state.SetLabel(c.UsesMathLibrary() ? "math library" : "own FFT");
}

void BM_Deblur(benchmark::State &state, TDeconvolutionType type, bool dering)
{
    TDataContainerRGB data(kSide, kSide);
    if (!data.ok()) {
        state.SkipWithError("no memory");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        copyScene(data);
        TDeconvolutionParameters p = parameters(type, dering);
        state.ResumeTiming();
        if (DeconvolveImage(data, p) != TDeconvolutionResult::Finished) {
            state.SkipWithError("run failed");
            break;
        }
        benchmark::DoNotOptimize(data.RedDataPtr()[0]);
    }
}

// The grey case: the red channel's formula on 2048 x 2048 in all three.
void BM_LucyGrey2048(benchmark::State &state)
{
    constexpr int side = 2048;
    TDataContainerRGB grey(side, side), data(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const size_t i = x + static_cast<size_t>(y) * side;
            const float base = 0.5f + 0.3f * std::sin(x * 0.01f) * std::cos(y * 0.013f);
            const float edge = ((x / 256 + y / 256) % 2) ? 0.1f : 0.0f;
            grey.RedDataPtr()[i] = grey.GreenDataPtr()[i] = grey.BlueDataPtr()[i] = base + edge;
        }
    const size_t bytes = sizeof(float) * side * side;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(data.RedDataPtr(), grey.RedDataPtr(), bytes);
        std::memcpy(data.GreenDataPtr(), grey.GreenDataPtr(), bytes);
        std::memcpy(data.BlueDataPtr(), grey.BlueDataPtr(), bytes);
        TDeconvolutionParameters p = parameters(Lucy_Richardson, true);
        state.ResumeTiming();
        if (DeconvolveImage(data, p) != TDeconvolutionResult::Finished) {
            state.SkipWithError("run failed");
            break;
        }
        benchmark::DoNotOptimize(data.RedDataPtr()[0]);
    }
}

bool writeRaw(const QString &path, const float *p, size_t n)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char *>(p), static_cast<qint64>(n * sizeof(float))) ==
               static_cast<qint64>(n * sizeof(float));
}

// The inputs and our result for the comparison script.
void dumpForComparison(const QString &folder)
{
    const size_t n = static_cast<size_t>(kSide) * kSide;
    TPSFDataContainer psf(kSide, kSide, true);
    if (psf.CreatePSF(PSF_GAUSSIAN, 3.0f, 0.0f, false) != 0) // centred on (W div 2, H div 2)
        return;
    TDataContainerRGB data(kSide, kSide);
    copyScene(data);
    writeRaw(folder + "/channel.f32", data.RedDataPtr(), n);
    writeRaw(folder + "/psf.f32", psf.ImageDataPtr(), n);
    TDeconvolutionParameters p = parameters(Weiner, false);
    if (DeconvolveImage(data, p) != TDeconvolutionResult::Finished)
        return;
    writeRaw(folder + "/ours.f32", data.RedDataPtr(), n);
    std::printf("dumped %d x %d, K = %.9g, to %s\n", kSide, kSide, p.WienerK, folder.toLocal8Bit().constData());
}

} // namespace

BENCHMARK(BM_TransformPair)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);
BENCHMARK_CAPTURE(BM_Deblur, WienerNoTaper, Weiner, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Deblur, Wiener, Weiner, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Deblur, CLS, CLS, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Deblur, LucyRichardson10, Lucy_Richardson, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Deblur, TotalVariation10, TVP, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LucyGrey2048)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        for (const char *name : {"BM_Deblur/WienerNoTaper", "BM_Deblur/Wiener/", "BM_Deblur/CLS",
                                 "BM_Deblur/LucyRichardson10", "BM_Deblur/TotalVariation10"}) {
            std::string label = name + 10;
            if (label.back() == '/')
                label.pop_back();
            oibench::printRatio(r, name, "BM_TransformPair", label + " / one transform pair");
        }
        if (const char *dir = std::getenv("OI_DEBLUR_DUMP"))
            dumpForComparison(QString::fromLocal8Bit(dir));
    });
}
