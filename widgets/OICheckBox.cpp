/*
 * Paints a check box into an off-screen image and toggles it with the mouse. Every change of state
 * goes through setChecked, which stores it, asks for a repaint and emits the signal. paintEvent
 * only copies the image that RenderPicture builds from the current size, colours, caption and
 * enabled state, so a setter needs no more than to store its value and call update().
 */
#include "widgets/OICheckBox.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

TOICheckBox::TOICheckBox(QWidget *AOwner) : QWidget(AOwner)
{
    setFocusPolicy(Qt::StrongFocus);
    // The height is always 18 pixels, whatever a layout or caller asks for.
    setFixedHeight(18);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TOICheckBox::~TOICheckBox() = default;

void TOICheckBox::setCaption(const QString &Value)
{
    if (Value == FCaption)
        return;
    FCaption = Value;
    update();
}

// Setting the value it already has does nothing. A change made from code emits OnClick just as a
// mouse click does, while a disabled box changes silently.
void TOICheckBox::setChecked(bool Value)
{
    if (Value == FChecked)
        return;
    FChecked = Value;
    update();
    if (isEnabled())
        Q_EMIT OnClick();
}

void TOICheckBox::setCheckColor(const QColor &Value)
{
    FCheckColor = Value;
    update();
}

QColor TOICheckBox::Color() const
{
    return FColor.isValid() ? FColor : palette().color(QPalette::Window);
}

void TOICheckBox::setColor(const QColor &Value)
{
    FColor = Value;
    update();
}

QImage TOICheckBox::RenderPicture() const
{
    const int w = qMax(width(), 1);
    const int h = qMax(height(), 1);
    const QColor back = Color();
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(back);
    QPainter p(&img);
    const bool enabled = isEnabled();
    const QColor frame = enabled ? FCheckColor : QColor(128, 128, 128);
    // At the fixed height of 18 this is 3: the box covers rows 3 to 14, and the cross, drawn
    // between y = 5 and y = 12, lies inside it.
    const int top = (h - 12) / 2;
    // Box of 12 x 12: the outline covers its outer ring of pixels.
    p.fillRect(QRect(0, top, 12, 12), frame);
    // Refilling the inner 10 x 10 pixels leaves a frame one pixel wide; a checked box keeps the
    // solid block under its cross.
    if (!FChecked)
        p.fillRect(QRect(1, top + 1, 10, 10), back);
    else {
        QPen pen(enabled ? QColor(192, 192, 192) : back, 2);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(QPointF(2, 5), QPointF(9, 12));
        p.drawLine(QPointF(9, 5), QPointF(2, 12));
    }
    if (!FCaption.isEmpty()) {
        p.setFont(font());
        p.setPen(enabled ? palette().color(QPalette::WindowText) : QColor(128, 128, 128));
        p.drawText(QRect(15, 0, qMax(0, w - 15), h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FCaption);
    }
    p.end();
    return img;
}

void TOICheckBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, RenderPicture());
}

void TOICheckBox::mousePressEvent(QMouseEvent *event)
{
    if (isEnabled())
        setFocus(Qt::MouseFocusReason);
    event->accept();
}

// The toggle comes on release, and setChecked does the repaint and the signal.
void TOICheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    setChecked(!FChecked);
    event->accept();
}

void TOICheckBox::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void TOICheckBox::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TOICheckBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}
