// Resize of a 6000 x 4000 image to 9000 x 6000 (and of 512 x 512 and
// 1000 x 1000 by the same factor, where what a call costs besides its pixels
// shows), bilinear and bicubic, beside
// cv2.resize (INTER_LINEAR, INTER_CUBIC) on every core on the same pattern
// (bench/resize_opencv.py, run by this program: each repetition is one run of
// the script, its output allocated on every call as ours is), and beside one
// copy of the output's float pixels (the floor of any pass that writes the
// new image). The routines allocate their new image on every call, as the
// dialog does. After the table: ours / OpenCV at each size, fastest and
// median repetition, with the core count and the load.
//
// bench/resize_compare_scipy.py times scipy.ndimage.map_coordinates(order=1)
// at the same source points and prints our bilinear time as a multiple of it.
#include "BenchSupport.h"
#include "tools/filters/Resize.h"

#include <map>
#include <thread>

namespace {

constexpr int W = 6000, H = 4000, NW = 9000, NH = 6000;
// Source and output sizes of every resize timed: width, height, new width,
// new height.
constexpr int64_t kSizes[][4] = {{512, 512, 768, 768}, {1000, 1000, 1500, 1500}, {W, H, NW, NH}};

// The pattern at W x H, made once per size.
const TFImage &source(int W, int H)
{
    static std::map<std::pair<int, int>, std::unique_ptr<TFImage>> images;
    std::unique_ptr<TFImage> &img = images[{W, H}];
    if (!img)
        img = oibench::patternImage(W, H);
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
    const TFImage &src = source(int(state.range(0)), int(state.range(1))); // made before the timing
    const int nw = int(state.range(2)), nh = int(state.range(3));
    for (auto _ : state) {
        TFImage out;
        if (!ResizeBilinear(nw, nh, src, out))
            state.SkipWithError("allocation failed");
        benchmark::DoNotOptimize(out.GetScanLine(0));
    }
}

void BM_ResizeBicubic(benchmark::State &state)
{
    const TFImage &src = source(int(state.range(0)), int(state.range(1)));
    const int nw = int(state.range(2)), nh = int(state.range(3));
    for (auto _ : state) {
        TFImage out;
        if (!ResizeBicubic(nw, nh, src, out))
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
        "resize_opencv.py", {QString::fromLatin1(interpolation), QString::number(state.range(0)),
                             QString::number(state.range(1)), QString::number(state.range(2)),
                             QString::number(state.range(3)), QString::number(kPeerCalls),
                             QString::number(std::thread::hardware_concurrency())});
    if (t.size() != size_t(kPeerCalls))
        state.SkipWithError("bench/resize_opencv.py gave no times (python3-opencv missing?)");
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(t[i++]);
}

void BM_OpenCVResizeLinear(benchmark::State &state) { openCVResize(state, "linear"); }
void BM_OpenCVResizeCubic(benchmark::State &state) { openCVResize(state, "cubic"); }

BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NewImageOutput)->Unit(benchmark::kMillisecond)->UseRealTime();
void sizes(benchmark::internal::Benchmark *b)
{
    for (const auto &s : kSizes)
        b->Args({s[0], s[1], s[2], s[3]});
}

} // namespace

BENCHMARK(BM_ResizeBilinear)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_OpenCVResizeLinear)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPeerCalls)->Repetitions(5);
BENCHMARK(BM_ResizeBicubic)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_OpenCVResizeCubic)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPeerCalls)->Repetitions(5);

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        for (const auto &s : kSizes) {
            const std::string size = "/" + std::to_string(s[0]) + "/" + std::to_string(s[1]) + "/" +
                                     std::to_string(s[2]) + "/" + std::to_string(s[3]) + "/";
            const std::string label = " " + std::to_string(s[0]) + " x " + std::to_string(s[1]) + " -> " +
                                      std::to_string(s[2]) + " x " + std::to_string(s[3]);
            oibench::printRatioMinMedian(r, ("BM_ResizeBilinear" + size).c_str(),
                                         ("BM_OpenCVResizeLinear" + size).c_str(),
                                         "bilinear / cv2.resize(INTER_LINEAR)" + label);
            oibench::printRatioMinMedian(r, ("BM_ResizeBicubic" + size).c_str(), ("BM_OpenCVResizeCubic" + size).c_str(),
                                         "bicubic / cv2.resize(INTER_CUBIC)" + label);
        }
        oibench::printMachine();
        oibench::printRatio(r, "BM_ResizeBilinear/6000/4000/9000/6000/", "BM_MemcpyOutput", "bilinear / one copy of the output");
        oibench::printRatio(r, "BM_ResizeBicubic/6000/4000/9000/6000/", "BM_MemcpyOutput", "bicubic / one copy of the output");
        oibench::printRatio(r, "BM_NewImageOutput", "BM_MemcpyOutput", "new output image alone / one copy of the output");
    });
}
