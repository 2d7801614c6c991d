// Stand-ins until the display code lands.
#include "ui/main/MainForm.h"
#include "ui/adjust/ProcessingThread.h"
#include "ui/main/PaintBox.h"
#include "ui/main/ViewGeometry.h"
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

void TfrmMain::SetZoom(float Zoom)
{
    if (Zoom < 10.0f || Zoom > 3200.0f)
        return;
    FZoom = Zoom;
    if (oi::Bitmap24Ptr bmp = ImageContainer->DisplayBitmap())
        pntPaintBox->resize(oi::view::ZoomedLength(bmp->width(), Zoom),
                            oi::view::ZoomedLength(bmp->height(), Zoom));
}

int TfrmMain::GetFirstVisibleRow() const
{
    const int h = ImageContainer->Height();
    if (h <= 0)
        return 0;
    const int row = int(std::nearbyint(sbxScrollBox->verticalScrollBar()->value() / (FZoom / 100.0)));
    return std::clamp(row, 0, h - 1);
}

void TfrmMain::PointWorkerAtBitmaps()
{
    if (FProcessingThread)
        FProcessingThread->SetBitmaps(ImageContainer->DisplayBitmap(), ImageContainer->OriginalBitmap());
}
