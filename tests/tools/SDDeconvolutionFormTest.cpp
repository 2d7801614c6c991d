// The sharpening dialog on the real worker: lists to the worker's values, the
// paired controls, the strength controls, presets, previews, OK, the batch
// and the command in the main window.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/Latch.h"
#include "tools/HookHeldForm.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "core/PSFDataContainer.h"
#include "core/PresetsHelper.h"
#include "tools/deconvolution/SDDeconvolutionForm.h"
#include "ui/MainWindowFixture.h"
#include "widgets/NumEdit.h"
#include "ui/main/ActionList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using T = TSDDeconvolutionType;
using F = TfrmSDDeconvolution;

// Soft stripes in colour, so that sharpening changes the luminance.
void makeImage(TFImage &img, int w, int h)
{
    oitest::fillDisplayedImage(img, w, h, [](int x, int y) {
        // Integer division makes cells 3 pixels wide and 5 high, and the parity of their sum picks
        // v. At (0, 0) the sum is 0, so v = 0.3 and the pixel is (0.3, 0.18, 0.4); at (3, 0) it is
        // 1, so v = 0.7 and the pixel is (0.7, 0.42, 0.6). The channels stay inside 0 to 1, and
        // their unequal factors give each pixel a colour that a test can check for.
        const float v = 0.3f + 0.4f * (((x / 3) + (y / 5)) % 2);
        return TRGB96Pixel{v, 0.6f * v, 0.25f + 0.5f * v};
    });
}

using oitest::choosePreset;
using oitest::commit;
using oitest::idle;

} // namespace

// Checks the mapping from list positions to the worker's enums, first through the static functions
// and then through a shown dialog whose untouched controls are read back as worker parameters.
TEST(SDDeconvolutionForm, ListItemsMapToTheWorkersValues)
{
    EXPECT_EQ(F::MethodOfItem(F::METHOD_VAN_CITTERT), T::Van_Cittert);
    EXPECT_EQ(F::MethodOfItem(F::METHOD_JANSEN_VAN_CITTERT), T::Jansen_Van_Cittert);
    EXPECT_EQ(F::MethodOfItem(F::METHOD_LANDWEBER), T::Landweber);
    EXPECT_EQ(F::MethodOfItem(F::METHOD_LUCY_RICHARDSON), T::Lucy_Richardson);
    EXPECT_EQ(F::MethodOfItem(F::METHOD_MAXIMUM_ENTROPY), T::Maximum_Entropy);
    EXPECT_EQ(F::KernelOfItem(F::KERNEL_GAUSSIAN), PSF_GAUSSIAN);
    EXPECT_EQ(F::KernelOfItem(F::KERNEL_EXPONENTIAL), PSF_EXPONENTIAL);
    EXPECT_EQ(F::KernelOfItem(F::KERNEL_LORENTZIAN), PSF_LORENTZIAN);
    EXPECT_EQ(F::KernelOfItem(F::KERNEL_CAUCHY), PSF_CAUCHY);

    // The image is declared before the dialog so that it outlives it: locals are destroyed in
    // reverse order, and the dialog is shown over this image.
    TFImage img;
    makeImage(img, 40, 30);
    F dlg;
    oitest::showOver(dlg, img);
    EXPECT_EQ(dlg.windowTitle(), "Deconvolution - Sharpening");
    EXPECT_FALSE(dlg.Running()) << "no preview until asked";
    EXPECT_EQ(dlg.btnPreview->text(), "Do Preview");
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Default");
    const QStringList methods = {"Van Cittert", "Jansen Van Cittert", "Landweber", "Lucy Richardson",
                                 "Maximum Entropy"};
    // The button group is asked by id, so this also pins the ids of the method buttons to 0 to 4
    // in list order. An id with no button would give a null pointer here.
    for (int i = 0; i < methods.size(); ++i)
        EXPECT_EQ(dlg.grpDeconvolutionMethodItems->button(i)->text(), methods[i]);
    // The argument comes back as the Preview field; the other fields are the dialog's starting
    // values, which are also those of the "Default" preset.
    const TSDDeconvolutionParameters p = dlg.ParametersFromControls(true);
    EXPECT_EQ(p.DeconvolutionType, T::Van_Cittert);
    EXPECT_EQ(p.Interations, 10);
    EXPECT_EQ(p.PSFType, PSF_GAUSSIAN);
    EXPECT_FLOAT_EQ(p.PSFCurveWidth, 1.0f);
    EXPECT_FLOAT_EQ(p.DeconvolutionStrength, 1.0f);
    EXPECT_FALSE(p.Aggressive);
    EXPECT_FALSE(p.SuppressHalos);
    EXPECT_TRUE(p.Preview);
    dlg.SelectMethod(F::METHOD_MAXIMUM_ENTROPY);
    dlg.SelectKernel(F::KERNEL_CAUCHY);
    EXPECT_EQ(dlg.ParametersFromControls(false).DeconvolutionType, T::Maximum_Entropy);
    EXPECT_EQ(dlg.ParametersFromControls(false).PSFType, PSF_CAUCHY);
    // Changing a control away from the chosen preset's values moves the preset list to "Custom".
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Custom");
    dlg.done(QDialog::Rejected);
}

