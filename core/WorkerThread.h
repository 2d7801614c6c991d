#pragma once
// The one worker base every background job of the program runs on.
//
// A worker is a thread created suspended with a manual-reset event that starts
// reset. Start signals the event (and starts the thread the first time); the
// thread waits for the event, runs one job, and waits again, until the owner
// asks it to terminate, wakes it and waits for it to end. The owner is the
// worker's only owner: a worker never frees itself.
//
// A request that arrives while a job runs is never lost: beside the event sits
// a request counter, and a worker that resets its event after the job keeps it
// signalled when Start was called during the job. A worker that resets its
// event as soon as it wakes gets one more run from such a Start anyway.
//
// Parameters reach the worker as a snapshot taken under a lock
// (WorkerParameters below), never half-written.
//
// The system thread under a worker is taken from a few kept by the process:
// a worker's loop that has ended leaves its thread parked for the next
// worker, so a dialog that makes a worker does not pay for a new thread, nor
// the thread pool for a newcomer that joins it. Waiting for a worker's end
// waits until its loop has let go of the worker entirely, as a join would.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace oi {

class WorkerThread
{
public:
    enum class ResetMode {
        AfterJob, // the event stays signalled while the job runs (Active() true)
        OnWake,   // the event is reset before the job; Start during it = one more run
    };
    static constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

    WorkerThread(std::string threadName, ResetMode mode);
    // Terminates, wakes and joins the thread if the owner has not done so.
    // Derived classes call Shutdown() in their own destructor, so that the
    // thread never runs against a half-destroyed object.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Signals the event; starts the thread the first time.
    void Start();
    // Resets the event.
    void Stop();
    // True while the event is signalled.
    bool Active() const;
    // Waits up to WaitTime for the event; true when it is signalled and no
    // termination is requested.
    bool WaitForSignal();

    // Asks the loop to end after the current job (the job may look at
    // Terminated() to stop early).
    void Terminate();
    bool Terminated() const { return m_terminated.load(std::memory_order_acquire); }
    // Waits until the thread has ended; timeoutMs < 0 waits for ever. True
    // when it has ended (or never started).
    bool WaitFor(int timeoutMs = -1);
    // The owner's shutdown in one call: terminate, wake, wait.
    bool Shutdown(int timeoutMs = -1);

    // True when no job runs and none is requested.
    bool Idle() const;
    // Waits until Idle(); timeoutMs < 0 waits for ever. True when idle.
    bool WaitIdle(int timeoutMs = -1);

    // How many times Start was called.
    uint64_t RequestCount() const;

    // Wait limit of WaitForSignal in milliseconds.
    std::atomic<uint32_t> WaitTime{INFINITE_WAIT};

protected:
    // One job for the newest request.
    virtual void RunJob() = 0;
    // Runs on the worker thread after each job, once the event has been reset
    // (AfterJob) and before the worker counts as idle: the place for a
    // completion message, so that whoever handles it finds Active() false.
    virtual void JobEnded() {}
    // Runs on the worker thread when its loop ends: free owned data, say goodbye.
    virtual void LoopEnded() {}
    // Sets the event again from inside the worker, without counting a request
    // (a job that knows another run is due).
    void Resignal();
    // Counts every request made so far as served by the job in hand (worker
    // thread only): a job that reads the newest parameters in mid-run calls it
    // first, so the Starts that carried them give no further run. A Start
    // after this call still does.
    void TakeRequests();

private:
    void ThreadMain();
    bool idleLocked() const;

    const std::string m_name;
    const ResetMode m_mode;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;     // event changes
    std::condition_variable m_endCv;  // job or thread end
    bool m_signalled = false;
    bool m_running = false;
    bool m_started = false;
    bool m_ended = false;
    uint64_t m_requests = 0;
    uint64_t m_taken = 0; // requests the job in hand serves
    std::atomic<bool> m_terminated{false};
    std::future<void> m_loopDone; // ready once the loop's thread no longer touches this worker
};

// A parameter set handed from the GUI thread to a worker as a whole.
template <typename T>
class WorkerParameters
{
public:
    void Set(const T &value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = value;
    }
    T Get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    template <typename F>
    void Update(F &&change)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace oi
