// The "Remove Camera Shake" dialog on the real workers: defaults without a
// settings section, the limits of small images, an estimation on a photo
// with real motion blur followed by its preview, Cancel during an
// estimation, kernel files and the clipboard, and the main-window command.
#include "common/MessageRecorder.h"
#include "common/ImageFill.h"
#include "common/TestSupport.h"
#include "core/FFTDataContainer.h"
#include "core/FImage.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "tools/deconvolution/BlurKernelFiles.h"
#include "tools/deconvolution/CameraShakeForm.h"
#include "ui/CommandTestSupport.h"
#include "HeldCameraShake.h"
#include "widgets/NumEdit.h"
#include "ui/main/ActionList.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cmath>

namespace {

void makeImage(TFImage &img, int w, int h)
{
    oitest::fillDisplayedImage(img, w, h, oitest::checker(6, 5));
}

void loadImage(TFImage &img, const QString &path)
{
    const QImage q = QImage(path).convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(q.isNull());
    ASSERT_TRUE(img.NewImage(q.width(), q.height()));
    for (int y = 0; y < q.height(); ++y)
        for (int x = 0; x < q.width(); ++x) {
            const QRgb c = q.pixel(x, y);
            img.SetPixelRGB96(x, y, TRGB96Pixel{qRed(c) / 255.0f, qGreen(c) / 255.0f, qBlue(c) / 255.0f});
        }
    ASSERT_GE(img.CreateDisplayBitmap(), 0);
}

// The dialog shown on a w x h test image.
struct ShownDialog
{
    TFImage img;
    TfrmCameraShake dlg;
    ShownDialog(int w, int h)
    {
        makeImage(img, w, h);
        dlg.ImageContainer = &img;
        dlg.show();
    }
};

// A w x h bitmap file whose pixel (x, y) has red f(x, y), green and blue 77.
QString writeKernelBmp(const QTemporaryDir &dir, const QString &name, int w, int h,
                       const std::function<int(int, int)> &red)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(red(x, y), 77, 77));
    const QString path = dir.filePath(name);
    EXPECT_TRUE(img.save(path, "BMP"));
    return path;
}

int dotRed(int x, int y, int w, int h)
{
    const int dx = x - w / 2, dy = y - h / 2;
    return std::max(0, 255 - 40 * (dx * dx + dy * dy));
}

double kernelSum(const TFFTDataContainer &k)
{
    double s = 0;
    for (int i = 0; i < k.Width() * k.Height(); ++i)
        s += k.ImageDataPtr()[i];
    return s;
}

// Sum of squared neighbour differences of the green channel of a bitmap.
double gradientEnergy(const oi::Bitmap24 &b, int w, int h)
{
    double e = 0;
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            const int g = qGreen(b.pixel(x, y));
            const int gx = qGreen(b.pixel(x + 1, y)) - g, gy = qGreen(b.pixel(x, y + 1)) - g;
            e += gx * gx + gy * gy;
        }
    return e;
}

} // namespace

