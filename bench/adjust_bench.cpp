// The adjustment preview of a 6000 x 4000 float image into its display bitmap,
// run by the real worker (tables, rows under the bitmap's lock, messages), in
// three cases, against one memcpy of the float pixels. The table build is
// timed apart, and the peak resident memory the previews add above the image
// and its bitmaps is reported (it should be the worker's tables alone).
#include "BenchSupport.h"
#include "core/FImage.h"
#include "ui/adjust/AdjustTables.h"
#include "ui/adjust/ProcessingThread.h"
#include <sys/resource.h>

namespace {

constexpr int W = 6000, H = 4000;

TFImage &image()
{
    static std::unique_ptr<TFImage> img = oibench::patternImage(W, H);
    return *img;
}

oi::Bitmap24Ptr &display()
{
    static oi::Bitmap24Ptr bmp = [] {
        auto b = oi::Bitmap24::create(W, H);
        b->fill(1, 2, 3); // touched: no page faults inside the runs
        return b;
    }();
    return bmp;
}

long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

enum Case { AllOff = 0, LightAndLevels = 1, Everything = 2 };

TAdjustParameters paramsFor(Case c)
{
    TAdjustParameters p;
    p.DataSouce = &image();
    p.Gamma = 1.0f;
    p.Value = 1.0f;
    p.Saturation = 1.0f;
    if (c >= LightAndLevels) {
        p.DoBriCon = true;
        p.Brightness = 20;
        p.Contrast = 30;
        p.Exposure = -0.02f;
        p.Gamma = 1.2f;
        p.DoLevels = true;
        p.LevelProcessChannel = LC_INTENSITY;
        p.Levels = TLevels{0, 65535, 0, 65535, 0, 65535, 3000, 60000};
        p.Midtones = 0.45f;
    }
    if (c == Everything) {
        p.DoContrast = true;
        p.ContrastM = 4.0f;
        p.DoTone = true;
        p.Shadows = 20.0f;
        p.Lights = -0.1f;
        p.DoColors = true;
        p.Hue = 15;
        p.Saturation = 1.3f;
        p.ColorTemp = 800;
        p.Tint = -200;
        p.AutoColor = true;
        for (int n = 0; n < 256; ++n)
            for (int ch = 0; ch < 3; ++ch)
                p.StatistcsBins[n][ch] = float(W) * H / 256.0f;
    }
    return p;
}

void BM_MemcpyFloatImage(benchmark::State &state)
{
    oibench::memcpyBitmap(state, image().FreeImageBitmap());
}

long g_baseKiB = 0;

void BM_Preview(benchmark::State &state)
{
    image();
    display();
    if (!g_baseKiB)
        g_baseKiB = peakKiB(); // image and bitmap in place, no worker yet
    TProcessingThread worker;
    worker.SetBitmaps(display(), display());
    const TAdjustParameters p = paramsFor(Case(state.range(0)));
    for (auto _ : state) {
        worker.SetParameters(p);
        worker.Start();
        worker.WaitIdle(-1);
    }
    worker.Shutdown(-1);
    state.counters["peak_above_image_MiB"] = double(peakKiB() - g_baseKiB) / 1024.0;
}

void BM_BuildTables(benchmark::State &state)
{
    TAdjustTables t;
    const TAdjustParameters p = paramsFor(Case(state.range(0)));
    for (auto _ : state) {
        BuildLookupTables(p, int64_t(W) * H, t);
        if (ColorStageApplies(p))
            BuildColorMatrix(p.Hue, p.Saturation, p.Value, t);
        benchmark::ClobberMemory();
    }
}

} // namespace

// The previews first: their peak memory is measured before the memcpy
// baseline allocates its own copy of the image.
BENCHMARK(BM_Preview)->Arg(AllOff)->Arg(LightAndLevels)->Arg(Everything)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFloatImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildTables)->Arg(AllOff)->Arg(LightAndLevels)->Arg(Everything)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        const char *names[] = {"all groups off", "Light and Levels", "everything"};
        for (int c = 0; c < 3; ++c)
            oibench::printRatio(r, ("BM_Preview/" + std::to_string(c)).c_str(), "BM_MemcpyFloatImage",
                                std::string("preview, ") + names[c] + " / memcpy of the float image");
    });
}
