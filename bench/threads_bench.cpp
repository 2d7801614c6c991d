// Every core against one thread on a small image: each tool that runs
// synchronously through its plain functions (and the in-place tools through
// their worker, as a user meets them) on a 256 x 256 picture, once on the
// whole pool and once with the pool held to one thread
// (tbb::global_control); the table after the runs gives all cores / one
// thread per tool, fastest and median of the repetitions. Above 1 the pool
// costs more than it brings.
//   threads_bench --benchmark_enable_random_interleaving=true
// (interleaving the repetitions keeps a changing load on a shared machine
// out of the ratios). OI_THREADS_BENCH_SIDE=<n> changes the side.
#include "BenchSupport.h"
#include "bench/MultiscaleRuns.h"
#include "core/DataContainerRGB.h"
#include "core/DataContainerYUV.h"
#include "core/FFTDataContainer.h"
#include "core/BlurDataContainer.h"
#include "core/PSFDataContainer.h"
#include "tools/deconvolution/CameraShakeDeconvolutionThread.h"
#include "tools/deconvolution/CameraShakeThread.h"
#include "tools/deconvolution/DeconvolutionThread.h"
#include "tools/deconvolution/NIDeconvolutionThread.h"
#include "tools/deconvolution/SDDeconvolutionThread.h"
#include "tools/filters/ArithmeticFilterThread.h"
#include "tools/filters/ColorBalanceThread.h"
#include "tools/filters/ColorMixerThread.h"
#include "tools/filters/ColorTempThread.h"
#include "tools/filters/ConvolutionFilterThread.h"
#include "tools/filters/ConvolutionKernels.h"
#include "tools/filters/Decolorize.h"
#include "tools/filters/DenoiseThread.h"
#include "tools/filters/LensCorrectionThread.h"
#include "tools/filters/NonLinearFilterThread.h"
#include "tools/filters/PixelMathThread.h"
#include "tools/filters/Resize.h"
#include "tools/filters/UnsharpMaskThread.h"
#include "tools/multiscale/EdgePreservingSmooth.h"
#include "tools/multiscale/KXMultiscaleThread.h"
#include "tools/multiscale/MicroContrastThread.h"
#include "tools/multiscale/SuperContrastThreadMS.h"
#include "tools/multiscale/ToneMapMSThread.h"
#include "tools/multiscale/ToneMapThread.h"
#include "tools/multiscale/WaveletSharpenThread.h"

#include <QTemporaryDir>
#include <tbb/global_control.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace oibench;

// Read once and then fixed, because the static pictures and work buffers are all sized by it. A
// value that is below 16 or not a number falls back to 256: "128" gives 128, while "8" and "abc"
// (atoi returns 0) give 256.
int side()
{
    static const int n = [] {
        const char *s = std::getenv("OI_THREADS_BENCH_SIDE");
        return s && std::atoi(s) >= 16 ? std::atoi(s) : 256;
    }();
    return n;
}

// The picture, as each kind of input, made once.
const TDataContainerRGB &rgbPicture()
{
    // Built on the first call and never deleted, so no destructor runs at exit. Callers get it
    // const: the runs change copies, and the resets copy from here.
    static TDataContainerRGB *d = [] {
        auto *c = new TDataContainerRGB(side(), side());
        fillPattern(*c);
        return c;
    }();
    return *d;
}

// Turns three separate colour planes into rows of interleaved floats: pixel x of a row lands at
// 3x, 3x + 1 and 3x + 2. To must already be allocated at From's size or larger, as nothing is
// checked here.
void toImage(const TDataContainerRGB &From, TFImage &To)
{
    const int w = From.Width();
    for (int y = 0; y < From.Height(); ++y) {
        float *row = To.GetScanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            row[3 * x] = From.RedDataPtr()[i];
            row[3 * x + 1] = From.GreenDataPtr()[i];
            row[3 * x + 2] = From.BlueDataPtr()[i];
        }
    }
}

