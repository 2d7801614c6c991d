// Full runs of the neighbourhood filters on a 6000 x 4000 RGB float image,
// through their workers as OK runs them (container, progress after every
// row, copy back), beside one copy of the same float data; then the median
// 5 x 5 against scipy.ndimage.median_filter(size=(5, 5)) per channel on the
// same data (bench/median_scipy.py, run from here when python3-scipy is
// installed), which also checks that both give the same pixels.
#include "bench/BenchSupport.h"
#include "tools/filters/ArithmeticFilterThread.h"
#include "tools/filters/ConvolutionFilterThread.h"
#include "tools/filters/NonLinearFilterThread.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr int W = 6000, H = 4000;

// Smooth structure plus hash noise, all inside 0..1.
void fill(TFImage &img)
{
    if (!img.NewImage(W, H))
        std::abort();
    for (int y = 0; y < H; ++y) {
        float *row = img.GetScanLine(y);
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(c) * 83492791u);
                const float wave = 0.3f * std::sin(x * 0.01f + c) * std::cos(y * 0.013f);
                row[3 * x + c] = 0.5f + wave + float(h % 1000) / 10000.0f;
            }
    }
}

TFImage &source()
{
    static TFImage *img = [] {
        auto *i = new TFImage;
        fill(*i);
        return i;
    }();
    return *img;
}

// A fresh copy of the source for each run (outside the timing).
TFImage &work()
{
    static TFImage *img = new TFImage;
    return *img;
}

void copySource()
{
    TFImage &w = work();
    if (w.Width() != W && !w.NewImage(W, H))
        std::abort();
    for (int y = 0; y < H; ++y)
        std::memcpy(w.GetScanLine(y), source().GetScanLine(y), sizeof(float) * 3 * W);
}

// CPU seconds of every thread of the process so far.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The run's wall time is the benchmark's; the counter core_s is the CPU time
// of all threads per run, which tells what the run would take on idle cores
// when the machine is shared.
template <class Worker, class Params> void fullRun(benchmark::State &state, const Params &p)
{
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copySource();
        Worker worker;
        worker.SetTarget(&work(), nullptr, 0);
        state.ResumeTiming();
        const double before = processCpuSeconds();
        worker.HandOver(p, false);
        if (!worker.WaitIdle(600000))
            std::abort();
        cpu += processCpuSeconds() - before;
    }
    state.counters["core_s"] = cpu / double(state.iterations());
}

void BM_CopyFloatImage(benchmark::State &state)
{
    std::vector<float> a(size_t(W) * H * 3, 0.5f), b(a.size(), 1.0f);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
}

void BM_Median5x5FullRun(benchmark::State &state)
{
    fullRun<TArithmeticFilterThread>(state, TArithmeticFilterParams{5, AF_MEDIAN});
}

void BM_Convolution5x5FullRun(benchmark::State &state)
{
    fullRun<TConvolutionFilterThread>(state, TConvolutionFilterParams{ConvolutionPreset(3)}); // "Blur - Strong"
}

void BM_Adaptive7x7FullRun(benchmark::State &state)
{
    fullRun<TNonLinearFilterThread>(state, TNonLinearFilterParams{7, 0.2f});
}

bool writeFloats(const QString &path, const TFImage &img)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (int y = 0; y < img.Height(); ++y)
        if (f.write(reinterpret_cast<const char *>(img.GetScanLine(y)), qint64(sizeof(float)) * 3 * img.Width()) < 0)
            return false;
    return true;
}

// The scipy side: the source and our last median result go to a folder, the
// script times scipy per channel and compares.
void compareWithScipy(double oursMs)
{
    if (oursMs <= 0)
        return;
    const QString dir = QDir::temp().filePath(QStringLiteral("oi_filters_bench"));
    QDir().mkpath(dir);
    copySource();
    TArithmeticFilterThread worker;
    worker.SetTarget(&work(), nullptr, 0);
    worker.HandOver(TArithmeticFilterParams{5, AF_MEDIAN}, false);
    worker.WaitIdle(600000);
    if (!writeFloats(dir + QStringLiteral("/source.f32"), source()) ||
        !writeFloats(dir + QStringLiteral("/ours.f32"), work())) {
        std::printf("could not write the data for scipy\n");
        return;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(OI_BENCH_SOURCE_DIR "/median_scipy.py"), dir, QString::number(W), QString::number(H),
             QString::number(oursMs, 'f', 3)});
    p.waitForFinished(-1);
    QFile::remove(dir + QStringLiteral("/source.f32"));
    QFile::remove(dir + QStringLiteral("/ours.f32"));
}

} // namespace

BENCHMARK(BM_CopyFloatImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Median5x5FullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Convolution5x5FullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Adaptive7x7FullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        std::printf("cores: %u\n", std::thread::hardware_concurrency());
        oibench::printRatio(r, "BM_Convolution5x5FullRun", "BM_CopyFloatImage", "convolution 5 x 5 / one copy");
        oibench::printRatio(r, "BM_Adaptive7x7FullRun", "BM_CopyFloatImage", "adaptive 7 x 7 / one copy");
        oibench::printRatio(r, "BM_Median5x5FullRun", "BM_CopyFloatImage", "median 5 x 5 / one copy");
        compareWithScipy(r.of("BM_Median5x5FullRun")); // milliseconds, the unit of the runs
    });
}
