#include "platform/Messaging.h"
#include "platform/TargetClones.h"
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <vector>

#ifdef OI_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace oi {

namespace {
std::mutex g_receiversMutex;
std::vector<QObject *> g_receivers;

#ifdef OI_THREAD_SANITIZER
// Qt's event queue is not instrumented, so the thread sanitizer cannot see
// that a message is built before it is delivered: every post releases this
// token and the GUI thread acquires it before it handles any event.
char g_postedToken;

class DeliveryOrder : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *) override
    {
        __tsan_acquire(&g_postedToken);
        return false;
    }
};

void watchDeliveries()
{
    static bool installed = false;
    QCoreApplication *app = QCoreApplication::instance();
    if (installed || !app || QThread::currentThread() != app->thread())
        return;
    app->installEventFilter(new DeliveryOrder(app));
    installed = true;
}
#endif
}

QEvent::Type OIMessageEvent::eventType()
{
    static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

void registerMessageReceiver(QObject *receiver)
{
    std::lock_guard<std::mutex> lock(g_receiversMutex);
#ifdef OI_THREAD_SANITIZER
    watchDeliveries();
#endif
    if (std::find(g_receivers.begin(), g_receivers.end(), receiver) == g_receivers.end())
        g_receivers.push_back(receiver);
}

void unregisterMessageReceiver(QObject *receiver)
{
    std::lock_guard<std::mutex> lock(g_receiversMutex);
    g_receivers.erase(std::remove(g_receivers.begin(), g_receivers.end(), receiver), g_receivers.end());
}

void BroadcastMessage(uint32_t msg, int32_t wParam, int32_t lParam)
{
    // Posting under the lock: a receiver being destroyed blocks in
    // unregisterMessageReceiver until we are done, and Qt drops the events
    // still pending for it when the QObject goes.
    std::lock_guard<std::mutex> lock(g_receiversMutex);
    for (QObject *r : g_receivers) {
        auto *event = new OIMessageEvent(msg, wParam, lParam);
#ifdef OI_THREAD_SANITIZER
        __tsan_release(&g_postedToken);
#endif
        QCoreApplication::postEvent(r, event);
    }
}

} // namespace oi