TEST(CameraShakeForm, OpensWithTheDefaultsAndComputesNothing)
{
    QFile::remove(oi::settingsFilePath());
    oitest::LogCapture log;
    oitest::MessageRecorder messages;
    ShownDialog shown(120, 90);
    TfrmCameraShake &dlg = shown.dlg;
    EXPECT_EQ(dlg.windowTitle(), "Remove Camera Shake");
    EXPECT_EQ(dlg.lblStatus->text(), "Status: idle");
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(dlg.Running());
    EXPECT_FALSE(dlg.BlurKernelRunning());
    for (uint32_t m : {oi::WM_SHAKE_PROGRESS, oi::WM_SHAKE_STAGE, oi::WM_SHAKE_KERNEL_DONE, oi::WM_NB_DECONV_STAGE,
                       oi::WM_NB_DECONV_PREVIEW_DONE})
        EXPECT_TRUE(messages.of(m).empty()) << m;
    // Without the section: preprocessing "Low", sharpness "High", smoothing 10, size 29.
    EXPECT_EQ(dlg.cmbPreprocessing->currentText(), "Low");
    EXPECT_EQ(dlg.cmbSharpness->currentText(), "High");
    EXPECT_EQ(dlg.trkSmoothing->value(), 10);
    EXPECT_EQ(dlg.edtSmoothing->FloatValue(), 10.0);
    EXPECT_EQ(dlg.trkSize->value(), 29);
    EXPECT_EQ(dlg.edtSize->FloatValue(), 29.0);
    EXPECT_EQ(dlg.trkRegularization->value(), 200);
    EXPECT_EQ(dlg.trkIterations->value(), 3);
    EXPECT_TRUE(dlg.chkUpdate->isChecked());
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    EXPECT_FALSE(dlg.btnPreview->isEnabled());
    EXPECT_FALSE(dlg.btnSaveBlurKernel->isEnabled());
    EXPECT_FALSE(dlg.btnClipboardCopyKernel->isEnabled());
    EXPECT_FALSE(dlg.chkFalseColor->isEnabled());
    EXPECT_TRUE(dlg.btnAnalyze->isEnabled());
    EXPECT_TRUE(dlg.btnOpenBlurKernel->isEnabled());
    // The kernel picture and its buttons sit side by side, not over each other.
    EXPECT_LT(dlg.imgBlurKernel->geometry().right(), dlg.btnOpenBlurKernel->geometry().left());
    // "Update Preview" and OK do nothing without a kernel.
    dlg.StartDeconvolution(true);
    EXPECT_FALSE(dlg.Running());
    // The estimation's parameters follow the controls.
    const TShakeParameters p = dlg.EstimationParameters();
    EXPECT_EQ(p.BlurKernelSize, 29);
    EXPECT_EQ(p.Iterations, 3);
    EXPECT_FLOAT_EQ(p.Regularization, 40.0f);
    EXPECT_EQ(p.PreprocessingStrength, 100);
    // The deconvolution tables.
    dlg.cmbDeconvolutionMethod->setCurrentIndex(TfrmCameraShake::METHOD_HIGHER_QUALITY);
    dlg.cmbSharpness->setCurrentIndex(3);
    dlg.cmbDeconvolutionType->setCurrentIndex(2);
    auto d = dlg.DeconvolutionParameters(true);
    EXPECT_EQ(d.DeconvolutionType, CameraShakeDeconvolution::TDeconvolutionType::DECON_ROBUST);
    EXPECT_FLOAT_EQ(d.Sharpness, 0.025f);
    EXPECT_EQ(d.Iterations, 9);
    EXPECT_EQ(d.RobustIterator, 2);
    EXPECT_FLOAT_EQ(d.Weight, 20.0f);
    EXPECT_FALSE(d.SuppressHalos);
    dlg.cmbDeconvolutionMethod->setCurrentIndex(TfrmCameraShake::METHOD_FASTER);
    dlg.cmbSharpness->setCurrentIndex(1);
    d = dlg.DeconvolutionParameters(false);
    EXPECT_EQ(d.DeconvolutionType, CameraShakeDeconvolution::TDeconvolutionType::DECON_HYPER_LAPLACIAN);
    EXPECT_FLOAT_EQ(d.Sharpness, 0.67f);
    EXPECT_FLOAT_EQ(d.Smoothing, (101.0f - 10.0f) * 20.0f);
    dlg.btnCancel->click();
    EXPECT_FALSE(QFile::exists(oi::settingsFilePath()));
}

TEST(CameraShakeForm, HandEditedSettingsFallBackToTheirDefaults)
{
    QDir().mkpath(QFileInfo(oi::settingsFilePath()).absolutePath());
    oi::IniFile ini(oi::settingsFilePath());
    ini.writeString("RemoveCameraShake", "BlurKernelSize", "500");
    ini.writeString("RemoveCameraShake", "Regularization", "abc");
    ini.writeString("RemoveCameraShake", "Iterations", "7");
    ini.writeString("RemoveCameraShake", "Sharpness", "9");
    ini.writeString("RemoveCameraShake", "DeconvolutionMethod", "1");
    ini.writeString("RemoveCameraShake", "BlurKernelUpdate", "2");
    ini.writeString("RemoveCameraShake", "FalseColor", "1");
    ASSERT_TRUE(ini.save());
    ShownDialog shown(120, 90);
    TfrmCameraShake &dlg = shown.dlg;
    EXPECT_EQ(dlg.trkSize->value(), 29);
    EXPECT_EQ(dlg.trkRegularization->value(), 200);
    EXPECT_EQ(dlg.trkIterations->value(), 7);
    EXPECT_EQ(dlg.edtIterations->FloatValue(), 7.0);
    EXPECT_EQ(dlg.cmbSharpness->currentIndex(), 2);
    EXPECT_TRUE(dlg.chkUpdate->isChecked());
    EXPECT_TRUE(dlg.chkFalseColor->isChecked());
    // "Higher quality" switches the smoothing controls off.
    EXPECT_EQ(dlg.cmbDeconvolutionMethod->currentIndex(), 1);
    EXPECT_FALSE(dlg.trkSmoothing->isEnabled());
    EXPECT_FALSE(dlg.lblSmoothing->isEnabled());
    dlg.btnCancel->click();
    // The tests after this one start without a settings file.
    QFile::remove(oi::settingsFilePath());
}

