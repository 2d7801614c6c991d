// Smart deconvolution: the per-frequency filter against a direct DFT, the
// whole job on star fields, and the worker's messages and stops.
#include "common/FFTOracle.h"
#include "common/ImageFill.h"
#include "common/MessageRecorder.h"
#include "common/StarField.h"
#include "common/TestSupport.h"
#include "core/Crop.h"
#include "core/FImage.h"
#include "core/PSFDataContainer.h"
#include "platform/Messaging.h"
#include "tools/deconvolution/NIDeconvolutionThread.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <vector>

namespace {

using fftoracle::cd;

// Copies the real plane into complex doubles for the direct DFT. It has to be called before
// ForwardFFT, which replaces the plane by its spectrum in place.
std::vector<cd> planeOf(const TDataContainer &c)
{
    std::vector<cd> v(static_cast<size_t>(c.ElementCount()));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = c.ImageDataPtr()[i];
    return v;
}

// The common case is a Gaussian of width 1.5 with weight 1. Callers that need a preview, another
// kernel or another method change the returned copy.
TNIDeconvolutionParameters smartParams(float weight = 1.0f, float width = 1.5f)
{
    TNIDeconvolutionParameters p;
    p.DeconvolutionType = TNIDeconvolutionType::Weighted_Derivative;
    p.PSFType = PSF_GAUSSIAN;
    p.PSFCurveWidth = width;
    p.Weight = weight;
    return p;
}

} // namespace

TEST(NIFilter, MatchesDirectDftOnSmallPlane)
{
    const int w = 12, h = 10;
    const auto input = fftoracle::randomPlane(size_t(w) * h, 5);
    TFFTDataContainer Y(w, h, true);
    for (size_t i = 0; i < input.size(); ++i)
        Y.ImageDataPtr()[i] = input[i];
    TPSFDataContainer K(w, h, true);
    // Mind the two conventions: CreatePSF and the transforms report success as 0, the stencil and
    // filter functions as true.
    ASSERT_EQ(K.CreatePSF(PSF_GAUSSIAN, 1.2f, 0.0f, true), 0);
    TFFTDataContainer G(w, h, true);
    ASSERT_TRUE(BuildDerivativeStencil(G, 0.02f));
    // The centre carries the weight and its four neighbours a quarter of it, 0.02 / 4 = 0.005. The
    // neighbours to the left and above wrap round to the last column and row and are positive,
    // those to the right and below are negative. They cancel, so the stencil sums to 0.02.
    EXPECT_EQ(G.GetPixel(0, 0), 0.02f);
    EXPECT_EQ(G.GetPixel(w - 1, 0), 0.005f);
    EXPECT_EQ(G.GetPixel(0, h - 1), 0.005f);
    EXPECT_EQ(G.GetPixel(1, 0), -0.005f);
    EXPECT_EQ(G.GetPixel(0, 1), -0.005f);

    // The oracle in double: spectra by direct DFT, the filter, inverse DFT.
    const auto Yh = fftoracle::dft2(planeOf(Y), w, h);
    const auto Kh = fftoracle::dft2(planeOf(K), w, h);
    const auto Gh = fftoracle::dft2(planeOf(G), w, h);
    std::vector<cd> F(Yh.size());
    for (size_t i = 0; i < F.size(); ++i) {
        // K is squared as a complex number, not taken as |K|^2 as in a Wiener filter. The
        // denominator is therefore complex and can vanish even where K does not, which the next
        // test uses.
        const cd D = Kh[i] * Kh[i] + Gh[i];
        F[i] = std::norm(D) == 0 ? cd(0) : Yh[i] * std::conj(Kh[i]) / D;
    }
    // The sign +1 selects the inverse direction. This transform doesn't scale, so the loop below
    // divides by the element count, 12 x 10 = 120, and keeps the real part.
    auto expect = fftoracle::dft2(F, w, h, +1);
    for (auto &v : expect)
        v = cd(v.real() / (w * h), 0);

    // From here on the containers hold spectra. The oracle has already read the planes, so this
    // block can't move above it. The filtered spectrum replaces the one in Y, and only Y is
    // transformed back.
    ASSERT_EQ(Y.ForwardFFT(), 0);
    ASSERT_EQ(K.ForwardFFT(), 0);
    ASSERT_EQ(G.ForwardFFT(), 0);
    ASSERT_TRUE(ApplySmartFilter(Y, K, G));
    ASSERT_EQ(Y.InverseFFT(), 0);
    double maxErr = 0, maxVal = 0;
    for (size_t i = 0; i < expect.size(); ++i) {
        maxErr = std::max(maxErr, std::fabs(Y.ImageDataPtr()[i] - expect[i].real()));
        maxVal = std::max(maxVal, std::fabs(expect[i].real()));
    }
    // The limit is absolute for results up to 1 and relative above that, because single precision
    // errors grow with the size of the values.
    EXPECT_LT(maxErr, 1e-5 * std::max(1.0, maxVal));
}

