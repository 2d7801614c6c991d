#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace oi {

// An event that stays signalled until reset: every waiter passes while it is
// set. The workers sleep on one of these between jobs.
class ManualResetEvent
{
public:
    explicit ManualResetEvent(bool initiallySet = false) : m_set(initiallySet) {}

    // Notifies under the lock: a waiter that sees the event set may return and
    // destroy it at once, before a notify made after unlocking would run.
    void set()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
        m_cv.notify_all();
    }

    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = false;
    }

    bool isSet() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_set;
    }

    // Waits until set; timeoutMs < 0 waits forever. True when the event is set.
    bool wait(int timeoutMs = -1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (timeoutMs < 0) {
            m_cv.wait(lock, [this] { return m_set; });
            return true;
        }
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set;
};

} // namespace oi
