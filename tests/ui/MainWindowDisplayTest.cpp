// The main window's view: zoom, region of interest, the pixel read-out, the
// statistics labels, the Levels chart, the metadata list and "View Original
// Image".
#include "MainWindowFixture.h"
#include "common/ImageFill.h"

#include "ui/adjust/AdjustPanel.h"
#include "widgets/HistogramLevelsControl.h"
#include "ui/main/Enabler.h"
#include "ui/main/CollapsiblePanel.h"
#include "ui/main/PaintBox.h"

#include <FreeImage.h>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QTreeWidget>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <limits>

using oitest::ProgramWindows;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// A new image of w x h filled by pixel(x, y), shown as an open would show it.
void showNewImage(TfrmMain &w, int width, int height, const std::function<TRGB96Pixel(int, int)> &pixel)
{
    oitest::fillImage(*w.ImageContainer, width, height, pixel);
    ASSERT_GE(w.ImageContainer->CreateDisplayBitmap(), 0);
    w.pntPaintBox->setEnabled(true);
    // The first image switches the column on, "View Original Image" included.
    EnableImageActions(w.aclActions, w.pnlMasterAdjustments);
    w.ZoomToFit();
    QCoreApplication::processEvents(); // WM_DISPLAY_BITMAP_CREATED
}

// Shows the program's windows with the main window at the given size.
void showAt(ProgramWindows &p, int w, int h)
{
    p.show();
    p.main->resize(w, h);
    QCoreApplication::processEvents();
}

// One colour everywhere, shown at a zoom in a window of the given size.
void showUniformAt(ProgramWindows &p, QSize window, QSize image, TRGB96Pixel colour, float zoom)
{
    showAt(p, window.width(), window.height());
    showNewImage(*p.main, image.width(), image.height(), [&](int, int) { return colour; });
    p.main->SetZoom(zoom);
}

void setUnit(TfrmMain &w, int index) { w.pumPixelInfoOptions->actions().at(index)->trigger(); }

QStringList pixelTexts(const TfrmMain &w)
{
    return {w.lblPixelXVal->text(), w.lblPixelYVal->text(), w.lblPixelRVal->text(),
            w.lblPixelGVal->text(), w.lblPixelBVal->text(), w.lblPixelIVal->text()};
}

// The paint-box point at the centre of image pixel (x, y), worked out from
// the viewport's size (the image is centred where it is smaller).
QPoint pointOf(const TfrmMain &w, int x, int y)
{
    const QSize client = w.sbxScrollBox->viewport()->size();
    const double z = w.Zoom() / 100.0;
    const int zw = static_cast<int>(std::lround(w.ImageContainer->Width() * z));
    const int zh = static_cast<int>(std::lround(w.ImageContainer->Height() * z));
    const int ox = std::max(0, (client.width() - zw) / 2);
    const int oy = std::max(0, (client.height() - zh) / 2);
    return QPoint(ox + static_cast<int>((x + 0.5) * z), oy + static_cast<int>((y + 0.5) * z));
}

void sendWheel(QWidget *target, int delta)
{
    QWheelEvent ev(QPointF(10, 10), QPointF(target->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, delta),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &ev);
}

void drag(QWidget *box, QPoint a, QPoint b)
{
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(box, b);
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, b);
}

} // namespace

TEST(MainWindowDisplay, EmptyWindowFitsToOneHundredAndKeepsThePaintBoxDisabled)
{
    ProgramWindows p;
    p.show();
    p.main->ZoomToFit();
    EXPECT_EQ(p.main->Zoom(), 100.0f);
    EXPECT_EQ(p.main->ZoomIndex(), 6);
    EXPECT_FALSE(p.main->pntPaintBox->isEnabled());
    EXPECT_EQ(p.main->lblZoom->text(), "Zoom: 100%");
    // Like the rest of the column, "View Original Image" waits for an image.
    EXPECT_FALSE(p.main->btnShowOriginal->isEnabled());
    p.main->OpenImageFile(oitest::testData("chelsea.png"));
    EXPECT_TRUE(p.main->btnShowOriginal->isEnabled());
}

