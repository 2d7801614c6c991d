// The multiscale contrast jobs against values computed here in double: the
// edge map by its formula and a direct 2-D blur, the recombination by the
// literal formulas over the job's own layers, and the worker's messages.
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/DataContainerRGB.h"
#include "tools/multiscale/KXMultiscaleThread.h"

#include <QTest>
#include <gtest/gtest.h>
#include <tbb/info.h>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

namespace {

using oitest::ReceivedMessage;

// Checks the multiscale jobs at three levels: the edge map alone, the layer job followed by the
// recombination, and the worker that runs both and posts messages. CalculateWavelets fills a
// TMultiscaleLayers from a picture, and DoProcessing turns those layers into pixels, so the layers
// must be made first and fit the output's size. The expected pixels come from the literal formulas
// in double, fed with the job's own layers, so an error in the smoothing would not show there.
// Stops and progress are observed through the callbacks of TMultiscaleControl, the worker's
// results through recorded messages.
void fill(TDataContainerRGB &c, const std::function<TRGB96Pixel(int, int)> &f)
{
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            c.SetPixel(x, y, f(x, y));
}

// The fixed seed makes each run repeat the same picture. The generator sits behind a shared
// pointer because a const lambda may not change its own captures; copies of the function therefore
// continue one sequence. Coordinates are ignored, so the picture depends on the order in which
// fill asks for pixels.
std::function<TRGB96Pixel(int, int)> randomPicture(unsigned seed)
{
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng](int, int) {
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        return TRGB96Pixel{u(*rng), u(*rng), u(*rng)};
    };
}

// An S-curve through 0 at x = 0, scaled so that x = 0.5 gives 0.5 for every usable g. At g = 0 the
// divisor is 0, and a very small g rounds to the same, so callers must keep g above 0.
double literalSigmoid(double x, double g)
{
    return (1.0 / (1.0 + std::exp(-g * x)) - 0.5) * 0.5 / (1.0 / (1.0 + std::exp(-0.5 * g)) - 0.5);
}

// Weights the three range values by brightness with the terms of a fifth-degree binomial. For L =
// 0.5 the weights are 5/32, 10/32, 10/32 and 5/32, plus 1/32 alone; S = 20 with M = H = 0 gives
// 101/32, about 3.16. L = 0 gives 0 and L = 1 gives 1, whatever the settings.
double literalGain(double L, double S, double M, double H)
{
    const double q = 1 - L;
    return 5 * std::pow(q, 4) * L * S + 10 * std::pow(q, 3) * L * L * M + 10 * q * q * std::pow(L, 3) * M +
           5 * q * std::pow(L, 4) * H + std::pow(L, 5);
}

// One pixel rebuilt by the formulas as first written, in double.
TRGB96Pixel expectedPixel(const TMultiscaleLayers &l, size_t i, const TKXMultiscaleParameters &p)
{
    const TProcessingType &t = p.ProcessingType;
    // Slider values are divided by 2, 3 and 4 for shadows, midtones and highlights before they
    // enter the gain.
    const double S[3] = {t.D1S / 2.0, t.D2S / 2.0, t.D3S / 2.0};
    const double M[3] = {t.D1M / 3.0, t.D2M / 3.0, t.D3M / 3.0};
    const double H[3] = {t.D1H / 4.0, t.D2H / 4.0, t.D3H / 4.0};
    // Strength 50 is neutral: 0 gives a factor of 0.5, 50 gives 1 and 100 gives 1.5.
    const double K = (p.Strength - 50.0) / 100.0 + 1.0;
    const double Y = l.Y->ImageDataPtr()[i];
    // Ordered from sharp to smooth, so neighbours subtract to one band of detail: Y - Layer1,
    // Layer1 - Layer3, Layer3 - Layer5.
    const double L[4] = {Y, l.Layer1->ImageDataPtr()[i], l.Layer3->ImageDataPtr()[i], l.Layer5->ImageDataPtr()[i]};
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double base = L[k + 1], detail = L[k] - L[k + 1];
        // The gain is taken at the smoother layer's brightness. With all three values 0 it is
        // forced to 0, since the formula's last term would otherwise still give L to the fifth.
        const double g = (S[k] > 0 || M[k] > 0 || H[k] > 0) ? literalGain(base, S[k], M[k], H[k]) : 0.0;
        sum += g > 0 ? literalSigmoid(detail * K / 100, g) * 100 : 0.0;
    }
    // The edge map scales down only the added detail: at 1 nothing is added, at 0 everything is,
    // and Y itself is kept in full.
    const double Yp = p.ProtectEdges ? sum * (1 - l.EdgeMap->ImageDataPtr()[i]) + Y : sum + Y;
    const double u = l.U->ImageDataPtr()[i], v = l.V->ImageDataPtr()[i];
    // The argument order matters: max(0.0, NaN) returns its first argument, so NaN ends as 0.
    auto c = [](double x) { return float(std::min(1.0, std::max(0.0, x))); };
    return {c(Yp + 1.14 * v), c(Yp - 0.395 * u - 0.581 * v), c(Yp + 2.032 * u)};
}

