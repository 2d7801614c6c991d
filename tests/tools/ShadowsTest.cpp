// The shadows-and-highlights jobs against the formula of one pixel computed
// here in double, the given values of uniform images, a direct 2-D blur, the
// halo behaviour at a step, and the worker's messages, source generations,
// failures and stops.
#include "common/ImageFill.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/DataContainerRGB.h"
#include "platform/Rounding.h"
#include "platform/ZeroAlloc.h"
#include "tools/multiscale/ShadowsThread.h"

#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

using oitest::ReceivedMessage;

const auto fill = oitest::fillContainer;

TShadowsSettings defaults() { return TShadowsSettings{}; }

// Leaves both tonal ranges at their defaults. The default arguments 70 and 50 equal the default
// saturation and smoothing, so with(100, 0) differs from defaults() in Shadows alone.
TShadowsSettings with(float shadows, float highlights, float saturation = 70, float smoothing = 50)
{
    TShadowsSettings s;
    s.Shadows = shadows;
    s.Highlights = highlights;
    s.Saturation = saturation;
    s.Smoothing = smoothing;
    return s;
}

// The steps of one pixel as written, all in double.
std::array<double, 3> oraclePixel(const std::array<double, 3> &px, const std::array<double, 3> &blur,
                                  const TShadowsSettings &p)
{
    // Shadows 0 counts as 1, so the gain never vanishes entirely: kS is then 1/80 = 0.0125, which
    // is why the defaults turn grey 0.1 into 0.101104.
    const double S = p.Shadows == 0 ? 1.0 : p.Shadows;
    // Saturation 50 gives s = 0, the default 70 gives 0.1, and the ends -30 and 170 give -0.4 and
    // 0.6.
    const double kS = S / 80, kH = p.Highlights / 80, s = (p.Saturation / 2.0 - 25) / 100;
    // A wider tonal range lowers the threshold that is subtracted further down. The default 50
    // gives rS = 62.5 and tS = 1.75; the default 75 gives rH = 82.5 and tH = 1.35.
    const double rS = p.ShadowsTonalRange * 1.25, rH = p.HighlightsTonalRange * 1.1;
    const double tS = (100 - rS) * 2 / 100 + 1, tH = (100 - rH) * 2 / 100 + 1, w = p.Smoothing;
    const double bR = blur[0] * 255, bG = blur[1] * 255, bB = blur[2] * 255, Mb = (bR + bG + bB) / 3;
    std::array<double, 3> c{px[0] * 255, px[1] * 255, px[2] * 255};
    // A zero channel becomes a tiny positive number because f divides by c[i] below.
    for (double &v : c)
        if (v == 0)
            v = 0.000001;
    const double M = (c[0] + c[1] + c[2]) / 3;
    // The brightness that steers the pixel: smoothing 0 uses the pixel's own mean, 100 uses the
    // mean of the blur around it, and values between mix the two.
    const double E = M + (Mb - M) * w / 100;
    // Works out as 1, apart from rounding, for a blur with a positive mean. For a black blur it is
    // 0/0, and the NaN travels on to the last step.
    const double J = (bR / Mb + bG / Mb + bB / Mb) / 3;
    // Falls as E rises, so dark areas gain most. For grey 0.1 at the default range E is 25.5 and g
    // is 50/35.5 - 0.525 = 0.88345; with Shadows 100 (kS = 1.25) L becomes 2.10431 and the result
    // 0.210431.
    const double g = std::clamp(50 / (E + 10) - tS * 0.3, 0.0, 2.0);
    const double L = 1 + g * J * kS;
    // The mirror image for highlights: it grows as E nears 255. Grey 0.9 has E = 229.5, so h is
    // 50/35.5 - 0.405 = 1.00345.
    const double h = std::clamp(50 / (265 - E) - tH * 0.3, 0.0, 2.0);
    const double U = 1 + h * J * kH;
    // The amount of darkening. For grey 0.9 with Highlights 100, U is 2.2543 and D is 25.5 *
    // 1.2543 = 31.99; k is then 1 - 31.99/229.5 = 0.8606, and the output 0.774569.
    const double D = (255 - M) * U - (255 - M);
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
        // P adds the same amount to every channel, which washes colours out, while c[i] * L scales
        // them and keeps their ratios. s sets how far Q moves from the first towards the second.
        const double P = c[i] + M * (L - 1), Q = P + (c[i] * L - P) * s, f = Q / c[i];
        const double V = M - (M - c[i] * f) * s * h * J, k = 1 - (D + M - V) / V;
        const double o = c[i] * f * k / 255;
        // NaN is tested before the clamp, since clamp would hand it through unchanged.
        out[i] = std::isnan(o) ? 0.0 : std::clamp(o, 0.0, 1.0);
    }
    return out;
}

