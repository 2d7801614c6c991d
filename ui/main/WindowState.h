#pragma once
// Pure rules of the main window's stored place. The stored top, left, width
// and height are those of the client area (the window without the frame the
// window manager adds), so that what is saved is what is restored, whatever
// frame the window gets or whether it gets one at all.
#include <QList>
#include <QRect>

namespace oi {

// The title bar runs along the client area's top edge. It is within reach on
// a screen when that edge lies on the screen with at least 10 pixels of the
// window's width over it and 10 pixels of the screen below it. When it is on
// no screen at all, a left or top that is out of reach on the primary screen
// (the first in the list) goes to 10 pixels inside that screen's edge.
inline QPoint KeepTitleBarOnScreen(const QRect &client, const QList<QRect> &screens)
{
    constexpr int kGrip = 10;
    auto xFits = [&](const QRect &s) {
        return client.x() <= s.x() + s.width() - kGrip && client.x() + client.width() >= s.x() + kGrip;
    };
    auto yFits = [&](const QRect &s) { return client.y() >= s.y() && client.y() <= s.y() + s.height() - kGrip; };
    for (const QRect &s : screens)
        if (xFits(s) && yFits(s))
            return client.topLeft();
    if (screens.isEmpty())
        return client.topLeft();
    const QRect &primary = screens.first();
    QPoint p = client.topLeft();
    if (!xFits(primary))
        p.setX(primary.x() + kGrip);
    if (!yFits(primary))
        p.setY(primary.y() + kGrip);
    return p;
}

} // namespace oi
