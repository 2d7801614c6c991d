#pragma once
// Paints a 24-bit bitmap into the paint box the way the view shows it:
// the whole bitmap stretched with smoothing when it is smaller than the
// viewport in a direction, otherwise only the visible part and a one-pixel
// margin, copied without smoothing.
#include "platform/Bitmap24.h"
#include "ui/main/ViewGeometry.h"

class QPainter;

namespace oi::view {

// Holds the bitmap's lock while painting, so rows a worker writes never tear.
void PaintBitmap(QPainter &Painter, const ViewState &View, const oi::Bitmap24 &Bitmap);

} // namespace oi::view