// The output of a uniform image of colour v (its blur is v itself).
TRGB96Pixel uniformOutput(TRGB96Pixel v, const TShadowsSettings &s, int w = 30, int h = 20)
{
    TDataContainerRGB src(w, h);
    fill(src, [&](int, int) { return v; });
    TShadowsPlanes planes;
    // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions that
    // return void.
    EXPECT_EQ(BlurChannels(src, 1, planes), TShadowsResult::Finished);
    TDataContainerRGB out(w, h);
    EXPECT_EQ(ShadowsPass(planes, src, out, s, false), TShadowsResult::Finished);
    // Any pixel would do for a uniform image, whose blur with clamped edges is uniform too; the
    // centre also exists in the smallest sizes.
    return out.GetPixel(w / 2, h / 2);
}

} // namespace

TEST(ShadowsJobs, UniformImagesGiveTheGivenValues)
{
    struct Case { TRGB96Pixel in; TShadowsSettings s; std::array<double, 3> want; };
    // The coloured case traces the saturation step. In 0..255 the mean is 14.45, so g = 1.52 and L
    // = 2.9. Red 25.5 becomes P = 52.95, and a tenth of the way to 25.5 * 2.9 = 73.95 gives 55.05,
    // or 0.215899.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, defaults(), {0.5, 0.5, 0.5}},
        {{0.1f, 0.1f, 0.1f}, defaults(), {0.101104, 0.101104, 0.101104}},
        {{0.1f, 0.1f, 0.1f}, with(100, 0), {0.210431, 0.210431, 0.210431}},
        {{0.1f, 0.05f, 0.02f}, with(100, 0), {0.215899, 0.156399, 0.120699}},
        {{0.9f, 0.9f, 0.9f}, with(0, 100), {0.774569, 0.774569, 0.774569}},
    };
    for (const Case &c : cases) {
        const TRGB96Pixel got = uniformOutput(c.in, c.s);
        EXPECT_NEAR(got.Red, c.want[0], 1e-5);
        EXPECT_NEAR(got.Green, c.want[1], 1e-5);
        EXPECT_NEAR(got.Blue, c.want[2], 1e-5);
        // The double oracle agrees with the given values as well.
        const auto o = oraclePixel({c.in.Red, c.in.Green, c.in.Blue}, {c.in.Red, c.in.Green, c.in.Blue}, c.s);
        EXPECT_NEAR(o[0], c.want[0], 1e-5);
        EXPECT_NEAR(o[2], c.want[2], 1e-5);
    }
}

TEST(ShadowsJobs, PixelFollowsTheStepsOverARandomTable)
{
    // A fixed seed makes the table repeat from run to run, so a failure can be reproduced.
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // Shadows and highlights share the span 0 to 200; -30 to 170 is the saturation as stored, the
    // dialog's -100 to 100 plus 70.
    std::uniform_real_distribution<float> shadows(0, 200), range(0, 100), sat(-30, 170);
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
        TShadowsSettings s;
        s.Shadows = shadows(rng);
        s.Highlights = shadows(rng);
        s.Saturation = sat(rng);
        s.ShadowsTonalRange = range(rng);
        s.HighlightsTonalRange = range(rng);
        s.Smoothing = range(rng);
        // Pixel and blur are drawn independently, so the table also covers neighbourhoods far
        // brighter or darker than the pixel itself.
        const TRGB96Pixel px{u(rng), u(rng), u(rng)}, bl{u(rng), u(rng), u(rng)};
        const TRGB96Pixel got = ShadowsPixel(px, bl, TShadowsFactors::From(s));
        const auto want = oraclePixel({px.Red, px.Green, px.Blue}, {bl.Red, bl.Green, bl.Blue}, s);
        for (float v : {got.Red, got.Green, got.Blue}) {
            // Has to come before the running maximum: comparisons with NaN are false, so std::max
            // would skip a NaN difference and hide it.
            ASSERT_FALSE(std::isnan(v));
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
        }
        worst = std::max({worst, std::fabs(got.Red - want[0]), std::fabs(got.Green - want[1]),
                          std::fabs(got.Blue - want[2])});
    }
    EXPECT_LT(worst, 1e-4);
}