// Each value has a slider and an edit that follow each other. The worker's parameters must carry
// the edit's value wherever the slider's range is too short to show it.
TEST(SDDeconvolutionForm, TracksAndEditsMirrorEachOther)
{
    TFImage img;
    makeImage(img, 40, 30);
    F dlg;
    oitest::showOver(dlg, img);
    commit(dlg.edtPSFCurveWidth, "2");
    // The width slider is logarithmic: position = 1000 + 1000 * log10(width). Width 2 gives 1000 +
    // 301 = 1301, width 1 gives 1000, and position 699 leads back to 10^-0.301, shown as 0.5.
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 1301);
    dlg.trkPSFCurveWidth->setValue(699);
    EXPECT_EQ(dlg.edtPSFCurveWidth->text(), "0.5");
    // Beyond the track's end the track stays there and the worker gets the edit.
    commit(dlg.edtPSFCurveWidth, "20");
    // Width 20 would be position 2301, but the slider ends at 2000, which stands for width 10.
    // Reading the width back from the slider would therefore halve it.
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 2000);
    EXPECT_FLOAT_EQ(dlg.ParametersFromControls(false).PSFCurveWidth, 20.0f);
    commit(dlg.edtPSFCurveWidth, "99");
    EXPECT_FLOAT_EQ(dlg.ParametersFromControls(false).PSFCurveWidth, 20.0f) << "the edit clamps";

    commit(dlg.edtDeconvolutionStrength, "2.5");
    // The strength slider is linear with 100 steps per unit, so 2.5 is position 250 and position
    // 37 is 0.37.
    EXPECT_EQ(dlg.trkDeconvolutionStrength->value(), 250);
    dlg.trkDeconvolutionStrength->setValue(37);
    EXPECT_FLOAT_EQ(dlg.ParametersFromControls(false).DeconvolutionStrength, 0.37f);
    commit(dlg.edtIterations, "7.5");
    // Iterations are whole numbers: a typed 7.5 is rounded to 8 for both the slider and the
    // worker, not cut to 7.
    EXPECT_EQ(dlg.trkIterations->value(), 8);
    EXPECT_EQ(dlg.ParametersFromControls(false).Interations, 8);
    dlg.trkIterations->setValue(120);
    EXPECT_EQ(dlg.ParametersFromControls(false).Interations, 120);
    dlg.done(QDialog::Rejected);
}

