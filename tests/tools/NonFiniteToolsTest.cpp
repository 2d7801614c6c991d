// One bad pixel in a float file must affect a tool's result exactly as a
// black or white pixel there would: every tool of the Enhance, Process and
// Image menus, run on a float FITS and a float TIFF holding NaN and
// infinities as they open, gives bit for bit what it gives on the same
// picture with those values typed in as 0 and 1, and no value that is not a
// finite number.
#include "common/FloatFiles.h"
#include "common/ImageFill.h"
#include "common/TestSupport.h"
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "core/DataContainerYUV.h"
#include "core/FImage.h"
#include "platform/Bitmap24.h"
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
#include "tools/filters/LRGBCombineForm.h"
#include "tools/filters/LensCorrectionThread.h"
#include "tools/filters/NonLinearFilterThread.h"
#include "tools/filters/PixelMathThread.h"
#include "tools/filters/RGBCombineForm.h"
#include "tools/filters/Resize.h"
#include "tools/filters/UnsharpMaskThread.h"
#include "tools/multiscale/KXMultiscaleThread.h"
#include "tools/multiscale/MicroContrastThread.h"
#include "tools/multiscale/MultiscaleSharpenThread.h"
#include "tools/multiscale/ShadowsThread.h"
#include "tools/multiscale/SuperContrastThreadMS.h"
#include "tools/multiscale/ToneMapMSThread.h"
#include "tools/multiscale/ToneMapThread.h"
#include "tools/multiscale/WaveletSharpenThread.h"
#include "ui/MainWindowFixture.h"
#include "widgets/NumEdit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace oitest;