TEST(ShadowsJobs, ShadowsZeroSaturationFiftyAndBlack)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.02f, 1.0f);
    for (int i = 0; i < 200; ++i) {
        const TRGB96Pixel px{u(rng), u(rng), u(rng)}, bl{u(rng), u(rng), u(rng)};
        // Shadows 0 is Shadows 1, bit for bit.
        TShadowsSettings a = with(0, 40), b = with(1, 40);
        const TRGB96Pixel pa = ShadowsPixel(px, bl, TShadowsFactors::From(a));
        const TRGB96Pixel pb = ShadowsPixel(px, bl, TShadowsFactors::From(b));
        EXPECT_EQ(pa.Red, pb.Red);
        EXPECT_EQ(pa.Green, pb.Green);
        EXPECT_EQ(pa.Blue, pb.Blue);
        // Saturation 50 (s = 0), no highlights: every channel gains the same
        // (L - 1) M, L from the oracle's steps.
        const TShadowsSettings s = with(150, 0, 50);
        // With s = 0 the oracle's Q equals P and V equals M, and with Highlights 0 D is 0 and k is
        // 1. What remains is the additive step, the same for all three channels.
        const TRGB96Pixel o = ShadowsPixel(px, bl, TShadowsFactors::From(s));
        const double d0 = double(o.Red) - px.Red, d1 = double(o.Green) - px.Green, d2 = double(o.Blue) - px.Blue;
        // A channel cut off at 1 has gained less than the others, so such pixels are left out of
        // the comparison.
        if (std::max({o.Red, o.Green, o.Blue}) < 1.0f) {
            EXPECT_NEAR(d0, d1, 2e-6);
            EXPECT_NEAR(d1, d2, 2e-6);
        }
    }
    // A black pixel in a black neighbourhood: 0, not NaN.
    for (const TShadowsSettings &s : {defaults(), with(200, 200, 170, 0), with(200, 200, -30, 100)}) {
        const TRGB96Pixel o = ShadowsPixel({0, 0, 0}, {0, 0, 0}, TShadowsFactors::From(s));
        EXPECT_EQ(o.Red, 0.0f);
        EXPECT_EQ(o.Green, 0.0f);
        EXPECT_EQ(o.Blue, 0.0f);
    }
    const TRGB96Pixel black = uniformOutput({0, 0, 0}, with(200, 100), 7, 5);
    EXPECT_EQ(black.Red, 0.0f);
}

TEST(ShadowsJobs, BlurredPlanesMatchADirectConvolution)
{
    const int w = 37, h = 29;
    TDataContainerRGB src(w, h);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    fill(src, [&](int, int) { return TRGB96Pixel{u(rng), u(rng), u(rng)}; });
    TShadowsPlanes planes;
    ASSERT_EQ(BlurChannels(src, 7, planes), TShadowsResult::Finished);
    // Planes are usable only if both the source generation and the size agree. The checks below
    // change one at a time.
    EXPECT_TRUE(planes.Fit(7, w, h));
    EXPECT_FALSE(planes.Fit(8, w, h));
    EXPECT_FALSE(planes.Fit(7, w + 1, h));
    // One axis of the reference kernel: 25 taps, offsets -12 to 12, a Gaussian with sigma 10 since
    // 2 * 10 * 10 = 200. ks is the sum along one axis, so the two-dimensional sum is divided by ks
    // * ks.
    double k[25], ks = 0;
    for (int i = 0; i < 25; ++i)
        ks += k[i] = std::exp(-double((i - 12) * (i - 12)) / 200.0);
    // Samples every third row and second column, as each point costs 625 reads in the direct form.
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 2) {
            double acc = 0;
            for (int j = 0; j < 25; ++j)
                for (int i = 0; i < 25; ++i)
                    acc += src.GetPixel(std::clamp(x + i - 12, 0, w - 1), std::clamp(y + j - 12, 0, h - 1)).Green *
                           k[i] * k[j];
            ASSERT_NEAR(planes.G->GetPixel(x, y), acc / (ks * ks), 1e-5);
        }
    // Tiny images blur with clamped edges: 1 x 1 keeps its value.
    TDataContainerRGB one(1, 1);
    one.SetPixel(0, 0, {0.3f, 0.6f, 0.9f});
    // Reuses the planes of the 37 x 29 image, so this also shows that a new blur replaces planes
    // of another size.
    ASSERT_EQ(BlurChannels(one, 1, planes), TShadowsResult::Finished);
    EXPECT_NEAR(planes.B->GetPixel(0, 0), 0.9f, 1e-6);
}

