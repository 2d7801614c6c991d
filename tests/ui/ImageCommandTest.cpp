/*
 * Triggers the main window's commands through their actions and checks what they leave behind:
 * pixels, region, zoom, scroll position, labels, log lines and clipboard. Each test builds its own
 * window, and many set the region or the zoom on it directly before triggering a command. Some
 * state, such as whether Undo is enabled, arrives by posted messages, so events have to be
 * processed between a command and the Undo that follows it. The clipboard and the URL handlers
 * belong to the whole process and outlive a window, so tests clear, fill or unregister them
 * themselves.
 */
#include "CommandTestSupport.h"
#include "ui/main/PaintBox.h"
#include "ui/main/ViewGeometry.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QTest>
#include <QTreeWidget>

using namespace oitest;

namespace {

// Gives a null image when the clipboard holds no image, which is how the tests recognise that
// nothing was copied.
QImage clipboardImage()
{
    return QGuiApplication::clipboard()->image();
}

} // namespace

TEST(ImageCommands, CopyWholeImageOrRegion)
{
    OpenedWindow w(30, 20);
    TfrmMain &m = *w.main;
    // Emptied first, so that an image left by an earlier test can't satisfy the check.
    QGuiApplication::clipboard()->clear();
    m.acnEditCopy->trigger();
    EXPECT_EQ(clipboardImage().size(), QSize(30, 20));

    // Right and Bottom are exclusive: 14 - 4 by 9 - 3 gives the 10 x 6 copy.
    m.RegionOfInterest = TRect{4, 3, 14, 9};
    m.ValidROI = true;
    m.acnEditCopy->trigger();
    EXPECT_EQ(clipboardImage().size(), QSize(10, 6));
    // The unadjusted rendering of the region's top-left pixel (4, 3).
    EXPECT_EQ(clipboardImage().pixelColor(0, 0), QColor(40, 60, 107));

    // A region with no area on the image copies nothing.
    QGuiApplication::clipboard()->clear();
    // Left is 40 on an image 30 wide, while ValidROI is still true from above. The command
    // therefore has to notice the empty overlap itself, and neither fall back to the whole image
    // nor show a message box.
    m.RegionOfInterest = TRect{40, 3, 50, 9};
    LogCapture log;
    m.acnEditCopy->trigger();
    EXPECT_TRUE(clipboardImage().isNull());
    EXPECT_TRUE(log.boxes().isEmpty());
}

TEST(ImageCommands, RotateThenUndoGivesTheImageBack)
{
    OpenedWindow w(300, 200);
    TfrmMain &m = *w.main;
    // Three floats per pixel, row by row, red first: pixel (x, y) starts at 3 * (y * 300 + x). The
    // bottom-left pixel (0, 199) is thus at 3 * (199 * 300) = 179100.
    const std::vector<float> before = pixels(*m.ImageContainer);
    m.acnImageRotate->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(m.ImageContainer->Width(), 200);
    EXPECT_EQ(m.ImageContainer->Height(), 300);
    EXPECT_TRUE(m.acnEditUndo->isEnabled());
    // Clockwise: the old bottom-left corner is the new top-left one.
    EXPECT_EQ(m.ImageContainer->GetPixelRGB96(0, 0).Red, before[3 * (199 * 300)]);
    QCoreApplication::processEvents();
    m.acnEditUndo->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(m.ImageContainer->Width(), 300);
    EXPECT_EQ(m.ImageContainer->Height(), 200);
    // Compared without a tolerance: Undo has to give back exactly the same floats.
    EXPECT_EQ(pixels(*m.ImageContainer), before);
    // The rotation was the only step, so nothing is left to undo.
    EXPECT_FALSE(m.acnEditUndo->isEnabled());
    // The original bitmap has to return to the old size together with the pixels.
    EXPECT_EQ(m.ImageContainer->OriginalBitmap()->width(), 300);
    const QStringList lines = w.logTexts();
    EXPECT_TRUE(lines.contains(QStringLiteral("Undo.")));
    // Exactly one such line: Undo must not be logged as another rotation.
    EXPECT_TRUE(lines.filter(QStringLiteral("Image rotated by: ")).size() == 1) << lines.join('|').toStdString();

    // Counter-clockwise, the old top-right pixel (299, 0) comes to the top-left; its red value is
    // at 3 * 299 = 897.
    m.acnImageRotateCCW->trigger();
    EXPECT_EQ(m.ImageContainer->GetPixelRGB96(0, 0).Red, before[3 * 299]);
}

