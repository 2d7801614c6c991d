#include "CommandTestSupport.h"
#include "platform/Messaging.h"
#include "ui/adjust/AdjustPanel.h"
#include "widgets/OISlider.h"
#include "ui/main/ActionList.h"
#include <QPushButton>
#include <QTest>
#include "ui/main/PaintBox.h"
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

using namespace oitest;

namespace {

// The five shapes of tool launch, each with one representative tool.
struct Shape
{
    const char *Name;
    TToolId Id;
};
const Shape kShapes[] = {
    {"in-place", TToolId::ColorBalance},     {"own-preview", TToolId::SuperContrast},
    {"denoise", TToolId::DCTDenoise},        {"combination", TToolId::RGBCombine},
    {"resize", TToolId::Resize},
};

// What the fake does to the image: the tools write pixels in place, resize
// resamples, a combination builds a new 5 x 3 image.
void fakeWork(TfrmMain &m, TToolId id)
{
    TFImageUndo &img = *m.ImageContainer;
    if (id == TToolId::Resize) {
        ASSERT_EQ(img.Resample(6, 4), 0);
        return;
    }
    if (id == TToolId::RGBCombine || id == TToolId::LRGBCombine) {
        ASSERT_TRUE(frmMain->ImageContainer->NewImage(5, 3));
    }
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            img.SetPixelRGB96(x, y, TRGB96Pixel{0.25f, 0.5f, 0.75f});
    // A tool's worker reports progress while the dialog is open.
    m.SetStatusText(QStringLiteral("Working: 50% done"));
}

} // namespace

TEST(ToolCommands, EveryShapeKeepsOrRestoresTheImage)
{
    for (const FakeEnd end : {FakeEnd::Accept, FakeEnd::Reject, FakeEnd::Throw}) {
        for (const Shape &shape : kShapes) {
            SCOPED_TRACE(std::string(shape.Name) + " end " + std::to_string(int(end)));
            OpenedWindow w;
            TfrmMain &m = *w.main;
            FakeCall call;
            bool undoHeldInDialog = false, workerIdleInDialog = false;
            m.SetToolDialogs(fakeDialogs(end, call, [&](TToolId id) {
                undoHeldInDialog = m.ImageContainer->CanUndo();
                workerIdleInDialog = m.AdjustmentWorkerIdle();
                fakeWork(m, id);
            }));
            const std::vector<float> before = pixels(*m.ImageContainer);
            const TToolCommand *tool = FindToolCommand(shape.Id);
            ASSERT_NE(tool, nullptr);
            QAction *a = m.ToolAction(shape.Id);
            ASSERT_NE(a, nullptr);
            ASSERT_TRUE(a->isEnabled());
            LogCapture log;

            a->trigger();
            QCoreApplication::processEvents();

            EXPECT_EQ(call.Count, 1);
            EXPECT_EQ(call.Id, shape.Id);
            EXPECT_EQ(call.Owner, &m);
            EXPECT_TRUE(workerIdleInDialog);
            const bool combination = tool->Kind == TToolKind::Combination;
            EXPECT_EQ(undoHeldInDialog, !combination);
            EXPECT_EQ(call.Setup.ImageContainer, m.ImageContainer);
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);

            const QStringList lines = log.lines();
            const QString success = QString::fromUtf8(tool->SuccessLine);
            if (end == FakeEnd::Accept) {
                EXPECT_TRUE(lines.contains(success)) << lines.join(QLatin1Char('|')).toStdString();
                EXPECT_EQ(m.ImageContainer->CanUndo(), !combination);
                EXPECT_EQ(m.acnEditUndo->isEnabled(), !combination);
                EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Status: idle"));
                if (shape.Id == TToolId::Resize) {
                    EXPECT_EQ(m.ImageContainer->Width(), 6);
                    EXPECT_EQ(m.ImageContainer->Height(), 4);
                } else {
                    if (combination) {
                        EXPECT_EQ(m.ImageContainer->Width(), 5);
                        EXPECT_EQ(m.lblFileName->text(), QStringLiteral("Untitled"));
                        EXPECT_TRUE(m.CurrentFileName.isEmpty());
                    }
                    const TRGB96Pixel p = m.ImageContainer->GetPixelRGB96(1, 1);
                    EXPECT_EQ(p.Red, 0.25f);
                    EXPECT_EQ(p.Blue, 0.75f);
                }
                // The display was rebuilt from the new image.
                ASSERT_TRUE(m.ImageContainer->OriginalBitmap());
                EXPECT_EQ(m.ImageContainer->OriginalBitmap()->width(), m.ImageContainer->Width());
            } else {
                EXPECT_FALSE(lines.contains(success));
                if (!combination) {
                    EXPECT_EQ(pixels(*m.ImageContainer), before);
                    EXPECT_EQ(m.ImageContainer->Width(), 12);
                }
                EXPECT_FALSE(m.ImageContainer->CanUndo());
                EXPECT_FALSE(m.acnEditUndo->isEnabled());
                // A cancelled denoise leaves the status alone; a failure never does.
                const bool denoiseCancel = shape.Id == TToolId::DCTDenoise && end == FakeEnd::Reject;
                EXPECT_EQ(m.lblStatus->text(),
                          denoiseCancel ? QStringLiteral("Working: 50% done") : QStringLiteral("Status: idle"));
                if (end == FakeEnd::Throw)
                    EXPECT_TRUE(lines.contains(QStringLiteral("ERROR: fake tool failure")))
                        << lines.join(QLatin1Char('|')).toStdString();
            }
        }
    }
}