TEST(CameraShakeForm, SmallImagesLimitTheKernelSize)
{
    ShownDialog shown(80, 60);
    TfrmCameraShake &dlg = shown.dlg;
    EXPECT_EQ(dlg.trkSize->minimum(), 10);
    EXPECT_EQ(dlg.trkSize->maximum(), 60);
    EXPECT_EQ(dlg.edtSize->MaxValue(), 60.0);
    EXPECT_EQ(dlg.AnalysisSquareSide(), 60);
    EXPECT_EQ(dlg.Geometry().SectionWidth(), 80);
    EXPECT_EQ(dlg.Geometry().SectionHeight(), 60);
    dlg.btnCancel->click();

    // Below 10 px nothing can be estimated.
    TFImage tiny;
    makeImage(tiny, 8, 30);
    TfrmCameraShake t;
    t.ImageContainer = &tiny;
    t.show();
    EXPECT_FALSE(t.btnAnalyze->isEnabled());
    EXPECT_EQ(t.lblStatus->text(), "Status: the image is too small to analyze");
    t.AnalyzeBlurKernel();
    EXPECT_FALSE(t.BlurKernelRunning());
    t.btnCancel->click();
}

// The photo with real motion blur: "Analyze Blur" with the defaults gives an
// elongated kernel, then a preview starts by itself and sharpens.
TEST(CameraShakeForm, AnalyzeThenPreviewOnAMotionBlurredPhoto)
{
    oitest::LogCapture log;
    oitest::MessageRecorder messages;
    TFImage img;
    loadImage(img, oitest::testData("clock_motion.png"));
    TfrmCameraShake dlg;
    dlg.ImageContainer = &img;
    dlg.show();
    QStringList texts;
    dlg.btnAnalyze->click();
    EXPECT_TRUE(dlg.BlurKernelRunning());
    EXPECT_EQ(dlg.lblStatus->text(), "Doing some hard math...");
    EXPECT_EQ(dlg.pgsProgress->maximum(), 3);
    EXPECT_FALSE(dlg.btnAnalyze->isEnabled());
    EXPECT_FALSE(dlg.pgcSettings->isEnabled());
    EXPECT_FALSE(dlg.btnClipboardPasteKernel->isEnabled());
    EXPECT_TRUE(dlg.btnCancel->isEnabled());
    // Follow the status texts until the preview has ended. One spin of the
    // event loop can deliver several stage messages, so the label is read
    // before every event the application delivers, not once per spin.
    const auto follow = [&] {
        const QString t = dlg.lblStatus->text();
        if (texts.isEmpty() || texts.last() != t)
            texts << t;
    };
    oitest::BeforeEveryEvent follower(follow);
    bool sawDeconvolution = false;
    ASSERT_TRUE(oitest::waitUntil(
        [&] {
            follow();
            sawDeconvolution |= dlg.Running();
            return sawDeconvolution && !dlg.Running();
        },
        120000));
    EXPECT_TRUE(texts.contains("Doing stage 2 of 6")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Doing stage 6 of 6"));
    EXPECT_FALSE(texts.contains("Doing stage 7 of 6"));
    EXPECT_EQ(dlg.lblStatus->text(), "Status: idle");
    EXPECT_EQ(messages.of(oi::WM_SHAKE_STAGE).size(), 6u);
    EXPECT_EQ(messages.of(oi::WM_SHAKE_SNAPSHOT).size(), 6u);
    EXPECT_EQ(messages.of(oi::WM_NB_DECONV_STAGE).size(), 3u);
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
    EXPECT_TRUE(dlg.ValidBlurKernel());
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_TRUE(dlg.btnPreview->isEnabled());
    EXPECT_TRUE(dlg.btnSaveBlurKernel->isEnabled());
    EXPECT_TRUE(dlg.chkFalseColor->isEnabled());
    EXPECT_FALSE(dlg.BlurKernelThread());

    // The kernel: 29 x 29, sums to 1, spread over several pixels, and
    // elongated: the heaviest band of three rows holds far more than the
    // heaviest band of three columns, or the other way round.
    const TFFTDataContainer *k = dlg.BlurKernel();
    ASSERT_TRUE(k);
    ASSERT_EQ(k->Width(), 29);
    EXPECT_NEAR(kernelSum(*k), 1.0, 1e-4);
    double peak = 0, rowBand = 0, colBand = 0;
    int support = 0;
    for (int c = 1; c < 28; ++c) {
        double r = 0, q = 0;
        for (int t = 0; t < 29; ++t)
            for (int d = -1; d <= 1; ++d) {
                r += k->GetPixel(t, c + d);
                q += k->GetPixel(c + d, t);
            }
        rowBand = std::max(rowBand, r);
        colBand = std::max(colBand, q);
    }
    for (int i = 0; i < 29 * 29; ++i) {
        peak = std::max<double>(peak, k->ImageDataPtr()[i]);
        support += k->ImageDataPtr()[i] > 0.005f;
    }
    std::printf("kernel: support %d, peak %.3f, row band %.3f, column band %.3f\n", support, peak, rowBand, colBand);
    EXPECT_GE(support, 6);
    EXPECT_LT(peak, 0.5);
    EXPECT_GT(std::max(rowBand, colBand), 2.0 * std::min(rowBand, colBand));

    // The preview has more gradient energy than the section it came from.
    const double before = gradientEnergy(*dlg.BeforeBitmap(), 400, 300);
    const double after = gradientEnergy(*dlg.AfterBitmap(), 400, 300);
    std::printf("gradient energy: before %.0f, after %.0f\n", before, after);
    EXPECT_GT(after, before);

    // False colour redraws the picture at once.
    const QImage grey = dlg.BlurKernelBitmap()->toImage();
    dlg.chkFalseColor->click();
    const QImage colour = dlg.BlurKernelBitmap()->toImage();
    EXPECT_NE(grey, colour);
    EXPECT_EQ(colour.pixel(0, 0), qRgb(0, 1, 206));
    dlg.btnCancel->click();
}

// Cancel while the estimation is held after its first iteration.
TEST(CameraShakeForm, CancelDuringAnEstimationWritesNoSettings)
{
    QFile::remove(oi::settingsFilePath());
    TFImage img;
    loadImage(img, oitest::testData("clock_motion.png"));
    oitest::HeldCameraShakeForm dlg(oi::WM_SHAKE_PROGRESS);
    dlg.ImageContainer = &img;
    dlg.show();
    dlg.trkIterations->setValue(10);
    dlg.btnAnalyze->click();
    ASSERT_TRUE(
        oitest::waitUntil([&] { return dlg.pgsProgress->value() >= 1 && dlg.HeldThread()->Held() == 1; }, 30000));
    EXPECT_TRUE(dlg.BlurKernelRunning());
    dlg.btnCancel->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.BlurKernelThread());
    EXPECT_FALSE(QFile::exists(oi::settingsFilePath()));
}