TEST(NIFilter, ZeroDenominatorGivesZeroAndMismatchRefuses)
{
    const int w = 4, h = 2;
    TFFTDataContainer Y(w, h, true), G(w, h, true);
    TPSFDataContainer K(w, h, true);
    // Element i of the spectrum becomes (1 + i) - 0.5i with the imaginary unit in the second term,
    // so element 2 starts as real 3 and imaginary -0.5.
    for (int i = 0; i < w * h; ++i) {
        Y.ImageDataPtr()[i] = 1.0f + i;
        Y.ComplexDataPtr()[i] = -0.5f;
    }
    // Element 0: K = 0 and G = 0. Element 1: K = i, G = 1, so D = -1 + 1 = 0.
    K.SetComplexPixel(1, 0, TComplex{0.0f, 1.0f});
    G.SetComplexPixel(1, 0, TComplex{1.0f, 0.0f});
    // Element 2: K = 1, G = 1: Y conj(K) / 2.
    K.SetComplexPixel(2, 0, TComplex{1.0f, 0.0f});
    G.SetComplexPixel(2, 0, TComplex{1.0f, 0.0f});
    ASSERT_TRUE(ApplySmartFilter(Y, K, G));
    for (int x : {0, 1}) {
        EXPECT_EQ(Y.GetComplexPixel(x, 0).Real, 0.0f);
        EXPECT_EQ(Y.GetComplexPixel(x, 0).Imag, 0.0f);
    }
    // Element 2 traced: (3 - 0.5i) x 1 / (1 x 1 + 1) = 1.5 - 0.25i. Both parts are exact in
    // binary, so plain equality works.
    EXPECT_EQ(Y.GetComplexPixel(2, 0).Real, 1.5f);
    EXPECT_EQ(Y.GetComplexPixel(2, 0).Imag, -0.25f);

    // Only the width differs, 5 against 4, and that is enough for a refusal.
    TFFTDataContainer other(5, 2, true);
    oitest::LogCapture log;
    EXPECT_FALSE(ApplySmartFilter(other, K, G));
}

namespace {

// Stars of sigma 0.7 px on black, equal in the three channels.
std::vector<double> starPlane(int w, int h)
{
    // The first star is the one the tests measure, in a window around (40, 37). On smaller planes
    // some of the others lie outside: on 60 x 50 these are (62, 18) and (18, 58).
    return oitest::starField(w, h, {{40.3, 36.6, 0.7}, {15, 14, 0.5}, {62, 18, 0.6}, {18, 58, 0.4}});
}

// The plane blurred in double by a normalised Gaussian of width sigma, zero
// outside the image.
std::vector<double> gaussianBlur(const std::vector<double> &p, int w, int h, double sigma)
{
    // The kernel is cut at five sigma, where its weight is negligible: sigma 1.5 gives R = 8, a
    // window of 17 x 17.
    const int R = int(std::ceil(5 * sigma));
    double S = 0;
    for (int j = -R; j <= R; ++j)
        for (int i = -R; i <= R; ++i)
            S += std::exp(-(i * i + j * j) / (2 * sigma * sigma));
    std::vector<double> out(p.size(), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int j = -R; j <= R; ++j)
                for (int i = -R; i <= R; ++i) {
                    const int xx = x + i, yy = y + j;
                    if (xx >= 0 && yy >= 0 && xx < w && yy < h)
                        s += p[size_t(yy) * w + xx] * std::exp(-(i * i + j * j) / (2 * sigma * sigma));
                }
            // Divided by the full weight S even where the window reaches over the edge. This is
            // what makes the outside count as zero, so the plane darkens towards its borders.
            out[size_t(y) * w + x] = s / S;
        }
    return out;
}

