// Simple tone mapping: the statistics, the automatic exponent and the pixel
// operator against the formulas in double; the worker's repaints and
// progress; the dialog's controls.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "tools/multiscale/ToneMapForm.h"
#include "tools/multiscale/ToneMapThread.h"
#include "InPlaceCommandRun.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>

using namespace oitest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Statistics of a list of pixels (one row).
tonemap::TStatistics statsOf(const std::vector<TRGB96Pixel> &pixels)
{
    tonemap::TStatisticsAccumulator acc;
    acc.AddRow(&pixels[0].Red, static_cast<int>(pixels.size()));
    return acc.Result();
}

std::vector<TRGB96Pixel> grey(std::initializer_list<float> levels)
{
    std::vector<TRGB96Pixel> p;
    for (float v : levels)
        p.push_back({v, v, v});
    return p;
}

double refLum(const TRGB96Pixel &p) { return 0.2125 * p.Red + 0.7154 * p.Green + 0.0721 * p.Blue; }

} // namespace

// A 5000 x 4000 image of 0.3: sums in single precision would stop growing
// long before the last row; the mean stays 0.3.
TEST(ToneMap, StatisticsOfALargeConstantImage)
{
    const int W = 5000, H = 4000;
    const std::vector<float> row(3 * W, 0.3f);
    tonemap::TStatisticsAccumulator acc;
    for (int y = 0; y < H; ++y)
        acc.AddRow(row.data(), W);
    const tonemap::TStatistics s = acc.Result();
    EXPECT_EQ(s.Count, int64_t(W) * H);
    EXPECT_NEAR(s.ChannelAverage.Red, 0.3, 1e-6);
    EXPECT_NEAR(s.ChannelAverage.Green, 0.3, 1e-6);
    EXPECT_NEAR(s.ChannelAverage.Blue, 0.3, 1e-6);
    EXPECT_NEAR(s.AvLum, refLum({0.3f, 0.3f, 0.3f}), 1e-6);
    EXPECT_FLOAT_EQ(s.LogAvLum, std::log(s.AvLum));
}

TEST(ToneMap, StatisticsOfAnImageMatchTheFormulas)
{
    TFImage img;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<TRGB96Pixel> px;
    ASSERT_NO_FATAL_FAILURE(fillImage(img, 37, 23, [&](int, int) {
        px.push_back({u(rng), u(rng), u(rng)});
        return px.back();
    }));
    img.SetPixelRGB96(3, 4, {kNaN, 0.5f, 0.5f});
    px[4 * 37 + 3] = {kNaN, 0.5f, 0.5f};
    double r = 0, g = 0, b = 0, l = 0, mn = 1e300, mx = -1e300;
    int n = 0;
    for (const TRGB96Pixel &p : px) {
        if (std::isnan(p.Red))
            continue;
        const double L = float(refLum(p));
        r += p.Red, g += p.Green, b += p.Blue, l += L, ++n;
        mn = std::min(mn, L), mx = std::max(mx, L);
    }
    const tonemap::TStatistics s = tonemap::Statistics(img);
    EXPECT_EQ(s.Count, n);
    EXPECT_NEAR(s.ChannelAverage.Red, r / n, 1e-6);
    EXPECT_NEAR(s.ChannelAverage.Green, g / n, 1e-6);
    EXPECT_NEAR(s.ChannelAverage.Blue, b / n, 1e-6);
    EXPECT_NEAR(s.AvLum, l / n, 1e-6);
    EXPECT_NEAR(s.LogAvLum, std::log(l / n), 1e-6);
    EXPECT_FLOAT_EQ(s.MinLum, float(mn));
    EXPECT_FLOAT_EQ(s.MaxLum, float(mx));
}