TEST(ShadowsJobs, HaloReductionAtADarkBrightStep)
{
    const int w = 80, h = 12;
    TDataContainerRGB src(w, h);
    fill(src, [](int x, int) { return x < 40 ? TRGB96Pixel{0.1f, 0.1f, 0.1f} : TRGB96Pixel{0.8f, 0.8f, 0.8f}; });
    TShadowsPlanes planes;
    ASSERT_EQ(BlurChannels(src, 1, planes), TShadowsResult::Finished);
    TDataContainerRGB out(w, h);
    // "Halo Reduction" 100: smoothing 0, each pixel steered by itself alone.
    const TShadowsSettings own = with(150, 0, 70, 0);
    // With smoothing 0 E is the pixel's own mean, so even the columns where the blur mixes both
    // sides must match the uniform images.
    ASSERT_EQ(ShadowsPass(planes, src, out, own, false), TShadowsResult::Finished);
    const TRGB96Pixel dark = uniformOutput({0.1f, 0.1f, 0.1f}, own), bright = uniformOutput({0.8f, 0.8f, 0.8f}, own);
    for (int x = 0; x < w; ++x)
        EXPECT_NEAR(out.GetPixel(x, 6).Red, x < 40 ? dark.Red : bright.Red, 1e-6) << x;
    // "Halo Reduction" 0: the bright side brightens the blur beside the edge,
    // so the dark pixels there are lifted less than those far from it.
    ASSERT_EQ(ShadowsPass(planes, src, out, with(150, 0, 70, 100), false), TShadowsResult::Finished);
    // At column 39 about 47% of the blur weight lies on the bright side. The blurred mean is near
    // 0.43, E near 110, and 50/120 - 0.525 is negative, so the gain stops at 1. Column 5 is out of
    // the 12 pixel reach and gets the full lift.
    EXPECT_LT(out.GetPixel(39, 6).Red, out.GetPixel(5, 6).Red - 0.01f);
    // The dark side may lose its lift but must not fall below its input of 0.1; the small margin
    // is for rounding.
    EXPECT_GE(out.GetPixel(39, 6).Red, 0.0999f);
}

TEST(ShadowsJobs, NaNSpreadsOverTheBlurAndComesOutBlack)
{
    TDataContainerRGB src(60, 60);
    fill(src, [](int, int) { return TRGB96Pixel{0.3f, 0.3f, 0.3f}; });
    // Only the red channel is bad, yet green is checked below too: the mean of the blur takes in
    // all three planes, so one NaN spoils every channel.
    src.SetPixel(30, 30, {std::numeric_limits<float>::quiet_NaN(), 0.3f, 0.3f});
    TShadowsPlanes planes;
    ASSERT_EQ(BlurChannels(src, 1, planes), TShadowsResult::Finished);
    TDataContainerRGB out(60, 60);
    ASSERT_EQ(ShadowsPass(planes, src, out, with(100, 0), false), TShadowsResult::Finished);
    EXPECT_EQ(out.GetPixel(30, 30).Red, 0.0f);
    // 10 pixels off in each direction, where the blur reaches 12. The pixel itself is good here,
    // and only its blur is NaN.
    EXPECT_EQ(out.GetPixel(40, 40).Green, 0.0f); // within the blur's reach
    EXPECT_GT(out.GetPixel(2, 2).Green, 0.3f);   // beyond it
}