TEST(MainWindowDisplay, OpenedPhotoIsCentredAndFittedAndTheWheelZoomsOneStep)
{
    ProgramWindows p;
    showAt(p, 900, 700);
    p.main->OpenImageFile(oitest::testData("chelsea.png")); // 451 x 300
    QCoreApplication::processEvents();
    const QSize client = p.main->sbxScrollBox->viewport()->size();
    ASSERT_GE(client.width(), 451);
    EXPECT_EQ(p.main->Zoom(), 100.0f);
    EXPECT_EQ(p.main->pntPaintBox->size(), QSize(client.width() - 1, client.height() - 1));
    const TRect r = p.main->GetImageScreenRect();
    EXPECT_EQ(r.Left, (client.width() - 451) / 2);
    EXPECT_EQ(r.Top, (client.height() - 300) / 2);

    // A notch over the image reaches the viewport's zoom as the mouse's would.
    QWheelEvent overImage(QPointF(pointOf(*p.main, 10, 10)), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&overImage);
    qApp->notify(p.main->pntPaintBox, &overImage);
    EXPECT_EQ(p.main->lblZoom->text(), "Zoom: 200%");
    QWidget *viewport = p.main->sbxScrollBox->viewport();
    sendWheel(viewport, -120);
    sendWheel(viewport, 120);
    EXPECT_EQ(p.main->lblZoom->text(), "Zoom: 200%");
    EXPECT_EQ(p.main->pntPaintBox->width(), 902);
    sendWheel(viewport, -120);
    sendWheel(viewport, -120);
    EXPECT_EQ(p.main->lblZoom->text(), "Zoom: 75%");
    // At the top step the wheel changes nothing.
    for (int i = 0; i < 20; ++i)
        sendWheel(viewport, 120);
    EXPECT_EQ(p.main->lblZoom->text(), "Zoom: 2400%");
    EXPECT_EQ(p.main->ZoomIndex(), 14);
    p.main->SetZoom(5000); // outside 10..3200: ignored
    EXPECT_EQ(p.main->Zoom(), 2400.0f);
    EXPECT_EQ(p.main->lblZoom->text(), "Zoom: 2400%");
}

TEST(MainWindowDisplay, ZoomKeepsTheViewCentre)
{
    ProgramWindows p;
    showUniformAt(p, QSize(900, 700), QSize(400, 300), TRGB96Pixel{0.5f, 0.5f, 0.5f}, 400);
    QScrollBar *h = p.main->sbxScrollBox->horizontalScrollBar();
    QScrollBar *v = p.main->sbxScrollBox->verticalScrollBar();
    const QSize client = p.main->sbxScrollBox->viewport()->size();
    // Centre of the image at 400 %.
    EXPECT_NEAR(h->value() + client.width() / 2, 800, 1);
    EXPECT_NEAR(v->value() + client.height() / 2, 600, 1);
    EXPECT_EQ(p.main->GetFirstVisibleRow(), static_cast<int>(std::nearbyint(v->value() / 4.0)));
}

TEST(MainWindowDisplay, DragSelectsARegionAndAClickSelectsNone)
{
    ProgramWindows p;
    showUniformAt(p, QSize(1000, 800), QSize(40, 30), TRGB96Pixel{0.5f, 0.5f, 0.5f}, 400);
    QWidget *box = p.main->pntPaintBox;
    const QPoint a = pointOf(*p.main, 5, 6);
    drag(box, a, pointOf(*p.main, 20, 25));
    ASSERT_TRUE(p.main->ValidROI);
    EXPECT_EQ(p.main->RegionOfInterest.Left, 5);
    EXPECT_EQ(p.main->RegionOfInterest.Top, 6);
    EXPECT_EQ(p.main->RegionOfInterest.Right, 20);
    EXPECT_EQ(p.main->RegionOfInterest.Bottom, 25);

    // A click (no move between press and release) clears the selection.
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, a);
    EXPECT_FALSE(p.main->ValidROI);

    // A drag past the image's corner ends on its last row and column.
    drag(box, a, pointOf(*p.main, 39, 29) + QPoint(30, 30));
    ASSERT_TRUE(p.main->ValidROI);
    EXPECT_EQ(p.main->RegionOfInterest.Right, 39);
    EXPECT_EQ(p.main->RegionOfInterest.Bottom, 29);

    // A drag along one row selects nothing.
    drag(box, a, a + QPoint(40, 1));
    EXPECT_FALSE(p.main->ValidROI);

    // A press off the image starts no selection.
    p.main->SetZoom(100);
    drag(box, QPoint(2, 2), pointOf(*p.main, 20, 20));
    EXPECT_FALSE(p.main->ValidROI);
}

