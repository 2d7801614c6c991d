// Micro contrast: the operator against a direct evaluation in double and
// analytic cases; the worker's interior, tiny images and progress; the
// dialog's controls; Cancel during a long full run through the command.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "tools/multiscale/MicroContrastThread.h"
#include "tools/multiscale/MicrocontrastForm.h"
#include "InPlaceCommandRun.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>

using namespace oitest;

namespace {

// Works in double from the stored floats, where the tool under test works in float, so tolerances
// below stand for the tool's rounding and not for this helper's.
double lumaD(const TRGB96Pixel &p) { return 0.299 * p.Red + 0.587 * p.Green + 0.114 * p.Blue; }

// The operator written out in double, apart from the tool.
TRGB96Pixel refMicro(const TRGB96Pixel (&N)[9], double strength)
{
    // The strength scale of 0..100 maps to a gain of 0..2: strength 5 gives k = 0.1, strength 100
    // gives 2.
    const double k = strength / 50.0, r = std::sqrt(2.0);
    double L[9];
    for (int n = 0; n < 9; ++n)
        L[n] = lumaD(N[n]);
    const TRGB96Pixel &c = N[4];
    const double Y = L[4];
    // U and V come from the centre pixel alone; the neighbours act only through luminance. For
    // grey the coefficients sum to zero, so U and V vanish and the output is plain luminance.
    const double U = -0.147 * c.Red - 0.289 * c.Green + 0.436 * c.Blue;
    const double V = 0.615 * c.Red - 0.515 * c.Green - 0.1 * c.Blue;
    // A step across counts linearly, a step down by its square over 8: 0.4 across gives 0.4, 0.4
    // down only 0.02. The cap at 1 keeps the blend below between out and Y.
    const double e = std::min(1.0, std::fabs(L[5] - L[3]) + (L[7] - L[1]) * (L[7] - L[1]) / 8.0);
    // Accumulates the centre's difference to each neighbour. Even indices are the corners,
    // weighted by the square root of 2; odd ones are the sides, weighted 1.
    double out = Y;
    for (int n : {0, 1, 2, 3, 5, 6, 7, 8})
        out += (Y - L[n]) * ((n % 2 == 0) ? r : 1.0) * k;
    // The order of the neighbours matters: each pull changes the out that the next comparison
    // sees, and the edge blend closes every row, not just the last.
    for (int row = 0; row < 3; ++row) {
        for (int n = 3 * row; n < 3 * row + 3; ++n) {
            const int sign = n == 4 ? 0 : (L[n] > Y ? -1 : (L[n] < Y ? 1 : 0));
            // Pulls back only when out has overshot a neighbour, that is when the neighbour lies
            // strictly between out and Y. With Y = 0.5, L = 0.4 and out = 0.2, out becomes 0.25. A
            // neighbour equal to Y has sign 0 and never pulls.
            if ((L[n] > out && sign == 1) || (L[n] < out && sign == -1))
                out = 0.75 * out + 0.25 * L[n];
        }
        // With e = 0 the sharpened value stays; with e = 1 it is replaced by Y, whatever the pulls
        // did.
        out = out * (1.0 - e) + Y * e;
    }
    // The argument order matters for NaN: std::max(0.0, v) returns its first argument when the
    // comparison fails, so NaN ends as 0.
    auto cl = [](double v) { return float(std::min(1.0, std::max(0.0, v))); };
    return TRGB96Pixel{cl(out + 1.14 * V), cl(out - 0.395 * U - 0.581 * V), cl(out + 2.032 * U)};
}

// A centre of grey g amid eight neighbours of grey n.
void amid(TRGB96Pixel (&N)[9], float g, float n)
{
    for (auto &p : N)
        p = {n, n, n};
    N[4] = {g, g, g};
}

} // namespace

