// Pictures of the five section-preview tool dialogs after their first
// preview over a coffee-like photo made here, for comparing the frame before
// and after a change to it. Set OI_SCREENSHOT_DIR; skipped otherwise.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/TestSupport.h"
#include "ScreenshotSupport.h"
#include "core/FImage.h"
#include "tools/deconvolution/CameraShakeForm.h"
#include "tools/deconvolution/DeconvolutionForm.h"
#include "tools/deconvolution/NIDeconvolutionForm.h"
#include "tools/deconvolution/NonBlindDeconvolutionForm.h"
#include "tools/deconvolution/SDDeconvolutionForm.h"
#include "tools/multiscale/SuperContrastFormMS.h"
#include "tools/multiscale/ToneMapMSForm.h"

#include <QDir>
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