// Walks a table of method and "Aggressive" combinations. Strength is usable for Van Cittert, and
// for Lucy Richardson while "Aggressive" is off; the "Aggressive" box itself is usable for Lucy
// Richardson alone.
TEST(SDDeconvolutionForm, StrengthControlsFollowMethodAndAggressive)
{
    TFImage img;
    makeImage(img, 40, 30);
    F dlg;
    oitest::showOver(dlg, img);
    struct Row
    {
        // The first two fields are the input state; the last two say whether the strength controls
        // and the "Aggressive" box should then be enabled.
        int method;
        bool aggressive;
        bool strength, aggressiveEnabled;
    };
    const Row rows[] = {
        {F::METHOD_VAN_CITTERT, false, true, false},       {F::METHOD_JANSEN_VAN_CITTERT, false, false, false},
        {F::METHOD_LANDWEBER, false, false, false},        {F::METHOD_LUCY_RICHARDSON, false, true, true},
        {F::METHOD_LUCY_RICHARDSON, true, false, true},    {F::METHOD_MAXIMUM_ENTROPY, true, false, false},
        {F::METHOD_VAN_CITTERT, true, true, false},
    };
    for (const Row &r : rows) {
        // A failure names its row by one number: the method index in the tens and the "Aggressive"
        // state in the units.
        SCOPED_TRACE(r.method * 10 + r.aggressive);
        // The box is set before the method is selected, so that the enabled states are read once
        // both inputs of the row are in place. setChecked also works on a disabled box and does
        // not emit clicked, so the click handler is left to the separate check after the loop.
        dlg.chkAggressive->setChecked(r.aggressive);
        dlg.SelectMethod(r.method);
        EXPECT_EQ(dlg.trkDeconvolutionStrength->isEnabled(), r.strength);
        EXPECT_EQ(dlg.edtDeconvolutionStrength->isEnabled(), r.strength);
        EXPECT_EQ(dlg.lblDeconvolutionStrength->isEnabled(), r.strength);
        EXPECT_EQ(dlg.chkAggressive->isEnabled(), r.aggressiveEnabled);
    }
    // Clicking "Aggressive" updates at once.
    dlg.chkAggressive->setChecked(false);
    // Lucy Richardson must be selected before the click, because click() does nothing on a
    // disabled button and this is the method that enables the box.
    dlg.SelectMethod(F::METHOD_LUCY_RICHARDSON);
    dlg.chkAggressive->click();
    EXPECT_FALSE(dlg.trkDeconvolutionStrength->isEnabled());
    dlg.done(QDialog::Rejected);
}

// Runs a preview with two methods in the same dialog, checking the controls while it is busy, the
// number of iteration messages, and the return to idle. The second run also shows that a finished
// preview leaves the dialog ready for another.
TEST(SDDeconvolutionForm, PreviewCountsIterationsAndShowsTheSection)
{
    oitest::LogCapture log;
    oitest::MessageRecorder messages;
    TFImage img;
    makeImage(img, 120, 90);
    F dlg;
    oitest::showOver(dlg, img);
    struct Case { int method; size_t messages; };
    // Both runs use the default 10 iterations, but Jansen Van Cittert sends one message more than
    // it has iterations, hence 11 against 10.
    for (const Case c : {Case{F::METHOD_JANSEN_VAN_CITTERT, 11}, Case{F::METHOD_LUCY_RICHARDSON, 10}}) {
        // The recorder collects across runs, so without this the second case would count the first
        // one's 11 messages too.
        messages.received.clear();
        dlg.SelectMethod(c.method);
        dlg.btnPreview->click();
        EXPECT_TRUE(dlg.Running());
        EXPECT_FALSE(dlg.btnPreview->isEnabled());
        EXPECT_FALSE(dlg.btnOK->isEnabled());
        EXPECT_TRUE(dlg.imgBefore->isEnabled()) << "the views stay usable";
        EXPECT_EQ(dlg.lblStatus->text(), "Preparing image...");
        EXPECT_EQ(dlg.pgsProgress->maximum(), 10);
        // The label after the last iteration message, before the done message.
        ASSERT_TRUE(oitest::waitUntil(
            [&] { return messages.of(oi::WM_SD_DECONV_ITERATION).size() == c.messages || !dlg.Running(); }, 30000));
        // The wait above also ends when the run stops early, so a short count shows up in the
        // comparison below instead of using up the whole timeout.
        ASSERT_TRUE(idle(dlg));
        EXPECT_EQ(messages.of(oi::WM_SD_DECONV_ITERATION).size(), c.messages);
        EXPECT_EQ(dlg.lblStatus->text(), "Idle");
        EXPECT_TRUE(dlg.btnPreview->isEnabled());
        EXPECT_TRUE(dlg.btnOK->isEnabled());
    }
    // The processed section differs; outside the 120 x 90 image the field is black.
    EXPECT_NE(dlg.AfterBitmap()->pixel(10, 10), dlg.BeforeBitmap()->pixel(10, 10));
    // The bitmap is larger than the image. (300, 300) lies past both edges, while (130, 20) is in
    // a row the image covers but 10 columns beyond its right edge, so padding on that side is
    // checked by itself.
    EXPECT_EQ(dlg.AfterBitmap()->pixel(300, 300), qRgb(0, 0, 0));
    EXPECT_EQ(dlg.AfterBitmap()->pixel(130, 20), qRgb(0, 0, 0));
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
    dlg.done(QDialog::Rejected);
}

