// The camera-shake kernel estimation: its ladder and sizes, the supporting
// steps against values worked out by hand, the worker's messages, its guards,
// and recovery of a known kernel from an image blurred here in double
// precision.
#include "tools/deconvolution/CameraShakeThread.h"
#include "tools/deconvolution/CameraShakeDeconvolutionThread.h"
#include "core/DataContainer.h"
#include "core/FFTDataContainer.h"
#include "platform/Messaging.h"
#include "platform/ZeroAlloc.h"
#include "tests/common/MessageRecorder.h"
#include "tests/common/TestSupport.h"
#include "HeldCameraShake.h"
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

std::unique_ptr<TDataContainer> greyPlane(const QImage &img, int x0, int y0, int w, int h)
{
    auto p = std::make_unique<TDataContainer>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = img.pixel(x0 + x, y0 + y);
            p->SetPixel(x, y, static_cast<float>((0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)) / 255.0));
        }
    return p;
}

std::vector<double> greyImage(const QImage &img)
{
    std::vector<double> g(static_cast<size_t>(img.width()) * img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            g[x + y * img.width()] = (0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)) / 255.0;
        }
    return g;
}

// A 15-px line at 30 degrees with a 4-px hook bent back at its far end,
// rasterised by fine steps onto an n x n grid around its middle element.
std::vector<double> hookKernel(int n)
{
    std::vector<double> k(static_cast<size_t>(n) * n, 0.0);
    const double a = 30.0 * M_PI / 180.0;
    const double c = n / 2;
    auto splat = [&](double x, double y) {
        const int u = static_cast<int>(std::lround(x)), v = static_cast<int>(std::lround(y));
        k[u + v * n] += 1.0;
    };
    const double x0 = c - 7.0 * std::cos(a), y0 = c + 7.0 * std::sin(a);
    const double x1 = c + 7.0 * std::cos(a), y1 = c - 7.0 * std::sin(a);
    for (int s = 0; s <= 300; ++s)
        splat(x0 + (x1 - x0) * s / 300.0, y0 + (y1 - y0) * s / 300.0);
    for (int s = 1; s <= 80; ++s) // the hook: 4 px straight down from the end
        splat(x1, y1 + 4.0 * s / 80.0);
    double sum = 0;
    for (double v : k)
        sum += v;
    for (double &v : k)
        v /= sum;
    return k;
}

// Valid linear convolution of a W x H image with an n x n kernel.
std::vector<double> convolveValid(const std::vector<double> &img, int W, int H, const std::vector<double> &k, int n,
                                  int &outW, int &outH)
{
    outW = W - n + 1;
    outH = H - n + 1;
    std::vector<double> out(static_cast<size_t>(outW) * outH, 0.0);
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            double s = 0;
            for (int v = 0; v < n; ++v)
                for (int u = 0; u < n; ++u) {
                    const double kv = k[u + v * n];
                    if (kv != 0.0)
                        s += kv * img[(x + n - 1 - u) + (y + n - 1 - v) * W];
                }
            out[x + y * outW] = s;
        }
    return out;
}

// The blurred image as the estimator's input plane (valid part only).
std::unique_ptr<TDataContainer> blurredImage(const std::vector<double> &img, int W, int H,
                                             const std::vector<double> &k, int n)
{
    int bw = 0, bh = 0;
    const std::vector<double> blurred = convolveValid(img, W, H, k, n, bw, bh);
    auto B = std::make_unique<TDataContainer>(bw, bh);
    for (int i = 0; i < bw * bh; ++i)
        B->ImageDataPtr()[i] = static_cast<float>(blurred[i]);
    return B;
}

void centroid(const std::vector<double> &k, int n, double &cx, double &cy)
{
    double s = 0;
    cx = cy = 0;
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) {
            s += k[u + v * n];
            cx += u * k[u + v * n];
            cy += v * k[u + v * n];
        }
    cx /= s;
    cy /= s;
}

