#include "ui/main/MainForm.h"
#include "ui/main/PaintBox.h"

void TfrmMain::CreateAdjustmentWorker() {}

void TfrmMain::StopAdjustmentWorker(int timeoutMs)
{
    if (!FProcessingThread)
        return;
}

void TfrmMain::WaitForAdjustmentWorker() {}

void TfrmMain::ResetAllAdjustments() {}

void TfrmMain::UpdatePreview() {}

bool TfrmMain::HandleAdjustmentMessage(const oi::OIMessageEvent &m)
{
    switch (m.msg) {
    case oi::WM_ADJUST_APPLY_DONE:
        if (ImageContainer->HasPixels())
            ImageContainer->CreateDisplayBitmap();
        SetStatusText(QStringLiteral("Status: idle"));
        ResetAllAdjustments();
        UpdatePreview();
        return true;
    case oi::WM_ADJUST_PREVIEW_DONE:
        pntPaintBox->update();
        return true;
    default:
        return false;
    }
}
