#pragma once
// Geometry of the image view: zoom steps, centring, the paint-box size, the
// visible part, mapping between paint-box and image pixels, and the region of
// interest. Pure arithmetic over a snapshot of the view, so every rule can be
// checked without a window.
//
// Paint-box coordinates are the pixels of the (possibly larger than the
// viewport) paint box inside the scroll box; image coordinates are pixels of
// the image. The zoom is in percent; z = zoom / 100.
#include <QRect>
#include <cstdint>
#include <optional>

namespace oi::view {

constexpr int ZoomLevelCount = 15;
extern const float ZoomLevels[ZoomLevelCount];
constexpr int ZoomIndex100 = 6;

// A rectangle as four edges, Right and Bottom being edge values (not sizes).
struct Edges
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const Edges &) const = default;
};

struct ViewState
{
    int ImageWidth = 0;
    int ImageHeight = 0;
    int ClientWidth = 0;  // the scroll box's viewport
    int ClientHeight = 0;
    float Zoom = 100.0f;  // percent
    int HPos = 0;         // scroll positions
    int VPos = 0;
    int PaintWidth = 0;   // the paint box
    int PaintHeight = 0;

    double Factor() const { return static_cast<double>(Zoom) / 100.0; }
};

// Round(size * zoom / 100), at least 0 and within what a widget can be.
int ZoomedLength(int Length, double Zoom);
int ZoomedWidth(const ViewState &V);
int ZoomedHeight(const ViewState &V);
// The centring offsets (client - zoomed) / 2; negative values count as 0.
int OffsetX(const ViewState &V);
int OffsetY(const ViewState &V);

// The paint-box size for the current zoom: the zoomed image, or one pixel
// less than the viewport in a direction where the image is smaller than it.
// Never 0 in either direction.
QSize PaintBoxSize(const ViewState &V);

// Scroll positions as the scroll bars keep them: 0 .. paint - client.
int ClampScroll(int Pos, int Paint, int Client);

struct ZoomChange
{
    float Zoom = 100.0f;
    QSize Paint;
    int HPos = 0;
    int VPos = 0;
};
// SetZoom: the new paint-box size and the scroll positions that keep the
// viewport's centre; nullopt for a zoom outside 10..3200 %.
std::optional<ZoomChange> SetZoom(const ViewState &V, float Zoom);

// The zoom step at which the image fits the viewport, never above 100 %.
int FitZoomIndex(int ImageWidth, int ImageHeight, int ClientWidth, int ClientHeight);

Edges GetVisibleRect(const ViewState &V);
Edges GetVisibleImageRect(const ViewState &V);
int GetFirstVisibleRow(const ViewState &V);
QPoint ScreenToImage(const ViewState &V, QPoint P);
bool IsPointOnImage(const ViewState &V, QPoint P);
// The image pixel under a paint-box point; nullopt off the image.
std::optional<QPoint> ImagePixelAt(const ViewState &V, QPoint P);
Edges GetImageScreenRect(const ViewState &V);
Edges OrderedRect(const Edges &R);
Edges SnapRectToPixelGrid(const ViewState &V, const Edges &R);
// The rubber band of a drag from A to B, ordered, clipped to the image and
// snapped to whole zoomed pixels.
Edges RubberBandRect(const ViewState &V, QPoint A, QPoint B);
// The frame of a region of interest (image coordinates) on the paint box.
Edges RegionFrameRect(const ViewState &V, const Edges &Region);

// The region of interest a drag from Start to End selects, in image pixels
// (corners inclusive, clamped to the last row and column); nullopt when the
// drag selects nothing.
std::optional<Edges> RegionFromDrag(const ViewState &V, QPoint Start, QPoint End);

// How DrawDisplay copies the bitmap: the source rectangle of the bitmap and
// the paint-box rectangle it is stretched into, and whether smoothing is on.
struct DrawPlan
{
    QRect Source;
    QRect Target;
    bool Smooth = false;
};
std::optional<DrawPlan> PlanDraw(const ViewState &V, int BitmapWidth, int BitmapHeight);

} // namespace oi::view
