// Full runs of the in-place pixel and colour tools on a 6000 x 4000 float
// image, each against one memcpy of the image's pixels (288 MB).
#include "BenchSupport.h"
#include "tools/filters/ColorBalanceThread.h"
#include "tools/filters/ColorMixerThread.h"
#include "tools/filters/ColorTempThread.h"
#include "tools/filters/PixelMathThread.h"


namespace {
// These sizes make the shared image and are also passed to the ratio printout, so both describe
// the same pixel count.
constexpr int W = 6000, H = 4000;

TFImage &image() { return oibench::sharedPatternImage<W, H>(); }

// One full run through the worker: hand-over, run, done, join.
template <class Worker, class Params> void fullRun(benchmark::State &state, const Params &p)
{
    TFImage &img = image();
    for (auto _ : state) {
        // A new worker for each iteration, so its construction and shutdown are part of the
        // measured time.
        Worker w;
        // The target comes before the hand-over, so the worker has its image when the parameters
        // arrive.
        w.SetTarget(&img, nullptr, 0);
        w.HandOver(p, false);
        // Waiting here keeps the whole run inside the timed iteration; the worker is then shut
        // down before it goes out of scope.
        w.WaitIdle(-1);
        w.Shutdown(-1);
    }
}

void BM_MemcpyFloatImage(benchmark::State &state) { oibench::memcpyBitmap(state, image().FreeImageBitmap()); }

void BM_PixelMathAdd(benchmark::State &state) { fullRun<TPixelMathThread>(state, TPixelMathParams{pmAdd, 0.0f}); }
void BM_PixelMathSquareRoot(benchmark::State &state)
{
    fullRun<TPixelMathThread>(state, TPixelMathParams{pmSquareRoot, 0.0f});
}

// Sets one field for each of red, green and blue, to 12000, -6000 and 4000; the other fields keep
// their defaults. The table benchmark and the full run share these settings, so their times can be
// set against each other.
TColorBalanceParams balance()
{
    TColorBalanceParams p;
    p.SRed = 60 * 200;
    p.Green = -30 * 200;
    p.HBlue = 20 * 200;
    return p;
}
void BM_ColorBalanceTables(benchmark::State &state)
{
    // Declared outside the loop, so the same tables object is refilled each time and its
    // construction is not timed.
    TColorBalanceTables t;
    for (auto _ : state)
        BuildColorBalanceTables(balance(), t);
}
void BM_ColorBalanceFullRun(benchmark::State &state) { fullRun<TColorBalanceThread>(state, balance()); }

// Both mixer benchmarks use the same two weights and differ only in the flag, so the gap between
// their times is what the flag costs.
TColorMixerParams mixer(bool luminance)
{
    TColorMixerParams p;
    p.FColors[1] = 0.5f;
    p.FColors[6] = -0.25f;
    p.Luminosity = luminance;
    return p;
}
void BM_MixerPlain(benchmark::State &state) { fullRun<TColorMixerThread>(state, mixer(false)); }
void BM_MixerLuminance(benchmark::State &state) { fullRun<TColorMixerThread>(state, mixer(true)); }

// Same first two values as the other temperature benchmark; only the last one, 0 here and 1 there,
// differs, so the two times compare the methods alone.
void BM_TemperatureMethod0(benchmark::State &state)
{
    fullRun<TColorTempThread>(state, TColorTempParams{3500.0f, 100.0f, 0});
}
void BM_TemperatureMethod1(benchmark::State &state)
{
    fullRun<TColorTempThread>(state, TColorTempParams{3500.0f, 100.0f, 1});
}

} // namespace

BENCHMARK(BM_MemcpyFloatImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PixelMathAdd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PixelMathSquareRoot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorBalanceTables)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorBalanceFullRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixerPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixerLuminance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TemperatureMethod0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TemperatureMethod1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        // The strings repeat the names of the benchmark functions registered above, so renaming a
        // function means changing its string here too. A printed ratio of 4 would mean the run
        // took as long as four copies of the image.
        oibench::printRatiosToImageMemcpy(r, W, H,
                                          {"BM_PixelMathAdd", "BM_PixelMathSquareRoot", "BM_ColorBalanceTables",
                                           "BM_ColorBalanceFullRun", "BM_MixerPlain", "BM_MixerLuminance",
                                           "BM_TemperatureMethod0", "BM_TemperatureMethod1"});
    });
}
