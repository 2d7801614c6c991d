#pragma once
// A gate for the jobs of a test worker: while it is closed each job waits in
// Pass until a permit is released (or the worker is terminated); and a real
// persistent worker whose jobs pass such a gate and are listed.
#include "core/WorkerThread.h"
#include "tools/common/WorkerJob.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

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

// Worker, with every job first listed (as Describe says) and then held at
// Gate.
template <class Worker, class Params, class Entry> class LatchedWorker : public Worker
{
public:
    ~LatchedWorker() override { this->Shutdown(); }
    Latch Gate;
    std::vector<Entry> JobsRun()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_jobs;
    }

protected:
    virtual Entry Describe(const Params &p) const = 0;
    void RunTask(const Params &p, oi::job::JobRecord &r) override
    {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_jobs.push_back(Describe(p));
        }
        Gate.Pass(*this);
        Worker::RunTask(p, r);
    }

private:
    std::mutex m_mutex;
    std::vector<Entry> m_jobs;
};

} // namespace oitest
