// The main window's view of the image: painting at a zoom, fitting, the
// wheel, the region of interest and panning. The arithmetic lives in
// ViewGeometry; this file wires it to the scroll box and the paint box.
#include "ui/main/MainForm.h"

#include "ui/main/DisplayPainter.h"
#include "ui/main/EventHook.h"
#include "ui/main/PaintBox.h"
#include "ui/main/ViewGeometry.h"

#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

using namespace oi::view;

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

void TfrmMain::InstallDisplayHooks()
{
    pntPaintBox->setMouseTracking(true);
    FDisplayHooks.emplace_back(
        oi::EventHook::install(pntPaintBox, nullptr, [this](QObject *, QEvent *e) { return PaintBoxEvent(e); }));
    FDisplayHooks.emplace_back(oi::EventHook::install(sbxScrollBox->viewport(), nullptr,
                                                      [this](QObject *, QEvent *e) { return ViewportEvent(e); }));
}

ViewState TfrmMain::CurrentView() const
{
    ViewState v;
    if (ImageContainer && ImageContainer->HasPixels()) {
        v.ImageWidth = ImageContainer->Width();
        v.ImageHeight = ImageContainer->Height();
    }
    v.ClientWidth = sbxScrollBox->viewport()->width();
    v.ClientHeight = sbxScrollBox->viewport()->height();
    v.Zoom = FZoom;
    v.HPos = sbxScrollBox->horizontalScrollBar()->value();
    v.VPos = sbxScrollBox->verticalScrollBar()->value();
    v.PaintWidth = pntPaintBox->width();
    v.PaintHeight = pntPaintBox->height();
    return v;
}

// The one place the paint-box size is decided: on a zoom, a resize of the
// viewport or a new image.
void TfrmMain::LayoutPaintBox()
{
    if (!ImageContainer || !ImageContainer->HasPixels())
        return;
    const QSize s = PaintBoxSize(CurrentView());
    if (pntPaintBox->size() != s)
        pntPaintBox->resize(s);
}

int TfrmMain::GetFirstVisibleRow() const { return oi::view::GetFirstVisibleRow(CurrentView()); }

TRect TfrmMain::GetVisibleImageRect() const
{
    const Edges e = oi::view::GetVisibleImageRect(CurrentView());
    return TRect{e.Left, e.Top, e.Right, e.Bottom};
}

TRect TfrmMain::GetImageScreenRect() const
{
    const Edges e = oi::view::GetImageScreenRect(CurrentView());
    return TRect{e.Left, e.Top, e.Right, e.Bottom};
}

void TfrmMain::SetZoom(float Zoom)
{
    const auto change = oi::view::SetZoom(CurrentView(), Zoom);
    if (!change)
        return;
    FZoom = Zoom;
    // Ranges first (the paint box's size), then the positions.
    LayoutPaintBox();
    sbxScrollBox->horizontalScrollBar()->setValue(change->HPos);
    sbxScrollBox->verticalScrollBar()->setValue(change->VPos);
    pntPaintBox->update();
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    QString z = loc.toString(static_cast<double>(FZoom), 'f', 1);
    const QString zeroTail = loc.decimalPoint() + QLatin1Char('0');
    if (z.endsWith(zeroTail))
        z.chop(zeroTail.size());
    lblZoom->setText(QStringLiteral("Zoom: ") + z + QStringLiteral("%"));
    lblZoom->adjustSize();
    lblZoom->move(width() / 2 - lblZoom->width() / 2, lblZoom->y());
}

void TfrmMain::ZoomToFit()
{
    FZoomIndex = ZoomIndex100;
    FZoom = 100.0f;
    if (!ImageContainer || ImageContainer->Width() == 0 || ImageContainer->Height() == 0)
        return;
    // Fit against the viewport without scroll bars: a fitted image has none.
    const QSize client = sbxScrollBox->maximumViewportSize();
    FZoomIndex = FitZoomIndex(ImageContainer->Width(), ImageContainer->Height(), client.width(), client.height());
    SetZoom(ZoomLevels[FZoomIndex]);
}

// One zoom step per wheel notch; at either end the wheel scrolls as usual.
bool TfrmMain::WheelZoom(QWheelEvent *e)
{
    const int d = e->angleDelta().y();
    if (d == 0 || !ImageContainer || !ImageContainer->HasPixels())
        return false;
    const bool out = d < 0;
    if (out ? FZoomIndex < 1 : FZoomIndex > ZoomLevelCount - 2) {
        FWheelDelta = 0;
        return false;
    }
    FWheelDelta += d;
    if (std::abs(FWheelDelta) < 120)
        return true; // part of a notch from a fine-grained wheel
    FWheelDelta = 0;
    FZoomIndex += out ? -1 : 1;
    SetZoom(ZoomLevels[FZoomIndex]);
    return true;
}

