// The denoise dialog on the real worker: its controls and what they hand the
// worker, the progress bar per run kind, previews, OK, failures, closing in
// every state, late messages, and the command in the main window.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/Latch.h"
#include "tools/HookHeldForm.h"
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "platform/Messaging.h"
#include "platform/ZeroAlloc.h"
#include "tools/filters/DCTDenoiseForm.h"
#include "ui/MainWindowFixture.h"
#include "widgets/NumEdit.h"
#include "ui/main/ActionList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

using F = TfrmDCTDenoise;
using oitest::commit;
using oitest::idle;

// A smooth colour scene with a seeded grain, so that denoising changes it.
void makeImage(TFImage &img, int w, int h)
{
    oitest::fillDisplayedImage(img, w, h, [w, h](int x, int y) {
        // Unsigned products wrap instead of overflowing, so the hash is well defined and a given
        // pixel gets the same grain in each call. Tests rely on this when they build two images
        // and expect identical floats.
        const unsigned n = (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u);
        // The remainder is 0 to 100, so the grain runs from -0.05 to 0.05. With the gradients
        // below, the channels stay well inside 0..1: red, for instance, lies between 0.25 and
        // 0.75, so nothing is clipped.
        const float grain = ((n >> 7) % 101) / 1000.0f - 0.05f;
        return TRGB96Pixel{0.3f + 0.4f * x / w + grain, 0.5f + 0.2f * y / h - grain, 0.4f + grain / 2};
    });
}

// Copies row by row, three floats per pixel, so it doesn't depend on rows being adjacent in
// memory. The copy is independent of the image and can serve as a snapshot from before a run.
std::vector<float> pixelsOf(const TFImage &img)
{
    std::vector<float> v;
    for (int y = 0; y < img.Height(); ++y)
        v.insert(v.end(), img.GetScanLine(y), img.GetScanLine(y) + 3 * img.Width());
    return v;
}

bool bitEqual(const std::vector<float> &a, const std::vector<float> &b)
{
    // The sizes are compared first because memcmp reads a.size() floats from both vectors.
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different, and no
    // tolerance hides a small change.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Everything a run disables, enabled or not.
void expectRunControls(const F &dlg, bool enabled)
{
    EXPECT_EQ(dlg.btnOK->isEnabled(), enabled);
    EXPECT_EQ(dlg.btnPreview->isEnabled(), enabled);
    EXPECT_EQ(dlg.grpPreview->isEnabled(), enabled);
    EXPECT_EQ(dlg.grpNavigator->isEnabled(), enabled);
    // Cancel is expected to be enabled in both states, since it is also the way to stop a run.
    EXPECT_TRUE(dlg.btnCancel->isEnabled());
}

// Follows the bar through a run: its maximum and the highest position seen.
struct BarWatch
{
    // Starts at -1, so a watch that never sampled the bar can't be mistaken for a bar whose
    // maximum is 0.
    int maximum = -1;
    int highest = 0;
    // Declared after the two counters, so they are initialised before the callback can touch them.
    // The callback captures this, so a BarWatch has to stay where it was constructed. Sampling
    // during the run is needed because the bar is back at 0 once the run has ended.
    oitest::BeforeEveryEvent watch;
    explicit BarWatch(const QProgressBar *bar)
        : watch([this, bar] {
              maximum = std::max(maximum, bar->maximum());
              highest = std::max(highest, bar->value());
          })
    {
    }
};

// A dialog whose worker cannot allocate its planes: the flag is raised once
// the frame has made the run's preview bitmap.
class StarvedDialog : public F
{
public:
    bool Starve = false;

protected:
    std::unique_ptr<oi::WorkerThread> CreateWorker(TRunKind Kind, TFImage &Source, const TRect &Area) override
    {
        // The base class builds the worker first, while allocation still works; only what is
        // allocated afterwards fails. Nothing here lowers the flag again, so the test that sets
        // Starve has to do it.
        auto w = F::CreateWorker(Kind, Source, Area);
        if (Starve)
            oi::setAllocFailureForTests(true);
        return w;
    }
};

} // namespace

