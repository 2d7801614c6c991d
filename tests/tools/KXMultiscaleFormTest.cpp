// The Multiscale Contrast dialog over pictures made in code: the first layer
// job and preview, the "Global"/range table, Reset, presets in op2 files,
// section moves, and the main window's command with OK and Cancel.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/TestSupport.h"
#include "core/PresetsHelper.h"
#include "tools/deconvolution/DeconvolutionForm.h"
#include "tools/multiscale/KXMultiscaleForm.h"
#include "ui/CommandTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using R = TProcessingRange;

// Drives the real dialog and its worker by clicks, slider moves and typed edits, then compares the
// controls, the values set and the worker's parameters with what each action should give. A change
// only reaches the worker through the event loop, so the tests act, wait with oitest::idle, and
// then read. The worker's request counter is the main probe: it tells one preview from two, and a
// layer job plus preview from a preview alone. Shown owns an image and a dialog over it, while the
// OK/Cancel test goes through the main window and drives the modal dialog from a timer.
struct Shown
{
    // The default 120 x 90 is smaller than the 500-pixel section, so black shows beyond the image.
    // Pass a larger size when the section has to be movable.
    explicit Shown(int w = 120, int h = 90)
    {
        oitest::fillCoordinateImage(img, w, h);
        // The image has to be filled and attached before show(), because showing the dialog starts
        // the first layer job on it.
        dlg.ImageContainer = &img;
        dlg.show();
    }
    // Ends a dialog that a test left open, also after a failed ASSERT. One already closed by OK is
    // left alone, so done() does not run a second time.
    ~Shown()
    {
        if (dlg.isVisible())
            dlg.done(QDialog::Rejected);
    }
    // Declared before the dialog, so it is destroyed after it: the dialog holds a plain pointer to
    // this image.
    TFImage img;
    TfrmKXMultiscaleContrast dlg;
};

// The counter runs on for the worker's whole life, so tests after the first preview compare it
// with a value read earlier rather than with a fixed number.
uint64_t requests(const TfrmKXMultiscaleContrast &dlg) { return dlg.WaveletThread()->RequestCount(); }

// D1, D2, D3 of one range.
std::array<float, 3> range(const TProcessingType &t, R r)
{
    switch (r) {
    case R::PR_GLOBAL: return {t.D1G, t.D2G, t.D3G};
    case R::PR_SHADOWS: return {t.D1S, t.D2S, t.D3S};
    case R::PR_MIDTONES: return {t.D1M, t.D2M, t.D3M};
    case R::PR_HIGHLIGHTS: return {t.D1H, t.D2H, t.D3H};
    }
    // Reached only by a value outside the four enumerators; it yields three zeros.
    return {};
}

// The file types and suffix of the save dialog that "Save preset" opens, read
// while it is open and then cancelled.
struct SaveDialogSeen
{
    QStringList filters;
    QString suffix;
};
// Only the name prompt is answered by a hook. The file prompt is left as it is, so a real
// QFileDialog opens and blocks inside click(); the timer fires in that dialog's own event loop,
// reads it and rejects it.
SaveDialogSeen presetSaveDialog(TSectionPreviewFrame &dlg)
{
    // The hook stays installed after the function returns, which is fine because the lambda
    // captures nothing.
    dlg.Ask.PresetName = [] { return std::optional<QString>(QStringLiteral("Seen")); };
    SaveDialogSeen seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The cast gives null while no modal widget is up or another kind is, and the next tick
        // tries again.
        if (auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            seen.filters = fd->nameFilters();
            seen.suffix = fd->defaultSuffix();
            fd->reject();
        }
    });
    // The timer must run before the click, since nothing after the click executes until the file
    // dialog has closed. It stops when poll goes out of scope.
    poll.start(10);
    dlg.btnPresetAdd->click(); // returns once the dialog is cancelled
    return seen;
}

} // namespace

