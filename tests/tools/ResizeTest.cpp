// Resize: the six resampling routines against scipy and analytic results,
// and the dialog's size rules and refusals.
#include "common/ImageFill.h"
#include "common/PythonOracle.h"
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "platform/ZeroAlloc.h"
#include "tools/filters/Resize.h"
#include "tools/filters/ResizeForm.h"
#include "widgets/NumEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>

using oitest::fillImage;

namespace {

// Seeded noise in 0..1, three different channels.
void noiseImage(TFImage &img, int w, int h, unsigned seed)
{
    // The seed fixes the whole sequence, so a failing comparison can be repeated with the same
    // numbers.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // Braces evaluate the three draws left to right, so red, green and blue take successive
    // numbers; as function arguments their order would be left to the compiler.
    fillImage(img, w, h, [&](int, int) { return TRGB96Pixel{u(rng), u(rng), u(rng)}; });
}

// One channel as a row-major (h, w) array for the oracle.
oitest::PyArray channel(const TFImage &img, int c)
{
    oitest::PyArray a;
    // Height comes first, so the scripts index a[y, x] and take the row count from shape[0]. The x
    // loop has to stay the inner one to match.
    a.shape = {img.Height(), img.Width()};
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            a.data.push_back(img.GetScanLine(y)[3 * x + c]);
    return a;
}

// Reads the stored float directly, with no range check and no clamp: x, y and c must lie inside
// the image.
float chan(const TFImage &img, int x, int y, int c) { return img.GetScanLine(y)[3 * x + c]; }

using Routine = bool (*)(int, int, const TFImage &, TFImage &);
// The shared signature is new width, new height, source, result; the return value says whether the
// result was made.
const Routine kRoutines[] = {ResizeNearest, ResizeBilinear, ResizeBicubic, ResizeMitchell, ResizeLagrange, ResizeBSpline};

// The float image's bytes, row by row: equal vectors are bit-equal images.
std::vector<float> pixelsOf(const TFImage &img)
{
    // A copy of the samples, so a snapshot taken before a dialog runs stays valid when the image
    // is replaced.
    std::vector<float> v;
    for (int y = 0; y < img.Height(); ++y)
        v.insert(v.end(), img.GetScanLine(y), img.GetScanLine(y) + 3 * img.Width());
    return v;
}

// The oracle's source positions: float32 scale times float32 index.
const char *kPositions = R"(
def positions(old, new):
    s = np.float32(old) / np.float32(new)
    return (s * np.arange(new, dtype=np.float32)).astype(np.float64)
)";

} // namespace

// Checks all three channels for enlarging, shrinking and a mixed case that widens 5 to 13 while
// lowering 4 to 3. From 5 to 13 columns the last position is 12 * 5/13 = 4.62, past the last
// column 4; mode='nearest' holds that column's value there, as the clamped second tap does.
TEST(Resize, BilinearEqualsScipyMapCoordinatesOrderOne)
{
    // Without scipy the test fails here; it is not skipped.
    ASSERT_TRUE(oitest::pythonHas("numpy scipy.ndimage"));
    struct Case { int w, h, nw, nh; } cases[] = {{37, 23, 53, 41}, {37, 23, 17, 11}, {5, 4, 13, 3}};
    for (const Case &c : cases) {
        TFImage src, out;
        noiseImage(src, c.w, c.h, 7);
        ASSERT_TRUE(ResizeBilinear(c.nw, c.nh, src, out));
        ASSERT_EQ(out.Width(), c.nw);
        ASSERT_EQ(out.Height(), c.nh);
        for (int ch = 0; ch < 3; ++ch) {
            // The size goes in as height, width, the order the script unpacks. The samples lie in
            // 0..1 and linear weights cannot leave that range, so the clip takes off no more than
            // rounding.
            const auto r = oitest::runPython(std::string(kPositions) + R"(
from scipy.ndimage import map_coordinates
a = inputs['a'].astype(np.float32)
nh, nw = int(inputs['size'][0]), int(inputs['size'][1])
ys, xs = positions(a.shape[0], nh), positions(a.shape[1], nw)
yy, xx = np.meshgrid(ys, xs, indexing='ij')
outputs['r'] = np.clip(map_coordinates(a.astype(np.float64), [yy, xx], order=1, mode='nearest'), 0, 1)
)", {{"a", channel(src, ch)}, {"size", {{double(c.nh), double(c.nw)}, {2}}}});
            // A script that gave no 'r' stops the test here; at() would throw instead.
            ASSERT_EQ(r.count("r"), 1u);
            const auto &ref = r.at("r").data;
            for (int y = 0; y < c.nh; ++y)
                for (int x = 0; x < c.nw; ++x)
                    ASSERT_NEAR(chan(out, x, y, ch), ref[size_t(y) * c.nw + x], 1e-6)
                        << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh << " at " << x << "," << y;
        }
    }
}