namespace {

// Writes one small photo section to disk twice, once with NaN and infinities in chosen pixels and
// once with numbers in their place, then runs a table of tools on both files and compares the
// results bit by bit. Each table entry is a closure that opens the file it is given and leaves its
// result in the image it is given, so tools driven through workers, containers, plain functions or
// dialogs share one loop. Each call opens the file afresh, so no tool sees the output of another.
// A separate test checks automatic frame alignment on noise frames with known shifts and one NaN
// pixel.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Size of the test picture. The files are written with it, and the unsharp mask worker and the
// resize entry use it directly instead of asking the image, so the files and those entries must
// keep agreeing on it.
constexpr int W = 96, H = 64;

// A section of a sample photo, values v / 255; a FITS file keeps the red.
PixelAt photo()
{
    // The returned closure outlives this function and gets copied into other closures, so the
    // image is held by a shared pointer: copies share one decoded picture, which lives as long as
    // the last of them.
    auto img = std::make_shared<QImage>(testData(QStringLiteral("coffee.png")));
    return [img](int x, int y) {
        // Takes every second pixel from (100, 80) on. With a 96 by 64 picture the last one read is
        // (100 + 2 * 95, 80 + 2 * 63) = (290, 206), so the sample must be at least 291 by 207
        // pixels.
        const QRgb c = img->pixel(100 + 2 * x, 80 + 2 * y);
        return TRGB96Pixel{qRed(c) / 255.0f, qGreen(c) / 255.0f, qBlue(c) / 255.0f};
    };
}

// The photo with a NaN pixel at a corner and inside, a NaN in one channel,
// a +Inf pixel, a +Inf in one channel and a -Inf pixel.
PixelAt withOddValues(const PixelAt &pixel)
{
    // The wrapped picture is captured by value, so the closure stays valid after the caller's own
    // copy is gone. Pixels outside the six chosen positions pass through unchanged, which leaves
    // enough ordinary picture for a tool to work on.
    return [pixel](int x, int y) {
        TRGB96Pixel p = pixel(x, y);
        if ((x == 0 && y == 0) || (x == 40 && y == 30))
            p = {kNaN, kNaN, kNaN};
        else if (x == 41 && y == 30)
            p.Red = kNaN;
        else if (x == 20 && y == 10)
            p = {kInf, kInf, kInf};
        else if (x == 60 && y == 12)
            p.Green = kInf;
        else if (x == 70 && y == 50)
            p = {-kInf, -kInf, -kInf};
        // The whole NaN pixel at (40, 30) and the one with only a red NaN at (41, 30) are
        // neighbours, so a filter window can meet both at once. A single-channel FITS file, which
        // keeps the red, stores the latter as a plain NaN and shows nothing odd at (60, 12), where
        // only green is infinite.
        return p;
    };
}

// Needed beside the bit comparison: if both runs ended in the same NaN pattern, their bits would
// be equal and only this check would notice. It answers true for an image without pixels, so the
// caller asserts HasPixels first.
bool allFinite(const TFImage &img)
{
    for (int y = 0; y < img.Height(); ++y) {
        // A row is read as 3 * Width consecutive floats, one for each channel of each pixel, so a
        // bad value in a single channel is found too. For the test picture that is 288 floats a
        // row.
        const float *row = img.GetScanLine(y);
        for (int i = 0; i < 3 * img.Width(); ++i)
            if (!std::isfinite(row[i]))
                return false;
    }
    return true;
}

// Every float of the image as its bits, so that even NaNs compare.
std::vector<uint32_t> bitsOf(const TFImage &img)
{
    // Collects rows from top to bottom without recording width or height. Images with different
    // pixel counts give vectors of different length and so compare unequal, while 96 by 64 and 64
    // by 96 give the same length.
    std::vector<uint32_t> out;
    for (int y = 0; y < img.Height(); ++y) {
        const float *row = img.GetScanLine(y);
        for (int i = 0; i < 3 * img.Width(); ++i) {
            uint32_t b;
            // Copying the bytes is the defined way to read a float as an integer; a pointer cast
            // would break the aliasing rules. Comparing bits is also stricter than comparing
            // floats, as 0.0 and -0.0 count as different.
            std::memcpy(&b, &row[i], 4);
            out.push_back(b);
        }
    }
    return out;
}

// ---- The tools: each runs on the image (opened from File) and leaves its
// result in it. A tool with no working default (iterations 0, gains 0) gets
// a setting that makes it work on every pixel.

using Run = std::function<void(const QString &File, TFImage &Image)>;

// A fatal assertion returns only from the function it stands in, so callers wrap this one in
// ASSERT_NO_FATAL_FAILURE. Without that a tool would carry on with an image that did not open.
void open(const QString &file, TFImage &img)
{
    ASSERT_EQ(img.OpenFileNoDisplay(file), 0);
}

// An in-place tool's full run through its worker.
template <class Worker, class Params, class... Args>
Run inPlace(Params p, Args... args)
{
    // Settings and constructor arguments are captured by value because the closure runs long after
    // the table entry was built, and runs twice: once for each file, with a fresh worker each
    // time.
    return [=](const QString &file, TFImage &img) {
        ASSERT_NO_FATAL_FAILURE(open(file, img));
        Worker w(args...);
        // The target has to be set before the settings are handed over, since the work is done on
        // that image. The bitmap is created to the size of the opened image.
        w.SetTarget(&img, oi::Bitmap24::create(img.Width(), img.Height()), 0);
        ASSERT_TRUE(w.HandOver(p, false));
        // The worker runs beside this thread, so the result may be read only once it is idle. The
        // limit of 60000 turns a worker that hangs into a failed assertion instead of a test that
        // does not end.
        ASSERT_TRUE(waitUntil([&] { return w.Idle(); }, 60000));
        w.Shutdown(-1);
    };
}

// A tool over an RGB container of the image.
Run onContainer(const std::function<void(TDataContainerRGB &)> &tool)
{
    return [tool](const QString &file, TFImage &img) {
        ASSERT_NO_FATAL_FAILURE(open(file, img));
        // The container takes its size from the opened image and the result is copied back into
        // that same image, so this wrapper suits tools that keep the picture's size.
        TDataContainerRGB c(img.Width(), img.Height());
        ASSERT_EQ(c.CopyFromImage(img), 0);
        ASSERT_NO_FATAL_FAILURE(tool(c));
        ASSERT_EQ(c.CopyToImage(img), 0);
    };
}

// A tool on the image itself.
Run onImage(const std::function<void(TFImage &)> &tool)
{
    return [tool](const QString &file, TFImage &img) {
        ASSERT_NO_FATAL_FAILURE(open(file, img));
        ASSERT_NO_FATAL_FAILURE(tool(img));
    };
}

// A combination dialog with every frame from the file, OK pressed; the
// main window's new image is the result.
template <class Dialog, class Frame>
Run combination(std::initializer_list<Frame> frames)
{
    // The array behind an initializer_list is gone once the full expression that built the table
    // entry ends, so the frames are copied into a vector the closure can own.
    const std::vector<Frame> all(frames);
    return [all](const QString &file, TFImage &img) {
        // Main window and dialog are created anew for each run, so no frame or result of the first
        // file can reach the second.
        ProgramWindows w;
        Dialog dlg;
        // The dialog must know the main window's container before OK is clicked, because the
        // result is fetched from that container afterwards.
        dlg.ImageContainer = w.main->ImageContainer;
        dlg.show();
        for (Frame f : all)
            dlg.OpenFrame(f, file);
        dlg.btnOK->click();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join(QLatin1Char('\n')).toStdString();
        // Takes the result out of the main window while it still exists; the windows are destroyed
        // when the closure returns.
        img.AdoptImage(*w.main->ImageContainer);
    };
}

// The non-blind deconvolution of the camera-shake and focus-blur tools.
void nonBlind(TDataContainerRGB &c, const TDataContainer &kernel)
{
    // Both callers use the default parameters, so the two entries differ only in the kernel they
    // bring.
    CameraShakeDeconvolution::TNonBlindParameters p;
    ASSERT_EQ(CameraShakeDeconvolution::DeconvolveImage(c, kernel, p),
              CameraShakeDeconvolution::TNonBlindResult::Finished);
}

struct Tool
{
    const char *Name;
    Run Apply;
    // Neutral settings, one file in every frame, a grey picture: the
    // result may be the picture itself.
    bool MayKeepThePicture = false;
};

std::vector<Tool> tools()
{
    using namespace oi::inplace;
    // Each entry is built here but opens its file only when applied. Settings that need more than
    // an initializer list come from a lambda called on the spot, so the worker wrapper receives a
    // finished value.
    return {
        // ---- Enhance
        {"Deconvolution", onContainer([](TDataContainerRGB &c) {
             TDeconvolutionParameters p;
             ASSERT_EQ(DeconvolveImage(c, p), TDeconvolutionResult::Finished);
         })},
        {"Deconvolution (Lucy-Richardson)", onContainer([](TDataContainerRGB &c) {
             TDeconvolutionParameters p;
             p.DeconvolutionType = static_cast<TDeconvolutionType>(0);
             ASSERT_EQ(DeconvolveImage(c, p), TDeconvolutionResult::Finished);
         })},
        {"Deconvolution for Sharpening", [](const QString &file, TFImage &img) {
             ASSERT_NO_FATAL_FAILURE(open(file, img));
             TDataContainerYUV d(img.Width(), img.Height());
             // The corners given are the first and last pixel, here (0, 0) and (95, 63), hence the
             // minus one. The same rectangle is used to write the result back.
             ASSERT_EQ(d.CopyAndConvertFromImage(img, 0, 0, img.Width() - 1, img.Height() - 1), 0);
             TSDDeconvolutionParameters p;
             p.Interations = 5;
             p.PSFCurveWidth = 1.5f;
             p.DeconvolutionStrength = 1.0f;
             ASSERT_EQ(DeconvolveLuminance(d, p), TSDDeconvolutionResult::Finished);
             ASSERT_EQ(d.CopyAndConvertToImage(img, 0, 0, img.Width() - 1, img.Height() - 1), 0);
         }},
        {"Smart Deconvolution", onImage([](TFImage &img) {
             TNIDeconvolutionParameters p;
             p.DeconvolutionType = TNIDeconvolutionType::Weighted_Derivative;
             p.PSFCurveWidth = 2.0f;
             p.Weight = 10.0f;
             ASSERT_EQ(DeconvolveWeightedDerivative(img, p), TNIDeconvolutionResult::Finished);
         })},
        {"Remove Camera Shake", onContainer([](TDataContainerRGB &c) {
             TDataContainer grey(c.Width(), c.Height());
             // The kernel is estimated from the green channel alone and then applied to the whole
             // container. An odd value in green can therefore reach the result by two ways:
             // through the estimated kernel and through the deconvolution itself.
             for (int y = 0; y < c.Height(); ++y)
                 for (int x = 0; x < c.Width(); ++x)
                     grey.SetPixel(x, y, c.GetPixel(x, y).Green);
             TShakeParameters p;
             p.BlurKernelSize = 15;
             TShakeKernel k;
             ASSERT_EQ(EstimateBlurKernel(grey, p, k), TShakeResult::Finished);
             // The size comes from the estimated kernel and not from the requested 15, so the copy
             // stays within bounds whatever size the estimate has.
             TDataContainer kernel(k.Width, k.Height);
             for (int v = 0; v < k.Height; ++v)
                 for (int u = 0; u < k.Width; ++u)
                     kernel.SetPixel(u, v, k.at(u, v));
             ASSERT_NO_FATAL_FAILURE(nonBlind(c, kernel));
         })},
        {"Remove Focus Blur", onContainer([](TDataContainerRGB &c) {
             // A disc of radius 2, summing to 1.
             TDataContainer kernel(5, 5);
             int n = 0;
             // Counts the cells of the disc first, as the weight depends on the total. The rows
             // hold 1, 3, 5, 3 and 1 cells, so n is 13 and each cell gets 1 / 13, about 0.077,
             // which keeps the overall brightness.
             for (int v = 0; v < 5; ++v)
                 for (int u = 0; u < 5; ++u)
                     n += (u - 2) * (u - 2) + (v - 2) * (v - 2) <= 4;
             for (int v = 0; v < 5; ++v)
                 for (int u = 0; u < 5; ++u)
                     kernel.SetPixel(u, v, (u - 2) * (u - 2) + (v - 2) * (v - 2) <= 4 ? 1.0f / n : 0.0f);
             ASSERT_NO_FATAL_FAILURE(nonBlind(c, kernel));
         })},
        {"Multiscale Sharpen", onContainer([](TDataContainerRGB &c) {
             // The layers are computed from the container before processing, which then gets the
             // same container as input and as output. The layers must be complete by then, since
             // the picture they came from is overwritten.
             TSharpenLayers layers;
             ASSERT_EQ(CalculateWavelets(c, TMSSFilter::MSS_GAUSSIAN, layers), TSharpenResult::Finished);
             TMSSSettings s; // the neutral weights
             ASSERT_EQ(DoProcessing(layers, c, c, s, true), TSharpenResult::Finished);
         }),
         true},
        {"Wavelet Sharpen", inPlace<TWaveletSharpenThread>(TWaveletSharpenParams{{40, 30, 20, 10, 5}, false})},
        {"Unsharp Mask", inPlace<TUnsharpMaskThread>(TUnsharpMaskParams{3, 1.0f, 0.0f, 1}, W, H)},
        {"Multiscale Contrast", onContainer([](TDataContainerRGB &c) {
             TMultiscaleLayers layers;
             ASSERT_EQ(CalculateWavelets(c, layers), TMultiscaleResult::Finished);
             TKXMultiscaleParameters p;
             p.Task = TWaveletTask::KXMT_DO_PROCESSING;
             p.Preview = false;
             p.ProcessingType.D1S = p.ProcessingType.D2M = p.ProcessingType.D3H = 50;
             ASSERT_EQ(DoProcessing(layers, c, p), TMultiscaleResult::Finished);
         })},
        {"Super Contrast", onContainer([](TDataContainerRGB &c) {
             TSuperContrastLayers layers;
             ASSERT_TRUE(CalculateSuperContrastLayers(c, 50.0f, 20.0f, layers));
             TSuperContrastSettings s;
             s.ContrastMidtones = 30;
             s.Detail1 = 50;
             s.Edge1 = 50;
             ASSERT_TRUE(SuperContrastProcessing(c, layers, s, c));
         })},
        {"Micro Contrast", inPlace<TMicroContrastThread>(TMicroContrastParams{50.0f})},
        {"Shadows and Highlights", onContainer([](TDataContainerRGB &c) {
             // The blurred planes have to be made from the untouched picture, because the pass
             // that follows is handed the container both to read and to write.
             TShadowsPlanes planes;
             ASSERT_EQ(BlurChannels(c, 1, planes), TShadowsResult::Finished);
             TShadowsSettings s;
             s.Shadows = 50;
             s.Highlights = 50;
             ASSERT_EQ(ShadowsPass(planes, c, c, s, true), TShadowsResult::Finished);
         })},
        {"Color Balance", inPlace<TColorBalanceThread>([] {
             TColorBalanceParams p;
             p.SRed = 20000;
             p.HBlue = -8000;
             return p;
         }())},
        {"Channel Mixer", inPlace<TColorMixerThread>([] {
             TColorMixerParams p;
             p.Luminosity = true;
             p.FColors[1] = 0.5f;
             return p;
         }())},
        {"Color Temperature", inPlace<TColorTempThread>(TColorTempParams{3500.0f, 100.0f, 0})},
        {"Lens Correction", inPlace<TLensCorrectionThread>(TLensCorrectionParams{1.0f, 1.0f, 1, 0.0f})},
        {"Denoise", onImage([](TFImage &img) {
             TDCTDenoiseParameters p;
             p.Preview = false;
             ASSERT_EQ(DenoiseImage(img, p), TDCTDenoiseResult::Finished);
         })},
        {"Adaptive Filter", inPlace<TNonLinearFilterThread>(TNonLinearFilterParams{})},
        {"Convolution Filters", inPlace<TConvolutionFilterThread>(TConvolutionFilterParams{ConvolutionPreset(1)})},
        {"Arithmetic Filters (mean)", inPlace<TArithmeticFilterThread>(TArithmeticFilterParams{})},
        {"Arithmetic Filters (median)", inPlace<TArithmeticFilterThread>(TArithmeticFilterParams{5, AF_MEDIAN})},
        {"Tone Mapping (Simple)", inPlace<TToneMapThread>(TToneMapParams{})},
        {"Tone Mapping (Advanced)", [](const QString &file, TFImage &img) {
             ASSERT_NO_FATAL_FAILURE(open(file, img));
             // The statistics are taken from the whole opened image and used twice: the smallest
             // positive luminance goes into the base, and the full set into the processing. One
             // odd pixel that slipped into them could therefore shift the result far away from its
             // own position.
             const TToneMapStatistics stats = CalculateToneMapStatistics(img);
             TDataContainerRGB c(img.Width(), img.Height());
             ASSERT_EQ(c.CopyFromImage(img), 0);
             TToneMapBase base;
             ASSERT_TRUE(CalculateToneMapBase(c, stats.MinPosLum, base));
             ASSERT_TRUE(ToneMapProcessing(c, base, stats, TToneMapSettings{}, c));
             ASSERT_EQ(c.CopyToImage(img), 0);
         }},
        {"Pixel Math", inPlace<TPixelMathThread>(TPixelMathParams{pmAdd, 0.1f})},
        // ---- Process
        {"RGB Combine", combination<TfrmRGBCombine>(
                            {TfrmRGBCombine::chRed, TfrmRGBCombine::chGreen, TfrmRGBCombine::chBlue}),
         true},
        {"LRGB Combine", combination<TfrmLRGBCombine>({TfrmLRGBCombine::frRed, TfrmLRGBCombine::frGreen,
                                                       TfrmLRGBCombine::frBlue, TfrmLRGBCombine::frLuminance})},
        // ---- Image
        {"Resize", [](const QString &file, TFImage &img) {
             // The source is a separate image because the result has another size: 2 * 96 + 1 =
             // 193 by 2 * 64 - 1 = 127. The odd numbers avoid an exact doubling, so sample
             // positions fall differently across the picture.
             TFImage source;
             ASSERT_NO_FATAL_FAILURE(open(file, source));
             ASSERT_TRUE(ResizeImage(TResampleMethod::Bicubic, 2 * W + 1, 2 * H - 1, source, img));
         }},
        {"Convert to Gray (Mean)", onImage([](TFImage &img) { ConvertToGrayMean(img); })},
        {"Convert to Gray (Luminance)", onImage([](TFImage &img) { ConvertToGrayLuminance(img); }), true},
        {"Smart Decolor", onImage([](TFImage &img) { SmartDecolor(img, 7u); })},
        {"Crop", onImage([](TFImage &img) { img.Crop(TRect{10, 5, 80, 60}); })},
        {"Rotate", onImage([](TFImage &img) { img.Rotate(-90.0f); })},
        {"Flip", onImage([](TFImage &img) {
             img.FlipHorizontal();
             img.FlipVertical();
         })},
    };
}

class NonFiniteTools : public ::testing::TestWithParam<FloatFile>
{
};

} // namespace

