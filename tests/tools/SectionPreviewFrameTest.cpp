// The section-preview frame with a stand-in tool and worker: geometry, drags,
// the run rules, failures, closing, the batch loop and the preset flow.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/TestSupport.h"
#include "core/DataContainerRGB.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "core/PresetsHelper.h"
#include "tools/deconvolution/DeconvolutionThread.h"
#include "tools/common/SectionPreviewFrame.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QGroupBox>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Inverts every value, so a processed pixel is told from an original one.
class FakeWorker : public oi::WorkerThread
{
public:
    FakeWorker(int w, int h, bool preview) : WorkerThread("Fake Worker", ResetMode::AfterJob), Data(w, h), Preview(preview) {}
    // Ends the thread while Data and Result still exist. Left to the base destructor, the job
    // could run on members that are already gone.
    ~FakeWorker() override { Shutdown(); }

    TDataContainerRGB Data;
    const bool Preview;
    // Written by the test while the worker's thread polls it, hence atomic; Fail is read in
    // JobEnded in the same way.
    std::atomic<bool> Hold{false};
    std::atomic<bool> Fail{false};
    oi::Bitmap24Ptr Result;

protected:
    void RunJob() override
    {
        // Keeps the job in progress until a test clears Hold. Checking Terminated as well lets a
        // cancelled dialog end a held worker. The inversion below then still runs, so a stopped
        // worker also has changed data.
        while (Hold.load() && !Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int y = 0; y < Data.Height(); ++y)
            for (int x = 0; x < Data.Width(); ++x) {
                TRGB96Pixel p = Data.GetPixel(x, y);
                Data.SetPixel(x, y, TRGB96Pixel{1.0f - p.Red, 1.0f - p.Green, 1.0f - p.Blue});
            }
        // A full run leaves Result empty; its pixels are fetched from Data by CopyResultToImage.
        if (Preview)
            Result = MakeDeconvolutionPreview(Data);
    }
    void JobEnded() override
    {
        // A failing worker has inverted its data like a good one and tells of the failure in
        // lParam alone. A frame that ignored the -1 would therefore show or store a visibly wrong
        // picture.
        oi::BroadcastMessage(Preview ? oi::WM_DECONV_PREVIEW_DONE : oi::WM_DECONV_DONE, 0, Fail.load() ? -1 : 0);
    }
};

TSectionPreviewFrame::TFrameOptions fakeOptions()
{
    // The fake borrows the messages of the deconvolution tool. These options must name the ones
    // JobEnded sends, or the frame would wait for a run that has ended. The progress message is
    // listed, but the fake does not send it.
    TSectionPreviewFrame::TFrameOptions o;
    o.PreviewDoneMessage = oi::WM_DECONV_PREVIEW_DONE;
    o.DoneMessage = oi::WM_DECONV_DONE;
    o.ProgressMessages = {oi::WM_DECONV_ITERATION};
    o.HasBatch = true;
    o.FailureText = QStringLiteral("Fake failed.");
    return o;
}

class FakeTool : public TSectionPreviewFrame
{
public:
    explicit FakeTool(TFImage *image, const TFrameOptions &options = fakeOptions())
        : TSectionPreviewFrame(nullptr, options)
    {
        // Has to be set before show(), as the views are filled from this image.
        ImageContainer = image;
    }

    // Counts workers that got their pixels, so one run asked for but merged into another does not
    // add to it.
    int WorkersMade = 0;
    int Saves = 0;
    // HoldNext and FailNext are copied into the next worker when it is made. Changing them later
    // leaves a running worker as it is; use Current()->Hold for that one.
    bool HoldNext = false;
    bool FailNext = false;
    // Not reset when the frame drops the worker, so use it only while that run is known to be
    // alive.
    FakeWorker *Last = nullptr;

    // The cast holds because CreateWorker makes no other kind of worker. The result is null once
    // the frame has let go of it.
    FakeWorker *Current() const { return static_cast<FakeWorker *>(Worker()); }

protected:
    void InitialiseTool() override {}
    // 10, 20, 30 for a preview, a full run, a batch file.
    int ProgressMaximum(TRunKind Kind) const override
    {
        // Three different values, so the progress bar shows which kind of run asked.
        return Kind == TRunKind::Preview ? 10 : Kind == TRunKind::Full ? 20 : 30;
    }
    std::unique_ptr<oi::WorkerThread> CreateWorker(TRunKind Kind, TFImage &Source, const TRect &Area) override
    {
        const bool preview = Kind == TRunKind::Preview;
        // A preview worker is 500 x 500 whatever the image size; a smaller section fills its top
        // left corner and the rest stays zero.
        auto w = std::make_unique<FakeWorker>(preview ? 500 : Source.Width(), preview ? 500 : Source.Height(), preview);
        // Area excludes its right and bottom edges while the copy takes the last column and row. A
        // section from 190 to 690 therefore ends at column 689. A nonzero result means failure,
        // and null tells the frame that there is no worker.
        if (w->Data.CopyAreaFromImage(Source, Area.Left, Area.Top, Area.Right - 1, Area.Bottom - 1) != 0)
            return nullptr;
        w->Hold = HoldNext;
        w->Fail = FailNext;
        ++WorkersMade;
        // Noted before ownership passes to the frame with the return.
        Last = w.get();
        return w;
    }
    oi::Bitmap24Ptr TakePreviewBitmap(oi::WorkerThread &w) override { return static_cast<FakeWorker &>(w).Result; }
    bool CopyResultToImage(oi::WorkerThread &w, TFImage &Dest) override
    {
        auto &f = static_cast<FakeWorker &>(w);
        // The corners are inclusive here too, hence the - 1, and 0 means success.
        return f.Data.CopyAreaToImage(Dest, 0, 0, Dest.Width() - 1, Dest.Height() - 1) == 0;
    }
    void SaveSettings() override { ++Saves; }
};

