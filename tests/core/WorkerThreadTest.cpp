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
#include <thread>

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
    std::atomic<bool> activeDuringJob{false};
    std::atomic<bool> loopEnded{false};

protected:
    void RunJob() override
    {
        std::unique_lock<std::mutex> l(m);
        ++started;
        activeDuringJob = Active();
        cv.notify_all();
        cv.wait(l, [&] { return open; });
        ++finished;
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
