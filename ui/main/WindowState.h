#pragma once
// Pure rules of the main window's stored position.
#include <QPoint>
#include <QSize>

namespace oi {

// A window whose left edge lies beyond the screen's width minus 10 goes back
// to 10; likewise its top against the height.
inline QPoint ClampWindowPosition(QPoint topLeft, QSize screen)
{
    if (topLeft.x() > screen.width() - 10)
        topLeft.setX(10);
    if (topLeft.y() > screen.height() - 10)
        topLeft.setY(10);
    return topLeft;
}

} // namespace oi
