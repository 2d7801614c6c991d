// Pictures of the section-preview tool dialogs after their first preview
// over a coffee-like photo made here, and of the combine, resize and batch
// dialogs, for comparing them before and after a change to the frame or the
// controls. Set OI_SCREENSHOT_DIR; skipped otherwise.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/TestSupport.h"
#include "ScreenshotSupport.h"
#include "core/FImage.h"
#include "tools/common/BatchProcessingForm.h"
#include "tools/deconvolution/CameraShakeForm.h"
#include "tools/deconvolution/DeconvolutionForm.h"
#include "tools/deconvolution/NIDeconvolutionForm.h"
#include "tools/deconvolution/NonBlindDeconvolutionForm.h"
#include "tools/deconvolution/SDDeconvolutionForm.h"
#include "tools/filters/LRGBCombineForm.h"
#include "tools/filters/RGBCombineForm.h"
#include "tools/filters/ResizeForm.h"
#include "tools/multiscale/SuperContrastFormMS.h"
#include "tools/multiscale/ToneMapMSForm.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using oitest::screenshotDir;

// A cup on a table, roughly: brown shades, a dark ring and soft gradients,
// with sharp edges for the deconvolution previews to work on.
TRGB96Pixel coffeeLike(int x, int y)
{
    const double dx = x - 320.0, dy = y - 240.0;
    const double r = std::sqrt(dx * dx + 1.6 * dy * dy);
    double v = 0.55 + 0.25 * std::sin(x * 0.031) * std::cos(y * 0.017);
    if (r < 150)
        v = 0.18 + 0.1 * (r / 150.0); // the coffee
    else if (r < 175)
        v = 0.92; // the rim of the cup
    const float red = static_cast<float>(std::min(1.0, v * 1.05));
    return TRGB96Pixel{red, static_cast<float>(v * 0.72), static_cast<float>(v * 0.48)};
}

template <class Dialog> void grabAfterFirstPreview(const char *name)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(oitest::fillDisplayedImage(img, 640, 480, coffeeLike));
    Dialog dlg;
    oitest::showOver(dlg, img);
    ASSERT_TRUE(oitest::idle(dlg, 60000));
    QTest::qWait(150);
    ASSERT_TRUE(oitest::idle(dlg, 60000));
    EXPECT_TRUE(dlg.grab().save(QDir(screenshotDir()).filePath(QString::fromLatin1(name))));
    dlg.done(QDialog::Rejected);
}

// One channel of the coffee-like photo (3: its mean) as a grey PNG in the
// screenshot folder, whose path the file boxes show, so that two runs with
// the same folder give the same pictures.
QString channelPng(int channel)
{
    QImage img(320, 240, QImage::Format_Grayscale8);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const TRGB96Pixel p = coffeeLike(2 * x, 2 * y);
            const float v = channel == 0 ? p.Red : channel == 1 ? p.Green : channel == 2 ? p.Blue : (p.Red + p.Green + p.Blue) / 3;
            img.scanLine(y)[x] = static_cast<uchar>(std::lround(255 * v));
        }
    const QString path = QDir(screenshotDir()).filePath(QStringLiteral("frame-channel%1.png").arg(channel));
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

void save(QWidget &dlg, const char *name)
{
    QTest::qWait(150);
    EXPECT_TRUE(dlg.grab().save(QDir(screenshotDir()).filePath(QString::fromLatin1(name))));
}

} // namespace

using ToolDialogPictures = oitest::ScreenshotTest;

TEST_F(ToolDialogPictures, FiveDialogsOverACoffeeLikePhoto)
{
    grabAfterFirstPreview<TfrmDeconvolution>("deblurring.png");
    grabAfterFirstPreview<TfrmSDDeconvolution>("sharpening.png");
    grabAfterFirstPreview<TfrmNIDeconvolution>("smart.png");
    grabAfterFirstPreview<TfrmNonBlindDeconvolution>("focus-blur.png");
    grabAfterFirstPreview<TfrmCameraShake>("camera-shake.png");
}

TEST_F(ToolDialogPictures, ToneMappingAndSuperContrastOverACoffeeLikePhoto)
{
    grabAfterFirstPreview<TfrmMSToneMapping>("tone-mapping.png");
    grabAfterFirstPreview<TfrmSuperContrast>("super-contrast.png");
}

TEST_F(ToolDialogPictures, CombineResizeAndBatchDialogs)
{
    const QString frames[4] = {channelPng(0), channelPng(1), channelPng(2), channelPng(3)};
    {
        TfrmRGBCombine dlg;
        dlg.show();
        for (int c = 0; c < 3; ++c)
            dlg.OpenFrame(TfrmRGBCombine::TChannel(c), frames[c]);
        dlg.RenderPreview();
        save(dlg, "rgb-combine.png");
    }
    {
        TfrmLRGBCombine dlg;
        dlg.show();
        for (int f = 0; f < 4; ++f)
            dlg.OpenFrame(TfrmLRGBCombine::TFrame(f), frames[f]);
        dlg.RenderPreview();
        save(dlg, "lrgb-combine.png");
    }
    {
        TFImage img;
        ASSERT_NO_FATAL_FAILURE(oitest::fillDisplayedImage(img, 640, 480, coffeeLike));
        TfrmResize dlg;
        oitest::showOver(dlg, img);
        save(dlg, "resize.png");
        dlg.done(QDialog::Rejected);
    }
    {
        TfrmBatchProcessing dlg;
        dlg.show();
        dlg.AddFiles({frames[0], frames[1]});
        save(dlg, "batch-processing.png");
    }
}
