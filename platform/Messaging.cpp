#include "platform/Messaging.h"
#include <QCoreApplication>
#include <algorithm>
#include <mutex>
#include <vector>

namespace oi {

namespace {
std::mutex g_receiversMutex;
std::vector<QObject *> g_receivers;
}

QEvent::Type OIMessageEvent::eventType()
{
    static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

void registerMessageReceiver(QObject *receiver)
{
    std::lock_guard<std::mutex> lock(g_receiversMutex);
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
    for (QObject *r : g_receivers)
        QCoreApplication::postEvent(r, new OIMessageEvent(msg, wParam, lParam));
}

} // namespace oi