QRgb originalAt(const TFImage &img, int x, int y)
{
    return img.OriginalBitmap()->pixel(x, y);
}

} // namespace

TEST(SectionGeometry, SizesClampsAndNavigatorFrame)
{
    struct Case
    {
        int w, h, dx, dy;     // drag of the section by (dx, dy) image pixels
        int left, top;        // where it ends
        int sw, sh;
        bool draggable;
    };
    // The section is at most 500 wide and high and stops where the image ends: 800 wide allows a
    // left edge up to 800 - 500 = 300, while a height of 300 leaves no room to move down. A width
    // of exactly 500 already counts as draggable, although the section has nowhere to go.
    const Case cases[] = {
        {300, 200, 50, 50, 0, 0, 300, 200, false},
        {800, 300, 1000, 1000, 300, 0, 500, 300, true},
        {800, 300, -5, 0, 0, 0, 500, 300, true},
        {2000, 1500, 100000, 100000, 1500, 1000, 500, 500, true},
        {2000, 1500, 123, 45, 123, 45, 500, 500, true},
        {500, 10, 7, 0, 0, 0, 500, 10, true},
        {1, 1, 9, 9, 0, 0, 1, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 x %2").arg(c.w).arg(c.h).toStdString());
        TSectionGeometry g;
        g.Reset(c.w, c.h);
        EXPECT_EQ(g.Draggable(), c.draggable);
        // Undraggable sizes are not moved here, so they are expected to stay at the corner Reset
        // gave them.
        if (g.Draggable())
            g.MoveBy(c.dx, c.dy);
        EXPECT_EQ(g.Left, c.left);
        EXPECT_EQ(g.Top, c.top);
        EXPECT_EQ(g.SectionWidth(), c.sw);
        EXPECT_EQ(g.SectionHeight(), c.sh);
        // Right and Bottom lie one past the last pixel, which is why CreateWorker subtracts 1.
        EXPECT_EQ(g.Section().Right, c.left + c.sw);
        EXPECT_EQ(g.Section().Bottom, c.top + c.sh);
    }

    // The red frame: a = Round(Left / sx), c = min(a + Round(500 / sx), NW).
    TNavigatorMapping m{2000, 1500, 107, 80};
    // One thumbnail pixel covers about 18.7 image pixels across and 18.75 down. Left 1500 maps to
    // 80.25, rounded to 80, and top 1000 to 53.
    const double sx = 2000.0 / 107, sy = 1500.0 / 80;
    QRect r = m.FrameRect(1500, 1000);
    EXPECT_EQ(r.left(), static_cast<int>(std::nearbyint(1500 / sx)));
    EXPECT_EQ(r.top(), static_cast<int>(std::nearbyint(1000 / sy)));
    // QRect::right() is the last column inside, so 1 is added to compare exclusive edges. The
    // frame is 27 wide, and 80 + 27 = 107 just reaches the thumbnail's width.
    EXPECT_EQ(r.right() + 1, std::min(r.left() + static_cast<int>(std::nearbyint(500 / sx)), 107));
    EXPECT_EQ(r.bottom() + 1, 80);
    // A small image: the frame covers the whole thumbnail.
    TNavigatorMapping small{300, 200, 120, 80};
    // Here 500 image pixels would be 200 thumbnail pixels, cut to the 120 there are.
    EXPECT_EQ(small.FrameRect(0, 0), QRect(0, 0, 120, 80));
    // The way back to image pixels is an integer division that drops the fraction: 20000 / 107
    // gives 186.
    EXPECT_EQ(m.ToImageX(10), 10 * 2000 / 107);
    EXPECT_EQ(m.ToImageY(79), 79 * 1500 / 80);
}

TEST(SectionPreviewFrame, DragsMoveTheSectionInBothViews)
{
    TFImage img;
    oitest::fillCoordinateImage(img, 2000, 1500);
    FakeTool dlg(&img);
    dlg.show();
    ASSERT_TRUE(dlg.NaviBitmap());
    EXPECT_EQ(dlg.NaviBitmap()->height(), 80);
    // Centred in the navigator group, five pixels low.
    EXPECT_EQ(dlg.imgNavigator->x(), dlg.grpNavigator->width() / 2 - dlg.NaviBitmap()->width() / 2);
    EXPECT_EQ(dlg.imgNavigator->y(), dlg.grpNavigator->height() / 2 - dlg.NaviBitmap()->height() / 2 + 5);

    // Dragging the preview 10 pixels right moves the section 10 pixels left:
    // first move it away from the corner.
    oitest::drag(dlg.imgBefore, QPoint(300, 300), QPoint(100, 250));
    EXPECT_EQ(dlg.Geometry().Left, 200);
    EXPECT_EQ(dlg.Geometry().Top, 50);
    oitest::drag(dlg.imgBefore, QPoint(100, 100), QPoint(110, 100));
    EXPECT_EQ(dlg.Geometry().Left, 190);
    EXPECT_EQ(dlg.BeforeBitmap()->pixel(0, 0), originalAt(img, 190, 50));
    // With no preview run yet, the after view holds the original pixels of the section as well.
    EXPECT_EQ(dlg.AfterBitmap()->pixel(499, 499), originalAt(img, 190 + 499, 50 + 499));
    EXPECT_EQ(dlg.imgNavigator->Frame(), dlg.NavigatorMapping().FrameRect(190, 50));

    // Past the right and bottom edges: the last column and row stay reachable.
    oitest::drag(dlg.imgBefore, QPoint(499, 499), QPoint(0, 0));
    oitest::drag(dlg.imgBefore, QPoint(499, 499), QPoint(0, 0));
    oitest::drag(dlg.imgBefore, QPoint(499, 499), QPoint(0, 0));
    oitest::drag(dlg.imgBefore, QPoint(499, 499), QPoint(0, 0));
    EXPECT_EQ(dlg.Geometry().Left, 1500);
    EXPECT_EQ(dlg.Geometry().Top, 1000);
    EXPECT_EQ(dlg.BeforeBitmap()->pixel(499, 499), originalAt(img, 1999, 1499));

    // The navigator frame follows the mouse: 10 thumbnail pixels left move
    // the section by the scaled distance.
    const TNavigatorMapping m = dlg.NavigatorMapping();
    oitest::drag(dlg.imgNavigator, QPoint(50, 40), QPoint(40, 40));
    // The two mouse positions are converted before they are subtracted: 747 - 934 = -187.
    // Converting the distance of 10 at once would give 186 and miss by one.
    EXPECT_EQ(dlg.Geometry().Left, 1500 + m.ToImageX(40) - m.ToImageX(50));
    EXPECT_EQ(dlg.Geometry().Top, 1000);

    // Without the left button nothing moves.
    const int left = dlg.Geometry().Left;
    // The handlers are called directly so that a move can arrive without a button although a press
    // came before it.
    dlg.imgBefore->OnMouseDown(10, 10, Qt::LeftButton);
    dlg.imgBefore->OnMouseMove(100, 10, Qt::NoButton);
    EXPECT_EQ(dlg.Geometry().Left, left);

    // btnBefore shows the original while it is held.
    dlg.done(QDialog::Rejected);
}

TEST(SectionPreviewFrame, SmallImageSitsTopLeftOnBlack)
{
    TFImage img;
    oitest::fillCoordinateImage(img, 300, 200);
    FakeTool dlg(&img);
    dlg.show();
    // The image is smaller than the section in both directions, so this drag must leave the corner
    // at 0, 0.
    oitest::drag(dlg.imgBefore, QPoint(200, 150), QPoint(0, 0));
    EXPECT_EQ(dlg.Geometry().Left, 0);
    EXPECT_EQ(dlg.Geometry().Top, 0);
    EXPECT_EQ(dlg.BeforeBitmap()->pixel(299, 199), originalAt(img, 299, 199));
    // The first column and the first row beyond the 300 x 200 image.
    EXPECT_EQ(dlg.BeforeBitmap()->pixel(300, 0), qRgb(0, 0, 0));
    EXPECT_EQ(dlg.BeforeBitmap()->pixel(0, 200), qRgb(0, 0, 0));
    EXPECT_EQ(dlg.imgNavigator->Frame(), QRect(0, 0, dlg.NaviBitmap()->width(), dlg.NaviBitmap()->height()));

    // A preview runs on a 500 x 500 worker holding the image at its corner.
    dlg.StartRun(TSectionPreviewFrame::TRunKind::Preview);
    ASSERT_TRUE(dlg.Last);
    EXPECT_EQ(dlg.Last->Data.Width(), 500);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }));
    // Inverted inside, zeros (inverted to white) outside.
    const QRgb o = originalAt(img, 10, 20);
    // A byte v is v / 255 in the worker, and 1 - v / 255 comes back as 255 - v.
    EXPECT_EQ(dlg.AfterBitmap()->pixel(10, 20), qRgb(255 - qRed(o), 255 - qGreen(o), 255 - qBlue(o)));
    EXPECT_EQ(dlg.AfterBitmap()->pixel(400, 400), qRgb(255, 255, 255));
    // The left view shows the processed bitmap by default. Comparing the bitmap pointers tells
    // which of the two is on display, whatever the pixels look like.
    EXPECT_EQ(dlg.imgBefore->Bitmap(), dlg.AfterBitmap());
    // Press and release are sent apart, since a click would end the held state before it could be
    // checked.
    QTest::mousePress(dlg.btnBefore, Qt::LeftButton);
    EXPECT_EQ(dlg.imgBefore->Bitmap(), dlg.BeforeBitmap());
    QTest::mouseRelease(dlg.btnBefore, Qt::LeftButton);
    EXPECT_EQ(dlg.imgBefore->Bitmap(), dlg.AfterBitmap());
    dlg.done(QDialog::Rejected);
}