TEST(DCTDenoiseForm, ControlsAndDefaults)
{
    TFImage img;
    makeImage(img, 60, 40);
    F dlg;
    oitest::showOver(dlg, img);
    EXPECT_EQ(dlg.windowTitle(), "Denoise");
    EXPECT_EQ(dlg.size(), QSize(825, 695));
    EXPECT_EQ(dlg.grpNoiseSettings->title(), "Noise Settings");
    EXPECT_EQ(dlg.lblLumaSigma->text(), "Luminance noise");
    EXPECT_EQ(dlg.lblChromaSigma->text(), "Chrominance noise");
    EXPECT_EQ(dlg.grpQuality->title(), "Quality");
    EXPECT_EQ(dlg.grpQualityItems->button(F::QUALITY_STANDARD)->text(), "Standard quallity (faster)");
    EXPECT_EQ(dlg.grpQualityItems->button(F::QUALITY_HIGH)->text(), "High quality (slower)");
    EXPECT_TRUE(dlg.grpQualityItems->button(F::QUALITY_STANDARD)->isChecked());
    EXPECT_EQ(dlg.grpStatus->title(), "Progress");
    EXPECT_FALSE(dlg.lblStatus->isVisible());
    EXPECT_EQ(dlg.btnPreview->text(), "Do Preview");
    EXPECT_EQ(dlg.btnBefore->toolTip(), "Click and hold to see the original image");
    // Both pointers are null in this dialog, so code that uses them has to check first.
    EXPECT_EQ(dlg.cmbPresets, nullptr);
    EXPECT_EQ(dlg.btnBatchProcessing, nullptr);
    for (QSlider *t : {dlg.trkLumaSigma, dlg.trkChromaSigma}) {
        EXPECT_EQ(t->minimum(), 0);
        EXPECT_EQ(t->maximum(), 100);
        EXPECT_EQ(t->tickInterval(), 5);
        EXPECT_EQ(t->value(), 40);
    }
    EXPECT_EQ(dlg.edtSigma->MaxValue(), 255);
    EXPECT_EQ(dlg.edtChromaSigma->MinValue(), 0);
    // Nothing runs on its own: not at show, not after a drag.
    EXPECT_FALSE(dlg.Running());
    // There is a worker only for the length of a run. Later tests use a null Worker() as the sign
    // that a run has been cleaned up.
    EXPECT_EQ(dlg.Worker(), nullptr);
    QTest::mousePress(dlg.imgBefore, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(dlg.imgBefore, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(dlg.Running());

    // The argument ends up in the Preview field. The edits work on a 0..255 scale and the denoiser
    // on 0..1, so the default 40 becomes 40 / 255, about 0.157.
    const TDCTDenoiseParameters p = dlg.ParametersFromControls(true);
    EXPECT_FLOAT_EQ(p.Sigma, 40.0f / 255.0f);
    EXPECT_FLOAT_EQ(p.ChromaSigma, 40.0f / 255.0f);
    EXPECT_EQ(p.PatchSize, 8);
    EXPECT_TRUE(p.Preview);
    dlg.grpQualityItems->button(F::QUALITY_HIGH)->click();
    // The quality choice reaches the denoiser as the patch size: 8 for standard, 16 for high. The
    // progress counts in the tests below depend on it.
    EXPECT_EQ(dlg.ParametersFromControls(false).PatchSize, 16);
    EXPECT_FALSE(dlg.ParametersFromControls(false).Preview);
    dlg.done(QDialog::Rejected);
}

TEST(DCTDenoiseForm, TracksAndEditsFollowEachOther)
{
    TFImage img;
    makeImage(img, 60, 40);
    F dlg;
    oitest::showOver(dlg, img);
    dlg.trkLumaSigma->setValue(12);
    EXPECT_EQ(dlg.edtSigma->text(), "12");
    commit(dlg.edtChromaSigma, "7.4");
    // The slider holds whole numbers, so 7.4 moves it to 7.
    EXPECT_EQ(dlg.trkChromaSigma->value(), 7);
    // 150 with the bar below 100: the bar goes to 100 and writes it back.
    commit(dlg.edtSigma, "150");
    // The slider stood at 12, so going to 100 is a change, and that change writes 100 over the
    // typed 150.
    EXPECT_EQ(dlg.trkLumaSigma->value(), 100);
    EXPECT_EQ(dlg.edtSigma->text(), "100");
    // 150 with the bar at 100: nothing moves, the edit keeps 150 and is used.
    commit(dlg.edtSigma, "150");
    // A QSlider emits valueChanged only when its value really changes. Limiting 150 to 100 while
    // it already stands at 100 emits nothing, so nothing overwrites the edit.
    EXPECT_EQ(dlg.trkLumaSigma->value(), 100);
    EXPECT_EQ(dlg.edtSigma->text(), "150");
    EXPECT_FLOAT_EQ(dlg.ParametersFromControls(true).Sigma, 150.0f / 255.0f);
    // Read values clamp to 0..255; an emptied edit reads 0.
    dlg.edtChromaSigma->setText("900");
    // The text is set without a commit, so the value is limited when the parameters are read: 900
    // becomes 255, and 255 / 255 is 1.
    EXPECT_FLOAT_EQ(dlg.ParametersFromControls(true).ChromaSigma, 1.0f);
    dlg.edtChromaSigma->setText("");
    EXPECT_FLOAT_EQ(dlg.ParametersFromControls(true).ChromaSigma, 0.0f);
    dlg.done(QDialog::Rejected);
}

TEST(DCTDenoiseForm, PreviewOfASmallImageShowsItsDenoisedArea)
{
    TFImage img;
    makeImage(img, 300, 200);
    const std::vector<float> before = pixelsOf(img);
    F dlg;
    oitest::showOver(dlg, img);
    const oi::Bitmap24Ptr shownBefore = dlg.AfterBitmap();
    {
        BarWatch bar(dlg.pgsProgress);
        dlg.btnPreview->click();
        // Checked right after the click, before events are processed: the click itself has to
        // start the run and disable the controls.
        EXPECT_TRUE(dlg.Running());
        expectRunControls(dlg, false);
        ASSERT_TRUE(idle(dlg));
        // The maximum comes from the 500-row preview bitmap, 3 x 500, and not from the 200-row
        // image.
        EXPECT_EQ(bar.maximum, 1500);
        // An area of h rows has h - patch + 1 patch positions from top to bottom, counted three
        // times. Here that is 3 x 193 = 579, so the bar ends well short of its maximum of 1500.
        EXPECT_EQ(bar.highest, 3 * (200 - 8 + 1));
    }
    EXPECT_EQ(dlg.pgsProgress->value(), 0);
    expectRunControls(dlg, true);
    EXPECT_EQ(dlg.Worker(), nullptr);
    EXPECT_TRUE(bitEqual(pixelsOf(img), before)) << "a preview leaves the image";

    // The after view holds what the denoiser gives for the area, black around it.
    auto want = oi::Bitmap24::create(500, 500);
    TDCTDenoiseParameters p = dlg.ParametersFromControls(true);
    // ParametersFromControls leaves the area to the caller. Right and bottom are exclusive:
    // columns 0 to 299 and rows 0 to 199 are denoised, which is why the black checks below start
    // at column 300 and row 200.
    p.PreviewArea = TRect{0, 0, 300, 200};
    ASSERT_EQ(DenoisePreview(img, p, *want), TDCTDenoiseResult::Finished);
    const oi::Bitmap24Ptr after = dlg.AfterBitmap();
    // A finished preview installs a new bitmap instead of drawing into the old one, so comparing
    // pointers is enough to tell whether the view was replaced.
    ASSERT_NE(after, shownBefore);
    EXPECT_EQ(std::memcmp(after->bits(), want->bits(), size_t(want->stride()) * 500), 0);
    EXPECT_EQ(after->pixel(300, 0), qRgb(0, 0, 0));
    EXPECT_EQ(after->pixel(0, 200), qRgb(0, 0, 0));
    EXPECT_NE(after->pixel(150, 100), dlg.BeforeBitmap()->pixel(150, 100));
    // Despite its name, imgBefore shows the denoised bitmap at rest. Holding btnBefore swaps the
    // original in, and releasing it swaps the result back.
    EXPECT_EQ(dlg.imgBefore->Bitmap(), after);
    QTest::mousePress(dlg.btnBefore, Qt::LeftButton);
    EXPECT_EQ(dlg.imgBefore->Bitmap(), dlg.BeforeBitmap());
    QTest::mouseRelease(dlg.btnBefore, Qt::LeftButton);
    EXPECT_EQ(dlg.imgBefore->Bitmap(), after);

    // The quality changes the next run only.
    dlg.grpQualityItems->button(F::QUALITY_HIGH)->click();
    EXPECT_EQ(dlg.AfterBitmap(), after);
    BarWatch bar(dlg.pgsProgress);
    dlg.btnPreview->click();
    ASSERT_TRUE(idle(dlg));
    // With patches of 16 there are 185 positions, so the bar reaches 555 instead of 579.
    EXPECT_EQ(bar.highest, 3 * (200 - 16 + 1));
    dlg.done(QDialog::Rejected);
}

TEST(DCTDenoiseForm, DraggedSectionShowsTheUnprocessedPixelsUntilTheNextPreview)
{
    TFImage img;
    // Larger than the 500 x 500 section in both directions, so it can be dragged by up to 200
    // columns and 60 rows.
    makeImage(img, 700, 560);
    F dlg;
    oitest::showOver(dlg, img);
    dlg.btnPreview->click();
    ASSERT_TRUE(idle(dlg));
    EXPECT_NE(dlg.AfterBitmap()->pixel(250, 250), dlg.BeforeBitmap()->pixel(250, 250));
    QTest::mousePress(dlg.imgBefore, Qt::LeftButton, {}, QPoint(200, 200));
    // Built by hand so that the move reports the left button as held down, which is what makes it
    // part of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 170), QPointF(150, 170), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(dlg.imgBefore, &move);
    QTest::mouseRelease(dlg.imgBefore, Qt::LeftButton, {}, QPoint(150, 170));
    // The picture follows the pointer: moving it 50 left and 30 up shifts the section 50 to the
    // right and 30 down.
    EXPECT_EQ(dlg.Geometry().Left, 50);
    EXPECT_EQ(dlg.Geometry().Top, 30);
    EXPECT_FALSE(dlg.Running()) << "no preview after a drag";
    // The same pixel differed after the preview above. Equality now shows that the drag discarded
    // the denoised section.
    EXPECT_EQ(dlg.AfterBitmap()->pixel(250, 250), dlg.BeforeBitmap()->pixel(250, 250));
    dlg.btnPreview->click();
    ASSERT_TRUE(idle(dlg));
    // The new section's preview reads the image at its own coordinates.
    auto want = oi::Bitmap24::create(500, 500);
    TDCTDenoiseParameters p = dlg.ParametersFromControls(true);
    p.PreviewArea = TRect{50, 30, 550, 530};
    ASSERT_EQ(DenoisePreview(img, p, *want), TDCTDenoiseResult::Finished);
    EXPECT_EQ(std::memcmp(dlg.AfterBitmap()->bits(), want->bits(), size_t(want->stride()) * 500), 0);
    dlg.done(QDialog::Rejected);
}

TEST(DCTDenoiseForm, OkDenoisesTheWholeImageInPlaceAndCloses)
{
    TFImage img, expected;
    makeImage(img, 240, 130);
    makeImage(expected, 240, 130);
    F dlg;
    oitest::showOver(dlg, img);
    commit(dlg.edtSigma, "25");
    commit(dlg.edtChromaSigma, "60");
    dlg.grpQualityItems->button(F::QUALITY_HIGH)->click();
    // Takes its settings from the same controls and runs before OK is clicked, on a second image
    // with identical pixels. DenoiseImage works in place, so expected becomes the reference.
    ASSERT_EQ(DenoiseImage(expected, dlg.ParametersFromControls(false)), TDCTDenoiseResult::Finished);
    BarWatch bar(dlg.pgsProgress);
    dlg.btnOK->click();
    expectRunControls(dlg, false);
    // OK only starts the run; the dialog closes itself when the run has finished, so the test
    // waits for it to disappear.
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.isVisible(); }, 20000));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(bar.maximum, 3 * 130);
    // 3 x 115 = 345 of a maximum of 390; a full run takes its maximum from the image height.
    EXPECT_EQ(bar.highest, 3 * (130 - 16 + 1));
    EXPECT_EQ(dlg.Worker(), nullptr);
    EXPECT_TRUE(bitEqual(pixelsOf(img), pixelsOf(expected)));
}