TEST(ToneMap, AutomaticExponent)
{
    // A black pixel: ln 0 makes the denominator infinite.
    EXPECT_FLOAT_EQ(tonemap::AutomaticExponent(statsOf(grey({0.0f, 0.4f, 0.9f}))), 0.3f);
    // Uniform grey: 0 / 0.
    EXPECT_FLOAT_EQ(tonemap::AutomaticExponent(statsOf(grey({0.5f, 0.5f}))), 0.3f);
    // r = 0.5 from made-up statistics.
    tonemap::TStatistics s;
    s.MaxLum = 1.0f;
    s.MinLum = static_cast<float>(std::exp(-2.0));
    s.LogAvLum = -1.0f;
    EXPECT_NEAR(tonemap::AutomaticExponent(s), 0.3 + 0.7 * std::pow(0.5, 1.4), 1e-6);
    EXPECT_NEAR(tonemap::AutomaticExponent(s), 0.56525, 1e-5);
    // No pixel counted, or a negative luminance: r has no value.
    EXPECT_FLOAT_EQ(tonemap::AutomaticExponent(tonemap::TStatistics{}), 0.3f);
    EXPECT_FLOAT_EQ(tonemap::AutomaticExponent(statsOf(grey({-0.5f, 0.5f}))), 0.3f);

    // Two levels one ulp apart: the Single mean and its Single log can put
    // the mean's log above ln max, where r is slightly negative. The table
    // must hold such a case, and every m stays finite in 0.3..1.
    int negativeRaw = 0;
    for (int i = 0; i < 400; ++i) {
        const float lo = 0.05f + 0.0123f * i;
        const float hi = std::nextafter(lo, 2.0f);
        const tonemap::TStatistics st = statsOf(grey({lo, hi, hi, hi, hi, hi, hi}));
        const double lnMax = std::log(double(st.MaxLum));
        const double raw = (lnMax - st.LogAvLum) / (lnMax - std::log(double(st.MinLum)));
        negativeRaw += raw < 0.0;
        const float m = tonemap::AutomaticExponent(st);
        ASSERT_TRUE(std::isfinite(m)) << lo;
        ASSERT_GE(m, 0.3f) << lo;
        ASSERT_LE(m, 1.0f) << lo;
    }
    EXPECT_GT(negativeRaw, 0) << "no case of a log rounding up";

    // A NaN pixel leaves the others' statistics.
    std::vector<TRGB96Pixel> withNaN = grey({0.2f, 0.4f, 0.8f});
    const tonemap::TStatistics clean = statsOf(withNaN);
    withNaN.push_back({0.3f, kNaN, 0.3f});
    withNaN.push_back({std::numeric_limits<float>::infinity(), 0.3f, 0.3f});
    const tonemap::TStatistics dirty = statsOf(withNaN);
    EXPECT_EQ(dirty.Count, 3);
    EXPECT_EQ(dirty.AvLum, clean.AvLum);
    EXPECT_EQ(dirty.ChannelAverage.Green, clean.ChannelAverage.Green);
    EXPECT_EQ(tonemap::AutomaticExponent(dirty), tonemap::AutomaticExponent(clean));
}