namespace {

// Registered after the dialog, so it sees each message after the dialog has
// handled the same one: it records the label the dialog then shows.
class LabelRecorder : public QObject
{
public:
    explicit LabelRecorder(QLabel *label) : m_label(label) {}
    QStringList labels;

protected:
    // Message events are consumed here whatever their number, but only iteration messages add a
    // label. The type test has to come first, since it is what makes the cast to OIMessageEvent
    // valid. Other events take QObject's normal path.
    bool event(QEvent *e) override
    {
        if (e->type() == oi::OIMessageEvent::eventType()) {
            if (static_cast<oi::OIMessageEvent *>(e)->msg == oi::WM_SD_DECONV_ITERATION)
                labels << m_label->text();
            return true;
        }
        return QObject::event(e);
    }

private:
    QLabel *m_label;
    // Declared last, so the label pointer and the list are already set up when the object is
    // registered, and the registration is the first member destroyed.
    oi::MessageReceiverRegistration m_registration{this};
};

} // namespace

// Jansen Van Cittert sends 11 messages for 10 iterations. The label must stop at the maximum, so
// the eleventh message repeats "10/10" rather than showing "11/10".
TEST(SDDeconvolutionForm, IterationLabelHoldsAtMaximumForJansenVanCittert)
{
    TFImage img;
    makeImage(img, 30, 20);
    F dlg;
    oitest::showOver(dlg, img);
    // Created after the dialog, which gives the order of delivery the recorder relies on, and
    // destroyed before it, so its label pointer stays valid.
    LabelRecorder recorder(dlg.lblStatus);
    dlg.SelectMethod(F::METHOD_JANSEN_VAN_CITTERT);
    dlg.btnPreview->click();
    ASSERT_TRUE(idle(dlg));
    ASSERT_EQ(recorder.labels.size(), 11);
    EXPECT_EQ(recorder.labels[0], "Doing iteration: 1/10");
    EXPECT_EQ(recorder.labels[9], "Doing iteration: 10/10");
    EXPECT_EQ(recorder.labels[10], "Doing iteration: 10/10");
    EXPECT_EQ(dlg.pgsProgress->value(), 0);
    dlg.done(QDialog::Rejected);
}