TShakeParameters params(int K, int iterations)
{
    TShakeParameters p;
    p.BlurKernelSize = K;
    p.Iterations = iterations;
    p.Regularization = 200.0f / 5.0f;
    p.PreprocessingStrength = 100;
    return p;
}

} // namespace

TEST(CameraShakeEstimator, Ladders)
{
    EXPECT_EQ(ShakeKernelLadder(3), (std::vector<int>{3}));
    EXPECT_EQ(ShakeKernelLadder(10), (std::vector<int>{3, 5, 7, 10}));
    EXPECT_EQ(ShakeKernelLadder(29), (std::vector<int>{3, 5, 7, 11, 19, 29}));
    EXPECT_EQ(ShakeKernelLadder(50), (std::vector<int>{3, 5, 7, 11, 19, 31, 50}));
    EXPECT_EQ(ShakeKernelLadder(100), (std::vector<int>{3, 5, 9, 15, 25, 39, 63, 100}));
    EXPECT_TRUE(ShakeKernelLadder(2).empty());
}

TEST(CameraShakeEstimator, LevelAndTransformSizes)
{
    const std::vector<int> ladder = ShakeKernelLadder(29);
    const int sizes[] = {51, 86, 120, 189, 327, 500};
    const int transforms[] = {64, 125, 128, 243, 512, 625};
    for (size_t i = 0; i < ladder.size(); ++i) {
        const int wl = ShakeLevelSize(ladder[i], 29, 500);
        EXPECT_EQ(wl, sizes[i]);
        EXPECT_EQ(ShakeTransformSize(wl + ladder[i] - 1), transforms[i]);
    }
    // K = 100: the last level is the image itself at transform size 625.
    EXPECT_EQ(ShakeTransformSize(ShakeLevelSize(100, 100, 500) + 99), 625);
}

