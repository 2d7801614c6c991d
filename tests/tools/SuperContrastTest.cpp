// The super contrast worker: its contrast curve against the logistic forms
// written out literally (where they are accurate) and worked values; the
// processing against a per-pixel oracle in double over the worker's own
// layers (so the smoother plays no part); the fine base against a direct 2-D
// sum; neutral settings on dark uniform images, where the literal curve
// divides 0 by 0; and the worker's messages.
#include "common/ImageFill.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "core/FImage.h"
#include "tools/multiscale/EdgePreservingSmooth.h"
#include "tools/multiscale/SuperContrastThreadMS.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// The logistic function: q(0) is 0.5 and q(-t) is 1 - q(t), so q(t) - 0.5 is odd. The curve and
// the oracle's detail compression both lean on that symmetry around the middle.
double q(double t)
{
    return 1.0 / (1.0 + std::exp(-t));
}

// The curve as first written, in double.
double literalCurve(double Y, double g)
{
    // Subtracting q(-g / 2) and dividing by the span pins the ends: Y = 0 gives 0, Y = 1 gives 1,
    // and 0.5 stays put. For g = 3 and Y = 0.25 this is (0.320821 - 0.182426) / 0.635149 =
    // 0.217895, the value the worked table expects.
    if (g > 0)
        return (q(g * (Y - 0.5)) - q(-g / 2)) / (q(g / 2) - q(-g / 2));
    if (g < 0) {
        // A negative gain gives the inverse of the curve for the gain of opposite sign. For g =
        // -3, a is 0.817574 and b is 0.182426, so Y = 0.25 gives t = 0.658787, and the log form
        // below returns about 0.2807.
        const double a = 1 / (std::exp(g / 2) + 1), b = 1 / (std::exp(-g / 2) + 1), t = a + Y * (b - a);
        return 0.5 - std::log((1 - t) / t) / g;
    }
    return Y;
}

