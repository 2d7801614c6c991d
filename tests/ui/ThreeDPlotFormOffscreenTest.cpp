// The surface plot window where OpenGL may be missing (the offscreen
// platform): it opens, stays usable and never reports a broken view as fine.
#include "common/TestSupport.h"
#include "ui/plot/ThreeDPlotForm.h"

#include <QTemporaryDir>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
class NoImage : public TPlotImageSource
{
public:
    bool ValidROI() const override { return false; }
    TRect RegionOfInterest() const override { return {}; }
    TFImage *ImageContainer() const override { return nullptr; }
};
} // namespace

TEST(ThreeDPlotWindow, OpensWithOrWithoutOpenGL)
{
    oitest::LogCapture log;
    NoImage source;
    TfrmThreeDPlot form(&source);
    form.show();
    QTest::qWait(100);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "Surface Plot");
    EXPECT_EQ(form.btnSave->toolTip(), "Save");
    EXPECT_EQ(form.btnCopy->statusTip(), "Copy 3D image to the clipboard");
    // The client area is 743 x 534; the view is what the tool bar and the
    // 199-pixel panel leave of it.
    EXPECT_EQ(form.size(), QSize(743, 534));
    EXPECT_EQ(form.PageControl1->width(), 199);
    const QWidget *view = form.findChild<QWidget *>("GLView");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(0, form.ToolBar1->height(), 743 - 199, 534 - form.ToolBar1->height()));
    if (!form.GLReady()) {
        // One error line, no box; copying an empty view does nothing.
        int errors = 0;
        for (const QString &l : log.lines())
            errors += l.startsWith("ERROR: ") ? 1 : 0;
        EXPECT_EQ(errors, 1);
        EXPECT_TRUE(log.boxes().isEmpty());
        form.btnCopy->click();
        QTemporaryDir dir;
        EXPECT_FALSE(form.SaveViewAs(dir.filePath("x.bmp")));
        EXPECT_EQ(log.boxes().size(), 1);
    }
    EXPECT_EQ(form.SurfWidth, 0);
    form.close();
}