TEST(CameraShakeEstimator, PreprocessContrast)
{
    TDataContainer p(5, 1), q(5, 1);
    const float in[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        p.SetPixel(i, 0, in[i]);
        q.SetPixel(i, 0, in[i]);
    }
    PreprocessContrast(p, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(p.GetPixel(i, 0), in[i]);
    PreprocessContrast(q, 100);
    // a = -5: y = 0.5 - ln((1 - t) / t) / a with t on the logistic's range.
    const double lo = 1.0 / (1.0 + std::exp(-2.5)), hi = 1.0 / (1.0 + std::exp(2.5));
    for (int i = 0; i < 5; ++i) {
        const double t = lo + in[i] * (hi - lo);
        EXPECT_NEAR(q.GetPixel(i, 0), 0.5 + std::log((1 - t) / t) / 5.0, 1e-6) << i;
    }
    EXPECT_NEAR(q.GetPixel(0, 0), 0.0f, 1e-6);
    EXPECT_NEAR(q.GetPixel(2, 0), 0.5f, 1e-6);
    EXPECT_NEAR(q.GetPixel(4, 0), 1.0f, 1e-6);
    // Mid-tones flatten: 0.25 moves towards 0.5.
    EXPECT_GT(q.GetPixel(1, 0), 0.25f);
}

TEST(CameraShakeEstimator, EdgeMask)
{
    struct Case { float l, r, d; bool mask; };
    const Case cases[] = {
        {0.5f, 0.5001f, 0.5f, true},   // rising: the difference of squares selects a tiny step
        {0.5f, 0.4999f, 0.5f, false},  // falling by the same: m = 0.0001, the roots are NaN
        {0.5f, 0.4985f, 0.4990f, true}, // falling both ways beyond 0.001
        {0.5f, 0.4995f, 0.4995f, false},
        {0.3f, 0.3f, 0.3f, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShakeEdgeMask(c.l, c.r, c.d), c.mask) << c.l << " " << c.r << " " << c.d;
}

TEST(CameraShakeEstimator, ShiftKernelOnDelta)
{
    TShakeKernel k{11, 11, std::vector<float>(121, 0.0f)};
    k.at(5, 5) = 1.0f;
    ShiftKernel(k, 2.3f, -1.0f);
    const double side = 0.1 / 1.2, mid = 1.0 / 1.2;
    for (int v = 0; v < 11; ++v)
        for (int u = 0; u < 11; ++u) {
            const int du = u - 7, dv = v - 4;
            const double wx = du == 0 ? mid : (std::abs(du) == 1 ? side : 0.0);
            const double wy = dv == 0 ? mid : (std::abs(dv) == 1 ? side : 0.0);
            EXPECT_NEAR(k.at(u, v), wx * wy, 1e-7) << u << "," << v;
        }
}

TEST(CameraShakeEstimator, CleanAndCentre)
{
    TShakeKernel k{7, 7, std::vector<float>(49, 0.0f)};
    k.at(3, 3) = 1.0f;
    k.at(4, 3) = 0.049f; // below 5 %
    k.at(2, 3) = 0.06f;
    k.at(3, 4) = -0.5f;
    k.at(1, 1) = 0.3f;
    CleanKernel(k);
    double sum = 0;
    for (float v : k.Values) {
        EXPECT_TRUE(v == 0.0f || v >= 0.05f / 1.36f) << v;
        sum += v;
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_EQ(k.at(4, 3), 0.0f);
    EXPECT_EQ(k.at(3, 4), 0.0f);
    EXPECT_NEAR(k.at(3, 3), 1.0 / 1.36, 1e-6);
    CentreKernel(k);
    sum = 0;
    for (float v : k.Values) {
        EXPECT_GE(v, 0.0f);
        sum += v;
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // An all-zero or NaN kernel has nothing to normalise: a dot.
    TShakeKernel z{5, 5, std::vector<float>(25, 0.0f)};
    z.at(0, 0) = NAN;
    CleanKernel(z);
    EXPECT_EQ(z.at(2, 2), 1.0f);
}

TEST(CameraShakeEstimator, PaletteAndPictures)
{
    const auto &pal = ShakeFalseColorPalette();
    EXPECT_EQ(pal[0], (std::array<uint8_t, 3>{171, 0, 0}));
    EXPECT_EQ(pal[255], (std::array<uint8_t, 3>{0, 1, 206}));
    for (int i = 0; i <= 28; ++i)
        EXPECT_EQ(pal[i][0], 171 + 3 * i);
    // The dialog's listed entries agree within 2 units.
    struct Entry { int at, r, g, b; };
    for (const Entry &e : {Entry{114, 255, 255, 0}, Entry{141, 255, 255, 0}, Entry{171, 87, 255, 32},
                           Entry{199, 0, 237, 112}, Entry{227, 0, 80, 255}}) {
        EXPECT_NEAR(pal[e.at][0], e.r, 2) << e.at;
        EXPECT_NEAR(pal[e.at][1], e.g, 2) << e.at;
        EXPECT_NEAR(pal[e.at][2], e.b, 2) << e.at;
    }
    const float values[] = {0.0f, 0.5f, 1.0f, 0.25f};
    auto fc = KernelToBitmap(values, 2, 2, true);
    ASSERT_TRUE(fc);
    EXPECT_EQ(fc->pixel(0, 0), qRgb(0, 1, 206));
    EXPECT_EQ(fc->pixel(0, 1), qRgb(171, 0, 0));
    auto grey = KernelToBitmap(values, 2, 2, false);
    EXPECT_EQ(grey->pixel(1, 0), qRgb(128, 128, 128)); // 127.5 to even
    EXPECT_EQ(grey->pixel(1, 1), qRgb(64, 64, 64));    // 63.75
    // A maximum of 0 or a NaN draws level 0, never outside the palette.
    const float flat[] = {0.0f, -1.0f, NAN, 0.0f};
    auto f2 = KernelToBitmap(flat, 2, 2, true);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f2->pixel(i % 2, i / 2), qRgb(0, 1, 206));
    auto g2 = KernelToBitmap(flat, 2, 2, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g2->pixel(i % 2, i / 2), qRgb(0, 0, 0));
}

// The worker on a small photo section: K = 29 with 3 iterations gives six
// levels, three progress messages per level, stages 2..7 of 6, a snapshot
// after each stage, then the kernel.
TEST(CameraShakeEstimator, WorkerMessageSequence)
{
    QImage img(oitest::testData("camera.png"));
    ASSERT_FALSE(img.isNull());
    oitest::MessageRecorder rec;
    TCameraShakeThread worker(0, 0);
    worker.SetImageData(greyPlane(img, 100, 100, 96, 96));
    TShakeParameters p = params(29, 3);
    p.CreateSnapshots = true;
    worker.SetParameters(p);
    worker.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return !rec.of(oi::WM_SHAKE_KERNEL_DONE).empty(); }, 60000));
    std::vector<oitest::ReceivedMessage> expected;
    for (int n = 1; n <= 6; ++n) {
        for (int i = 1; i <= 3; ++i)
            expected.push_back({oi::WM_SHAKE_PROGRESS, i, 0});
        expected.push_back({oi::WM_SHAKE_STAGE, n + 1, 6});
        expected.push_back({oi::WM_SHAKE_SNAPSHOT, 0, 0});
    }
    expected.push_back({oi::WM_SHAKE_KERNEL_DONE, 0, 0});
    EXPECT_EQ(rec.received, expected);
    EXPECT_FALSE(worker.Active()); // reset on waking
    TFFTDataContainer *k = worker.BlurKernel();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->Width(), 29);
    EXPECT_EQ(k->Height(), 29);
    double sum = 0;
    for (int i = 0; i < 29 * 29; ++i) {
        EXPECT_GE(k->ImageDataPtr()[i], 0.0f);
        sum += k->ImageDataPtr()[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-5);
    ASSERT_TRUE(worker.BlurKernelBitmap());
    EXPECT_EQ(worker.BlurKernelBitmap()->width(), 29);
    ASSERT_TRUE(worker.SnapshotBitmap());
    EXPECT_EQ(worker.SnapshotBitmap()->width(), 29);
    worker.Shutdown();
}