// No Source is set, as DoProcessing gets its container directly; a test that goes through the
// worker must add it.
TKXMultiscaleParameters processing(bool preview = true)
{
    TKXMultiscaleParameters p;
    p.Task = TWaveletTask::KXMT_DO_PROCESSING;
    p.Preview = preview;
    return p;
}

} // namespace

TEST(KXMultiscaleEdgeMap, MatchesTheFormulaAndADirectBlur)
{
    const int w = 40, h = 30;
    TDataContainer Y(w, h);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // Noise up to 0.3 plus a step of 0.5 after column 20, so the map has one strong edge and many
    // weak ones.
    for (int i = 0; i < w * h; ++i)
        Y.ImageDataPtr()[i] = u(rng) * 0.3f + ((i % w) > 20 ? 0.5f : 0.0f);
    // Starts at a value that no maximum of absolute numbers can have, so a result left unwritten
    // would be noticed.
    float edgeMax = -1;
    auto E = ComputeEdgeMap(Y, edgeMax);
    ASSERT_TRUE(E);
    auto at = [&](int x, int y) { return double(Y.GetPixel(x, y)); };
    // The outermost pixels keep 0, because the 3 x 3 operator needs a neighbour on each side.
    std::vector<double> raw(w * h, 0.0);
    double mx = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const double gx = -at(x - 1, y - 1) - 2 * at(x - 1, y) - at(x - 1, y + 1) + at(x + 1, y - 1) +
                              2 * at(x + 1, y) + at(x + 1, y + 1);
            const double gy = -at(x - 1, y - 1) + at(x - 1, y + 1) - 2 * at(x, y - 1) + 2 * at(x, y + 1) -
                              at(x + 1, y - 1) + at(x + 1, y + 1);
            // Only gy is squared, so the sign of gx counts: gx = -0.5 with gy = 0.5 gives 0.25,
            // while gx = 0.5 gives 0.75.
            raw[x + y * w] = std::fabs(gx + gy * gy);
            mx = std::max(mx, raw[x + y * w]);
        }
    EXPECT_NEAR(edgeMax, mx, 1e-5 * mx);
    // A fifteenth of the maximum already reaches 1, so even moderate edges count as full ones.
    for (double &v : raw)
        v = std::min(1.0, v / mx * 15);
    std::vector<double> k(31);
    double ks = 0;
    // A Gaussian with sigma 2.5 over 31 taps, centred on index 15. ks sums one direction, which is
    // why the two-dimensional result is divided by ks squared.
    for (int i = 0; i < 31; ++i)
        ks += k[i] = std::exp(-double((i - 15) * (i - 15)) / (2 * 2.5 * 2.5));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double acc = 0;
            for (int j = 0; j < 31; ++j)
                for (int i = 0; i < 31; ++i)
                    acc += raw[std::clamp(x + i - 15, 0, w - 1) + std::clamp(y + j - 15, 0, h - 1) * w] * k[i] * k[j];
            // Coordinates are clamped above, so border pixels repeat outward instead of fading to
            // 0.
            ASSERT_NEAR(E->GetPixel(x, y), acc / (ks * ks), 2e-5) << x << "," << y;
        }
    // Under 3 pixels in a direction there is no interior: the map is 0.
    for (auto [sw, sh] : {std::pair{2, 9}, std::pair{9, 2}, std::pair{1, 1}}) {
        TDataContainer s(sw, sh);
        for (int i = 0; i < sw * sh; ++i)
            s.ImageDataPtr()[i] = float(i % 3);
        // edgeMax still holds the large picture's maximum here, so the 0 expected below must
        // really have been written.
        auto e = ComputeEdgeMap(s, edgeMax);
        ASSERT_TRUE(e);
        EXPECT_EQ(edgeMax, 0.0f);
        for (int i = 0; i < sw * sh; ++i)
            EXPECT_EQ(e->ImageDataPtr()[i], 0.0f);
    }
}