// prefilter=False makes scipy use the samples themselves as spline coefficients, so both sides
// smooth the image and do not interpolate it. Near the border the two differ by design: scipy
// repeats the edge sample, while the resampler takes the sample at the position's own column or
// row.
TEST(Resize, BSplineEqualsScipyCubicWithoutPrefilterWhereAllTapsAreInside)
{
    ASSERT_TRUE(oitest::pythonHas("numpy scipy.ndimage"));
    TFImage src, out;
    noiseImage(src, 29, 19, 11);
    const int nw = 47, nh = 31;
    ASSERT_TRUE(ResizeBSpline(nw, nh, src, out));
    const auto r = oitest::runPython(std::string(kPositions) + R"(
from scipy.ndimage import map_coordinates
a = inputs['a']
nh, nw = int(inputs['size'][0]), int(inputs['size'][1])
ys, xs = positions(a.shape[0], nh), positions(a.shape[1], nw)
yy, xx = np.meshgrid(ys, xs, indexing='ij')
outputs['r'] = map_coordinates(a, [yy, xx], order=3, prefilter=False, mode='nearest')
outputs['xs'] = xs
outputs['ys'] = ys
)", {{"a", channel(src, 1)}, {"size", {{double(nh), double(nw)}, {2}}}});
    ASSERT_EQ(r.count("r"), 1u);
    int compared = 0;
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            const int x0 = int(r.at("xs").data[x]), y0 = int(r.at("ys").data[y]);
            // The taps run from x0 - 1 to x0 + 2, so with 29 columns x0 must be 1..26, and with 19
            // rows y0 must be 1..16.
            if (x0 < 1 || x0 + 2 > src.Width() - 1 || y0 < 1 || y0 + 2 > src.Height() - 1)
                continue;
            ++compared;
            ASSERT_NEAR(chan(out, x, y, 1), r.at("r").data[size_t(y) * nw + x], 2e-6) << x << "," << y;
        }
    // Columns 2..43 and rows 2..27 qualify, 42 * 26 = 1092 outputs. The floor keeps the test from
    // passing because nearly everything was skipped.
    EXPECT_GT(compared, 500);
}

// Holds only if the weights sum to 1 at every position, border included. Red carries the proof: a
// sum of 1.001 would move 0.37 by 0.00037, while blue at 1.0 would have the excess clamped away.
TEST(Resize, EveryMethodKeepsAConstant)
{
    TFImage src;
    fillImage(src, 9, 7, [](int, int) { return TRGB96Pixel{0.37f, 0.0f, 1.0f}; });
    for (Routine r : kRoutines)
        for (auto size : {std::pair{20, 3}, std::pair{4, 15}, std::pair{9, 7}}) {
            TFImage out;
            ASSERT_TRUE(r(size.first, size.second, src, out));
            for (int y = 0; y < out.Height(); ++y)
                for (int x = 0; x < out.Width(); ++x) {
                    const TRGB96Pixel p = out.GetPixelRGB96(x, y);
                    ASSERT_NEAR(p.Red, 0.37f, 1e-6f);
                    ASSERT_NEAR(p.Green, 0.0f, 1e-6f);
                    ASSERT_NEAR(p.Blue, 1.0f, 1e-6f);
                }
        }
}

TEST(Resize, BicubicAndLagrangeAreTheIdentityAtScaleOne)
{
    TFImage src;
    noiseImage(src, 13, 8, 3);
    // At scale one each position falls on a sample, whose tap weighs exactly 1 and the others 0,
    // so even exact equality holds. Mitchell and B-spline give the centre only 8/9 and 4/6 and
    // would blur.
    for (Routine r : {ResizeBicubic, ResizeLagrange}) {
        TFImage out;
        ASSERT_TRUE(r(13, 8, src, out));
        EXPECT_EQ(pixelsOf(out), pixelsOf(src));
    }
}

