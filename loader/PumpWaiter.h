#pragma once

#include <atomic>
#include <memory>
#include <mutex>

class CThreadQueue;

// The waits of one thread: each returns when its time has passed, or at once when another thread
// stops the waiter, and meanwhile the waiting thread runs whatever other threads post to its
// queue (see PumpWait.h). One sleeper thread ends every wait; it is made on the first wait and
// joined by the destructor, so its owner (a loader) gives it a plain lifetime. An update is some
// 16,000 waits, and a thread for each would cost more than the waits' own work.
//
// Threading: Wait belongs to one thread, the owner's (a posted call run during a wait may wait
// again). Stop and IsStopped may come from any thread.
class CPumpWaiter
{
public:
    CPumpWaiter();
    ~CPumpWaiter();
    CPumpWaiter(const CPumpWaiter&) = delete;
    CPumpWaiter& operator=(const CPumpWaiter&) = delete;

    // True after nMilliseconds; false, at once, when the waiter is stopped (before or during the
    // wait).
    bool Wait(unsigned nMilliseconds);
    // Ends the current wait and every later one.
    void Stop();
    bool IsStopped() const { return m_bStopped.load(); }

private:
    class CSleeper;

    std::atomic<bool> m_bStopped{false};
    std::mutex m_lock;
    std::shared_ptr<CThreadQueue> m_pQueue; // the waiting thread's queue; guarded by m_lock
    std::unique_ptr<CSleeper> m_pSleeper;   // owner's thread only
    bool m_bNoSleeper = false;              // no thread could be made: wait on the owner's
};