// Cancel during the edge map's blur: the column pass goes in blocks of 256
// columns, each thread polls after its block and none starts another once
// the stop is seen; so of 128 blocks at most one a thread is finished.
TEST(KXMultiscaleEdgeMap, ACancelStopsWithinTheNextColumnBlock)
{
    // Exactly 128 blocks of 256 columns, far more than the threads of a usual machine, so stopping
    // early leaves most of them undone.
    const int w = 128 * 256, h = 16;
    TDataContainer Y(w, h);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        Y.ImageDataPtr()[i] = u(rng);
    float fullMax = 0, stoppedMax = 0;
    const auto full = ComputeEdgeMap(Y, fullMax);
    ASSERT_TRUE(full);
    // The row pass polls after each of its h rows; the first poll of the
    // column pass says stop.
    std::atomic<int> polls{0};
    // Calls 1 to 16 belong to the row pass and answer false; call 17 is the first to say stop. The
    // counter is atomic because several threads poll.
    const auto stopped = ComputeEdgeMap(Y, stoppedMax, [&] { return ++polls > h; });
    ASSERT_TRUE(stopped);
    // The maximum is found before the blur, so a stop during the blur does not change it.
    EXPECT_EQ(stoppedMax, fullMax);
    const int threads = tbb::info::default_concurrency();
    // Beyond the row pass each thread can poll once, after the block it was working on.
    EXPECT_LE(polls.load(), h + threads);
    int finished = 0;
    for (int b = 0; b < 128; ++b) {
        // A block counts as finished only if each of its pixels equals the full run. On random
        // data a block without the column pass keeps different values.
        bool same = true;
        for (int y = 0; y < h && same; ++y)
            for (int x = b * 256; x < (b + 1) * 256 && same; ++x)
                same = stopped->GetPixel(x, y) == full->GetPixel(x, y);
        finished += same;
    }
    // The stop is first seen after a block, so at least one is complete.
    EXPECT_GE(finished, 1);
    EXPECT_LE(finished, threads) << "blocks blurred after the cancel";

    // Through the layer job: Terminated turns true once the job has begun,
    // so the edge map stops in its row pass and the job ends stopped.
    TDataContainerRGB src(300, 40);
    fill(src, randomPicture(5));
    TMultiscaleLayers layers;
    std::atomic<int> calls{0};
    TMultiscaleControl c;
    // The first call answers false so that the job begins; true from the start would give NotRun
    // instead of Stopped.
    c.Terminated = [&] { return ++calls > 1; };
    EXPECT_EQ(CalculateWavelets(src, layers, c), TMultiscaleResult::Stopped);
    ASSERT_TRUE(layers.EdgeMap);
    float max = 0;
    // Computed from the stopped job's own Y, so a difference can only come from the blur that was
    // cut short.
    const auto whole = ComputeEdgeMap(*layers.Y, max);
    bool differs = false;
    for (int i = 0; i < 300 * 40 && !differs; ++i)
        differs = layers.EdgeMap->ImageDataPtr()[i] != whole->ImageDataPtr()[i];
    EXPECT_TRUE(differs) << "the edge map was blurred to its end";
}