TEST_P(NonFiniteTools, EveryToolGivesWhatTheZeroAndOnePictureGives)
{
    const FloatFile kind = GetParam();
    QTemporaryDir dir;
    const QString ext = kind == FloatFile::Fits ? QStringLiteral(".fits") : QStringLiteral(".tif");
    // Both files have the same extension and are written by the same function, so they differ only
    // in the values put into them. The second wraps the same odd picture, which keeps the replaced
    // positions identical.
    const QString odd = dir.filePath(QStringLiteral("odd") + ext), hand = dir.filePath(QStringLiteral("hand") + ext);
    const PixelAt picture = photo();
    ASSERT_TRUE(writeFloatFile(kind, odd, W, H, withOddValues(picture)));
    ASSERT_TRUE(writeFloatFile(kind, hand, W, H, byHand(withOddValues(picture))));
    std::vector<uint32_t> opened;
    {
        // As opened, the two are the same picture.
        TFImage a, b;
        // The capture must exist before the files are opened, and it ends with this block, so
        // lines logged when the tools open the files again are not counted.
        LogCapture log;
        ASSERT_EQ(a.OpenFileNoDisplay(odd), 0);
        ASSERT_EQ(b.OpenFileNoDisplay(hand), 0);
        // The bits of the hand-made file serve as the reference for the later check that a tool
        // changed something. If the two files already differed here, a difference after a tool
        // would say nothing about that tool.
        opened = bitsOf(b);
        EXPECT_EQ(bitsOf(a), opened);
        EXPECT_EQ(log.lines().size(), 1) << "one line, for the odd file";
    }
    for (const Tool &t : tools()) {
        // Puts the tool's name into any failure message below, as the assertions are shared by the
        // whole table.
        SCOPED_TRACE(t.Name);
        TFImage fromOdd, fromHand;
        // A failure while a tool runs ends the test for this file kind, whereas the EXPECT checks
        // further down let the remaining tools run and report as well.
        ASSERT_NO_FATAL_FAILURE(t.Apply(odd, fromOdd));
        ASSERT_NO_FATAL_FAILURE(t.Apply(hand, fromHand));
        ASSERT_TRUE(fromOdd.HasPixels());
        EXPECT_TRUE(allFinite(fromOdd));
        EXPECT_EQ(bitsOf(fromOdd), bitsOf(fromHand));
        // Guards against a tool that passes because it did nothing. The flag only waives this
        // check and does not demand an unchanged picture. Resize and crop pass it by their pixel
        // count alone.
        if (!t.MayKeepThePicture)
            EXPECT_NE(bitsOf(fromHand), opened) << "the tool changed nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, NonFiniteTools, ::testing::Values(FloatFile::Fits, FloatFile::Tiff),
                         [](const ::testing::TestParamInfo<FloatFile> &i) {
                             // The returned text becomes the last part of the test name, so the
                             // two runs can be told apart and selected by file kind. Such names
                             // must be unique and free of spaces and punctuation.
                             return std::string(i.param == FloatFile::Fits ? "Fits" : "Tiff");
                         });

// Auto Align measures through the frames as opened: a NaN pixel inside the
// measured square no longer turns the whole correlation into NaN, which
// gave the offsets (0, 0) without a word.
TEST(NonFiniteTools, AutoAlignThroughANaNPixel)
{
    QTemporaryDir dir;
    const int w = 160, h = 120;
    // The seed is fixed and the standard defines the sequence of this generator, so the noise and
    // the expected offsets are the same in each run. Noise without repetition gives the match one
    // clear peak.
    std::mt19937 rng(3);
    std::vector<float> noise(size_t(w) * h);
    for (float &v : noise)
        v = float(rng() % 256) / 255.0f;
    auto rolled = [&](int dx, int dy) {
        // The noise is captured by reference and must outlive the writing of the files; the shifts
        // are parameters of the outer lambda and are captured by value, since they are gone once
        // it returns.
        return [&noise, w, h, dx, dy](int x, int y) {
            // Adding the size after the first remainder keeps the index from going negative. For a
            // shift of (5, 3), pixel (0, 0) reads row (-3 + 120) % 120 = 117 and column (-5 + 160)
            // % 160 = 155, so what leaves at one edge comes back at the other.
            float v = noise[size_t(((y - dy) % h + h) % h) * w + ((x - dx) % w + w) % w];
            // Tested on the target position, after the lookup, so the NaN sits at (80, 60) in all
            // three frames and does not move with the noise.
            if (x == 80 && y == 60)
                v = kNaN;
            return TRGB96Pixel{v, v, v};
        };
    };
    const QString r = dir.filePath("r.fits"), g = dir.filePath("g.fits"), b = dir.filePath("b.fits");
    ASSERT_TRUE(writeFloatFits(r, w, h, rolled(0, 0)));
    ASSERT_TRUE(writeFloatFits(g, w, h, rolled(5, 3)));
    ASSERT_TRUE(writeFloatFits(b, w, h, rolled(-4, 2)));
    TfrmRGBCombine dlg;
    dlg.show();
    dlg.OpenFrame(TfrmRGBCombine::chRed, r);
    dlg.OpenFrame(TfrmRGBCombine::chGreen, g);
    dlg.OpenFrame(TfrmRGBCombine::chBlue, b);
    // Choosing the square's size, pressing at its position and starting the measurement come in
    // this order, after all three frames are open. The press lands exactly on the NaN pixel.
    dlg.grpAlignSizeItems->button(0)->click();
    dlg.PressAt(80, 60);
    dlg.btnAutoOffset->click();
    // The offsets undo the shifts relative to red, so their signs are reversed: green was rolled
    // by (5, 3) and needs (-5, -3), blue by (-4, 2) and needs (4, -2). None of the four is zero,
    // so a measurement that fell back to (0, 0) fails each check.
    EXPECT_EQ(dlg.edtGreenOffX->FloatValue(), -5);
    EXPECT_EQ(dlg.edtGreenOffY->FloatValue(), -3);
    EXPECT_EQ(dlg.edtBlueOffX->FloatValue(), 4);
    EXPECT_EQ(dlg.edtBlueOffY->FloatValue(), -2);
}