TEST(MicroContrast, AnalyticCases)
{
    TRGB96Pixel N[9];
    amid(N, 0.5f, 0.4f);
    // k is 0.1 and each difference 0.1, so the four sides add 0.04 and the four corners about
    // 0.0566, giving 0.5966. No neighbour lies between 0.5 and that, and the side differences are
    // 0, so neither pull nor blend changes it.
    EXPECT_NEAR(lumaD(MicroContrastPixel(N, 5.0f)), 0.5 + 0.1 * 0.1 * (4 + 4 * std::sqrt(2.0)), 2e-6);
    EXPECT_NEAR(lumaD(MicroContrastPixel(N, 5.0f)), 0.5966, 1e-4);
    amid(N, 0.3f, 0.4f);
    // The mirrored case: the centre is darker than its neighbours and moves down by the same
    // 0.0966, from 0.3 to 0.2034.
    EXPECT_NEAR(lumaD(MicroContrastPixel(N, 5.0f)), 0.2034, 1e-4);
    // Equal neighbours keep the luminance at any strength.
    amid(N, 0.6f, 0.6f);
    for (float s : {0.0f, 37.0f, 100.0f})
        EXPECT_NEAR(lumaD(MicroContrastPixel(N, s)), 0.6, 2e-6) << s;
    // |L5 - L3| >= 1: the last edge blend gives the luminance back.
    amid(N, 0.3f, 0.4f);
    // Left 0 and right 1 give e = 1, so even at strength 100 the result must be the centre's 0.3.
    N[3] = {0.0f, 0.0f, 0.0f};
    N[5] = {1.0f, 1.0f, 1.0f};
    EXPECT_NEAR(lumaD(MicroContrastPixel(N, 100.0f)), 0.3, 2e-6);
}

TEST(MicroContrast, AgainstTheFormulasInDouble)
{
    // A fixed seed repeats the same neighbourhoods on every run, so the strength and index printed
    // on failure find the case again.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.1f, 0.9f);
    for (float s : {0.0f, 1.0f, 5.0f, 25.0f, 60.0f, 100.0f}) {
        for (int i = 0; i < 3000; ++i) {
            TRGB96Pixel N[9];
            for (auto &p : N)
                p = {u(rng), u(rng), u(rng)};
            const TRGB96Pixel got = MicroContrastPixel(N, s), want = refMicro(N, s);
            // A comparison of L[n] with out may fall differently in float and double when the two
            // nearly meet, but the pull is then a quarter of a tiny difference and stays within
            // the tolerance.
            ASSERT_NEAR(got.Red, want.Red, 2e-5) << s << " " << i;
            ASSERT_NEAR(got.Green, want.Green, 2e-5) << s << " " << i;
            ASSERT_NEAR(got.Blue, want.Blue, 2e-5) << s << " " << i;
            if (s == 0.0f) {
                // Strength 0 keeps Y but for the conversion's rounding.
                const float y = float(lumaD(N[4]));
                const TRGB96Pixel o = MicroContrastPixel(N, 0.0f);
                // A channel clamped to 0 or 1 would shift the luminance, so only pixels with all
                // channels strictly inside are compared.
                if (o.Red > 0 && o.Red < 1 && o.Green > 0 && o.Green < 1 && o.Blue > 0 && o.Blue < 1) {
                    // The way to U and V and back uses rounded coefficients, which leaves about
                    // -0.0002 of both U and V in the luminance. Coloured pixels therefore need a
                    // wider tolerance than the grey cases above.
                    ASSERT_NEAR(lumaD(o), y, 5e-4);
                }
            }
        }
    }
    // NaN and infinities end as values in 0..1.
    TRGB96Pixel N[9];
    amid(N, 0.5f, std::numeric_limits<float>::quiet_NaN());
    N[7] = {std::numeric_limits<float>::infinity(), 0.2f, -3.0f};
    const TRGB96Pixel o = MicroContrastPixel(N, 50.0f);
    // Both comparisons are false for NaN, so this rejects NaN as well as values out of range.
    for (float v : {o.Red, o.Green, o.Blue})
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
}

// The row routine gives each pixel's operator; the full run writes the
// interior only, from the unchanged image, and reports progress.
TEST(MicroContrast, WorkerInteriorAndProgress)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillImage(img, 7, 1000, [&](int, int) { return TRGB96Pixel{u(rng), u(rng), u(rng)}; }));
    // The full run overwrites img, so expected values are computed from this copy. A run that read
    // neighbours it had already written would differ from them.
    const std::vector<float> before = pixels(img);
    auto at = [&](int x, int y) {
        const size_t i = 3 * (size_t(y) * 7 + x);
        return TRGB96Pixel{before[i], before[i + 1], before[i + 2]};
    };
    auto expected = [&](int x, int y) {
        TRGB96Pixel N[9];
        for (int j = 0; j < 9; ++j)
            N[j] = at(x - 1 + j % 3, y - 1 + j / 3);
        return MicroContrastPixel(N, 40.0f);
    };
    std::vector<float> row(3 * 5);
    // The end column is exclusive: columns 1 to 5 fill five RGB triples, and column x starts at 3
    // * (x - 1).
    MicroContrastRow(img, 17, 1, 6, 40.0f, row.data());
    for (int x = 1; x < 6; ++x)
        EXPECT_EQ(row[3 * (x - 1) + 1], expected(x, 17).Green);

    MessageRecorder rec;
    TMicroContrastThread w;
    w.SetTarget(&img, nullptr, 0);
    // The second argument selects the mode: false runs over the whole image and ends with a done
    // message, true draws the preview into the bitmap.
    ASSERT_TRUE(w.HandOver({40.0f}, false));
    ASSERT_TRUE(waitUntil([&] { return !rec.of(oi::WM_MICRO_CONTRAST_DONE).empty(); }, 20000));
    std::vector<intptr_t> progress;
    for (const ReceivedMessage &m : rec.received)
        if (m.msg == oi::WM_WORK_PROGRESS)
            progress.push_back(m.wParam);
    // One message per hundred of the 1000 rows, without a final 100. Comparing the whole list also
    // catches repeated or reordered values.
    EXPECT_EQ(progress, (std::vector<intptr_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(rec.received.back().lParam, 0);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 7; ++x) {
            const TRGB96Pixel g = img.GetPixelRGB96(x, y);
            const bool border = x == 0 || x == 6 || y == 0 || y == 999;
            const TRGB96Pixel want = border ? at(x, y) : expected(x, y);
            ASSERT_EQ(g.Red, want.Red) << x << ", " << y;
            ASSERT_EQ(g.Green, want.Green) << x << ", " << y;
            ASSERT_EQ(g.Blue, want.Blue) << x << ", " << y;
        }
    w.Shutdown(-1);
}