TEST(KXMultiscaleJobs, RecombinationFollowsTheFormulasAndZeroValuesKeepTheImage)
{
    TDataContainerRGB src(48, 36);
    fill(src, randomPicture(9));
    TMultiscaleLayers layers;
    ASSERT_EQ(CalculateWavelets(src, layers), TMultiscaleResult::Finished);
    ASSERT_TRUE(layers.Fit(48, 36));

    // Nine zero values: the input comes back, up to the conversion to YUV
    // and back.
    TDataContainerRGB out(48, 36);
    ASSERT_EQ(DoProcessing(layers, out, processing()), TMultiscaleResult::Finished);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x) {
            // The rounded conversion factors do not invert each other exactly, hence a wider
            // tolerance than for the formulas below.
            ASSERT_NEAR(out.GetPixel(x, y).Red, src.GetPixel(x, y).Red, 5e-4);
            ASSERT_NEAR(out.GetPixel(x, y).Blue, src.GetPixel(x, y).Blue, 5e-4);
        }

    struct Case { TProcessingType t; float strength; bool protect; };
    TProcessingType a;
    // Each band gets a different mix of ranges and the rest stay 0, so swapped bands or ranges
    // would show.
    a.D1S = 40; a.D2M = 70; a.D3H = 100; a.D1M = 10;
    TProcessingType b;
    b.D1S = b.D2S = b.D3S = b.D1M = b.D2M = b.D3M = b.D1H = b.D2H = b.D3H = 100;
    // The strengths give factors of 1, 0.5, 1.5 and 1.23, with the protection alternating between
    // on and off.
    for (const Case c : {Case{a, 50, true}, Case{a, 0, false}, Case{b, 100, true}, Case{b, 73, false}}) {
        TKXMultiscaleParameters p = processing(false);
        p.ProcessingType = c.t;
        p.Strength = c.strength;
        p.ProtectEdges = c.protect;
        // Receives the gains of the last pixel processed, which is why they are compared at index
        // 48 * 36 - 1 below.
        std::array<float, 3> gains{};
        ASSERT_EQ(DoProcessing(layers, out, p, {}, &gains), TMultiscaleResult::Finished);
        double worst = 0;
        for (int i = 0; i < 48 * 36; ++i) {
            const TRGB96Pixel e = expectedPixel(layers, i, p);
            const TRGB96Pixel g = out.GetPixel(i % 48, i / 48);
            worst = std::max({worst, double(std::fabs(e.Red - g.Red)), double(std::fabs(e.Green - g.Green)), double(std::fabs(e.Blue - g.Blue))});
        }
        EXPECT_LT(worst, 2e-5) << "strength " << c.strength;
        const size_t last = 48 * 36 - 1;
        EXPECT_NEAR(gains[0], literalGain(layers.Layer1->ImageDataPtr()[last], c.t.D1S / 2, c.t.D1M / 3, c.t.D1H / 4), 1e-4);
    }
}

