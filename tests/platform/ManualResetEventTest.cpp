#include "platform/ManualResetEvent.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

TEST(ManualResetEvent, SetResetIsSet)
{
    oi::ManualResetEvent e;
    EXPECT_FALSE(e.isSet());
    EXPECT_FALSE(e.wait(0));
    e.set();
    EXPECT_TRUE(e.isSet());
    // Manual reset: waiting does not consume the signal.
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(10));
    EXPECT_TRUE(e.wait());
    EXPECT_TRUE(e.isSet());
    e.reset();
    EXPECT_FALSE(e.isSet());
    EXPECT_TRUE(oi::ManualResetEvent(true).isSet());
}

TEST(ManualResetEvent, TimedWaitGivesUpWhileReset)
{
    oi::ManualResetEvent e;
    EXPECT_FALSE(e.wait(20));
    EXPECT_FALSE(e.isSet());
}

TEST(ManualResetEvent, SetReleasesEveryWaiter)
{
    oi::ManualResetEvent e;
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (e.wait())
                ++passed;
        });
    std::thread timed([&] {
        if (e.wait(60000))
            ++passed;
    });
    e.set();
    for (auto &t : waiters)
        t.join();
    timed.join();
    EXPECT_EQ(passed.load(), 5);
}

// A waiter owns the event and deletes it as soon as its wait returns, while
// the setter may still be inside set(). A plain build rarely loses that race;
// the thread sanitizer build reports a notify made after the lock is let go
// (it is not ordered before the delete), the address sanitizer build one that
// lands on freed memory.
TEST(ManualResetEvent, WaiterMayDestroyTheEventOnceSet)
{
    for (int round = 0; round < 200; ++round) {
        auto *e = new oi::ManualResetEvent;
        std::thread setter([e] { e->set(); });
        ASSERT_TRUE(e->wait());
        delete e;
        setter.join();
    }
}
