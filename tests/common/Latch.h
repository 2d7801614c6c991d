#pragma once
// A gate for stand-in or wrapped workers: a job that passes it waits while it
// is closed, until a permit is released or the worker is terminated.
#include "core/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace oitest {

// Jobs wait while the latch is closed; each Release lets that many through.
class Latch
{
public:
    void Close() { m_closed = true; }
    void Open() { m_closed = false; }
    void Release(int n = 1) { m_permits += n; }
    void Pass(const oi::WorkerThread &w)
    {
        while (m_closed.load() && !w.Terminated()) {
            int p = m_permits.load();
            if (p > 0 && m_permits.compare_exchange_weak(p, p - 1))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_permits{0};
};

} // namespace oitest
