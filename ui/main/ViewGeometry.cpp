/*
 * Computes where the image lies in the paint box, what part of it is visible, and how points and
 * rectangles map between the two. Each function works only on the values passed in, so the caller
 * must supply a consistent ViewState and apply the results itself. Zoomed sizes and centring
 * offsets are the base; the mapping, selection and drawing functions build on them and so agree
 * about where the image is. SetZoom returns a new paint size and scroll positions, which have to
 * be in the next ViewState before visible parts are asked for.
 */
#include "ui/main/ViewGeometry.h"

#include "platform/Rounding.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace oi::view {

// Must stay ascending, with 100 at ZoomIndex100, because FitZoomIndex walks down from there and
// takes the first step that fits.
const float ZoomLevels[ZoomLevelCount] = {10, 25, 33, 50, 66, 75, 100, 200, 400, 600, 800, 1000, 1200, 1600, 2400};

namespace {

// Whole pixels of a paint-box length, within what a widget can hold.
int limitLength(int64_t v)
{
    // Clamped while still 64 bits wide, so a huge zoomed length cannot wrap when it is narrowed to
    // int.
    return static_cast<int>(std::clamp<int64_t>(v, 0, QWIDGETSIZE_MAX));
}

int positive(int v) { return v > 0 ? v : 0; }

// The image pixel a paint-box coordinate falls in (floor, so the strip just
// left of or above the image is off it at every zoom).
int64_t pixelOf(int coordinate, int offset, double z)
{
    // With offset 100 and z = 2, coordinate 99 gives -0.5 and floors to pixel -1. Truncation would
    // give 0 and count the point as on the image.
    const double v = std::floor((coordinate - positive(offset)) / z);
    // Limited before the cast, since converting a double beyond the integer's range is undefined.
    return static_cast<int64_t>(std::clamp(v, -1.0e15, 1.0e15));
}

} // namespace

int ZoomedLength(int Length, double Zoom)
{
    return limitLength(oi::roundHalfEven(static_cast<double>(Length) * (Zoom / 100.0)));
}

int ZoomedWidth(const ViewState &V) { return ZoomedLength(V.ImageWidth, V.Zoom); }
int ZoomedHeight(const ViewState &V) { return ZoomedLength(V.ImageHeight, V.Zoom); }
int OffsetX(const ViewState &V) { return positive((V.ClientWidth - ZoomedWidth(V)) / 2); }
int OffsetY(const ViewState &V) { return positive((V.ClientHeight - ZoomedHeight(V)) / 2); }

QSize PaintBoxSize(const ViewState &V)
{
    int w = ZoomedWidth(V);
    int h = ZoomedHeight(V);
    // Where the image is narrower than the viewport the box spans the
    // viewport less one pixel, so no scroll bar appears in that direction.
    if (w < V.ClientWidth)
        w = V.ClientWidth - 1;
    if (h < V.ClientHeight)
        h = V.ClientHeight - 1;
    return QSize(std::max(w, 1), std::max(h, 1));
}

int ClampScroll(int Pos, int Paint, int Client)
{
    // When the paint box is smaller than the viewport the upper limit becomes 0; std::clamp
    // requires that it is not below the lower one.
    return std::clamp(Pos, 0, std::max(0, Paint - Client));
}

std::optional<ZoomChange> SetZoom(const ViewState &V, float Zoom)
{
    // Written as a negated range so that NaN, which fails every comparison, is rejected too.
    if (!(Zoom >= 10.0f && Zoom <= 3200.0f))
        return std::nullopt;
    const double z = V.Factor();
    double cy = (V.VPos + V.ClientHeight / 2.0) / z;
    double cx = (V.HPos + V.ClientWidth / 2.0) / z;
    // At scroll position 0 the middle of the image becomes the anchor in that direction, in place
    // of the viewport's centre.
    if (V.VPos <= 0)
        cy = V.ImageHeight / 2;
    if (V.HPos <= 0)
        cx = V.ImageWidth / 2;

    ViewState next = V;
    next.Zoom = Zoom;
    ZoomChange c;
    c.Zoom = Zoom;
    // Taken from the new zoom, because the scroll limits below depend on the new size.
    c.Paint = PaintBoxSize(next);
    const double nz = static_cast<double>(Zoom) / 100.0;
    // Example: image height 1000, viewport 400, VPos 300 at 100 % puts the centre at row 500. At
    // 200 % that is 1000 - 200 = 800, within the limit of 2000 - 400 = 1600.
    const int vpos = oi::roundHalfEven32(cy * nz) - V.ClientHeight / 2;
    const int hpos = oi::roundHalfEven32(cx * nz) - V.ClientWidth / 2;
    c.VPos = ClampScroll(vpos, c.Paint.height(), V.ClientHeight);
    c.HPos = ClampScroll(hpos, c.Paint.width(), V.ClientWidth);
    return c;
}