struct Spot { double peak, cx, cy; };

// Peak and intensity-weighted centroid in a window around (cx, cy).
Spot measure(const TFImage &img, int channel, int cx, int cy, int r = 4)
{
    // The caller must keep the whole window inside the image, since nothing is clipped here:
    // around (40, 37) with r = 4 it covers columns 36 to 44 and rows 33 to 41. It must also hold
    // some light, because the sum is the divisor at the end.
    Spot s{0, 0, 0};
    double sum = 0;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) {
            // A scan line holds three interleaved floats per pixel, so channel 1 of pixel 40 is
            // element 121.
            const float v = img.GetScanLine(y)[3 * x + channel];
            s.peak = std::max(s.peak, double(v));
            sum += v;
            s.cx += v * x;
            s.cy += v * y;
        }
    s.cx /= sum;
    s.cy /= sum;
    return s;
}

// Narrows each value to float once and uses it for all three channels. Tests that expect an
// untouched pixel compare with the same conversion, float(blurred[...]), and can therefore ask for
// exact equality.
void fillFromPlane(TFImage &img, const std::vector<double> &p, int w, int h)
{
    oitest::fillImage(img, w, h, [&](int x, int y) {
        const float v = float(p[size_t(y) * w + x]);
        return TRGB96Pixel{v, v, v};
    });
}

struct SmartRun
{
    // Declared before the worker, so it already listens when the run starts and is destroyed only
    // after the worker.
    oitest::MessageRecorder rec;
    TNIDeconvolutionThread worker;
    uint32_t doneMsg = oi::WM_DECONV_DONE;
    void start(TFImage &img, const TNIDeconvolutionParameters &p)
    {
        worker.SetImageContainer(&img);
        worker.SetParameters(p);
        // Chosen before Start(), so that finished() waits for the one message this kind of run
        // ends with. A preview never sends WM_DECONV_DONE, and waiting for it would run into the
        // timeout.
        doneMsg = p.Preview ? oi::WM_DECONV_PREVIEW_DONE : oi::WM_DECONV_DONE;
        worker.Start();
    }
    bool finished(int ms = 30000)
    {
        return oitest::waitUntil([&] { return !rec.of(doneMsg).empty(); }, ms);
    }
};

} // namespace

TEST(NIDeconvolve, StarFieldGetsSharperWithoutShift)
{
    const int w = 80, h = 72;
    const auto blurred = gaussianBlur(starPlane(w, h), w, h, 1.5);
    TFImage img;
    fillFromPlane(img, blurred, w, h);
    // One channel is enough as the reference, because fillFromPlane makes all three equal.
    const Spot before = measure(img, 1, 40, 37);
    ASSERT_EQ(DeconvolveWeightedDerivative(img, smartParams(1.0f, 1.5f)), TNIDeconvolutionResult::Finished);
    for (int c = 0; c < 3; ++c) {
        const Spot after = measure(img, c, 40, 37);
        // The star must gain more than 30 percent in peak while its centroid moves by less than
        // 0.3 pixels. The second condition catches a kernel or stencil that is placed off its
        // origin, which would sharpen but shift the picture.
        EXPECT_GT(after.peak, before.peak * 1.3) << c;
        EXPECT_LT(std::hypot(after.cx - before.cx, after.cy - before.cy), 0.3) << c;
        RecordProperty("gain" + std::to_string(c), std::to_string(after.peak / before.peak));
    }
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i) {
            const float v = img.GetScanLine(y)[i];
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "clamped";
        }
}

