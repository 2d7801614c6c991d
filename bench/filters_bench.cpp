// Full runs of the neighbourhood filters on a 6000 x 4000 RGB float image,
// through their workers as OK runs them (blocks of rows on the pool, the
// container, progress, the copy back), beside one copy of the same float
// data; the median 5 x 5 and the convolution also at 512 x 512 and
// 1000 x 1000, where what a run costs besides its pixels shows. Then the
// peers on the same data at each size, through
// bench/filters_compare_opencv.py (run from here when python3-opencv and
// python3-scipy are installed): cv2.medianBlur 3 and 5, cv2.filter2D with
// the convolution's kernel and a replicated border, and
// scipy.ndimage.median_filter 7 x 7 .. 15 x 15 on three channels. The script
// prints each ratio (ours / theirs, min and median of the repetitions) and
// checks that the peers give our pixels.
//
//     build/bin/filters_bench [--benchmark_filter=...]
#include "bench/BenchSupport.h"
#include "tools/filters/ArithmeticFilterThread.h"
#include "tools/filters/ConvolutionFilterThread.h"
#include "tools/filters/LensCorrectionThread.h"
#include "tools/filters/NonLinearFilterThread.h"
#include "tools/filters/UnsharpMaskThread.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <map>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr int W = 6000, H = 4000;
// The small sizes of the median 5 x 5 and the convolution.
constexpr int kSmallSides[] = {512, 1000};
// Rows written for the peers' pixel check (scipy is timed on them too).
constexpr int kBandRows = 96;

// Smooth structure plus hash noise, all inside 0..1.
void fill(TFImage &img, int W, int H)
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

// The source of each size, made once.
TFImage &source(int W = ::W, int H = ::H)
{
    static std::map<std::pair<int, int>, std::unique_ptr<TFImage>> images;
    std::unique_ptr<TFImage> &img = images[{W, H}];
    if (!img) {
        img = std::make_unique<TFImage>();
        fill(*img, W, H);
    }
    return *img;
}

// A fresh copy of the source for each run (outside the timing); one image,
// made anew when the size changes.
TFImage &work()
{
    static TFImage *img = new TFImage;
    return *img;
}

void copySource(int W = ::W, int H = ::H)
{
    TFImage &w = work();
    if ((w.Width() != W || w.Height() != H) && !w.NewImage(W, H))
        std::abort();
    const TFImage &s = source(W, H);
    for (int y = 0; y < H; ++y)
        std::memcpy(w.GetScanLine(y), s.GetScanLine(y), sizeof(float) * 3 * W);
}

// CPU seconds of every thread of the process so far.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// One full run of a fresh worker (made by Make) on a fresh copy, the
// worker's making outside the timing when a state is given.
template <class Worker, class Params, class Make>
void runOnce(benchmark::State *state, const Params &p, Make &&make, int W = ::W, int H = ::H)
{
    if (state)
        state->PauseTiming();
    copySource(W, H);
    std::unique_ptr<Worker> worker = make();
    worker->SetTarget(&work(), nullptr, 0);
    if (state)
        state->ResumeTiming();
    worker->HandOver(p, false);
    if (!worker->WaitIdle(600000))
        std::abort();
}

template <class Worker> std::unique_ptr<Worker> plain() { return std::make_unique<Worker>(); }

// The run's wall time is the benchmark's; the counter core_s is the CPU time
// of all threads per run, which tells what the run would take on idle cores
// when the machine is shared.
template <class Worker, class Params, class Make>
void fullRun(benchmark::State &state, const Params &p, Make &&make, int W = ::W, int H = ::H)
{
    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        runOnce<Worker>(&state, p, make, W, H);
        cpu += processCpuSeconds() - before;
    }
    state.counters["core_s"] = cpu / double(state.iterations());
}

template <class Worker, class Params> void fullRun(benchmark::State &state, const Params &p)
{
    fullRun<Worker>(state, p, plain<Worker>);
}

