#pragma once
// The surface the image is drawn on; the main window does the drawing.
#include <QPainter>
#include <QPaintEvent>
#include <QWidget>
#include <functional>

namespace oi {

class PaintBox : public QWidget
{
    Q_OBJECT
public:
    explicit PaintBox(QWidget *parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

    // Called for every paint with the widget's painter and the dirty rectangle.
    std::function<void(QPainter &, const QRect &)> OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        if (OnPaint)
            OnPaint(p, event->rect());
    }
};

} // namespace oi