// K = 3: one level, stage 2 of 1; without snapshots none is posted.
TEST(CameraShakeEstimator, SingleLevelWithoutSnapshots)
{
    QImage img(oitest::testData("camera.png"));
    oitest::MessageRecorder rec;
    TCameraShakeThread worker;
    worker.SetImageData(greyPlane(img, 200, 200, 40, 40));
    worker.SetParameters(params(3, 2));
    worker.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return !rec.of(oi::WM_SHAKE_KERNEL_DONE).empty(); }, 30000));
    const std::vector<oitest::ReceivedMessage> expected = {
        {oi::WM_SHAKE_PROGRESS, 1, 0}, {oi::WM_SHAKE_PROGRESS, 2, 0}, {oi::WM_SHAKE_STAGE, 2, 1},
        {oi::WM_SHAKE_KERNEL_DONE, 0, 0}};
    EXPECT_EQ(rec.received, expected);
    EXPECT_FALSE(worker.SnapshotBitmap());
    ASSERT_TRUE(worker.BlurKernel());
    EXPECT_EQ(worker.BlurKernel()->Width(), 3);
}

// A stop while level 2 runs (the worker held once level 1 is done): nothing
// more is posted and no kernel is set.
TEST(CameraShakeEstimator, StopDuringLevelTwo)
{
    QImage img(oitest::testData("camera.png"));
    oitest::MessageRecorder rec;
    oitest::HeldCameraShakeThread worker;
    worker.HoldAfter = oi::WM_SHAKE_STAGE;
    worker.Gate.Close();
    worker.SetImageData(greyPlane(img, 0, 0, 300, 300));
    worker.SetParameters(params(29, 10));
    worker.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return !rec.of(oi::WM_SHAKE_STAGE).empty() && worker.Held() == 1; }, 30000));
    worker.Terminate();
    worker.Start();
    ASSERT_TRUE(worker.WaitFor(30000));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(rec.of(oi::WM_SHAKE_KERNEL_DONE).empty());
    EXPECT_EQ(rec.of(oi::WM_SHAKE_STAGE).size(), 1u);
    EXPECT_EQ(worker.LastResult(), TShakeResult::Stopped);
    EXPECT_FALSE(worker.BlurKernel());
    EXPECT_FALSE(worker.BlurKernelBitmap());
}

