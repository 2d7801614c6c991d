// Non-blind deconvolution of a 2048 x 2048 RGB image with a 100 x 100 focus
// kernel, both solvers at the dialogs' "Medium" settings (hyper-Laplacian:
// alpha 0.67, 6 iterations, smoothing 10 -> lambda 1820; robust: s 0.1,
// q 4), each reported as a multiple of one forward + inverse transform of the
// padded channel (2560 x 2560) through the same FFT container path, measured
// in the same run. Real time.
#include "BenchSupport.h"
#include "core/Crop.h"
#include "core/DataContainerRGB.h"
#include "core/FFTDataContainer.h"
#include "core/PSFDataContainer.h"
#include "tools/deconvolution/CameraShakeDeconvolutionThread.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

using namespace CameraShakeDeconvolution;

namespace {

constexpr int kSide = 2048;
constexpr int kKernel = 100;

std::unique_ptr<TDataContainerRGB> testImage()
{
    auto img = std::make_unique<TDataContainerRGB>(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            img->SetPixel(x, y, {((x * 7 + y * 3) % 256) / 255.0f, ((x ^ y) & 255) / 255.0f, (y % 97) / 96.0f});
    return img;
}

std::unique_ptr<TPSFDataContainer> focusKernel()
{
    auto k = std::make_unique<TPSFDataContainer>(kKernel, kKernel, true);
    if (k->CreatePSF(PSF_OUTOFFOCUS, 3.0f, 0.0f, false) != 0)
        std::abort();
    return k;
}

void BM_PaddedFFTPair(benchmark::State &state)
{
    oibench::transformPairLoop(state, kSide + oi::padForFFTBorder(kSide));
}

void runMethod(benchmark::State &state, const TNonBlindParameters &p)
{
    auto kernel = focusKernel();
    auto source = testImage();
    for (auto _ : state) {
        state.PauseTiming();
        auto img = std::make_unique<TDataContainerRGB>(kSide, kSide);
        std::memcpy(img->RedDataPtr(), source->RedDataPtr(), sizeof(float) * kSide * kSide);
        std::memcpy(img->GreenDataPtr(), source->GreenDataPtr(), sizeof(float) * kSide * kSide);
        std::memcpy(img->BlueDataPtr(), source->BlueDataPtr(), sizeof(float) * kSide * kSide);
        state.ResumeTiming();
        if (DeconvolveImage(*img, *kernel, p) != TNonBlindResult::Finished) {
            state.SkipWithError("deconvolution failed");
            break;
        }
        benchmark::DoNotOptimize(img->RedDataPtr()[0]);
    }
}

void BM_HyperLaplacianMedium(benchmark::State &state)
{
    TNonBlindParameters p;
    p.DeconvolutionType = TDeconvolutionType::DECON_HYPER_LAPLACIAN;
    p.Sharpness = 0.67f;
    p.Iterations = 6;
    p.Smoothing = (101 - 10) * 20.0f;
    runMethod(state, p);
}

void BM_RobustMedium(benchmark::State &state)
{
    TNonBlindParameters p;
    p.DeconvolutionType = TDeconvolutionType::DECON_ROBUST;
    p.Sharpness = 0.1f;
    p.RobustIterator = 4;
    p.Smoothing = (101 - 10) * 20.0f;
    runMethod(state, p);
}

} // namespace

BENCHMARK(BM_PaddedFFTPair)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HyperLaplacianMedium)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_RobustMedium)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    // The FFT containers read the settings file: keep the user's out of it.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", QDir::toNativeSeparators(config.path()).toLocal8Bit().constData(), 1);
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        oibench::printRatio(r, "BM_HyperLaplacianMedium", "BM_PaddedFFTPair",
                            "hyper-Laplacian (Medium, 3 channels) / one forward+inverse of the padded plane");
        oibench::printRatio(r, "BM_RobustMedium", "BM_PaddedFFTPair",
                            "robust (Medium, 3 channels) / one forward+inverse of the padded plane");
    });
}