TEST(ShadowsJobs, PassRefusesPlanesOfAnotherSize)
{
    TDataContainerRGB a(20, 10), b(21, 10);
    TShadowsPlanes planes;
    ASSERT_EQ(BlurChannels(a, 1, planes), TShadowsResult::Finished);
    // One column of difference is enough to be refused. The planes belong to a, while source and
    // output are both b, so the mismatch is between planes and image.
    EXPECT_EQ(ShadowsPass(planes, b, b, defaults(), true), TShadowsResult::Failed);
    TShadowsPlanes none;
    EXPECT_EQ(ShadowsPass(none, a, a, defaults(), true), TShadowsResult::Failed);
}

// ---------------------------------------------------------------- the worker

namespace {

// Holds the first job at its first progress message until released.
class HeldShadowsThread : public TShadowsThread
{
public:
    // Hold is the request, set by the test and used up by one blur. Held is the state: the worker
    // raises it on stopping, and the test clears it to let the worker go on.
    std::atomic<bool> Hold{false};
    std::atomic<bool> Held{false};
    std::atomic<bool> FailNextBlur{false};

protected:
    void Post(uint32_t Message, int WParam, int LParam) override
    {
        // The message is posted before the worker stops, so the recorder can see the 33 while the
        // job is held.
        TShadowsThread::Post(Message, WParam, LParam);
        if (Message == oi::WM_SHADOWS_PROGRESS && WParam == 33 && FailNextBlur.exchange(false))
            oi::setAllocFailureForTests(true); // the blur's temporary plane
        if (Message == oi::WM_SHADOWS_PROGRESS && WParam == 33 && Hold.exchange(false)) {
            Held = true;
            // Also ends on Terminated(), so that a stop during the hold can still join the thread.
            while (Held.load() && !Terminated())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// Passes the source as a bare pointer. The tests declare their containers before the worker, so
// that they outlive it.
TShadowsParameters params(TShadowsTask task, bool preview, TDataContainerRGB *src, uint64_t gen,
                          TShadowsSettings s = TShadowsSettings{})
{
    TShadowsParameters p;
    p.Task = task;
    p.Preview = preview;
    p.Source = src;
    p.SourceGeneration = gen;
    p.Settings = s;
    return p;
}

// Records are numbered from 1 in the order of the runs, and a later one satisfies the wait too. A
// record says nothing about delivery: messages reach the recorder through the event loop, so
// callers wait for those separately.
bool waitRecords(const TShadowsThread &w, uint64_t id)
{
    return oitest::waitUntil([&] { return w.LastRecord().Id >= id; }, 10000);
}

} // namespace

TEST(ShadowsWorker, PreviewBlursOnceAndSlidersOnlyPass)
{
    oitest::MessageRecorder rec;
    TDataContainerRGB src(40, 30);
    fill(src, [](int x, int y) { return TRGB96Pixel{0.1f + x * 0.01f, 0.2f, 0.05f + y * 0.01f}; });
    TShadowsThread w;
    w.SetParameters(params(TShadowsTask::SH_NEW_SOURCE, true, &src, 1, with(100, 50)));
    w.Start();
    ASSERT_TRUE(waitRecords(w, 1));
    ASSERT_TRUE(oitest::waitUntil([&] { return !rec.of(oi::WM_SHADOWS_DONE).empty(); }));
    // The exact order matters: three planes, then base-ready, then the done of the pass that the
    // same job makes. Base-ready repeats the 99 of the last plane.
    const std::vector<ReceivedMessage> first = {{oi::WM_SHADOWS_PROGRESS, 33, 0},
                                                {oi::WM_SHADOWS_PROGRESS, 66, 0},
                                                {oi::WM_SHADOWS_PROGRESS, 99, 0},
                                                {oi::WM_SHADOWS_BASE_READY, 99, 0},
                                                {oi::WM_SHADOWS_DONE, 0, 0}};
    EXPECT_EQ(rec.received, first);
    oi::job::JobRecord r = w.LastRecord();
    EXPECT_EQ(r.Kind, oi::job::JobKind::Section);
    EXPECT_EQ(r.Outcome, oi::job::JobOutcome::Finished);
    // The preview blur already carries a finished picture; no second job is needed to get one.
    ASSERT_TRUE(r.Picture);
    EXPECT_EQ(r.Picture->width(), 40);
    EXPECT_EQ(r.Picture->height(), 30);
    // The source is left as it was.
    EXPECT_EQ(src.GetPixel(3, 4).Red, 0.1f + 3 * 0.01f);

    // A parameter change alone: one pass, no 33/66/99, no base-ready.
    rec.received.clear();
    // Same source and generation 1 as before, so the planes still fit and only the settings
    // differ.
    w.SetParameters(params(TShadowsTask::SH_PROCESS, true, &src, 1, with(0, 0)));
    w.Start();
    ASSERT_TRUE(waitRecords(w, 2));
    ASSERT_TRUE(w.WaitIdle(5000));
    // The worker being idle does not mean that its done has been delivered; this hands over what
    // is still queued.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rec.received, (std::vector<ReceivedMessage>{{oi::WM_SHADOWS_DONE, 0, 0}}));
    r = w.LastRecord();
    EXPECT_EQ(r.Kind, oi::job::JobKind::Processing);
    ASSERT_TRUE(r.Picture);
    w.Shutdown();
}

TEST(ShadowsWorker, FinalRunBlursThenPassesInPlaceWithRowProgress)
{
    // 25 rows report every second row, 13 messages; 7 rows would give a step of 0, which is raised
    // to 1, so each row reports.
    for (int h : {25, 7}) {
        oitest::MessageRecorder rec;
        TDataContainerRGB src(16, h), copy(16, h);
        // The final pass writes over src, so the copy keeps the input for the comparison at the
        // end.
        for (TDataContainerRGB *c : {&src, &copy})
            fill(*c, [](int x, int y) { return TRGB96Pixel{0.05f * (x % 7), 0.3f, 0.02f * y}; });
        TShadowsThread w;
        w.SetParameters(params(TShadowsTask::SH_NEW_SOURCE, false, &src, 5, with(80, 60)));
        w.Start();
        ASSERT_TRUE(waitRecords(w, 1));
        EXPECT_FALSE(w.LastRecord().Picture);
        w.SetParameters(params(TShadowsTask::SH_PROCESS, false, &src, 5, with(80, 60)));
        w.Start();
        ASSERT_TRUE(waitRecords(w, 2));
        ASSERT_TRUE(oitest::waitUntil([&] { return rec.of(oi::WM_SHADOWS_DONE).size() == 2; }));
        // No base-ready here, unlike the preview. The blur's messages appear once, because the
        // second run reuses the planes.
        std::vector<ReceivedMessage> want = {{oi::WM_SHADOWS_PROGRESS, 33, 0},
                                             {oi::WM_SHADOWS_PROGRESS, 66, 0},
                                             {oi::WM_SHADOWS_PROGRESS, 99, 0},
                                             {oi::WM_SHADOWS_DONE, 0, 0}};
        const int step = std::max(1, h / 10);
        // The percentage is that of the row's index, so it begins at 0 and never reaches 100: with
        // 25 rows it runs 0, 8, 16 up to 96.
        for (int y = 0; y < h; y += step)
            want.push_back({oi::WM_SHADOWS_PROGRESS, oi::roundHalfEven32(double(y) / h * 100), 0});
        want.push_back({oi::WM_SHADOWS_DONE, 0, 0});
        EXPECT_EQ(rec.received, want) << h;
        // In place, equal to a pass into another container.
        TShadowsPlanes planes;
        ASSERT_EQ(BlurChannels(copy, 1, planes), TShadowsResult::Finished);
        TDataContainerRGB expect(16, h);
        ASSERT_EQ(ShadowsPass(planes, copy, expect, with(80, 60), false), TShadowsResult::Finished);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(src.GetPixel(x, y).Blue, expect.GetPixel(x, y).Blue);
        w.Shutdown();
    }
}

TEST(ShadowsWorker, ASourceOfAnotherSizeGivenDuringABlurIsBlurredByTheNextRun)
{
    oitest::MessageRecorder rec;
    // The second container is larger both ways, so planes kept from the first could not cover it.
    TDataContainerRGB small(500, 500), large(800, 600);
    fill(small, [](int, int) { return TRGB96Pixel{0.1f, 0.1f, 0.1f}; });
    fill(large, [](int, int) { return TRGB96Pixel{0.5f, 0.5f, 0.5f}; });
    HeldShadowsThread w;
    w.Hold = true;
    w.SetParameters(params(TShadowsTask::SH_NEW_SOURCE, true, &small, 1));
    w.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return w.Held.load(); }));
    // While the blur of the first source runs, the owner hands over another
    // container (raising the generation) and a processing request.
    w.SetParameters(params(TShadowsTask::SH_PROCESS, false, &large, 1));
    // The request above still carries generation 1, the same as the held blur. This call is what
    // marks the planes being made as out of date.
    w.RaiseSourceGeneration();
    w.Start();
    w.Held = false;
    ASSERT_TRUE(oitest::waitUntil([&] { return rec.of(oi::WM_SHADOWS_DONE).size() == 2; }, 10000));
    EXPECT_EQ(w.LastRecord().Outcome, oi::job::JobOutcome::Finished);
    // The second run blurred again (six plane messages), and the large
    // container is the uniform image's value everywhere, edges included.
    EXPECT_EQ(rec.of(oi::WM_SHADOWS_PROGRESS).size(), 6u + 10u);
    // Grey 0.5 comes out unchanged with the defaults, since both gains are held at 0 there. Two of
    // the points lie outside the 500 x 500 of the first source.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{799, 599}, std::pair{650, 550}})
        EXPECT_NEAR(large.GetPixel(x, y).Red, 0.5f, 1e-6);
    w.Shutdown();
}