// The operator against C / (C + (f x Ia)^m) in double.
TEST(ToneMap, PixelAgainstTheFormula)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<TRGB96Pixel> px;
    for (int i = 0; i < 200; ++i)
        px.push_back({u(rng), u(rng) * 0.5f, u(rng) * 2.0f});
    const tonemap::TStatistics st = statsOf(px);
    const struct
    {
        float Intensity, Light;
    } cases[] = {{0.0f, 0.5f}, {0.0f, 0.0f}, {-2.0f, 0.2f}, {3.5f, 1.0f}, {10.0f, 0.7f}, {-9.9f, 0.5f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Intensity);
        TToneMapParams p;
        p.Intensity = c.Intensity;
        p.Light = c.Light;
        const tonemap::TOperator op = tonemap::MakeOperator(p, st);
        const double f = std::exp(-double(c.Intensity));
        const double m = op.M;
        const double avg[3] = {st.ChannelAverage.Red, st.ChannelAverage.Green, st.ChannelAverage.Blue};
        for (const TRGB96Pixel &in : px) {
            const TRGB96Pixel out = tonemap::Pixel(op, in);
            const double ch[3] = {in.Red, in.Green, in.Blue};
            const double got[3] = {out.Red, out.Green, out.Blue};
            for (int k = 0; k < 3; ++k) {
                const double ia = c.Light * ch[k] + (1.0 - c.Light) * avg[k];
                const double want = std::min(1.0, ch[k] / (ch[k] + std::pow(f * ia, m)));
                ASSERT_NEAR(got[k], want, 2e-6 + 2e-5 * want) << k;
            }
        }
    }
    // Intensity 0 and Adaption 1 (Light 0): C / (C + C_avg^m).
    TToneMapParams p;
    p.Light = 0.0f;
    const tonemap::TOperator op = tonemap::MakeOperator(p, st);
    const TRGB96Pixel o = tonemap::Pixel(op, {0.25f, 0.25f, 0.25f});
    EXPECT_NEAR(o.Red, 0.25 / (0.25 + std::pow(double(st.ChannelAverage.Red), double(op.M))), 1e-6);
    // Adaption 0 (Light 1) keeps zeros; negatives give 0; NaN gives 0.
    p.Light = 1.0f;
    const tonemap::TOperator op1 = tonemap::MakeOperator(p, st);
    const TRGB96Pixel z = tonemap::Pixel(op1, {0.0f, -0.2f, kNaN});
    EXPECT_EQ(z.Red, 0.0f);
    EXPECT_EQ(z.Green, 0.0f);
    EXPECT_EQ(z.Blue, 0.0f);
    // Intensity -100: f overflows to +Inf, every channel black.
    p.Intensity = -100.0f;
    p.Light = 0.5f;
    const tonemap::TOperator dark = tonemap::MakeOperator(p, st);
    EXPECT_TRUE(std::isinf(dark.F));
    const TRGB96Pixel d = tonemap::Pixel(dark, {0.9f, 0.5f, 0.1f});
    EXPECT_EQ(d.Red, 0.0f);
    EXPECT_EQ(d.Green, 0.0f);
    EXPECT_EQ(d.Blue, 0.0f);
    // Infinities and huge values stay in 0..1.
    for (float v : {std::numeric_limits<float>::infinity(), 3e38f, -3e38f}) {
        const TRGB96Pixel q = tonemap::Pixel(op, {v, v, v});
        EXPECT_TRUE(q.Red >= 0.0f && q.Red <= 1.0f) << v;
    }
}