TEST(KXMultiscaleJobs, TinyGainsGiveNoNaN)
{
    // Uniform 1e-4 with only D1H 1: g is about 1.25e-16, where the literal
    // compressor divides 0 by 0 and turns the image into NaN.
    TDataContainerRGB src(20, 12);
    fill(src, [](int, int) { return TRGB96Pixel{1e-4f, 1e-4f, 1e-4f}; });
    TMultiscaleLayers layers;
    ASSERT_EQ(CalculateWavelets(src, layers), TMultiscaleResult::Finished);
    TKXMultiscaleParameters p = processing();
    p.ProcessingType.D1H = 1;
    TDataContainerRGB out(20, 12);
    ASSERT_EQ(DoProcessing(layers, out, p), TMultiscaleResult::Finished);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            const TRGB96Pixel q = out.GetPixel(x, y);
            ASSERT_FALSE(std::isnan(q.Red) || std::isnan(q.Green) || std::isnan(q.Blue));
            // Within the smoother's single-precision rounding of a flat
            // plane (a few 1e-3 relative): with g this small each layer adds
            // its detail once more, and that detail is only rounding.
            ASSERT_NEAR(q.Red, 1e-4f, 5e-7);
            ASSERT_NEAR(q.Green, 1e-4f, 5e-7);
        }
    // NaN from the image gives 0, never NaN.
    src.SetPixel(3, 3, {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f});
    // The layers are made again from the changed picture; the ones from the first half know
    // nothing of the NaN.
    ASSERT_EQ(CalculateWavelets(src, layers), TMultiscaleResult::Finished);
    ASSERT_EQ(DoProcessing(layers, out, p), TMultiscaleResult::Finished);
    EXPECT_EQ(out.GetPixel(3, 3).Red, 0.0f);
}

TEST(KXMultiscaleJobs, ProtectEdgesDampsTheDetailAlongEdges)
{
    // An edge map of 1 adds nothing.
    TDataContainerRGB src(40, 30);
    // A single vertical step from 0.2 to 0.8 between columns 19 and 20, the same in each row.
    fill(src, [](int x, int) { return x < 20 ? TRGB96Pixel{0.2f, 0.2f, 0.2f} : TRGB96Pixel{0.8f, 0.8f, 0.8f}; });
    TMultiscaleLayers layers;
    ASSERT_EQ(CalculateWavelets(src, layers), TMultiscaleResult::Finished);
    TKXMultiscaleParameters p = processing();
    TProcessingType &t = p.ProcessingType;
    t.D1S = t.D2S = t.D3S = t.D1M = t.D2M = t.D3M = t.D1H = t.D2H = t.D3H = 100;
    TDataContainerRGB on(40, 30), off(40, 30);
    // Both runs share one set of layers, because the protection acts only when the layers are
    // recombined.
    p.ProtectEdges = false;
    ASSERT_EQ(DoProcessing(layers, off, p), TMultiscaleResult::Finished);
    p.ProtectEdges = true;
    ASSERT_EQ(DoProcessing(layers, on, p), TMultiscaleResult::Finished);
    // The overshoot beside the step is smaller with the protection.
    double overOn = 0, overOff = 0;
    // Looks at four columns on each side of the step and leaves out the five rows at the top and
    // bottom.
    for (int y = 5; y < 25; ++y)
        for (int x = 16; x < 24; ++x) {
            overOn = std::max<double>(overOn, std::fabs(on.GetPixel(x, y).Red - src.GetPixel(x, y).Red));
            overOff = std::max<double>(overOff, std::fabs(off.GetPixel(x, y).Red - src.GetPixel(x, y).Red));
        }
    // Without a real overshoot in the unprotected run the comparison after it would say little.
    EXPECT_GT(overOff, 0.01);
    EXPECT_LT(overOn, overOff);

    // Overwrites the computed map, so the factor 1 - 1 = 0 removes all added detail despite every
    // value being 100.
    std::fill(layers.EdgeMap->ImageDataPtr(), layers.EdgeMap->ImageDataPtr() + 40 * 30, 1.0f);
    ASSERT_EQ(DoProcessing(layers, on, p), TMultiscaleResult::Finished);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_NEAR(on.GetPixel(x, y).Red, src.GetPixel(x, y).Red, 1e-6) << x << "," << y;
}