TEST(ImageCommands, RegionIsClippedAfterARotation)
{
    OpenedWindow w(300, 200);
    TfrmMain &m = *w.main;
    // The region keeps its coordinates and is cut to the rotated 200 x 300 image. The first fits
    // unchanged; the second has its Right of 280 cut to 199, the new width less one; the third
    // starts at column 250, beyond the new width, and becomes invalid.
    struct Case { TRect before; bool valid; TRect after; } cases[] = {
        {{10, 10, 150, 100}, true, {10, 10, 150, 100}},
        {{150, 20, 280, 60}, true, {150, 20, 199, 60}},
        {{250, 10, 299, 150}, false, {}},
    };
    for (const Case &c : cases) {
        m.RegionOfInterest = c.before;
        m.ValidROI = true;
        m.acnImageRotate->trigger();
        EXPECT_EQ(m.ValidROI, c.valid);
        // An invalid region has no expected coordinates, so only the flag is checked for it.
        if (c.valid) {
            EXPECT_EQ(m.RegionOfInterest.Left, c.after.Left);
            EXPECT_EQ(m.RegionOfInterest.Right, c.after.Right);
            EXPECT_EQ(m.RegionOfInterest.Top, c.after.Top);
            EXPECT_EQ(m.RegionOfInterest.Bottom, c.after.Bottom);
        }
        QCoreApplication::processEvents();
        // Brings back the 300 x 200 image, so that each case starts from the same size.
        m.acnEditUndo->trigger();
    }
}

TEST(ImageCommands, CropOnlyWithARegion)
{
    OpenedWindow w(30, 20);
    TfrmMain &m = *w.main;
    // Without a valid region the command must change nothing and must not leave an undo step
    // either.
    m.acnImageCrop->trigger();
    EXPECT_EQ(m.ImageContainer->Width(), 30);
    EXPECT_FALSE(m.ImageContainer->CanUndo());

    // Taken before the crop: pixel (5, 2) is the region's corner and becomes (0, 0) of the 12 x 9
    // result.
    const TRGB96Pixel corner = m.ImageContainer->GetPixelRGB96(5, 2);
    m.RegionOfInterest = TRect{5, 2, 17, 11};
    m.ValidROI = true;
    m.acnImageCrop->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(m.ImageContainer->Width(), 12);
    EXPECT_EQ(m.ImageContainer->Height(), 9);
    EXPECT_EQ(m.ImageContainer->GetPixelRGB96(0, 0).Green, corner.Green);
    // The region was in the coordinates of the uncropped image, so it must not survive the crop.
    EXPECT_FALSE(m.ValidROI);
    EXPECT_TRUE(m.acnEditUndo->isEnabled());
    EXPECT_TRUE(w.logTexts().contains(QStringLiteral("Image cropped.")));
}

TEST(ImageCommands, PaintBoxFollowsTheImageAfterCropAndUndo)
{
    OpenedWindow w(2000, 1500);
    TfrmMain &m = *w.main;
    // Index 6 is 100 %, where the paint box has one pixel per image pixel.
    m.ZoomToIndex(6);
    EXPECT_EQ(m.pntPaintBox->size(), QSize(2000, 1500));
    m.RegionOfInterest = TRect{100, 100, 1600, 1300};
    m.ValidROI = true;
    m.acnImageCrop->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(m.Zoom(), 100.0f);
    EXPECT_EQ(m.pntPaintBox->size(), QSize(1500, 1200));
    // The zoom changes between the crop and its Undo. Undo must use the current 200 %, not the
    // zoom at the time of the crop, so 2000 x 1500 gives a paint box of 4000 x 3000.
    m.ZoomToIndex(7);
    m.acnEditUndo->trigger();
    EXPECT_EQ(m.ImageContainer->Width(), 2000);
    EXPECT_EQ(m.Zoom(), 200.0f);
    EXPECT_EQ(m.pntPaintBox->size(), QSize(4000, 3000));
}

