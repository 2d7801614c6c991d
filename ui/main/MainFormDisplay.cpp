#include "ui/main/MainForm.h"
#include "ui/main/PaintBox.h"
#include <QPainter>

// The pattern of the region frame: 8 x 8, "-" white and "X" black, row by row.
QImage TfrmMain::BuildPenPattern()
{
    static const char kPattern[] = "----XXXX---XXXX---XXXX---XXXX---XXXX----XXX----XXX----XXX----XXX";
    QImage img(8, 8, QImage::Format_Indexed8);
    img.setColorCount(2);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            img.setPixel(x, y, kPattern[y * 8 + x] == 'X' ? 1 : 0);
    return img;
}

// The display bitmap at 100 %, drawn under its lock so a worker writing rows
// never races the paint.
void TfrmMain::PaintDisplay(QPainter &p, const QRect &dirty)
{
    if (!ImageContainer)
        return;
    const oi::Bitmap24Ptr bmp = ImageContainer->DisplayBitmap();
    if (!bmp || bmp->isEmpty())
        return;
    auto lock = bmp->lock();
    const QImage view = bmp->view();
    const QRect r = dirty.intersected(view.rect());
    if (!r.isEmpty())
        p.drawImage(r.topLeft(), view, r);
}

void TfrmMain::ZoomToFit()
{
    FZoomIndex = 6;
    FZoom = 100.0f;
}

void TfrmMain::ShowMetadata() {}

void TfrmMain::UpdateImageInfo() {}

bool TfrmMain::HandleDisplayMessage(const oi::OIMessageEvent &m)
{
    switch (m.msg) {
    case oi::WM_DISPLAY_BITMAP_CREATED:
        UpdateImageInfo();
        return true;
    case oi::WM_REDRAW_DISPLAY:
        pntPaintBox->update();
        return true;
    case oi::WM_SHOW_ORIGINAL:
        return true;
    default:
        return false;
    }
}