TEST(KXMultiscaleForm, ShowRunsTheLayerJobThenThePreview)
{
    Shown s;
    EXPECT_EQ(s.dlg.windowTitle(), "Multiscale Contrast");
    EXPECT_EQ(s.dlg.size(), QSize(836, 639));
    // From here to idle the layer job's result has not been waited for, so these checks see the
    // dialog with its controls locked and only Cancel usable.
    EXPECT_FALSE(s.dlg.btnOK->isEnabled());
    EXPECT_FALSE(s.dlg.trkD1G->isEnabled());
    EXPECT_FALSE(s.dlg.chkProtectEdges->isEnabled());
    EXPECT_TRUE(s.dlg.btnCancel->isEnabled());
    EXPECT_EQ(s.dlg.cmbPresets->itemText(0), "Default");
    EXPECT_EQ(s.dlg.cmbPresets->itemText(s.dlg.cmbPresets->count() - 1), "Custom");
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_TRUE(s.dlg.btnOK->isEnabled());
    EXPECT_TRUE(s.dlg.trkD1G->isEnabled());
    EXPECT_FALSE(s.dlg.pgsProgress->isVisible());
    EXPECT_FALSE(s.dlg.lblStatus->isVisible());
    EXPECT_TRUE(s.dlg.WaveletThread()->WaveletsReady());
    // The section keeps its full 500 pixels although the image is only 120 wide.
    EXPECT_EQ(s.dlg.Data()->Width(), 500);
    EXPECT_EQ(requests(s.dlg), 2u) << "one layer job, one preview";
    // All values 0: the preview is the section itself; black beyond it.
    const oi::Bitmap24Ptr after = s.dlg.AfterBitmap();
    // The coordinate picture holds red = x, green = y and blue = 7, so a pixel names its own
    // place; (119, 89) is the last one inside the image. One step of tolerance covers rounding to
    // 8 bits.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{77, 41}, std::pair{119, 89}}) {
        const QRgb q = after->pixel(x, y);
        EXPECT_NEAR(qRed(q), x, 1);
        EXPECT_NEAR(qGreen(q), y, 1);
        EXPECT_NEAR(qBlue(q), 7, 1);
    }
    EXPECT_EQ(after->pixel(300, 300), qRgb(0, 0, 0));
}

TEST(KXMultiscaleForm, GlobalWritesAllRangesAndSwitchingRangesRunsNothing)
{
    Shown s;
    ASSERT_TRUE(oitest::idle(s.dlg));
    // No range button has been clicked yet, so this also shows that the dialog starts with Global
    // chosen.
    s.dlg.trkD1G->setValue(30);
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(requests(s.dlg), 3u);
    for (R r : {R::PR_GLOBAL, R::PR_SHADOWS, R::PR_MIDTONES, R::PR_HIGHLIGHTS})
        EXPECT_EQ(range(s.dlg.ProcessingType(), r), (std::array<float, 3>{30, 0, 0}));

    // One click on a range button, the D2 value set after it, and the table expected for all four
    // ranges.
    struct Step { QToolButton *button; int d2; std::array<float, 3> g, sh, mid, hi; };
    // The rows build on each other. Shadows 10 and Highlights 70 each change one range; Global 5
    // then replaces D2 in all four, so 10 and 70 are lost while D1 keeps its 30. Each D2 differs
    // from the one the track shows at that moment, as a slider reports nothing when its value
    // stays the same.
    const Step steps[] = {
        {s.dlg.btnShadows, 10, {30, 0, 0}, {30, 10, 0}, {30, 0, 0}, {30, 0, 0}},
        {s.dlg.btnHighlights, 70, {30, 0, 0}, {30, 10, 0}, {30, 0, 0}, {30, 70, 0}},
        {s.dlg.btnGlobal, 5, {30, 5, 0}, {30, 5, 0}, {30, 5, 0}, {30, 5, 0}},
    };
    for (const Step &st : steps) {
        const uint64_t before = requests(s.dlg);
        st.button->click();
        // Delivers what the click may have posted, so that a preview started that way would be
        // counted below.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(requests(s.dlg), before) << "switching the range alone runs nothing";
        s.dlg.trkD2G->setValue(st.d2);
        ASSERT_TRUE(oitest::idle(s.dlg));
        EXPECT_EQ(requests(s.dlg), before + 1);
        const TProcessingType &t = s.dlg.ProcessingType();
        EXPECT_EQ(range(t, R::PR_GLOBAL), st.g);
        EXPECT_EQ(range(t, R::PR_SHADOWS), st.sh);
        EXPECT_EQ(range(t, R::PR_MIDTONES), st.mid);
        EXPECT_EQ(range(t, R::PR_HIGHLIGHTS), st.hi);
    }
    // The tracks show the chosen range.
    s.dlg.btnShadows->click();
    // Shadows shows 5, the value written through Global, and no longer its own earlier 10.
    EXPECT_EQ(s.dlg.trkD2G->value(), 5);
    EXPECT_EQ(s.dlg.edtD1G->FloatValue(), 30.0);
}

