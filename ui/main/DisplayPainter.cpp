#include "ui/main/DisplayPainter.h"

#include <QImage>
#include <QPainter>

namespace oi::view {

void PaintBitmap(QPainter &Painter, const ViewState &View, const oi::Bitmap24 &Bitmap)
{
    auto lock = Bitmap.lock();
    if (Bitmap.isEmpty())
        return;
    const auto plan = PlanDraw(View, Bitmap.width(), Bitmap.height());
    if (!plan)
        return;
    // A view made at paint time: it never owns or detaches the buffer.
    const QImage view = Bitmap.view();
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, plan->Smooth);
    if (plan->Source.size() == plan->Target.size())
        Painter.drawImage(plan->Target.topLeft(), view, plan->Source);
    else
        Painter.drawImage(QRectF(plan->Target), view, QRectF(plan->Source));
}

} // namespace oi::view