void BM_CopyFloatImage(benchmark::State &state)
{
    std::vector<float> a(size_t(W) * H * 3, 0.5f), b(a.size(), 1.0f);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
}

const TConvolutionKernel &strongBlur() // "Blur - Strong": every weight counts
{
    static const TConvolutionKernel k = ConvolutionPreset(3);
    return k;
}

void BM_Median3x3FullRun(benchmark::State &state) { fullRun<TArithmeticFilterThread>(state, TArithmeticFilterParams{3, AF_MEDIAN}); }
void BM_Median5x5FullRun(benchmark::State &state) { fullRun<TArithmeticFilterThread>(state, TArithmeticFilterParams{5, AF_MEDIAN}); }
void BM_MedianFullRun(benchmark::State &state)
{
    fullRun<TArithmeticFilterThread>(state, TArithmeticFilterParams{int(state.range(0)), AF_MEDIAN});
}
void BM_Convolution5x5FullRun(benchmark::State &state)
{
    fullRun<TConvolutionFilterThread>(state, TConvolutionFilterParams{strongBlur()});
}
// The same runs at a small size (width and height from the arguments).
void BM_SmallMedian5x5FullRun(benchmark::State &state)
{
    fullRun<TArithmeticFilterThread>(state, TArithmeticFilterParams{5, AF_MEDIAN}, plain<TArithmeticFilterThread>,
                                     int(state.range(0)), int(state.range(1)));
}
void BM_SmallConvolution5x5FullRun(benchmark::State &state)
{
    fullRun<TConvolutionFilterThread>(state, TConvolutionFilterParams{strongBlur()}, plain<TConvolutionFilterThread>,
                                      int(state.range(0)), int(state.range(1)));
}
void BM_MinimumFullRun(benchmark::State &state)
{
    fullRun<TArithmeticFilterThread>(state, TArithmeticFilterParams{int(state.range(0)), AF_MIN});
}
void BM_MaximumFullRun(benchmark::State &state)
{
    fullRun<TArithmeticFilterThread>(state, TArithmeticFilterParams{int(state.range(0)), AF_MAX});
}
void BM_MeanFullRun(benchmark::State &state)
{
    fullRun<TArithmeticFilterThread>(state, TArithmeticFilterParams{int(state.range(0)), AF_MEAN});
}
void BM_Adaptive7x7FullRun(benchmark::State &state)
{
    fullRun<TNonLinearFilterThread>(state, TNonLinearFilterParams{7, 0.2f});
}
void BM_UnsharpMaskFullRun(benchmark::State &state)
{
    // The blur of radius 3 is made by the run, as after OK on a fresh dialog.
    fullRun<TUnsharpMaskThread>(state, TUnsharpMaskParams{3, 1.0f, 0.0f, 1}, [] {
        auto w = std::make_unique<TUnsharpMaskThread>(W, H);
        if (!w->ok() || w->TakeOriginal(work()) != 0)
            std::abort();
        return w;
    });
}
void BM_LensCorrectionFullRun(benchmark::State &state)
{
    fullRun<TLensCorrectionThread>(state, TLensCorrectionParams{1.5f, 1.1f, 1, 0.0f});
}

bool writeRows(const QString &path, const TFImage &img, int rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (int y = 0; y < rows; ++y)
        if (f.write(reinterpret_cast<const char *>(img.GetScanLine(y)), qint64(sizeof(float)) * 3 * img.Width()) < 0)
            return false;
    return true;
}