TEST(KXMultiscaleForm, ResetWithMidtonesDownKeepsTheGlobalValues)
{
    Shown s;
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.trkD1G->setValue(20);
    s.dlg.trkD2G->setValue(30);
    s.dlg.trkD3G->setValue(40);
    s.dlg.trkStrength->setValue(90);
    ASSERT_TRUE(oitest::idle(s.dlg));
    // The range must be switched before Reset: with Midtones down, the three tonal ranges go to 0
    // while the Global row keeps 20, 30, 40.
    s.dlg.btnMidtones->click();
    s.dlg.btnReset->click();
    ASSERT_TRUE(oitest::idle(s.dlg));
    const TProcessingType &t = s.dlg.ProcessingType();
    EXPECT_EQ(range(t, R::PR_GLOBAL), (std::array<float, 3>{20, 30, 40}));
    for (R r : {R::PR_SHADOWS, R::PR_MIDTONES, R::PR_HIGHLIGHTS})
        EXPECT_EQ(range(t, r), (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(s.dlg.trkD1G->value(), 0);
    EXPECT_EQ(s.dlg.trkStrength->value(), 50);
    // Read from the worker and not from the dialog, so it proves that the preview after Reset was
    // handed the new strength.
    EXPECT_EQ(s.dlg.WaveletThread()->Parameters().Strength, 50.0f);
}

TEST(KXMultiscaleForm, CommittedEditsAndTheCheckBoxRunPreviews)
{
    Shown s;
    ASSERT_TRUE(oitest::idle(s.dlg));
    uint64_t n = requests(s.dlg);
    oitest::commit(s.dlg.edtStrength, "80");
    EXPECT_EQ(s.dlg.trkStrength->value(), 80);
    ASSERT_TRUE(oitest::idle(s.dlg));
    // A commit also moves the track, yet the count may rise by exactly one: edit and track must
    // not each start a preview.
    EXPECT_EQ(requests(s.dlg), ++n);
    EXPECT_EQ(s.dlg.WaveletThread()->Parameters().Strength, 80.0f);
    // The track holds whole numbers, so 12.6 becomes 13, and the processing value follows the
    // track. D3H changes too, because Global is shown.
    oitest::commit(s.dlg.edtD3G, "12.6");
    EXPECT_EQ(s.dlg.trkD3G->value(), 13);
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(requests(s.dlg), ++n);
    EXPECT_EQ(s.dlg.ProcessingType().D3H, 13.0f);
    // The box starts checked, so one click turns the protection off.
    s.dlg.chkProtectEdges->click();
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(requests(s.dlg), ++n);
    EXPECT_FALSE(s.dlg.WaveletThread()->Parameters().ProtectEdges);
    // Typed values beyond the range are limited.
    oitest::commit(s.dlg.edtD1G, "250");
    EXPECT_EQ(s.dlg.trkD1G->value(), 100);
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.dlg.ProcessingType().D1S, 100.0f);
}

TEST(KXMultiscaleForm, PresetsRoundTripAndDefault)
{
    oitest::LogCapture log;
    const QString folder = PresetFolder(QString::fromLatin1(kMultiscaleContrastFolder));
    // Must happen before the dialog is made: the list counts and indexes below hold only if no
    // earlier preset files are found.
    QDir(folder).removeRecursively(); // the process's own settings folder
    Shown s;
    ASSERT_TRUE(oitest::idle(s.dlg));
    s.dlg.btnShadows->click();
    s.dlg.trkD1G->setValue(12);
    s.dlg.btnMidtones->click();
    s.dlg.trkD2G->setValue(34);
    s.dlg.btnHighlights->click();
    s.dlg.trkD3G->setValue(56);
    s.dlg.trkStrength->setValue(70);
    ASSERT_TRUE(oitest::idle(s.dlg));
    // Both prompts are answered by hooks, so no dialog opens and click() returns with the preset
    // saved.
    s.dlg.Ask.PresetName = [] { return std::optional<QString>(QStringLiteral("Punchy")); };
    s.dlg.Ask.PresetFile = [&](const QString &f) {
        EXPECT_EQ(QDir(f).absolutePath(), QDir(folder).absolutePath());
        // The name comes back without a suffix, yet the file is looked for as punchy.op2 below, so
        // saving has to add it.
        return QDir(f).filePath(QStringLiteral("punchy"));
    };
    s.dlg.btnPresetAdd->click();
    ASSERT_TRUE(QFile::exists(QDir(folder).filePath("punchy.op2")));
    // Default, the new preset and Custom; the new one sits at index 1.
    ASSERT_EQ(s.dlg.cmbPresets->count(), 3);
    EXPECT_EQ(s.dlg.cmbPresets->currentText(), "Punchy");
    TMultiscalePreset saved;
    ASSERT_TRUE(LoadMultiscalePreset(folder, QDir(folder).filePath("punchy.op2"), saved));
    EXPECT_EQ(saved.D1S, 12.0f);
    EXPECT_EQ(saved.D2M, 34.0f);
    EXPECT_EQ(saved.D3H, 56.0f);
    EXPECT_EQ(saved.Strength, 70.0f);
    // Highlights was the last range clicked, so this is its D3, 56. With Shadows shown it would
    // have been 0.
    EXPECT_EQ(saved.Scale5, 56.0f) << "the range shown when saving";
    EXPECT_TRUE(saved.Dyadic);
    EXPECT_EQ(saved.StepSize, 1);

    // "Default": nine values 0, strength 50, "Shadows" shown, a preview.
    uint64_t n = requests(s.dlg);
    oitest::choosePreset(s.dlg, 0);
    ASSERT_TRUE(oitest::idle(s.dlg));
    // Only "more" is asked for, as choosing Default changes several values and the number of
    // previews is not fixed here.
    EXPECT_GT(requests(s.dlg), n);
    for (R r : {R::PR_SHADOWS, R::PR_MIDTONES, R::PR_HIGHLIGHTS})
        EXPECT_EQ(range(s.dlg.ProcessingType(), r), (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(s.dlg.trkStrength->value(), 50);
    EXPECT_EQ(s.dlg.RangeShown(), R::PR_SHADOWS);

    // The preset brings its values back.
    oitest::choosePreset(s.dlg, 1);
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(range(s.dlg.ProcessingType(), R::PR_SHADOWS), (std::array<float, 3>{12, 0, 0}));
    EXPECT_EQ(range(s.dlg.ProcessingType(), R::PR_MIDTONES), (std::array<float, 3>{0, 34, 0}));
    EXPECT_EQ(range(s.dlg.ProcessingType(), R::PR_HIGHLIGHTS), (std::array<float, 3>{0, 0, 56}));
    EXPECT_EQ(s.dlg.trkStrength->value(), 70);

    // A hand-written file: shadow fractions pass through the sliders
    // (rounded), midtone fractions stay; no Strength gives 0.
    QFile f(QDir(folder).filePath("hand.op2"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // D1S is exactly halfway and ends as 12, not 13. D2M keeps 7.25, text that is no number counts
    // as 0, and the absent Strength gives 0 instead of the default 50.
    f.write("[Preset Name]\r\nName=Hand\r\n[Preset Data]\r\nD1S=12.5\r\nD2M=7.25\r\nD3H=nonsense\r\n");
    f.close();
    // The file was written behind the dialog's back, so the list has to be read again before its
    // name can be found.
    s.dlg.LoadPresetList();
    const int hand = s.dlg.cmbPresets->findText("Hand");
    // findText gives -1 for a missing name, and index 0 is Default.
    ASSERT_GT(hand, 0);
    oitest::choosePreset(s.dlg, hand);
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(s.dlg.ProcessingType().D1S, 12.0f);
    EXPECT_EQ(s.dlg.ProcessingType().D2M, 7.25f);
    EXPECT_EQ(s.dlg.ProcessingType().D3H, 0.0f);
    EXPECT_EQ(s.dlg.trkStrength->value(), 0);

    // "Custom" runs a preview with what is set.
    n = requests(s.dlg);
    oitest::choosePreset(s.dlg, s.dlg.cmbPresets->count() - 1);
    ASSERT_TRUE(oitest::idle(s.dlg));
    EXPECT_EQ(requests(s.dlg), n + 1);
    EXPECT_TRUE(log.boxes().isEmpty()) << log.boxes().join("\n").toStdString();
}

TEST(KXMultiscaleForm, ASectionDragRunsLayersThenAPreviewOfTheNewSection)
{
    Shown s(900, 700);
    ASSERT_TRUE(oitest::idle(s.dlg));
    const uint64_t n = requests(s.dlg);
    // The picture follows the mouse: 200 to the left and 50 up move the section from 0, 0 to 200,
    // 50. Its pixel (10, 10) is then image pixel (210, 60), which the colours below confirm.
    oitest::drag(s.dlg.imgBefore, QPoint(300, 300), QPoint(100, 250));
    EXPECT_FALSE(s.dlg.btnOK->isEnabled()) << "the layer job disables the controls";
    ASSERT_TRUE(oitest::idle(s.dlg));
    // A new section needs new layers first, hence two requests where a changed value needs one.
    EXPECT_EQ(requests(s.dlg), n + 2);
    EXPECT_EQ(s.dlg.Geometry().Left, 200);
    const QRgb q = s.dlg.AfterBitmap()->pixel(10, 10);
    EXPECT_NEAR(qRed(q), 210, 1);
    EXPECT_NEAR(qGreen(q), 60, 1);
}

TEST(KXMultiscaleForm, OkWritesTheImageAndLogsCancelRestoresEveryPixel)
{
    for (bool ok : {true, false}) {
        oitest::OpenedWindow w(64, 48);
        ASSERT_TRUE(w.main->ImageContainer->HasPixels());
        const std::vector<float> before = oitest::pixels(*w.main->ImageContainer);
        // Queued before the command is triggered, because trigger() does not return until the
        // modal dialog closes; the lambda runs inside the dialog's event loop.
        QTimer::singleShot(0, [&] {
            // A failed ASSERT only leaves the lambda. Without this guard the dialog would stay
            // open and trigger() would never return.
            oitest::CloseModalOnFailure closeOnFailure;
            auto *dlg = qobject_cast<TfrmKXMultiscaleContrast *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            ASSERT_TRUE(oitest::idle(*dlg));
            dlg->trkD1G->setValue(100);
            dlg->trkD3G->setValue(100);
            ASSERT_TRUE(oitest::idle(*dlg));
            (ok ? dlg->btnOK : dlg->btnCancel)->click();
        });
        w.main->aclActions->Find("acnProcessMultiScale")->trigger();
        const std::vector<float> after = oitest::pixels(*w.main->ImageContainer);
        if (ok) {
            EXPECT_TRUE(w.logTexts().contains("Multiscale Adjustment completed successfully."));
            EXPECT_NE(after, before);
        } else {
            EXPECT_FALSE(w.logTexts().contains("Multiscale Adjustment completed successfully."));
            // Compared without tolerance: Cancel has to leave the very same floats, although
            // previews ran before it.
            EXPECT_EQ(after, before);
        }
        EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
    }
}

// One pixel, and a strip narrower than the edge map's interior: the layer
// job, a preview and OK all run; black around the image is processed with it.
TEST(KXMultiscaleForm, TinyImagesRunToTheEnd)
{
    for (auto [w, h] : {std::pair{1, 1}, std::pair{2, 700}}) {
        Shown s(w, h);
        ASSERT_TRUE(oitest::idle(s.dlg));
        // A value above 0 makes the run compute detail instead of passing the image through.
        s.dlg.trkD1G->setValue(60);
        ASSERT_TRUE(oitest::idle(s.dlg));
        EXPECT_EQ(s.dlg.Data()->Width(), 500);
        const TRGB96Pixel before = s.img.GetPixelRGB96(0, 0);
        s.dlg.btnOK->click();
        // OK only starts the full run; the dialog closes by itself when that is done, so the test
        // waits for it to disappear.
        ASSERT_TRUE(oitest::waitUntil([&] { return !s.dlg.isVisible(); }, 30000)) << w << " x " << h;
        EXPECT_EQ(s.dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(std::isnan(s.img.GetPixelRGB96(0, 0).Red));
        EXPECT_NEAR(s.img.GetPixelRGB96(0, 0).Blue, before.Blue, 0.2);
    }
}

// The op2 save dialog offers all files beside its own type, as the op1
// dialogs of the deconvolution tools offer only theirs; a name typed
// without a suffix gets the preset's.
TEST(KXMultiscaleForm, PresetSaveDialogFileTypes)
{
    oitest::LogCapture log;
    Shown s;
    ASSERT_TRUE(oitest::idle(s.dlg));
    const SaveDialogSeen op2 = presetSaveDialog(s.dlg);
    EXPECT_EQ(op2.filters, (QStringList{"Multiscale Presets (*.op2)", "All Files (*.*)"}));
    EXPECT_EQ(op2.suffix, "op2");
    // Just Default and Custom: rejecting the file dialog drops the name that was already given.
    EXPECT_EQ(s.dlg.cmbPresets->count(), 2) << "nothing saved after Cancel";

    TFImage img;
    oitest::fillCoordinateImage(img, 60, 40);
    TfrmDeconvolution deblur;
    deblur.ImageContainer = &img;
    deblur.show();
    ASSERT_TRUE(oitest::idle(deblur));
    const SaveDialogSeen op1 = presetSaveDialog(deblur);
    EXPECT_EQ(op1.filters, (QStringList{"Ondrel Image Presets (*.op1)"}));
    EXPECT_EQ(op1.suffix, "op1");
    // This dialog is not held by Shown, so it is closed by hand while its image still exists.
    deblur.done(QDialog::Rejected);
}