void TfrmMain::DrawDisplay(QPainter &p, const oi::Bitmap24Ptr &Bitmap)
{
    if (Bitmap)
        PaintBitmap(p, CurrentView(), *Bitmap);
}

namespace {

// A GDI-style outline: Right and Bottom are the first pixels outside.
void drawOutline(QPainter &p, const Edges &r)
{
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    p.drawRect(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)));
}

} // namespace

void TfrmMain::DrawRubberBand(QPainter &p, const QPoint &A, const QPoint &B)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(Qt::yellow), 1, Qt::DotLine));
    drawOutline(p, RubberBandRect(CurrentView(), A, B));
}

void TfrmMain::DrawRegionOfInterest(QPainter &p, const TRect &Region)
{
    if (FDragging || !ValidROI)
        return;
    const Edges r = RegionFrameRect(CurrentView(), {Region.Left, Region.Top, Region.Right, Region.Bottom});
    // Diagonal black-and-white stripes from the 8 x 8 pattern.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(FPenBMP), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    drawOutline(p, r);
}

void TfrmMain::PaintDisplay(QPainter &p, const QRect &)
{
    if (!ImageContainer || !ImageContainer->HasPixels())
        return;
    if (FShowingOriginal) {
        DrawDisplay(p, ImageContainer->OriginalBitmap());
        return;
    }
    DrawDisplay(p, ImageContainer->DisplayBitmap());
    DrawRegionOfInterest(p, RegionOfInterest);
    if (FDragging)
        DrawRubberBand(p, QPoint(FMX, FMY), QPoint(FOX, FOY));
}

void TfrmMain::PaintBoxMouseDown(Qt::MouseButton Button, const QPoint &P)
{
    if (Button == Qt::LeftButton && IsPointOnImage(CurrentView(), P))
        FDragging = true;
    FMX = P.x();
    FMY = P.y();
    // The drag's end starts at its beginning: a click without a move must
    // not pick up a point from an earlier move.
    FOX = P.x();
    FOY = P.y();
    sbxScrollBox->setFocus(Qt::MouseFocusReason);
}

void TfrmMain::PaintBoxMouseMove(Qt::MouseButtons Buttons, const QPoint &P)
{
    UpdatePixelInfo(P);
    FOX = P.x();
    FOY = P.y();
    if (FDragging)
        pntPaintBox->update(); // the image, then the band to this point
    if (Buttons & Qt::RightButton) {
        // The grabbed point stays under the mouse.
        QScrollBar *h = sbxScrollBox->horizontalScrollBar();
        QScrollBar *v = sbxScrollBox->verticalScrollBar();
        h->setValue(FMX + h->value() - P.x());
        v->setValue(FMY + v->value() - P.y());
        pntPaintBox->update();
    }
}

void TfrmMain::PaintBoxMouseUp()
{
    if (FDragging) {
        FDragging = false;
        FROICoords = TRect{FMX, FMY, FOX, FOY};
        const auto region = RegionFromDrag(CurrentView(), QPoint(FMX, FMY), QPoint(FOX, FOY));
        ValidROI = region.has_value();
        if (region)
            RegionOfInterest = TRect{region->Left, region->Top, region->Right, region->Bottom};
    }
    pntPaintBox->update();
}

bool TfrmMain::PaintBoxEvent(QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *m = static_cast<QMouseEvent *>(e);
        PaintBoxMouseDown(m->button(), m->position().toPoint());
        return false;
    }
    case QEvent::MouseMove: {
        auto *m = static_cast<QMouseEvent *>(e);
        PaintBoxMouseMove(m->buttons(), m->position().toPoint());
        return false;
    }
    case QEvent::MouseButtonRelease:
        PaintBoxMouseUp();
        return false;
    default:
        return false;
    }
}

bool TfrmMain::ViewportEvent(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Wheel:
        return WheelZoom(static_cast<QWheelEvent *>(e));
    case QEvent::Resize:
        LayoutPaintBox();
        pntPaintBox->update();
        return false;
    default:
        return false;
    }
}

bool TfrmMain::HandleDisplayMessage(const oi::OIMessageEvent &m)
{
    switch (m.msg) {
    case oi::WM_DISPLAY_BITMAP_CREATED:
        UpdateImageInfo();
        return true;
    case oi::WM_REDRAW_DISPLAY:
        FShowingOriginal = false;
        pntPaintBox->update();
        return true;
    case oi::WM_SHOW_ORIGINAL:
        FShowingOriginal = true;
        pntPaintBox->update();
        return true;
    default:
        return false;
    }
}