// Start row 300 of 1000: repaints after rows 499, 749, 999 and at the end;
// a full run reports 0, 25, 50, 75, then done, and writes the operator.
TEST(ToneMap, WorkerRepaintsAndProgress)
{
    TFImage img;
    const auto input = [](int x, int y) { return TRGB96Pixel{0.001f * y, 0.1f + 0.2f * x, 0.5f}; };
    ASSERT_NO_FATAL_FAILURE(fillImage(img, 4, 1000, input));
    oi::Bitmap24Ptr bmp = oi::Bitmap24::create(4, 1000);
    bmp->fill(9, 9, 9);
    MessageRecorder rec;
    TToneMapThread w;
    w.SetTarget(&img, bmp, 300);
    TToneMapParams p;
    p.Intensity = -1.0f;
    p.Light = 0.3f;
    ASSERT_TRUE(w.HandOver(p, true));
    ASSERT_TRUE(w.WaitIdle(20000));
    ASSERT_TRUE(waitUntil([&] { return rec.of(oi::WM_REDRAW_DISPLAY).size() == 4; }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rec.received.size(), 4u);
    const tonemap::TOperator op = tonemap::MakeOperator(p, tonemap::Statistics(img));
    EXPECT_EQ(bmp->pixel(1, 299), qRgb(9, 9, 9));
    for (int y = 300; y < 1000; y += 53) {
        const TRGB96Pixel o = tonemap::Pixel(op, input(1, y));
        EXPECT_EQ(bmp->pixel(1, y), qRgb(oi::unitToByte(o.Red), oi::unitToByte(o.Green), oi::unitToByte(o.Blue)));
    }
    rec.received.clear();
    ASSERT_TRUE(w.HandOver(p, false));
    ASSERT_TRUE(waitUntil([&] { return !rec.of(oi::WM_TONE_MAP_DONE).empty(); }, 20000));
    std::vector<intptr_t> progress;
    for (const ReceivedMessage &m : rec.received)
        if (m.msg == oi::WM_WORK_PROGRESS)
            progress.push_back(m.wParam);
    EXPECT_EQ(progress, (std::vector<intptr_t>{0, 25, 50, 75}));
    EXPECT_EQ(rec.received.back().msg, oi::WM_TONE_MAP_DONE);
    for (int y = 0; y < 1000; y += 41) {
        const TRGB96Pixel o = tonemap::Pixel(op, input(2, y)), g = img.GetPixelRGB96(2, y);
        EXPECT_EQ(g.Red, o.Red);
        EXPECT_EQ(g.Blue, o.Blue);
    }
    w.Shutdown(-1);
}

// A stop during the full run posts no done message: the run is held after
// its first band of rows, stopped there, and nothing more arrives.
TEST(ToneMap, StoppedFullRunPostsNothing)
{
    TFImage img;
    ASSERT_TRUE(img.NewImage(30, 600));
    MessageRecorder rec;
    auto w = std::make_unique<GatedInPlaceWorker<TToneMapThread>>();
    w->Gate.Close();
    w->SetTarget(&img, nullptr, 0);
    ASSERT_TRUE(w->HandOver(TToneMapParams{}, false));
    ASSERT_TRUE(waitUntil([&] { return !rec.of(oi::WM_WORK_PROGRESS).empty() && w->HeldBlocks() > 0; }, 20000));
    w->Shutdown(-1);
    const int firstHeld = w->FirstHeldRow();
    w.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(rec.of(oi::WM_TONE_MAP_DONE).empty());
    // The blocks before the gate may post progress up to the first held row,
    // however the rows are cut into blocks; nothing beyond it.
    ASSERT_LT(firstHeld, 600);
    const intptr_t reachable = std::lround(firstHeld * 100.0 / 600);
    const std::vector<ReceivedMessage> progress = rec.of(oi::WM_WORK_PROGRESS);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().wParam, 0);
    for (const ReceivedMessage &m : progress)
        EXPECT_LE(m.wParam, reachable) << "the rows after the gate posted no progress";
}

