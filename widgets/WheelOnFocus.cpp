#include "widgets/WheelOnFocus.h"
#include <QEvent>
#include <QWidget>

namespace oi {

namespace {

class WheelOnFocusFilter : public QObject
{
public:
    explicit WheelOnFocusFilter(QWidget *w) : QObject(w), m_widget(w) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_widget && e->type() == QEvent::Wheel && !m_widget->hasFocus()) {
            // Consumed here but left unaccepted: the application hands the
            // wheel to the parent, so the column scrolls instead.
            e->ignore();
            return true;
        }
        return false;
    }

private:
    QWidget *m_widget;
};

} // namespace

void TakeWheelOnlyWithFocus(QWidget *Widget)
{
    if (!Widget)
        return;
    Widget->setFocusPolicy(Qt::StrongFocus);
    Widget->installEventFilter(new WheelOnFocusFilter(Widget));
}

} // namespace oi