// The fixed seed makes the image the same on each run, and the braced list draws red, green and
// blue in that order, so a failure can be repeated exactly.
std::unique_ptr<TDataContainerRGB> randomContainer(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f)
{
    auto c = std::make_unique<TDataContainerRGB>(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            c->SetPixel(x, y, {u(rng), u(rng), u(rng)});
    return c;
}

// Smooth regions with edges and noise: every branch of the processing meets
// bases across the whole range.
std::unique_ptr<TDataContainerRGB> sceneContainer(int w, int h)
{
    auto c = std::make_unique<TDataContainerRGB>(w, h);
    std::mt19937 rng(3);
    std::normal_distribution<float> n(0.0f, 0.03f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Three vertical bands, each rising by 0.002 per row. The offsets below push red past
            // 1 in the bright band (0.93 + 0.1) and bring blue near 0 in the dark one (0.08 -
            // 0.05), so the noise also takes channels out of 0..1.
            const float base = (x < w / 3 ? 0.08f : x < 2 * w / 3 ? 0.5f : 0.93f) + 0.002f * y;
            c->SetPixel(x, y, {base + 0.1f + n(rng), base + n(rng), base - 0.05f + n(rng)});
        }
    return c;
}

// One pixel of the processing written out from its description, in double.
TRGB96Pixel oraclePixel(const TRGB96Pixel &p, double Y, double L1, double L2, const TSuperContrastSettings &s)
{
    const double R = p.Red, G = p.Green, B = p.Blue;
    const double Yp = 0.299 * R + 0.587 * G + 0.114 * B;
    // Two details of the same luma: d1 against the edge-preserving base, for structure, and d2
    // against the fine Gaussian base.
    const double d1 = Yp - L1, d2 = Yp - L2;
    const double S = s.ContrastShadows / 2.0, M = s.ContrastMidtones / 2.0, H = s.ContrastHighlights / 2.0;
    const double L = L1;
    // The gain is a degree 5 Bernstein polynomial in the base L, with the midtone setting holding
    // two of the coefficients. The last coefficient is fixed at 1, so neutral settings still leave
    // g = L^5: at L = 0.5 that is 0.03125, and with all three settings at 100 it is 46.90625.
    const double g = 5 * std::pow(1 - L, 4) * L * S + 10 * std::pow(1 - L, 3) * L * L * M +
                     10 * std::pow(1 - L, 2) * std::pow(L, 3) * M + 5 * (1 - L) * std::pow(L, 4) * H + std::pow(L, 5);
    // The literal curve where it is accurate; the tiny gains tend to Y.
    const double Yc = std::clamp(Y, 0.0, 1.0);
    // Below 1e-3 the curve departs from Y by the order of g squared, far under the test's
    // tolerance, so Y itself can stand in for it.
    const double c0 = std::clamp(std::abs(g) >= 1e-3 ? literalCurve(Yc, g) : Yc, 0.0, 1.0);
    // Detail1 = 0 gives gd = 1 and selects the fine detail below; Detail1 = 1 already gives 4/3
    // and selects the structure detail. Edge1 = 45 gives ge = 3.
    const double gd = s.Detail1 / 3.0 + 1.0, ge = s.Edge1 / 15.0;
    // The compressed detail is scaled so that d1 = 0.5 gives exactly 0.5 and -0.5 gives -0.5;
    // smaller details are lifted more as gd grows. It replaces d2 rather than adding to it.
    const double c1 = gd > 1 ? (q(gd * d1) - 0.5) * 0.5 / (q(0.5 * gd) - 0.5) + c0 : d2 + c0;
    double e = L2 + d2 * ge;
    // Overshoot above 1.15 times the luma is kept at a ten-thousandth of its size. With Y = 0.4
    // and e = 0.6 the limit is 0.46 and e becomes 0.460014.
    if (s.SuppressHalos && e > 1.15 * Y)
        e = 1.15 * Y + (e - 1.15 * Y) * 1e-4;
    // This must follow the halo limit. Where the fine base exceeds 1.15 * Y, as beside a bright
    // edge, the limit would otherwise alter e even with no edge sharpness set.
    if (ge == 0)
        e = L2;
    // At neutral settings c1 is Yp - L2 + c0 and e is L2, so the fine base cancels and the new
    // luma is (Yp + c0) / 2, which is close to the old one.
    const double Yn = (c1 + e) / 2;
    // Each row of weights sums to zero, so a grey pixel has U = V = 0 and stays grey when the new
    // luma is put back.
    const double U = -0.147 * R - 0.289 * G + 0.436 * B, V = 0.615 * R - 0.515 * G - 0.1 * B;
    double c[3] = {Yn + 1.14 * V, Yn - 0.395 * U - 0.581 * V, Yn + 2.032 * U};
    const double m = std::max({c[0], c[1], c[2]}), a = (c[0] + c[1] + c[2]) / 3;
    // A positive vibrance makes F negative, which pushes the channels away from the largest one,
    // while the largest itself stays. For 0.6, 0.3, 0.3 and Vibrance 50, m - a is 0.2 and F is
    // -0.4, so 0.3 becomes 0.18.
    const double F = std::abs(m - a) * 2 * (-s.Vibrance / 50.0);
    for (double &x : c)
        x = std::clamp(x + (m - x) * F, 0.0, 1.0);
    return TRGB96Pixel{float(c[0]), float(c[1]), float(c[2])};
}

// Returns the largest channel difference. A NaN counts as 1e9 and stays the worst from then on,
// since a plain std::max could let it slip through. The second image must be at least as large as
// the first.
double worstDifference(const TDataContainerRGB &a, const TDataContainerRGB &b)
{
    double worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TRGB96Pixel p = a.GetPixel(x, y), o = b.GetPixel(x, y);
            for (double d : {double(p.Red) - o.Red, double(p.Green) - o.Green, double(p.Blue) - o.Blue})
                worst = std::isnan(d) ? 1e9 : std::max(worst, std::abs(d));
        }
    return worst;
}