// The bar's maximum follows the kind of run; a tool may drop the status
// label and pick its own client size, the bottom buttons following the edges.
TEST(SectionPreviewFrame, MaximumPerRunKindAndTheLayoutOptions)
{
    TFImage img;
    oitest::fillCoordinateImage(img, 40, 30);
    {
        FakeTool dlg(&img);
        dlg.show();
        EXPECT_EQ(dlg.size(), QSize(827, 682));
        // The buttons keep their distance from the right and bottom edges: 827 - 665 = 162 and 682
        // - 652 = 30. With the other client size below, 825 - 162 = 663 and 695 - 30 = 665.
        EXPECT_EQ(dlg.btnOK->geometry(), QRect(665, 652, 75, 25));
        EXPECT_EQ(dlg.btnCancel->geometry(), QRect(746, 652, 75, 25));
        EXPECT_EQ(dlg.btnBatchProcessing->geometry().top(), 652);
        EXPECT_TRUE(dlg.lblStatus->isVisible());
        // Held so that the maximum is read while this run still owns the bar.
        dlg.HoldNext = true;
        dlg.StartRun(TSectionPreviewFrame::TRunKind::Preview);
        EXPECT_EQ(dlg.pgsProgress->maximum(), 10);
        dlg.Current()->Hold = false;
        ASSERT_TRUE(oitest::idle(dlg));
        dlg.HoldNext = true;
        dlg.StartRun(TSectionPreviewFrame::TRunKind::Full);
        EXPECT_EQ(dlg.pgsProgress->maximum(), 20);
        // The full run is still held here, so closing has to terminate its worker.
        dlg.done(QDialog::Rejected);
    }
    TSectionPreviewFrame::TFrameOptions o = fakeOptions();
    o.HasStatusLabel = false;
    o.ClientSize = QSize(825, 695);
    FakeTool dlg(&img, o);
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(825, 695));
    EXPECT_EQ(dlg.btnOK->geometry(), QRect(663, 665, 75, 25));
    EXPECT_EQ(dlg.btnCancel->geometry(), QRect(744, 665, 75, 25));
    EXPECT_FALSE(dlg.lblStatus->isVisible());
    EXPECT_TRUE(dlg.pgsProgress->isVisible());
    dlg.StartRun(TSectionPreviewFrame::TRunKind::Preview);
    EXPECT_FALSE(dlg.lblStatus->isVisible()) << "a run's texts do not bring it back";
    ASSERT_TRUE(oitest::idle(dlg));
    dlg.done(QDialog::Rejected);
}

