#include "core/WorkerThread.h"
#include <chrono>
#include <deque>
#include <functional>
#include <pthread.h>

namespace oi {

namespace {

// The worker whose loop the calling thread runs (null elsewhere).
thread_local const WorkerThread *t_loopOf = nullptr;

// System threads kept between workers' loops. A thread that ends a loop
// parks until another loop is handed to it; at most kKeptIdle wait at once,
// the rest end. Made once and never destroyed, so that a parked thread never
// waits on a freed object while the process ends.
class ThreadKeeper
{
public:
    static ThreadKeeper &instance()
    {
        static ThreadKeeper *keeper = new ThreadKeeper;
        return *keeper;
    }

    // Runs Loop on a parked thread, or on a new one when none is parked.
    // Throws std::system_error as std::thread does when no thread can be had.
    void run(std::function<void()> Loop)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_idle > 0) {
                --m_idle;
                m_loops.push_back(std::move(Loop));
                m_cv.notify_one();
                return;
            }
        }
        std::thread(&ThreadKeeper::serve, this, std::move(Loop)).detach();
    }

private:
    static constexpr int kKeptIdle = 8;
    static constexpr const char *kIdleName = "Idle Worker";

    void serve(std::function<void()> Loop)
    {
        for (;;) {
            Loop();
            Loop = nullptr;
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_idle >= kKeptIdle)
                return;
            ++m_idle;
            // Named once it can be handed a loop.
            pthread_setname_np(pthread_self(), kIdleName);
            m_cv.wait(lock, [this] { return !m_loops.empty(); });
            Loop = std::move(m_loops.front());
            m_loops.pop_front();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_loops; // handed over, not yet taken
    int m_idle = 0;                            // parked threads no loop has been handed to
};

} // namespace

WorkerThread::WorkerThread(std::string threadName, ResetMode mode) : m_name(std::move(threadName)), m_mode(mode) {}

WorkerThread::~WorkerThread()
{
    // Owners normally shut down first; this only keeps a forgotten thread from
    // outliving its object.
    Shutdown(-1);
}

void WorkerThread::Start()
{
    std::function<void()> loop;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
        ++m_requests;
        if (!m_started) {
            m_started = true;
            // The promise is the last thing the loop's thread touches for
            // this worker: once it is kept, the worker may go.
            auto done = std::make_shared<std::promise<void>>();
            m_loopDone = done->get_future();
            loop = [this, done] {
                ThreadMain();
                done->set_value();
            };
        }
    }
    m_cv.notify_all();
    if (loop)
        ThreadKeeper::instance().run(std::move(loop));
}

void WorkerThread::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

void WorkerThread::TakeRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_taken = m_requests;
}

void WorkerThread::Resignal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    m_cv.notify_all();
}

bool WorkerThread::Active() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signalled;
}

bool WorkerThread::idleLocked() const
{
    // A thread that has ended runs nothing, whatever its event says.
    return (!m_signalled || m_ended) && !m_running;
}

bool WorkerThread::Idle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return idleLocked();
}

bool WorkerThread::WaitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto idle = [this] { return idleLocked(); };
    if (timeoutMs < 0) {
        m_endCv.wait(lock, idle);
        return true;
    }
    return m_endCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

uint64_t WorkerThread::RequestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool WorkerThread::WaitForSignal()
{
    const uint32_t waitMs = WaitTime.load();
    std::unique_lock<std::mutex> lock(m_mutex);
    bool ok;
    if (waitMs == INFINITE_WAIT) {
        m_cv.wait(lock, [this] { return m_signalled; });
        ok = true;
    } else {
        ok = m_cv.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_signalled; });
    }
    return ok && !Terminated();
}

void WorkerThread::Terminate()
{
    m_terminated.store(true, std::memory_order_release);
}

bool WorkerThread::WaitFor(int timeoutMs)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_started)
            return true;
        if (timeoutMs < 0)
            m_endCv.wait(lock, [this] { return m_ended; });
        else if (!m_endCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_ended; }))
            return false;
    }
    // The loop's own thread (a job that waits for its worker) cannot wait
    // for the loop to let go.
    if (m_loopDone.valid() && t_loopOf != this)
        m_loopDone.wait();
    return true;
}

bool WorkerThread::Shutdown(int timeoutMs)
{
    Terminate();
    bool started;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        started = m_started;
    }
    if (!started)
        return true; // never ran: nothing to wake
    Start();
    return WaitFor(timeoutMs);
}

void WorkerThread::ThreadMain()
{
    t_loopOf = this;
    // Linux keeps at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    while (!Terminated()) {
        if (!WaitForSignal())
            continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_taken = m_requests;
            m_running = true;
            if (m_mode == ResetMode::OnWake)
                m_signalled = false;
        }
        RunJob();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_mode == ResetMode::AfterJob && m_requests == m_taken)
                m_signalled = false; // a Start during the job keeps the event set
        }
        JobEnded();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
        }
        m_endCv.notify_all();
    }
    LoopEnded();
    t_loopOf = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_endCv.notify_all();
}

} // namespace oi