namespace {

// The dialog with every run held, its gate closed, after its first row.
using RowHeldDenoise = oitest::HookHeldForm<F, TDCTDenoiseThread, &TDCTDenoiseThread::OnRowForTest>;

} // namespace

// Every run is held after its first row, so the closing always meets a run
// in progress.
TEST(DCTDenoiseForm, ClosingInAnyStateCancelsAndJoinsTheWorker)
{
    struct Case
    {
        const char *how;
        bool full;
        // A fourth value, -2, stands for the close box with no run started.
        int key; // 0: the Cancel button; Esc; or the close box (-1)
    };
    for (const Case c : {Case{"cancel during preview", false, 0}, Case{"esc during full run", true, Qt::Key_Escape},
                         Case{"close box during full run", true, -1}, Case{"close box while idle", false, -2}}) {
        SCOPED_TRACE(c.how);
        TFImage img;
        makeImage(img, 160, 120);
        const std::vector<float> before = pixelsOf(img);
        RowHeldDenoise dlg;
        oitest::showOver(dlg, img);
        dlg.grpQualityItems->button(F::QUALITY_HIGH)->click();
        if (c.key != -2) {
            (c.full ? dlg.btnOK : dlg.btnPreview)->click();
            // Held rises once the worker has reached the hook, so the closing below can't come
            // before the run has begun.
            ASSERT_TRUE(oitest::waitUntil([&] { return dlg.Held.load() > 0; }, 30000));
        }
        if (c.key == 0)
            dlg.btnCancel->click();
        else if (c.key == Qt::Key_Escape)
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            dlg.close();
        // Nothing is waited for between the closing and these checks, so the closing call itself
        // has to stop the worker and free it.
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(dlg.Worker(), nullptr) << "stopped and freed before the dialog is gone";
        EXPECT_FALSE(dlg.Running());
        EXPECT_TRUE(bitEqual(pixelsOf(img), before)) << "a stopped full run writes nothing";
    }
}

