// The worker base: start on demand, one run per wake, no request lost, and a
// clean shutdown.
#include "core/WorkerThread.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

// A job that blocks until the test lets it go, and counts its runs.
class GatedWorker : public oi::WorkerThread
{
public:
    GatedWorker(ResetMode mode, std::string name = "Gated Test Worker Thread") : WorkerThread(std::move(name), mode) {}
    ~GatedWorker() override
    {
        release();
        Shutdown(-1);
    }

    void release()
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
    void closeGate()
    {
        std::lock_guard<std::mutex> l(m);
        open = false;
    }
    bool waitRunning(int n)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(5), [&] { return started >= n; });
    }
    int runs() const { return finished.load(); }
    int jobsStarted()
    {
        std::lock_guard<std::mutex> l(m);
        return started;
    }
    std::atomic<bool> activeDuringJob{false};
    std::atomic<bool> loopEnded{false};
    std::atomic<int> jobsEnded{0};               // JobEnded calls
    std::atomic<bool> activeAfterReset{true};    // Active() as JobEnded saw it
    std::atomic<bool> terminatedAtStopPoint{false};

protected:
    void RunJob() override
    {
        std::unique_lock<std::mutex> l(m);
        ++started;
        activeDuringJob = Active();
        cv.notify_all();
        cv.wait(l, [&] { return open; });
        terminatedAtStopPoint = Terminated(); // the gate is the job's stop point
        ++finished;
    }
    void JobEnded() override
    {
        activeAfterReset = Active();
        ++jobsEnded;
    }
    void LoopEnded() override { loopEnded = true; }

private:
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int started = 0;
    std::atomic<int> finished{0};
};

bool eventually(const std::function<bool()> &pred, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

using Mode = oi::WorkerThread::ResetMode;

enum class State { NeverStarted, Sleeping, Running };
enum class Action { Start, TerminateStart };

struct Case
{
    Mode mode;
    State state;
    Action action;
    int jobs;         // jobs run in all, the one of the starting state included
    bool threadEnded; // the loop has ended
};

const char *name(Mode m) { return m == Mode::OnWake ? "reset before" : "reset after"; }
const char *name(State s)
{
    return s == State::NeverStarted ? "never started" : s == State::Sleeping ? "sleeping" : "running";
}
const char *name(Action a) { return a == Action::Start ? "Start" : "Terminate + Start"; }

} // namespace

TEST(WorkerThread, CreatedSuspendedAndStartedByStart)
{
    GatedWorker w(oi::WorkerThread::ResetMode::AfterJob);
    EXPECT_FALSE(w.Active());
    EXPECT_TRUE(w.Idle());
    w.release();
    w.Start();
    ASSERT_TRUE(eventually([&] { return w.runs() == 1 && w.Idle(); }));
    EXPECT_FALSE(w.Active());
    EXPECT_EQ(w.RequestCount(), 1u);
}