TEST(KXMultiscaleJobs, FullRunProgressEveryTenthOfTheRows)
{
    // The step is a tenth of the rows in whole numbers, at least 1. 25 rows report every second
    // one, up to row 24 as 96; 3 rows report each one, with 2/3 rounded to 67.
    for (auto [rows, want] : {std::pair{10, std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
                              std::pair{25, std::vector<int>{0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96}},
                              std::pair{3, std::vector<int>{0, 33, 67}}}) {
        TDataContainerRGB src(7, rows);
        fill(src, randomPicture(rows));
        TMultiscaleLayers layers;
        ASSERT_EQ(CalculateWavelets(src, layers), TMultiscaleResult::Finished);
        std::vector<int> seen;
        TMultiscaleControl c;
        c.Progress = [&](int v, int mode) {
            EXPECT_EQ(mode, 0);
            // Collected without a lock and compared in order, so a full run has to report
            // ascending and from one thread at a time, unlike the layer job.
            seen.push_back(v);
        };
        ASSERT_EQ(DoProcessing(layers, src, processing(false), c), TMultiscaleResult::Finished);
        EXPECT_EQ(seen, want) << rows << " rows";
        seen.clear();
        ASSERT_EQ(DoProcessing(layers, src, processing(true), c), TMultiscaleResult::Finished);
        EXPECT_TRUE(seen.empty()) << "a preview reports nothing";
    }
}

TEST(KXMultiscaleJobs, LayerJobProgressStopsAndRefusals)
{
    TDataContainerRGB src(16, 16);
    fill(src, randomPicture(1));
    std::vector<std::pair<int, int>> seen;
    std::mutex m;
    TMultiscaleControl c;
    // Called from the three smoothing tasks at once.
    c.Progress = [&](int v, int mode) {
        std::lock_guard<std::mutex> l(m);
        seen.emplace_back(v, mode);
    };
    TMultiscaleLayers layers;
    ASSERT_EQ(CalculateWavelets(src, layers, c), TMultiscaleResult::Finished);
    // One opening report, nine steps and one closing report. The nine are identical, so the order
    // in which the three tasks deliver them does not matter.
    ASSERT_EQ(seen.size(), 11u);
    EXPECT_EQ(seen.front(), (std::pair{15, 0}));
    EXPECT_EQ(seen.back(), (std::pair{100, 0}));
    for (size_t i = 1; i + 1 < seen.size(); ++i)
        EXPECT_EQ(seen[i], (std::pair{8, -1}));
    // Terminated before the job: nothing at all.
    seen.clear();
    c.Terminated = [] { return true; };
    // NotRun tells a job that never began from one that was stopped on the way.
    EXPECT_EQ(CalculateWavelets(src, layers, c), TMultiscaleResult::NotRun);
    EXPECT_TRUE(seen.empty());
    // Layers of another size than the container are refused.
    TDataContainerRGB other(17, 16);
    EXPECT_EQ(DoProcessing(layers, other, processing()), TMultiscaleResult::Failed);
    TMultiscaleLayers none;
    EXPECT_EQ(DoProcessing(none, src, processing()), TMultiscaleResult::Failed);
    // One pixel runs.
    TDataContainerRGB one(1, 1);
    one.SetPixel(0, 0, {0.3f, 0.6f, 0.9f});
    // The same layers object served a 16 x 16 picture before, so it has to adapt to the new size.
    ASSERT_EQ(CalculateWavelets(one, layers), TMultiscaleResult::Finished);
    TKXMultiscaleParameters p = processing();
    p.ProcessingType.D1S = 50;
    ASSERT_EQ(DoProcessing(layers, one, p), TMultiscaleResult::Finished);
    // Smoothing a single pixel leaves it as it is, so there is no detail to add even with a shadow
    // value of 50.
    EXPECT_NEAR(one.GetPixel(0, 0).Green, 0.6f, 5e-4);
}

TEST(KXMultiscaleWorker, MessagesRecordsAndFailures)
{
    // Created before the worker starts, so its first messages are recorded as well.
    oitest::MessageRecorder rec;
    TDataContainerRGB src(500, 500);
    fill(src, randomPicture(3));
    TKXMultiscaleThread w;
    TKXMultiscaleParameters p;
    p.Source = &src;
    // No task is set, so the default one runs, which is the layer job. Processing has to wait
    // until its layers are ready.
    w.SetParameters(p);
    w.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return !rec.of(oi::WM_MS_CONTRAST_LAYERS_READY).empty(); }, 30000));
    EXPECT_TRUE(w.WaveletsReady());
    // The same eleven reports as the job itself makes, each passed on as a message.
    EXPECT_EQ(rec.of(oi::WM_MS_CONTRAST_PROGRESS).size(), 11u);
    EXPECT_EQ(w.LastRecord().Kind, oi::job::JobKind::Section);

    TKXMultiscaleParameters q = processing();
    q.Source = &src;
    q.ProcessingType.D2M = 50;
    w.SetParameters(q);
    w.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return !rec.of(oi::WM_MS_CONTRAST_DONE).empty(); }));
    EXPECT_EQ(rec.of(oi::WM_MS_CONTRAST_DONE)[0], (ReceivedMessage{oi::WM_MS_CONTRAST_DONE, 0, 0}));
    const oi::job::JobRecord r = w.LastRecord();
    ASSERT_TRUE(r.Picture);
    EXPECT_EQ(r.Picture->width(), 500);
    EXPECT_EQ(r.Picture->height(), 500);
    EXPECT_NE(w.Parameters().Sharpening3, 0.0f) << "the last pixel's gains are written back";

    // A container of another size is refused with -1; the worker lives on.
    TDataContainerRGB small(100, 100);
    q.Source = &small;
    w.SetParameters(q);
    w.Start();
    // The recorder is not cleared between jobs, so each wait is for the total number of messages
    // so far.
    ASSERT_TRUE(oitest::waitUntil([&] { return rec.of(oi::WM_MS_CONTRAST_DONE).size() == 2; }));
    EXPECT_EQ(rec.of(oi::WM_MS_CONTRAST_DONE)[1].lParam, -1);
    // A layer job that fails posts the failure and leaves no layers.
    TDataContainerRGB broken(0, 0);
    p.Source = &broken;
    oitest::LogCapture log;
    w.SetParameters(p);
    w.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return !rec.of(oi::WM_MS_CONTRAST_LAYERS_FAILED).empty(); }));
    EXPECT_FALSE(w.WaveletsReady());
    // Back to the picture of the right size, so the refusal below can only come from the missing
    // layers.
    q.Source = &src;
    w.SetParameters(q);
    w.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return rec.of(oi::WM_MS_CONTRAST_DONE).size() == 3; }));
    EXPECT_EQ(rec.of(oi::WM_MS_CONTRAST_DONE)[2].lParam, -1) << "processing without layers";
    // The task without a job posts nothing.
    q.Task = TWaveletTask::KXMT_DO_PREVIEW;
    w.SetParameters(q);
    w.Start();
    // There is no message to wait for here, so the test waits for the worker to be idle and then
    // delivers anything posted before it counts.
    ASSERT_TRUE(w.WaitIdle(5000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rec.of(oi::WM_MS_CONTRAST_DONE).size(), 3u);
}

TEST(KXMultiscaleWorker, ATerminatedWorkerPostsNothing)
{
    oitest::MessageRecorder rec;
    TDataContainerRGB src(64, 64);
    TKXMultiscaleThread w;
    TKXMultiscaleParameters p;
    p.Source = &src;
    w.SetParameters(p);
    // Terminated before it is started, so the thread has to end without touching the job it was
    // given.
    w.Terminate();
    w.Start();
    ASSERT_TRUE(w.WaitFor(5000));
    // Posted messages arrive only when events are delivered; without this an empty record would
    // prove nothing.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(rec.received.empty());
}
