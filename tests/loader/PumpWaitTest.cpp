#include "PumpWait.h"
#include "ThreadQueue.h"
#include "ThreadWaiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(PumpWait, NeverReturnsEarly)
{
    for (unsigned ms : {0u, 1u, 20u, 120u})
    {
        const auto start = Clock::now();
        PumpWait(ms);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(ms)) << ms << " ms";
    }
}

// Calls posted to the waiting thread run on that thread during the wait, and do not end it.
TEST(PumpWait, RunsPostedCallsOnTheWaitingThreadAndStillWaitsItsTime)
{
    const std::shared_ptr<CThreadQueue> pQueue = CThreadQueue::Current();
    const std::thread::id waiter = std::this_thread::get_id();
    std::atomic<int> nRun{0};
    std::atomic<bool> bWrongThread{false};
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
        {
            pQueue->Post([&] {
                if (std::this_thread::get_id() != waiter)
                {
                    bWrongThread = true;
                }
                ++nRun;
            });
        }
    });
    const auto start = Clock::now();
    PumpWait(150);
    const auto elapsed = Clock::now() - start;
    poster.join();
    // Posts that came after the end of the wait are run by the next waits.
    for (int i = 0; i < 100 && nRun.load() < 50; ++i)
    {
        PumpWait(1);
    }
    EXPECT_EQ(nRun.load(), 50);
    EXPECT_FALSE(bWrongThread.load());
    EXPECT_GE(elapsed, std::chrono::milliseconds(150));
}

// A wait that polled its event would burn a core for the whole update; this one blocks.
TEST(PumpWait, CostsNoCpuWhileWaiting)
{
    const double before = ThreadCpuSeconds();
    PumpWait(400);
    const double used = ThreadCpuSeconds() - before;
    EXPECT_LT(used, 0.1) << "the waiting thread used " << used << " s of CPU in a 0.4 s wait";
}

TEST(PumpWait, APostedCallMayWaitAgain)
{
    const std::shared_ptr<CThreadQueue> pQueue = CThreadQueue::Current();
    bool bInnerDone = false;
    pQueue->Post([&] {
        PumpWait(10);
        bInnerDone = true;
    });
    PumpWait(50);
    EXPECT_TRUE(bInnerDone);
}
// A stop from another thread ends the wait under way at once, and every later wait, so that a
// load stops without waiting out a pause of several seconds.
TEST(ThreadWaiter, AStopEndsTheWaitAtOnceAndEveryLaterOne)
{
    CThreadWaiter waiter;
    EXPECT_TRUE(waiter.Wait(1));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        waiter.Stop();
    });
    const auto start = Clock::now();
    EXPECT_FALSE(waiter.Wait(10000));
    stopper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(waiter.IsStopped());
    EXPECT_FALSE(waiter.Wait(10000)) << "a later wait after the stop";
}

// A wait given an end in time ends then, not a period after the call.
TEST(ThreadWaiter, WaitsUntilAPointInTime)
{
    CThreadWaiter waiter;
    const auto end = Clock::now() + std::chrono::milliseconds(60);
    EXPECT_TRUE(waiter.WaitUntil(end));
    EXPECT_GE(Clock::now(), end);
    const auto past = Clock::now() - std::chrono::milliseconds(5);
    EXPECT_TRUE(waiter.WaitUntil(past)) << "an end already past returns at once";
}
} // namespace