TEST(MainWindowDisplay, RightDragPans)
{
    ProgramWindows p;
    showUniformAt(p, QSize(900, 700), QSize(400, 300), TRGB96Pixel{0.5f, 0.5f, 0.5f}, 400);
    QScrollBar *h = p.main->sbxScrollBox->horizontalScrollBar();
    QScrollBar *v = p.main->sbxScrollBox->verticalScrollBar();
    const int h0 = h->value(), v0 = v->value();
    QWidget *box = p.main->pntPaintBox;
    const QPoint start = box->mapFrom(p.main->sbxScrollBox->viewport(), QPoint(200, 200));
    QTest::mousePress(box, Qt::RightButton, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(-50, -30)), QPointF(), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    QTest::mouseRelease(box, Qt::RightButton, Qt::NoModifier, start + QPoint(-50, -30));
    EXPECT_EQ(h->value(), h0 + 50);
    EXPECT_EQ(v->value(), v0 + 30);
    EXPECT_FALSE(p.main->ValidROI);
}

TEST(MainWindowDisplay, RegionFrameIsStripedAndTheImageIsPainted)
{
    ProgramWindows p;
    showUniformAt(p, QSize(1000, 800), QSize(40, 30), TRGB96Pixel{0.0f, 0.0f, 1.0f}, 400);
    QWidget *box = p.main->pntPaintBox;
    drag(box, pointOf(*p.main, 5, 5), pointOf(*p.main, 30, 20));
    ASSERT_TRUE(p.main->ValidROI);
    const QImage shot = box->grab().toImage();
    EXPECT_EQ(shot.pixelColor(pointOf(*p.main, 2, 2)), QColor(0, 0, 255));
    // The frame is the only black or white in the picture: stripes of both.
    int black = 0, white = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            black += c == QColor(0, 0, 0);
            white += c == QColor(255, 255, 255);
        }
    // The outline is 2 * (100 + 60) pixels long at 400 %.
    EXPECT_GT(black, 100);
    EXPECT_GT(white, 100);
    EXPECT_LT(black + white, 2 * (104 + 64) + 8);
}

TEST(MainWindowDisplay, PixelReadOutFollowsTheUnit)
{
    ProgramWindows p;
    showAt(p, 1000, 800);
    showNewImage(*p.main, 8, 8, [](int x, int y) {
        return x == 3 && y == 2 ? TRGB96Pixel{1.0f, 0.2f, 0.0f} : TRGB96Pixel{0.5f, 0.5f, 0.5f};
    });
    QWidget *box = p.main->pntPaintBox;
    QTest::mouseMove(box, pointOf(*p.main, 3, 2));
    EXPECT_EQ(pixelTexts(*p.main), (QStringList{"3", "2", "1.000", "0.200", "0.000", "0.400"}));
    setUnit(*p.main, 0); // 8 bits; the labels follow at the next move
    QTest::mouseMove(box, pointOf(*p.main, 4, 4));
    QTest::mouseMove(box, pointOf(*p.main, 3, 2));
    EXPECT_EQ(pixelTexts(*p.main), (QStringList{"3", "2", "255", "51", "0", "102"}));
    setUnit(*p.main, 2); // 16 bits
    QTest::mouseMove(box, pointOf(*p.main, 4, 4));
    QTest::mouseMove(box, pointOf(*p.main, 3, 2));
    EXPECT_EQ(p.main->lblPixelRVal->text(), "65535");
    QTest::mouseMove(box, QPoint(2, 2)); // the margin around the image
    EXPECT_EQ(pixelTexts(*p.main), QStringList(6, "----"));
}