// The same pixels as rgbPicture(), interleaved, so tools of either input kind work on one picture.
// Without the image no tool could run, hence the abort when the allocation fails.
const TFImage &imagePicture()
{
    static TFImage *img = [] {
        auto *i = new TFImage;
        if (!i->NewImage(side(), side()))
            std::abort();
        toImage(rgbPicture(), *i);
        return i;
    }();
    return *img;
}

// Copies row by row through GetScanLine, so it does not rely on the rows lying next to each other
// in memory. Both images must have the same size.
void copyImage(const TFImage &From, TFImage &To)
{
    for (int y = 0; y < From.Height(); ++y)
        std::memcpy(To.GetScanLine(y), From.GetScanLine(y), sizeof(float) * 3 * From.Width());
}

// One tool: Prepare (untimed) then Run (timed), both on the benchmark's
// thread; Run says whether the run finished.
struct TTool
{
    // Shown as the run's label and in the closing table; lookups go by the tool's index instead,
    // so a name need not be unique.
    std::string Name;
    // Called before every single run, not once per benchmark, so a tool that overwrites its input
    // starts from the same pixels each time.
    std::function<void()> Prepare;
    // False ends this tool's benchmark with an error.
    std::function<bool()> Run;
};

// The working copies the runs change.
TDataContainerRGB &rgbWork()
{
    // One buffer shared by all tools that take planes. Whatever the previous tool left in it stays
    // until resetRgb(), so a tool that reads it needs that as its Prepare.
    static TDataContainerRGB d(side(), side());
    return d;
}
// The interleaved counterpart of rgbWork(), under the same rule: resetImage() has to come before
// each run that reads it.
TFImage &imageWork()
{
    static TFImage *img = [] {
        auto *i = new TFImage;
        if (!i->NewImage(side(), side()))
            std::abort();
        return i;
    }();
    return *img;
}

void resetRgb() { copyPlanes(rgbPicture(), rgbWork()); }
void resetImage() { copyImage(imagePicture(), imageWork()); }

// A full run of an in-place tool through a fresh worker on the working image
// (with Prepare, the worker's once-only preparation first, timed as well).
template <class Worker, class Params> bool inPlaceRun(const Params &p, bool Prepare = false)
{
    // The worker is made, used and shut down inside the timed run, so its start and stop count on
    // both sides of the ratio. A tool's Prepare must have reset the working image first.
    Worker w;
    w.SetTarget(&imageWork(), nullptr, 0);
    if (Prepare) {
        // The wait lets the preparation end before the settings are handed over, so the two steps
        // are timed one after the other.
        w.StartPreparation();
        w.WaitIdle(-1);
    }
    w.HandOver(p, false);
    // The result is what this wait reports. It is kept before Shutdown, which therefore has no
    // influence on it.
    const bool done = w.WaitIdle(600000);
    w.Shutdown(-1);
    return done;
}

// One set of settings for all four deblur methods, so only the type differs between them. The 10
// iterations are the "10" in two of the tool names.
TDeconvolutionParameters deblur(TDeconvolutionType Type)
{
    TDeconvolutionParameters p;
    p.DeconvolutionType = Type;
    p.PSFType = PSF_GAUSSIAN;
    p.PSFCurveWidth = 3.0f;
    p.WienerK = 40.0f;
    p.Iterations = 10;
    p.DoDeRinging = true;
    return p;
}

