// File > Print... and the surface plot command of the main window.
#include "MainWindowFixture.h"
#include "widgets/NumEdit.h"
#include "ui/dialogs/PrintForm.h"
#include "ui/main/ActionList.h"
#include "ui/plot/ThreeDPlotForm.h"
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

using oitest::ProgramWindows;

namespace {
// Runs check on the modal dialog that action opens, then closes it.
template <typename Dialog>
bool withModal(QAction *action, const std::function<void(Dialog *)> &check)
{
    bool seen = false;
    // Queued before trigger(), because trigger() does not return while the modal dialog is open;
    // the dialog's own event loop is what runs this lambda.
    QTimer::singleShot(0, [&] {
        oitest::CloseModalOnFailure closeOnFailure;
        auto *dlg = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        // With no modal dialog, or one of another type, the cast gives null and seen stays false,
        // so the caller's check of the return value fails.
        if (dlg) {
            seen = true;
            check(dlg);
            // A failed ASSERT in check returns only from check, so the dialog is still closed here
            // and trigger() can return.
            dlg->reject();
        }
    });
    action->trigger();
    return seen;
}
} // namespace

TEST(MainWindowPrint, PrintOpensTheDialogOnACopyOfTheAdjustedView)
{
    QTemporaryDir dir;
    ProgramWindows w;
    w.show();
    EXPECT_FALSE(w.main->acnFilePrint->isEnabled());
    EXPECT_EQ(w.main->acnFilePrint->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_TRUE(w.main->mnuFile->actions().contains(w.main->acnFilePrint));
    w.main->OpenImageFile(oitest::writeTestPng(dir, QStringLiteral("p.png"), 40, 30));
    ASSERT_TRUE(w.main->acnFilePrint->isEnabled());

    // Fetched before the dialog opens, so that the dialog's bitmap can be compared with it both by
    // address and by pixel.
    const oi::Bitmap24Ptr shown = w.main->ImageContainer->DisplayBitmap();
    w.main->setGeometry(0, 0, 420, 320); // off the screen's middle
    const bool opened = withModal<TfrmPrint>(w.main->acnFilePrint, [&](TfrmPrint *dlg) {
        ASSERT_TRUE(dlg->Bmp);
        EXPECT_NE(dlg->Bmp.get(), shown.get()); // its own copy
        EXPECT_EQ(dlg->Bmp->width(), 40);
        EXPECT_EQ(dlg->Bmp->height(), 30);
        EXPECT_EQ(dlg->Bmp->pixel(7, 5), shown->pixel(7, 5));
        EXPECT_EQ(dlg->windowTitle(), "Print");
        EXPECT_EQ(dlg->edtScale->text(), "100");
        // QIcon has no equality operator; equal cache keys show that both icons share the same
        // data.
        EXPECT_EQ(dlg->btnPrint->icon().cacheKey(), w.main->acnFilePrint->icon().cacheKey());
        // Centred on the screen rather than over the window.
        const QPoint screenMiddle = QGuiApplication::primaryScreen()->availableGeometry().center();
        // manhattanLength() adds the horizontal and vertical distances, so 4 allows, for example,
        // 2 pixels of rounding each way.
        EXPECT_LE((dlg->frameGeometry().center() - screenMiddle).manhattanLength(), 4);
    });
    EXPECT_TRUE(opened);
}

TEST(MainWindowPrint, SurfacePlotIsInTheListOnly)
{
    QTemporaryDir dir;
    ProgramWindows w;
    w.show();
    QAction *a = w.main->acnImageSurfacePlot;
    ASSERT_TRUE(a);
    EXPECT_EQ(a, w.main->aclActions->Find("acnImageSurfacePlot"));
    // Tag 1 marks an action that is switched on with an image, which is why it is enabled after
    // the open below.
    EXPECT_EQ(TActionList::Tag(a), 1);
    EXPECT_TRUE(a->shortcut().isEmpty());
    for (QMenu *m : w.main->findChildren<QMenu *>())
        EXPECT_FALSE(m->actions().contains(a));
    w.main->OpenImageFile(oitest::writeTestPng(dir, QStringLiteral("s.png"), 40, 30));
    ASSERT_TRUE(a->isEnabled());
    w.main->ValidROI = true;
    w.main->RegionOfInterest = {5, 4, 30, 20};
    const bool opened = withModal<TfrmThreeDPlot>(a, [](TfrmThreeDPlot *dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Surface Plot");
        EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
        if (dlg->GLReady()) {
            // The region's edges are left 5, top 4, right 30 and bottom 20, so the surface is 30 -
            // 5 = 25 by 20 - 4 = 16 points, not the whole 40 by 30 image. The sizes are compared
            // only where OpenGL came up.
            EXPECT_EQ(dlg->SurfWidth, 25);
            EXPECT_EQ(dlg->SurfHeight, 16);
        }
    });
    EXPECT_TRUE(opened);
}