// Four-point Lagrange passes a cubic through its taps and so returns any cubic unchanged. The
// B-spline without prefilter flattens curves but keeps straight lines, hence the separate line
// image.
TEST(Resize, LagrangeReproducesACubicAndBSplineALineInside)
{
    // p(x) = (x^3 - 6x^2 + 20x) / 1000 stays inside 0..1 on 0..11.
    auto cubic = [](double x) { return (x * x * x - 6 * x * x + 20 * x) / 1000; };
    // Runs from 0.05 to 0.82 over columns 0..11, so the clamp never cuts it.
    auto line = [](double x) { return 0.05 + 0.07 * x; };
    TFImage c, l;
    fillImage(c, 12, 3, [&](int x, int) { return TRGB96Pixel{float(cubic(x)), 0, 0}; });
    fillImage(l, 12, 3, [&](int x, int) { return TRGB96Pixel{float(line(x)), 0, 0}; });
    TFImage oc, ol;
    const int nw = 31;
    ASSERT_TRUE(ResizeLagrange(nw, 3, c, oc));
    ASSERT_TRUE(ResizeBSpline(nw, 3, l, ol));
    const float sx = 12.0f / float(nw);
    for (int j = 0; j < nw; ++j) {
        const float x = sx * float(j);
        // Only outputs with all four taps inside count: j = 3 (x = 1.16) to j = 25 (x = 9.68). A
        // substituted border tap would break the polynomial.
        if (int(x) < 1 || int(x) + 2 > 11)
            continue;
        EXPECT_NEAR(oc.GetPixelRGB96(j, 1).Red, cubic(x), 2e-6) << j;
        EXPECT_NEAR(ol.GetPixelRGB96(j, 1).Red, line(x), 2e-6) << j;
    }
}

TEST(Resize, KernelValuesAtTheKnots)
{
    // On a sample the Mitchell taps add up to 8/9 + 2 * 1/18 = 1, so brightness is kept although
    // the centre weighs less than 1.
    EXPECT_NEAR(MitchellKernel(0), 8.0 / 9.0, 1e-7);
    EXPECT_NEAR(MitchellKernel(1), 1.0 / 18.0, 3e-7);
    EXPECT_NEAR(MitchellKernel(2), 0.0, 1e-6);
    EXPECT_EQ(BicubicKernel(0), 1.0f);
    EXPECT_EQ(BicubicKernel(1), 0.0f);
    EXPECT_EQ(LagrangeKernel(0), 1.0f);
    EXPECT_EQ(LagrangeKernel(1), 0.0f);
    EXPECT_EQ(LagrangeKernel(2), 0.0f);
    float w[4];
    // At fraction 0 the taps lie at distances 1, 0, 1 and 2 from the position, which gives 1/6,
    // 4/6, 1/6 and 0.
    BSplineWeights(0.0f, w);
    EXPECT_NEAR(w[0], 1.0 / 6, 1e-7);
    EXPECT_NEAR(w[1], 4.0 / 6, 1e-7);
    EXPECT_NEAR(w[2], 1.0 / 6, 1e-7);
    EXPECT_EQ(w[3], 0.0f);
}

TEST(Resize, NearestHalvesByTakingEverySecondPixelAndPassesValuesOutsideTheRange)
{
    TFImage src, out;
    // Red runs from -20 to 79, green up to 24.5 and blue is -1.5, so a clamp in the nearest
    // routine would show at once. The scale is exactly 2, so output j reads column 2j with nothing
    // to round.
    fillImage(src, 100, 50, [](int x, int y) { return TRGB96Pixel{float(x) - 20, float(y) * 0.5f, -1.5f}; });
    ASSERT_TRUE(ResizeNearest(50, 25, src, out));
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 50; ++j) {
            const TRGB96Pixel p = out.GetPixelRGB96(j, i), q = src.GetPixelRGB96(2 * j, 2 * i);
            ASSERT_EQ(p.Red, q.Red);
            ASSERT_EQ(p.Green, q.Green);
            ASSERT_EQ(p.Blue, -1.5f);
        }
}

TEST(Resize, BilinearRepeatsTheLastPixelWithoutAHalfPixelOffset)
{
    TFImage src, out;
    fillImage(src, 2, 1, [](int x, int) { return TRGB96Pixel{x ? 0.8f : 0.2f, 0, 0}; });
    ASSERT_TRUE(ResizeBilinear(4, 1, src, out));
    // The scale is 0.5, so the positions are 0, 0.5, 1 and 1.5; at 1.5 both taps are column 1,
    // giving 0.8 again. With a half-pixel offset the middle values would be 0.35 and 0.65.
    const float expect[] = {0.2f, 0.5f, 0.8f, 0.8f};
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(out.GetPixelRGB96(j, 0).Red, expect[j], 1e-7f) << j;
}

