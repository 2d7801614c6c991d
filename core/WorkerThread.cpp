#include "core/WorkerThread.h"
#include <chrono>
#include <pthread.h>

namespace oi {

WorkerThread::WorkerThread(std::string threadName, ResetMode mode) : m_name(std::move(threadName)), m_mode(mode) {}

WorkerThread::~WorkerThread()
{
    // Owners normally shut down first; this only keeps a forgotten thread from
    // outliving its object.
    Shutdown(-1);
}

void WorkerThread::Start()
{
    bool startThread = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
        ++m_requests;
        if (!m_started) {
            m_started = true;
            startThread = true;
        }
    }
    m_cv.notify_all();
    if (startThread)
        m_thread = std::thread(&WorkerThread::ThreadMain, this);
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
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_endCv.notify_all();
}

} // namespace oi