TEST(MainWindowDisplay, OddFloatValuesShowAsTheyAre)
{
    ProgramWindows p;
    showAt(p, 1000, 800);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    showNewImage(*p.main, 2, 1, [&](int x, int) {
        return x == 0 ? TRGB96Pixel{nan, inf, -inf} : TRGB96Pixel{2.0f, -0.5f, 1e30f};
    });
    QWidget *box = p.main->pntPaintBox;
    QTest::mouseMove(box, pointOf(*p.main, 0, 0));
    EXPECT_EQ(p.main->lblPixelRVal->text(), "NAN");
    EXPECT_EQ(p.main->lblPixelGVal->text(), "INF");
    EXPECT_EQ(p.main->lblPixelBVal->text(), "-INF");
    setUnit(*p.main, 0);
    QTest::mouseMove(box, pointOf(*p.main, 1, 0));
    EXPECT_EQ(p.main->lblPixelRVal->text(), "510");
    EXPECT_EQ(p.main->lblPixelGVal->text(), "-128"); // -127.5 to even
    EXPECT_FALSE(p.main->lblPixelBVal->text().isEmpty());
    QTest::mouseMove(box, pointOf(*p.main, 0, 0));
    EXPECT_EQ(p.main->lblPixelRVal->text(), "NAN");
    EXPECT_EQ(p.main->lblPixelIVal->text(), "NAN");
    // The statistics show the same values as text.
    EXPECT_TRUE(p.main->lblMaximum->text().startsWith("R: 510")) << p.main->lblMaximum->text().toStdString();
}

TEST(MainWindowDisplay, StatisticsLabelsFollowTheUnit)
{
    ProgramWindows p;
    p.show();
    showNewImage(*p.main, 6, 4, [](int, int) { return TRGB96Pixel{0.5f, 0.25f, 1.0f}; });
    EXPECT_EQ(p.main->lblDimensions->text(), "6 x 4");
    EXPECT_EQ(p.main->lblMaximum->text(), "R: 0.500, G: 0.250, B: 1.000");
    EXPECT_EQ(p.main->lblMinimum->text(), "R: 0.500, G: 0.250, B: 1.000");
    EXPECT_EQ(p.main->lblMean->text(), "R: 0.500, G: 0.250, B: 1.000");
    EXPECT_EQ(p.main->lblStdDev->text(), "R: 0.000, G: 0.000, B: 0.000");
    setUnit(*p.main, 0); // the statistics follow at once
    EXPECT_EQ(p.main->lblMean->text(), "R: 128, G: 64, B: 255");
    setUnit(*p.main, 1);
    EXPECT_EQ(p.main->lblMean->text(), "R: 2048, G: 1024, B: 4095");
}

TEST(MainWindowDisplay, LevelsChartShowsTheChosenChannel)
{
    ProgramWindows p;
    p.show();
    // Red only: the red channel's chart has bars, the blue channel's none.
    showNewImage(*p.main, 16, 16, [](int x, int) { return TRGB96Pixel{x / 15.0f, 0.0f, 0.0f}; });
    ASSERT_TRUE(p.main->AdjustPanel()->sdrHistogram);
    ASSERT_TRUE(p.main->AdjustPanel()->cmbLevelsChannel);
    auto barPixels = [&] {
        const QImage &chart = p.main->AdjustPanel()->sdrHistogram->ChartBMP();
        int n = 0;
        for (int y = 0; y < chart.height(); ++y)
            for (int x = 1; x < chart.width(); ++x) // bin 0 holds green and blue
                n += chart.pixelColor(x, y) != QColor(0x46, 0x46, 0x46);
        return n;
    };
    p.main->AdjustPanel()->cmbLevelsChannel->setCurrentIndex(1);
    p.main->UpdateHistogramChart();
    EXPECT_GT(barPixels(), 0);
    p.main->AdjustPanel()->cmbLevelsChannel->setCurrentIndex(3);
    p.main->UpdateHistogramChart();
    EXPECT_EQ(barPixels(), 0);
}

TEST(MainWindowDisplay, MetadataListsTheTagsOfTheChosenModel)
{
    ProgramWindows p;
    p.show();
    QTemporaryDir dir;
    p.main->OpenImageFile(oitest::writeTestPng(dir, "plain.png"));
    for (int m = 0; m < 4; ++m) {
        p.main->cmbMetadata->setCurrentIndex(m);
        EXPECT_EQ(p.main->lstMetadata->topLevelItemCount(), 0) << m;
    }
    p.main->cmbMetadata->setCurrentIndex(0);
    ASSERT_TRUE(FreeImage_SetMetadataKeyValue(FIMD_EXIF_MAIN, p.main->ImageContainer->FreeImageBitmap(), "Make",
                                              "Tarnwick"));
    p.main->ShowMetadata();
    ASSERT_EQ(p.main->lstMetadata->topLevelItemCount(), 1);
    EXPECT_EQ(p.main->lstMetadata->topLevelItem(0)->text(0), "Make");
    EXPECT_EQ(p.main->lstMetadata->topLevelItem(0)->text(1), "Tarnwick");

    // A real photo keeps its EXIF through the float conversion.
    p.main->OpenImageFile(oitest::testData("hubble_deep_field.jpg"));
    p.main->cmbMetadata->setCurrentIndex(1);
    EXPECT_GT(p.main->lstMetadata->topLevelItemCount(), 0);
    p.main->cmbMetadata->setCurrentIndex(0);
    EXPECT_GT(p.main->lstMetadata->topLevelItemCount(), 0);
}