int FitZoomIndex(int ImageWidth, int ImageHeight, int ClientWidth, int ClientHeight)
{
    if (ImageWidth <= 0 || ImageHeight <= 0)
        return ZoomIndex100;
    // A 3000 x 2000 image in a 1200 x 900 viewport fails at 100, 75, 66 and 50 %, then fits at 33
    // % as 990 x 660, which is index 2. If no step fits, the smallest is used.
    for (int i = ZoomIndex100; i >= 0; --i) {
        if (ZoomedLength(ImageWidth, ZoomLevels[i]) <= ClientWidth
            && ZoomedLength(ImageHeight, ZoomLevels[i]) <= ClientHeight)
            return i;
    }
    return 0;
}

Edges GetVisibleRect(const ViewState &V)
{
    Edges r;
    r.Left = V.HPos;
    r.Top = V.VPos;
    // PaintWidth and PaintHeight are read from the snapshot, not derived from Zoom, so they must
    // already belong to the current zoom.
    r.Right = std::min(V.HPos + V.ClientWidth, V.PaintWidth - 1);
    r.Bottom = std::min(V.VPos + V.ClientHeight, V.PaintHeight - 1);
    return r;
}

Edges GetVisibleImageRect(const ViewState &V)
{
    const Edges s = GetVisibleRect(V);
    const double z = V.Factor();
    return {oi::roundHalfEven32(s.Left / z), oi::roundHalfEven32(s.Top / z), oi::roundHalfEven32(s.Right / z),
            oi::roundHalfEven32(s.Bottom / z)};
}

int GetFirstVisibleRow(const ViewState &V)
{
    const int row = oi::roundHalfEven32(V.VPos / V.Factor());
    return std::clamp(row, 0, std::max(0, V.ImageHeight - 1));
}

// Points off the image go to the nearest edge pixel, so a drag may end outside it; ImagePixelAt
// rejects such points instead.
QPoint ScreenToImage(const ViewState &V, QPoint P)
{
    const double z = V.Factor();
    const int64_t x = pixelOf(P.x(), OffsetX(V), z);
    const int64_t y = pixelOf(P.y(), OffsetY(V), z);
    return QPoint(static_cast<int>(std::clamp<int64_t>(x, 0, std::max(0, V.ImageWidth - 1))),
                  static_cast<int>(std::clamp<int64_t>(y, 0, std::max(0, V.ImageHeight - 1))));
}