TEST(SectionPreviewFrame, RequestsDuringARunGiveExactlyOneMorePreview)
{
    TFImage img;
    oitest::fillCoordinateImage(img, 640, 480);
    FakeTool dlg(&img);
    dlg.show();
    dlg.HoldNext = true;
    dlg.StartRun(TSectionPreviewFrame::TRunKind::Preview);
    ASSERT_TRUE(dlg.Running());
    EXPECT_EQ(dlg.lblStatus->text(), "Preparing image...");
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    EXPECT_FALSE(dlg.btnPreview->isEnabled());
    EXPECT_FALSE(dlg.grpPreview->isEnabled());
    EXPECT_FALSE(dlg.grpNavigator->isEnabled());
    EXPECT_FALSE(dlg.btnBatchProcessing->isEnabled());
    // Cleared before the extra requests, or the worker they lead to would be held with nobody to
    // release it. The running one keeps its own Hold.
    dlg.HoldNext = false;
    for (int i = 0; i < 4; ++i)
        dlg.StartRun(TSectionPreviewFrame::TRunKind::Preview);
    // Four requests leave one flag behind and make no worker while the first is busy.
    EXPECT_TRUE(dlg.UpdateNeeded());
    EXPECT_EQ(dlg.WorkersMade, 1);
    dlg.Current()->Hold = false;
    // Waiting for Running() alone could end in the gap between the two runs, so the count of
    // workers is part of the condition.
    ASSERT_TRUE(oitest::waitUntil([&] { return dlg.WorkersMade == 2 && !dlg.Running(); }));
    // Gives a wrongly queued third run the chance to start before the count is checked again.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dlg.WorkersMade, 2);
    EXPECT_FALSE(dlg.UpdateNeeded());
    EXPECT_EQ(dlg.Worker(), nullptr);
    EXPECT_EQ(dlg.lblStatus->text(), "Idle");
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_TRUE(dlg.grpPreview->isEnabled());
    dlg.done(QDialog::Rejected);
}