TEST(MainWindowDisplay, HoldingViewOriginalShowsTheUnadjustedBitmap)
{
    ProgramWindows p;
    showAt(p, 1000, 800);
    showNewImage(*p.main, 20, 20, [](int, int) { return TRGB96Pixel{0.0f, 1.0f, 0.0f}; });
    {
        // An adjustment drew the display bitmap red.
        oi::Bitmap24Ptr display = p.main->ImageContainer->DisplayBitmap();
        auto lock = display->lock();
        display->fill(255, 0, 0);
    }
    QWidget *box = p.main->pntPaintBox;
    const QPoint centre = pointOf(*p.main, 10, 10);
    EXPECT_EQ(box->grab().toImage().pixelColor(centre), QColor(255, 0, 0));
    QTest::mousePress(p.main->btnShowOriginal, Qt::LeftButton);
    ASSERT_TRUE(oitest::waitUntil([&] { return box->grab().toImage().pixelColor(centre) == QColor(0, 255, 0); }));
    QTest::mouseRelease(p.main->btnShowOriginal, Qt::LeftButton);
    ASSERT_TRUE(oitest::waitUntil([&] { return box->grab().toImage().pixelColor(centre) == QColor(255, 0, 0); }));
}

TEST(MainWindowDisplay, ExtremeSizesGiveSanePaintBoxes)
{
    ProgramWindows p;
    showAt(p, 1000, 800);
    showNewImage(*p.main, 1, 1, [](int, int) { return TRGB96Pixel{1, 1, 1}; });
    EXPECT_EQ(p.main->Zoom(), 100.0f);
    p.main->SetZoom(2400);
    const QSize client = p.main->sbxScrollBox->viewport()->size();
    EXPECT_EQ(p.main->pntPaintBox->size(), QSize(client.width() - 1, client.height() - 1));
    showNewImage(*p.main, 20000, 200, [](int, int) { return TRGB96Pixel{0.2f, 0.2f, 0.2f}; });
    p.main->SetZoom(2400);
    EXPECT_EQ(p.main->pntPaintBox->width(), 480000);
    EXPECT_EQ(p.main->pntPaintBox->height(), 4800);
    EXPECT_GE(p.main->GetFirstVisibleRow(), 0);
    EXPECT_LT(p.main->GetFirstVisibleRow(), 200);
    const QImage shot = p.main->sbxScrollBox->viewport()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(51, 51, 51));
}

TEST(MainWindowDisplay, CategoryHeadersDrawTheStripAndCollapseOnAClick)
{
    ProgramWindows p;
    showAt(p, 1000, 800);
    for (oi::CollapsiblePanel *panel : p.main->cpgAdjustment->panels()) {
        SCOPED_TRACE(panel->caption().toStdString());
        const QImage head = panel->grab(QRect(0, 0, panel->width(), panel->headerHeight())).toImage();
        EXPECT_EQ(head.height(), 26);
        EXPECT_EQ(head.pixelColor(2, 24), QColor(0x32, 0x32, 0x32));
        EXPECT_EQ(head.pixelColor(2, 22), QColor(0x32, 0x32, 0x32));
        EXPECT_EQ(head.pixelColor(10, 22), QColor(0x46, 0x46, 0x46));
        EXPECT_EQ(head.pixelColor(head.width() - 3, 22), QColor(0x32, 0x32, 0x32));
        int white = 0; // the caption, from x 20 within the group's 20-pixel row
        for (int y = 0; y < 20; ++y)
            for (int x = 20; x < head.width(); ++x)
                white += head.pixelColor(x, y).lightness() > 200;
        EXPECT_GT(white, 5);
        const bool collapsed = panel->isCollapsed();
        QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
        EXPECT_EQ(panel->isCollapsed(), !collapsed);
    }
}
