#include "core/Logging.h"
#include "ui/adjust/AdjustPanel.h"
#include "ui/adjust/ProcessingThread.h"
#include "ui/main/ActionList.h"
#include "ui/main/CollapsiblePanel.h"
#include "ui/main/Enabler.h"
#include "ui/main/MainForm.h"
#include "ui/main/PaintBox.h"
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

namespace {

// Commands that would replace the image although they need none to start.
const char *const kReplacingActions[] = {"acnFileOpen",           "acnEditPaste",         "acnProcessRGBCombine",
                                         "acnProcessLRGBCombine", "acnProcessHDRCombine", "acnEditUndo",
                                         "acnEditClearUndo"};

} // namespace

void TfrmMain::CreateAdjustmentWorker()
{
    // Created suspended: the thread starts with the first preview.
    FProcessingThread = new TProcessingThread();
    FAdjustPanel = new TAdjustPanel(TAdjustPanel::TBodies{cpnApply->body(), cpnLevels->body(), cpnBriConExp->body(),
                                                          pnlColor->body(), pnlTone->body(), pnlContrast->body()},
                                    FProcessingThread, ImageContainer, this);
    FAdjustPanel->FlushPaint = [this] {
        // A repaint still pending would otherwise show rows of two renderings.
        if (pntPaintBox->isVisible())
            pntPaintBox->repaint();
    };
    FAdjustPanel->SetImageActionsEnabled = [this](bool enabled) {
        if (enabled)
            EnableImageActions(aclActions, pnlMasterAdjustments);
        else
            DisableImageActions(aclActions, pnlMasterAdjustments);
    };
    FAdjustPanel->RebuildDisplay = [this] {
        if (ImageContainer->HasPixels())
            ImageContainer->CreateDisplayBitmap();
        if (oi::Bitmap24Ptr bmp = ImageContainer->DisplayBitmap())
            FProcessingThread->SetBitmaps(bmp, ImageContainer->OriginalBitmap());
        pntPaintBox->update();
    };
    FAdjustPanel->SetStatusText = [this](const QString &text) { SetStatusText(text); };
    FAdjustPanel->BusyChanged = [this](bool busy) { AdjustmentBusyChanged(busy); };
    cpgAdjustment->installEventFilter(this);
    sbxScrollBox->viewport()->installEventFilter(this);
}

bool TfrmMain::AdjustmentBusy() const
{
    return FAdjustPanel && FAdjustPanel->Busy();
}

// From "Apply Permanently" until its done message the worker owns the image:
// nothing may replace, change or read it, so every command that could is off.
void TfrmMain::AdjustmentBusyChanged(bool busy)
{
    if (busy)
        DisableImageActions(aclActions, pnlMasterAdjustments);
    for (const char *name : kReplacingActions)
        if (QAction *a = aclActions->Find(QLatin1String(name)))
            a->setEnabled(!busy);
    if (mnuFileRecentFiles)
        mnuFileRecentFiles->setEnabled(!busy);
    setAcceptDrops(!busy);
    if (!busy) {
        // Tools whose dialog is missing stay off.
        ApplyToolAvailability();
        acnEditPaste->setEnabled(ClipboardHoldsImage());
        const bool undo = ImageContainer->CanUndo();
        acnEditUndo->setEnabled(undo);
        acnEditClearUndo->setEnabled(undo);
    }
}

void TfrmMain::StopAdjustmentWorker(int timeoutMs)
{
    if (!FProcessingThread)
        return;
    const bool ended = FProcessingThread->Shutdown(timeoutMs);
    if (ended && timeoutMs < 0) {
        // The window is going: the panel must not reach the worker any more.
        FAdjustPanel->DetachWorker();
        delete FProcessingThread;
        FProcessingThread = nullptr;
    }
}

void TfrmMain::WaitForAdjustmentWorker()
{
    if (FProcessingThread)
        FProcessingThread->WaitIdle(-1);
}

void TfrmMain::ResetAllAdjustments()
{
    FAdjustPanel->ResetAllAdjustments();
}

void TfrmMain::UpdatePreview()
{
    FAdjustPanel->UpdatePreview();
}

void TfrmMain::UpdateHistogramChart()
{
    FAdjustPanel->UpdateHistogramChart();
}

// The column keeps its designed width, plus a scroll bar's when the panels
// need one.
void TfrmMain::cpgAdjustmentResize()
{
    int w = 289;
    if (cpgAdjustment->verticalScrollBar()->isVisible())
        w += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (pnlMasterAdjustments->width() != w)
        pnlMasterAdjustments->setFixedWidth(w);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cpgAdjustment && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        cpgAdjustmentResize();
    else if (watched == sbxScrollBox->viewport() && event->type() == QEvent::MouseButtonPress)
        sbxScrollBox->setFocus(); // sbxScrollBoxClick
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::HandleAdjustmentMessage(const oi::OIMessageEvent &m)
{
    switch (m.msg) {
    case oi::WM_ADJUST_APPLY_DONE:
        // Rebuilds the display, restores the cursor, shows "Status: idle",
        // resets the panel (or restores the image after a failure) and
        // starts the fresh preview.
        FAdjustPanel->AdjustmentsApplied(m.lParam != -1);
        return true;
    case oi::WM_ADJUST_PREVIEW_DONE:
        if (m.lParam == -1)
            FAdjustPanel->PreviewFailed();
        pntPaintBox->update();
        return true;
    default:
        return false;
    }
}