// Where the views stay usable during a run, a preview that ends after the
// section moved is not shown over the new section.
TEST(SectionPreviewFrame, PreviewOfASectionLeftDuringTheRunIsNotShown)
{
    TFImage img;
    oitest::fillCoordinateImage(img, 900, 700);
    FakeTool dlg(&img);
    dlg.show();
    dlg.HoldNext = true;
    dlg.StartRun(TSectionPreviewFrame::TRunKind::Preview);
    ASSERT_TRUE(dlg.Running());
    // The mouse goes 50 left and 40 up while the held worker still has the pixels of section 0, 0.
    oitest::drag(dlg.imgBefore, QPoint(100, 100), QPoint(50, 60));
    ASSERT_EQ(dlg.Geometry().Left, 50);
    ASSERT_EQ(dlg.Geometry().Top, 40);
    dlg.HoldNext = false;
    dlg.Current()->Hold = false;
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }));
    // Had the old result been shown, this pixel would be the inverse of the one at 0, 0.
    EXPECT_EQ(dlg.AfterBitmap()->pixel(0, 0), originalAt(img, 50, 40));
    EXPECT_EQ(dlg.imgBefore->Bitmap(), dlg.AfterBitmap());
    // A preview of the section in view is shown.
    dlg.StartRun(TSectionPreviewFrame::TRunKind::Preview);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }));
    // The section begins at 50, 40, and the fill puts the coordinates in red and green with 7 in
    // blue, so the inverse is 205, 215, 248.
    EXPECT_EQ(dlg.AfterBitmap()->pixel(0, 0), qRgb(255 - 50, 255 - 40, 255 - 7));
    dlg.done(QDialog::Rejected);
}

TEST(SectionPreviewFrame, FailedRunsShowOneBoxAndChangeNothing)
{
    oitest::LogCapture log;
    TFImage img;
    oitest::fillCoordinateImage(img, 64, 48);
    FakeTool dlg(&img);
    dlg.show();
    // Kept to check that a failed run does not replace the bitmap, not even by an equal one.
    const oi::Bitmap24Ptr after = dlg.AfterBitmap();
    dlg.FailNext = true;
    dlg.StartRun(TSectionPreviewFrame::TRunKind::Preview);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }));
    EXPECT_EQ(log.boxes(), QStringList{"Fake failed."});
    EXPECT_EQ(dlg.AfterBitmap(), after);
    EXPECT_EQ(dlg.lblStatus->text(), "Idle");

    // A failed full run copies nothing and the dialog stays open.
    const TRGB96Pixel before = img.GetPixelRGB96(5, 5);
    // FailNext is still set. The fake inverts its data even when it fails, so the unchanged pixel
    // below shows that nothing was copied.
    dlg.StartRun(TSectionPreviewFrame::TRunKind::Full);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.Running(); }));
    EXPECT_EQ(log.boxes().size(), 2);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_EQ(img.GetPixelRGB96(5, 5).Red, before.Red);
    EXPECT_EQ(dlg.Saves, 0);

    // Then a good full run writes the image and closes with OK.
    dlg.FailNext = false;
    // The dialog must have recovered from two failures: the button works again and starts the full
    // run.
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.isVisible(); }));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FLOAT_EQ(img.GetPixelRGB96(5, 5).Red, 1.0f - before.Red);
    // Settings are saved for the accepted run; the failed ones have not added to the count.
    EXPECT_EQ(dlg.Saves, 1);
}

// A failed full run leaves the dialog open: a preview asked for during it
// still runs once, after the box.
TEST(SectionPreviewFrame, PreviewAskedForDuringAFailedFullRunRunsAfterIt)
{
    oitest::LogCapture log;
    TFImage img;
    oitest::fillCoordinateImage(img, 64, 48);
    FakeTool dlg(&img);
    dlg.show();
    dlg.HoldNext = true;
    dlg.FailNext = true;
    dlg.StartRun(TSectionPreviewFrame::TRunKind::Full);
    ASSERT_TRUE(dlg.Running());
    // Both flags already sit in the running worker. Clearing them here lets the preview that
    // follows run freely and succeed.
    dlg.HoldNext = false;
    dlg.FailNext = false;
    dlg.StartRun(TSectionPreviewFrame::TRunKind::Preview);
    dlg.StartRun(TSectionPreviewFrame::TRunKind::Preview);
    EXPECT_TRUE(dlg.UpdateNeeded());
    dlg.Current()->Hold = false;
    // The second worker shows that the request outlived the failure; the two requests together
    // count as one.
    ASSERT_TRUE(oitest::waitUntil([&] { return dlg.WorkersMade == 2 && !dlg.Running(); }));
    QCoreApplication::sendPostedEvents();
    // One box for the failed full run and none from the preview after it.
    EXPECT_EQ(log.boxes(), QStringList{"Fake failed."});
    EXPECT_EQ(dlg.WorkersMade, 2);
    EXPECT_FALSE(dlg.UpdateNeeded());
    EXPECT_TRUE(dlg.isVisible());
    // The preview shows the processed section; the image is untouched.
    EXPECT_EQ(dlg.AfterBitmap()->pixel(3, 4), qRgb(255 - 3, 255 - 4, 255 - 7));
    EXPECT_EQ(originalAt(img, 3, 4), qRgb(3, 4, 7));
    dlg.done(QDialog::Rejected);
}

