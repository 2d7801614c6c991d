#pragma once
// An event filter that hands events to a function, so a form can watch the
// events of its child widgets without overriding eventFilter itself.
#include <QObject>
#include <functional>

namespace oi {

class EventHook : public QObject
{
public:
    using Handler = std::function<bool(QObject *, QEvent *)>;
    EventHook(QObject *parent, Handler handler) : QObject(parent), m_handler(std::move(handler)) {}

    // Watches target; the hook lives as long as its parent (or its owner when
    // the parent is null). Destroying the hook ends the watch.
    static EventHook *install(QObject *target, QObject *parent, Handler handler)
    {
        auto *hook = new EventHook(parent, std::move(handler));
        target->installEventFilter(hook);
        return hook;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override { return m_handler(watched, event); }

private:
    Handler m_handler;
};

} // namespace oi
