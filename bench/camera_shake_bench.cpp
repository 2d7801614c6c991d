// The camera-shake kernel estimation on a 500 x 500 grey photo section, as a
// multiple of one 625 x 625 forward + inverse transform measured in the same
// run (the largest transform of K = 29 and of K = 100).
#include "BenchSupport.h"
#include "core/DataContainer.h"
#include "core/FFTDataContainer.h"
#include "tools/deconvolution/CameraShakeThread.h"

#include <QImage>

namespace {

std::unique_ptr<TDataContainer> photoSquare()
{
    // The sample photos sit beside the checkout: <checkout>/../shared/data.
    QImage img(QCoreApplication::applicationDirPath() + QStringLiteral("/../../../shared/data/astronaut.png"));
    auto p = std::make_unique<TDataContainer>(500, 500);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x) {
            const QRgb c = img.isNull() ? qRgb((x * 7) % 256, (y * 5) % 256, 0) : img.pixel(x, y);
            p->SetPixel(x, y, static_cast<float>((0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)) / 255.0));
        }
    return p;
}

void BM_FFT625(benchmark::State &state)
{
    TFFTDataContainer c(625, 625, true);
    for (int i = 0; i < 625 * 625; ++i)
        c.ImageDataPtr()[i] = (i % 97) / 97.0f;
    for (auto _ : state) {
        c.ZeroComplexData();
        c.ForwardFFT();
        c.InverseFFT();
        benchmark::ClobberMemory();
    }
}

void BM_Estimate(benchmark::State &state)
{
    auto img = photoSquare();
    TShakeParameters p;
    p.BlurKernelSize = static_cast<int>(state.range(0));
    p.Iterations = static_cast<int>(state.range(1));
    p.Regularization = 40.0f;
    p.PreprocessingStrength = 100;
    for (auto _ : state) {
        TShakeKernel k;
        EstimateBlurKernel(*img, p, k);
        benchmark::DoNotOptimize(k.Values.data());
    }
}

} // namespace

BENCHMARK(BM_FFT625)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Estimate)->Args({29, 3})->Args({100, 10})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(1);

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        oibench::printRatio(r, "BM_Estimate/29/3", "BM_FFT625", "K = 29, 3 iterations / one 625 x 625 FFT pair");
        oibench::printRatio(r, "BM_Estimate/100/10", "BM_FFT625", "K = 100, 10 iterations / one 625 x 625 FFT pair");
    });
}