// Guards: a kernel size below 3 or beyond the image is refused at once
// (LParam -1, no kernel); a constant or NaN image gives a dot kernel.
TEST(CameraShakeEstimator, Guards)
{
    for (int K : {2, 0, 41}) {
        oitest::MessageRecorder rec;
        TCameraShakeThread worker;
        auto img = std::make_unique<TDataContainer>(40, 40);
        worker.SetImageData(std::move(img));
        worker.SetParameters(params(K, 3));
        worker.Start();
        ASSERT_TRUE(oitest::waitUntil([&] { return !rec.of(oi::WM_SHAKE_KERNEL_DONE).empty(); }, 30000)) << K;
        EXPECT_EQ(rec.received, (std::vector<oitest::ReceivedMessage>{{oi::WM_SHAKE_KERNEL_DONE, 0, -1}})) << K;
        EXPECT_FALSE(worker.BlurKernel());
        EXPECT_EQ(worker.LastResult(), TShakeResult::Refused);
    }
    for (float fill : {0.4f, NAN}) {
        TDataContainer img(64, 48);
        for (int i = 0; i < 64 * 48; ++i)
            img.ImageDataPtr()[i] = fill;
        TShakeKernel k;
        TShakeParameters p = params(10, 0); // 0 iterations count as 1
        int progress = 0;
        TShakeCallbacks cb;
        cb.Progress = [&](int) { ++progress; };
        ASSERT_EQ(EstimateBlurKernel(img, p, k, cb), TShakeResult::Finished);
        EXPECT_EQ(progress, 4); // one iteration on each of 4 levels
        ASSERT_EQ(k.Width, 10);
        double sum = 0;
        int peak = 0;
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(std::isfinite(k.Values[i]));
            sum += k.Values[i];
            if (k.Values[i] > k.Values[peak])
                peak = i;
        }
        EXPECT_NEAR(sum, 1.0, 1e-5);
        EXPECT_EQ(peak, 5 + 5 * 10); // the dot sits on the middle element
        EXPECT_GT(k.Values[peak], 0.5f);
    }
}