TEST(DCTDenoiseForm, LateEndMessagesReachNoLaterDialog)
{
    TFImage img;
    makeImage(img, 1200, 900);
    {
        F first;
        oitest::showOver(first, img);
        first.btnOK->click();
        first.done(QDialog::Rejected); // the stopped run posts its end messages
    }
    F second;
    oitest::showOver(second, img);
    // Delivers whatever the first dialog's run left in the queue. The broadcasts below repeat the
    // messages by hand, so the test doesn't depend on how far that run got.
    QCoreApplication::processEvents();
    oi::BroadcastMessage(oi::WM_DCT_DENOISE_DONE, 0, 0);
    oi::BroadcastMessage(oi::WM_DCT_DENOISE_PREVIEW_DONE, 0, 0);
    oi::BroadcastMessage(oi::WM_DCT_DENOISE_PROGRESS, 1, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(second.isVisible()) << "an end message of no run of its own leaves it open";
    EXPECT_EQ(second.pgsProgress->value(), 0);
    expectRunControls(second, true);
    second.done(QDialog::Rejected);
}

TEST(DCTDenoiseForm, FailedRunsShowTheBoxAndKeepTheDialogOpen)
{
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full run" : "preview");
        oitest::LogCapture log;
        TFImage img;
        makeImage(img, 90, 70);
        const std::vector<float> before = pixelsOf(img);
        StarvedDialog dlg;
        oitest::showOver(dlg, img);
        const oi::Bitmap24Ptr after = dlg.AfterBitmap();
        dlg.Starve = true;
        (full ? dlg.btnOK : dlg.btnPreview)->click();
        // Kept in a variable instead of asserted at once: a failing ASSERT would leave the test
        // with the allocation failure still switched on, and later tests would inherit it.
        const bool ended = idle(dlg);
        oi::setAllocFailureForTests(false);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(log.boxes().contains("Denoise failed. See the log for details."))
            << log.boxes().join("\n").toStdString();
        EXPECT_TRUE(log.lines().join("\n").contains("[0998]"));
        // Unlike a successful full run, a failed one must not close the dialog.
        EXPECT_TRUE(dlg.isVisible());
        expectRunControls(dlg, true);
        EXPECT_EQ(dlg.pgsProgress->value(), 0);
        EXPECT_EQ(dlg.Worker(), nullptr);
        EXPECT_EQ(dlg.AfterBitmap(), after) << "the after view is unchanged";
        EXPECT_TRUE(bitEqual(pixelsOf(img), before));
        // It still works once memory is back.
        dlg.Starve = false;
        dlg.btnPreview->click();
        ASSERT_TRUE(idle(dlg));
        EXPECT_NE(dlg.AfterBitmap(), after);
        dlg.done(QDialog::Rejected);
    }
}