std::optional<QPoint> ImagePixelAt(const ViewState &V, QPoint P)
{
    const double z = V.Factor();
    const int64_t x = pixelOf(P.x(), OffsetX(V), z);
    const int64_t y = pixelOf(P.y(), OffsetY(V), z);
    if (x < 0 || y < 0 || x >= V.ImageWidth || y >= V.ImageHeight)
        return std::nullopt;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

bool IsPointOnImage(const ViewState &V, QPoint P) { return ImagePixelAt(V, P).has_value(); }

Edges GetImageScreenRect(const ViewState &V)
{
    const int l = OffsetX(V);
    const int t = OffsetY(V);
    return {l, t, l + ZoomedWidth(V), t + ZoomedHeight(V)};
}

Edges OrderedRect(const Edges &R)
{
    return {std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
            std::max(R.Top, R.Bottom)};
}

namespace {

// Rectangles that do not overlap come back with crossed edges, so a caller that needs an area must
// test for it.
Edges clipTo(const Edges &R, const Edges &Bounds)
{
    return {std::max(R.Left, Bounds.Left), std::max(R.Top, Bounds.Top), std::min(R.Right, Bounds.Right),
            std::min(R.Bottom, Bounds.Bottom)};
}

} // namespace

Edges SnapRectToPixelGrid(const ViewState &V, const Edges &R)
{
    // The grid step is the whole number of screen pixels per image pixel, and at least 1 so that
    // the remainders below never divide by zero.
    const int s = std::max(1, static_cast<int>(std::clamp(V.Factor(), 0.0, 1.0e6)));
    Edges r = R;
    r.Left -= r.Left % s;
    r.Top -= r.Top % s;
    // Right and Bottom go to the next grid line beyond them: with s = 16, 35 and 32 both become
    // 48, while a Left of 35 becomes 32. The final clip removes what this adds past the image.
    r.Right = (s + r.Right) - (s + r.Right) % s;
    r.Bottom = (s + r.Bottom) - (s + r.Bottom) % s;
    return clipTo(r, GetImageScreenRect(V));
}

Edges RubberBandRect(const ViewState &V, QPoint A, QPoint B)
{
    // Ordered before clipping, because clipTo takes Left and Top as the smaller edges; a drag up
    // or to the left would otherwise be clipped on the wrong sides.
    const Edges r = clipTo(OrderedRect({A.x(), A.y(), B.x(), B.y()}), GetImageScreenRect(V));
    return SnapRectToPixelGrid(V, r);
}

Edges RegionFrameRect(const ViewState &V, const Edges &Region)
{
    const Edges o = OrderedRect(Region);
    const double z = V.Factor();
    const int ox = OffsetX(V);
    const int oy = OffsetY(V);
    Edges r{ox + oi::roundHalfEven32(o.Left * z), oy + oi::roundHalfEven32(o.Top * z),
            ox + oi::roundHalfEven32(o.Right * z), oy + oi::roundHalfEven32(o.Bottom * z)};
    r = clipTo(r, GetImageScreenRect(V));
    return SnapRectToPixelGrid(V, r);
}

std::optional<Edges> RegionFromDrag(const ViewState &V, QPoint Start, QPoint End)
{
    if (Start == End)
        return std::nullopt;
    const QPoint a = ScreenToImage(V, Start);
    const QPoint b = ScreenToImage(V, End);
    // Corners are clamped to the last column and row, while Crop and Copy
    // take Right and Bottom as exclusive: a region dragged past the edge
    // stops one pixel short of it.
    const Edges r = OrderedRect({a.x(), a.y(), b.x(), b.y()});
    // A region without area would reach Crop and Copy as an empty rectangle.
    if (r.Left == r.Right || r.Top == r.Bottom)
        return std::nullopt;
    return r;
}

std::optional<DrawPlan> PlanDraw(const ViewState &V, int BitmapWidth, int BitmapHeight)
{
    if (BitmapWidth <= 0 || BitmapHeight <= 0)
        return std::nullopt;
    const int zw = ZoomedWidth(V);
    const int zh = ZoomedHeight(V);
    DrawPlan plan;
    QRect target(0, 0, zw, zh);
    bool fits = false;
    // Only a direction with room to spare is centred; the other keeps its origin at 0 and is drawn
    // at full zoomed length.
    if (zw < V.ClientWidth) {
        target.moveLeft(OffsetX(V));
        fits = true;
    }
    if (zh < V.ClientHeight) {
        target.moveTop(OffsetY(V));
        fits = true;
    }
    if (fits) {
        // Small in at least one direction: the whole bitmap, smoothed.
        plan.Source = QRect(0, 0, BitmapWidth, BitmapHeight);
        plan.Target = target;
        plan.Smooth = true;
        return plan;
    }
    // Larger than the viewport both ways: only the visible part and a
    // one-pixel margin, clipped to the bitmap, without smoothing.
    Edges s = GetVisibleImageRect(V);
    // The visible edges were rounded to nearest and can miss a pixel that is partly in view. At z
    // = 4 and HPos 3, 0.75 rounds to 1 although pixel 0 still shows; the margin brings it back.
    s = {s.Left - 1, s.Top - 1, s.Right + 1, s.Bottom + 1};
    s = clipTo(s, {0, 0, BitmapWidth, BitmapHeight});
    if (s.Right <= s.Left || s.Bottom <= s.Top)
        return std::nullopt;
    const double z = V.Factor();
    // The target is computed from the whole-pixel source edges, not from the viewport, so the
    // image stays in place while scrolling. It may reach a little beyond the visible part.
    const int l = oi::roundHalfEven32(s.Left * z);
    const int t = oi::roundHalfEven32(s.Top * z);
    const int r = oi::roundHalfEven32(s.Right * z);
    const int b = oi::roundHalfEven32(s.Bottom * z);
    plan.Source = QRect(s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top);
    plan.Target = QRect(l, t, r - l, b - t);
    plan.Smooth = false;
    return plan;
}

} // namespace oi::view