// Takes presets through a full round: save from the controls, read the file back, add a name
// differing only in case, apply "Default", apply the saved preset, and finally load a file with
// bad values.
TEST(SDDeconvolutionForm, PresetsKeepTheirFieldsAndExactNames)
{
    oitest::LogCapture log;
    TFImage img;
    makeImage(img, 40, 30);
    F dlg;
    oitest::showOver(dlg, img);
    const QString folder = PresetFolder(kSharpenDeconvolutionFolder);
    ASSERT_TRUE(folder.endsWith("Ondrel Image/Sharpen Deconvolution"));

    dlg.SelectMethod(F::METHOD_LUCY_RICHARDSON);
    dlg.SelectKernel(F::KERNEL_LORENTZIAN);
    commit(dlg.edtIterations, "25");
    commit(dlg.edtPSFCurveWidth, "2.5");
    commit(dlg.edtDeconvolutionStrength, "0.8");
    // Clicked after the method is chosen, which enables the box, and after the strength is typed,
    // because this click disables the strength controls. The 0.8 must still be saved although its
    // edit is disabled by then.
    dlg.chkAggressive->click();
    dlg.chkSuppressHalos->setChecked(true);
    // The two Ask functions answer for the prompts: one gives the preset's name, the other turns
    // the offered folder into a file path. The name shown in the list comes from the first, not
    // from the file name.
    dlg.Ask.PresetName = [] { return std::optional<QString>("Sharp"); };
    dlg.Ask.PresetFile = [](const QString &f) { return QDir(f).filePath("sharp.op1"); };
    dlg.btnPresetAdd->click();
    TDeconvolutionPreset saved;
    ASSERT_TRUE(LoadDeconvolutionPreset(kSharpenDeconvolutionFolder, QDir(folder).filePath("sharp.op1"), saved));
    EXPECT_EQ(saved.PresetName, "Sharp");
    EXPECT_EQ(saved.DeconMethod, F::METHOD_LUCY_RICHARDSON);
    EXPECT_EQ(saved.Iterations, 25);
    EXPECT_EQ(saved.BlurKernel, F::KERNEL_LORENTZIAN);
    EXPECT_FLOAT_EQ(saved.BlurKernelSize, 2.5f);
    EXPECT_FLOAT_EQ(saved.DeconStrength, 0.8f);
    EXPECT_TRUE(saved.Aggressive);
    // This and the next four values are not set by any step above; they pin what the dialog writes
    // for the remaining fields of the preset.
    EXPECT_TRUE(saved.AutoUpdate);
    EXPECT_FALSE(saved.Dering);
    EXPECT_FALSE(saved.Damping);
    EXPECT_EQ(saved.BlurKernelAngle, 0.0f);
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Sharp");
    // Another case is another name: the new entry is selected.
    dlg.Ask.PresetName = [] { return std::optional<QString>("SHARP"); };
    dlg.Ask.PresetFile = [](const QString &f) { return QDir(f).filePath("sharp2.op1"); };
    dlg.btnPresetAdd->click();
    EXPECT_EQ(dlg.cmbPresets->currentText(), "SHARP");
    // The order is "Default" at 0, "Sharp" at 1 and "SHARP" at 2. A comparison that ignored case
    // would have stopped at 1.
    EXPECT_EQ(dlg.cmbPresets->currentIndex(), 2);

    // "Default" restores everything but "Suppress halos".
    choosePreset(dlg, 0);
    EXPECT_EQ(dlg.MethodIndex(), F::METHOD_VAN_CITTERT);
    EXPECT_EQ(dlg.KernelIndex(), F::KERNEL_GAUSSIAN);
    EXPECT_EQ(dlg.trkIterations->value(), 10);
    // Width 1 sits at 1000 on the logarithmic slider, and strength 1 at 100 on the linear one.
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 1000);
    EXPECT_EQ(dlg.trkDeconvolutionStrength->value(), 100);
    EXPECT_FALSE(dlg.chkAggressive->isChecked());
    EXPECT_FALSE(dlg.chkAggressive->isEnabled());
    EXPECT_TRUE(dlg.trkDeconvolutionStrength->isEnabled());
    EXPECT_TRUE(dlg.chkSuppressHalos->isChecked());
    EXPECT_EQ(dlg.cmbPresets->currentIndex(), 0);
    EXPECT_FALSE(dlg.Running()) << "applying a preset runs nothing";

    choosePreset(dlg, 1);
    EXPECT_EQ(dlg.MethodIndex(), F::METHOD_LUCY_RICHARDSON);
    EXPECT_EQ(dlg.KernelIndex(), F::KERNEL_LORENTZIAN);
    EXPECT_EQ(dlg.trkIterations->value(), 25);
    // The saved width 2.5 gives 1000 + 1000 * log10(2.5) = 1397.9, rounded to 1398.
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 1398);
    EXPECT_TRUE(dlg.chkAggressive->isChecked());
    EXPECT_TRUE(dlg.chkAggressive->isEnabled());
    EXPECT_FALSE(dlg.trkDeconvolutionStrength->isEnabled());
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Sharp");
    dlg.trkIterations->setValue(26);
    EXPECT_EQ(dlg.cmbPresets->currentText(), "Custom");

    // A hand-edited file: indexes out of range give the first items; a size
    // beyond the edit's range is limited like a typed one, and the worker
    // gets it while the track stays at its end.
    QFile f(QDir(folder).filePath("edited.op1"));
    // Method 5 is one past the last method button, whose id is 4. Size 55 is beyond the edit's
    // maximum of 20, and "zz" is not a number.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Preset Name]\r\nName=Edited\r\n[Preset Data]\r\nDecon Method=5\r\nBlur Kernel=4\r\n"
            "Blur Kernel Size=55\r\nIterations=zz\r\n");
    f.close();
    // The file was written behind the dialog's back, so the list has to be read again before the
    // new name can be found.
    dlg.LoadPresetList();
    const int edited = dlg.cmbPresets->findText("Edited");
    ASSERT_GT(edited, 0);
    choosePreset(dlg, edited);
    EXPECT_EQ(dlg.MethodIndex(), F::METHOD_VAN_CITTERT);
    EXPECT_EQ(dlg.KernelIndex(), F::KERNEL_GAUSSIAN);
    EXPECT_EQ(dlg.trkPSFCurveWidth->value(), 2000);
    EXPECT_FLOAT_EQ(dlg.ParametersFromControls(false).PSFCurveWidth, 20.0f);
    EXPECT_EQ(dlg.trkIterations->value(), 10) << "unparsable: the loader's default";
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
    dlg.done(QDialog::Rejected);
}

