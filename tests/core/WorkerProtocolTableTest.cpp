// The worker protocol as one table: both reset modes, a worker in each state
// (never started, sleeping, running a job) and the two things an owner does to
// it (Start; Terminate followed by Start). Every case checks how many jobs ran,
// what Active says, whether the thread has ended and that no request was lost.
#include "core/WorkerThread.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

using Mode = oi::WorkerThread::ResetMode;

// A fake job that blocks at a gate until the test opens it; the gate is also
// its stop point.
class FakeJobWorker : public oi::WorkerThread
{
public:
    explicit FakeJobWorker(Mode mode) : WorkerThread("Protocol Table Worker", mode) {}
    ~FakeJobWorker() override
    {
        open();
        Shutdown(-1);
    }

    void open()
    {
        std::lock_guard<std::mutex> l(m);
        gateOpen = true;
        cv.notify_all();
    }
    void close()
    {
        std::lock_guard<std::mutex> l(m);
        gateOpen = false;
    }
    bool waitStarted(int n)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(5), [&] { return started >= n; });
    }

    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> jobEnded{0};
    std::atomic<bool> activeInJob{false};
    std::atomic<bool> activeAfterReset{true};
    std::atomic<bool> loopEnded{false};
    std::atomic<bool> stoppedEarly{false};

protected:
    void RunJob() override
    {
        std::unique_lock<std::mutex> l(m);
        ++started;
        activeInJob = Active();
        cv.notify_all();
        cv.wait(l, [&] { return gateOpen; });
        stoppedEarly = Terminated();
        ++finished;
    }
    void JobEnded() override
    {
        activeAfterReset = Active();
        ++jobEnded;
    }
    void LoopEnded() override { loopEnded = true; }

private:
    std::mutex m;
    std::condition_variable cv;
    bool gateOpen = false;
};

bool eventually(const std::function<bool()> &pred, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

enum class State { NeverStarted, Sleeping, Running };
enum class Action { Start, TerminateStart };

struct Case {
    Mode mode;
    State state;
    Action action;
    int jobs;         // jobs run in all, the one of the starting state included
    bool threadEnded; // the loop has ended
};

const char *name(Mode m)
{
    return m == Mode::OnWake ? "reset before" : "reset after";
}
const char *name(State s)
{
    return s == State::NeverStarted ? "never started" : s == State::Sleeping ? "sleeping" : "running";
}
const char *name(Action a)
{
    return a == Action::Start ? "Start" : "Terminate + Start";
}

} // namespace

TEST(WorkerProtocol, TableOfStatesAndOwnerActions)
{
    const Case cases[] = {
        // never started: Start runs a job at once; Terminate + Start ends the
        // thread without one.
        {Mode::OnWake, State::NeverStarted, Action::Start, 1, false},
        {Mode::AfterJob, State::NeverStarted, Action::Start, 1, false},
        {Mode::OnWake, State::NeverStarted, Action::TerminateStart, 0, true},
        {Mode::AfterJob, State::NeverStarted, Action::TerminateStart, 0, true},
        // sleeping: Start only wakes it for one more job.
        {Mode::OnWake, State::Sleeping, Action::Start, 2, false},
        {Mode::AfterJob, State::Sleeping, Action::Start, 2, false},
        {Mode::OnWake, State::Sleeping, Action::TerminateStart, 1, true},
        {Mode::AfterJob, State::Sleeping, Action::TerminateStart, 1, true},
        // running: a Start during the job gives exactly one more job; a
        // Terminate lets the job in hand finish at its stop point, no more.
        {Mode::OnWake, State::Running, Action::Start, 2, false},
        {Mode::AfterJob, State::Running, Action::Start, 2, false},
        {Mode::OnWake, State::Running, Action::TerminateStart, 1, true},
        {Mode::AfterJob, State::Running, Action::TerminateStart, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(name(c.mode)) + ", " + name(c.state) + ", " + name(c.action));
        FakeJobWorker w(c.mode);
        EXPECT_FALSE(w.Active());

        // Bring the worker into its state.
        if (c.state == State::Sleeping) {
            w.open();
            w.Start();
            ASSERT_TRUE(eventually([&] { return w.jobEnded == 1 && w.Idle(); }));
            EXPECT_FALSE(w.Active());
            EXPECT_FALSE(w.activeAfterReset.load());
            w.close();
        } else if (c.state == State::Running) {
            w.Start();
            ASSERT_TRUE(w.waitStarted(1));
            // A worker that resets after the job is Active while it runs; one
            // that resets on waking is not.
            EXPECT_EQ(w.activeInJob.load(), c.mode == Mode::AfterJob);
            EXPECT_EQ(w.Active(), c.mode == Mode::AfterJob);
        }

        // The owner's action.
        if (c.action == Action::TerminateStart)
            w.Terminate();
        w.Start();
        if (c.state == State::Running && c.action == Action::Start) {
            EXPECT_TRUE(w.Active()); // the request is pending, whatever the mode
        }
        w.open();

        if (c.threadEnded) {
            EXPECT_TRUE(w.WaitFor(5000));
            EXPECT_TRUE(w.loopEnded.load());
            EXPECT_FALSE(w.WaitForSignal()); // fails once terminated
            if (c.state == State::Running) {
                EXPECT_TRUE(w.stoppedEarly.load()); // the job saw the request at its stop point
            }
        } else {
            ASSERT_TRUE(eventually([&] { return w.jobEnded == c.jobs && w.Idle(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_FALSE(w.loopEnded.load());
            EXPECT_FALSE(w.Active());
            EXPECT_FALSE(w.activeAfterReset.load()); // the last job's completion saw the event reset
        }
        EXPECT_EQ(w.started.load(), c.jobs);
        EXPECT_EQ(w.finished.load(), c.jobs);
        EXPECT_EQ(w.jobEnded.load(), c.jobs);
        EXPECT_EQ(w.RequestCount(), c.state == State::NeverStarted ? 1u : 2u);

        // The owner rule ends every case the same way.
        EXPECT_TRUE(w.Shutdown(5000));
        EXPECT_EQ(w.started.load(), c.jobs);
    }
}