TEST(CameraShakeForm, KernelFilesAndLimits)
{
    oitest::LogCapture log;
    QTemporaryDir dir;
    ShownDialog shown(300, 200);
    TfrmCameraShake &dlg = shown.dlg;
    using namespace oi::blurkernel;

    // 100 x 100 loads.
    dlg.LoadBlurKernelFromFile(writeKernelBmp(dir, "k100.bmp", 100, 100, [](int x, int y) { return dotRed(x, y, 100, 100); }));
    ASSERT_TRUE(dlg.ValidBlurKernel());
    EXPECT_EQ(dlg.BlurKernel()->Width(), 100);
    EXPECT_EQ(dlg.trkSize->value(), 100);
    EXPECT_NEAR(kernelSum(*dlg.BlurKernel()), 1.0, 1e-5);
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_TRUE(log.boxes().isEmpty());

    // 101 x 101 from a file is too big, and the kernel becomes invalid.
    const QString k101 = writeKernelBmp(dir, "k101.bmp", 101, 101, [](int x, int y) { return dotRed(x, y, 101, 101); });
    dlg.LoadBlurKernelFromFile(k101);
    EXPECT_EQ(log.boxes().value(0), fileTooBigText());
    EXPECT_FALSE(dlg.ValidBlurKernel());
    EXPECT_EQ(dlg.BlurKernel()->Width(), 100); // kept, not valid
    dlg.StartDeconvolution(true);
    EXPECT_FALSE(dlg.Running());

    // The same picture pasted is accepted.
    QApplication::clipboard()->setImage(QImage(k101));
    ASSERT_TRUE(oitest::waitUntil([&] { return dlg.btnClipboardPasteKernel->isEnabled(); }, 30000));
    dlg.btnClipboardPasteKernel->click();
    ASSERT_TRUE(dlg.ValidBlurKernel());
    EXPECT_EQ(dlg.BlurKernel()->Width(), 101);

    // 4 x 4: refused from the clipboard, nothing changes; loads from a file.
    const QString k4 = writeKernelBmp(dir, "k4.bmp", 4, 4, [](int x, int y) { return x == 2 && y == 2 ? 255 : 0; });
    QApplication::clipboard()->setImage(QImage(k4));
    dlg.PasteBlurKernel();
    EXPECT_EQ(log.boxes().value(1), clipboardTooSmallText());
    EXPECT_TRUE(dlg.ValidBlurKernel());
    EXPECT_EQ(dlg.BlurKernel()->Width(), 101);
    dlg.LoadBlurKernelFromFile(k4);
    ASSERT_TRUE(dlg.ValidBlurKernel());
    EXPECT_EQ(dlg.BlurKernel()->Width(), 4);
    EXPECT_EQ(dlg.trkSize->value(), 10);

    // 31 x 15: a 31 x 15 kernel and size 31; 5 x 5 leaves the control at 10.
    dlg.LoadBlurKernelFromFile(writeKernelBmp(dir, "k31.bmp", 31, 15, [](int x, int y) { return dotRed(x, y, 31, 15); }));
    ASSERT_TRUE(dlg.ValidBlurKernel());
    EXPECT_EQ(dlg.BlurKernel()->Width(), 31);
    EXPECT_EQ(dlg.BlurKernel()->Height(), 15);
    EXPECT_EQ(dlg.trkSize->value(), 31);
    EXPECT_EQ(dlg.edtSize->FloatValue(), 31.0);
    dlg.LoadBlurKernelFromFile(writeKernelBmp(dir, "k5.bmp", 5, 5, [](int x, int y) { return dotRed(x, y, 5, 5); }));
    EXPECT_EQ(dlg.BlurKernel()->Width(), 5);
    EXPECT_EQ(dlg.trkSize->value(), 10);

    // Only red counts: green and blue are 77 everywhere in these files.
    EXPECT_EQ(dlg.BlurKernel()->GetPixel(0, 0), 0.0f);

    // All black: refused, the kernel invalid after a file.
    dlg.LoadBlurKernelFromFile(writeKernelBmp(dir, "black.bmp", 9, 9, [](int, int) { return 0; }));
    EXPECT_EQ(log.boxes().value(2), blackKernelText());
    EXPECT_FALSE(dlg.ValidBlurKernel());

    // Unreadable, corrupt and empty files.
    QFile empty(dir.filePath("empty.bmp"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile corrupt(dir.filePath("corrupt.bmp"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("BM this is not a bitmap at all");
    corrupt.close();
    for (const QString &name : {dir.filePath("missing.bmp"), dir.filePath("empty.bmp"), dir.filePath("corrupt.bmp")}) {
        log.clear();
        dlg.LoadBlurKernelFromFile(name);
        EXPECT_EQ(log.boxes(), QStringList{loadErrorText()}) << name.toStdString();
    }

    // Save and load back: the kernel again within 1/255 of its peak after
    // renormalising.
    dlg.LoadBlurKernelFromFile(dir.filePath("k31.bmp"));
    ASSERT_TRUE(dlg.ValidBlurKernel());
    std::vector<float> before(dlg.BlurKernel()->ImageDataPtr(), dlg.BlurKernel()->ImageDataPtr() + 31 * 15);
    const QString saved = dir.filePath("saved.bmp");
    dlg.SaveBlurKernelToFile(saved);
    ASSERT_TRUE(QFile::exists(saved));
    dlg.LoadBlurKernelFromFile(saved);
    ASSERT_TRUE(dlg.ValidBlurKernel());
    const float peak = *std::max_element(before.begin(), before.end());
    for (int i = 0; i < 31 * 15; ++i)
        EXPECT_NEAR(dlg.BlurKernel()->ImageDataPtr()[i], before[i], peak / 255.0f) << i;

    // Copy puts the grey picture on the clipboard and Paste gives it back.
    dlg.btnClipboardCopyKernel->click();
    ASSERT_TRUE(oitest::waitUntil([&] { return dlg.btnClipboardPasteKernel->isEnabled(); }, 30000));
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(31, 15));
    EXPECT_EQ(qRed(copied.pixel(15, 7)), 255);
    dlg.PasteBlurKernel();
    EXPECT_EQ(dlg.BlurKernel()->Width(), 31);
    dlg.btnCancel->click();
}

// A failed estimation: an error box, the previous kernel and its validity
// stay, the dialog is idle again and starts no preview.
TEST(CameraShakeForm, FailedEstimationKeepsTheKernel)
{
    oitest::LogCapture log;
    QTemporaryDir dir;
    ShownDialog shown(300, 200);
    TfrmCameraShake &dlg = shown.dlg;
    dlg.LoadBlurKernelFromFile(writeKernelBmp(dir, "k9.bmp", 9, 9, [](int x, int y) { return dotRed(x, y, 9, 9); }));
    ASSERT_TRUE(dlg.ValidBlurKernel());
    dlg.trkIterations->setValue(10);
    dlg.btnAnalyze->click();
    ASSERT_TRUE(dlg.BlurKernelRunning());
    // The worker's failure report, as it posts it.
    oi::BroadcastMessage(oi::WM_SHAKE_KERNEL_DONE, 0, -1);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.BlurKernelRunning(); }, 10000));
    EXPECT_EQ(log.boxes(), QStringList{"The blur kernel analysis failed. See the log for details."});
    EXPECT_TRUE(dlg.ValidBlurKernel());
    EXPECT_EQ(dlg.BlurKernel()->Width(), 9);
    EXPECT_FALSE(dlg.BlurKernelThread());
    EXPECT_FALSE(dlg.Running());
    EXPECT_EQ(dlg.lblStatus->text(), "Status: idle");
    EXPECT_TRUE(dlg.btnAnalyze->isEnabled());
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    dlg.btnCancel->click();
}