std::unique_ptr<TDataContainerRGB> processed(const TDataContainerRGB &src, const TSuperContrastLayers &layers,
                                             const TSuperContrastSettings &s)
{
    auto out = std::make_unique<TDataContainerRGB>(src.Width(), src.Height());
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(SuperContrastProcessing(src, layers, s, *out));
    return out;
}

} // namespace

TEST(SuperContrastCurve, StableFormsAgreeWithTheLogisticForms)
{
    std::vector<double> ys;
    for (int i = 0; i <= 100; ++i)
        ys.push_back(i / 100.0);
    // The gains start at 1e-3, the same limit below which the oracle stops using the literal form,
    // so this test backs the oracle over that range.
    for (double g : {1e-3, 3e-3, 0.01, 0.1, 0.5, 1.0, 2.0, 3.0, 7.5, 20.0, 50.0}) {
        for (double sign : {1.0, -1.0}) {
            double worst = 0;
            for (double y : ys)
                worst = std::max(worst, std::abs(SuperContrastCurve(y, sign * g) - literalCurve(y, sign * g)));
            EXPECT_LT(worst, 1e-6) << "g " << sign * g;
        }
    }
    // Tiny gains: the literal forms lose their digits, the curve tends to Y.
    for (double g : {1e-8, 1e-12, 1e-15, 3e-17, 1e-30, 1e-300, 4.9e-324})
        for (double sign : {1.0, -1.0})
            for (double y : ys)
                ASSERT_NEAR(SuperContrastCurve(y, sign * g), y, 1e-6) << "g " << sign * g << " Y " << y;
    // Where the literal form fails: at g of about 1e-15 it gives 1/2 (or 0/0).
    EXPECT_FALSE(std::abs(literalCurve(0.3, 1e-15) - 0.3) < 1e-3);
}

TEST(SuperContrastCurve, WorkedValuesAndNoNaN)
{
    struct Case { double g; double want[5]; };
    const double ys[5] = {0, 0.25, 0.5, 0.8, 1};
    for (const Case &c : {Case{3, {0, 0.217895, 0.5, 0.832126, 1}}, Case{-3, {0, 0.280702, 0.5, 0.767556, 1}},
                          Case{0, {0, 0.25, 0.5, 0.8, 1}}})
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(SuperContrastCurve(ys[i], c.g), c.want[i], 1e-6) << "g " << c.g << " Y " << ys[i];
    const double big = std::numeric_limits<double>::max();
    // exp overflows a double a little above 709, so 700 is just inside, while 1e6 and the largest
    // double drive the plain exponentials to infinity or zero.
    for (double g : {-big, -1e6, -700.0, -1.0, -1e-9, 0.0, 1e-9, 1.0, 700.0, 1e6, big})
        for (int i = 0; i <= 1000; ++i) {
            const double v = SuperContrastCurve(i / 1000.0, g);
            ASSERT_FALSE(std::isnan(v)) << "g " << g << " Y " << i / 1000.0;
            // The bounds leave 1e-12 for rounding; a curve that overshoots its ends by more than
            // that fails.
            ASSERT_GE(v, -1e-12);
            ASSERT_LE(v, 1 + 1e-12);
        }
    // Out-of-range Y is limited to 0..1 for the curve.
    EXPECT_EQ(SuperContrastCurve(-0.4, -3), 0.0);
    EXPECT_EQ(SuperContrastCurve(1.7, 3), 1.0);
    // std::clamp would hand a NaN straight back, as both of its comparisons are false, so the
    // curve has to deal with NaN in its own way to give 0.
    EXPECT_EQ(SuperContrastCurve(std::nan(""), 3), 0.0);
}