TEST(DCTDenoiseForm, CommandKeepsOnOkAndRestoresOnCancel)
{
    QTemporaryDir dir;
    const QString photo = oitest::writeTestPng(dir, "grainy.png", 64, 48);
    for (const bool ok : {true, false}) {
        oitest::ProgramWindows w;
        w.show();
        w.main->OpenImageFile(photo);
        ASSERT_TRUE(w.main->ImageContainer->HasPixels());
        const std::vector<float> before = pixelsOf(*w.main->ImageContainer);
        QAction *action = w.main->aclActions->Find("acnProcessDCTDenoise");
        ASSERT_TRUE(action);
        EXPECT_EQ(action->text(), "&Denoise...");
        bool opened = false;
        // trigger() doesn't return while the modal dialog is open, so the steps are queued
        // beforehand and run inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            // A failed ASSERT leaves only this lambda, while trigger() is still waiting on the
            // dialog. The guard is declared first so that its destructor runs on that return too.
            oitest::CloseModalOnFailure closeOnFailure;
            auto *dlg = qobject_cast<F *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            opened = true;
            commit(dlg->edtSigma, "80");
            if (ok) {
                dlg->btnOK->click();
            } else {
                // Cancel once the run has written the image and posted its
                // done message, before the dialog has seen it: the image
                // must come back from the snapshot.
                dlg->btnOK->click();
                ASSERT_TRUE(dlg->Worker());
                ASSERT_TRUE(dlg->Worker()->WaitIdle(30000));
                dlg->btnCancel->click();
            }
        });
        action->trigger();
        // An ASSERT that fails in the lambda doesn't stop the outer test, so this flag shows that
        // the dialog was really found.
        EXPECT_TRUE(opened);
        EXPECT_EQ(w.logTexts().contains("Denoise completed successfully."), ok)
            << w.logTexts().join("\n").toStdString();
        // The pixels must differ after OK and match the snapshot bit for bit after Cancel, hence
        // the comparison with !ok.
        EXPECT_EQ(bitEqual(pixelsOf(*w.main->ImageContainer), before), !ok);
        EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
    }
}