// A kernel wider than the padded preview channel of a small image is refused.
TEST(CameraShakeForm, KernelTooLargeForTheImageIsRefused)
{
    oitest::LogCapture log;
    QTemporaryDir dir;
    ShownDialog shown(60, 60);
    TfrmCameraShake &dlg = shown.dlg;
    using namespace oi::blurkernel;
    EXPECT_EQ(MaxKernelSide(60), 75);
    const QString k100 = writeKernelBmp(dir, "k100.bmp", 100, 100, [](int x, int y) { return dotRed(x, y, 100, 100); });
    dlg.LoadBlurKernelFromFile(k100);
    EXPECT_EQ(log.boxes(), QStringList{kernelTooLargeText(75, 75)});
    EXPECT_FALSE(dlg.ValidBlurKernel());
    EXPECT_FALSE(dlg.BlurKernel());
    // Pasted: refused, nothing changes.
    dlg.LoadBlurKernelFromFile(writeKernelBmp(dir, "k9.bmp", 9, 9, [](int x, int y) { return dotRed(x, y, 9, 9); }));
    ASSERT_TRUE(dlg.ValidBlurKernel());
    QApplication::clipboard()->setImage(QImage(k100));
    dlg.PasteBlurKernel();
    EXPECT_EQ(log.boxes().size(), 2);
    EXPECT_TRUE(dlg.ValidBlurKernel());
    EXPECT_EQ(dlg.BlurKernel()->Width(), 9);
    // The loaded kernel deconvolves the preview.
    dlg.btnPreview->click();
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }, 30000));
    EXPECT_EQ(dlg.lblStatus->text(), "Status: idle");
    EXPECT_EQ(log.boxes().size(), 2);
    dlg.btnCancel->click();
}

