#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// A queue of calls posted to one thread, which runs them while it waits (PumpWait). Any thread
// may post; only the owning thread runs the calls.
class CThreadQueue
{
public:
    // The calling thread's own queue, made on first use and let go when the thread ends (those
    // who keep the pointer, to post to it later, keep the queue). Each platform keeps it in a
    // place of its own (ThreadQueue_posix.cpp, ThreadQueue_win32.cpp).
    static std::shared_ptr<CThreadQueue> Current();

    // Any thread.
    void Post(std::function<void()> fnCall);

    // Owning thread only: runs posted calls until bDone becomes true (set through Signal) or
    // *pbStop does (followed by Wake), then returns. Blocks, without spinning, while there is
    // nothing to run.
    void RunUntil(const bool& bDone, const std::atomic<bool>* pbStop = nullptr);
    // The same until a point in time; true when it was reached, false when stopped.
    bool RunUntilTime(std::chrono::steady_clock::time_point end,
                      const std::atomic<bool>* pbStop = nullptr);
    // Sets bDone under the queue's lock and wakes the owner.
    void Signal(bool& bDone);
    // Wakes the owner to look at its stop flag again.
    void Wake();

    // For an owner that blocks outside the queue, on the platform's own wait (on Windows, its
    // event and the thread's window messages together): fnWaker is called after each Post,
    // Signal and Wake, on the calling thread and under the queue's lock, so it must be short and
    // must not touch the queue. Owning thread only; returns the previous waker, which the owner
    // puts back when its wait ends (waits nest: a posted call may wait again).
    std::function<void()> SwapWaker(std::function<void()> fnWaker);
    // Owning thread only: runs the calls posted so far, and those they post, without blocking.
    void RunPosted();

private:
    // Runs calls until fnDone holds, sleeping with fnSleep while there is nothing to run.
    template <typename TDone, typename TSleep>
    void Serve(TDone fnDone, TSleep fnSleep);
    // Calls the waker, if any; m_lock held.
    void WakeOwner();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_calls; // guarded by m_lock
    std::function<void()> m_fnWaker;           // guarded by m_lock
};
