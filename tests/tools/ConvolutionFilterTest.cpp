// The convolution filter against scipy.ndimage.correlate with the grid as it
// reads on screen, and its edge cases.
#include "FilterOracle.h"
#include "common/TestSupport.h"
#include "tools/filters/ConvolutionForm.h"
#include "widgets/NumEdit.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <random>

using namespace oitest;

namespace {

// The kernel as typed, row by row (A1..A5, B1..B5, ...).
std::vector<double> typedRows(const TConvolutionKernel &k)
{
    std::vector<double> rows;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            rows.push_back(k[kernelIndex(r, c)]);
    return rows;
}

} // namespace

// correlate(channel, K, mode='nearest') / divisor, clipped: the twelve
// presets and a random asymmetric kernel (a transposed grid or a flipped
// kernel fails "Prewitt - East" and the random one).
TEST(ConvolutionFilter, AgreesWithScipyCorrelate)
{
    ASSERT_TRUE(pythonHas("numpy scipy.ndimage"));
    const char *const script = R"PY(
import scipy.ndimage as ndi
img = inputs['img']
for i, k in enumerate(inputs['ks']):
    K = k.reshape(5, 5)
    s = K.sum()
    d = 1.0 if s == 0 else s
    out = np.empty_like(img)
    for c in range(3):
        out[:, :, c] = ndi.correlate(img[:, :, c], K, mode='nearest') / d
    outputs['out%d' % i] = np.clip(out, 0.0, 1.0)
)PY";
    std::vector<TConvolutionKernel> kernels;
    for (int i = 0; i < kConvolutionPresetCount; ++i)
        kernels.push_back(ConvolutionPreset(i));
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> w(-3.0f, 5.0f);
    TConvolutionKernel random{};
    for (float &v : random)
        v = std::round(w(rng) * 4.0f) / 4.0f;
    kernels.push_back(random);
    unsigned seed = 11;
    for (const FixtureSize &s : filterFixtureSizes()) {
        TFImage img;
        ASSERT_NO_FATAL_FAILURE(seededImage(img, s.Width, s.Height, seed++));
        PyArray ks{{}, {long(kernels.size()), 25}};
        for (const TConvolutionKernel &k : kernels) {
            const std::vector<double> rows = typedRows(k);
            ks.data.insert(ks.data.end(), rows.begin(), rows.end());
        }
        const auto out = runPython(script, {{"img", imageArray(img)}, {"ks", ks}});
        ASSERT_EQ(out.size(), kernels.size());
        for (size_t i = 0; i < kernels.size(); ++i) {
            const TConvolutionFilter f(TConvolutionFilterParams{kernels[i]}, img);
            expectNear(filterOutput(f, s.Width, s.Height), out.at("out" + std::to_string(i)), 2e-6,
                       std::to_string(s.Width) + " x " + std::to_string(s.Height) + " kernel " + std::to_string(i));
        }
    }
}