// The command: OK writes the image, the settings and the success line;
// Cancel during an estimation (held after its first iteration) restores the
// image.
TEST(CameraShakeForm, CommandKeepsOnOkAndRestoresOnCancel)
{
    QFile::remove(oi::settingsFilePath());
    oitest::ProgramWindows w;
    w.main->SetToolDialogs(oitest::replacingDialog<TfrmCameraShake>(TToolId::RemoveCameraShake, [](QWidget *owner) {
        return std::make_unique<oitest::HeldCameraShakeForm>(oi::WM_SHAKE_PROGRESS, owner);
    }));
    w.show();
    w.main->OpenImageFile(oitest::testData("clock_motion.png"));
    ASSERT_TRUE(w.main->ImageContainer->HasPixels());
    QAction *action = w.main->aclActions->Find("acnProcessRemoveCameraShake");
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->isEnabled());
    const TRGB96Pixel original = w.main->ImageContainer->GetPixelRGB96(200, 150);

    QString stopping;
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<TfrmCameraShake *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        auto *held = dynamic_cast<oitest::HeldCameraShakeForm *>(dlg);
        ASSERT_TRUE(held);
        dlg->btnAnalyze->click();
        ASSERT_TRUE(oitest::waitUntil(
            [&] { return dlg->pgsProgress->value() >= 1 && held->HeldThread()->Held() == 1; }, 30000));
        dlg->btnCancel->click();
        stopping = dlg->lblStatus->text();
    });
    action->trigger();
    w.main->SetToolDialogs(DefaultToolDialogs());
    EXPECT_EQ(stopping, "Stopping...");
    EXPECT_EQ(w.main->ImageContainer->GetPixelRGB96(200, 150).Green, original.Green);
    EXPECT_FALSE(w.logTexts().contains("Remove camera shake completed successfully."));
    EXPECT_FALSE(QFile::exists(oi::settingsFilePath()) &&
                 oi::IniFile(oi::settingsFilePath()).valueExists("RemoveCameraShake", "BlurKernelSize"));

    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<TfrmCameraShake *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        dlg->trkSize->setValue(15);
        dlg->btnAnalyze->click();
        ASSERT_TRUE(oitest::waitUntil([&] { return dlg->ValidBlurKernel() && !dlg->Running(); }, 120000));
        dlg->btnOK->click();
    });
    action->trigger();
    EXPECT_TRUE(w.logTexts().contains("Remove camera shake completed successfully."))
        << w.logTexts().join("\n").toStdString();
    EXPECT_NE(w.main->ImageContainer->GetPixelRGB96(200, 150).Green, original.Green);
    const oi::IniFile ini(oi::settingsFilePath());
    EXPECT_EQ(ini.value("RemoveCameraShake", "BlurKernelSize").value_or(""), "15");
    EXPECT_EQ(ini.value("RemoveCameraShake", "Preprocessing").value_or(""), "1");
    EXPECT_EQ(ini.value("RemoveCameraShake", "BlurKernelUpdate").value_or(""), "1");
    EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
}

