// Rendering the float image for the screen, against the cheapest thing one
// could do with the same data: one memcpy of the float pixels.
//   build/bin/display_bench   (prints the ratio after the table)
#include "bench/BenchSupport.h"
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
    static std::unique_ptr<TFImage> img = oibench::patternImage<TFImage>(kWidth, kHeight);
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

void BM_MemcpyFloatData(benchmark::State &state) { oibench::memcpyBitmap(state, image().FreeImageBitmap()); }
BENCHMARK(BM_MemcpyFloatData)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        oibench::printRatio(r, "BM_CreateDisplayBitmap", "BM_MemcpyFloatData",
                            "CreateDisplayBitmap " + std::to_string(kWidth) + "x" + std::to_string(kHeight)
                                + " / memcpy of the float data");
    });
}