TEST(SectionPreviewFrame, CancelDuringAFullRunStopsTheWorkerAndIgnoresItsMessages)
{
    TFImage img;
    oitest::fillCoordinateImage(img, 64, 48);
    const TRGB96Pixel before = img.GetPixelRGB96(3, 4);
    FakeTool dlg(&img);
    dlg.show();
    dlg.HoldNext = true;
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    ASSERT_TRUE(dlg.Running());
    // The job must really be under way, or the cancel below would have nothing to stop.
    ASSERT_TRUE(dlg.Worker()->Active());
    // The worker is held in its loop and leaves it because Cancel terminates it; Hold is not
    // cleared in this test.
    QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.lblStatus->text(), "Stopping...");
    EXPECT_EQ(dlg.Worker(), nullptr);
    EXPECT_EQ(dlg.Saves, 0);
    // The stopped worker's late done message goes nowhere.
    oi::BroadcastMessage(oi::WM_DECONV_DONE, 0, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(img.GetPixelRGB96(3, 4).Red, before.Red);
}

TEST(SectionPreviewFrame, BatchOfTwoPhotosAndOneEmptyFile)
{
    oitest::LogCapture log;
    QTemporaryDir in, out;
    const QString empty = in.filePath("empty.png");
    // The temporary QFile closes at the end of the statement and leaves a file of zero bytes,
    // which exists but cannot be opened as an image.
    QFile(empty).open(QIODevice::WriteOnly);
    TFImage img;
    oitest::fillCoordinateImage(img, 40, 30);
    const TRGB96Pixel before = img.GetPixelRGB96(1, 1);
    FakeTool dlg(&img);
    dlg.show();

    // $O stands for the name of the source file and $C for a counter that starts at 5 here.
    oitest::startBatch(dlg, oitest::pngBatch({oitest::testData("coffee.png"), empty, oitest::testData("camera.png")},
                                             out.path(), "$O_out_$C", 5));
    EXPECT_TRUE(dlg.DoingBatch());
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    EXPECT_FALSE(dlg.btnBatchProcessing->isEnabled());
    EXPECT_TRUE(dlg.btnCancel->isEnabled());
    // A batch locks the other buttons but keeps Cancel usable and shows its own label.
    EXPECT_FALSE(dlg.lblBatch->isHidden());
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.DoingBatch(); }, 20000));
    EXPECT_EQ(dlg.lblStatus->text(), "Batch processing done. Processed 2 image(s). 1 image(s) not processed.");
    // The whole summary is readable, not cut at the label's edge.
    EXPECT_LE(dlg.lblStatus->fontMetrics().horizontalAdvance(dlg.lblStatus->text()), dlg.lblStatus->width());
    EXPECT_TRUE(log.contains("Could not open file: " + empty + " for batch processing."));
    EXPECT_TRUE(dlg.lblBatch->isHidden());
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_TRUE(dlg.isVisible());
    // A batch works on the files it opens, so the image the dialog was opened with stays as it
    // was.
    EXPECT_EQ(img.GetPixelRGB96(1, 1).Red, before.Red);
    // The counter token reads the start value for the first file, + 2 for the third.
    EXPECT_TRUE(QFile::exists(out.filePath("coffee_out_5.png")));
    EXPECT_TRUE(QFile::exists(out.filePath("camera_out_7.png")));
    TFImage result;
    ASSERT_EQ(result.OpenFileNoDisplay(out.filePath("coffee_out_5.png")), 0);
    TFImage source;
    ASSERT_EQ(source.OpenFileNoDisplay(oitest::testData("coffee.png")), 0);
    // The PNG files hold whole bytes, so a difference of one step of 1 / 255 is accepted.
    EXPECT_NEAR(result.GetPixelRGB96(10, 10).Green, 1.0f - source.GetPixelRGB96(10, 10).Green, 1.0f / 255);
    dlg.done(QDialog::Rejected);
}