// Pictures to look at: the dialog after an estimation and its preview on the
// motion-blurred photo, with the kernel in grey and in false colour, the
// deconvolution page, and the main window after OK.
TEST(CameraShakeForm, ScreenshotsOfTheMotionBlurredPhoto)
{
    oitest::ProgramWindows w;
    w.main->resize(1400, 900);
    w.show();
    w.main->OpenImageFile(oitest::testData("clock_motion.png"));
    ASSERT_TRUE(w.main->ImageContainer->HasPixels());
    const QString dir = oitest::outputDir();
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<TfrmCameraShake *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        dlg->btnAnalyze->click();
        ASSERT_TRUE(oitest::waitUntil([&] { return dlg->ValidBlurKernel() && !dlg->Running(); }, 120000));
        QTest::qWait(100);
        EXPECT_TRUE(dlg->grab().save(dir + "/camera-shake-grey.png"));
        dlg->chkFalseColor->click();
        QTest::qWait(50);
        EXPECT_TRUE(dlg->grab().save(dir + "/camera-shake-false-color.png"));
        dlg->btnBefore->pressed();
        QTest::qWait(50);
        EXPECT_TRUE(dlg->grab().save(dir + "/camera-shake-before.png"));
        dlg->btnBefore->released();
        dlg->pgcSettings->setCurrentIndex(1);
        QTest::qWait(50);
        EXPECT_TRUE(dlg->grab().save(dir + "/camera-shake-settings.png"));
        dlg->btnOK->click();
    });
    w.main->aclActions->Find("acnProcessRemoveCameraShake")->trigger();
    EXPECT_TRUE(w.logTexts().contains("Remove camera shake completed successfully."));
    QTest::qWait(200);
    EXPECT_TRUE(w.main->grab().save(dir + "/camera-shake-ok.png"));
    EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
}