// Builds the list on the first call and returns the same one afterwards; a non-empty list is the
// sign that it is built. A tool's position is its benchmark argument and its key in the closing
// table, so the order must not change while the program runs. The closures run long after this
// function has returned, so they may hold only copies and statics.
std::vector<TTool> &tools()
{
    static std::vector<TTool> list;
    if (!list.empty())
        return list;
    auto add = [](std::string name, std::function<void()> prepare, std::function<bool()> run) {
        list.push_back({std::move(name), std::move(prepare), std::move(run)});
    };

    // ---- deconvolution
    for (auto [name, type] : {std::pair{"deblur Wiener", Weiner}, std::pair{"deblur CLS", CLS},
                              std::pair{"deblur Lucy-Richardson 10", Lucy_Richardson},
                              std::pair{"deblur total variation 10", TVP}})
        add(name, resetRgb, [type = type] {
            // The closure keeps its own copy of the type, since the loop variable is gone by the
            // time the tool runs. The settings are built afresh for each run.
            TDeconvolutionParameters p = deblur(type);
            return DeconvolveImage(rgbWork(), p) == TDeconvolutionResult::Finished;
        });
    // Static, so that the lambdas can use it without capturing it and its construction stays out
    // of the timing. The next step refills the plane before each pair, which keeps the input the
    // same.
    static TFFTDataContainer pair(side(), side(), true);
    add(
        "transform pair (container)",
        [] {
            const size_t bytes = sizeof(float) * static_cast<size_t>(pair.ElementCount());
            std::memcpy(pair.ImageDataPtr(), rgbPicture().RedDataPtr(), bytes);
        },
        [] { return pair.ForwardFFT() == 0 && pair.InverseFFT() == 0; });
    // yuv holds the untouched input and yuvWork the copy that the runs change. Only the first
    // component carries the pattern; the other two are zero.
    static TDataContainerYUV yuv(side(), side()), yuvWork(side(), side());
    for (int y = 0; y < side(); ++y)
        for (int x = 0; x < side(); ++x)
            yuv.SetPixel(x, y, TYUV96Pixel{patternSample(x, y, 0), 0.0f, 0.0f});
    for (auto [name, type] : {std::pair{"sharpening Lucy-Richardson 10", TSDDeconvolutionType::Lucy_Richardson},
                              std::pair{"sharpening Van Cittert 10", TSDDeconvolutionType::Van_Cittert}})
        add(
            name,
            [] { std::memcpy(yuvWork.DataPtr(), yuv.DataPtr(), sizeof(TYUV96Pixel) * size_t(yuv.ElementCount())); },
            [type = type] {
                TSDDeconvolutionParameters p;
                p.DeconvolutionType = type;
                p.Interations = 10;
                p.PSFType = PSF_GAUSSIAN;
                p.PSFCurveWidth = 1.5f;
                p.DeconvolutionStrength = 1.0f;
                p.SuppressHalos = true;
                return DeconvolveLuminance(yuvWork, p) == TSDDeconvolutionResult::Finished;
            });
    add("smart deconvolution", resetImage, [] {
        TNIDeconvolutionParameters p;
        p.DeconvolutionType = TNIDeconvolutionType::Weighted_Derivative;
        p.PSFType = PSF_GAUSSIAN;
        p.PSFCurveWidth = 1.5f;
        p.Weight = 10.0f;
        return DeconvolveWeightedDerivative(imageWork(), p) == TNIDeconvolutionResult::Finished;
    });
    // The kernel is made once, here, so the two focus blur tools share it and their times leave
    // out its creation.
    static TPSFDataContainer focus(15, 15, true);
    focus.CreatePSF(PSF_OUTOFFOCUS, 3.0f, 0.0f, false);
    {
        namespace nb = CameraShakeDeconvolution;
        // The two methods read their effort from different fields: Iterations is set for the one,
        // RobustIterator for the other. Fields not set here keep their defaults.
        nb::TNonBlindParameters hyper, robust;
        hyper.DeconvolutionType = nb::TDeconvolutionType::DECON_HYPER_LAPLACIAN;
        hyper.Sharpness = 0.67f;
        hyper.Iterations = 6;
        robust.DeconvolutionType = nb::TDeconvolutionType::DECON_ROBUST;
        robust.Sharpness = 0.1f;
        robust.RobustIterator = 4;
        for (auto [name, p] :
             {std::pair{"focus blur hyper-Laplacian", hyper}, std::pair{"focus blur robust", robust}}) {
            // A smoothing setting of 10 becomes (101 - 10) * 20 = 1820. p is the loop's own copy,
            // which the closure then copies again.
            p.Smoothing = (101 - 10) * 20.0f;
            add(name, resetRgb,
                [p = p] { return nb::DeconvolveImage(rgbWork(), focus, p) == nb::TNonBlindResult::Finished; });
        }
    }
    // The estimation has an empty Prepare, so nothing refills this plane between its runs. It is
    // filled from channel 1 of the pattern.
    static TDataContainer grey(side(), side());
    for (int y = 0; y < side(); ++y)
        for (int x = 0; x < side(); ++x)
            grey.SetPixel(x, y, patternSample(x, y, 1));
    add("camera shake estimation 29", [] {}, [] {
        TShakeParameters p;
        p.BlurKernelSize = 29;
        p.Iterations = 3;
        p.Regularization = 40.0f;
        p.PreprocessingStrength = 100;
        TShakeKernel k;
        return EstimateBlurKernel(grey, p, k) == TShakeResult::Finished;
    });

    // ---- multiscale
    add("multiscale contrast", resetRgb, [] {
        TKXMultiscaleParameters p;
        p.Task = TWaveletTask::KXMT_DO_PROCESSING;
        p.Preview = false;
        TProcessingType &t = p.ProcessingType;
        t.D1S = t.D2S = t.D3S = 40;
        t.D1M = t.D2M = t.D3M = 60;
        t.D1H = t.D2H = t.D3H = 30;
        // The layers are local, so allocating and freeing them is part of the timed run. The
        // processing step needs them filled, and && skips it if the first step did not finish.
        TMultiscaleLayers layers;
        return CalculateWavelets(rgbWork(), layers) == TMultiscaleResult::Finished &&
               DoProcessing(layers, rgbWork(), p) == TMultiscaleResult::Finished;
    });
    add("multiscale sharpen", resetRgb, [] { return sharpenFullRun(rgbWork()); });
    add("shadows and highlights", resetRgb, [] { return shadowsFullRun(rgbWork()); });
    add("super contrast", resetRgb, [] {
        TSuperContrastSettings s;
        s.ContrastMidtones = 40.0f;
        s.Detail1 = 50.0f;
        s.Edge1 = 30.0f;
        TSuperContrastLayers layers;
        // rgbWork() is passed as source and as destination: the result overwrites the input, which
        // resetRgb restores before the next run.
        return CalculateSuperContrastLayers(rgbWork(), 50.0f, 20.0f, layers) &&
               SuperContrastProcessing(rgbWork(), layers, s, rgbWork());
    });
    add("multiscale tone mapping", resetRgb, [] {
        // The statistics are taken from an interleaved image, so the planes are converted inside
        // the timed run. That loop uses one thread in both settings, which pulls the ratio towards
        // 1.
        TFImage img;
        if (!img.NewImage(side(), side()))
            return false;
        toImage(rgbWork(), img);
        const TToneMapStatistics stats = CalculateToneMapStatistics(img);
        TToneMapBase base;
        TToneMapSettings s;
        s.Exposure = 200.0f;
        return CalculateToneMapBase(rgbWork(), stats.MinPosLum, base) &&
               ToneMapProcessing(rgbWork(), base, stats, s, rgbWork());
    });
    add("edge-preserving smoother", resetRgb, [] {
        // The smoother gets a single plane, copied from green within the timed run, so the copy
        // counts in both settings.
        TDataContainer plane(side(), side());
        std::memcpy(plane.ImageDataPtr(), rgbWork().GreenDataPtr(), sizeof(float) * size_t(plane.ElementCount()));
        return EdgePreservingSmooth(plane, 0.3f, 5.12f, 3, 0.5f);
    });
    add("wavelet layers", [] {}, [] {
        TWaveletPlanes planes;
        return CalculateWaveletLayers(imagePicture(), planes, [](int) {});
    });
    {
        TWaveletSharpenParams w;
        // The settings are captured by value because this block ends before any run. The true
        // passed to inPlaceRun adds the worker's preparation to the time.
        w.Sharpening = {40, 30, 20, 0, 0};
        w.SuppressHalos = true;
        add("wavelet sharpen (worker)", resetImage, [w] { return inPlaceRun<TWaveletSharpenThread>(w, true); });
    }
    {
        TToneMapParams p;
        p.Intensity = -2.0f;
        p.Light = 0.2f;
        add("simple tone mapping (worker)", resetImage, [p] { return inPlaceRun<TToneMapThread>(p, true); });
    }
    add("micro contrast (worker)", resetImage,
        [] { return inPlaceRun<TMicroContrastThread>(TMicroContrastParams{60}); });

    // ---- filters
    add("DCT denoise P 8", resetImage, [] {
        TDCTDenoiseParameters p;
        p.Preview = false;
        p.Sigma = p.ChromaSigma = 0.1f;
        return DenoiseImage(imageWork(), p) == TDCTDenoiseResult::Finished;
    });
    add("DCT denoise preview P 8", [] {}, [] {
        // Created during the first run and reused by the later ones, so its allocation is not paid
        // on each call. The preview area below covers the whole picture.
        static oi::Bitmap24Ptr bitmap = oi::Bitmap24::create(side(), side());
        TDCTDenoiseParameters p;
        p.Sigma = p.ChromaSigma = 0.1f;
        p.PreviewArea = TRect{0, 0, side(), side()};
        return DenoisePreview(imagePicture(), p, *bitmap) == TDCTDenoiseResult::Finished;
    });
    add("unsharp mask blur r 3", [] {}, [] {
        static TDataContainerYUV original(side(), side());
        static TBlurDataContainer blurred(side(), side());
        UnsharpMaskBlur(original, blurred, 3);
        return true;
    });
    add("median 5 x 5 (worker)", resetImage,
        [] { return inPlaceRun<TArithmeticFilterThread>(TArithmeticFilterParams{5, AF_MEDIAN}); });
    add("mean 5 x 5 (worker)", resetImage,
        [] { return inPlaceRun<TArithmeticFilterThread>(TArithmeticFilterParams{5, AF_MEAN}); });
    add("convolution 5 x 5 (worker)", resetImage,
        [] { return inPlaceRun<TConvolutionFilterThread>(TConvolutionFilterParams{ConvolutionPreset(3)}); });
    add("adaptive 7 x 7 (worker)", resetImage,
        [] { return inPlaceRun<TNonLinearFilterThread>(TNonLinearFilterParams{7, 0.2f}); });
    add("lens correction (worker)", resetImage,
        [] { return inPlaceRun<TLensCorrectionThread>(TLensCorrectionParams{1.5f, 1.1f, 1, 0.0f}); });
    add("pixel math square root (worker)", resetImage,
        [] { return inPlaceRun<TPixelMathThread>(TPixelMathParams{pmSquareRoot, 0.0f}); });
    add("resize bicubic x 2", [] {}, [] {
        // A new image for each run, so its allocation is timed. At the default side the output is
        // 512 x 512, four times the input's pixels.
        TFImage out;
        return ResizeBicubic(2 * side(), 2 * side(), imagePicture(), out);
    });
    add("resize bilinear x 1/2", [] {}, [] {
        TFImage out;
        // Integer division: an odd side rounds down, 257 giving 128.
        return ResizeBilinear(side() / 2, side() / 2, imagePicture(), out);
    });
    add("grey by luminance", resetImage, [] {
        ConvertToGrayLuminance(imageWork());
        return true;
    });

    // ---- colour
    {
        TColorBalanceParams p;
        p.SRed = 60 * 200;
        p.Green = -30 * 200;
        p.HBlue = 20 * 200;
        add("colour balance (worker)", resetImage, [p] { return inPlaceRun<TColorBalanceThread>(p); });
    }
    {
        TColorMixerParams p;
        p.FColors[1] = 0.5f;
        p.FColors[6] = -0.25f;
        p.Luminosity = true;
        add("channel mixer (worker)", resetImage, [p] { return inPlaceRun<TColorMixerThread>(p); });
    }
    add("colour temperature (worker)", resetImage,
        [] { return inPlaceRun<TColorTempThread>(TColorTempParams{3500.0f, 100.0f, 1}); });
    return list;
}

