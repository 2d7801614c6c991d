// Resize of a 6000 x 4000 image to 9000 x 6000, bilinear and bicubic, beside
// cv2.resize (INTER_LINEAR, INTER_CUBIC) on every core on the same pattern
// (bench/resize_opencv.py, run by this program: each repetition is one run of
// the script, its output allocated on every call as ours is), and beside one
// copy of the output's float pixels (the floor of any pass that writes the
// new image). The routines allocate their new image on every call, as the
// dialog does. After the table: ours / OpenCV, fastest and median
// repetition, with the core count and the load.
//
// bench/resize_compare_scipy.py times scipy.ndimage.map_coordinates(order=1)
// at the same source points and prints our bilinear time as a multiple of it.
#include "BenchSupport.h"
#include "tools/filters/Resize.h"

#include <thread>

namespace {

constexpr int W = 6000, H = 4000, NW = 9000, NH = 6000;

TFImage &source()
{
    static std::unique_ptr<TFImage> img = oibench::patternImage(W, H);
    return *img;
}

void BM_MemcpyOutput(benchmark::State &state)
{
    std::vector<float> a(size_t(NW) * NH * 3, 0.5f), b(a.size(), 1.0f);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
}

// The new black image alone: what every resize pays before it computes.
void BM_NewImageOutput(benchmark::State &state)
{
    for (auto _ : state) {
        TFImage out;
        if (!out.NewImage(NW, NH))
            state.SkipWithError("allocation failed");
        benchmark::DoNotOptimize(out.GetScanLine(0));
    }
}

void BM_ResizeBilinear(benchmark::State &state)
{
    const TFImage &src = source(); // made before the timing
    for (auto _ : state) {
        TFImage out;
        if (!ResizeBilinear(NW, NH, src, out))
            state.SkipWithError("allocation failed");
        benchmark::DoNotOptimize(out.GetScanLine(0));
    }
}

void BM_ResizeBicubic(benchmark::State &state)
{
    const TFImage &src = source();
    for (auto _ : state) {
        TFImage out;
        if (!ResizeBicubic(NW, NH, src, out))
            state.SkipWithError("allocation failed");
        benchmark::DoNotOptimize(out.GetScanLine(0));
    }
}

// cv2.resize through the script: the seconds of its timed calls become this
// run's iterations.
constexpr int kPeerCalls = 5;
void openCVResize(benchmark::State &state, const char *interpolation)
{
    const std::vector<double> t = oibench::peerSeconds(
        "resize_opencv.py", {QString::fromLatin1(interpolation), QString::number(W), QString::number(H),
                             QString::number(NW), QString::number(NH), QString::number(kPeerCalls),
                             QString::number(std::thread::hardware_concurrency())});
    if (t.size() != size_t(kPeerCalls))
        state.SkipWithError("bench/resize_opencv.py gave no times (python3-opencv missing?)");
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(t[i++]);
}

void BM_OpenCVResizeLinear(benchmark::State &state) { openCVResize(state, "linear"); }
void BM_OpenCVResizeCubic(benchmark::State &state) { openCVResize(state, "cubic"); }

} // namespace

BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NewImageOutput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeBilinear)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_OpenCVResizeLinear)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPeerCalls)->Repetitions(5);
BENCHMARK(BM_ResizeBicubic)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_OpenCVResizeCubic)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPeerCalls)->Repetitions(5);

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        oibench::printRatioMinMedian(r, "BM_ResizeBilinear", "BM_OpenCVResizeLinear",
                                     "bilinear / cv2.resize(INTER_LINEAR)");
        oibench::printRatioMinMedian(r, "BM_ResizeBicubic", "BM_OpenCVResizeCubic", "bicubic / cv2.resize(INTER_CUBIC)");
        oibench::printMachine();
        oibench::printRatio(r, "BM_ResizeBilinear", "BM_MemcpyOutput", "bilinear / one copy of the output");
        oibench::printRatio(r, "BM_ResizeBicubic", "BM_MemcpyOutput", "bicubic / one copy of the output");
        oibench::printRatio(r, "BM_NewImageOutput", "BM_MemcpyOutput", "new output image alone / one copy of the output");
    });
}