// Cancel during a batch closes the dialog: the worker stops, the batch is
// dropped, nothing more is saved and the dialog's own image is unchanged.
TEST(SectionPreviewFrame, CancelDuringABatchStopsItAndSavesNothing)
{
    oitest::LogCapture log;
    QTemporaryDir out;
    TFImage img;
    oitest::fillCoordinateImage(img, 40, 30);
    const TRGB96Pixel before = img.GetPixelRGB96(1, 1);
    FakeTool dlg(&img);
    dlg.show();
    // Holds the worker of the first file, so the cancel comes while the second is still waiting.
    dlg.HoldNext = true;
    oitest::startBatch(dlg, oitest::pngBatch({oitest::testData("coffee.png"), oitest::testData("camera.png")},
                                             out.path(), "$O_out"));
    ASSERT_TRUE(dlg.DoingBatch());
    ASSERT_TRUE(dlg.Running());
    QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.lblStatus->text(), "Stopping...");
    EXPECT_EQ(dlg.Worker(), nullptr);
    EXPECT_FALSE(dlg.DoingBatch());
    // A late done message starts no save and no next file.
    oi::BroadcastMessage(oi::WM_DECONV_DONE, 0, 0);
    QCoreApplication::sendPostedEvents();
    // The count stays at one: the second file did not get a worker.
    EXPECT_EQ(dlg.WorkersMade, 1);
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(img.GetPixelRGB96(1, 1).Red, before.Red);
    EXPECT_EQ(dlg.Saves, 0);
    EXPECT_TRUE(log.boxes().isEmpty());
}

TEST(SectionPreviewFrame, BatchCountsFailedRunsAndRefusesAMissingFolder)
{
    oitest::LogCapture log;
    QTemporaryDir out;
    TFImage img;
    oitest::fillCoordinateImage(img, 40, 30);
    FakeTool dlg(&img);
    dlg.show();
    TBatchSettings s;
    s.Files = {oitest::testData("moon.png")};
    s.OutputFolder = out.filePath("missing");
    s.Template = "sub/$O";
    // The function refers to s and returns a copy at each click, so changing s below is enough to
    // set up the next batch.
    dlg.Ask.BatchSettings = [&] { return std::optional<TBatchSettings>(s); };
    dlg.btnBatchProcessing->click();
    EXPECT_FALSE(dlg.DoingBatch());
    // The missing folder is refused before the batch begins, with one box. The later checks count
    // on from it.
    ASSERT_EQ(log.boxes().size(), 1);
    EXPECT_TRUE(log.boxes()[0].contains("does not exist"));

    // A failed run is not processed and saves nothing, without a box.
    s.OutputFolder = out.path();
    dlg.FailNext = true;
    dlg.btnBatchProcessing->click();
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.DoingBatch(); }, 20000));
    EXPECT_EQ(dlg.lblStatus->text(), "Batch processing done. Processed 0 image(s). 1 image(s) not processed.");
    // Still the box from the missing folder: in a batch a failed run goes into the summary instead
    // of stopping the user.
    EXPECT_EQ(log.boxes().size(), 1);
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());

    // A name that cannot be made is skipped with its box and counts as processed.
    dlg.FailNext = false;
    // The slash in the template is what keeps a file name from being made.
    s.Template = "sub/$O";
    s.Files = {oitest::testData("moon.png")};
    dlg.btnBatchProcessing->click();
    ASSERT_TRUE(oitest::waitUntil([&] { return !dlg.DoingBatch(); }, 20000));
    EXPECT_EQ(log.boxes().last(), "Could not create output file: . Skipping");
    // The count follows the run, which succeeded, and not the file, which was not written.
    EXPECT_EQ(dlg.lblStatus->text(), "Batch processing done. Processed 1 image(s). 0 image(s) not processed.");
    dlg.done(QDialog::Rejected);
}

namespace {

// A stand-in tool with multiscale presets (op2 files) and no worker of its
// own: the frame's preset flow over another kind of preset.
class MultiscalePresetTool : public TSectionPreviewFrame
{
public:
    // Static because the constructor passes the result to the base class before this object
    // exists.
    static TFrameOptions options()
    {
        TFrameOptions o = fakeOptions();
        o.HasPresets = true;
        o.HasBatch = false;
        o.PresetFileFilters = {QStringLiteral("Multiscale Presets (*.op2)"), QStringLiteral("All Files (*.*)")};
        o.PresetFileSuffix = QStringLiteral("op2");
        return o;
    }
    explicit MultiscalePresetTool(TFImage *image) : TSectionPreviewFrame(nullptr, options())
    {
        ImageContainer = image;
    }

    // The one setting that the tests save and load; it stands in for the controls of a real tool.
    float Strength = 0.25f;

protected:
    void InitialiseTool() override { LoadPresetList(); }
    int ProgressMaximum(TRunKind) const override { return 1; }
    // No worker can be made, so this tool serves the preset flow alone and the two methods below
    // have nothing to return.
    std::unique_ptr<oi::WorkerThread> CreateWorker(TRunKind, TFImage &, const TRect &) override { return nullptr; }
    oi::Bitmap24Ptr TakePreviewBitmap(oi::WorkerThread &) override { return nullptr; }
    bool CopyResultToImage(oi::WorkerThread &, TFImage &) override { return false; }