// Args: the tool's index, then 1 (one thread) or 0 (every core).
void BM_Tool(benchmark::State &state)
{
    // The reference stays valid because the list no longer grows once main has made the first call
    // to tools(), which also keeps the building of the inputs out of every run.
    const TTool &tool = tools()[size_t(state.range(0))];
    // The limit holds for as long as this object lives and applies to the whole process, so it
    // also reaches tools that compute on a worker's own thread. It ends when the function returns,
    // which gives the next benchmark the full pool again. A pointer is used because the limit must
    // not exist at all in the every-core case.
    std::unique_ptr<tbb::global_control> limit;
    if (state.range(1) == 1)
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
    for (auto _ : state) {
        state.PauseTiming();
        tool.Prepare();
        state.ResumeTiming();
        if (!tool.Run()) {
            state.SkipWithError("the run failed");
            // After SkipWithError the loop has to be left by hand; otherwise the rest of the body
            // would still run.
            break;
        }
    }
    state.SetLabel(tool.Name);
}

// Builds the start of the name Google Benchmark gives a run: tool 3 on one thread is
// "BM_Tool/3/1/". The library appends the minimum time, repetitions and clock after the arguments,
// hence the closing slash. It must match the order of Args in main.
std::string runName(size_t tool, int oneThread)
{
    return "BM_Tool/" + std::to_string(tool) + "/" + std::to_string(oneThread) + "/";
}

} // namespace