// Undo keeps the zoom and the scroll position at 100 %, 50 % and 200 %: at
// the top-left corner, scrolled into the image, and where the restored image
// is shorter than the view reached (the position comes to its end).
TEST(ImageCommands, UndoKeepsTheViewWhereItWas)
{
    // A new window for each zoom, so no scroll position or undo step carries over.
    for (const int index : {6, 3, 7}) {
        SCOPED_TRACE("zoom index " + std::to_string(index));
        OpenedWindow w(3000, 2000);
        TfrmMain &m = *w.main;
        QScrollBar *h = m.sbxScrollBox->horizontalScrollBar();
        QScrollBar *v = m.sbxScrollBox->verticalScrollBar();
        auto undo = [&] {
            // Triggering a disabled action does nothing, so without this check a missing undo step
            // would show up only as a wrong size later.
            ASSERT_TRUE(m.acnEditUndo->isEnabled());
            m.acnEditUndo->trigger();
            QCoreApplication::processEvents();
            EXPECT_EQ(m.ImageContainer->Width(), 3000);
        };

        // A flip adds an undo step but keeps the size, so the scroll ranges stay the same in the
        // first two parts.
        m.acnImageFlipHorizontal->trigger();
        QCoreApplication::processEvents(); // Undo is enabled by a posted message
        m.ZoomToIndex(index);
        QCoreApplication::processEvents(); // the scroll bars settle
        const float zoom = m.Zoom();
        h->setValue(0);
        v->setValue(0);
        undo();
        EXPECT_EQ(m.Zoom(), zoom);
        EXPECT_EQ(m.ZoomIndex(), index);
        EXPECT_EQ(h->value(), 0);
        EXPECT_EQ(v->value(), 0);

        m.acnImageFlipVertical->trigger();
        QCoreApplication::processEvents(); // Undo is enabled by a posted message
        m.ZoomToIndex(index);
        QCoreApplication::processEvents();
        // Positions inside the range, away from both ends, so that a jump to the start or to the
        // end would be noticed.
        h->setValue(h->maximum() / 3);
        v->setValue(v->maximum() / 2 + 1);
        const int hPos = h->value(), vPos = v->value();
        // Makes sure the image is larger than the view; with no scroll range the comparisons below
        // would prove nothing.
        ASSERT_GT(hPos, 0);
        ASSERT_GT(vPos, 0);
        undo();
        EXPECT_EQ(m.Zoom(), zoom);
        EXPECT_EQ(h->value(), hPos);
        EXPECT_EQ(v->value(), vPos);

        m.acnImageRotate->trigger(); // 2000 x 3000
        QCoreApplication::processEvents(); // Undo is enabled by a posted message
        m.ZoomToIndex(index);
        QCoreApplication::processEvents();
        // Undo widens the image from 2000 to 3000, so this horizontal position still fits, while
        // the height drops from 3000 to 2000 and the vertical end no longer exists.
        h->setValue(h->maximum() / 4);
        v->setValue(v->maximum());
        const int hTall = h->value(), vTall = v->value();
        undo();
        EXPECT_EQ(m.Zoom(), zoom);
        EXPECT_EQ(m.pntPaintBox->width(), static_cast<int>(3000 * zoom / 100));
        EXPECT_EQ(h->value(), hTall);
        // Confirms that the old position really lies beyond the new range before checking that the
        // view stops at its end.
        ASSERT_LT(v->maximum(), vTall);
        EXPECT_EQ(v->value(), v->maximum());
    }
}

