#pragma once
// Pure rules of the main window's stored place. The stored top, left, width
// and height are those of the client area (the window without the frame the
// window manager adds), so that what is saved is what is restored, whatever
// frame the window gets or whether it gets one at all.
#include <QList>
#include <QRect>

namespace oi {

// The title bar runs along the window's top edge (that of its frame, or of
// the client area while no frame is known). It is within reach on a screen
// when that edge lies on the screen with at least 10 pixels of the window's
// width over it and 10 pixels of the screen below it. When it is on no
// screen at all, a left or top that is out of reach on the primary screen
// (the first in the list) goes to 10 pixels inside that screen's edge.
inline QPoint KeepTitleBarOnScreen(const QRect &window, const QList<QRect> &screens)
{
    constexpr int kGrip = 10;
    auto xFits = [&](const QRect &s) {
        return window.x() <= s.x() + s.width() - kGrip && window.x() + window.width() >= s.x() + kGrip;
    };
    auto yFits = [&](const QRect &s) { return window.y() >= s.y() && window.y() <= s.y() + s.height() - kGrip; };
    for (const QRect &s : screens)
        if (xFits(s) && yFits(s))
            return window.topLeft();
    if (screens.isEmpty())
        return window.topLeft();
    const QRect &primary = screens.first();
    QPoint p = window.topLeft();
    if (!xFits(primary))
        p.setX(primary.x() + kGrip);
    if (!yFits(primary))
        p.setY(primary.y() + kGrip);
    return p;
}

} // namespace oi