int main(int argc, char **argv)
{
    // The FFT containers read the settings file: keep the user's out of it.
    QTemporaryDir config;
    // Has to come before the first call to tools(), which constructs an FFT container. The
    // temporary folder lives until main returns, so the path stays valid for every run.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    FreeImage_Initialise(FALSE);
    // The first tools() call, here, builds all inputs before anything is timed. Each tool is
    // registered twice, with one thread and then with every core; 7 repetitions give the closing
    // table a fastest and a median time.
    for (size_t i = 0; i < tools().size(); ++i)
        for (int one : {1, 0})
            benchmark::RegisterBenchmark("BM_Tool", BM_Tool)
                ->Args({int64_t(i), one})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.05)
                ->Repetitions(7);
    // Takes the --benchmark_ options out of the arguments, so it must come before the runs for a
    // filter or interleaving to have effect.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nEvery core / one thread at %d x %d (above 1: slower on every core):\n", side(), side());
    for (size_t i = 0; i < tools().size(); ++i) {
        const std::string all = runName(i, 0), one = runName(i, 1);
        // a and ma are every core's times, b and mb those of one thread. With 1.2 ms against 3.0
        // ms the table shows 1.2 / 3.0 = 0.40, so the pool pays; 3.0 against 1.2 shows 2.50.
        const double a = reporter.of(all.c_str()), b = reporter.of(one.c_str());
        const double ma = reporter.median(all.c_str()), mb = reporter.median(one.c_str());
        // A tool is listed only when both of its runs have times above zero, which also keeps the
        // divisions below valid. A run left out by a filter therefore drops its tool's line.
        if (a > 0 && b > 0 && ma > 0 && mb > 0)
            std::printf("  %-34s %6.2f min, %6.2f median   (one thread %.2f ms)\n", tools()[i].Name.c_str(), a / b,
                        ma / mb, mb);
    }
    printMachine();
    benchmark::Shutdown();
    FreeImage_DeInitialise();
    return 0;
}