TEST(NIWorker, StageMessagesThenPreviewOfTheResult)
{
    const int w = 50, h = 40;
    TFImage img;
    fillFromPlane(img, gaussianBlur(starPlane(w, h), w, h, 1.0), w, h);
    SmartRun run;
    auto p = smartParams(5.0f, 1.0f);
    p.Preview = true;
    run.start(img, p);
    ASSERT_TRUE(run.finished());
    const auto stages = run.rec.of(oi::WM_DECONV_STAGE);
    ASSERT_EQ(stages.size(), 3u);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(stages[c], (oitest::ReceivedMessage{oi::WM_DECONV_STAGE, 3, c + 1}));
    // The done message has to be the last one received, so no stage message may trail behind it.
    EXPECT_EQ(run.rec.received.back(), (oitest::ReceivedMessage{oi::WM_DECONV_PREVIEW_DONE, 0, 0}));
    EXPECT_TRUE(run.rec.of(oi::WM_DECONV_DONE).empty());
    auto bmp = run.worker.PreviewBitmap();
    ASSERT_TRUE(bmp);
    ASSERT_EQ(bmp->width(), w);
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 5) {
            // The bitmap is compared with the image itself, because a preview run also writes its
            // result into the container it was given. That is why the dialog has to hand its
            // previews a copy.
            const float *px = img.GetScanLine(y) + 3 * x;
            // Clamps, scales to 255 and rounds to the nearest integer, with ties going to the even
            // one: 0.5 gives 127.5 and so 128.
            auto byte = [](float v) { return int(std::nearbyint(std::clamp(v, 0.0f, 1.0f) * 255.0)); };
            EXPECT_EQ(bmp->pixel(x, y), qRgb(byte(px[0]), byte(px[1]), byte(px[2])));
        }
}

TEST(NIWorker, DerivativeLeavesImageAndStillPostsDone)
{
    TFImage img;
    oitest::fillImage(img, 9, 7, [](int x, int y) { return TRGB96Pixel{x * 0.1f, y * 0.1f, 0.5f}; });
    SmartRun run;
    auto p = smartParams();
    // This method reports an ordinary end with 0, yet sends no stages and must leave every float
    // exactly as it was.
    p.DeconvolutionType = TNIDeconvolutionType::Derivative;
    run.start(img, p);
    ASSERT_TRUE(run.finished());
    EXPECT_TRUE(run.rec.of(oi::WM_DECONV_STAGE).empty());
    EXPECT_EQ(run.rec.of(oi::WM_DECONV_DONE)[0].lParam, 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const TRGB96Pixel px = img.GetPixelRGB96(x, y);
            ASSERT_EQ(px.Red, x * 0.1f);
            ASSERT_EQ(px.Green, y * 0.1f);
            ASSERT_EQ(px.Blue, 0.5f);
        }
}

TEST(NIWorker, StopDuringSecondChannelLeavesBlueAndPostsDone)
{
    const int w = 60, h = 50;
    const auto blurred = gaussianBlur(starPlane(w, h), w, h, 1.5);
    TFImage img, reference;
    fillFromPlane(img, blurred, w, h);
    fillFromPlane(reference, blurred, w, h);
    ASSERT_EQ(DeconvolveWeightedDerivative(reference, smartParams()), TNIDeconvolutionResult::Finished);
    SmartRun run;
    // Asks for the stop as the second channel begins. That channel is still completed and written,
    // and the third never starts, so two stage messages arrive and red and green match a full run.
    run.worker.OnStageForTest = [&](int channel) {
        if (channel == 2)
            run.worker.Terminate();
    };
    run.start(img, smartParams());
    ASSERT_TRUE(run.finished());
    // A stopped run reports 0 like a finished one; -1 is kept for failures.
    EXPECT_EQ(run.rec.of(oi::WM_DECONV_DONE)[0].lParam, 0);
    EXPECT_EQ(run.rec.of(oi::WM_DECONV_STAGE).size(), 2u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TRGB96Pixel px = img.GetPixelRGB96(x, y), ref = reference.GetPixelRGB96(x, y);
            // The transforms may round differently from run to run (alignment).
            ASSERT_NEAR(px.Red, ref.Red, 1e-5);
            ASSERT_NEAR(px.Green, ref.Green, 1e-5);
            ASSERT_EQ(px.Blue, float(blurred[size_t(y) * w + x])) << "blue unchanged";
        }
}