TEST(Resize, AnOutsideTapTakesTheSamplesOwnColumn)
{
    // 4 wide to 8 wide: output 5 samples x = 2.5, taps 1, 2, 3 and 2 again.
    const float v[] = {0.1f, 0.3f, 0.9f, 0.6f};
    TFImage src;
    fillImage(src, 4, 1, [&](int x, int) { return TRGB96Pixel{v[x], 0, 0}; });
    struct M { Routine r; float (*k)(float); } methods[] = {{ResizeBicubic, BicubicKernel},
                                                              {ResizeLagrange, LagrangeKernel},
                                                              {ResizeMitchell, MitchellKernel}};
    for (const M &m : methods) {
        TFImage out;
        ASSERT_TRUE(m.r(8, 1, src, out));
        double own = 0, edge = 0;
        const int ownCols[] = {1, 2, 3, 2}, edgeCols[] = {1, 2, 3, 3};
        for (int n = 0; n < 4; ++n) {
            // The weight follows the tap's nominal column, 1 to 4, even where the sample is taken
            // from another one: the last tap weighs k(1.5) but reads column 2.
            const double wgt = m.k(std::fabs(2.5f - float(1 + n)));
            own += wgt * v[ownCols[n]];
            edge += wgt * v[edgeCols[n]];
        }
        EXPECT_NEAR(out.GetPixelRGB96(5, 0).Red, std::clamp(own, 0.0, 1.0), 1e-6);
        // The two rules differ only in the last tap, by its weight times 0.9 - 0.6. For Lagrange
        // that is 1/16 * 0.3, about 0.019, so the 1e-6 check above can tell them apart.
        EXPECT_GT(std::fabs(own - edge), 1e-3);
    }
}

TEST(Resize, BicubicOvershootOverAStepIsClamped)
{
    TFImage src, out;
    fillImage(src, 8, 2, [](int x, int) { return TRGB96Pixel{x < 4 ? 0.0f : 1.0f, 0, 0}; });
    ASSERT_TRUE(ResizeBicubic(23, 2, src, out));
    // The range checks alone would also pass for a kernel that never overshoots. These flags
    // demand at least one output on each side where the clamp really worked.
    bool hitLow = false, hitHigh = false;
    for (int j = 0; j < 23; ++j) {
        const float r = out.GetPixelRGB96(j, 0).Red;
        ASSERT_GE(r, 0.0f);
        ASSERT_LE(r, 1.0f);
        // Unclamped, the sum would leave 0..1 next to the step.
        const float x = 8.0f / 23.0f * float(j);
        const int x0 = int(x);
        double sum = 0;
        // Rebuilds the unclamped sum with the same substitution for outside taps, so a sum beyond
        // 0..1 here is what the routine had to clamp.
        for (int l = x0 - 1; l <= x0 + 2; ++l) {
            const int c = (l < 0 || l > 7) ? x0 : l;
            sum += BicubicKernel(std::fabs(x - float(l))) * (c < 4 ? 0.0 : 1.0);
        }
        hitLow |= sum < -1e-3 && r == 0.0f;
        hitHigh |= sum > 1 + 1e-3 && r == 1.0f;
    }
    EXPECT_TRUE(hitLow);
    EXPECT_TRUE(hitHigh);
}

TEST(Resize, NoPixelsOrAnAllocationFailureLeaveTheResultAlone)
{
    TFImage empty, out, src;
    EXPECT_FALSE(ResizeBicubic(10, 10, empty, out));
    fillImage(src, 4, 4, [](int, int) { return TRGB96Pixel{0.5f, 0.5f, 0.5f}; });
    fillImage(out, 3, 2, [](int, int) { return TRGB96Pixel{0.25f, 0, 0}; });
    oi::setAllocFailureForTests(true);
    // The result is kept so that the failure switch is off again before the checks and cannot
    // reach later tests.
    const bool ok = ResizeBilinear(8, 8, src, out);
    oi::setAllocFailureForTests(false);
    EXPECT_FALSE(ok);
    // The old 3 x 2 image must survive, so a routine may replace its result only once the new
    // memory is there.
    EXPECT_EQ(out.Width(), 3);
    EXPECT_EQ(out.GetPixelRGB96(2, 1).Red, 0.25f);
    EXPECT_FALSE(ResizeBilinear(0, 8, src, out));
}

