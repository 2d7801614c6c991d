/*
 * Turns clicks, drags and wheel notches into a value on a range and paints the bar, marker, ticks
 * and text that show it. The handlers follow one path: compute FValue, refresh FLogValue in log
 * mode, ask for a repaint, emit OnChange. FHasFocus is the hover state, which lets the wheel act
 * and picks the highlighted colours; it starts on enter or on a move inside, and ends on leave or
 * when a modal dialog blocks the window.
 */
#include "widgets/OISlider.h"

#include "platform/Rounding.h"

#include <QEnterEvent>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

TOISlider::TOISlider(QWidget *AOwner) : QWidget(AOwner)
{
    resize(200, 16);
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
    // start the hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TOISlider::~TOISlider() = default;

// A step of 1000 in FValue is a factor of ten: 0 gives 0.1, 1000 gives 1 and 2000 gives 10.
void TOISlider::UpdateLogValue()
{
    FLogValue = static_cast<float>(std::pow(10.0, static_cast<double>(FValue) / 1000.0) / 10.0);
}

void TOISlider::Changed()
{
    if (isEnabled())
        Q_EMIT OnChange();
}

// OnChange is emitted even when the value stays the same, so a handler that calls this on the same
// slider would re-enter itself.
void TOISlider::setFloatValue(float Value)
{
    if (Value < FMin)
        Value = FMin;
    if (Value > FMax)
        Value = FMax;
    FValue = Value;
    if (FLog)
        UpdateLogValue();
    update();
    Changed();
}

// Maps the width onto the range: from -100 to 100 on 200 pixels, x = 50 gives -50. The last pixel
// is set to FMax outright, because the division would reach only 99 at x = 199. A drag can run
// past either edge, so the result is clamped at the end.
float TOISlider::ValueAt(int x, bool pressFormula) const
{
    const int w = width();
    double v;
    if (pressFormula) {
        const double c = w > 0 ? static_cast<double>(x) / w : 0.0;
        if (FMin < 0)
            v = (std::fabs(static_cast<double>(FMin)) + FMax) * c + FMin;
        else
            v = static_cast<double>(FMax) * c;
    } else {
        v = w > 0 ? (std::fabs(static_cast<double>(FMin)) + FMax) * x / w + FMin : FMin;
    }
    if (x == w - 1)
        v = FMax;
    if (x == 0)
        v = FMin;
    if (v > FMax)
        v = FMax;
    if (v < FMin)
        v = FMin;
    return static_cast<float>(v);
}

void TOISlider::mousePressEvent(QMouseEvent *event)
{
    if (FReset) {
        FReset = false;
        return;
    }
    FValue = ValueAt(static_cast<int>(event->position().x()), true);
    if (FLog)
        UpdateLogValue();
    else
        FLogValue = 0.0f;
    FDragging = true;
    update();
    Changed();
}

void TOISlider::mouseMoveEvent(QMouseEvent *event)
{
    // The hover can end while the pointer stays on the slider, as when a dialog opens; no new
    // enter event need follow, so the next move inside restores it.
    if (rect().contains(event->position().toPoint()) && !FHasFocus) {
        FHasFocus = true;
        setFocus(Qt::MouseFocusReason);
        update();
    }
    if (!FDragging)
        return;
    FValue = ValueAt(static_cast<int>(std::floor(event->position().x())), false);
    if (FLog)
        UpdateLogValue();
    update();
    Changed();
}

void TOISlider::mouseReleaseEvent(QMouseEvent *)
{
    FDragging = false;
    update();
    Q_EMIT OnUpdated();
}

void TOISlider::mouseDoubleClickEvent(QMouseEvent *)
{
    // Qt delivers the double click in place of the second press, so the
    // press handler is not called here and the reset needs no skip mark.
    FValue = FLog ? FMax / 2.0f : 0.0f;
    FLogValue = 1.0f;
    FReset = false;
    update();
    Changed();
}

void TOISlider::wheelEvent(QWheelEvent *event)
{
    if (!FHasFocus) {
        event->ignore(); // the parent scrolls
        return;
    }
    // Fine wheels send less than 120 per event, so the remainder is carried over: three events of
    // 50 make 150, which is one notch with 30 left.
    FWheelDelta += event->angleDelta().y();
    const int notches = FWheelDelta / 120;
    FWheelDelta -= notches * 120;
    event->accept();
    if (notches == 0)
        return;
    // One notch is one pixel's share of FMax: 0.5 for a maximum of 100 on 200 pixels.
    const double step = width() > 0 ? static_cast<double>(FMax) / width() : 0.0;
    double v = FValue + notches * step;
    if (v < FMin)
        v = FMin;
    if (v > FMax)
        v = FMax;
    FValue = static_cast<float>(v);
    if (FLog)
        UpdateLogValue();
    update();
    Q_EMIT OnChange();
}

void TOISlider::enterEvent(QEnterEvent *)
{
    if (FBlocked)
        return;
    FHasFocus = true;
    setFocus(Qt::MouseFocusReason);
    update();
}

void TOISlider::leaveEvent(QEvent *) { EndHover(); }

void TOISlider::EndHover()
{
    if (!FHasFocus)
        return;
    FHasFocus = false;
    update();
}

// The window is known once the slider is shown in it; the panels are built
// apart and put into their window later.
void TOISlider::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    WatchWindow();
}

