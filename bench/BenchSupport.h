#pragma once
// Pieces the benchmark programs share: the memcpy baseline over the float
// pixels, and a console reporter that keeps each run's time so main() can
// print ratios after the table (the fastest of repeated runs).
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "core/FFTDataContainer.h"
#include "core/FImage.h"
#include "tools/multiscale/MultiscaleHelpers.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace oibench {

// An image of the given size with values across and beyond 0..1, NaN
// included, so no branch of a conversion is free.
template <typename Image = TFImage>
std::unique_ptr<Image> patternImage(int width, int height)
{
    auto p = std::make_unique<Image>();
    if (!p->NewImage(width, height))
        std::abort();
    for (int y = 0; y < height; ++y) {
        float *row = p->GetScanLine(y);
        for (int i = 0; i < 3 * width; ++i)
            row[i] = ((i * 7 + y * 13) % 1200) / 1000.0f - 0.05f;
        row[0] = std::numeric_limits<float>::quiet_NaN();
    }
    return p;
}

// The pattern image at W x H, made once per program and kept.
template <int W, int H> TFImage &sharedPatternImage()
{
    static std::unique_ptr<TFImage> img = patternImage(W, H);
    return *img;
}

// One memcpy of a bitmap's pixel memory into a buffer touched beforehand (no
// page faults inside the loop).
inline void memcpyBitmap(benchmark::State &state, FIBITMAP *bitmap)
{
    const size_t bytes = size_t(FreeImage_GetPitch(bitmap)) * FreeImage_GetHeight(bitmap);
    std::vector<uint8_t> dst(bytes, 1);
    const uint8_t *src = FreeImage_GetBits(bitmap);
    for (auto _ : state) {
        std::memcpy(dst.data(), src, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Forward + inverse transforms of a side x side plane (side x height when a
// height is given) through the FFT container, the unit the deconvolution
// benchmarks count in.
inline void transformPairLoop(benchmark::State &state, int side, int height = 0)
{
    TFFTDataContainer c(side, height > 0 ? height : side, true);
    for (int64_t i = 0; i < c.ElementCount(); ++i)
        c.ImageDataPtr()[i] = float(i % 1000) / 1000.0f;
    for (auto _ : state) {
        if (c.ForwardFFT() != 0 || c.InverseFFT() != 0) {
            state.SkipWithError("transform failed");
            break;
        }
        benchmark::DoNotOptimize(c.ImageDataPtr()[0]);
    }
    state.counters["side"] = side;
}

inline double fastestOf(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

inline double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> seconds;
    std::map<std::string, std::vector<double>> repetitions; // every repetition's time
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration) {
                // Repetitions of one benchmark keep their fastest time.
                auto it = seconds.find(r.benchmark_name());
                const double t = r.GetAdjustedRealTime();
                if (it == seconds.end() || t < it->second)
                    seconds[r.benchmark_name()] = t;
                repetitions[r.benchmark_name()].push_back(t);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median of the repetitions of the first run whose name starts with
    // prefix; 0 when none.
    double median(const char *prefix) const
    {
        for (const auto &[name, all] : repetitions)
            if (name.rfind(prefix, 0) == 0 && !all.empty()) {
                return medianOf(all);
            }
        return 0;
    }
    // The time of the first run whose name starts with prefix; 0 when none.
    double of(const char *prefix) const
    {
        for (const auto &[name, t] : seconds)
            if (name.rfind(prefix, 0) == 0)
                return t;
        return 0;
    }
};

// Prints "label: ratio" of two runs' times when both ran.
inline void printRatio(const RatioReporter &reporter, const char *numerator, const char *denominator, const std::string &label)
{
    const double a = reporter.of(numerator), b = reporter.of(denominator);
    if (a > 0 && b > 0)
        std::printf("%s: %.2f\n", label.c_str(), a / b);
}

// "label: min ratio (median ratio)" of two runs over their repetitions.
inline void printRatioMinMedian(const RatioReporter &reporter, const char *numerator, const char *denominator,
                                const std::string &label)
{
    const double a = reporter.of(numerator), b = reporter.of(denominator);
    const double ma = reporter.median(numerator), mb = reporter.median(denominator);
    if (a > 0 && b > 0 && ma > 0 && mb > 0)
        std::printf("%s: %.2f min, %.2f median\n", label.c_str(), a / b, ma / mb);
}

// The core count and the load averages, for the lines under the ratios.
inline void printMachine()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    std::printf("cores: %u, load average: %s %s %s\n", std::thread::hardware_concurrency(), one.c_str(), five.c_str(),
                fifteen.c_str());
}

// The numbers of the last line of a program's output; empty when a word of
// it is not a number.
inline std::vector<double> lastLineNumbers(const QByteArray &output)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    std::vector<double> t;
    for (const QByteArray &word : lines.last().simplified().split(' ')) {
        bool ok = false;
        const double v = word.toDouble(&ok);
        if (!ok)
            return {};
        t.push_back(v);
    }
    return t;
}

// A peer's times from a script beside the benchmarks (bench/<script>), run
// with Debian's python3: the numbers of its last output line, in seconds.
// Empty when the script or its module is missing (it then says so).
inline std::vector<double> peerSeconds(const char *script, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(OI_BENCH_SOURCE_DIR "/") + script} + args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return lastLineNumbers(p.readAllStandardOutput());
}

// ---- The multiscale tools' yardstick and measures ----

// A smooth, textured picture in 0.0 .. 0.9 per channel.
inline float patternSample(int x, int y, int c)
{
    return static_cast<float>(0.45 + 0.3 * std::sin(x / (17.0 + c)) * std::cos(y / 23.0) + 0.15 * ((x * y + c) % 7) / 7.0);
}

inline void fillPattern(TDataContainerRGB &d)
{
    const int w = d.Width();
    for (int y = 0; y < d.Height(); ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            d.RedDataPtr()[i] = patternSample(x, y, 0);
            d.GreenDataPtr()[i] = patternSample(x, y, 1);
            d.BlueDataPtr()[i] = patternSample(x, y, 2);
        }
}

// The pattern at W x H, made once per program and kept.
template <int W, int H> const TDataContainerRGB &sharedPattern()
{
    static TDataContainerRGB *d = [] {
        auto *c = new TDataContainerRGB(W, H);
        fillPattern(*c);
        return c;
    }();
    return *d;
}

// Dest := Source, plane by plane (same size).
inline void copyPlanes(const TDataContainerRGB &Source, TDataContainerRGB &Dest)
{
    const size_t bytes = sizeof(float) * static_cast<size_t>(Source.ElementCount());
    std::memcpy(Dest.RedDataPtr(), Source.RedDataPtr(), bytes);
    std::memcpy(Dest.GreenDataPtr(), Source.GreenDataPtr(), bytes);
    std::memcpy(Dest.BlueDataPtr(), Source.BlueDataPtr(), bytes);
}

// The yardstick of the multiscale tools: one 31-tap SeparableBlur pass
// (s 2.5) over each of Source's three planes.
inline void blur31ThreePlanes(benchmark::State &state, const TDataContainerRGB &Source)
{
    std::vector<std::unique_ptr<TDataContainer>> planes;
    const float *src[3] = {Source.RedDataPtr(), Source.GreenDataPtr(), Source.BlueDataPtr()};
    for (const float *s : src) {
        planes.push_back(std::make_unique<TDataContainer>(Source.Width(), Source.Height()));
        std::memcpy(planes.back()->ImageDataPtr(), s, sizeof(float) * static_cast<size_t>(Source.ElementCount()));
    }
    const TKernel1D k = MakeGaussianKernel(31, 2.5f);
    for (auto _ : state)
        for (auto &p : planes)
            if (SeparableBlur(*p, k) != TBlurResult::Done)
                state.SkipWithError("blur failed");
}

// A number of kilobytes in /proc/self/status ("VmRSS:", "VmHWM:"); -1 when missing.
inline long statusKb(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// The peak resident size that run() adds to the current one, in bytes per
// pixel of an image of the given pixel count.
template <typename Run> double peakBytesPerPixel(double pixels, Run &&run)
{
    { std::ofstream("/proc/self/clear_refs") << "5"; } // resets the peak to the current size
    const long before = statusKb("VmRSS:");
    run();
    const long peak = statusKb("VmHWM:");
    return double(peak - before) * 1024.0 / pixels;
}

// Prints each named run's ratio to the memcpy of the W x H float image
// (BM_MemcpyFloatImage), under a heading with the core count.
inline void printRatiosToImageMemcpy(const RatioReporter &reporter, int width, int height,
                                     std::initializer_list<const char *> names)
{
    std::printf("\nRatios to one memcpy of the %d x %d float image (%u hardware threads):\n", width, height,
                std::thread::hardware_concurrency());
    for (const char *name : names)
        printRatioMinMedian(reporter, name, "BM_MemcpyFloatImage", name);
    printMachine();
}

// The main() of a benchmark program: Qt and FreeImage set up, every
// benchmark run, then report(reporter) prints the ratios.
template <typename Report>
int runBenchmarks(int argc, char **argv, Report report)
{
    QCoreApplication app(argc, argv);
    FreeImage_Initialise(FALSE);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    benchmark::Shutdown();
    FreeImage_DeInitialise();
    return 0;
}

} // namespace oibench
