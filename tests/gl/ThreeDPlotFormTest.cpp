// The surface plot window on a real GL context (xvfb-run, Mesa software).
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "ui/plot/ThreeDPlotForm.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Source : public TPlotImageSource
{
public:
    bool Valid = false;
    TRect Roi;
    TFImage *Image = nullptr;
    bool ValidROI() const override { return Valid; }
    TRect RegionOfInterest() const override { return Roi; }
    TFImage *ImageContainer() const override { return Image; }
};

bool haveDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Pixels that differ from the clear colour (0.5, 0.6, 0.7).
int nonBackground(const QImage &img)
{
    const QColor clear(128, 153, 179);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - clear.red()) > 3 || std::abs(c.green() - clear.green()) > 3 ||
                std::abs(c.blue() - clear.blue()) > 3)
                ++n;
        }
    return n;
}

class SurfacePlotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        ASSERT_EQ(image.OpenFile(oitest::testData("moon.png")), 0);
        source.Image = &image;
        source.Valid = true;
        source.Roi = {150, 120, 420, 330};
    }
    void open()
    {
        form = std::make_unique<TfrmThreeDPlot>(&source);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(oitest::waitUntil([this] { return form->GLReady() && form->BuildCount() > 0; }, 10000))
            << "no OpenGL 2.1 context";
    }
    TFImage image;
    Source source;
    std::unique_ptr<TfrmThreeDPlot> form;
};

} // namespace

TEST_F(SurfacePlotTest, DrawsTheRegionAndRedrawsWithoutRebuilding)
{
    oitest::LogCapture log;
    open();
    QTest::qWait(200);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.startsWith("ERROR: ")) << line.toStdString(); // a working view reports nothing
    EXPECT_EQ(form->windowTitle(), "Surface Plot");
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->SurfWidth, 128);
    EXPECT_EQ(form->SurfHeight, 100); // Round(210 / 270 * 128) = 99.56
    const QImage first = form->ReadView();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), form->GLView()->size() * form->GLView()->devicePixelRatio());
    EXPECT_GT(nonBackground(first), first.width() * first.height() / 20);

    const int builds = form->BuildCount();
    form->radRender->button(1)->click(); // "Flat shading"
    form->chkGrid->click();
    form->trkShininess->setValue(80);
    const QImage flat = form->ReadView();
    EXPECT_EQ(form->BuildCount(), builds);
    EXPECT_NE(flat, first);

    form->cmbPalette->setCurrentIndex(PAL_FIRE);
    form->cmbPaletteChange();
    EXPECT_EQ(form->BuildCount(), builds + 1);
    form->radChart->button(CHART_TOWER)->click();
    EXPECT_EQ(form->BuildCount(), builds + 2);
    form->trkHeight->setValue(35);
    EXPECT_EQ(form->GRID_Y_MAX, 35);
    EXPECT_EQ(form->BuildCount(), builds + 3);
    EXPECT_GT(nonBackground(form->ReadView()), 0);
}

TEST_F(SurfacePlotTest, MouseTurnsAndZooms)
{
    open();
    QWidget *view = form->GLView();
    const QImage before = form->ReadView();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 90), view->mapToGlobal(QPointF(140, 90)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    EXPECT_FLOAT_EQ(form->View.yrot, 65.0f);
    EXPECT_FLOAT_EQ(form->View.xrot, 40.0f);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(140, 90));
    EXPECT_EQ(form->mx, 0);
    EXPECT_NE(form->ReadView(), before);

    QTest::mousePress(view, Qt::RightButton, {}, QPoint(100, 100));
    QMouseEvent zoom(QEvent::MouseMove, QPointF(100, 120), view->mapToGlobal(QPointF(100, 120)), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &zoom);
    EXPECT_FLOAT_EQ(form->View.ztrans, -65.0f);
}