// Runs OK to the end and compares the result with an untouched twin of the image. The luminance
// has to change in a good part of the pixels while the colour difference channels stay as they
// were.
TEST(SDDeconvolutionForm, OkSharpensTheLuminanceAndKeepsTheColour)
{
    oitest::LogCapture log;
    TFImage img;
    makeImage(img, 64, 48);
    TFImage original;
    makeImage(original, 64, 48);
    F dlg;
    oitest::showOver(dlg, img);
    dlg.SelectMethod(F::METHOD_LUCY_RICHARDSON);
    commit(dlg.edtIterations, "5");
    dlg.btnOK->click();
    EXPECT_EQ(dlg.lblStatus->text(), "Doing initial deconvolution (this could take a while)...");
    // A maximum of 0, together with a minimum of 0, makes QProgressBar show a busy indicator
    // instead of a percentage.
    EXPECT_EQ(dlg.pgsProgress->maximum(), 0) << "marquee until the first iteration";
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    EXPECT_FALSE(dlg.btnPreview->isEnabled());
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.isVisible(); }, 30000));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
    int changed = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const TYUV96Pixel a = original.GetPixelYUV96(x, y);
            const TRGB96Pixel rgb = img.GetPixelRGB96(x, y);
            changed += std::fabs(img.GetPixelYUV96(x, y).y - a.y) > 1e-4;
            // u and v are kept: with R = y + 1.14 v, G = y - 0.395 u - 0.581 v
            // and B = y + 2.032 u, R - G and B - G do not depend on the new
            // y (unclamped pixels only).
            const TRGB96Pixel o = original.GetPixelRGB96(x, y);
            // The expected differences are built from u and v, not taken from the original R - G,
            // because the rounded coefficients do not convert back exactly. For (0.3, 0.18, 0.4),
            // u = 0.07828 and v = 0.0518, so 1.721 v + 0.395 u = 0.12007, while R - G was 0.12.
            // That gap alone is larger than the tolerance of 1e-5.
            const double u = -0.147 * o.Red - 0.289 * o.Green + 0.436 * o.Blue;
            const double v = 0.615 * o.Red - 0.515 * o.Green - 0.1 * o.Blue;
            if (rgb.Red > 0 && rgb.Red < 1 && rgb.Green > 0 && rgb.Green < 1 && rgb.Blue > 0 && rgb.Blue < 1) {
                ASSERT_NEAR(rgb.Red - rgb.Green, 1.721 * v + 0.395 * u, 1e-5);
                ASSERT_NEAR(rgb.Blue - rgb.Green, 2.427 * u + 0.581 * v, 1e-5);
            }
        }
    // At least a quarter of the 3072 pixels, 768, must be exceeded, so a run that only touched a
    // few pixels does not pass.
    EXPECT_GT(changed, 64 * 48 / 4);
}

// Processes two files with the settings in the dialog. Unlike a plain OK, a batch leaves the
// dialog open when it is done, so the wait is on DoingBatch and not on visibility.
TEST(SDDeconvolutionForm, BatchSharpensEveryFile)
{
    oitest::LogCapture log;
    QTemporaryDir out;
    TFImage img;
    makeImage(img, 40, 30);
    F dlg;
    oitest::showOver(dlg, img);
    commit(dlg.edtIterations, "3");
    // In the name pattern, $O is replaced by the source's name without its extension: camera.png
    // becomes camera_sharp.png.
    oitest::startBatch(dlg, oitest::pngBatch({oitest::testData("camera.png"), oitest::testData("moon.png")},
                                             out.path(), "$O_sharp"));
    EXPECT_FALSE(dlg.lblBatch->isHidden());
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.DoingBatch(); }, 60000));
    EXPECT_EQ(dlg.lblStatus->text(), "Batch processing done. Processed 2 image(s). 0 image(s) not processed.");
    EXPECT_EQ(dlg.lblBatch->text(), "Batch Processing: Idle");
    EXPECT_TRUE(QFile::exists(out.filePath("camera_sharp.png")));
    EXPECT_TRUE(QFile::exists(out.filePath("moon_sharp.png")));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
    dlg.done(QDialog::Rejected);
}

