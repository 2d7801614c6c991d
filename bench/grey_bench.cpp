// Grey conversions on a 6000 x 4000 image, beside one memcpy of the same
// float data (the floor any whole-image pass has to pay).
#include "core/FImage.h"
#include "tools/filters/Decolorize.h"
#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {
constexpr int W = 6000, H = 4000;

// Builds the image once, on first use, and hands out the same object from then on. It is never
// deleted, so it stays valid until the process ends.
TFImage &image()
{
    static TFImage *img = [] {
        FreeImage_Initialise(FALSE);
        auto *i = new TFImage;
        i->NewImage(W, H);
        for (int y = 0; y < H; ++y) {
            float *row = i->GetScanLine(y);
            for (int x = 0; x < W; ++x) {
                // The three channels ramp differently, so most pixels are not grey already. At x =
                // 300, y = 10 they are 44/255, 10/255 and 54/255.
                row[3 * x] = float(x % 256) / 255.0f;
                row[3 * x + 1] = float(y % 256) / 255.0f;
                row[3 * x + 2] = float((x + y) % 256) / 255.0f;
            }
        }
        return i;
    }();
    return *img;
}

void BM_MemcpyFloatImage(benchmark::State &state)
{
    // Both buffers are filled on construction, so their pages are touched before the timing
    // starts.
    std::vector<float> a(size_t(W) * H * 3, 0.5f), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
        // Makes the compiler treat the copied data as observed; otherwise it could drop the
        // memcpy.
        benchmark::ClobberMemory();
    }
}

void BM_GrayMean(benchmark::State &state)
{
    for (auto _ : state)
        ConvertToGrayMean(image());
}

void BM_GrayLuminance(benchmark::State &state)
{
    for (auto _ : state)
        ConvertToGrayLuminance(image());
}

void BM_SmartDecolor(benchmark::State &state)
{
    for (auto _ : state)
        SmartDecolor(image(), 5u);
}
} // namespace

BENCHMARK(BM_MemcpyFloatImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrayMean)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrayLuminance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmartDecolor)->Unit(benchmark::kMillisecond)->UseRealTime();
// The stock main prints times only, so each conversion has to be compared with the memcpy row by
// hand.
BENCHMARK_MAIN();