// Images too small for an interior draw nothing, repaint once, complete and
// change nothing; 3 x 3 draws and changes its centre only. The preview
// starts at row 1 when given 0.
TEST(MicroContrast, TinyImagesAndTheStartRow)
{
    const struct
    {
        int W, H;
    } sizes[] = {{1, 1}, {2, 5}, {5, 2}, {3, 3}, {6, 600}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.W) + " x " + std::to_string(s.H));
        TFImage img;
        ASSERT_NO_FATAL_FAILURE(fillImage(img, s.W, s.H, [](int x, int y) {
            const float v = ((x + y) % 2) ? 0.7f : 0.2f;
            return TRGB96Pixel{v, 0.5f, 1.0f - v};
        }));
        const std::vector<float> before = pixels(img);
        oi::Bitmap24Ptr bmp = oi::Bitmap24::create(s.W, s.H);
        // A marker colour: after the preview, any pixel still at 9, 9, 9 counts as not drawn.
        bmp->fill(9, 9, 9);
        MessageRecorder rec;
        TMicroContrastThread w;
        w.SetTarget(&img, bmp, 0);
        ASSERT_TRUE(w.HandOver({80.0f}, true));
        ASSERT_TRUE(w.WaitIdle(20000));
        // One repaint at the end plus one for each 250 rows: 6 x 600 gives 1 + 599 / 250 = 3, 3 x
        // 3 gives 1.
        const size_t repaints = s.H < 3 || s.W < 3 ? 1 : 1 + (s.H - 1) / 250;
        ASSERT_TRUE(waitUntil([&] { return rec.of(oi::WM_REDRAW_DISPLAY).size() == repaints; }));
        for (int y = 0; y < s.H; ++y)
            for (int x = 0; x < s.W; ++x) {
                const bool interior = x > 0 && x < s.W - 1 && y > 0 && y < s.H - 1;
                EXPECT_EQ(bmp->pixel(x, y) != qRgb(9, 9, 9), interior) << x << ", " << y;
            }
        ASSERT_TRUE(w.HandOver({80.0f}, false));
        ASSERT_TRUE(waitUntil([&] { return !rec.of(oi::WM_MICRO_CONTRAST_DONE).empty(); }, 20000));
        EXPECT_EQ(rec.of(oi::WM_MICRO_CONTRAST_DONE)[0].lParam, 0);
        const std::vector<float> after = pixels(img);
        for (int y = 0; y < s.H; ++y)
            for (int x = 0; x < s.W; ++x) {
                const bool interior = x > 0 && x < s.W - 1 && y > 0 && y < s.H - 1;
                const size_t i = 3 * (size_t(y) * s.W + x);
                // The 12 bytes are the pixel's three floats, so a border pixel must keep its exact
                // bits. For the interior a changed red is enough.
                if (!interior)
                    ASSERT_EQ(std::memcmp(&after[i], &before[i], 12), 0) << x << ", " << y;
                else
                    ASSERT_NE(after[i], before[i]) << x << ", " << y;
            }
        w.Shutdown(-1);
    }
}

