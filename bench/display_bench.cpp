// Rendering the float image for the screen, against the cheapest thing one
// could do with the same data: one memcpy of the float pixels.
//   build/bin/display_bench   (prints the ratio after the table)
#include "core/FImage.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

TFImage &image()
{
    static std::unique_ptr<TFImage> img = [] {
        auto p = std::make_unique<TFImage>();
        if (!p->NewImage(kWidth, kHeight))
            std::abort();
        // Values across and beyond 0..1, NaN included, so no branch is free.
        for (int y = 0; y < kHeight; ++y) {
            float *row = p->GetScanLine(y);
            for (int i = 0; i < 3 * kWidth; ++i)
                row[i] = ((i * 7 + y * 13) % 1200) / 1000.0f - 0.05f;
            row[0] = std::numeric_limits<float>::quiet_NaN();
        }
        return p;
    }();
    return *img;
}

void BM_CreateDisplayBitmap(benchmark::State &state)
{
    TFImage &img = image();
    for (auto _ : state) {
        const int ms = img.CreateDisplayBitmap();
        benchmark::DoNotOptimize(ms);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 12);
}
BENCHMARK(BM_CreateDisplayBitmap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_MemcpyFloatData(benchmark::State &state)
{
    TFImage &img = image();
    const size_t bytes = size_t(FreeImage_GetPitch(img.FreeImageBitmap())) * kHeight;
    std::vector<uint8_t> dst(bytes, 1); // touched: no page faults inside the loop
    const uint8_t *src = FreeImage_GetBits(img.FreeImageBitmap());
    for (auto _ : state) {
        std::memcpy(dst.data(), src, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_MemcpyFloatData)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration)
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FreeImage_Initialise(FALSE);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double render = 0, copy = 0;
    for (const auto &[name, t] : reporter.seconds) {
        if (name.rfind("BM_CreateDisplayBitmap", 0) == 0)
            render = t;
        if (name.rfind("BM_MemcpyFloatData", 0) == 0)
            copy = t;
    }
    if (render > 0 && copy > 0)
        std::printf("CreateDisplayBitmap %dx%d / memcpy of the float data: %.2f\n", kWidth, kHeight, render / copy);
    benchmark::Shutdown();
    FreeImage_DeInitialise();
    return 0;
}
