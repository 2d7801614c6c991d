#pragma once
// Records every broadcast message this process delivers to it, in order; an
// optional handler sees each as it arrives (on the GUI thread).
#include "platform/Messaging.h"
#include <QObject>
#include <functional>
#include <vector>

namespace oitest {

struct SpiedMessage
{
    uint32_t id;
    intptr_t w, l;
};

class MessageSpy : public QObject
{
public:
    MessageSpy() : m_reg(this) {}
    std::vector<SpiedMessage> msgs;
    std::function<void(const SpiedMessage &)> handler;

    int count(uint32_t id) const
    {
        int n = 0;
        for (const SpiedMessage &m : msgs)
            n += m.id == id;
        return n;
    }
    std::vector<uint32_t> ids() const
    {
        std::vector<uint32_t> v;
        for (const SpiedMessage &m : msgs)
            v.push_back(m.id);
        return v;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == oi::OIMessageEvent::eventType()) {
            auto *m = static_cast<oi::OIMessageEvent *>(e);
            msgs.push_back(SpiedMessage{m->msg, m->wParam, m->lParam});
            if (handler)
                handler(msgs.back());
            return true;
        }
        return QObject::event(e);
    }

private:
    oi::MessageReceiverRegistration m_reg;
};

} // namespace oitest