// Runs at every show. It returns early when the window is unchanged or is the slider itself, and
// otherwise takes the filter off the old window before watching the new one.
void TOISlider::WatchWindow()
{
    QWidget *top = window();
    if (top == FWatchedWindow || top == this)
        return;
    if (FWatchedWindow)
        FWatchedWindow->removeEventFilter(this);
    FWatchedWindow = top;
    top->installEventFilter(this);
}

// A modal dialog opened from a menu item lying over the slider takes the
// input before the slider hears that the pointer has left it: the leave
// never comes, and the hover has to end here.
bool TOISlider::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FWatchedWindow) {
        if (event->type() == QEvent::WindowBlocked) {
            FBlocked = true;
            EndHover();
        } else if (event->type() == QEvent::WindowUnblocked) {
            FBlocked = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TOISlider::keyPressEvent(QKeyEvent *event) { event->ignore(); }
void TOISlider::keyReleaseEvent(QKeyEvent *event) { event->ignore(); }

QImage TOISlider::RenderPicture() const
{
    const int w = width();
    const int h = height();
    QImage img(qMax(w, 1), qMax(h, 1), QImage::Format_RGB32);
    img.fill(FBackColor);
    QPainter p(&img);
    if (FDrawGradient && h >= 2) {
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, FGradientStart);
        g.setColorAt(1, FGradientEnd);
        p.fillRect(QRect(0, h - 2, w, 2), g);
    }

    // The value bar.
    const QColor bar = FHasFocus ? FActiveBarColor : FInactiveBarColor;
    int x1 = 0;
    bool drawBar = true;
    if (FMin < 0) {
        const double span = static_cast<double>(FMax) + std::fabs(static_cast<double>(FMin));
        if (FMax == 0.0f || span == 0.0) {
            drawBar = false; // no scale to place a bar on
        } else {
            // z is the zero column. With -100 to 100 on 201 pixels it is 201 - 100 - 1 = 100; a
            // value of 50 gives x1 = 150 and fills columns 100 to 149, while -50 gives x1 = 50 and
            // fills 50 to 99.
            const int z = w - oi::roundHalfEven32(FMax / span * (w - 1)) - 1;
            x1 = z + oi::roundHalfEven32(static_cast<double>(FValue) / FMax * w / 2.0);
            if (x1 != z)
                p.fillRect(QRect(QPoint(qMin(z, x1), 0), QPoint(qMax(z, x1) - 1, h - 1)), bar);
        }
    } else if (FMax == 0.0f) {
        drawBar = false;
    } else {
        const double end = static_cast<double>(FValue) * w / FMax;
        // Bounded before the cast, since converting a double that does not fit an int is
        // undefined.
        x1 = std::isfinite(end) ? static_cast<int>(qBound(-1.0e6, end, 1.0e6)) : 0;
        if (x1 > 0)
            p.fillRect(QRect(0, 0, x1, h), bar);
    }

    // The marker, two pixels wide, ending at x1.
    if (drawBar) {
        // Keeps both marker columns inside the picture: on 200 pixels, x1 = 0 paints columns 0 and
        // 1, and x1 = 200 paints 198 and 199.
        const int mx = qBound(1, x1, qMax(1, w - 1));
        p.fillRect(QRect(mx - 1, 0, 2, h), FHasFocus ? FMarkerColor : QColor(128, 128, 128));
    }

    if (FShowScale && FHasFocus) {
        // At least 1, or the loop would never advance on a narrow slider. A width of 200 gives
        // small ticks at 4, 9, 14 and so on, and tall ones at 49, 99 and 149.
        const int s = qMax(1, w / 38);
        for (int x = -1; x < w - 1; x += s)
            if (x >= 0)
                p.fillRect(QRect(x, 0, 1, 3), QColor(192, 192, 192));
        const int q = qMax(1, w / 4);
        for (int x = w / 4 - 1; x < w - 1; x += q)
            if (x >= 0)
                p.fillRect(QRect(x, 0, 1, 5), Qt::white);
    }

    if (!FCaption.isEmpty()) {
        p.setFont(font());
        p.setPen(FHasFocus ? QColor(240, 240, 240) : FFontColor);
        p.drawText(QRect(5, 0, qMax(0, w - 5), h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FCaption);
        QLocale loc;
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        const QString value = loc.toString(static_cast<double>(FLog ? FLogValue : FValue), 'f', 2);
        p.drawText(QRect(0, 0, qMax(0, w - 5), h), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, value);
    }
    p.end();
    return img;
}

void TOISlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, RenderPicture());
}