// The peers' side at W x H: the source, and the top rows of our results, go
// to a folder; the script times the peers on the source and compares. Small
// names the benchmarks of the small sizes.
void compareWithPeers(const oibench::RatioReporter &r, int W, int H, bool Small)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("oi_filters_bench"));
    QDir().mkpath(dir);
    const int band = std::min(kBandRows, H);
    const QString size = QStringLiteral("/%1/%2/").arg(W).arg(H);
    QStringList args{QStringLiteral(OI_BENCH_SOURCE_DIR "/filters_compare_opencv.py"), dir, QString::number(W),
                     QString::number(H), QString::number(band)};
    const auto ours = [&](const char *job, QString benchmark, auto &&run) {
        if (Small)
            benchmark = QStringLiteral("BM_Small") + benchmark.mid(3) + size;
        const std::string name = benchmark.toStdString();
        const double best = r.of(name.c_str()), median = r.median(name.c_str());
        if (best <= 0)
            return;
        run();
        writeRows(dir + QStringLiteral("/ours_%1.f32").arg(QString::fromLatin1(job)), work(), band);
        args << QStringLiteral("%1=%2,%3").arg(QString::fromLatin1(job)).arg(best, 0, 'f', 3).arg(median, 0, 'f', 3);
    };
    const auto median = [W, H](int side) {
        return [side, W, H] {
            runOnce<TArithmeticFilterThread>(nullptr, TArithmeticFilterParams{side, AF_MEDIAN},
                                             plain<TArithmeticFilterThread>, W, H);
        };
    };
    if (!Small)
        ours("median3", QStringLiteral("BM_Median3x3FullRun"), median(3));
    ours("median5", QStringLiteral("BM_Median5x5FullRun"), median(5));
    for (int side = 7; side <= 15 && !Small; side += 2) {
        const std::string job = "median" + std::to_string(side);
        ours(job.c_str(), QStringLiteral("BM_MedianFullRun/%1/").arg(side), median(side));
    }
    ours("convolution", QStringLiteral("BM_Convolution5x5FullRun"), [W, H] {
        runOnce<TConvolutionFilterThread>(nullptr, TConvolutionFilterParams{strongBlur()},
                                          plain<TConvolutionFilterThread>, W, H);
    });
    if (args.size() == 5)
        return; // none of this size ran
    if (!writeRows(dir + QStringLiteral("/source.f32"), source(W, H), H)) {
        std::printf("could not write the data for the peers\n");
        return;
    }
    std::fflush(stdout);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("/usr/bin/python3"), args);
    p.waitForFinished(-1);
    for (const QString &f : QDir(dir).entryList({QStringLiteral("*.f32")}))
        QFile::remove(dir + QLatin1Char('/') + f);
}

} // namespace

// Each run is one repetition of one iteration, so the min and the median of
// the repetitions are both at hand.
BENCHMARK(BM_CopyFloatImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Median3x3FullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_Median5x5FullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_MedianFullRun)->DenseRange(7, 15, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Convolution5x5FullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
// Small runs are short: many repetitions, so the median means something.
BENCHMARK(BM_SmallMedian5x5FullRun)->Args({kSmallSides[0], kSmallSides[0]})->Args({kSmallSides[1], kSmallSides[1]})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(31);
BENCHMARK(BM_SmallConvolution5x5FullRun)->Args({kSmallSides[0], kSmallSides[0]})->Args({kSmallSides[1], kSmallSides[1]})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(31);
BENCHMARK(BM_MinimumFullRun)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_MaximumFullRun)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_MeanFullRun)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Adaptive7x7FullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_UnsharpMaskFullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_LensCorrectionFullRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        std::printf("cores: %u\n", std::thread::hardware_concurrency());
        oibench::printRatio(r, "BM_Convolution5x5FullRun", "BM_CopyFloatImage", "convolution 5 x 5 / one copy");
        oibench::printRatio(r, "BM_Adaptive7x7FullRun", "BM_CopyFloatImage", "adaptive 7 x 7 / one copy");
        oibench::printRatio(r, "BM_Median5x5FullRun", "BM_CopyFloatImage", "median 5 x 5 / one copy");
        std::printf("min and median of the repetitions, ms:\n");
        for (const auto &[name, times] : r.repetitions)
            if (times.size() > 1)
                std::printf("  %-60s %9.1f %9.1f\n", name.c_str(), r.of(name.c_str()), r.median(name.c_str()));
        // Milliseconds, the unit of the runs.
        for (const int side : kSmallSides)
            compareWithPeers(r, side, side, true);
        compareWithPeers(r, W, H, false);
    });
}