// ------------------------------------------------------------------ dialog

namespace {

// Member order matters: the image is declared before the dialog and so outlives it, and the log
// exists before the constructor body shows the dialog. The image must be set before show(), which
// fills the boxes from its size.
struct ShownResize
{
    TFImageUndo img;
    TfrmResize dlg;
    oitest::LogCapture log;
    ShownResize(int w, int h)
    {
        fillImage(img, w, h, [](int x, int y) { return TRGB96Pixel{float(x % 7) / 7, float(y % 5) / 5, 0.5f}; });
        // EXPECT, because the ASSERT macros return from the function and do not compile in a
        // constructor.
        EXPECT_TRUE(img.SetUndo());
        dlg.ImageContainer = &img;
        dlg.show();
    }
};

// Return commits the text as a user's entry would; setText alone leaves it uncommitted, which the
// emptied box case relies on.
void commitText(TNumEdit *e, const QString &t)
{
    e->setText(t);
    QTest::keyClick(e, Qt::Key_Return);
}

} // namespace

TEST(ResizeForm, ShowsTheImageSizeInAbsoluteModeWithBicubic)
{
    ShownResize s(40, 30);
    EXPECT_EQ(s.dlg.windowTitle(), QStringLiteral("Resize"));
    EXPECT_TRUE(s.dlg.radResizeByAbsolute->isChecked());
    EXPECT_EQ(s.dlg.edtWidth->text(), QStringLiteral("40"));
    EXPECT_EQ(s.dlg.edtHeight->text(), QStringLiteral("30"));
    EXPECT_TRUE(s.dlg.chkAspectRatio->isChecked());
    EXPECT_EQ(s.dlg.cmbResampleMethod->currentText(), QStringLiteral("Bicubic"));
    EXPECT_EQ(s.dlg.cmbResampleMethod->count(), 6);
    EXPECT_EQ(s.dlg.cmbCommonDimensions->currentText(), QStringLiteral("640 x 480"));
    EXPECT_FALSE(s.dlg.edtPercent->isEnabled());
    EXPECT_FALSE(s.dlg.cmbCommonDimensions->isEnabled());
    // Each mode enables its own boxes and disables those of the others; the method list stays
    // usable.
    s.dlg.radResizeByPercentage->click();
    EXPECT_TRUE(s.dlg.edtPercent->isEnabled());
    EXPECT_FALSE(s.dlg.edtWidth->isEnabled());
    EXPECT_FALSE(s.dlg.chkAspectRatio->isEnabled());
    s.dlg.radResizeByCommon->click();
    EXPECT_TRUE(s.dlg.cmbCommonDimensions->isEnabled());
    EXPECT_FALSE(s.dlg.edtPercent->isEnabled());
    EXPECT_TRUE(s.dlg.cmbResampleMethod->isEnabled());
}

TEST(ResizeForm, AspectRatioCouplesTheBoxes)
{
    ShownResize s(4000, 3000);
    commitText(s.dlg.edtWidth, QStringLiteral("1000"));
    EXPECT_EQ(s.dlg.edtHeight->text(), QStringLiteral("750"));
    commitText(s.dlg.edtHeight, QStringLiteral("300"));
    EXPECT_EQ(s.dlg.edtWidth->text(), QStringLiteral("400"));
    s.dlg.chkAspectRatio->click(); // off: no coupling
    commitText(s.dlg.edtWidth, QStringLiteral("100"));
    EXPECT_EQ(s.dlg.edtHeight->text(), QStringLiteral("300"));
    // The boxes hold 100 and 300 here. The height becomes 100 * 3000 / 4000 = 75, from the image's
    // ratio and not from that of the boxes.
    s.dlg.chkAspectRatio->click(); // on again: height from width
    EXPECT_EQ(s.dlg.edtHeight->text(), QStringLiteral("75"));
}