TEST(ConvolutionFilter, EdgeCases)
{
    TFImage flat, single, column;
    ASSERT_NO_FATAL_FAILURE(fillImage(flat, 6, 5, [](int, int) { return TRGB96Pixel{0.3f, 0.6f, 0.9f}; }));
    ASSERT_NO_FATAL_FAILURE(fillImage(single, 1, 1, [](int, int) { return TRGB96Pixel{0.3f, 0.6f, 0.9f}; }));
    ASSERT_NO_FATAL_FAILURE(
        fillImage(column, 1, 5, [](int, int y) { return TRGB96Pixel{0.1f * y, 0.2f, 0.1f + 0.05f * y}; }));

    // All zeros: divisor 1, black.
    EXPECT_EQ(ConvolutionDivisor(TConvolutionKernel{}), 1.0f);
    const TRGB96Pixel zero = TConvolutionFilter({TConvolutionKernel{}}, flat).Pixel(2, 2);
    EXPECT_EQ(zero.Red, 0.0f);
    EXPECT_EQ(zero.Blue, 0.0f);
    // "Blur - Mild" on a constant image leaves it (15 / 15).
    EXPECT_EQ(ConvolutionDivisor(ConvolutionPreset(2)), 15.0f);
    const TRGB96Pixel blurred = TConvolutionFilter({ConvolutionPreset(2)}, flat).Pixel(0, 4);
    EXPECT_NEAR(blurred.Green, 0.6f, 1e-7);
    // "Sharpen - Mild" on 1 x 1: (5 - 4) x the pixel.
    const TRGB96Pixel one = TConvolutionFilter({ConvolutionPreset(0)}, single).Pixel(0, 0);
    EXPECT_NEAR(one.Red, 0.3f, 1e-7);
    // One pixel wide: 3 x the pixel minus the pixels above and below.
    const TRGB96Pixel mid = TConvolutionFilter({ConvolutionPreset(0)}, column).Pixel(0, 2);
    EXPECT_NEAR(mid.Blue, 3 * 0.2 - 0.15 - 0.25, 1e-6);
    // Only -1 at the centre: divides by -1, the image comes out unchanged.
    TConvolutionKernel minus{};
    minus[kernelIndex(2, 2)] = -1.0f;
    EXPECT_EQ(ConvolutionDivisor(minus), -1.0f);
    EXPECT_EQ(TConvolutionFilter({minus}, column).Pixel(0, 3).Red, column.GetPixelRGB96(0, 3).Red);
    // The top-left edit weights the pixel two columns left and two rows up.
    TConvolutionKernel corner{};
    corner[kernelIndex(0, 0)] = 1.0f;
    TFImage ramp;
    ASSERT_NO_FATAL_FAILURE(
        fillImage(ramp, 7, 7, [](int x, int y) { return TRGB96Pixel{0.1f * x, 0.1f * y, 0.0f}; }));
    const TRGB96Pixel shifted = TConvolutionFilter({corner}, ramp).Pixel(4, 5);
    EXPECT_EQ(shifted.Red, 0.1f * 2);
    EXPECT_EQ(shifted.Green, 0.1f * 3);
}

// The dialog: "Sharpen - Mild" in the grid at open, edtA1..edtE5 as rows
// and columns, a click fills the grid and redraws, Reset zeroes without a
// redraw, "Preview" redraws with the grid.
TEST(ConvolutionFilter, DialogGridPresetsAndReset)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 12, 9, checker(3, 3)));
    TfrmConvolutionFilter dlg;
    dlg.ImageContainer = &img;
    dlg.show();
    auto idle = [&] { return waitUntil([&] { return dlg.WorkerBase()->Idle(); }, 20000); };
    ASSERT_TRUE(idle());
    EXPECT_EQ(dlg.lstFilters->currentRow(), 0);
    EXPECT_EQ(dlg.lstFilters->count(), 12);
    EXPECT_EQ(dlg.lstFilters->item(11)->text(), "Prewitt- West");
    EXPECT_EQ(dlg.GridKernel(), ConvolutionPreset(0));
    auto *b3 = dlg.findChild<TNumEdit *>(QStringLiteral("edtB3"));
    ASSERT_TRUE(b3);
    EXPECT_EQ(b3->FloatValue(), -1.0);
    EXPECT_EQ(static_cast<TConvolutionFilterThread *>(dlg.WorkerBase())->HandedOver().FilterKernel,
              ConvolutionPreset(0));

    // "Prewitt - East": row B reads 0 1 0 -1 0.
    QTest::mouseClick(dlg.lstFilters->viewport(), Qt::LeftButton, {},
                      dlg.lstFilters->visualItemRect(dlg.lstFilters->item(10)).center());
    EXPECT_EQ(dlg.findChild<TNumEdit *>(QStringLiteral("edtB2"))->FloatValue(), 1.0);
    EXPECT_EQ(dlg.findChild<TNumEdit *>(QStringLiteral("edtB4"))->FloatValue(), -1.0);
    EXPECT_EQ(dlg.GridKernel()[kernelIndex(1, 3)], -1.0f);
    ASSERT_TRUE(idle());
    EXPECT_EQ(static_cast<TConvolutionFilterThread *>(dlg.WorkerBase())->HandedOver().FilterKernel,
              ConvolutionPreset(10));

    const uint64_t requests = dlg.WorkerBase()->RequestCount();
    dlg.btnReset->click();
    EXPECT_EQ(dlg.GridKernel(), TConvolutionKernel{});
    EXPECT_EQ(dlg.WorkerBase()->RequestCount(), requests) << "Reset does not redraw";
    dlg.btnPreview->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(dlg.WorkerBase()->RequestCount(), requests + 1);
    EXPECT_EQ(img.DisplayBitmap()->pixel(5, 5), qRgb(0, 0, 0)) << "an all-zero kernel draws black";

    // A typed value beyond the range is clamped when the grid is read.
    auto *e5 = dlg.findChild<TNumEdit *>(QStringLiteral("edtE5"));
    e5->setText(QStringLiteral("2500"));
    EXPECT_EQ(dlg.GridKernel()[kernelIndex(4, 4)], 1000.0f);
    dlg.done(QDialog::Rejected);
}