TEST(SDDeconvolutionForm, CommandLogsItsSuccessLine)
{
    oitest::ProgramWindows w;
    QAction *action = nullptr;
    // A fatal check inside the helper only leaves the helper. The wrapper ends the test as well,
    // before a null action could be triggered below.
    ASSERT_NO_FATAL_FAILURE(
        oitest::openWithCommand(w, "moon.png", "acnProcessSDDeconvolution", "Deconvolution for Sharpening...", action));
    // Queued before the trigger because trigger() does not return while the modal dialog is open;
    // the dialog's own event loop runs this function. The captured locals stay alive, as the test
    // is still inside trigger() at that time.
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<F *>(QApplication::activeModalWidget());
        // A failure here leaves only this function, not the test, and the dialog would still be
        // open with trigger() waiting on it. The guard above is there for that case.
        ASSERT_TRUE(dlg);
        commit(dlg->edtIterations, "2");
        dlg->btnOK->click();
    });
    action->trigger();
    EXPECT_TRUE(w.logTexts().contains("Deconvolution (Sharpening) completed successfully."))
        << w.logTexts().join("\n").toStdString();
    EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
}

namespace {

// The dialog with every run held, its gate closed, after its first
// iteration's message.
using HeldRunForm = oitest::HookHeldForm<F, TSDDeconvolutionThread, &TSDDeconvolutionThread::OnIterationForTest>;

} // namespace

// Cancel while the full run is held after its first iteration.
TEST(SDDeconvolutionForm, CancelStopsALongRunWithinAnIteration)
{
    TFImage img;
    makeImage(img, 128, 96);
    const TRGB96Pixel before = img.GetPixelRGB96(100, 50);
    HeldRunForm dlg;
    oitest::showOver(dlg, img);
    dlg.SelectMethod(F::METHOD_LUCY_RICHARDSON);
    commit(dlg.edtIterations, "1000");
    dlg.btnOK->click();
    // Two conditions, since they are met on different threads: the label shows that the dialog has
    // handled the first iteration's message, and Held shows that the worker has reached the gate.
    // After both, the cancel is certain to meet a run in progress.
    ASSERT_TRUE(oitest::waitUntil(
        [&] { return dlg.lblStatus->text().startsWith("Doing iteration: ") && dlg.Held.load() == 1; }, 30000));
    dlg.btnCancel->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Checked directly after the click with no waiting in between: cancelling must have finished
    // with the worker by the time the click returns.
    EXPECT_EQ(dlg.Worker(), nullptr);
    // The run worked on its own copy: the image is as it was.
    EXPECT_EQ(img.GetPixelRGB96(100, 50).Red, before.Red);
}

// Clicks the real list buttons instead of calling SelectMethod and SelectKernel, so the
// connections from the buttons to the dialog's handlers are covered too. The first two checks are
// the starting state under Van Cittert, which the clicks then change.
TEST(SDDeconvolutionForm, ClickedListItemsRunTheirHandlers)
{
    TFImage img;
    makeImage(img, 40, 30);
    F dlg;
    oitest::showOver(dlg, img);
    EXPECT_TRUE(dlg.edtDeconvolutionStrength->isEnabled());
    EXPECT_FALSE(dlg.chkAggressive->isEnabled());
    dlg.grpDeconvolutionMethodItems->button(F::METHOD_LANDWEBER)->click();
    EXPECT_EQ(dlg.MethodIndex(), F::METHOD_LANDWEBER);
    EXPECT_FALSE(dlg.edtDeconvolutionStrength->isEnabled());
    dlg.grpDeconvolutionMethodItems->button(F::METHOD_LUCY_RICHARDSON)->click();
    EXPECT_TRUE(dlg.edtDeconvolutionStrength->isEnabled());
    EXPECT_TRUE(dlg.chkAggressive->isEnabled());
    dlg.grpPSFTypeItems->button(F::KERNEL_CAUCHY)->click();
    EXPECT_EQ(dlg.KernelIndex(), F::KERNEL_CAUCHY);
    // The kernel's picture must be there after the click, although no preview has been run.
    EXPECT_FALSE(dlg.imgPSF->pixmap().isNull());
    EXPECT_FALSE(dlg.Running()) << "a click runs no preview of its own";
    dlg.done(QDialog::Rejected);
}