// Recovery: astronaut in grey, blurred by linear convolution in double with
// a hooked line; the estimate, aligned on its centroid, correlates with the
// truth and keeps most of its mass on the truth's (dilated) support. The
// sharp image gives a near dot.
TEST(CameraShakeEstimator, RecoversKnownKernel)
{
    QImage img(oitest::testData("astronaut.png"));
    ASSERT_FALSE(img.isNull());
    const int W = img.width(), H = img.height();
    const std::vector<double> grey = greyImage(img);
    const int n = 29;
    const std::vector<double> truth = hookKernel(n);
    const auto blurredPlane = blurredImage(grey, W, H, truth, n);
    const TDataContainer &B = *blurredPlane;
    const int bw = B.Width(), bh = B.Height();

    TShakeKernel est;
    ASSERT_EQ(EstimateBlurKernel(B, params(29, 6), est), TShakeResult::Finished);
    ASSERT_EQ(est.Width, n);
    std::vector<double> e(est.Values.begin(), est.Values.end());

    double tx, ty, ex, ey;
    centroid(truth, n, tx, ty);
    centroid(e, n, ex, ey);
    const int sx = static_cast<int>(std::lround(ex - tx)), sy = static_cast<int>(std::lround(ey - ty));
    // Truth moved onto the estimate's centroid.
    std::vector<double> t(static_cast<size_t>(n) * n, 0.0);
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) {
            const int su = u - sx, sv = v - sy;
            if (su >= 0 && su < n && sv >= 0 && sv < n)
                t[u + v * n] = truth[su + sv * n];
        }
    double mt = 0, me = 0;
    for (int i = 0; i < n * n; ++i) {
        mt += t[i];
        me += e[i];
    }
    mt /= n * n;
    me /= n * n;
    double num = 0, dt = 0, de = 0;
    for (int i = 0; i < n * n; ++i) {
        num += (t[i] - mt) * (e[i] - me);
        dt += (t[i] - mt) * (t[i] - mt);
        de += (e[i] - me) * (e[i] - me);
    }
    const double ncc = num / std::sqrt(dt * de);
    double inside = 0;
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) {
            bool near = false;
            for (int dv = -2; dv <= 2 && !near; ++dv)
                for (int du = -2; du <= 2 && !near; ++du) {
                    const int a = u + du, b = v + dv;
                    near = a >= 0 && a < n && b >= 0 && b < n && t[a + b * n] > 0;
                }
            if (near)
                inside += e[u + v * n];
        }
    std::printf("ncc %.3f, mass inside %.3f, shift %d %d\n", ncc, inside, sx, sy);
    EXPECT_GT(ncc, 0.7);
    EXPECT_GT(inside, 0.8);

    // The sharp image: a near dot (most of the mass within 1 px of its peak).
    TDataContainer S(bw, bh);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            S.SetPixel(x, y, static_cast<float>(grey[(x + 14) + (y + 14) * W]));
    TShakeKernel dot;
    ASSERT_EQ(EstimateBlurKernel(S, params(29, 6), dot), TShakeResult::Finished);
    int peak = 0;
    for (int i = 0; i < n * n; ++i)
        if (dot.Values[i] > dot.Values[peak])
            peak = i;
    double close = 0;
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u)
            if (std::abs(u - peak % n) <= 1 && std::abs(v - peak / n) <= 1)
                close += dot.Values[u + v * n];
    std::printf("sharp image: mass within 1 px of the peak %.3f\n", close);
    EXPECT_GT(close, 0.7);
}