// A click on the preset already chosen, after a committed 9 and an
// uncommitted 5 in the centre cell: the grid, the preview and OK all come
// back to the preset.
TEST(ConvolutionFilter, ClickOnTheChosenPresetLeavesGridPreviewAndOkAgreeing)
{
    const auto photo = [](int x, int y) {
        const float v = 0.3f + 0.4f * float((x * 7 + y * 13) % 11) / 10.0f;
        return TRGB96Pixel{v, 0.5f * v + 0.2f, 1.0f - v};
    };
    auto handedOver = [](TfrmConvolutionFilter &d) {
        return static_cast<TConvolutionFilterThread *>(d.WorkerBase())->HandedOver().FilterKernel;
    };

    // What a fresh dialog previews with "Sharpen - Mild".
    TFImage freshImg;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(freshImg, 40, 30, photo));
    QImage freshPreview;
    {
        TfrmConvolutionFilter fresh;
        fresh.ImageContainer = &freshImg;
        fresh.show();
        ASSERT_TRUE(waitUntil([&] { return fresh.WorkerBase()->Idle(); }, 20000));
        ASSERT_EQ(handedOver(fresh), ConvolutionPreset(0));
        freshPreview = freshImg.DisplayBitmap()->toImage();
        fresh.done(QDialog::Rejected);
    }

    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 40, 30, photo));
    TfrmConvolutionFilter dlg;
    dlg.ImageContainer = &img;
    dlg.show();
    auto idle = [&] { return waitUntil([&] { return dlg.WorkerBase()->Idle(); }, 20000); };
    ASSERT_TRUE(idle());
    const QRect mild = dlg.lstFilters->visualItemRect(dlg.lstFilters->item(0));
    QTest::mouseClick(dlg.lstFilters->viewport(), Qt::LeftButton, {}, mild.center());
    ASSERT_EQ(dlg.lstFilters->currentRow(), 0);
    ASSERT_EQ(dlg.lstFilters->item(0)->text(), "Sharpen - Mild");

    TNumEdit *centre = dlg.Edits[2][2];
    centre->selectAll();
    QTest::keyClicks(centre, "9");
    QTest::keyClick(centre, Qt::Key_Return);
    ASSERT_TRUE(idle());
    ASSERT_EQ(handedOver(dlg)[kernelIndex(2, 2)], 9.0f);
    ASSERT_NE(img.DisplayBitmap()->toImage(), freshPreview) << "the 9 sharpens the preview";
    centre->selectAll();
    QTest::keyClicks(centre, "5"); // no Enter
    ASSERT_EQ(dlg.GridKernel(), ConvolutionPreset(0));

    QTest::mouseClick(dlg.lstFilters->viewport(), Qt::LeftButton, {}, mild.center());
    ASSERT_TRUE(idle());
    EXPECT_EQ(dlg.GridKernel(), ConvolutionPreset(0));
    EXPECT_EQ(handedOver(dlg), dlg.GridKernel());
    const QImage preview = img.DisplayBitmap()->toImage();
    EXPECT_EQ(preview, freshPreview);

    dlg.btnOK->click();
    ASSERT_TRUE(waitUntil([&] { return !dlg.isVisible(); }, 20000));
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_GE(img.CreateDisplayBitmap(), 0);
    EXPECT_EQ(img.DisplayBitmap()->toImage(), preview) << "OK gives what the preview showed";
}