TEST(ResizeForm, NewSizeByPercentageAndCommonSize)
{
    ShownResize s(101, 60);
    s.dlg.radResizeByPercentage->click();
    double w = 0, h = 0;
    // No percentage was typed, so this also pins the initial 50 %.
    s.dlg.NewSize(w, h);
    EXPECT_EQ(w, 50); // Round(50.5), halves to even
    EXPECT_EQ(h, 30);
    s.dlg.radResizeByCommon->click();
    s.dlg.cmbCommonDimensions->setCurrentIndex(6);
    s.dlg.NewSize(w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
}

TEST(ResizeForm, OKReplacesTheImageAndClosesWithOk)
{
    // The target is 16:9, so a common size is taken as listed although the aspect ratio box is
    // still ticked.
    ShownResize s(8, 6); // 4:3
    s.dlg.radResizeByCommon->click();
    s.dlg.cmbCommonDimensions->setCurrentIndex(6);
    s.dlg.btnOK->click();
    EXPECT_EQ(s.dlg.result(), QDialog::Accepted);
    EXPECT_EQ(s.img.Width(), 1920);
    EXPECT_EQ(s.img.Height(), 1080);
    EXPECT_TRUE(s.log.boxes().isEmpty());
    EXPECT_TRUE(s.img.CanUndo());
}

TEST(ResizeForm, RefusedSizesLeaveTheImageAndUndoBitEqual)
{
    // Each case prepares the dialog, may inject an allocation failure, and names the one message
    // expected. One percent of 40 x 30 is 0.4 x 0.3, which rounds to 0 x 0.
    struct Case { const char *name; std::function<void(TfrmResize &)> set; bool inject; const char *box; } cases[] = {
        {"emptied box", [](TfrmResize &d) { d.edtWidth->setText(QString()); }, false,
         "The image cannot be resized to 0 x 30 pixels."},
        // The box shows the largest whole number it can write for 2e32.
        {"2e32", [](TfrmResize &d) { d.chkAspectRatio->setChecked(false); commitText(d.edtWidth, "2e32"); }, false,
         "The image cannot be resized to 9.22337203685e+18 x 30 pixels."},
        {"small percentage", [](TfrmResize &d) { d.radResizeByPercentage->click(); commitText(d.edtPercent, "1"); },
         false, "The image cannot be resized to 0 x 0 pixels."},
        {"10000 % of a large size",
         [](TfrmResize &d) {
             // Without the coupling the two sizes can be typed independently. The percentage then
             // applies to the boxes and not to the 40 x 30 image: 60000 * 100 = 6000000. At 12
             // bytes a pixel the result would need about 288 TB.
             d.chkAspectRatio->setChecked(false);
             commitText(d.edtWidth, "60000");
             commitText(d.edtHeight, "40000");
             d.radResizeByPercentage->click();
             commitText(d.edtPercent, "10000");
         },
         false, "Not enough memory to resize the image to 6000000 x 4000000 pixels."},
        {"allocation failure", [](TfrmResize &) {}, true, "Not enough memory to resize the image to 40 x 30 pixels."},
    };
    for (const Case &c : cases) {
        ShownResize s(40, 30);
        const std::vector<float> before = pixelsOf(s.img);
        c.set(s.dlg);
        // Switched on only after the dialog is set up, so the failure hits the resize behind OK.
        if (c.inject)
            oi::setAllocFailureForTests(true);
        s.dlg.btnOK->click();
        oi::setAllocFailureForTests(false);
        EXPECT_TRUE(s.dlg.isVisible()) << c.name;
        // 0 is also the value of Rejected, so only together with the visibility check does this
        // show that the dialog stayed open.
        EXPECT_EQ(s.dlg.result(), 0) << c.name;
        // Joining the boxes makes a second message fail the comparison too.
        EXPECT_EQ(s.log.boxes().join("|").toStdString(), c.box) << c.name;
        EXPECT_EQ(pixelsOf(s.img), before) << c.name;
        EXPECT_TRUE(s.img.CanUndo()) << c.name;
        EXPECT_TRUE(s.dlg.btnOK->isEnabled()) << c.name;
        // Comes last because it writes the undo copy back over the image; the comparison after it
        // shows that the copy was untouched as well.
        ASSERT_TRUE(s.img.GetUndo());
        EXPECT_EQ(pixelsOf(s.img), before) << c.name;
    }
}

TEST(ResizeForm, CancelClosesWithCancelAndChangesNothing)
{
    ShownResize s(10, 10);
    const std::vector<float> before = pixelsOf(s.img);
    s.dlg.btnCancel->click();
    EXPECT_EQ(s.dlg.result(), QDialog::Rejected);
    // A dialog that was never closed also has result 0, which equals Rejected, so this line is
    // what proves the closing.
    EXPECT_FALSE(s.dlg.isVisible());
    EXPECT_EQ(pixelsOf(s.img), before);
}