TEST_F(SurfacePlotTest, SaveWritesABitmapAndCopyFillsTheClipboard)
{
    open();
    QTemporaryDir dir;
    const QString name = dir.filePath("plot.png");
    form->SaveNamePrompt = [name] { return name; };
    form->btnSave->click();
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(30);
    ASSERT_EQ(head.left(2), QByteArray("BM"));
    const QSize viewSize = form->GLView()->size() * form->GLView()->devicePixelRatio();
    auto le32 = [&head](int at) {
        return static_cast<int>(static_cast<uchar>(head[at]) | static_cast<uchar>(head[at + 1]) << 8 |
                                static_cast<uchar>(head[at + 2]) << 16 | static_cast<uchar>(head[at + 3]) << 24);
    };
    EXPECT_EQ(le32(18), viewSize.width());
    EXPECT_EQ(std::abs(le32(22)), viewSize.height());
    EXPECT_EQ(static_cast<uchar>(head[28]), 24); // bits per pixel

    oitest::LogCapture log;
    const QString bad = dir.filePath("missing/folder/plot.bmp");
    form->SaveNamePrompt = [bad] { return bad; };
    form->btnSave->click();
    EXPECT_EQ(log.boxes(), QStringList{"ERROR: Could not save file: " + bad + "."});
    form->SaveNamePrompt = [] { return QString(); };
    form->btnSave->click(); // cancelled: nothing happens
    EXPECT_EQ(log.boxes().size(), 1);

    QGuiApplication::clipboard()->clear();
    form->btnCopy->click();
    const QImage clip = QGuiApplication::clipboard()->image();
    EXPECT_EQ(clip.size(), viewSize);
}

TEST_F(SurfacePlotTest, DegenerateRegionsLeaveAnEmptyView)
{
    source.Roi = {10, 10, 1010, 12}; // cut to the image: one row of samples
    open();
    EXPECT_LT(form->SurfHeight, 2); // too thin for a single cell
    form->chkShowLight->click(); // without the light marker only the clear colour is left
    EXPECT_EQ(nonBackground(form->ReadView()), 0);
    form.reset();

    source.Valid = false; // no region: the whole image, thinned to 128 samples
    open();
    EXPECT_EQ(form->SurfWidth, 128);
    EXPECT_GT(nonBackground(form->ReadView()), 0);
}

TEST_F(SurfacePlotTest, ColourButtonsUseThePickedColour)
{
    open();
    form->ColorPicker = [](const QColor &) { return QColor(255, 0, 0); };
    form->radPolyColor->click();
    const int builds = form->BuildCount();
    form->Button1->click();
    EXPECT_EQ(form->PolyCol, (TGLArrayf3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(form->BuildCount(), builds + 1);
    form->btnVert3->click();
    EXPECT_EQ(form->Vert3Col, (TGLArrayf3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(form->Vert1Col, (TGLArrayf3{0.2f, 0.8f, 1.0f}));
    form->btnAmbient->click();
    EXPECT_EQ(form->ambient, (TGLArrayf4{1.0f, 0.0f, 0.0f, 0.0f}));
    form->ColorPicker = [](const QColor &) { return QColor(); }; // cancelled
    form->btnBackCol->click();
    EXPECT_EQ(form->BackCol, (TGLArrayf4{0.5f, 0.6f, 0.7f, 0.0f}));
    QColor seen;
    form->ColorPicker = [&seen](const QColor &start) { seen = start; return QColor(0, 0, 255); };
    form->btnBackCol->click();
    EXPECT_EQ(seen, QColor(255, 0, 0)); // opens on the colour picked last
    EXPECT_EQ(form->BackCol, (TGLArrayf4{0.0f, 0.0f, 1.0f, 0.0f}));
}

TEST_F(SurfacePlotTest, ScreenshotOfFireWithAxesAndGrid)
{
    open();
    form->cmbPalette->setCurrentIndex(PAL_FIRE);
    form->cmbPaletteChange();
    form->chkGrid->click();
    ASSERT_TRUE(form->chkShowAxes->isChecked());
    // What the X server shows, once the redraw has reached the screen.
    EXPECT_TRUE(form->chkGrid->isChecked());
    form->repaint();
    QTest::qWait(1000);
    const QRect frame = form->frameGeometry();
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                            .toImage();
    const QString folder = oitest::outputDir() + "/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + "/surface-plot-moon.png"));
    EXPECT_GT(nonBackground(form->ReadView()), 0);
}
