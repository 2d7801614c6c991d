#pragma once
// A real persistent worker whose jobs are listed and then pass a latch.
#include "common/Latch.h"
#include "tools/common/WorkerJob.h"

#include <mutex>
#include <vector>

namespace oitest {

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