TEST(SuperContrast, StructureSizeSetsTheSmoothingSigma)
{
    // The three sizes lie on one line, 0.05 + 0.005 * size: 50 gives 0.05 + 0.25 = 0.3.
    EXPECT_FLOAT_EQ(SuperContrastSigma(0), 0.05f);
    EXPECT_FLOAT_EQ(SuperContrastSigma(50), 0.3f);
    EXPECT_FLOAT_EQ(SuperContrastSigma(100), 0.55f);
    // And the layers use it: each size gives the smoother of its own sigma.
    auto src = sceneContainer(60, 40);
    TSuperContrastLayers l0, l100;
    ASSERT_TRUE(CalculateSuperContrastLayers(*src, 0, 20, l0));
    ASSERT_TRUE(CalculateSuperContrastLayers(*src, 100, 20, l100));
    using namespace smoother_rows;
    for (auto [layers, sigma] : {std::pair{&l0, 0.05f}, std::pair{&l100, 0.55f}}) {
        auto direct = EdgePreservingSmoothed(*layers->YData, sigma, kSuperContrastLambda, kSuperContrastPasses,
                                             kSuperContrastAttenuation, EdgePreservingOptions::SuperContrast());
        ASSERT_TRUE(direct);
        // A byte comparison, not a tolerance: the layer must come from the same smoother with the
        // same arguments, run on the layers' own luma.
        EXPECT_EQ(0, std::memcmp(direct->ImageDataPtr(), layers->Layer1->ImageDataPtr(), 60 * 40 * sizeof(float)));
    }
}

TEST(SuperContrast, LumaAndFineBaseMatchDirectSums)
{
    const int w = 37, h = 23;
    auto src = randomContainer(w, h, 8);
    TSuperContrastLayers layers;
    ASSERT_TRUE(CalculateSuperContrastLayers(*src, 50, 20, layers));
    std::vector<double> Y(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TRGB96Pixel p = src->GetPixel(x, y);
            Y[x + y * w] = 0.299 * p.Red + 0.587 * p.Green + 0.114 * p.Blue;
            EXPECT_NEAR(layers.YData->GetPixel(x, y), Y[x + y * w], 1e-7);
        }
    // 13 taps of exp(-d^2 / 2) (width 20 / 20), clamped edges, normalised.
    double k[13], sum = 0;
    for (int i = 0; i < 13; ++i)
        sum += k[i] = std::exp(-double((i - 6) * (i - 6)) / 2.0);
    double worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double acc = 0;
            // Clamping the coordinates repeats the border pixels: at x = 0 the taps 0 to 6 all
            // read column 0. The weights therefore keep their full sum, and dividing by sum * sum
            // normalises both directions.
            for (int j = 0; j < 13; ++j)
                for (int i = 0; i < 13; ++i)
                    acc += Y[std::clamp(x + i - 6, 0, w - 1) + std::clamp(y + j - 6, 0, h - 1) * w] * k[i] * k[j];
            worst = std::max(worst, std::abs(acc / (sum * sum) - layers.Layer2->GetPixel(x, y)));
        }
    EXPECT_LT(worst, 1e-6);
}