TEST(ImageCommands, FlipsAndGreyConversions)
{
    OpenedWindow w(12, 8);
    TfrmMain &m = *w.main;
    const TRGB96Pixel p = m.ImageContainer->GetPixelRGB96(0, 0);
    m.acnImageFlipHorizontal->trigger();
    // Flipping a 12 pixel wide image moves column x to 11 - x, so column 0 lands in column 11.
    EXPECT_EQ(m.ImageContainer->GetPixelRGB96(11, 0).Red, p.Red);
    m.acnImageFlipVertical->trigger();
    // Both flips are now in effect: (0, 0) has moved to (11, 7).
    EXPECT_EQ(m.ImageContainer->GetPixelRGB96(11, 7).Blue, p.Blue);

    struct Case { QAction *action; const char *line; } cases[] = {
        {m.acnImageConvertToGray, "Image converted to grayscale (mean of color channels)."},
        {m.acnImageConvertToGrayLuminance, "Image converted to grayscale (luminance channel)."},
        {m.acnImageDecolorize, "Image converted to grayscale (contrast aware desaturation)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // A new capture for each case, so a line logged by an earlier conversion can't count for
        // this one.
        LogCapture log;
        c.action->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(log.lines().contains(QString::fromLatin1(c.line)));
        const TRGB96Pixel g = m.ImageContainer->GetPixelRGB96(3, 2);
        EXPECT_EQ(g.Red, g.Green);
        EXPECT_EQ(g.Green, g.Blue);
        EXPECT_TRUE(m.acnEditUndo->isEnabled());
        EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Status: idle"));
        // A null override cursor means that no busy cursor is left set after the command.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        QCoreApplication::processEvents();
        // Brings the colours back; otherwise the next conversion would start from a grey image and
        // its channel checks would pass without any work.
        m.acnEditUndo->trigger();
    }
}

TEST(ImageCommands, ZoomStepsAndTheirEnds)
{
    OpenedWindow w(40, 30);
    TfrmMain &m = *w.main;
    m.ZoomToIndex(8);
    EXPECT_EQ(m.Zoom(), 400.0f);
    m.acnViewZoomIn->trigger();
    EXPECT_EQ(m.ZoomIndex(), 9);
    EXPECT_EQ(m.Zoom(), 600.0f);
    // Index 14 is the last step and 0 the first; zooming past either end leaves the index where it
    // is.
    m.ZoomToIndex(14);
    m.acnViewZoomIn->trigger();
    EXPECT_EQ(m.ZoomIndex(), 14);
    EXPECT_EQ(m.Zoom(), 2400.0f);
    m.ZoomToIndex(0);
    m.acnViewZoomOut->trigger();
    EXPECT_EQ(m.ZoomIndex(), 0);
    EXPECT_EQ(m.Zoom(), 10.0f);

    // Percentage in the action's name and the index it has to select. Index 9, the 600 % reached
    // above by zooming in, has no entry here.
    const std::pair<int, int> entries[] = {{10, 0},  {25, 1},   {33, 2},   {50, 3},   {66, 4},
                                           {75, 5},  {100, 6},  {200, 7},  {400, 8},  {800, 10},
                                           {1000, 11}, {1200, 12}, {1600, 13}, {2400, 14}};
    for (const auto &[percent, index] : entries) {
        m.aclActions->Find(QStringLiteral("acnViewZoom%1").arg(percent))->trigger();
        EXPECT_EQ(m.ZoomIndex(), index) << percent;
        // The expected zoom comes from the table of levels, not from the number in the action's
        // name.
        EXPECT_EQ(m.Zoom(), oi::view::ZoomLevels[index]) << percent;
    }
}

TEST(ImageCommands, PasteGivesAnUntitledImageThatSaveLeavesAlone)
{
    OpenedWindow w(12, 8);
    TfrmMain &m = *w.main;
    // Leaves an undo step and, with the region below, state of the old image that the paste has to
    // drop.
    m.acnImageFlipVertical->trigger();
    m.RegionOfInterest = TRect{1, 1, 5, 5};
    m.ValidROI = true;
    QImage img(9, 7, QImage::Format_RGB888);
    img.fill(QColor(255, 0, 0));
    QGuiApplication::clipboard()->setImage(img);
    // Lets the window take note of the new clipboard content before Paste is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(m.acnEditPaste->isEnabled());
    m.acnEditPaste->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(m.ImageContainer->Width(), 9);
    EXPECT_FALSE(m.ValidROI);
    EXPECT_FALSE(m.acnEditUndo->isEnabled());
    EXPECT_EQ(m.lblFileName->text(), QStringLiteral("Untitled"));
    // With no file name there is no target for Save, which the next lines rely on.
    EXPECT_TRUE(m.CurrentFileName.isEmpty());
    EXPECT_TRUE(w.logTexts().contains(QStringLiteral("Image pasted from the clipboard.")));

    // The folder of the image opened first. Save must neither write a file there nor open a dialog
    // to ask for a name.
    const QStringList filesBefore = QDir(w.dir.path()).entryList(QDir::Files);
    m.acnFileSave->trigger();
    EXPECT_EQ(QDir(w.dir.path()).entryList(QDir::Files), filesBefore);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Text on the clipboard: Paste is off, and the image stays.
    QGuiApplication::clipboard()->setText(QStringLiteral("not an image"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(m.acnEditPaste->isEnabled());
    // Called directly, because triggering the disabled action would do nothing; this way the
    // handler itself has to refuse text.
    m.acnEditPasteExecute();
    EXPECT_EQ(m.ImageContainer->Width(), 9);
}

TEST(ImageCommands, AdjustmentsWindowLeftRightVisible)
{
    ProgramWindows w;
    w.show();
    TfrmMain &m = *w.main;
    // Right comes first, so that the Left step after it has to move the column whatever side it
    // started on.
    m.acnViewAdjustmentRight->trigger();
    EXPECT_TRUE(m.AdjustmentsDockedRight());
    m.acnViewAdjustmentLeft->trigger();
    EXPECT_FALSE(m.AdjustmentsDockedRight());
    EXPECT_TRUE(m.acnViewAdjustmentVisible->isChecked());
    // The check mark has to agree with the real visibility after hiding and again after showing.
    m.acnViewAdjustmentVisible->trigger();
    EXPECT_FALSE(m.AdjustmentsVisible());
    EXPECT_FALSE(m.acnViewAdjustmentVisible->isChecked());
    m.acnViewAdjustmentVisible->trigger();
    EXPECT_TRUE(m.AdjustmentsVisible());
    EXPECT_TRUE(m.acnViewAdjustmentVisible->isChecked());
}

TEST(ImageCommands, OnlineHelpOpensTheFixedAddress)
{
    ProgramWindows w;
    w.show();
    UrlSpy spy;
    // Sends https addresses to the spy's slot, which Qt finds by its name, instead of opening a
    // browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &spy, "open");
    w.main->acnHelpOnlineHelp->trigger();
    // The registration is global while the spy is local, so it is removed before the spy goes
    // away, and before the ASSERT below, which could leave the test early.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(spy.urls.size(), 1);
    EXPECT_EQ(spy.urls[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(spy.urls[0].toString(), QStringLiteral("https://www.ondrelimage.com/help/"));
}


TEST(ImageCommands, ShortcutsReachTheWindow)
{
    OpenedWindow w(40, 30);
    TfrmMain &m = *w.main;
    // Shortcuts of a window work only while it is active, so the test waits for that before
    // sending keys.
    QApplication::setActiveWindow(&m);
    m.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return m.isActiveWindow(); }, 30000));
    // The list can't take the focus, so it can't swallow keys meant for the window's shortcuts.
    EXPECT_EQ(m.lstMetadata->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(m.lstMetadata->selectionMode(), QAbstractItemView::NoSelection);
    m.ZoomToIndex(6);
    // The key goes to the scroll box, not to an action, so it takes effect only by way of the
    // shortcut: F2 goes from index 6 to 7, and F3 back.
    QTest::keyClick(m.sbxScrollBox, Qt::Key_F2);
    EXPECT_EQ(m.ZoomIndex(), 7);
    QTest::keyClick(m.sbxScrollBox, Qt::Key_F3);
    EXPECT_EQ(m.ZoomIndex(), 6);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(m.sbxScrollBox, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboardImage().size(), QSize(40, 30));
}

TEST(ImageCommands, SmartDecolorShowsThatItWorks)
{
    OpenedWindow w(40, 30);
    TfrmMain &m = *w.main;
    // The label is repainted at once with the working text.
    struct PaintSpy : QObject
    {
        // The label's text at each of its paint events, in order.
        QStringList seen;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            // The cast holds because the filter is installed on the label alone.
            if (e->type() == QEvent::Paint)
                seen << static_cast<QLabel *>(o)->text();
            // False passes the event on, so the label still paints itself.
            return false;
        }
    } spy;
    m.lblStatus->installEventFilter(&spy);
    // The test processes no events before removing the filter, so a repaint merely queued for
    // later would come too late to be recorded, and by then the text would be idle again.
    m.acnImageDecolorize->trigger();
    m.lblStatus->removeEventFilter(&spy);
    EXPECT_TRUE(spy.seen.contains(QStringLiteral("Status: working..."))) << spy.seen.join('|').toStdString();
    EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Status: idle"));
}