TEST(WorkerThread, RequestsDuringAJobAreNeverLost)
{
    // Either reset mode: Starts arriving while a job runs give exactly one
    // more run, never zero and never one per Start.
    for (auto mode : {oi::WorkerThread::ResetMode::AfterJob, oi::WorkerThread::ResetMode::OnWake}) {
        GatedWorker w(mode);
        w.Start();
        ASSERT_TRUE(w.waitRunning(1));
        EXPECT_EQ(w.activeDuringJob.load(), mode == oi::WorkerThread::ResetMode::AfterJob);
        w.Start();
        w.Start();
        w.release();
        ASSERT_TRUE(eventually([&] { return w.runs() == 2 && w.Idle(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(w.runs(), 2);
    }
}

TEST(WorkerThread, StopCancelsAPendingRequest)
{
    GatedWorker w(oi::WorkerThread::ResetMode::AfterJob);
    w.Start();
    ASSERT_TRUE(w.waitRunning(1));
    w.Stop(); // the job keeps running, the event is reset
    EXPECT_FALSE(w.Active());
    w.release();
    ASSERT_TRUE(eventually([&] { return w.runs() == 1 && w.Idle(); }));
}

TEST(WorkerThread, ShutdownEndsTheLoopAndWaitForSignalFails)
{
    GatedWorker w(oi::WorkerThread::ResetMode::OnWake);
    w.release();
    w.Start();
    ASSERT_TRUE(eventually([&] { return w.runs() == 1 && w.Idle(); }));
    EXPECT_TRUE(w.Shutdown(5000));
    EXPECT_TRUE(w.loopEnded.load());
    EXPECT_TRUE(w.Terminated());
    EXPECT_EQ(w.runs(), 1); // the wake for the shutdown runs no job
    EXPECT_TRUE(w.WaitFor(0));
}

TEST(WorkerThread, ShutdownOfANeverStartedWorker)
{
    GatedWorker w(oi::WorkerThread::ResetMode::AfterJob);
    EXPECT_TRUE(w.Shutdown(1000));
    EXPECT_FALSE(w.loopEnded.load()); // no thread ever ran
}

TEST(WorkerThread, FiniteWaitTimeLetsTheLoopSeeTermination)
{
    GatedWorker w(oi::WorkerThread::ResetMode::AfterJob);
    w.release();
    w.WaitTime = 20;
    w.Start();
    ASSERT_TRUE(eventually([&] { return w.runs() == 1 && w.Idle(); }));
    w.Terminate(); // no wake: the timed wait notices on its own
    EXPECT_TRUE(w.WaitFor(5000));
}

TEST(WorkerThread, ThreadNameIsCutToFifteenCharacters)
{
    GatedWorker w(oi::WorkerThread::ResetMode::AfterJob, "Non Destructive Processing Thread");
    w.Start();
    ASSERT_TRUE(w.waitRunning(1));
    bool found = false;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f("/proc/self/task/" + task + "/comm");
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "Non Destructive")
            found = true;
    }
    EXPECT_TRUE(found);
    w.release();
}

// A worker whose loop has ended leaves its system thread parked ("Idle
// Worker"), and the next worker's loop runs on a parked thread: no thread is
// started for it.
TEST(WorkerThread, ANewWorkerTakesAThreadAnEndedOneLeft)
{
    struct TidWorker : oi::WorkerThread
    {
        TidWorker() : WorkerThread("Tid Worker", ResetMode::AfterJob) {}
        ~TidWorker() override { Shutdown(-1); }
        std::atomic<long> tid{0};
        void RunJob() override { tid = static_cast<long>(gettid()); }
    };
    const auto commOf = [](long tid) {
        QFile f(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    };
    long first = 0;
    {
        TidWorker a;
        a.Start();
        ASSERT_TRUE(a.WaitIdle(5000));
        first = a.tid;
        ASSERT_NE(first, 0);
    } // ended and waited for
    ASSERT_TRUE(eventually([&] { return commOf(first) == "Idle Worker"; }));
    std::set<long> parked;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (commOf(task.toLong()) == "Idle Worker")
            parked.insert(task.toLong());
    TidWorker b;
    b.Start();
    ASSERT_TRUE(b.WaitIdle(5000));
    EXPECT_EQ(parked.count(b.tid.load()), 1u) << b.tid.load();
    EXPECT_EQ(commOf(b.tid), "Tid Worker");
}

TEST(WorkerThread, WaitIdleWaitsForTheRunningJob)
{
    GatedWorker w(oi::WorkerThread::ResetMode::OnWake);
    w.Start();
    ASSERT_TRUE(w.waitRunning(1));
    EXPECT_FALSE(w.WaitIdle(30));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        w.release();
    });
    EXPECT_TRUE(w.WaitIdle(5000));
    releaser.join();
    EXPECT_EQ(w.runs(), 1);
}

TEST(WorkerThread, ParameterSnapshotIsNeverTorn)
{
    struct Pair
    {
        long a = 0, b = 0;
    };
    oi::WorkerParameters<Pair> params;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (long n = 1; !stop; ++n)
            params.Set(Pair{n, -n});
    });
    for (int k = 0; k < 100000; ++k) {
        const Pair p = params.Get();
        ASSERT_EQ(p.a, -p.b);
    }
    stop = true;
    writer.join();
}

// The protocol as one table: both reset modes, a worker in each state (never
// started, sleeping, running a job) and the two things an owner does to it
// (Start; Terminate followed by Start). Every case checks how many jobs ran,
// what Active says, whether the thread has ended and that no request was lost.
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
        GatedWorker w(c.mode);
        EXPECT_FALSE(w.Active());

        // Bring the worker into its state.
        if (c.state == State::Sleeping) {
            w.release();
            w.Start();
            ASSERT_TRUE(eventually([&] { return w.jobsEnded == 1 && w.Idle(); }));
            EXPECT_FALSE(w.Active());
            EXPECT_FALSE(w.activeAfterReset.load());
            w.closeGate();
        } else if (c.state == State::Running) {
            w.Start();
            ASSERT_TRUE(w.waitRunning(1));
            // A worker that resets after the job is Active while it runs; one
            // that resets on waking is not.
            EXPECT_EQ(w.activeDuringJob.load(), c.mode == Mode::AfterJob);
            EXPECT_EQ(w.Active(), c.mode == Mode::AfterJob);
        }

        // The owner's action.
        if (c.action == Action::TerminateStart)
            w.Terminate();
        w.Start();
        if (c.state == State::Running && c.action == Action::Start) {
            EXPECT_TRUE(w.Active()); // the request is pending, whatever the mode
        }
        w.release();

        if (c.threadEnded) {
            EXPECT_TRUE(w.WaitFor(5000));
            EXPECT_TRUE(w.loopEnded.load());
            EXPECT_FALSE(w.WaitForSignal()); // fails once terminated
            if (c.state == State::Running) {
                EXPECT_TRUE(w.terminatedAtStopPoint.load()); // the job saw the request at its stop point
            }
        } else {
            ASSERT_TRUE(eventually([&] { return w.jobsEnded == c.jobs && w.Idle(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_FALSE(w.loopEnded.load());
            EXPECT_FALSE(w.Active());
            EXPECT_FALSE(w.activeAfterReset.load()); // the last job's completion saw the event reset
        }
        EXPECT_EQ(w.jobsStarted(), c.jobs);
        EXPECT_EQ(w.runs(), c.jobs);
        EXPECT_EQ(w.jobsEnded.load(), c.jobs);
        EXPECT_EQ(w.RequestCount(), c.state == State::NeverStarted ? 1u : 2u);

        // The owner rule ends every case the same way.
        EXPECT_TRUE(w.Shutdown(5000));
        EXPECT_EQ(w.jobsStarted(), c.jobs);
    }
}