// The kernel's and the stencil's spectra are made once per run: an RGB run
// transforms its padded plane eight times (four forward + inverse pairs).
// A stop requested during the preparation ends the run before any channel
// begins, the image untouched.
TEST(NIDeconvolve, FourTransformPairsAndStopsWhilePreparing)
{
    const int w = 60, h = 50;
    const auto blurred = gaussianBlur(starPlane(w, h), w, h, 1.5);
    TFImage img;
    fillFromPlane(img, blurred, w, h);
    // Atomic, so that the counts hold on whatever thread the callbacks are made.
    std::atomic<int> transforms{0}, stages{0}, polls{0};
    TNIDeconvolutionControl control;
    control.TransformDone = [&] { ++transforms; };
    control.StageStarted = [&](int) { ++stages; };
    ASSERT_EQ(DeconvolveWeightedDerivative(img, smartParams(), control), TNIDeconvolutionResult::Finished);
    // Eight fits one transform each for the kernel and the stencil plus a forward and an inverse
    // one for three channels, 2 + 3 x 2. Making both spectra again for every channel would give 3
    // x 4 = 12.
    EXPECT_EQ(transforms.load(), 8);
    EXPECT_EQ(stages.load(), 3);

    // A stop seen at the second poll (after the kernel or the stencil is
    // made), or once a spectrum is transformed.
    const std::function<bool()> stops[] = {[&] { return ++polls >= 2; }, [&] { return transforms.load() >= 1; }};
    for (const auto &stop : stops) {
        TFImage untouched;
        fillFromPlane(untouched, blurred, w, h);
        // The counters must be cleared before each run because the stop conditions read them: the
        // full run above left transforms at 8, which would satisfy the second condition at the
        // first poll.
        transforms = 0;
        stages = 0;
        polls = 0;
        control.Terminated = stop;
        EXPECT_EQ(DeconvolveWeightedDerivative(untouched, smartParams(), control), TNIDeconvolutionResult::Stopped);
        // At most the two spectra of the preparation may have been transformed by the time the
        // stop is seen.
        EXPECT_LE(transforms.load(), 2);
        EXPECT_EQ(stages.load(), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(untouched.GetPixelRGB96(x, y).Green, float(blurred[size_t(y) * w + x]));
    }
}

TEST(NIWorker, FailureSaysMinusOne)
{
    oitest::LogCapture log;
    TFImage img;
    oitest::fillImage(img, 9, 7, [](int, int) { return TRGB96Pixel{0.5f, 0.5f, 0.5f}; });
    SmartRun run;
    auto p = smartParams();
    // A value outside the known kernels makes the run fail. The done message must still come,
    // since whoever waits for it has no other sign of the end.
    p.PSFType = static_cast<TPSFType>(42);
    run.start(img, p);
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(run.rec.of(oi::WM_DECONV_DONE)[0].lParam, -1);
    EXPECT_FALSE(log.lines().isEmpty());

    TFImage empty; // no pixels
    SmartRun none;
    none.start(empty, smartParams());
    ASSERT_TRUE(none.finished());
    EXPECT_EQ(none.rec.of(oi::WM_DECONV_DONE)[0].lParam, -1);
}

TEST(NIWorker, WeightReachesTheStencil)
{
    // A larger weight smooths more: the peak of the same star rises less.
    const int w = 60, h = 50;
    const auto blurred = gaussianBlur(starPlane(w, h), w, h, 1.5);
    TFImage weak, strong;
    fillFromPlane(weak, blurred, w, h);
    fillFromPlane(strong, blurred, w, h);
    // 20 and 1 are the two ends of what the dialog's strength track can send, so the effect is
    // tested over its full range.
    ASSERT_EQ(DeconvolveWeightedDerivative(weak, smartParams(20.0f)), TNIDeconvolutionResult::Finished);
    ASSERT_EQ(DeconvolveWeightedDerivative(strong, smartParams(1.0f)), TNIDeconvolutionResult::Finished);
    EXPECT_GT(measure(strong, 0, 40, 37).peak, measure(weak, 0, 40, 37).peak);
}

TEST(NIDeconvolve, TinyImagesRun)
{
    for (const auto &[w, h] : {std::pair{1, 1}, std::pair{2, 7}, std::pair{24, 3}}) {
        TFImage img;
        // The ramps stay inside 0 to 1 for all three sizes, for example 0.25 + 0.23 = 0.48 at the
        // last column of the 24 pixel wide image.
        oitest::fillImage(img, w, h, [](int x, int y) { return TRGB96Pixel{0.5f, 0.25f + 0.01f * x, 0.75f - 0.01f * y}; });
        EXPECT_EQ(DeconvolveWeightedDerivative(img, smartParams(10.0f, 1.0f)), TNIDeconvolutionResult::Finished)
            << w << "x" << h;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < 3 * w; ++i) {
                const float v = img.GetScanLine(y)[i];
                EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
            }
    }
}
