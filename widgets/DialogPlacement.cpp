/*
 * Moves a dialog into place from an event filter that reacts to each show the program itself
 * causes. The placement picks an area, the dialog's frame is centred in it, and the result is held
 * to the screen's left and top edges.
 */
#include "widgets/DialogPlacement.h"

#include <QEvent>
#include <QRect>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace oi {

namespace {

// The parent may be a widget inside a window, so window() climbs from it to the top level.
QWidget *ownerWindow(const QWidget *Dialog)
{
    QWidget *owner = Dialog->parentWidget();
    return owner ? owner->window() : nullptr;
}

QWidget *outermostOwner(const QWidget *Dialog)
{
    QWidget *w = ownerWindow(Dialog);
    while (w && ownerWindow(w))
        w = ownerWindow(w);
    return w;
}

// With no screen at all the result is an invalid rectangle, and the filter then leaves the dialog
// where it is.
QRect screenArea(const QWidget *Dialog)
{
    const QWidget *owner = ownerWindow(Dialog);
    QScreen *s = owner ? owner->screen() : Dialog->screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

QRect screenAt(QPoint p)
{
    QScreen *s = QGuiApplication::screenAt(p);
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

// The area a dialog is centred on: the screen's available area, or the
// window's frame.
QRect placementArea(const QWidget *Dialog, TDialogPlacement Placement)
{
    const QWidget *target = nullptr;
    if (Placement == TDialogPlacement::MainWindow)
        target = outermostOwner(Dialog);
    else if (Placement == TDialogPlacement::Owner)
        target = ownerWindow(Dialog);
    return target ? target->frameGeometry() : screenArea(Dialog);
}

// Being a child of the dialog, the filter is deleted along with it.
class DialogPlacer : public QObject
{
public:
    DialogPlacer(QWidget *Dialog, TDialogPlacement Placement) : QObject(Dialog), m_placement(Placement) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // A window shown again after being minimised keeps its place.
        if (e->type() == QEvent::Show && !e->spontaneous()) {
            auto *dlg = static_cast<QWidget *>(watched);
            const QRect area = placementArea(dlg, m_placement);
            if (area.isValid()) {
                const QSize size = dlg->frameGeometry().size();
                // A 1200 pixel wide dialog over an area 1000 wide at 0 gives x = -100, which the
                // limit below raises to 0.
                int x = area.x() + (area.width() - size.width()) / 2;
                int y = area.y() + (area.height() - size.height()) / 2;
                // A dialog larger than what it is centred on keeps its title
                // bar on the screen.
                const QRect screen = screenAt(area.center());
                x = std::max(x, screen.x());
                y = std::max(y, screen.y());
                dlg->move(x, y);
            }
        }
        // The show event must still reach the dialog.
        return false;
    }

private:
    TDialogPlacement m_placement;
};

} // namespace

void PlaceDialog(QWidget *Dialog, TDialogPlacement Placement)
{
    Dialog->installEventFilter(new DialogPlacer(Dialog, Placement));
}

} // namespace oi