TEST(ShadowsWorker, AFailedBlurPostsDoneWithMinusOneAndTheNextRunBlursAgain)
{
    oitest::LogCapture log;
    oitest::MessageRecorder rec;
    TDataContainerRGB src(64, 48), before(64, 48);
    for (TDataContainerRGB *c : {&src, &before})
        fill(*c, [](int x, int y) { return TRGB96Pixel{0.01f * (x % 50), 0.2f, 0.01f * (y % 40)}; });
    HeldShadowsThread w;
    w.FailNextBlur = true;
    w.SetParameters(params(TShadowsTask::SH_NEW_SOURCE, false, &src, 1));
    w.Start();
    ASSERT_TRUE(waitRecords(w, 1));
    // This class does not disarm the failure itself, so the test does it once the record shows
    // that the job is over.
    oi::setAllocFailureForTests(false);
    ASSERT_TRUE(oitest::waitUntil([&] { return !rec.of(oi::WM_SHADOWS_DONE).empty(); }));
    // The -1 in the last field is how the owner tells a failed job from a finished one, which
    // posts 0.
    EXPECT_EQ(rec.of(oi::WM_SHADOWS_DONE).back(), (ReceivedMessage{oi::WM_SHADOWS_DONE, 0, -1}));
    EXPECT_EQ(w.LastRecord().Outcome, oi::job::JobOutcome::Failed);
    // A processing request with the same generation finds no planes: it
    // blurs first, and then writes.
    rec.received.clear();
    w.SetParameters(params(TShadowsTask::SH_PROCESS, false, &src, 1, with(100, 0)));
    w.Start();
    ASSERT_TRUE(waitRecords(w, 2));
    ASSERT_TRUE(oitest::waitUntil([&] { return !rec.of(oi::WM_SHADOWS_DONE).empty(); }));
    EXPECT_EQ(rec.of(oi::WM_SHADOWS_DONE).back(), (ReceivedMessage{oi::WM_SHADOWS_DONE, 0, 0}));
    // A first message of 33 proves that the request blurred before it passed; a pass alone would
    // begin with row progress at 0.
    EXPECT_EQ(rec.received.front(), (ReceivedMessage{oi::WM_SHADOWS_PROGRESS, 33, 0}));
    EXPECT_GT(src.GetPixel(10, 10).Red, before.GetPixel(10, 10).Red);
    w.Shutdown();
}

TEST(ShadowsWorker, AStopDuringTheBlurIsRecordedAsStopped)
{
    oitest::MessageRecorder rec;
    // Left unfilled, as only the outcome of the job is looked at.
    TDataContainerRGB src(300, 200);
    HeldShadowsThread w;
    w.Hold = true;
    w.SetParameters(params(TShadowsTask::SH_NEW_SOURCE, true, &src, 1));
    w.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return w.Held.load(); }));
    // The order is terminate, wake, join: the flag ends the hold in Post, Start wakes a worker
    // that may be waiting for work, and only after WaitFor is the record final.
    w.Terminate();
    w.Start();
    w.WaitFor();
    const oi::job::JobRecord r = w.LastRecord();
    EXPECT_EQ(r.Outcome, oi::job::JobOutcome::Stopped);
}