TEST(SuperContrast, ProcessingMatchesThePixelOracle)
{
    const int w = 90, h = 48;
    auto src = sceneContainer(w, h);
    TSuperContrastLayers layers;
    ASSERT_TRUE(CalculateSuperContrastLayers(*src, 50, 20, layers));
    struct Case { float S, M, H, D1, E, V; bool halos; };
    // Together the cases take both sides of each choice in the oracle: positive and negative
    // gains, fine and structure detail, edge sharpness zero and not, vibrance of both signs, and
    // the halo limit on and off.
    for (const Case c : {Case{0, 0, 0, 0, 0, 0, true}, Case{0, 0, 0, 1, 0, 0, true}, Case{40, -30, 80, 0, 0, 0, true},
                         Case{-100, -100, -100, 35, 0, 0, false}, Case{100, 100, 100, 100, 100, 100, true},
                         Case{20, 50, -70, 10, 60, -100, false}, Case{0, 0, 0, 0, 45, 30, true}}) {
        SCOPED_TRACE(testing::Message() << c.S << " " << c.M << " " << c.H << " " << c.D1 << " " << c.E << " " << c.V
                                        << " " << c.halos);
        TSuperContrastSettings s{c.S, c.M, c.H, c.D1, c.E, c.V, c.halos};
        auto out = processed(*src, layers, s);
        TDataContainerRGB want(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                want.SetPixel(x, y, oraclePixel(src->GetPixel(x, y), layers.YData->GetPixel(x, y),
                                                layers.Layer1->GetPixel(x, y), layers.Layer2->GetPixel(x, y), s));
        // The tolerance is about a two-hundredth of one 8-bit level.
        EXPECT_LT(worstDifference(*out, want), 2e-5);
    }
}

TEST(SuperContrast, EdgeSharpnessZeroIgnoresTheHaloSwitch)
{
    auto src = sceneContainer(70, 30);
    TSuperContrastLayers layers;
    ASSERT_TRUE(CalculateSuperContrastLayers(*src, 30, 20, layers));
    // Detail 0 and 25 cover both forms of c1; the halo switch must make no difference at all in
    // either.
    for (float d1 : {0.0f, 25.0f}) {
        TSuperContrastSettings on{30, 10, -20, d1, 0, 40, true};
        TSuperContrastSettings off = on;
        off.SuppressHalos = false;
        EXPECT_EQ(worstDifference(*processed(*src, layers, on), *processed(*src, layers, off)), 0.0);
    }
    // With edge sharpness the switch matters.
    TSuperContrastSettings on{0, 0, 0, 0, 100, 0, true};
    TSuperContrastSettings off = on;
    off.SuppressHalos = false;
    EXPECT_GT(worstDifference(*processed(*src, layers, on), *processed(*src, layers, off)), 1e-3);
}

TEST(SuperContrast, StructureSharpnessOneUsesTheCompressedStructureDetail)
{
    auto src = sceneContainer(60, 30);
    TSuperContrastLayers layers;
    ASSERT_TRUE(CalculateSuperContrastLayers(*src, 50, 20, layers));
    auto fine = processed(*src, layers, TSuperContrastSettings{0, 0, 0, 0, 0, 0, true});
    auto structure = processed(*src, layers, TSuperContrastSettings{0, 0, 0, 1, 0, 0, true});
    // gd = 4/3: c1 = SigmoidCompress(Yp - Layer1, 4/3) + c0 instead of Yp - Layer2 + c0.
    const int x = 19, y = 12;
    const double Yp = layers.YData->GetPixel(x, y);
    const double d1 = Yp - layers.Layer1->GetPixel(x, y), d2 = Yp - layers.Layer2->GetPixel(x, y);
    const double gd = 4.0 / 3.0;
    const double compressed = (q(gd * d1) - 0.5) * 0.5 / (q(0.5 * gd) - 0.5);
    const double shift = (compressed - d2) / 2; // half of it reaches the luma
    // The runs share c0, e and the chroma, and the vibrance is 0, so the change of detail is the
    // whole change of the green channel.
    EXPECT_NEAR(structure->GetPixel(x, y).Green - fine->GetPixel(x, y).Green, shift, 2e-6);
    // Keeps the comparison above from passing merely because both details are nearly equal.
    EXPECT_GT(std::abs(shift), 1e-4);
}

TEST(SuperContrast, DarkUniformImagesStayAtNeutralSettings)
{
    // g = L^5 ~ 3e-17: the literal curve gives 0/0 here.
    EXPECT_TRUE(std::isnan(literalCurve(5e-4, std::pow(5e-4, 5))));
    // The gain L^5 runs from exactly 0 at level 0, through about 3e-16 at 8e-4 and 1e-15 at 1e-3,
    // to 0.00243 at 0.3, where the curve does real work.
    for (float level : {0.0f, 5e-4f, 8e-4f, 1e-3f, 0.3f}) {
        SCOPED_TRACE(level);
        TDataContainerRGB src(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                src.SetPixel(x, y, {level, level, level});
        TSuperContrastLayers layers;
        ASSERT_TRUE(CalculateSuperContrastLayers(src, 50, 20, layers));
        auto out = processed(src, layers, TSuperContrastSettings{});
        EXPECT_LT(worstDifference(*out, src), 1e-6);
    }
}

TEST(SuperContrast, WorkerPostsLayersAndFullRunReports)
{
    oitest::MessageRecorder rec;
    auto src = sceneContainer(30, 6);
    TSuperContrastThread w;
    auto runJob = [&](TToneMapProcess task, bool preview) {
        TSuperContrastParams p;
        p.Task = task;
        p.Preview = preview;
        p.Source = src.get();
        p.Settings.Detail1 = 20;
        w.SetParameters(p);
        w.Start();
        EXPECT_TRUE(w.WaitIdle(10000));
        QCoreApplication::sendPostedEvents(); // its messages are in before the next job
        return w.LastRecord();
    };
    // Processing needs layers, and none exist yet, so the job is turned down.
    EXPECT_EQ(runJob(MS_PROCESS, true).Outcome, oi::job::JobOutcome::NotRun);
    EXPECT_EQ(runJob(MS_BLUR, true).Outcome, oi::job::JobOutcome::Finished);
    EXPECT_TRUE(w.WaveletsReady());
    ASSERT_TRUE(oitest::waitUntil([&] { return rec.of(oi::WM_MS_BASE_READY).size() == 1; }));
    using M = oitest::ReceivedMessage;
    // The layers report in three steps. The last number of a progress message is -1 for this
    // preview job and 0 for the full run below.
    EXPECT_EQ(rec.received, (std::vector<M>{{oi::WM_MS_PROCESS_PROGRESS, 33, -1},
                                            {oi::WM_MS_PROCESS_PROGRESS, 67, -1},
                                            {oi::WM_MS_PROCESS_PROGRESS, 100, -1},
                                            {oi::WM_MS_BASE_READY, 0, 0}}));
    rec.received.clear();
    // The preview has to come before the full run, which overwrites the source in place; its
    // picture is kept to compare with that result.
    const auto preview = runJob(MS_PROCESS, true);
    ASSERT_TRUE(preview.Picture);
    rec.received.clear();
    // The percentages expected below are the row index times 100 / 6, rounded: row 1 gives 17 and
    // row 5 gives 83. No 100 is reported; the done message ends the run.
    EXPECT_EQ(runJob(MS_PROCESS, false).Outcome, oi::job::JobOutcome::Finished);
    ASSERT_TRUE(oitest::waitUntil([&] { return rec.of(oi::WM_MS_PROCESS_DONE).size() == 1; }));
    // Six rows: a report after every row, then the done message.
    EXPECT_EQ(rec.received, (std::vector<M>{{oi::WM_MS_PROCESS_PROGRESS, 0, 0},
                                            {oi::WM_MS_PROCESS_PROGRESS, 17, 0},
                                            {oi::WM_MS_PROCESS_PROGRESS, 33, 0},
                                            {oi::WM_MS_PROCESS_PROGRESS, 50, 0},
                                            {oi::WM_MS_PROCESS_PROGRESS, 67, 0},
                                            {oi::WM_MS_PROCESS_PROGRESS, 83, 0},
                                            {oi::WM_MS_PROCESS_DONE, 0, 0}}));
    // In place, the same bytes the preview showed.
    for (int x : {2, 15, 28})
        EXPECT_EQ(preview.Picture->scanLine(4)[3 * x + 1], oi::levelToByte(src->GetPixel(x, 4).Green * 255.0f));
    rec.received.clear();
    // This worker does not take the combined task, and a job it turns down posts no message.
    EXPECT_EQ(runJob(MS_BOTH, true).Outcome, oi::job::JobOutcome::NotRun);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rec.received.empty());
}