    QString PresetFolderName() const override { return QString::fromLatin1(kMultiscaleContrastFolder); }
    QStringList ListPresets(QStringList &Files) override
    {
        return ListMultiscalePresets(PresetFolderName(), QStringLiteral("op2"), Files);
    }
    // Taken from a freshly made preset, so the default is defined in one place.
    void ApplyDefaultPreset() override { Strength = TMultiscalePreset{}.Strength; }
    bool ApplyPresetFile(const QString &FileName) override
    {
        // Loaded into a local first: if the file cannot be read, Strength keeps its value.
        TMultiscalePreset p;
        if (!LoadMultiscalePreset(PresetFolderName(), FileName, p))
            return false;
        Strength = p.Strength;
        return true;
    }
    QString SavePresetFile(const QString &FileName, const QString &Name) override
    {
        // The fields not set here are written with their defaults.
        TMultiscalePreset p;
        p.PresetName = Name;
        p.Strength = Strength;
        return SaveMultiscalePreset(PresetFolderName(), FileName, p);
    }
};

// Points XDG_CONFIG_HOME at a fresh folder for one scope.
class TemporaryConfigHome
{
public:
    // The old value is read in the initialiser list, before the body replaces it. FDir is declared
    // first, so the folder exists by then.
    TemporaryConfigHome() : FOld(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", FDir.path().toLocal8Bit()); }
    // Runs before the members are destroyed, so the variable no longer points at the folder when
    // QTemporaryDir deletes it.
    ~TemporaryConfigHome() { qputenv("XDG_CONFIG_HOME", FOld); }
    QString path() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
    QByteArray FOld;
};

} // namespace

// "Test" saved through the frame's own save dialog: the file is Test.op2, the
// combo lists it (and no op1 file beside it) and selects it. A file name typed
// with another extension still ends in .op2 (the dialog adds its suffix).
TEST(SectionPreviewFrame, MultiscalePresetSavedThroughTheFrameFlow)
{
    const struct
    {
        QString Typed, File;
    } cases[] = {{"Test", "Test.op2"}, {"Test.txt", "Test.txt.op2"}};
    // Every pass gets its own configuration folder, so the file of the first pass cannot appear in
    // the list of the second.
    for (const auto &c : cases) {
        const QString typed = c.Typed;
        SCOPED_TRACE(typed.toStdString());
        TemporaryConfigHome home;
        const QString folder = home.path() + QStringLiteral("/Ondrel Image/Multiscale Contrast");
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            // The inner scope closes the file, so its text is on disk before the dialog reads the
            // folder.
            QFile stray(folder + QStringLiteral("/Stray.op1"));
            ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
            stray.write("[Preset Name]\nName=Stray\n");
        }
        TFImage img;
        // A fatal failure inside a helper leaves only the helper; this macro makes it end the test
        // too.
        ASSERT_NO_FATAL_FAILURE(oitest::fillCoordinateImage(img, 60, 40));
        MultiscalePresetTool dlg(&img);
        dlg.show();
        ASSERT_EQ(dlg.cmbPresets->count(), 2); // "Default", "Custom"

        // 0.75 is exact in binary, and so the value read back can be compared exactly if the file
        // keeps it.
        dlg.Strength = 0.75f;
        dlg.Ask.PresetName = [] { return std::optional<QString>(QStringLiteral("Test")); };
        QStringList filters;
        QString suffix, directory;
        // Queued before the click, because the click does not return while the save dialog is
        // open. The timer fires inside the event loop of that dialog and fills the locals captured
        // by reference, which are still alive then.
        QTimer::singleShot(0, [&] {
            auto *save = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // Without a file dialog the lists stay empty and the checks after the click fail.
            if (!save)
                return;
            filters = save->nameFilters();
            suffix = save->defaultSuffix();
            directory = save->directory().absolutePath();
            save->selectFile(typed);
            // QFileDialog::accept is protected, but it is public in QDialog. The call is virtual,
            // so the file dialog's own version runs and adds the suffix.
            static_cast<QDialog *>(save)->accept(); // as the Save button does
        });
        dlg.btnPresetAdd->click();

        EXPECT_EQ(filters, (QStringList{QStringLiteral("Multiscale Presets (*.op2)"), QStringLiteral("All Files (*.*)")}));
        EXPECT_EQ(suffix, "op2");
        EXPECT_EQ(directory, folder);
        // The stray op1 file does not match this filter; the list of the dialog, checked next, has
        // to leave it out by itself.
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.op2")}, QDir::Files), QStringList{c.File});
        EXPECT_EQ(dlg.PresetFiles(), QStringList{folder + QLatin1Char('/') + c.File});
        ASSERT_EQ(dlg.cmbPresets->count(), 3);
        // The new preset stands between "Default" at 0 and "Custom", which moves to 2.
        EXPECT_EQ(dlg.cmbPresets->itemText(1), "Test");
        EXPECT_EQ(dlg.cmbPresets->currentIndex(), 1);

        // Read back through the combo: the saved value returns.
        dlg.Strength = 0.0f;
        oitest::choosePreset(dlg, 1);
        EXPECT_EQ(dlg.Strength, 0.75f);
        dlg.done(QDialog::Rejected);
    }
}