// Long straight shakes: a sharp photo blurred by linear convolution in double
// with a horizontal line of 25 px (K = 29) and of 41 px (K = 45), estimated
// with the dialog's defaults. The estimate must find one streak of about the
// true length in one row, hold most of its mass within two rows of it, and
// deconvolving the blurred image with it (the preview's method and defaults)
// must bring it closer to the sharp photo than the blurred image is.
TEST(CameraShakeEstimator, RecoversLongHorizontalStreaks)
{
    QImage img(oitest::testData("camera.png"));
    ASSERT_FALSE(img.isNull());
    const int W = img.width(), H = img.height();
    const std::vector<double> grey = greyImage(img);
    struct Case { int length, K; };
    for (const Case c : {Case{25, 29}, Case{41, 45}}) {
        SCOPED_TRACE(c.length);
        const int n = c.K;
        std::vector<double> truth(static_cast<size_t>(n) * n, 0.0);
        for (int i = 0; i < c.length; ++i)
            truth[(n / 2 - c.length / 2 + i) + (n / 2) * n] = 1.0 / c.length;
        const auto blurredPlane = blurredImage(grey, W, H, truth, n);
        const TDataContainer &B = *blurredPlane;
        const int bw = B.Width(), bh = B.Height();

        TShakeKernel est;
        ASSERT_EQ(EstimateBlurKernel(B, params(c.K, 3), est), TShakeResult::Finished);
        ASSERT_EQ(est.Width, n);

        // The streak: the run of values of at least 10 % of the largest
        // through the largest, along its row.
        int peak = 0;
        for (int i = 0; i < n * n; ++i)
            if (est.Values[i] > est.Values[peak])
                peak = i;
        const int row = peak / n;
        const float limit = 0.1f * est.Values[peak];
        int left = peak % n, right = peak % n;
        while (left > 0 && est.at(left - 1, row) >= limit)
            --left;
        while (right + 1 < n && est.at(right + 1, row) >= limit)
            ++right;
        const int streak = right - left + 1;
        double nearRow = 0, sum = 0;
        for (int v = 0; v < n; ++v)
            for (int u = 0; u < n; ++u) {
                sum += est.at(u, v);
                if (std::abs(v - row) <= 2)
                    nearRow += est.at(u, v);
            }
        std::printf("line %d, K %d: streak %d px in row %d, mass within 2 rows %.3f\n", c.length, c.K, streak, row,
                    nearRow);
        EXPECT_NEAR(sum, 1.0, 1e-4);
        EXPECT_GE(streak, c.length - 3);
        EXPECT_LE(streak, c.length + 5);
        EXPECT_GT(nearRow, 0.8);

        // The preview's deconvolution ("Faster", sharpness "High", noise
        // "Low", smoothing 10) with the estimate. The sharp pixel behind
        // blurred pixel (x, y) is (x + n - 1 - n div 2, y + ...) for a kernel
        // centred on its middle element; the estimate may sit a few pixels
        // off, so the best of the small offsets counts, for both images alike.
        using namespace CameraShakeDeconvolution;
        TNonBlindParameters p;
        p.DeconvolutionType = TDeconvolutionType::DECON_HYPER_LAPLACIAN;
        p.Sharpness = 0.9f;
        p.Smoothing = (101.0f - 10.0f) * 20.0f;
        p.Iterations = 3;
        p.RobustIterator = 8;
        const std::vector<float> lut = BuildHyperLUT(p.Sharpness);
        TDataContainer kernel(n, n);
        std::copy(est.Values.begin(), est.Values.end(), kernel.ImageDataPtr());
        TDataContainer D(bw, bh);
        ASSERT_EQ(D.FastCopyTo(B), 0);
        ASSERT_EQ(DeconvolveChannel(D, kernel, p, &lut), TNonBlindResult::Finished);
        auto psnr = [&](const TDataContainer &P) {
            double best = 0;
            const int margin = 20, base = n - 1 - n / 2;
            for (int oy = -4; oy <= 4; ++oy)
                for (int ox = -4; ox <= 4; ++ox) {
                    double se = 0;
                    long count = 0;
                    for (int y = margin; y < bh - margin; ++y)
                        for (int x = margin; x < bw - margin; ++x) {
                            const double e = P.GetPixel(x, y) - grey[(x + base + ox) + (y + base + oy) * W];
                            se += e * e;
                            ++count;
                        }
                    best = std::max(best, 10.0 * std::log10(count / se));
                }
            return best;
        };
        const double before = psnr(B), after = psnr(D);
        std::printf("PSNR blurred %.2f dB, deconvolved with the estimate %.2f dB\n", before, after);
        EXPECT_GT(after, before + 1.5);
    }
}

// Memory running out: the container shows its "[0998]" box, the estimation
// fails, and the worker ends it with LParam -1 and no kernel.
TEST(CameraShakeEstimator, AllocationFailureEndsWithMinusOne)
{
    oitest::LogCapture log;
    oitest::MessageRecorder rec;
    TCameraShakeThread worker;
    TDataContainer img(40, 40);
    for (int i = 0; i < 1600; ++i)
        img.ImageDataPtr()[i] = (i % 7) / 7.0f;
    auto copy = std::make_unique<TDataContainer>(40, 40);
    copy->FastCopyTo(img);
    worker.SetImageData(std::move(copy));
    worker.SetParameters(params(10, 1));
    oi::setAllocFailureForTests(true);
    TShakeKernel k;
    EXPECT_EQ(EstimateBlurKernel(img, params(10, 1), k), TShakeResult::Failed);
    EXPECT_TRUE(k.Values.empty());
    worker.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return !rec.of(oi::WM_SHAKE_KERNEL_DONE).empty(); }, 10000));
    oi::setAllocFailureForTests(false);
    EXPECT_EQ(rec.of(oi::WM_SHAKE_KERNEL_DONE).front().lParam, -1);
    EXPECT_EQ(worker.LastResult(), TShakeResult::Failed);
    EXPECT_FALSE(worker.BlurKernel());
    ASSERT_FALSE(log.boxes().isEmpty());
    EXPECT_TRUE(log.boxes().first().endsWith("[0998]")) << log.boxes().first().toStdString();
}