TEST(ToolCommands, StartRowOnlyForInPlaceToolsExceptMicroContrast)
{
    OpenedWindow w(40, 3000);
    TfrmMain &m = *w.main;
    m.ZoomToIndex(6);
    QCoreApplication::processEvents();
    m.sbxScrollBox->verticalScrollBar()->setValue(120);
    QCoreApplication::processEvents();
    FakeCall call;
    m.SetToolDialogs(fakeDialogs(FakeEnd::Reject, call));
    for (const TToolCommand &t : ToolCommands()) {
        SCOPED_TRACE(t.ActionName);
        if (t.Kind == TToolKind::Combination)
            continue;
        m.ToolAction(t.Id)->trigger();
        ASSERT_EQ(call.Id, t.Id);
        if (t.Kind == TToolKind::InPlace) {
            ASSERT_TRUE(call.Setup.PreviewStartRow.has_value());
            EXPECT_EQ(*call.Setup.PreviewStartRow, m.GetFirstVisibleRow());
        } else {
            EXPECT_FALSE(call.Setup.PreviewStartRow.has_value());
        }
    }
    EXPECT_GT(m.GetFirstVisibleRow(), 0);
    EXPECT_EQ(FindToolCommand(TToolId::Microcontrast)->Kind, TToolKind::InPlaceTop);
}

TEST(ToolCommands, SuccessLinesResetsAndCursors)
{
    OpenedWindow w;
    TfrmMain &m = *w.main;
    FakeCall call;
    // The two tools that leave their cursor set get it reset; the others'
    // cursors are their own business (none here).
    m.SetToolDialogs(fakeDialogs(FakeEnd::Accept, call, [](TToolId id) {
        if (id == TToolId::SDDeconvolution || id == TToolId::MultiScaleToneMap)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }));
    for (const TToolCommand &t : ToolCommands()) {
        SCOPED_TRACE(t.ActionName);
        LogCapture log;
        m.ToolAction(t.Id)->trigger();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(log.lines().contains(QString::fromUtf8(t.SuccessLine)));
    }
    // The table against the command list: who resets the adjustments and
    // the cursor, and a few exact lines.
    const std::set<TToolId> resets = {TToolId::SuperContrast, TToolId::ShadowHighlight, TToolId::ToneMap};
    const std::set<TToolId> cursors = {TToolId::SDDeconvolution, TToolId::MultiScaleToneMap};
    for (const TToolCommand &t : ToolCommands()) {
        EXPECT_EQ(t.ResetAdjustments, resets.count(t.Id) == 1) << t.ActionName;
        EXPECT_EQ(t.ResetCursor, cursors.count(t.Id) == 1) << t.ActionName;
    }
    EXPECT_STREQ(FindToolCommand(TToolId::LensCorrection)->SuccessLine, "Lens Correction completed successfully.");
    EXPECT_STREQ(FindToolCommand(TToolId::MeanMedianFilter)->SuccessLine,
                 "Mean / Median Filter completed successfully.");
    EXPECT_STREQ(FindToolCommand(TToolId::RemoveFocusBlur)->SuccessLine,
                 "Remove Focus Blur Deconvolution completed successfully.");
    EXPECT_EQ(ToolCommands().size(), 26u);
}

TEST(ToolCommands, ALateProgressMessageNeverOutlivesTheTool)
{
    // A worker may post its progress just before Cancel stops it; the message
    // is still queued when the dialog has gone. It must not leave "Working"
    // in the status bar after the tool has ended, whichever way it ended.
    for (const FakeEnd end : {FakeEnd::Accept, FakeEnd::Reject, FakeEnd::Throw}) {
        SCOPED_TRACE(int(end));
        OpenedWindow w;
        TfrmMain &m = *w.main;
        FakeCall call;
        m.SetToolDialogs(fakeDialogs(end, call, [](TToolId) {
            oi::BroadcastMessage(oi::WM_WORK_PROGRESS, 62, 0);
        }));
        m.ToolAction(TToolId::MeanMedianFilter)->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(call.Count, 1);
        EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Status: idle"));
    }
}

TEST(ToolCommands, ApplyPermanentlyHoldsTheToolsUntilDone)
{
    for (const bool withDialogs : {true, false}) {
        OpenedWindow w(120, 90);
        TfrmMain &m = *w.main;
        FakeCall call;
        // Without dialogs: none at all, whatever this build's factory has.
        m.SetToolDialogs(withDialogs ? fakeDialogs(FakeEnd::Reject, call) : ToolDialogSet{});
        TAdjustPanel *panel = m.AdjustPanel();
        ASSERT_NE(panel, nullptr);
        panel->trkSaturation->setFloatValue(0.6f);
        QTest::mouseClick(panel->btnApply, Qt::LeftButton);
        ASSERT_TRUE(m.AdjustmentBusy());
        for (const TToolCommand &t : ToolCommands())
            EXPECT_FALSE(m.ToolAction(t.Id)->isEnabled()) << t.ActionName;
        EXPECT_FALSE(m.acnImageRotate->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !m.AdjustmentBusy(); }, 10000));
        for (const TToolCommand &t : ToolCommands())
            EXPECT_EQ(m.ToolAction(t.Id)->isEnabled(), withDialogs) << t.ActionName;
        EXPECT_TRUE(m.acnImageRotate->isEnabled());
    }
}
