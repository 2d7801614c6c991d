// The adjustment panel inside the main window: previews of an opened image,
// the busy state of Apply Permanently and the done handlers.
#include "MainWindowFixture.h"
#include "platform/Messaging.h"
#include "ui/main/ActionList.h"
#include "ui/adjust/AdjustPanel.h"
#include "widgets/OISlider.h"
#include <QAction>
#include <QPushButton>
#include <QTest>

namespace {

struct OpenedWindow
{
    OpenedWindow()
    {
        w.show();
        const QString png = oitest::writeTestPng(dir, QStringLiteral("a.png"), 120, 90);
        w.main->OpenImageFile(png);
        panel = w.main->AdjustPanel();
    }
    TFImageUndo &image() { return *w.main->ImageContainer; }
    QRgb shown(int x, int y) { return image().DisplayBitmap()->pixel(x, y); }
    bool previewsDone(int atLeast)
    {
        return oitest::waitUntil([&] { return done >= atLeast; }, 10000);
    }

    QTemporaryDir dir;
    oitest::ProgramWindows w;
    TAdjustPanel *panel = nullptr;
    int done = 0;
    struct Counter : QObject
    {
        explicit Counter(int *n) : n(n), reg(this) {}
        bool event(QEvent *e) override
        {
            if (e->type() == oi::OIMessageEvent::eventType() &&
                static_cast<oi::OIMessageEvent *>(e)->msg == oi::WM_ADJUST_PREVIEW_DONE)
                ++*n;
            return QObject::event(e);
        }
        int *n;
        oi::MessageReceiverRegistration reg;
    } counter{&done};
};

} // namespace

TEST(MainWindowAdjust, SliderPreviewsAndLeavesTheImage)
{
    OpenedWindow o;
    // Opening resets the panel silently: no preview until a control moves.
    QCoreApplication::processEvents();
    EXPECT_EQ(o.done, 0);
    EXPECT_TRUE(o.panel->trkSaturation->isEnabled());
    const float before = o.image().GetScanLine(40)[3 * 60];
    const QRgb plain = o.shown(60, 40);
    const int seen = o.done;
    o.panel->trkSaturation->setFloatValue(-1.0f); // grey
    ASSERT_TRUE(o.previewsDone(seen + 1));
    const QRgb grey = o.shown(60, 40);
    EXPECT_NE(grey, plain);
    EXPECT_NEAR(qRed(grey), qBlue(grey), 2);
    EXPECT_EQ(o.image().GetScanLine(40)[3 * 60], before);
}

TEST(MainWindowAdjust, ApplyHoldsEverythingUntilDone)
{
    OpenedWindow o;
    TfrmMain &m = *o.w.main;
    o.panel->trkSaturation->setFloatValue(0.6f);
    QAction *open = m.aclActions->Find(QStringLiteral("acnFileOpen"));
    QTest::mouseClick(o.panel->btnApply, Qt::LeftButton);
    // Until the done message is handled (no events processed yet) the
    // window is busy: everything that could touch the image is off.
    ASSERT_TRUE(m.AdjustmentBusy());
    EXPECT_FALSE(m.acnEditPaste->isEnabled());
    EXPECT_FALSE(m.acceptDrops());
    EXPECT_FALSE(o.panel->trkSaturation->isEnabled());
    if (open)
        EXPECT_FALSE(open->isEnabled());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    // The snapshot's undo message, handled while busy, leaves Undo off.
    oi::OIMessageEvent undoHeld(oi::WM_UNDO_STATE_CHANGED, 1, 1);
    QCoreApplication::sendEvent(&m, &undoHeld);
    EXPECT_FALSE(m.acnEditUndo->isEnabled());
    ASSERT_TRUE(oitest::waitUntil([&] { return !m.AdjustmentBusy(); }, 10000));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Status: idle"));
    EXPECT_EQ(o.panel->trkSaturation->FloatValue(), 0.0f);
    EXPECT_TRUE(o.panel->trkSaturation->isEnabled());
    EXPECT_TRUE(m.acnEditUndo->isEnabled());
    EXPECT_TRUE(m.acceptDrops());
    EXPECT_EQ(m.acnEditPaste->isEnabled(), TfrmMain::ClipboardHoldsImage());
    if (open)
        EXPECT_TRUE(open->isEnabled());
}

TEST(MainWindowAdjust, FailedPreviewLogsWithoutABox)
{
    OpenedWindow o;
    oi::BroadcastMessage(oi::WM_ADJUST_PREVIEW_DONE, 0, -1);
    ASSERT_TRUE(o.previewsDone(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(o.w.logTexts().contains(QStringLiteral("ERROR: Could not render the adjustment preview.")));
    EXPECT_TRUE(o.w.boxes.isEmpty());
}
