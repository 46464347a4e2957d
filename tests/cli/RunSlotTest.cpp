// How the signal watchers reach the run: only while it runs, and never into a run that main is
// about to destroy.
#include "RunSlot.h"
#include "RunControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// A run that notes what reached it; its OnSignal may be held inside until released.
class CNotedRun : public cRunControl
{
public:
    void OnSignal(EStopSignal signal) override
    {
        std::unique_lock guard(m_lock);
        signals.push_back(signal);
        bInside = true;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return !bHold; });
        bInside = false;
    }
    bool HoldSuspend() override { return bWriting; }

    void WaitUntilInside()
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return bInside; });
    }
    void Release()
    {
        std::lock_guard guard(m_lock);
        bHold = false;
        m_changed.notify_all();
    }
    bool IsInside()
    {
        std::lock_guard guard(m_lock);
        return bInside;
    }

    std::vector<EStopSignal> signals; // guarded by m_lock
    bool bWriting = false;
    bool bHold = false; // guarded by m_lock

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool bInside = false; // guarded by m_lock
};

// Before a run, a signal finds nothing (the process may end at once); during it, the run takes
// it; once the run has returned its result, a signal changes nothing.
TEST(RunSlot, DeliversOnlyWhileTheRunRuns)
{
    CRunSlot slot;
    CNotedRun run;
    run.bWriting = true;
    EXPECT_EQ(slot.OnSignal(EStopSignal::Interrupt), CRunSlot::EDelivery::NoRun);
    EXPECT_FALSE(slot.HoldSuspend());
    slot.Set(&run);
    EXPECT_EQ(slot.OnSignal(EStopSignal::Terminate), CRunSlot::EDelivery::Delivered);
    EXPECT_TRUE(slot.HoldSuspend());
    slot.Close();
    EXPECT_EQ(slot.OnSignal(EStopSignal::Interrupt), CRunSlot::EDelivery::Closed)
        << "a result once decided stays: no exit on this signal";
    EXPECT_FALSE(slot.HoldSuspend());
    EXPECT_EQ(run.signals, std::vector<EStopSignal>{EStopSignal::Terminate});
}

// A watcher inside the run when main closes the slot: Close returns only once that call has left
// the run, so that main may destroy it.
TEST(RunSlot, CloseWaitsForACallIntoTheRun)
{
    CRunSlot slot;
    CNotedRun run;
    run.bHold = true;
    slot.Set(&run);
    std::thread watcher([&] { slot.OnSignal(EStopSignal::Interrupt); });
    run.WaitUntilInside();
    std::atomic<bool> bInsideAtClose{true};
    std::thread closer([&] {
        slot.Close();
        bInsideAtClose = run.IsInside();
    });
    // Give a Close that does not wait the time to return while the watcher is still inside.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    run.Release();
    closer.join();
    watcher.join();
    EXPECT_FALSE(bInsideAtClose.load());
}
} // namespace
