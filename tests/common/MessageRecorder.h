#pragma once
// Records the broadcast messages a registered receiver gets, in arrival order.
#include "platform/Messaging.h"
#include <QObject>
#include <vector>

namespace oitest {

struct ReceivedMessage
{
    uint32_t msg;
    intptr_t wParam;
    intptr_t lParam;
    bool operator==(const ReceivedMessage &o) const { return msg == o.msg && wParam == o.wParam && lParam == o.lParam; }
};

class MessageRecorder : public QObject
{
public:
    MessageRecorder() : m_registration(this) {}
    std::vector<ReceivedMessage> received;
    // Only the messages with this identifier.
    std::vector<ReceivedMessage> of(uint32_t msg) const
    {
        std::vector<ReceivedMessage> out;
        for (const auto &m : received)
            if (m.msg == msg)
                out.push_back(m);
        return out;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == oi::OIMessageEvent::eventType()) {
            auto *m = static_cast<oi::OIMessageEvent *>(e);
            received.push_back({m->msg, m->wParam, m->lParam});
            return true;
        }
        return QObject::event(e);
    }

private:
    oi::MessageReceiverRegistration m_registration;
};

} // namespace oitest
