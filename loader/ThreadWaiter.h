#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

class CThreadQueue;

// A thread's waiter: the waits of one thread, through which PumpWait and every loader wait. Each
// returns when its time has come, or at once when another thread stops the waiter, and meanwhile
// the waiting thread runs whatever other threads post to its queue (see PumpWait.h). A wait is one
// timed block of the waiting thread on its own queue: no CPU while it lasts, and one wake-up at its
// end. An update is some 8,000 such waits.
//
// Threading: Wait and WaitUntil belong to one thread, the owner's (a posted call run during a
// wait may wait again). Stop and IsStopped may come from any thread.
class CThreadWaiter
{
public:
    using Clock = std::chrono::steady_clock;

    CThreadWaiter();
    ~CThreadWaiter();
    CThreadWaiter(const CThreadWaiter&) = delete;
    CThreadWaiter& operator=(const CThreadWaiter&) = delete;

    // True after nMilliseconds (or at the time given); false, at once, when the waiter is
    // stopped (before or during the wait).
    bool Wait(unsigned nMilliseconds)
    {
        return WaitUntil(Clock::now() + std::chrono::milliseconds(nMilliseconds));
    }
    bool WaitUntil(Clock::time_point end);
    // Ends the current wait and every later one.
    void Stop();
    bool IsStopped() const { return m_bStopped.load(); }

private:
    // What a platform blocks on besides the queue (on Windows: a timer, an event and the
    // thread's window messages); none where the queue's own timed wait is enough.
    class CSleeper;

    std::atomic<bool> m_bStopped{false};
    std::mutex m_lock;
    std::shared_ptr<CThreadQueue> m_pQueue; // the waiting thread's queue; guarded by m_lock
    std::unique_ptr<CSleeper> m_pSleeper;   // owner's thread only
    bool m_bNoSleeper = false;              // it could not be made: the queue's wait stands in
};