TEST(ToneMapDialog, ControlsAndHandOver)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 8, 6, checker(2, 2)));
    TfrmToneMap d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Tone Mapping"));
    EXPECT_EQ(d.size(), QSize(304, 208));
    EXPECT_EQ(d.grpSettings->title(), QStringLiteral("Settings"));
    EXPECT_EQ(d.lblIntensity->text(), QStringLiteral("Intensity"));
    EXPECT_EQ(d.lblContrast->text(), QStringLiteral("Adaption"));
    EXPECT_EQ(d.trkIntensity->minimum(), -100);
    EXPECT_EQ(d.trkIntensity->maximum(), 100);
    EXPECT_EQ(d.trkContrast->value(), 50);
    EXPECT_EQ(d.edtContrast->FloatValue(), 0.5);
    MessageRecorder rec;
    showOver(d, img);
    auto *w = static_cast<TToneMapThread *>(d.WorkerBase());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(waitUntil([&] { return !rec.of(oi::WM_REDRAW_DISPLAY).empty(); })) << "previews at show";
    EXPECT_EQ(w->HandedOver().Light, 0.5f);
    EXPECT_EQ(w->HandedOver().Chromatic, 1.0f);
    EXPECT_EQ(w->HandedOver().Contrast, 0.0f);
    d.trkIntensity->setValue(-20);
    EXPECT_EQ(d.edtIntensity->FloatValue(), -2.0);
    EXPECT_EQ(w->HandedOver().Intensity, -2.0f);
    d.trkContrast->setValue(80);
    EXPECT_EQ(d.edtContrast->FloatValue(), 0.8);
    EXPECT_FLOAT_EQ(w->HandedOver().Light, 0.2f);
    // A typed value is not previewed, the track stays; typed values clamp.
    const uint64_t requests = w->RequestCount();
    commit(d.edtIntensity, QStringLiteral("-250"));
    EXPECT_EQ(d.edtIntensity->FloatValue(), -100.0);
    commit(d.edtContrast, QStringLiteral(""));
    EXPECT_EQ(d.edtContrast->FloatValue(), 0.0);
    EXPECT_EQ(d.trkIntensity->value(), -20);
    EXPECT_EQ(w->RequestCount(), requests);
    EXPECT_EQ(d.Parameters().Intensity, -100.0f);
    EXPECT_EQ(d.Parameters().Light, 1.0f);
    // OK reads the typed values; the tracks stay enabled and a move after OK
    // hands nothing over.
    commit(d.edtIntensity, QStringLiteral("0.5"));
    ASSERT_TRUE(waitUntil([&] { return w->Idle(); }));
    d.btnOK->click();
    EXPECT_FALSE(d.btnOK->isEnabled());
    EXPECT_TRUE(d.trkIntensity->isEnabled());
    EXPECT_EQ(w->HandedOver().Intensity, 0.5f);
    EXPECT_EQ(w->HandedOver().Light, 1.0f);
    d.trkIntensity->setValue(30);
    EXPECT_EQ(w->HandedOver().Intensity, 0.5f) << "OK is final";
    ASSERT_TRUE(waitUntil([&] { return !d.isVisible(); }, 10000));
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// Through the command: OK writes the operator with the image's statistics
// and logs the success line; Cancel during the full run, held after its
// first progress, or after its end but before its done is handled, ends
// with the image as it was and no success line.
TEST(ToneMapDialog, CommandOkAndCancelDuringTheFullRun)
{
    const QString success = QStringLiteral("Tone Mapping completed successfully.");
    okThenCancelDuringTheFullRun<GatedInPlaceDialog<TfrmToneMap, TToneMapThread>>(
        TToolId::ToneMap, 0,
        [](oi::inplace::TInPlaceToolDialog &d) { static_cast<TfrmToneMap &>(d).trkIntensity->setValue(-20); },
        [&](CommandSession &s) {
            ASSERT_TRUE(s.run.Driven);
            TfrmMain &m = *s.w.main;
            if (s.Cancel) {
                EXPECT_EQ(pixels(*m.ImageContainer), s.run.Before);
                EXPECT_EQ(s.rec.of(oi::WM_TONE_MAP_DONE).size(), s.RunEnded ? 1u : 0u);
                EXPECT_FALSE(s.log.contains(success));
                return;
            }
            ASSERT_TRUE(waitUntil([&] { return s.log.contains(success); }));
            // The statistics of the image as it was.
            TFImage original;
            ASSERT_TRUE(original.NewImage(m.ImageContainer->Width(), m.ImageContainer->Height()));
            for (size_t i = 0; i < s.run.Before.size(); i += 3) {
                const int n = int(i / 3);
                original.SetPixelRGB96(n % original.Width(), n / original.Width(),
                                       TRGB96Pixel{s.run.Before[i], s.run.Before[i + 1], s.run.Before[i + 2]});
            }
            TToneMapParams p;
            p.Intensity = -2.0f;
            const tonemap::TOperator op = tonemap::MakeOperator(p, tonemap::Statistics(original));
            const std::vector<float> after = pixels(*m.ImageContainer);
            for (size_t i = 0; i < s.run.Before.size(); i += 3) {
                const TRGB96Pixel o =
                    tonemap::Pixel(op, TRGB96Pixel{s.run.Before[i], s.run.Before[i + 1], s.run.Before[i + 2]});
                ASSERT_EQ(after[i], o.Red) << i / 3;
                ASSERT_EQ(after[i + 2], o.Blue) << i / 3;
            }
        });
}
