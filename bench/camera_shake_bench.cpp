// The camera-shake kernel estimation on a 500 x 500 grey photo section, as a
// multiple of one 625 x 625 forward + inverse transform measured in the same
// run (the largest transform of K = 29 and of K = 100).
// Then the estimation as a new user meets it: K = 29, 3 iterations on a
// 256 x 256 section, once, in a program of its own with an empty settings
// folder (this one with --fresh-section), where every transform size is
// new; --fresh-runs=N such programs (5 by default, 0 for none), fastest and
// median.
#include "BenchSupport.h"
#include "FreshProcess.h"
#include "core/DataContainer.h"
#include "core/FFTDataContainer.h"
#include "tools/deconvolution/CameraShakeThread.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <chrono>
#include <cstring>

namespace {

// The top left side x side of the photo, grey.
std::unique_ptr<TDataContainer> photoSquare(int side = 500)
{
    // The sample photos sit beside the checkout, or beside the folder of
    // worktrees: the first shared/data up from the program's folder.
    QString path;
    for (QDir d(QCoreApplication::applicationDirPath()); path.isEmpty();) {
        if (QFileInfo::exists(d.filePath(QStringLiteral("shared/data/astronaut.png"))))
            path = d.filePath(QStringLiteral("shared/data/astronaut.png"));
        else if (!d.cdUp())
            break;
    }
    QImage img(path);
    auto p = std::make_unique<TDataContainer>(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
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

// The estimation in this process, which has transformed nothing yet:
// prints its time in milliseconds.
int freshSectionChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto img = photoSquare(256);
    TShakeParameters p;
    p.PreprocessingStrength = 100;
    TShakeKernel k;
    const auto t0 = std::chrono::steady_clock::now();
    const TShakeResult r = EstimateBlurKernel(*img, p, k);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (r != TShakeResult::Finished)
        return 1;
    // The kernel itself, to compare builds by: K x K values, one line.
    std::printf("kernel");
    for (float v : k.Values)
        std::printf(" %.6g", v);
    std::printf("\n%.3f\n", ms);
    return 0;
}

void printFreshSections(int runs)
{
    if (runs <= 0)
        return;
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const std::vector<double> v = oibench::freshProcessNumbers({QStringLiteral("--fresh-section")});
        if (v.size() == 1)
            t.push_back(v[0]);
    }
    if (!t.empty())
        std::printf("K = 29, 3 iterations, 256 x 256 section, new process and settings folder (%zu runs): %.0f ms "
                    "fastest, %.0f median\n", t.size(), oibench::fastestOf(t), oibench::medianOf(t));
    oibench::printMachine();
}

} // namespace

BENCHMARK(BM_FFT625)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Estimate)->Args({29, 3})->Args({100, 10})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(1);

int main(int argc, char **argv)
{
    int freshRuns = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fresh-section") == 0)
            return freshSectionChild(argc, argv); // with the settings folder its parent made
        if (std::sscanf(argv[i], "--fresh-runs=%d", &freshRuns) == 1) {
            std::copy(argv + i + 1, argv + argc + 1, argv + i); // not Google Benchmark's
            --argc;
            --i;
        }
    }
    return oibench::runBenchmarks(argc, argv, [freshRuns](const oibench::RatioReporter &r) {
        oibench::printRatio(r, "BM_Estimate/29/3", "BM_FFT625", "K = 29, 3 iterations / one 625 x 625 FFT pair");
        oibench::printRatio(r, "BM_Estimate/100/10", "BM_FFT625", "K = 100, 10 iterations / one 625 x 625 FFT pair");
        printFreshSections(freshRuns);
    });
}