TEST(MicroContrastDialog, ControlsAndPreviousState)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 8, 6, checker(2, 2)));
    TfrmMicroContrast d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Micro Contrast"));
    EXPECT_EQ(d.size(), QSize(329, 185));
    EXPECT_EQ(d.lblStrength->text(), QStringLiteral("Strength"));
    EXPECT_EQ(d.btnPreviousState->toolTip(), QStringLiteral("View previous state"));
    EXPECT_EQ(d.trkStrength->maximum(), 100);
    MessageRecorder rec;
    showOver(d, img);
    auto *w = static_cast<TMicroContrastThread *>(d.WorkerBase());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->HandedOver().Strength, 0.0f);
    d.trkStrength->setValue(60);
    EXPECT_EQ(d.edtStrength->FloatValue(), 60.0);
    EXPECT_EQ(w->HandedOver().Strength, 60.0f);
    // A typed value above the range is limited to the slider's maximum, and the limited value is
    // what reaches the worker.
    commit(d.edtStrength, QStringLiteral("250"));
    EXPECT_EQ(d.trkStrength->value(), 100);
    EXPECT_EQ(w->HandedOver().Strength, 100.0f);
    commit(d.edtStrength, QStringLiteral(""));
    EXPECT_EQ(w->HandedOver().Strength, 0.0f);
    ASSERT_TRUE(waitUntil([&] { return w->Idle(); }));
    // An idle worker may have left redraw messages in the queue. They must arrive before the list
    // is cleared, or they would be counted among the replies to the button.
    QCoreApplication::sendPostedEvents();
    rec.received.clear();
    QTest::mousePress(d.btnPreviousState, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !rec.received.empty(); }));
    EXPECT_EQ(rec.received[0], (ReceivedMessage{oi::WM_SHOW_ORIGINAL, 0, 0}));
    QTest::mouseRelease(d.btnPreviousState, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rec.received.size() == 2; }));
    EXPECT_EQ(rec.received[1], (ReceivedMessage{oi::WM_REDRAW_DISPLAY, 0, 0}));
    d.trkStrength->setValue(20);
    d.btnOK->click();
    EXPECT_FALSE(d.btnOK->isEnabled());
    EXPECT_FALSE(d.trkStrength->isEnabled());
    EXPECT_FALSE(d.edtStrength->isEnabled());
    // The click only starts the full run; the dialog closes by itself once that has ended, so the
    // test has to wait.
    ASSERT_TRUE(waitUntil([&] { return !d.isVisible(); }, 10000));
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// Through the command: the preview starts at row 1 whatever is visible; OK
// logs the success line; Cancel during the full run, held after its first
// progress (row 100), or after its end but before its done is handled, ends
// with Cancel and the image as it was, and a dialog opened right after gets
// no late done.
TEST(MicroContrastDialog, CommandOkAndCancelDuringTheFullRun)
{
    const QString success = QStringLiteral("Micro Contrast completed successfully.");
    okThenCancelDuringTheFullRun<GatedInPlaceDialog<TfrmMicroContrast, TMicroContrastThread>>(
        TToolId::Microcontrast, 100,
        [](oi::inplace::TInPlaceToolDialog &d) { static_cast<TfrmMicroContrast &>(d).trkStrength->setValue(60); },
        [&](CommandSession &s) {
            ASSERT_TRUE(s.run.Driven);
            EXPECT_EQ(s.run.StartRow, 0);
            TfrmMain &m = *s.w.main;
            // The same check serves both kinds of session: after OK the image must have changed,
            // after Cancel it must equal the pixels taken before.
            if (!s.Cancel) {
                ASSERT_TRUE(waitUntil([&] { return s.log.contains(success); }));
                EXPECT_NE(pixels(*m.ImageContainer), s.run.Before);
                return;
            }
            EXPECT_EQ(pixels(*m.ImageContainer), s.run.Before);
            const size_t dones = s.RunEnded ? 1u : 0u; // a run that ended has posted its done
            EXPECT_EQ(s.rec.of(oi::WM_MICRO_CONTRAST_DONE).size(), dones);
            // A dialog opened right after takes no late message from the old worker.
            TfrmMicroContrast next;
            showOver(next, *m.ImageContainer);
            ASSERT_TRUE(waitUntil([&] { return next.WorkerBase() && next.WorkerBase()->Idle(); }));
            // Delivers whatever is still queued while the new dialog is open; had it taken a done
            // meant for the old one, it would not stay visible.
            QCoreApplication::sendPostedEvents();
            EXPECT_TRUE(next.isVisible());
            next.done(QDialog::Rejected);
            EXPECT_FALSE(s.log.contains(success));
            // OK was never clicked in the new dialog, so the number of done messages must not have
            // grown.
            EXPECT_EQ(s.rec.of(oi::WM_MICRO_CONTRAST_DONE).size(), dones);
        });
}
